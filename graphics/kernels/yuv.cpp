// YUV 4:2:0 to RGB in fixed point: integer only per pixel, no tables.
#include "graphics/kernels/yuv.h"

#include <cstddef>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

// numerator / divisor rounded toward zero, held to 0-255.
inline uint32_t Channel(int32_t numerator, int32_t divisor) {
    if (numerator < 0) return 0;
    if (numerator >= 256 * divisor) return 255;
    return uint32_t(numerator / divisor);
}

// The BT.601 coefficients with the offsets for Y - 16 and U, V - 128 and a rounding 0.5 folded in.
inline uint32_t Convert(int32_t y, int32_t u, int32_t v) {
    uint32_t r = Channel(1904000 * y + 2609823 * v - 363703744, 1635200);
    uint32_t g = Channel(3827562 * y - 1287801 * u - 2672387 * v + 447306710, 3287200);
    uint32_t b = Channel(952000 * y + 1649289 * u - 225932192, 817600);
    return r << 16 | g << 8 | b;
}

template <int32_t F>
constexpr int32_t kBytes = GetFormatBytesPerPixel(F);

template <int32_t F>
inline void Put(uint8_t *row, int32_t x, uint32_t rgb) {
    if constexpr (kBytes<F> == 3) {
        uint8_t *p = row + ptrdiff_t(x) * 3;
        uint32_t v = RGBToPixel(rgb, F, 0);
        p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
    } else if constexpr (kBytes<F> == 2) {
        reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(RGBToPixel(rgb, F, 0));
    } else {
        reinterpret_cast<uint32_t *>(row)[x] = RGBToPixel(rgb, F, 0);
    }
}

template <int32_t F>
uint8_t *OutputRow(const yuvframeinfo *f, int32_t j) {
    return static_cast<uint8_t *>(f->output) + ptrdiff_t(j) * f->targetrowlength * kBytes<F>;
}

template <int32_t F>
void Plain(const yuvframeinfo *f) {
    for (int32_t j = 0; j < f->sourceheight; j++) {
        const uint8_t *y = f->planes[0] + ptrdiff_t(j) * f->planerowlengths[0];
        const uint8_t *u = f->planes[1] + ptrdiff_t(j >> 1) * f->planerowlengths[1];
        const uint8_t *v = f->planes[2] + ptrdiff_t(j >> 1) * f->planerowlengths[2];
        uint8_t *out = OutputRow<F>(f, j);
        for (int32_t x = 0; x < f->sourcewidth; x++)
            Put<F>(out, x, Convert(y[x], u[x >> 1], v[x >> 1]));
    }
}

template <int32_t F>
void Scaled(const yuvframeinfo *f) {
    int64_t step = static_cast<int64_t>(static_cast<float>(f->sourcewidth) / float(f->targetwidth) * 65536.0);
    int64_t last = (int64_t(f->sourcewidth) << 16) - 1;
    float rowstep = static_cast<float>(f->sourceheight) / float(f->targetheight), rowposition = 0.0f;
    for (int32_t j = 0; j < f->targetheight; j++, rowposition += rowstep) {
        int32_t sy = static_cast<int32_t>(rowposition);
        if (sy > f->sourceheight - 1) sy = f->sourceheight - 1;
        const uint8_t *y = f->planes[0] + ptrdiff_t(sy) * f->planerowlengths[0];
        const uint8_t *u = f->planes[1] + ptrdiff_t(sy >> 1) * f->planerowlengths[1];
        const uint8_t *v = f->planes[2] + ptrdiff_t(sy >> 1) * f->planerowlengths[2];
        uint8_t *out = OutputRow<F>(f, j);
        int64_t position = 0;
        for (int32_t x = 0; x < f->targetwidth; x++, position += step) {
            int64_t p = position < last ? position : last;
            Put<F>(out, x, Convert(y[p >> 16], u[p >> 17], v[p >> 17]));
        }
    }
}

using converter = void (*)(const yuvframeinfo *);

template <int32_t... F>
constexpr converter kPlain[] = {Plain<F>...};
template <int32_t... F>
constexpr converter kScaled[] = {Scaled<F>...};

constexpr const converter *kPlainByFormat = kPlain<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13>;
constexpr const converter *kScaledByFormat = kScaled<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13>;

}  // namespace

uint32_t YUVToRGB(int32_t y, int32_t u, int32_t v) {
    return Convert(y, u, v);
}

void ConvertYUV420(const yuvframeinfo *frame) {
    if (frame->sourcewidth <= 0 || frame->sourceheight <= 0) return;
    int32_t format;
    switch (frame->bytesperpixel) {
        case 4:
            format = kernelchannels::Format32(frame->format);
            break;
        case 3:
            format = frame->format == PIXFMT_BGR888 ? PIXFMT_BGR888 : PIXFMT_RGB888;
            break;
        case 2:
            format = kernelchannels::Format16(frame->format);
            break;
        default:
            return;
    }
    kPlainByFormat[format](frame);
}

void ConvertYUV420Scaled(const yuvframeinfo *frame) {
    if (frame->sourcewidth <= 0 || frame->sourceheight <= 0) return;
    if (frame->targetwidth <= 0 || frame->targetheight <= 0) return;
    if (frame->format < 0 || frame->format > PIXFMT_ABGR32) return;
    kScaledByFormat[frame->format](frame);
}

}  // namespace qv
