// Tinting towards a colour.
#include "graphics/kernels/tint.h"

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

// Rewrites the job's rectangle in place, one pixel at a time, so f sees each pixel's old value
// once. The rectangle's x and y are added when each row pointer is formed, which leaves i counting
// from its left edge.
template <typename T, typename F>
void ForEachPixel(const tintjobinfo *job, F f) {
    for (int32_t j = 0; j < job->height; j++) {
        T *row = kernelrows::PixelAt<T>(job->pixels, job->stride, job->x, job->y + j);
        for (int32_t i = 0; i < job->width; i++)
            row[i] = f(row[i]);
    }
}

}  // namespace

void TintPixels32(const tintjobinfo *job) {
    const int32_t format = kernelchannels::Format32(job->format), s = job->strength;
    const auto r = static_cast<int32_t>((job->colour >> 16) & 0xFF),
               g = static_cast<int32_t>((job->colour >> 8) & 0xFF),
               b = static_cast<int32_t>(job->colour & 0xFF);
    ForEachPixel<uint32_t>(job, [=](uint32_t pixel) {
        uint32_t c = PixelToRGB(pixel, format, 0);
        // TintChannel's shift rounds down: at strength 128 a channel of 200 moves towards 100 by
        // -12800 >> 8 = -50, giving 150. For strengths 0 to 256 the result lies between channel
        // and target, so the mask changes nothing.
        int32_t pr = TintChannel(int32_t(c >> 16), r, s, 0xFF),
                pg = TintChannel(int32_t(c >> 8) & 0xFF, g, s, 0xFF),
                pb = TintChannel(int32_t(c & 0xFF), b, s, 0xFF);
        return RGBToPixel(uint32_t(pr) << 16 | uint32_t(pg) << 8 | uint32_t(pb), format, 0);
    });
}

void TintPixels16(const tintjobinfo *job) {
    const int32_t format = kernelchannels::Format16(job->format), s = job->strength;
    const auto r = static_cast<int32_t>((job->colour >> 11) & 31),
               g = static_cast<int32_t>((job->colour >> 5) & 63), b = static_cast<int32_t>(job->colour & 31);
    ForEachPixel<uint16_t>(job, [=](uint16_t pixel) {
        uint32_t c = Pixel16ToRGB565(format, pixel);
        // The masks follow the field widths, 6 bits for green: green 63 towards 0 at strength 128
        // is 63 - 32 = 31, as -31.5 rounds down.
        int32_t pr = TintChannel(int32_t(c >> 11), r, s, 31),
                pg = TintChannel(int32_t(c >> 5) & 63, g, s, 63), pb = TintChannel(int32_t(c & 31), b, s, 31);
        return RGB565ToPixel16(format, static_cast<uint16_t>(pr << 11 | pg << 5 | pb));
    });
}

}  // namespace qv
