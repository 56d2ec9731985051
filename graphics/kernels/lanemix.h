// The blend mix(a, b, level) = b + (((a - b) x level) >> 8) of 32-bit pixels, byte lane by byte lane, for
// the transition and warp kernels (not part of their interface). The three colour channels sit in the same
// byte lanes before and after the blend whatever the format, so the lanes are blended in place and the
// format's fourth byte cleared afterwards: the same bytes as reading the channels out and writing them back.
#pragma once
#include <cstdint>

#include "graphics/kernels/pixelformat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::kernellanes {

// The colour bytes of a 32-bit format; the alpha byte is the top one in 10 and 13 (and the codes read as
// 10), the low one in 11 and 12.
constexpr uint32_t ColourMask32(int32_t format) {
    return format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32 ? 0xFFFFFF00u : 0x00FFFFFFu;
}

// level 0-255. Every lane's result lies between b and a, so it stays a byte.
inline uint32_t Mix32(uint32_t a, uint32_t b, int32_t level, uint32_t colourmask) {
    uint32_t out = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        int32_t av = int32_t(a >> shift & 0xFF), bv = int32_t(b >> shift & 0xFF);
        out |= uint32_t(bv + (((av - bv) * level) >> 8)) << shift;
    }
    return out & colourmask;
}

#if defined(__SSE2__)
// Four pixels at once in 16-bit lanes, as (b x (256 - level) + a x level) >> 8: b x 256 is a whole multiple
// of 256, so taking it out of the floor division gives the same bytes, and the sum, at most 255 x 256, needs
// no sign and fits in 16 bits. The even bytes of each pixel are blended in one register, the odd ones in
// another, so no unpacking is needed.
struct mix4 {
    __m128i level16, rest16, even, colourmask;

    mix4(int32_t level, uint32_t mask)
        : level16(_mm_set1_epi16(int16_t(level))),
          rest16(_mm_set1_epi16(int16_t(256 - level))),
          even(_mm_set1_epi16(0xFF)),
          colourmask(_mm_set1_epi32(int32_t(mask))) {}

    __m128i operator()(__m128i a, __m128i b) const {
        __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(b, even), rest16),
                                    _mm_mullo_epi16(_mm_and_si128(a, even), level16));
        __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(b, 8), rest16),
                                     _mm_mullo_epi16(_mm_srli_epi16(a, 8), level16));
        __m128i mixed = _mm_or_si128(_mm_srli_epi16(low, 8), _mm_andnot_si128(even, high));
        return _mm_and_si128(mixed, colourmask);
    }
};
#endif

}  // namespace qv::kernellanes
