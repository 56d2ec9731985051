// Text arguments of the string library and the character-level helpers its commands share.
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "system/string/encoding.h"
#include "system/string/strlib.h"

namespace qv {

// Returns a flag, not the encoding number: 1 for UTF-8, 0 for any other encoding, which is then
// handled as one byte per character. Without the argument the default string encoding decides.
int GetEncodingArg(vmstateinfo *vm, int n) {
    if (GetValueType(vm, n) == VT_NONE) return GetDefaultStringEncoding() == ENCODING_UTF8;
    return CheckIntegerArg(vm, n) == ENCODING_UTF8;
}

textinfo GetTextArg(vmstateinfo *vm, int n, int utf8) {
    textinfo t;
    t.s = GetStringArgChars(vm, n, &t.chars, utf8, &t.bytes);
    t.utf8 = utf8;
    return t;
}

// The encoding is the last argument a command accepts, so max serves both as the upper argument
// count and as the index of the encoding. StartsWith passes 4 for text, part, case sensitivity and
// encoding.
textinfo GetCommandText(vmstateinfo *vm, int min, int max) {
    CheckArgs(vm, min, max, 0, 0);
    return GetTextArg(vm, 1, GetEncodingArg(vm, max));
}

// Takes the bytes through CheckStringArg and counts the characters itself, unlike GetTextArg,
// which gets both from one call.
textinfo GetRawTextArg(vmstateinfo *vm, int n, int utf8) {
    textinfo t;
    t.s = CheckStringArg(vm, n, &t.bytes);
    t.utf8 = utf8;
    size_t count = utf8 ? static_cast<size_t>(CountUTF8CharsRange(t.s, t.s + t.bytes)) : t.bytes;
    // chars is an int, so the count is capped before the cast; bytes keeps the full length.
    t.chars = count > STRING_MAXRESULT ? static_cast<int>(STRING_MAXRESULT) : static_cast<int>(count);
    return t;
}

// Clips at both ends: an index of 0 or less gives 0, one past the end gives t->bytes. For UTF-8 it
// walks from the start, so the cost grows with the index: in "aéb" index 2 passes 1 + 2 bytes and
// gives 3.
size_t TextOffset(const textinfo *t, int index) {
    if (index <= 0) return 0;
    if (!t->utf8) return static_cast<size_t>(index) < t->bytes ? static_cast<size_t>(index) : t->bytes;
    const char *p = t->s;
    const char *end = t->s + t->bytes;
    for (; index > 0 && p < end; index--)
        p = SkipUTF8Char(p, end);
    return static_cast<size_t>(p - t->s);
}

// The offset must lie below t->bytes, at the start of a character. *length is the step to the next
// one, which the loops of the callers rely on.
int TextCharAt(const textinfo *t, size_t offset, size_t *length) {
    if (!t->utf8) {
        *length = 1;
        // The cast keeps bytes from 128 to 255 positive for the case tables.
        return static_cast<unsigned char>(t->s[offset]);
    }
    int c;
    *length = static_cast<size_t>(DecodeUTF8(t->s + offset, t->s + t->bytes, &c));
    return c;
}

// The reverse of TextOffset, for an offset inside the text or at its end.
int TextIndex(const textinfo *t, size_t offset) {
    if (!t->utf8) return static_cast<int>(offset);
    return CountUTF8CharsRange(t->s, t->s + offset);
}

int LowerCode(int c, int utf8) {
    return utf8 ? ToLowerUnicode(c) : ToLowerLatin1(c);
}

const char *FindSubstringNoCase(const char *haystack, const char *needle, size_t haystackbytes,
                                size_t needlebytes, int utf8, size_t *matchbytes) {
    // An empty needle never matches, so loops that step by the match length can't stand still.
    if (needlebytes == 0) return nullptr;
    const char *end = haystack + haystackbytes;
    if (!utf8) {
        if (needlebytes > haystackbytes) return nullptr;
        int first = ToLowerLatin1(static_cast<unsigned char>(needle[0]));
        // The bound guarantees needlebytes readable bytes at p, so the inner loop needs no end
        // test. Comparing the first byte beforehand skips most positions cheaply.
        for (const char *p = haystack; static_cast<size_t>(end - p) >= needlebytes; p++) {
            if (ToLowerLatin1(static_cast<unsigned char>(*p)) != first) continue;
            size_t i = 1;
            while (i < needlebytes && ToLowerLatin1(static_cast<unsigned char>(p[i])) ==
                                          ToLowerLatin1(static_cast<unsigned char>(needle[i])))
                i++;
            if (i == needlebytes) {
                if (matchbytes != nullptr) *matchbytes = needlebytes;
                return p;
            }
        }
        return nullptr;
    }
    // UTF-8: the first character lower-cased, then the rest of the needle against as many haystack bytes.
    int first;
    size_t firstbytes = static_cast<size_t>(DecodeUTF8(needle, needle + needlebytes, &first));
    first = ToLowerUnicode(first);
    size_t rest = needlebytes - firstbytes;
    // Moves by whole characters, so a match can't begin in the middle of one.
    for (const char *p = haystack; p < end;) {
        int c;
        size_t n = static_cast<size_t>(DecodeUTF8(p, end, &c));
        // The length test must come before the comparison, which reads rest bytes behind the first
        // character.
        if (ToLowerUnicode(c) == first && static_cast<size_t>(end - p - n) >= rest &&
            CompareUTF8NoCaseLen(p + n, needle + firstbytes, rest) == 0) {
            // The first character may take a different number of bytes here than in the needle, so
            // the length is n + rest: a 3-byte first character and 2 further bytes give 5.
            if (matchbytes != nullptr) *matchbytes = n + rest;
            return p;
        }
        p += n;
    }
    return nullptr;
}

ptrdiff_t FindText(const textinfo *t, size_t from, const char *needle, size_t needlebytes, int casesensitive,
                   size_t *matchbytes) {
    if (needlebytes == 0 || from > t->bytes) return -1;
    const char *start = t->s + from;
    size_t left = t->bytes - from;
    const char *found;
    if (casesensitive) {
        found = static_cast<const char *>(memmem(start, left, needle, needlebytes));
        *matchbytes = needlebytes;
    } else {
        // On this path *matchbytes is set only for a match, so callers may read it only when the
        // result is not negative.
        found = FindSubstringNoCase(start, needle, left, needlebytes, t->utf8, matchbytes);
    }
    // Counted from the start of the text, not from the search start, so callers can use it
    // directly as an offset.
    return found != nullptr ? found - t->s : -1;
}

void AddBufferChar(strbufferinfo *buffer, int code, int utf8) {
    char bytes[5];
    if (!utf8) {
        bytes[0] = static_cast<char>(code);
        AddBufferBytes(buffer, bytes, 1);
        return;
    }
    int n = EncodeUTF8Char(bytes, code);
    // When the encoder writes nothing, a zero byte is added, so the character isn't lost from the
    // result.
    if (n == 0) bytes[n++] = '\0';
    AddBufferBytes(buffer, bytes, static_cast<size_t>(n));
}

// Ties the block to the scope of its owner; a copy would free the same block twice.
scopedblockinfo::~scopedblockinfo() {
    FreeMemory(block);
}

// Dividing the limit avoids the product size * count, which could overflow. With a limit of 1000,
// count 4 allows sizes up to 250. A count of 0 always fits and must not reach the division.
int CheckResultSize(size_t size, size_t count) {
    if (count != 0 && size > STRING_MAXRESULT / count) return ERR_MEM;
    return 0;
}

}  // namespace qv
