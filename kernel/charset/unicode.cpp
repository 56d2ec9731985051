// Unicode character classes and case mapping of code points, and case mapping of UTF-8 strings in place.
#include <algorithm>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/charset/unicodetables.h"

namespace qv {
namespace {

// The first range whose last >= c: the only one that can hold c.
template <typename Range>
const Range *FindRange(std::span<const Range> table, int c) {
    auto it = std::lower_bound(table.begin(), table.end(), c,
                               [](const Range &r, int value) { return r.last < value; });
    if (it == table.end() || c < it->first || (c - it->first) % it->stride != 0) return nullptr;
    return &*it;
}

int InClass(std::span<const unicodeclassrange> table, int c) {
    return FindRange(table, c) ? 1 : 0;
}

int MapCodePoint(std::span<const unicodemaprange> table, int c) {
    const unicodemaprange *r = FindRange(table, c);
    return r ? c + r->delta : c;
}

// Maps every character whose mapped form has as many bytes as the original; malformed bytes stay. ASCII
// maps within ASCII, where only the letters from first to last change (by their case bit): those bytes
// need no table, which matters for the many ASCII names lower-cased at start.
char *MapUTF8String(char *s, int (*map)(int), char first, char last) {
    char *p = s;
    const char *end = s + std::strlen(s);
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            if (*p >= first && *p <= last) *p = static_cast<char>(*p ^ 0x20);
            p++;
            continue;
        }
        int c;
        int n = DecodeUTF8(p, end, &c);
        char encoded[5];
        int mapped = map(c);
        if (mapped != c && EncodeUTF8Char(encoded, mapped) == n) std::memcpy(p, encoded, n);
        p += n;
    }
    return s;
}

}  // namespace

int IsAlphaUnicode(int c) {
    return InClass(UnicodeLetters, c);
}
int IsLowerUnicode(int c) {
    return InClass(UnicodeLower, c);
}
int IsUpperUnicode(int c) {
    return InClass(UnicodeUpper, c);
}
int IsCntrlUnicode(int c) {
    return InClass(UnicodeControl, c);
}
int IsDigitUnicode(int c) {
    return InClass(UnicodeDigits, c);
}
int IsXDigitUnicode(int c) {
    return InClass(UnicodeHexDigits, c);
}
int IsPunctUnicode(int c) {
    return InClass(UnicodePunct, c);
}
int IsSpaceUnicode(int c) {
    return InClass(UnicodeSpace, c);
}

int IsGraphUnicode(int c) {
    return !IsSpaceUnicode(c) && (InClass(UnicodeGraphic, c) || InClass(UnicodeMarks, c)) ? 1 : 0;
}

int IsPrintUnicode(int c) {
    return c == 0x20 || IsGraphUnicode(c) ? 1 : 0;
}
int IsAlnumUnicode(int c) {
    return IsAlphaUnicode(c) || InClass(UnicodeNumbers, c) ? 1 : 0;
}

int ToLowerUnicode(int c) {
    return MapCodePoint(UnicodeToLower, c);
}
int ToUpperUnicode(int c) {
    return MapCodePoint(UnicodeToUpper, c);
}
int FoldCaseUnicode(int c) {
    return MapCodePoint(UnicodeCaseFold, c);
}

char *LowerUTF8String(char *s) {
    return MapUTF8String(s, ToLowerUnicode, 'A', 'Z');
}
char *UpperUTF8String(char *s) {
    return MapUTF8String(s, ToUpperUnicode, 'a', 'z');
}

}  // namespace qv
