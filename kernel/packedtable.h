// Tables of texts that hold no pointers. The player is position-independent: a table of pointers is
// relocated by the dynamic loader at start, which writes (and so copies) every page it lies on even when
// the run never reads it. A table of plain data stays in read-only pages, mapped only when read. So the
// large built-in tables keep their texts either in the row itself (inlinetext) or in one block of characters
// that the rows refer to by offset (packedtexts, and the packers that fill such blocks at compile time).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qv {

// True for a type that holds no pointer: std::bit_cast is no constant expression for one that does, so a
// static_assert on it fails to compile.
template <class T>
consteval bool HoldsNoPointer() {
    struct bytes {
        unsigned char b[sizeof(T)];
    };
    (void)std::bit_cast<bytes>(T{});
    return true;
}

// A text held in its row: at most SIZE - 1 bytes, which a constant table checks as it is compiled. An
// empty text reads as NULL, which is how rows mark a missing one.
template <size_t SIZE>
struct inlinetext {
    char chars[SIZE] = {};

    constexpr inlinetext() = default;
    // Implicit, so that rows are written with string literals as before.
    consteval inlinetext(const char *text) {
        size_t i = 0;
        for (; text && text[i]; i++)
            chars[i] = text[i];
        chars[i] = 0;  // past the end for a text too long, which is no constant expression
    }
    constexpr operator const char *() const { return chars[0] ? chars : nullptr; }
};

// The offset of a missing text.
constexpr uint32_t NO_TEXT = UINT32_MAX;

// Bytes a text takes in a block of texts, with its NUL; a missing text takes none.
constexpr size_t PackedTextSize(const char *text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n])
        n++;
    return n + 1;
}

// Copies text to chars + *used and returns its offset, or NO_TEXT for a missing text.
constexpr uint32_t PackText(char *chars, size_t *used, const char *text) {
    if (!text) return NO_TEXT;
    auto offset = static_cast<uint32_t>(*used);
    size_t i = 0;
    do
        chars[(*used)++] = text[i];
    while (text[i++]);
    return offset;
}

// The text at an offset of a block, or NULL for NO_TEXT.
constexpr const char *TextAt(const char *chars, uint32_t offset) {
    return offset == NO_TEXT ? nullptr : chars + offset;
}

// A column of texts, read by row number.
template <size_t COUNT, size_t SIZE>
struct packedtexts {
    uint32_t offsets[COUNT];
    char chars[SIZE];

    constexpr const char *operator[](size_t n) const { return TextAt(chars, offsets[n]); }
};

// Packs one text field of every row of a constant array: PackTexts<Rows, &rowinfo::text>().
template <const auto &ROWS, auto FIELD>
consteval auto PackTexts() {
    constexpr size_t count = std::size(ROWS);
    constexpr size_t size = [] {
        size_t n = 0;
        for (const auto &row : ROWS)
            n += PackedTextSize(row.*FIELD);
        return n;
    }();
    static_assert(HoldsNoPointer<packedtexts<count, size>>());
    packedtexts<count, size> packed{};
    size_t used = 0;
    for (size_t n = 0; n < count; n++)
        packed.offsets[n] = PackText(packed.chars, &used, ROWS[n].*FIELD);
    return packed;
}

}  // namespace qv
