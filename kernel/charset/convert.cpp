// Conversion between ISO-8859-1 and UTF-8.
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

inline unsigned Byte(const char *p) {
    return static_cast<unsigned char>(*p);
}

// Must follow the same one-or-two-byte rule as ConvertToUTF8Buf, because ConvertToUTF8 allocates
// exactly this many bytes plus the NUL. 'a' followed by 0xE9 gives 1 + 2 = 3.
size_t UTF8Length(const char *latin1) {
    size_t n = 0;
    for (const char *p = latin1; *p; p++)
        n += Byte(p) < 0x80 ? 1 : 2;
    return n;
}

}  // namespace

size_t ConvertToUTF8Buf(const char *latin1, char *buffer) {
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    for (const char *p = latin1; *p; p++) {
        // For 0xE9 the top two bits (3) give the lead byte 0xC3 and the low six (0x29) give 0xA9.
        unsigned b = Byte(p);
        if (b < 0x80) {
            *out++ = static_cast<unsigned char>(b);
        } else {
            *out++ = static_cast<unsigned char>(0xc0 | (b >> 6));  // 0xC2 or 0xC3
            *out++ = static_cast<unsigned char>(0x80 | (b & 0x3f));
        }
    }
    *out = 0;
    return static_cast<size_t>(out - reinterpret_cast<unsigned char *>(buffer));
}

char *ConvertToUTF8(const char *latin1) {
    auto *s = static_cast<char *>(AllocateMemory(UTF8Length(latin1) + 1, 0));
    if (s) ConvertToUTF8Buf(latin1, s);
    return s;
}

// Each pass consumes at least one byte and writes exactly one, so length + 1 bytes of buffer are
// enough. A NUL within length is copied like other ASCII and does not end the input.
size_t ConvertToLatin1BufN(const char *utf8, char *buffer, size_t length) {
    size_t o = 0;
    size_t i = 0;
    while (i < length) {
        unsigned b = Byte(utf8 + i++);
        if (b < 0x80) {
            buffer[o++] = static_cast<char>(b);
        } else if ((b == 0xc2 || b == 0xc3) && i < length && (Byte(utf8 + i) & 0xc0) == 0x80) {
            // 0xC2 and 0xC3 are the lead bytes of 0x80-0xFF: 0xC3 0xA9 gives (3 << 6) | 0x29 =
            // 0xE9.
            buffer[o++] = static_cast<char>(((b & 0x1f) << 6) | (Byte(utf8 + i++) & 0x3f));
        } else {
            // Outside ISO-8859-1 or malformed: one '?' for the byte and its continuation bytes.
            while (i < length && (Byte(utf8 + i) & 0xc0) == 0x80)
                i++;
            // The three bytes 0xE2 0x82 0xAC leave a single '?', as does a stray continuation byte
            // together with those that follow it.
            buffer[o++] = '?';
        }
    }
    buffer[o] = 0;
    return o;
}

size_t ConvertToLatin1Buf(const char *utf8, char *buffer) {
    return ConvertToLatin1BufN(utf8, buffer, std::strlen(utf8));
}

char *ConvertToLatin1(const char *utf8) {
    size_t length = std::strlen(utf8);
    auto *s = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (s) ConvertToLatin1BufN(utf8, s, length);
    return s;
}

char *ConvertStringEncoding(const char *s, int from, int to) {
    if (!s) return nullptr;
    if (from == 0 && to == 1) return ConvertToUTF8(s);
    if (from == 1 && to == 0) return ConvertToLatin1(s);
    return nullptr;
}

void FreeConvertedString(char *s) {
    FreeMemory(s);
}

}  // namespace qv
