// Grey and inverted pictures, and inverted planes.
#include <cstddef>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelchannels::rgb;

auto Greyer(int32_t blackandwhite) {
    // The flag is captured by value because the lambda is used after Greyer has returned.
    return [blackandwhite](rgb c) {
        // The weighted sum is cut, not rounded: pure red of 255 gives 76.245 and so 76. In black
        // and white, 128 still turns black and 129 white.
        auto y = static_cast<int32_t>(0.114 * c.b + (0.587 * c.g + 0.299 * c.r));
        if (blackandwhite) y = y <= 128 ? 0 : 255;
        return rgb{y, y, y};
    };
}

// Flips every bit of each element, including any alpha or unused bits, so 0x00FFFFFF becomes
// 0xFF000000. That is why no pixel format is needed, and why a second call restores the picture.
template <typename T>
void Invert(T *pixels, int32_t width, int32_t height, int32_t stride) {
    for (int32_t y = 0; y < height; y++) {
        T *row = kernelrows::PixelAt<T>(pixels, stride, 0, y);
        for (int32_t x = 0; x < width; x++)
            row[x] = static_cast<T>(~row[x]);
    }
}

}  // namespace

void GrayscalePixels32(uint32_t *pixels, int32_t width, int32_t height, int32_t format, int32_t stride,
                       int32_t blackandwhite) {
    kernelchannels::ForEachColour<uint32_t>(pixels, width, height, stride, format, Greyer(blackandwhite));
}

void GrayscalePixels16(uint16_t *pixels, int32_t width, int32_t height, int32_t format, int32_t stride,
                       int32_t blackandwhite) {
    kernelchannels::ForEachColour<uint16_t>(pixels, width, height, stride, format, Greyer(blackandwhite));
}

void InvertPixels32(uint32_t *pixels, int32_t width, int32_t height, int32_t stride) {
    Invert(pixels, width, height, stride);
}

void InvertPixels16(uint16_t *pixels, int32_t width, int32_t height, int32_t stride) {
    Invert(pixels, width, height, stride);
}

void InvertPlaneBytes(uint8_t *plane, int32_t rows, int32_t bytesperrow) {
    if (rows <= 0 || bytesperrow <= 0) return;
    // The row length serves as both width and stride, so padding at the end of each row is
    // inverted as well.
    Invert(plane, bytesperrow, rows, bytesperrow);
}

}  // namespace qv
