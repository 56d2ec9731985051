// YUV 4:2:0 to RGB in fixed point: integer only per pixel, no tables.
#include "graphics/kernels/yuv.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Sixteen pixels at a time in 16-bit lanes, for the 32-bit formats on processors with AVX2 and FMA, giving
// the integer formula's result exactly. Red and blue share the luma factor 85 / 73 once their coefficients
// lose their common factors (22400 and 11200):
//     red  = floor((85 y + Cr) / 73),  Cr = floor((2609823 v - 363703744) / 22400)
//     blue = floor((85 y + Cb) / 73),  Cb = floor((1649289 u - 225932192) / 11200)
// Cr and Cb take 256 values each; the multiply-high forms of LinearPart give every one of them
// (the tests compare every Y, U, V triple with the integer formula). Green's luma factor 3827562 / 3287200
// is 85 / 73 plus 26 / (73 x 3287200); with E = 73 times its chroma part, green = floor((85 y + w) / 73)
// where
//     w = floor((E + 26 y) / 3287200) = w0 + (26 y >= T ? 1 : 0),
//     w0 = floor(E / 3287200),  T = 3287200 (w0 + 1) - E  (1 to 3287200).
// With D = 3287200, E splits into D (9933 - 28 u - 59 v) plus a remainder part that fits 32 bits:
//     w0 = 9692 - 28 u - 59 v + q,  q = floor(R / D),  T = D (q + 1) - R,
//     R = 793847430 - 1967873 u - 1139451 v  (0 to 793847430, with 241 D added to keep it positive),
// and q (0 to 241) is the multiply-high floor((R / 32) x 42813790 / 2^42), exact for R / 32 below 2^25
// (the tests compare every Y, U, V triple with the integer formula). Per pixel, the quotient by 73 of a
// sum held to 16 bits is a multiply-high: floor(n x 28729 / 2^21) = floor(n / 73) for 0 <= n < 32263, and
// the packs to bytes hold the results to 0-255 (a negative sum stays negative).
constexpr int32_t kGreenDivisor = 3287200;

// The chroma parts of a row pair, one 16-bit entry per pixel (both pixels of a chroma sample). Rows up to
// this width go in one run: each output row is then written in one sweep, which the memory prefetchers
// follow better than runs taking turns between the two rows (16 KiB of stack).
constexpr int32_t kChromaRun = 2048;
struct alignas(32) chromaparts {
    int16_t red[kChromaRun], blue[kChromaRun], green[kChromaRun];
    int16_t greenstep[kChromaRun];  // green's w gains 1 for luma above this
};

// Constants the compiler must take as they are: it would otherwise turn a multiply by one into a chain of
// shifts and adds, and build others anew from immediates on every turn of a loop short of registers (three
// instructions each, where a reload from the stack is one operand).
__attribute__((target("avx2,fma"))) inline __m256i Constant16(int16_t value) {
    __m256i v = _mm256_set1_epi16(value);
    __asm__("" : "+x"(v));
    return v;
}

__attribute__((target("avx2,fma"))) inline __m256i Constant32(int32_t value) {
    __m256i v = _mm256_set1_epi32(value);
    __asm__("" : "+x"(v));
    return v;
}

// Cr of 16 V samples, or Cb of 16 U samples, in 16-bit lanes as whole x s + ((s x 256 + low) x factor) /
// 2^(16 + Shift) + offset (the wrap-around of the lanes cancels out: the result fits).
template <int Shift>
__attribute__((target("avx2,fma"))) inline __m256i LinearPart(__m256i s, int16_t whole, int16_t low,
                                                              uint16_t factor, int16_t offset) {
    __m256i q = _mm256_mulhi_epu16(_mm256_or_si256(_mm256_slli_epi16(s, 8), Constant16(low)),
                                   Constant16(int16_t(factor)));
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, Constant16(whole)), _mm256_srli_epi16(q, Shift)),
        Constant16(offset));
}

// Sixteen samples as 16-bit lanes in the order 0-3, 8-11, 4-7, 12-15.
__attribute__((target("avx2,fma"))) inline __m256i Samples16(const uint8_t *p) {
    __m256i words = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm256_permute4x64_epi64(words, 0xD8);
}

// q of eight chroma samples in the low 32-bit lanes, T in the high ones.
struct greenoctet {
    __m256i q, t;
};

__attribute__((target("avx2,fma"))) inline greenoctet GreenOctet(const uint8_t *u, const uint8_t *v) {
    __m256i su = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u)));
    __m256i sv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v)));
    __m256i r =
        _mm256_sub_epi32(_mm256_sub_epi32(Constant32(793847430), _mm256_mullo_epi32(su, Constant32(1967873))),
                         _mm256_mullo_epi32(sv, Constant32(1139451)));
    // 32 x 32-bit products of the even lanes, then of the odd ones; the odd quotients land in the high
    // halves of their 64-bit lanes.
    const __m256i m = Constant32(42813790);
    __m256i n = _mm256_srli_epi32(r, 5);
    __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, m), 42);
    __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), 10);
    __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
    __m256i t = _mm256_sub_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(q, Constant32(1)), Constant32(kGreenDivisor)), r);
    return {q, t};
}

// Sixteen chroma samples' entries, given in the order 0-3, 8-11, 4-7, 12-15, as 32 pixel entries.
__attribute__((target("avx2,fma"))) inline void StoreParts(int16_t *to, __m256i parts) {
    _mm256_store_si256(reinterpret_cast<__m256i *>(to), _mm256_unpacklo_epi16(parts, parts));
    _mm256_store_si256(reinterpret_cast<__m256i *>(to + 16), _mm256_unpackhi_epi16(parts, parts));
}

// Entries for pixels [0, count) of a run, count a multiple of 16, from chroma samples [0, count / 2).
__attribute__((target("avx2,fma"))) void FillChromaParts(const uint8_t *u, const uint8_t *v, int32_t count,
                                                         chromaparts *parts) {
    alignas(16) uint8_t lastu[16] = {}, lastv[16] = {};
    for (int32_t x = 0; x < count; x += 32) {
        const uint8_t *cu = u + x / 2, *cv = v + x / 2;
        if (count - x < 32) {
            // Eight samples left: read from a copy, so nothing past the row is read.
            std::memcpy(lastu, cu, 8);
            std::memcpy(lastv, cv, 8);
            cu = lastu, cv = lastv;
        }
        __m256i su = Samples16(cu), sv = Samples16(cv);
        StoreParts(parts->red + x, LinearPart<6>(sv, 116, 113, 8355, -16237));
        StoreParts(parts->blue + x, LinearPart<4>(su, 146, 93, 5153, -20173));
        // The packs take 128-bit halves in turn: samples 0-7 and 8-15 give the order of Samples16.
        greenoctet g0 = GreenOctet(cu, cv), g1 = GreenOctet(cu + 8, cv + 8);
        __m256i w0 = _mm256_sub_epi16(
            _mm256_add_epi16(_mm256_packs_epi32(g0.q, g1.q), Constant16(9692)),
            _mm256_add_epi16(_mm256_mullo_epi16(su, Constant16(28)), _mm256_mullo_epi16(sv, Constant16(59))));
        StoreParts(parts->green + x, w0);
        // T above 6655 is past every luma (26 x 255 = 6630); below, w gains 1 for y > floor((T - 1) / 26).
        __m256i t = _mm256_min_epi16(_mm256_packs_epi32(g0.t, g1.t), Constant16(6656));
        StoreParts(
            parts->greenstep + x,
            _mm256_srli_epi16(
                _mm256_mulhi_epu16(_mm256_sub_epi16(t, Constant16(1)), Constant16(int16_t(40330))), 4));
    }
}

// floor(n / 73) for a sum n below 32263; negative for a negative sum.
__attribute__((target("avx2,fma"))) inline __m256i Div73(__m256i n) {
    return _mm256_srai_epi16(_mm256_mulhi_epi16(n, _mm256_set1_epi16(28729)), 5);
}

__attribute__((target("avx2,fma"))) inline __m256i Load16(const int16_t *p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

// Pixels [0, count) of one luma row with the run's chroma parts. Bytes of a pixel in memory, from the
// lowest address: format 10 B, G, R, 0; 11 0, R, G, B; 12 0, B, G, R; 13 R, G, B, 0.
template <int32_t F>
__attribute__((target("avx2,fma"))) void PixelsAVX2(const uint8_t *y, const chromaparts *parts, int32_t count,
                                                    uint32_t *out) {
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t x = 0; x < count; x += 16) {
        __m256i luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x)));
        __m256i y85 = _mm256_mullo_epi16(luma, Constant16(85));
        __m256i r = Div73(_mm256_adds_epi16(y85, Load16(parts->red + x)));
        __m256i b = Div73(_mm256_adds_epi16(y85, Load16(parts->blue + x)));
        __m256i above = _mm256_cmpgt_epi16(luma, Load16(parts->greenstep + x));  // -1 where w gains 1
        __m256i g = Div73(_mm256_sub_epi16(_mm256_add_epi16(y85, Load16(parts->green + x)), above));
        // Bytes 0-1 and 2-3 of each pixel as byte pairs; the packs hold each channel to 0-255.
        __m256i low, high;
        if constexpr (F == PIXFMT_ARGB32) {
            __m256i bg = _mm256_packus_epi16(b, g), r0 = _mm256_packus_epi16(r, zero);
            low = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8)), high = _mm256_unpacklo_epi8(r0, zero);
        } else if constexpr (F == PIXFMT_BGRA32) {
            __m256i rg = _mm256_packus_epi16(r, g), bb = _mm256_packus_epi16(b, b);
            low = _mm256_unpacklo_epi8(zero, rg), high = _mm256_unpackhi_epi8(rg, bb);
        } else if constexpr (F == PIXFMT_RGBA32) {
            __m256i bg = _mm256_packus_epi16(b, g), rr = _mm256_packus_epi16(r, r);
            low = _mm256_unpacklo_epi8(zero, bg), high = _mm256_unpackhi_epi8(bg, rr);
        } else {
            __m256i rg = _mm256_packus_epi16(r, g), b0 = _mm256_packus_epi16(b, zero);
            low = _mm256_unpacklo_epi8(rg, _mm256_srli_si256(rg, 8)), high = _mm256_unpacklo_epi8(b0, zero);
        }
        // Each 128-bit half holds eight pixels: 0-7 in the low half, 8-15 in the high one.
        __m256i p0 = _mm256_unpacklo_epi16(low, high), p1 = _mm256_unpackhi_epi16(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + 8),
                            _mm256_permute2x128_si256(p0, p1, 0x31));
    }
}

// Converts the leading multiple of sixteen pixels of one or two luma rows that share their chroma row,
// and returns how many per row.
template <int32_t F>
__attribute__((target("avx2,fma"))) int32_t RowsAVX2(const uint8_t *const *y, const uint8_t *u,
                                                     const uint8_t *v, uint32_t *const *out, int32_t rows,
                                                     int32_t width) {
    chromaparts parts;
    const int32_t whole = width & ~15;
    for (int32_t x = 0; x < whole; x += kChromaRun) {
        int32_t count = whole - x < kChromaRun ? whole - x : kChromaRun;
        FillChromaParts(u + x / 2, v + x / 2, count, &parts);
        for (int32_t row = 0; row < rows; row++)
            PixelsAVX2<F>(y[row] + x, &parts, count, out[row] + x);
    }
    return whole;
}

bool HasAVX2FMA() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

// Rows 2k and 2k + 1 share chroma row k.
template <int32_t F>
void Plain(const yuvframeinfo *f) {
    for (int32_t j = 0; j < f->sourceheight; j += 2) {
        int32_t rows = f->sourceheight - j < 2 ? 1 : 2;
        const uint8_t *u = f->planes[1] + ptrdiff_t(j >> 1) * f->planerowlengths[1];
        const uint8_t *v = f->planes[2] + ptrdiff_t(j >> 1) * f->planerowlengths[2];
        const uint8_t *y[2];
        uint8_t *out[2];
        for (int32_t row = 0; row < rows; row++) {
            y[row] = f->planes[0] + ptrdiff_t(j + row) * f->planerowlengths[0];
            out[row] = OutputRow<F>(f, j + row);
        }
        int32_t start = 0;
#if defined(__x86_64__)
        if constexpr (F >= PIXFMT_ARGB32) {
            if (HasAVX2FMA()) {
                start = RowsAVX2<F>(y, u, v, reinterpret_cast<uint32_t *const *>(out), rows, f->sourcewidth);
            }
        }
#endif
        for (int32_t row = 0; row < rows; row++)
            for (int32_t x = start; x < f->sourcewidth; x++)
                Put<F>(out[row], x, Convert(y[row][x], u[x >> 1], v[x >> 1]));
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
