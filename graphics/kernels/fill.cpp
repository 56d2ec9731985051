// Rectangle fills with one pixel value.
#include <cstring>

#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

// T fixes the pixel size, and block holds 16 / sizeof(T) copies of value: 4 pixels for uint32_t, 8
// for uint16_t.
template <typename T>
void FillRect(void *pixels, int32_t rowlength, int32_t x, int32_t y, int32_t width, int32_t height, T value) {
    if (height <= 0 || width <= 0) return;
    // One 16-byte block of the value, stored with unaligned vector moves while a whole block fits.
    constexpr int32_t kPerBlock = 16 / sizeof(T);
    T block[kPerBlock];
    for (T &v : block)
        v = value;
    for (int32_t j = 0; j < height; j++) {
        // The row start is worked out anew for each j, so pixels between the rectangle's right
        // edge and the next row start are never written.
        T *row = kernelrows::PixelAt<T>(pixels, rowlength, x, y + j);
        int32_t i = 0;
        // Three loops share i, each taking up where the last stopped. With 32-bit pixels and width
        // 23, one pass here writes 16 pixels, one single block writes 4, and the last loop writes
        // 3.
        for (; i + 4 * kPerBlock <= width; i += 4 * kPerBlock) {
            std::memcpy(row + i, block, 16);
            std::memcpy(row + i + kPerBlock, block, 16);
            std::memcpy(row + i + 2 * kPerBlock, block, 16);
            std::memcpy(row + i + 3 * kPerBlock, block, 16);
        }
        for (; i + kPerBlock <= width; i += kPerBlock)
            std::memcpy(row + i, block, 16);
        for (; i < width; i++)
            row[i] = value;
    }
}

}  // namespace

void FillRect32(void *pixels, int32_t rowlength, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t value) {
    FillRect<uint32_t>(pixels, rowlength, x, y, width, height, value);
}

void FillRect16(void *pixels, int32_t rowlength, int32_t x, int32_t y, int32_t width, int32_t height,
                uint16_t value) {
    FillRect<uint16_t>(pixels, rowlength, x, y, width, height, value);
}

}  // namespace qv
