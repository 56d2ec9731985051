// Random pixel words for the kernel tests (every bit, the fourth byte included, takes both values) and the
// channel blend the transition and warp kernels are checked against.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "graphics/kernels/pixelformat.h"

namespace qv::testpixels {

inline std::vector<uint32_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t &p : v)
        p = rng();
    return v;
}

// p + (((t - p) x keep) >> 8) on the three channels the format holds, written back with the fourth byte 0.
inline uint32_t MixedByChannels(uint32_t p, uint32_t t, int32_t keep, int32_t format) {
    const int32_t f = format >= PIXFMT_BGRA32 && format <= PIXFMT_ABGR32 ? format : PIXFMT_ARGB32;
    const uint32_t a = PixelToRGB(p, f, 0), b = PixelToRGB(t, f, 0);
    uint32_t c = 0;
    for (int32_t shift : {0, 8, 16}) {
        const int32_t pv = int32_t(a >> shift & 0xFF), tv = int32_t(b >> shift & 0xFF);
        c |= uint32_t(pv + (((tv - pv) * keep) >> 8)) << shift;
    }
    return RGBToPixel(c, f, 0);
}

}  // namespace qv::testpixels
