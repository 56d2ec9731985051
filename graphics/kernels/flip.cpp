// Mirroring a picture with its mask and alpha plane in place.
#include <algorithm>
#include <cstddef>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelrows::MaskBit;
using kernelrows::PixelAt;

template <typename T>
void MirrorRows(void *pixels, int32_t width, int32_t height, int32_t stride) {
    for (int32_t y = 0; y < height; y++) {
        T *row = PixelAt<T>(pixels, stride, 0, y);
        std::reverse(row, row + width);
    }
}

template <typename T>
void SwapRows(void *pixels, int32_t width, int32_t height, int32_t stride) {
    // Half the height is enough because each pass settles two rows. Height 5 swaps rows 0 and 4,
    // then 1 and 3, and row 2 stays; running on to the full height would swap them all back.
    for (int32_t y = 0; y < height / 2; y++)
        std::swap_ranges(PixelAt<T>(pixels, stride, 0, y), PixelAt<T>(pixels, stride, width, y),
                         PixelAt<T>(pixels, stride, 0, height - 1 - y));
}

// Bits x and width - 1 - x trade places; the padding bits are not touched.
void MirrorMaskRows(uint8_t *mask, int32_t width, int32_t height, int32_t bytesperrow) {
    for (int32_t y = 0; y < height; y++) {
        uint8_t *row = mask + static_cast<ptrdiff_t>(y) * bytesperrow;
        for (int32_t x = 0, other = width - 1; x < other; x++, other--) {
            // Both bits are read before either is written, since they may lie in the same byte and
            // the first write would otherwise destroy the second value.
            bool left = MaskBit(row, x), right = MaskBit(row, other);
            kernelchannels::PutMaskBit(row, x, right);
            kernelchannels::PutMaskBit(row, other, left);
        }
    }
}

}  // namespace

// Pixels, mask and alpha are flipped independently, and a null plane is skipped. A pixel size
// other than 2 or 4 leaves the pixels alone but still flips the mask and alpha.
void FlipPixels(const flipjobinfo *job) {
    const int32_t w = job->width, h = job->height;
    const bool wide = job->bytesperpixel == 4, narrow = job->bytesperpixel == 2;
    if (w <= 0) return;
    if (job->horizontal) {
        if (h <= 0) return;
        if (job->pixels && wide) MirrorRows<uint32_t>(job->pixels, w, h, job->stride);
        if (job->pixels && narrow) MirrorRows<uint16_t>(job->pixels, w, h, job->stride);
        if (job->mask) MirrorMaskRows(job->mask, w, h, job->maskbytesperrow);
        // Only the first w bytes are reversed, so bytes past the picture's width do not move into
        // it.
        if (job->alpha) MirrorRows<uint8_t>(job->alpha, w, h, job->alphabytesperrow);
        return;
    }
    if (h < 2) return;
    if (job->pixels && wide) SwapRows<uint32_t>(job->pixels, w, h, job->stride);
    if (job->pixels && narrow) SwapRows<uint16_t>(job->pixels, w, h, job->stride);
    // Mask rows trade places as whole bytes, with the row length serving as both width and stride,
    // so padding bits travel with their row here.
    if (job->mask) SwapRows<uint8_t>(job->mask, job->maskbytesperrow, h, job->maskbytesperrow);
    if (job->alpha) SwapRows<uint8_t>(job->alpha, job->alphabytesperrow, h, job->alphabytesperrow);
}

}  // namespace qv
