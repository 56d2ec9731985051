// ISO-8859-1 classes, case mapping and case-insensitive comparison through 8-bit tables.
#include <array>
#include <cstdint>

#include "kernel/charset/charset.h"

namespace qv {
namespace {

// One bit per class, so that one table byte can hold several: 'A' is kGraph, kAlpha and kUpper, 1
// + 2 + 8 = 11.
enum : uint8_t { kGraph = 1, kAlpha = 2, kLower = 4, kUpper = 8 };

// Both ends belong to the range.
struct byterange {
    int first, last;
};

// The members of each class table, as ranges of byte values.
constexpr byterange kGraphRanges[] = {{0x21, 0x7e}, {0xa1, 0xff}};
// The multiplication sign 0xD7 is no letter, as its twin 0xF7, the division sign, is none.
constexpr byterange kAlphaRanges[] = {{'A', 'Z'}, {'a', 'z'}, {0xc0, 0xd6}, {0xd8, 0xf6}, {0xf8, 0xff}};
constexpr byterange kLowerRanges[] = {{'a', 'z'},   {0xa8, 0xa8}, {0xb5, 0xb5}, {0xb8, 0xb8},
                                      {0xbd, 0xbd}, {0xdf, 0xf6}, {0xf8, 0xff}};
constexpr byterange kUpperRanges[] = {{'A', 'Z'},   {0xa6, 0xa6}, {0xb4, 0xb4}, {0xbc, 0xbc},
                                      {0xbe, 0xbe}, {0xc0, 0xd6}, {0xd8, 0xde}};
// Bytes that the case tables change by 0x20. Thorn (0xDE/0xFE) and y with diaeresis (0xFF) stay as they are.
constexpr byterange kToLowerRanges[] = {{'A', 'Z'}, {0xc0, 0xd6}, {0xd8, 0xdd}};
// Each range is its counterpart in kToLowerRanges moved up by 0x20, so the two tables undo each
// other. The gap at 0xF7 keeps the division sign from becoming 0xD7.
constexpr byterange kToUpperRanges[] = {{'a', 'z'}, {0xe0, 0xf6}, {0xf8, 0xfd}};

template <size_t N>
constexpr void MarkClass(std::array<uint8_t, 256> &table, const byterange (&ranges)[N], uint8_t bit) {
    // The bit is or-ed in, so a later class does not erase an earlier one on the same byte.
    for (const byterange &r : ranges)
        for (int c = r.first; c <= r.last; c++)
            table[c] |= bit;
}

constexpr std::array<uint8_t, 256> MakeClassTable() {
    std::array<uint8_t, 256> table{};
    MarkClass(table, kGraphRanges, kGraph);
    MarkClass(table, kAlphaRanges, kAlpha);
    MarkClass(table, kLowerRanges, kLower);
    MarkClass(table, kUpperRanges, kUpper);
    return table;
}

template <size_t N>
constexpr std::array<uint8_t, 256> MakeCaseTable(const byterange (&ranges)[N], int delta) {
    std::array<uint8_t, 256> table{};
    // Starting from the identity leaves bytes outside the ranges unchanged; only listed bytes are
    // then moved by delta, as 'A' 0x41 + 0x20 = 0x61 'a'.
    for (int c = 0; c < 256; c++)
        table[c] = static_cast<uint8_t>(c);
    for (const byterange &r : ranges)
        for (int c = r.first; c <= r.last; c++)
            table[c] = static_cast<uint8_t>(c + delta);
    return table;
}

// The three tables are constant expressions, so they are ready before any start-up code runs.
constexpr std::array<uint8_t, 256> kClasses = MakeClassTable();
constexpr std::array<uint8_t, 256> kToLower = MakeCaseTable(kToLowerRanges, 0x20);
constexpr std::array<uint8_t, 256> kToUpper = MakeCaseTable(kToUpperRanges, -0x20);

int HasClass(int c, uint8_t bit) {
    // The range test comes first, so a negative or large c gives 0 without indexing the table.
    return c >= 0 && c < 256 && (kClasses[c] & bit) ? 1 : 0;
}

}  // namespace

int IsGraphLatin1(int c) {
    return HasClass(c, kGraph);
}
int IsAlphaLatin1(int c) {
    return HasClass(c, kAlpha);
}
int IsAlnumLatin1(int c) {
    // Digits have no class bit, hence the direct test.
    return (c >= '0' && c <= '9') || HasClass(c, kAlpha) ? 1 : 0;
}
int IsLowerLatin1(int c) {
    return HasClass(c, kLower);
}
int IsUpperLatin1(int c) {
    return HasClass(c, kUpper);
}

int ToLowerLatin1(int c) {
    return c >= 0 && c < 256 ? kToLower[c] : c;
}
int ToUpperLatin1(int c) {
    return c >= 0 && c < 256 ? kToUpper[c] : c;
}

int CompareLatin1NoCaseN(const char *a, const char *b, size_t n) {
    if (a == b) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(a);
    const auto *q = reinterpret_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; i++) {
        // Both sides are raised, not lowered, which decides where the bytes between 'Z' and 'a'
        // sort: '_' against 'a' gives 0x5F - 0x41 = 30, so '_' comes after the letters.
        int d = kToUpper[p[i]] - kToUpper[q[i]];
        // Only 0 maps to 0, so with d at 0 a NUL in p means that both strings end here. If just
        // one has ended, d is already nonzero and nothing past its NUL is read.
        if (d != 0 || p[i] == 0) return d;
    }
    return 0;
}

int CompareLatin1NoCase(const char *a, const char *b) {
    // With SIZE_MAX only a difference or the NUL ends the loop.
    return CompareLatin1NoCaseN(a, b, SIZE_MAX);
}

}  // namespace qv
