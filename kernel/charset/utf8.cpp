// UTF-8 encoding, decoding, validation, counting and character offsets.
#include <cstdint>
#include <cstring>

#include "kernel/charset/charset.h"

namespace qv {
namespace {

inline unsigned Byte(const char *p) {
    return static_cast<unsigned char>(*p);
}
inline bool IsContinuation(unsigned b) {
    return (b & 0xc0) == 0x80;
}

// Number of continuation bytes that a lead byte announces, with the payload bits of the lead byte; -1 for
// bytes that start no multi-byte sequence (ASCII, continuation bytes, 0xFE and 0xFF).
int LeadByte(unsigned b, unsigned *payload) {
    // The rows rise by their upper bound, so the first match is the right one: 0xE2 is not below
    // 0xE0 but is below 0xF0, giving payload 2 and two continuation bytes.
    static constexpr struct {
        unsigned below, mask;
        int continuations;
    } kLeads[] = {{0xe0, 0x1f, 1}, {0xf0, 0x0f, 2}, {0xf8, 0x07, 3}, {0xfc, 0x03, 4}, {0xfe, 0x01, 5}};
    if (b < 0xc0) return -1;
    for (const auto &lead : kLeads)
        if (b < lead.below) {
            *payload = b & lead.mask;
            return lead.continuations;
        }
    return -1;
}

// Length of the character at s[i] when stepping by a byte and the continuation bytes after it (at most
// three), never going past limit.
size_t StepLength(const char *s, size_t i, size_t limit) {
    // Starting at one guarantees progress, even on a stray continuation byte.
    size_t n = 1;
    // The limit is tested before the byte is read.
    while (n <= 3 && i + n < limit && IsContinuation(Byte(s + i + n)))
        n++;
    return n;
}

}  // namespace

int EncodeUTF8Char(char *buffer, int c) {
    auto *out = reinterpret_cast<unsigned char *>(buffer);
    int n;
    if (c < 0 || c > 0x10ffff) {
        // The zero count tells callers that nothing was encoded; FoldUTF8String then copies the
        // original bytes instead.
        n = 0;
    } else if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        n = 1;
    } else if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xc0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        n = 2;
    } else if (c < 0x10000) {
        // U+20AC splits into 2, 2 and 0x2C, giving 0xE2 0x82 0xAC.
        out[0] = static_cast<unsigned char>(0xe0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        n = 3;
    } else {
        out[0] = static_cast<unsigned char>(0xf0 | (c >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
        out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
        out[3] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        n = 4;
    }
    out[n] = 0;
    return n;
}

int DecodeUTF8(const char *p, const char *end, int *c) {
    if (p >= end) {
        *c = 0;
        return 0;
    }
    unsigned b = Byte(p);
    unsigned value = 0;
    int need = LeadByte(b, &value);
    // The whole character takes need + 1 bytes, so more than need must remain. A final 0xC3 has
    // need 1 and one byte left, and comes back as 0xC3 itself. ASCII also leaves here, since
    // LeadByte gives -1 for it.
    if (need < 0 || end - p <= need) {
        *c = static_cast<int>(b);
        return 1;
    }
    for (int i = 1; i <= need; i++) {
        if (!IsContinuation(Byte(p + i))) {
            *c = static_cast<int>(b);
            // Only the lead byte is consumed, so the bytes after it are decoded again as
            // characters of their own.
            return 1;
        }
        // For 0xE2 0x82 0xAC value goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (Byte(p + i) & 0x3f);
    }
    *c = static_cast<int>(value);  // at most 31 bits
    // Overlong forms pass: 0xC0 0x80 gives *c = 0 with length 2, so the end shows in a returned 0,
    // not in *c. ValidateUTF8 is the strict check.
    return need + 1;
}

int DecodeUTF8At(const char *s, int *index) {
    const char *p = s + *index;
    unsigned b = Byte(p);
    // The NUL is no continuation byte, so the step stops at the terminator (and takes the NUL alone).
    size_t n = b ? StepLength(p, 0, SIZE_MAX) : 1;
    *index += static_cast<int>(n);
    unsigned value = 0;
    // The index has already moved past every byte of the step, unlike in DecodeUTF8: 0xC3 0xA9
    // 0xA9 steps three bytes while its lead announces one continuation, so the result is 0xC3 and
    // the index grows by 3. ASCII returns here too, as -1 never equals n - 1.
    if (LeadByte(b, &value) != static_cast<int>(n) - 1) return static_cast<int>(b);
    for (size_t i = 1; i < n; i++)
        value = (value << 6) | (Byte(p + i) & 0x3f);
    return static_cast<int>(value);
}

const char *SkipUTF8Char(const char *p, const char *end) {
    int c;
    // At the end the decoded length is 0, so p comes back unchanged.
    return p + DecodeUTF8(p, end, &c);
}

const char *FindPrevUTF8Char(const char *begin, const char *p) {
    while (p > begin) {
        p--;
        // There is no limit of three here, so a longer run of continuation bytes is crossed in one
        // call.
        if (!IsContinuation(Byte(p))) return p;
    }
    return begin;
}

int CountUTF8CharsRange(const char *p, const char *end) {
    int count = 0;
    while (p < end) {
        // Bytes below 0xC0 are one character each for DecodeUTF8 as well, so the shortcut does not
        // change the count.
        p = Byte(p) >= 0xc0 ? SkipUTF8Char(p, end) : p + 1;
        count++;
    }
    return count;
}

int GetUTF8Offset(const char *s, int n) {
    size_t i = 0;
    // SIZE_MAX is enough as a limit because the NUL is no continuation byte and stops each step. A
    // negative n gives 0.
    for (int k = 0; k < n && s[i] != 0; k++)
        i += StepLength(s, i, SIZE_MAX);
    return static_cast<int>(i);
}

int CountCharsInBytes(const char *s, int n) {
    int count = 0;
    size_t limit = n > 0 ? static_cast<size_t>(n) : 0;
    // A character cut off by the limit still counts, and a NUL does not stop the loop, so n must
    // not exceed the readable bytes.
    for (size_t i = 0; i < limit; i += StepLength(s, i, limit))
        count++;
    return count;
}

int ValidateUTF8(const char *s, size_t length, int *count) {
    int chars = 0;
    int valid = 1;
    size_t i = 0;
    while (i < length) {
        unsigned b = Byte(s + i);
        if (b < 0x80) {
            i++;
            chars++;
            continue;
        }
        // The range of the second byte rules out overlong forms, surrogates and values above 0x10FFFF.
        size_t need;
        unsigned low = 0x80, high = 0xbf;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
        // invalid case.
        if (b >= 0xc2 && b <= 0xdf) {
            need = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2;
            // 0xE0 0x9F 0xBF would be 0x7FF, which fits in two bytes; three-byte forms start at
            // 0xE0 0xA0.
            if (b == 0xe0) low = 0xa0;
            if (b == 0xed) high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3;
            if (b == 0xf0) low = 0x90;
            // 0xF4 0x90 would already start 0x110000.
            if (b == 0xf4) high = 0x8f;
        } else {
            valid = 0;
            break;
        }
        // The length test comes first, so no byte past the input is read.
        if (length - i <= need || Byte(s + i + 1) < low || Byte(s + i + 1) > high) {
            valid = 0;
            break;
        }
        for (size_t k = 2; k <= need && valid; k++)
            valid = IsContinuation(Byte(s + i + k));
        if (!valid) break;
        i += need + 1;
        chars++;
    }
    if (count) *count = chars;
    return valid;
}

int CountUTF8CharsN(const char *s, size_t length, int *invalid) {
    int count;
    int valid = ValidateUTF8(s, length, &count);
    // Empty and malformed input both return 0; only this flag tells them apart.
    if (invalid) *invalid = !valid;
    return valid ? count : 0;
}

int CountUTF8Chars(const char *s, int *invalid) {
    return CountUTF8CharsN(s, std::strlen(s), invalid);
}

}  // namespace qv
