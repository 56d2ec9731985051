// Oil paint: each pixel takes a pixel of the most common brightness in its window.
#include <cstddef>
#include <cstring>
#include <algorithm>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/convolve.h"
#include "graphics/kernels/convolvewindow.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// A window much wider than the picture, read through clamped coordinates from a plain copy: the window's
// columns left of the picture all read its first column and those right of it its last, so each such run
// of equal pixels is counted at once, which gives the counts and the choice of the cell-by-cell walk.
template <typename T, typename Brightness>
void OilPaintFromPlainCopy(const oilpaintinfo *job, int32_t n, Brightness brightness) {
    using kernelwindow::ClampIndex;
    T *pixels = static_cast<T *>(job->pixels);
    const int32_t width = job->width, height = job->height, half = n / 2;
    T *copy = kernelwindow::CopyPlane(pixels, width, height, job->rowlength);
    if (!copy) return;
    // A window of up to 65,535 x 65,535 cells of one brightness counts past the 32-bit range.
    int64_t counts[256];
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            std::memset(counts, 0, sizeof counts);
            int64_t most = 0;
            T chosen = 0;
            for (int32_t r = 0; r < n; r++) {
                const T *in = copy + ptrdiff_t(ClampIndex(int64_t(y) + r - half, height)) * width;
                for (int32_t c = 0; c < n;) {
                    const int64_t sx = int64_t(x) + c - half;
                    // Cells up to column 0, or from the last column on, read one pixel; others one each.
                    const int32_t run = sx <= 0 ? int32_t(std::min<int64_t>(n - c, 1 - sx))
                                        : sx >= width - 1 ? n - c
                                                          : 1;
                    const T value = in[ClampIndex(sx, width)];
                    int64_t &count = counts[brightness(value)];
                    count += run;
                    if (count > most) most = count, chosen = value;
                    c += run;
                }
            }
            pixels[ptrdiff_t(y) * job->rowlength + x] = chosen;
        }
    }
    FreeMemory(copy);
}

template <typename T, typename Brightness>
void OilPaint(const oilpaintinfo *job,
              T *(*pad)(const T *, int32_t, int32_t, int32_t, int32_t, T *, int32_t *),
              Brightness brightness) {
    if (!job->pixels || job->width <= 0 || job->height <= 0) return;
    int32_t n = GaussianKernelSize2D(job->radius, 0.5), stride = 0;
    T *pixels = static_cast<T *>(job->pixels);
    if (kernelwindow::PadsFarBeyond(job->width, job->height, n)) {
        OilPaintFromPlainCopy<T>(job, n, brightness);
        return;
    }
    T *copy = pad(pixels, job->width, job->height, job->rowlength, n, nullptr, &stride);
    if (!copy) return;
    int64_t counts[256];
    for (int32_t y = 0; y < job->height; y++) {
        for (int32_t x = 0; x < job->width; x++) {
            std::memset(counts, 0, sizeof counts);
            int64_t most = 0;
            T chosen = 0;
            for (int32_t r = 0; r < n; r++) {
                const T *in = copy + ptrdiff_t(y + r) * stride + x;
                for (int32_t c = 0; c < n; c++) {
                    int64_t &count = counts[brightness(in[c])];
                    if (++count > most) most = count, chosen = in[c];
                }
            }
            pixels[ptrdiff_t(y) * job->rowlength + x] = chosen;
        }
    }
    FreeMemory(copy);
}

int32_t Brightness(kernelchannels::rgb c) {
    return static_cast<int32_t>(c.b * 0.114 + c.g * 0.587 + c.r * 0.299) & 0xFF;
}

}  // namespace

void OilPaintPixels32(const oilpaintinfo *job) {
    OilPaint<uint32_t>(job, PadPixels32,
                       [f = job->format](uint32_t p) { return Brightness(kernelchannels::Read32(p, f)); });
}

void OilPaintPixels16(const oilpaintinfo *job) {
    OilPaint<uint16_t>(job, PadPixels16,
                       [f = job->format](uint16_t p) { return Brightness(kernelchannels::Read16(p, f)); });
}

}  // namespace qv
