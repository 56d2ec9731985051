// Row addressing shared by the kernels (not part of their interface).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::kernelrows {

// Pixel (x, y) of a buffer whose rows are rowlength elements apart; the offset is formed in pointer width.
template <typename T>
T *PixelAt(void *base, int32_t rowlength, int32_t x, int32_t y) {
    return static_cast<T *>(base) + static_cast<ptrdiff_t>(y) * rowlength + x;
}

template <typename T>
const T *PixelAt(const void *base, int32_t rowlength, int32_t x, int32_t y) {
    return static_cast<const T *>(base) + static_cast<ptrdiff_t>(y) * rowlength + x;
}

// Bit x of a mask row, the leftmost pixel of each byte in its most significant bit.
inline bool MaskBit(const uint8_t *row, int32_t x) {
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

inline void SetMaskBit(uint8_t *row, int32_t x) {
    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace qv::kernelrows

namespace qv::kernelrows {

// The bytes from the first to the last of rows rows of rowbytes bytes each, stride bytes apart (negative:
// going up); empty for no buffer or no rows, so it overlaps nothing.
struct memoryspan {
    uintptr_t from, to;
};

inline memoryspan RowsSpan(const void *base, ptrdiff_t stride, size_t rowbytes, int32_t rows) {
    if (!base || rows <= 0) return {0, 0};
    const uintptr_t first = reinterpret_cast<uintptr_t>(base);
    const uintptr_t other = first + uintptr_t(ptrdiff_t(rows - 1) * stride);
    return {first < other ? first : other, (first < other ? other : first) + rowbytes};
}

// True when the rows of a buffer written row by row share no byte (its stride spans a whole row), so rows
// may be written on different threads.
inline bool RowsDistinct(const void *base, ptrdiff_t stride, size_t rowbytes, int32_t rows) {
    return !base || rows <= 1 || size_t(stride < 0 ? -stride : stride) >= rowbytes;
}

inline bool SpansOverlap(memoryspan a, memoryspan b) {
    return a.from < b.to && b.from < a.to;
}

// The span of a picture of width x height pixels of type T, rows stride pixels apart.
template <typename T>
memoryspan PixelSpan(const T *pixels, int32_t stride, int32_t width, int32_t height) {
    return RowsSpan(pixels, ptrdiff_t(stride) * ptrdiff_t(sizeof(T)), size_t(width) * sizeof(T), height);
}

}  // namespace qv::kernelrows
