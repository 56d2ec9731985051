// Oil paint: each pixel takes a pixel of the most common brightness in its window.
#include <cstddef>
#include <cstring>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/convolve.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

template <typename T, typename Brightness>
void OilPaint(const oilpaintinfo *job,
              T *(*pad)(const T *, int32_t, int32_t, int32_t, int32_t, T *, int32_t *),
              Brightness brightness) {
    if (!job->pixels || job->width <= 0 || job->height <= 0) return;
    int32_t n = GaussianKernelSize2D(job->radius, 0.5), stride = 0;
    T *pixels = static_cast<T *>(job->pixels);
    T *copy = pad(pixels, job->width, job->height, job->rowlength, n, nullptr, &stride);
    if (!copy) return;
    int32_t counts[256];
    for (int32_t y = 0; y < job->height; y++) {
        for (int32_t x = 0; x < job->width; x++) {
            std::memset(counts, 0, sizeof counts);
            int32_t most = 0;
            T chosen = 0;
            for (int32_t r = 0; r < n; r++) {
                const T *in = copy + ptrdiff_t(y + r) * stride + x;
                for (int32_t c = 0; c < n; c++) {
                    int32_t &count = counts[brightness(in[c])];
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
