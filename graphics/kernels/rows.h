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
