// Edge-padded copies of pixel buffers and alpha planes for the neighbourhood filters.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "graphics/kernels/convolve.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// Copies a pixel or alpha plane with its border pixels repeated outward, adding n columns and n
// rows in all, so that a filter can slide an n by n window without testing for edges. The window
// of source pixel (x, y) starts at (x, y) of the copy. The entry points differ in element type and
// in how the row length is rounded. A copy allocated here is the caller's to free.
template <typename T>
T *Pad(const T *source, int32_t width, int32_t height, int32_t rowlength, int32_t n, T *target,
       int32_t *stride, bool roundup) {
    if (width <= 0 || height <= 0 || n < 0) return nullptr;
    int64_t padded = int64_t(width) + n, rows = int64_t(height) + n;
    // Both forms give a multiple of 4 elements, but a padded width of 8 stays 8 when rounded up
    // and becomes 12 otherwise.
    int64_t s = roundup ? (padded + 3) & ~int64_t(3) : (padded & ~int64_t(3)) + 4;
    if (s > INT32_MAX || rows > INT32_MAX) return nullptr;
    // A target passed in must hold s * rows elements.
    if (!target)
        target = static_cast<T *>(AllocateMemory(size_t(uint64_t(s) * uint64_t(rows) * sizeof(T)), 0));
    if (!target) return nullptr;
    *stride = int32_t(s);
    int32_t half = n / 2;
    // Columns 0..half-1 repeat the first source column, then the row, then copies of the last column.
    for (int64_t i = 0; i < rows; i++) {
        // With height 4 and n 3, the seven rows read source rows 0, 0, 1, 2, 3, 3, 3.
        int64_t sy = std::clamp<int64_t>(i - half, 0, height - 1);
        const T *in = source + ptrdiff_t(sy) * rowlength;
        T *out = target + ptrdiff_t(i) * s;
        std::fill(out, out + half, in[0]);
        std::memcpy(out + half, in, size_t(width) * sizeof(T));
        std::fill(out + half + width, out + padded, in[width - 1]);
    }
    return target;
}

}  // namespace

uint32_t *PadPixels32(const uint32_t *source, int32_t width, int32_t height, int32_t rowlength, int32_t n,
                      uint32_t *target, int32_t *stride) {
    return Pad(source, width, height, rowlength, n, target, stride, false);
}

uint16_t *PadPixels16(const uint16_t *source, int32_t width, int32_t height, int32_t rowlength, int32_t n,
                      uint16_t *target, int32_t *stride) {
    return Pad(source, width, height, rowlength, n, target, stride, false);
}

uint8_t *PadAlphaPlane(const uint8_t *source, int32_t width, int32_t height, int32_t rowlength, int32_t n,
                       uint8_t *target, int32_t *stride) {
    return Pad(source, width, height, rowlength, n, target, stride, true);
}

}  // namespace qv
