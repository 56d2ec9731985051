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
// Eight pixels at a time in double precision, for the 32-bit formats on processors with AVX2 and FMA. Each
// channel is numerator / divisor folded into one coefficient per sample and a constant; a lift of 1e-8
// lies far above the folding's rounding error (below 1e-12) and far below the least distance 1 / divisor
// (3e-7) of a fraction from the next integer, so truncation gives the integer quotient, which the
// saturating packs hold to 0-255. The tests compare every Y, U, V triple with the integer formula.
constexpr double kLift = 1e-8;

struct channelcoefficients {
    double y, u, v, constant;
};

constexpr channelcoefficients kRed{1904000.0 / 1635200, 0.0, 2609823.0 / 1635200,
                                   -363703744.0 / 1635200 + kLift};
constexpr channelcoefficients kGreen{3827562.0 / 3287200, -1287801.0 / 3287200, -2672387.0 / 3287200,
                                     447306710.0 / 3287200 + kLift};
constexpr channelcoefficients kBlue{952000.0 / 817600, 1649289.0 / 817600, 0.0,
                                    -225932192.0 / 817600 + kLift};

// The chroma part of one channel for eight pixels: lanes for pixels 0-3 and 4-7, each chroma sample
// serving two neighbouring pixels.
struct chromapart {
    __m256d low, high;
};

__attribute__((target("avx2,fma"))) inline chromapart Chroma(const channelcoefficients &k, __m256d u,
                                                             __m256d v) {
    __m256d c = _mm256_fmadd_pd(u, _mm256_set1_pd(k.u),
                                _mm256_fmadd_pd(v, _mm256_set1_pd(k.v), _mm256_set1_pd(k.constant)));
    return {_mm256_permute4x64_pd(c, 0x50), _mm256_permute4x64_pd(c, 0xFA)};
}

// One channel of eight pixels as bytes 0-7, from their luma (two halves of four).
__attribute__((target("avx2,fma"))) inline __m128i ChannelBytes(__m256d y0, __m256d y1, const chromapart &c,
                                                                double ycoefficient) {
    __m256d k = _mm256_set1_pd(ycoefficient);
    __m128i q0 = _mm256_cvttpd_epi32(_mm256_fmadd_pd(y0, k, c.low));
    __m128i q1 = _mm256_cvttpd_epi32(_mm256_fmadd_pd(y1, k, c.high));
    __m128i words = _mm_packs_epi32(q0, q1);
    return _mm_packus_epi16(words, words);
}

__attribute__((target("avx2,fma"))) inline __m256d Samples4(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

// Converts the leading multiple of eight pixels of one or two luma rows that share their chroma row, and
// returns how many per row. Bytes of a pixel in memory, from the lowest address: format 10 B, G, R, 0;
// 11 0, R, G, B; 12 0, B, G, R; 13 R, G, B, 0.
template <int32_t F>
__attribute__((target("avx2,fma"))) int32_t RowsAVX2(const uint8_t *const *y, const uint8_t *u,
                                                     const uint8_t *v, uint32_t *const *out, int32_t rows,
                                                     int32_t width) {
    __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256d cu = Samples4(u + x / 2), cv = Samples4(v + x / 2);
        chromapart red = Chroma(kRed, cu, cv), green = Chroma(kGreen, cu, cv), blue = Chroma(kBlue, cu, cv);
        for (int32_t row = 0; row < rows; row++) {
            __m256d y0 = Samples4(y[row] + x), y1 = Samples4(y[row] + x + 4);
            __m128i r = ChannelBytes(y0, y1, red, kRed.y);
            __m128i g = ChannelBytes(y0, y1, green, kGreen.y);
            __m128i b = ChannelBytes(y0, y1, blue, kBlue.y);
            __m128i low, high;  // bytes 0-1 and 2-3 of each pixel
            if constexpr (F == PIXFMT_ARGB32) {
                low = _mm_unpacklo_epi8(b, g), high = _mm_unpacklo_epi8(r, zero);
            } else if constexpr (F == PIXFMT_BGRA32) {
                low = _mm_unpacklo_epi8(zero, r), high = _mm_unpacklo_epi8(g, b);
            } else if constexpr (F == PIXFMT_RGBA32) {
                low = _mm_unpacklo_epi8(zero, b), high = _mm_unpacklo_epi8(g, r);
            } else {
                low = _mm_unpacklo_epi8(r, g), high = _mm_unpacklo_epi8(b, zero);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[row] + x), _mm_unpacklo_epi16(low, high));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[row] + x + 4), _mm_unpackhi_epi16(low, high));
        }
    }
    return x;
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
