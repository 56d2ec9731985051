// Alpha blending loops: composite handlers and alpha-channel fills.
#include "graphics/kernels/alphablend.h"

#include <algorithm>
#include <cstring>

#include "graphics/kernels/lanemix.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

using kernellanes::ColourMask32;
using kernelrows::PixelAt;

// d + floor(a * (s - d) / 256), rewritten without a sign: d * 256 is a multiple of 256, so the floor moves
// out. The sum stays below 2^16 for 8-bit channels and a in 0-256.
constexpr uint32_t ShiftBlend(uint32_t d, uint32_t s, uint32_t a) {
    // For d = 100, s = 200, a = 128 this is (12800 + 25600) >> 8 = 150. At a = 255 it would not
    // reach s: d = 0, s = 255 gives 254, so callers store the source themselves there.
    return (d * (256 - a) + s * a) >> 8;
}

// One channel of the over blend; the caller guarantees A >= 1.
constexpr uint32_t OverChannel(uint32_t d, uint32_t s, uint32_t a, uint32_t w, uint32_t combined) {
    return std::min(255u, (s * a + d * w + 127) / combined);
}

// 32-bit pixels, blended byte by byte: the channel order does not matter, only where the alpha byte is.
struct model32 {
    using pixel = uint32_t;
    // Covers the three colour bytes; applying it to a result leaves the alpha byte 0.
    uint32_t colourmask;
    explicit model32(int32_t format) : colourmask(ColourMask32(format)) {}

    // Two channels per 32-bit product, 16 bits apart: no lane can carry into the next.
    uint32_t Blend(uint32_t d, uint32_t s, uint32_t a) const {
        // Alpha 1-254 gives weights that add up to 256, so a lane holds at most 255 * 256 = 65280
        // and stays inside its 16 bits.
        uint32_t na = 256 - a;
        uint32_t rb = (((d & 0xFF00FF) * na + (s & 0xFF00FF) * a) >> 8) & 0xFF00FF;
        // These two channels were moved down by 8 before the product, so their results already sit
        // in the high byte of each lane. The mask alone drops the fractions, and no shift back is
        // needed.
        uint32_t ag = (((d >> 8) & 0xFF00FF) * na + ((s >> 8) & 0xFF00FF) * a) & 0xFF00FF00;
        return (rb | ag) & colourmask;
    }
    // The divisor differs per pixel, so the channels are divided one at a time. The alpha byte
    // goes through the same sum, but the mask discards it.
    uint32_t Over(uint32_t d, uint32_t s, uint32_t a, uint32_t w, uint32_t combined) const {
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8)
            result |= OverChannel((d >> shift) & 0xFF, (s >> shift) & 0xFF, a, w, combined) << shift;
        return result & colourmask;
    }
};

// 16-bit pixels, blended as RGB565 with channels widened to 8 bits (r * 8, g * 4, b * 8) and cut back to
// their top bits.
struct model16 {
    using pixel = uint16_t;
    int32_t format;
    explicit model16(int32_t f) : format(f) {}

    struct channels {
        uint32_t r, g, b;
    };
    // The low bits are filled with zeros, not replicated, so full red is 248 and full green 252.
    // Narrow undoes this exactly for an unchanged channel.
    channels Widen(uint16_t pixel) const {
        uint32_t p = Pixel16ToRGB565(format, pixel);
        return {(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3};
    }
    // Each channel must be at most 255: then it fits its 5 or 6 bits after the shift and cannot
    // spill into its neighbour. The cut truncates, so 159 becomes 19, not 20.
    uint16_t Narrow(channels c) const {
        return RGB565ToPixel16(format, static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3));
    }
    uint16_t Blend(uint16_t d, uint16_t s, uint32_t a) const {
        channels dc = Widen(d), sc = Widen(s);
        return Narrow({ShiftBlend(dc.r, sc.r, a), ShiftBlend(dc.g, sc.g, a), ShiftBlend(dc.b, sc.b, a)});
    }
    uint16_t Over(uint16_t d, uint16_t s, uint32_t a, uint32_t w, uint32_t combined) const {
        channels dc = Widen(d), sc = Widen(s);
        return Narrow({OverChannel(dc.r, sc.r, a, w, combined), OverChannel(dc.g, sc.g, a, w, combined),
                       OverChannel(dc.b, sc.b, a, w, combined)});
    }
};

// Calls row(source, target, source alpha, target alpha or NULL, width) for each row of the job.
template <typename T, typename RowFn>
void ForEachCompositeRow(const alphacompositeinfo *job, RowFn row) {
    if (job->width <= 0 || job->height <= 0) return;
    for (int32_t j = 0; j < job->height; j++) {
        const T *src = PixelAt<T>(job->source, job->sourcerowlength, job->sourcex, job->sourcey + j);
        T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        const uint8_t *alpha = PixelAt<uint8_t>(job->sourcealpha, job->sourcealphabytesperrow,
                                                job->sourcealphax, job->sourcealphay + j);
        // The target's alpha plane shares the target's coordinates, while the source alpha has an
        // origin of its own. Row functions that read the target alpha must rule out NULL
        // beforehand.
        const uint8_t *targetalpha = job->targetalpha
                                         ? PixelAt<uint8_t>(job->targetalpha, job->targetalphabytesperrow,
                                                            job->targetx, job->targety + j)
                                         : nullptr;
        row(src, dst, alpha, targetalpha, job->width);
    }
}

template <typename Model>
void BlendRow(const Model &m, const typename Model::pixel *src, typename Model::pixel *dst,
              const uint8_t *alpha, int32_t from, int32_t width) {
    // Starting at from lets BlendRow32 hand over the pixels left after its groups of four. Alpha 0
    // must skip the write: a blend with weight 0 would still clear the alpha byte of a 32-bit
    // target pixel.
    for (int32_t i = from; i < width; i++) {
        uint32_t a = alpha[i];
        if (a == 255) {
            dst[i] = src[i];
        } else if (a != 0) {
            dst[i] = m.Blend(dst[i], src[i], a);
        }
    }
}

// The 32-bit blend four pixels at a time in 16-bit lanes, the same arithmetic as model32::Blend.
void BlendRow32(const model32 &m, const uint32_t *src, uint32_t *dst, const uint8_t *alpha, int32_t width) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), c256 = _mm_set1_epi16(256), c255 = _mm_set1_epi32(255);
    const __m128i colourmask = _mm_set1_epi32(static_cast<int>(m.colourmask));
    for (; i + 4 <= width; i += 4) {
        uint32_t a4;
        // The copy reads four alpha bytes at once without requiring alignment.
        std::memcpy(&a4, alpha + i, 4);
        // Four transparent pixels need no write, and four opaque ones below are a plain copy; both
        // shortcuts give the same result as the full calculation.
        if (a4 == 0) continue;
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        if (a4 == 0xFFFFFFFFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), s);
            continue;
        }
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
        // Each alpha must meet all four bytes of its pixel. The bytes a0 a1 a2 a3 are widened to
        // 16 bits, doubled to a0 a0 a1 a1 and so on, then doubled again, so that alo holds four
        // lanes of a0 and four of a1, and ahi the same for a2 and a3.
        __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), zero);
        __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        __m128i alo = _mm_unpacklo_epi32(pairs, pairs), ahi = _mm_unpackhi_epi32(pairs, pairs);
        // The low 16 bits of each product are the whole product, as 255 * 256 = 65280 is the
        // largest possible, and the two weights keep the sum within that limit too.
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c256, alo)),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), alo));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c256, ahi)),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ahi));
        // Sums can exceed 32767, so the shift must be the logical one; an arithmetic shift would
        // treat them as negative. After it every lane is 0-255, and the saturating pack changes
        // nothing.
        __m128i blended =
            _mm_and_si128(_mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)), colourmask);
        // Alpha 255 takes the source as it is, alpha 0 keeps the target.
        __m128i a32 = _mm_unpacklo_epi16(a16, zero);
        // Each comparison fills a pixel's 32 bits with ones or zeros, so the masks select whole
        // pixels. Full and none exclude each other, and the blend is used only where neither is
        // set.
        __m128i full = _mm_cmpeq_epi32(a32, c255), none = _mm_cmpeq_epi32(a32, zero);
        __m128i result = _mm_andnot_si128(_mm_or_si128(full, none), blended);
        result = _mm_or_si128(result, _mm_or_si128(_mm_and_si128(full, s), _mm_and_si128(none, d)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), result);
    }
#endif
    // Finishes the last 0-3 pixels, or the whole row without SSE2. As the arithmetic is identical,
    // the result does not depend on where the vector loop stopped.
    BlendRow(m, src, dst, alpha, i, width);
}

// The model is built once per job from the pixel format, and the pixel size selects the row loop
// at compile time. The row's target alpha is ignored in this mode.
template <typename Model>
void CompositeBlend(const alphacompositeinfo *job) {
    Model m(job->pixelformat);
    using T = typename Model::pixel;
    ForEachCompositeRow<T>(job, [&](const T *src, T *dst, const uint8_t *alpha, const uint8_t *, int32_t w) {
        if constexpr (sizeof(T) == 4) {
            BlendRow32(m, src, dst, alpha, w);
        } else {
            BlendRow(m, src, dst, alpha, 0, w);
        }
    });
}

template <typename T>
void CompositeCopy(const alphacompositeinfo *job) {
    ForEachCompositeRow<T>(job, [](const T *src, T *dst, const uint8_t *alpha, const uint8_t *, int32_t w) {
        for (int32_t i = 0; i < w; i++) {
            // Alpha acts only as a yes or no here: 1 copies the pixel as fully as 255 does, its
            // alpha byte included.
            if (alpha[i]) dst[i] = src[i];
        }
    });
}

template <typename Model>
void CompositeBlendOver(const alphacompositeinfo *job) {
    // The row function reads talpha without a test, so a job lacking the target plane is dropped
    // here and changes nothing.
    if (!job->targetalpha) return;
    Model m(job->pixelformat);
    using T = typename Model::pixel;
    ForEachCompositeRow<T>(
        job, [&](const T *src, T *dst, const uint8_t *alpha, const uint8_t *talpha, int32_t w) {
            for (int32_t i = 0; i < w; i++) {
                uint32_t a = alpha[i];
                if (a == 255) {
                    dst[i] = src[i];
                } else if (a != 0) {
                    uint32_t t = talpha[i];
                    // The weight is the share of the old target still visible through the source.
                    // With a = 128 and t = 64 it is (8128 + 127) / 255 = 32, and combined is 40895
                    // / 255 = 160; a channel with s = 200 and d = 100 becomes (25600 + 3200 + 127)
                    // / 160 = 180.
                    uint32_t weight = (t * (255 - a) + 127) / 255;
                    // Never below a, which is at least 1 in this branch, so OverChannel cannot
                    // divide by zero.
                    uint32_t combined = std::min(255u, (255 * a + t * (255 - a) + 127) / 255);
                    dst[i] = m.Over(dst[i], src[i], a, weight, combined);
                }
            }
        });
}

template <typename Model>
void AlphaChannelFill(const alphachannelinfo *job) {
    if (job->width <= 0 || job->height <= 0) return;
    // This test has to come before the loop, because the switch treats any mode it does not list
    // as ALPHAFILL_MERGE.
    if (job->mode < ALPHAFILL_STENCIL || job->mode > ALPHAFILL_WRITE) return;
    if ((job->mode == ALPHAFILL_MERGE || job->mode == ALPHAFILL_WRITE) && !job->targetalpha) return;
    using T = typename Model::pixel;
    Model m(job->pixelformat);
    const T colour = static_cast<T>(job->colour);
    const int32_t intensity = job->intensity;
    for (int32_t j = 0; j < job->height; j++) {
        const uint8_t *alpha =
            PixelAt<uint8_t>(job->alpha, job->alphabytesperrow, job->alphax, job->alphay + j);
        T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        // The texture is addressed by the alpha plane's coordinates, not the target's, so its
        // pattern stays fixed to the mask wherever the target rectangle lies.
        const T *texture = job->texture
                               ? PixelAt<T>(job->texture, job->texturerowlength, job->alphax, job->alphay + j)
                               : nullptr;
        uint8_t *talpha = job->targetalpha ? PixelAt<uint8_t>(job->targetalpha, job->targetalphabytesperrow,
                                                              job->targetx, job->targety + j)
                                           : nullptr;
        if constexpr (sizeof(T) == 4) {
            // One colour blended: the composite's row blend, a block of the colour as its source.
            if (job->mode == ALPHAFILL_BLEND && !texture) {
                static constexpr int32_t kBlock = 64;
                T block[kBlock];
                std::fill_n(block, kBlock, colour);
                // The source block is reused from its start while target and alpha advance. A
                // width of 150 is done as 64, 64 and 22 pixels, so the block never has to be as
                // long as the row.
                for (int32_t i = 0; i < job->width; i += kBlock)
                    BlendRow32(m, block, dst + i, alpha + i, std::min(kBlock, job->width - i));
                continue;
            }
        }
        for (int32_t i = 0; i < job->width; i++) {
            int32_t v = alpha[i];
            // Zero coverage leaves both the pixel and the target's alpha alone in every mode, so
            // ALPHAFILL_WRITE does not clear old alpha outside the shape.
            if (v == 0) continue;
            T paint = texture ? texture[i] : colour;
            switch (job->mode) {
                case ALPHAFILL_STENCIL:
                    dst[i] = paint;
                    break;
                case ALPHAFILL_BLEND:
                case ALPHAFILL_WRITE:
                    // Coverage 255 bypasses the blend so that the paint arrives unchanged, as in
                    // BlendRow.
                    dst[i] = v == 255 ? paint : m.Blend(dst[i], paint, static_cast<uint32_t>(v));
                    // The coverage is scaled by the intensity and truncated: intensity 128 with v
                    // = 128 writes 16384 / 255 = 64. The earlier alpha of the target has no
                    // influence in this mode.
                    if (job->mode == ALPHAFILL_WRITE) talpha[i] = static_cast<uint8_t>(intensity * v / 255);
                    break;
                default: {  // ALPHAFILL_MERGE
                    // Full coverage replaces whatever lies below, as onto nothing: a shift blend at 255
                    // would leave an opaque paint one step short of its colour.
                    int32_t t = talpha[i];
                    // Where t is 0 there is no picture to mix with, so even faint coverage stores
                    // the full paint colour and leaves its faintness to the alpha plane.
                    if (t == 0 || v == 255) {
                        dst[i] = paint;
                        talpha[i] = static_cast<uint8_t>(intensity * v / 255);
                    } else {
                        dst[i] = m.Blend(dst[i], paint, static_cast<uint32_t>(v));
                        // Moves t towards v by v / 256 of their distance. With intensity 255, t =
                        // 100 and v = 200 add 20000 >> 8 = 78 and give 178; t = 200 and v = 100
                        // give 200 - 40 = 160, since the shift rounds the negative product down.
                        talpha[i] = static_cast<uint8_t>(intensity * (t + (((v - t) * v) >> 8)) / 255);
                    }
                    break;
                }
            }
        }
    }
}

}  // namespace

void CompositeBlend16(const alphacompositeinfo *job) {
    CompositeBlend<model16>(job);
}
void CompositeBlend32(const alphacompositeinfo *job) {
    CompositeBlend<model32>(job);
}
void CompositeCopy16(const alphacompositeinfo *job) {
    CompositeCopy<uint16_t>(job);
}
void CompositeCopy32(const alphacompositeinfo *job) {
    CompositeCopy<uint32_t>(job);
}
void CompositeBlendOver16(const alphacompositeinfo *job) {
    CompositeBlendOver<model16>(job);
}
void CompositeBlendOver32(const alphacompositeinfo *job) {
    CompositeBlendOver<model32>(job);
}

// The entries must stay in the order of the COMPOSITE_ values, which serve as the index; the same
// holds for the 32-bit table.
const compositerowhandler CompositeRowHandlers16[COMPOSITE_MODES] = {CompositeBlend16, CompositeCopy16,
                                                                     CompositeBlendOver16};
const compositerowhandler CompositeRowHandlers32[COMPOSITE_MODES] = {CompositeBlend32, CompositeCopy32,
                                                                     CompositeBlendOver32};

void AlphaChannelFill16(const alphachannelinfo *job) {
    AlphaChannelFill<model16>(job);
}
void AlphaChannelFill32(const alphachannelinfo *job) {
    AlphaChannelFill<model32>(job);
}

}  // namespace qv
