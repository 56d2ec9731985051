// Nearest-neighbour and bilinear scaling of pixels, masks and alpha planes.
#include "graphics/kernels/resample.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelchannels::PutMaskBit;
using kernelrows::MaskBit;
using kernelrows::PixelAt;

// The 16.16 tables hold source size x 65536 in an int32.
constexpr int32_t kMaxSmoothSource = 32767;

bool Is16(int32_t format) {
    return format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565X;
}

bool Is32(int32_t format) {
    return format >= PIXFMT_ARGB32 && format <= PIXFMT_ABGR32;
}

// Bit position of the alpha byte within a 32-bit pixel word.
int32_t AlphaShift(int32_t format) {
    return format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32 ? 24 : 0;
}

// a + floor(f x (b - a) / 65536) for a fraction f of 0-65535.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) {
    return a + ((f * (b - a)) >> 16);
}

inline int32_t Bilinear(int32_t c00, int32_t c10, int32_t c01, int32_t c11, int32_t fx, int32_t fy) {
    int32_t top = Lerp(c00, c10, fx), bottom = Lerp(c01, c11, fx);
    return Lerp(top, bottom, fy);
}

// Entry 0 = 0, then steps of (source - 1) / (target - 1) in 16.16, held below source x 65536. A target of
// 1 has no usable step and samples entry 0 only.
void FillStepTable(int32_t *table, int32_t source, int32_t target) {
    int64_t step = target > 1 ? static_cast<int64_t>(std::trunc((source - 1) * 65536.0 / (target - 1))) : 0;
    int64_t limit = int64_t(source) * 65536, v = 0;
    table[0] = 0;
    for (int32_t k = 0; k < target; k++) {
        v += step;
        if (v >= limit) v = limit - 1;
        table[k + 1] = static_cast<int32_t>(v);
    }
}

// Each byte lane of four 32-bit words interpolated on its own: every 32-bit format keeps its four channels
// in separate bytes, so the lanes need no unpacking.
inline uint32_t BilinearWord(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, int32_t fx, int32_t fy) {
    uint32_t out = 0;
    for (int32_t s = 0; s < 32; s += 8) {
        int32_t v = Bilinear(int32_t(p00 >> s & 0xFF), int32_t(p10 >> s & 0xFF), int32_t(p01 >> s & 0xFF),
                             int32_t(p11 >> s & 0xFF), fx, fy);
        out |= uint32_t(v) << s;
    }
    return out;
}

// Neighbour columns and rows of a table entry: (sx, sx + 1) with the second held at the last column.
struct taps {
    int32_t i0, i1, f;
};

inline taps Taps(int32_t entry, int32_t size) {
    int32_t i = entry >> 16;
    return {i, i >= size - 1 ? i : i + 1, entry & 0xFFFF};
}

#if defined(__x86_64__)
// a + floor(f x (b - a) / 65536) in 16-bit lanes, f taken as unsigned: the signed high half of the product
// is short by (b - a) exactly when f has its top bit set.
inline __m128i LerpLanes(__m128i a, __m128i b, __m128i f) {
    __m128i d = _mm_sub_epi16(b, a);
    __m128i high = _mm_add_epi16(_mm_mulhi_epi16(f, d), _mm_and_si128(d, _mm_srai_epi16(f, 15)));
    return _mm_add_epi16(a, high);
}

// The two source words at columns i and i + 1 of rows r0 and r1, for two target pixels A and B: the result
// holds A's left and right words, then B's, of row r0 in its low half and of row r1 in its high half.
inline __m128i LoadNeighbours(const uint32_t *row, int32_t a, int32_t b) {
    __m128i qa = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + a));
    __m128i qb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + b));
    return _mm_unpacklo_epi32(qa, qb);  // A left, B left, A right, B right
}

// Two target pixels A and B whose right neighbours are the next source columns; columns points at their
// two table entries.
inline uint64_t SmoothPair(const uint32_t *r0, const uint32_t *r1, const int32_t *columns, __m128i fy) {
    __m128i zero = _mm_setzero_si128();
    __m128i f = _mm_shufflelo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(columns)), 0xA0);
    f = _mm_unpacklo_epi32(f, f);  // A's fraction in lanes 0-3, B's in 4-7
    int32_t a = columns[0] >> 16, b = columns[1] >> 16;
    __m128i w0 = LoadNeighbours(r0, a, b), w1 = LoadNeighbours(r1, a, b);
    __m128i top = LerpLanes(_mm_unpacklo_epi8(w0, zero), _mm_unpackhi_epi8(w0, zero), f);
    __m128i bottom = LerpLanes(_mm_unpacklo_epi8(w1, zero), _mm_unpackhi_epi8(w1, zero), f);
    __m128i v = LerpLanes(top, bottom, fy);
    return uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
}

// Four target pixels at a time where the processor has AVX2: the same lanes as SmoothPair, A and B in the
// low 128 bits, C and D in the high.
__attribute__((target("avx2"))) inline __m256i LerpLanes256(__m256i a, __m256i b, __m256i f) {
    __m256i d = _mm256_sub_epi16(b, a);
    __m256i high = _mm256_add_epi16(_mm256_mulhi_epi16(f, d), _mm256_and_si256(d, _mm256_srai_epi16(f, 15)));
    return _mm256_add_epi16(a, high);
}

__attribute__((target("avx2"))) inline __m256i LoadNeighbours256(const uint32_t *row, const int32_t *index) {
    __m128i low = LoadNeighbours(row, index[0], index[1]), high = LoadNeighbours(row, index[2], index[3]);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) int32_t SmoothQuads(const uint32_t *r0, const uint32_t *r1, uint32_t *out,
                                                    const int32_t *columns, int32_t inner, int32_t fy) {
    __m256i zero = _mm256_setzero_si256(), vfy = _mm256_set1_epi16(static_cast<int16_t>(fy));
    __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    int32_t k = 0;
    for (; k + 4 <= inner; k += 4) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(columns + k));
        __m256i f = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(c), spread);
        f = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, 0xA0), 0xA0);
        int32_t index[4];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(index), _mm_srai_epi32(c, 16));
        __m256i w0 = LoadNeighbours256(r0, index), w1 = LoadNeighbours256(r1, index);
        __m256i top = LerpLanes256(_mm256_unpacklo_epi8(w0, zero), _mm256_unpackhi_epi8(w0, zero), f);
        __m256i bottom = LerpLanes256(_mm256_unpacklo_epi8(w1, zero), _mm256_unpackhi_epi8(w1, zero), f);
        __m256i v = LerpLanes256(top, bottom, vfy);
        v = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm256_castsi256_si128(v));
    }
    return k;
}

bool HasAVX2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// One target row of 32-bit pixels from source rows r0 (top) and r1 (bottom). The first inner target
// columns sample below the last source column.
void SmoothRowWords(const uint32_t *r0, const uint32_t *r1, uint32_t *out, const int32_t *columns,
                    int32_t width, int32_t inner, int32_t sourcewidth, int32_t fy) {
    int32_t k = 0;
#if defined(__x86_64__)
    if (HasAVX2()) k = SmoothQuads(r0, r1, out, columns, inner, fy);
    __m128i f = _mm_set1_epi16(static_cast<int16_t>(fy));
    for (; k + 2 <= inner; k += 2) {
        uint64_t v = SmoothPair(r0, r1, columns + k, f);
        std::memcpy(out + k, &v, sizeof v);
    }
#else
    (void)inner;
#endif
    for (; k < width; k++) {
        taps tx = Taps(columns[k], sourcewidth);
        out[k] = BilinearWord(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.f, fy);
    }
}

void SmoothRow32(const scalejobinfo *job, int32_t j, const taps &ty, bool alpha, int32_t inner) {
    const uint32_t *r0 = PixelAt<uint32_t>(job->sourcepixels, job->sourcerowlength, 0, ty.i0);
    const uint32_t *r1 = PixelAt<uint32_t>(job->sourcepixels, job->sourcerowlength, 0, ty.i1);
    uint32_t *out = PixelAt<uint32_t>(job->targetpixels, job->targetrowlength, 0, j);
    const int32_t *columns = job->columntable;
    if (!alpha) {
        SmoothRowWords(r0, r1, out, columns, job->targetwidth, inner, job->sourcewidth, ty.f);
        return;
    }
    const uint8_t *a0 = job->sourcealpha + ptrdiff_t(ty.i0) * job->sourcealphabytesperrow;
    const uint8_t *a1 = job->sourcealpha + ptrdiff_t(ty.i1) * job->sourcealphabytesperrow;
    uint8_t *aout = job->targetalpha + ptrdiff_t(j) * job->targetalphabytesperrow;
    int32_t shift = AlphaShift(job->format);
    for (int32_t k = 0; k < job->targetwidth; k++) {
        taps tx = Taps(columns[k], job->sourcewidth);
        uint32_t v = BilinearWord(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.f, ty.f);
        int32_t a = Bilinear(a0[tx.i0], a0[tx.i1], a1[tx.i0], a1[tx.i1], tx.f, ty.f);
        aout[k] = static_cast<uint8_t>(a);
        out[k] = (v & ~(0xFFu << shift)) | uint32_t(a) << shift;
    }
}

void SmoothRow16(const scalejobinfo *job, int32_t j, const taps &ty) {
    const uint16_t *r0 = PixelAt<uint16_t>(job->sourcepixels, job->sourcerowlength, 0, ty.i0);
    const uint16_t *r1 = PixelAt<uint16_t>(job->sourcepixels, job->sourcerowlength, 0, ty.i1);
    uint16_t *out = PixelAt<uint16_t>(job->targetpixels, job->targetrowlength, 0, j);
    for (int32_t k = 0; k < job->targetwidth; k++) {
        taps tx = Taps(job->columntable[k], job->sourcewidth);
        pixelbytes c00 = UnpackPixel(r0 + tx.i0, job->format), c10 = UnpackPixel(r0 + tx.i1, job->format);
        pixelbytes c01 = UnpackPixel(r1 + tx.i0, job->format), c11 = UnpackPixel(r1 + tx.i1, job->format);
        pixelbytes v{};
        for (int32_t c = 0; c < 3; c++) {
            v.c[c] = static_cast<uint8_t>(Bilinear(c00.c[c], c10.c[c], c01.c[c], c11.c[c], tx.f, ty.f));
        }
        PackPixel(out + k, job->format, v);
    }
}

void SmoothAlphaRow(const scalejobinfo *job, int32_t j, const taps &ty) {
    const uint8_t *a0 = job->sourcealpha + ptrdiff_t(ty.i0) * job->sourcealphabytesperrow;
    const uint8_t *a1 = job->sourcealpha + ptrdiff_t(ty.i1) * job->sourcealphabytesperrow;
    uint8_t *aout = job->targetalpha + ptrdiff_t(j) * job->targetalphabytesperrow;
    for (int32_t k = 0; k < job->targetwidth; k++) {
        taps tx = Taps(job->columntable[k], job->sourcewidth);
        aout[k] = static_cast<uint8_t>(Bilinear(a0[tx.i0], a0[tx.i1], a1[tx.i0], a1[tx.i1], tx.f, ty.f));
    }
}

// Nearest source bit of every target bit.
void NearestMaskRow(const scalejobinfo *job, int32_t j, int32_t sy) {
    const uint8_t *in = job->sourcemask + ptrdiff_t(sy) * job->sourcemaskbytesperrow;
    uint8_t *out = job->targetmask + ptrdiff_t(j) * job->targetmaskbytesperrow;
    for (int32_t k = 0; k < job->targetwidth; k++) {
        int32_t sx = job->columntable[k] >> 16;
        PutMaskBit(out, k, MaskBit(in, job->sourcemaskbitoffset + sx));
    }
}

void ResampleSmooth(const scalejobinfo *job) {
    FillStepTable(job->columntable, job->sourcewidth, job->targetwidth);
    FillStepTable(job->rowtable, job->sourceheight, job->targetheight);
    bool alpha = job->sourcealpha && job->targetalpha;
    bool mask = !alpha && job->sourcemask && job->targetmask;
    bool is32 = job->bytesperpixel == 4 && Is32(job->format);
    bool is16 = job->bytesperpixel == 2 && Is16(job->format);
    int32_t inner = 0;  // columns are ascending: count those left of the last source column
    while (inner < job->targetwidth && job->columntable[inner] >> 16 < job->sourcewidth - 1)
        inner++;
    for (int32_t j = 0; j < job->targetheight; j++) {
        taps ty = Taps(job->rowtable[j], job->sourceheight);
        if (is32) {
            SmoothRow32(job, j, ty, alpha, inner);
        } else {
            if (is16) SmoothRow16(job, j, ty);
            if (alpha) SmoothAlphaRow(job, j, ty);
        }
        if (mask) NearestMaskRow(job, j, ty.i0);
    }
}

template <typename T>
void NearestPixelRow(const scalejobinfo *job, int32_t j, int32_t sy, int64_t step) {
    const T *in = PixelAt<T>(job->sourcepixels, job->sourcerowlength, 0, sy);
    T *out = PixelAt<T>(job->targetpixels, job->targetrowlength, 0, j);
    int64_t position = 0, last = job->sourcewidth - 1;
    for (int32_t k = 0; k < job->targetwidth; k++, position += step) {
        int64_t sx = position >> 16;
        out[k] = in[sx < last ? sx : last];
    }
}

void ResampleNearest(const scalejobinfo *job) {
    int32_t sw = job->sourcewidth, sh = job->sourceheight, tw = job->targetwidth;
    int64_t step = static_cast<int64_t>(static_cast<float>(sw) / static_cast<float>(tw) * 65536.0f);
    float rowstep = static_cast<float>(sh) / static_cast<float>(job->targetheight), rowposition = 0.0f;
    bool pixels = job->sourcepixels && job->targetpixels;
    bool mask = job->sourcemask && job->targetmask;
    bool alpha = job->sourcealpha && job->targetalpha;
    for (int32_t j = 0; j < job->targetheight; j++, rowposition += rowstep) {
        int32_t sy = static_cast<int32_t>(rowposition);
        if (sy > sh - 1) sy = sh - 1;
        if (pixels && job->bytesperpixel == 4) NearestPixelRow<uint32_t>(job, j, sy, step);
        if (pixels && job->bytesperpixel == 2) NearestPixelRow<uint16_t>(job, j, sy, step);
        if (mask) {
            const uint8_t *in = job->sourcemask + ptrdiff_t(sy) * job->sourcemaskbytesperrow;
            uint8_t *out = job->targetmask + ptrdiff_t(j) * job->targetmaskbytesperrow;
            int64_t position = 0;
            for (int32_t k = 0; k < tw; k++, position += step) {
                int32_t sx = static_cast<int32_t>(position >> 16 < sw - 1 ? position >> 16 : sw - 1);
                PutMaskBit(out, k, MaskBit(in, job->sourcemaskbitoffset + sx));
            }
        }
        if (alpha) {
            const uint8_t *in = job->sourcealpha + ptrdiff_t(sy) * job->sourcealphabytesperrow;
            uint8_t *out = job->targetalpha + ptrdiff_t(j) * job->targetalphabytesperrow;
            int64_t position = 0;
            for (int32_t k = 0; k < tw; k++, position += step) {
                out[k] = in[position >> 16 < sw - 1 ? position >> 16 : sw - 1];
            }
        }
    }
}

}  // namespace

pixelbytes UnpackPixel(const void *pixel, int32_t format) {
    pixelbytes out{};
    uint32_t c = 0;
    if (Is16(format)) {
        uint16_t v;
        std::memcpy(&v, pixel, sizeof v);
        c = PixelToRGB(v, format, 0);
    } else if (Is32(format)) {
        uint32_t v;
        std::memcpy(&v, pixel, sizeof v);
        c = PixelToRGB(v, format, 1);
    } else {
        return out;
    }
    out.c[0] = static_cast<uint8_t>(c >> 16);
    out.c[1] = static_cast<uint8_t>(c >> 8);
    out.c[2] = static_cast<uint8_t>(c);
    out.c[3] = static_cast<uint8_t>(c >> 24);
    return out;
}

void PackPixel(void *pixel, int32_t format, pixelbytes value) {
    uint32_t c =
        uint32_t(value.c[3]) << 24 | uint32_t(value.c[0]) << 16 | uint32_t(value.c[1]) << 8 | value.c[2];
    if (Is16(format)) {
        uint16_t v = static_cast<uint16_t>(RGBToPixel(c, format, 0));
        std::memcpy(pixel, &v, sizeof v);
    } else if (Is32(format)) {
        uint32_t v = RGBToPixel(c, format, 1);
        std::memcpy(pixel, &v, sizeof v);
    }
}

void ResamplePixels(const scalejobinfo *job) {
    if (job->sourcewidth <= 0 || job->sourceheight <= 0 || job->targetwidth <= 0 || job->targetheight <= 0) {
        return;
    }
    bool fits = job->sourcewidth <= kMaxSmoothSource && job->sourceheight <= kMaxSmoothSource;
    if (job->smooth && job->sourcepixels && fits) {
        ResampleSmooth(job);
    } else {
        ResampleNearest(job);
    }
}

}  // namespace qv
