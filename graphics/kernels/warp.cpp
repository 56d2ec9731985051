// Water ripples and swirls: per-pixel displacement from precomputed tables, then one shared drawing step.
#include "graphics/kernels/warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/lanemix.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"
#include "graphics/kernels/rowsplit.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

using kernelchannels::PutMaskBit;
using kernelchannels::TruncClamp;
using kernelrows::MaskBit;
using kernelrows::memoryspan;
using kernelrows::PixelSpan;
using kernelrows::RowsDistinct;
using kernelrows::RowsSpan;
using kernelrows::SpansOverlap;

constexpr double kTwoPi = 6.28318530717959;
constexpr double kTableStep = 0.001;

// floor(16 sqrt(i)) for i < 256: the first guess of IntSqrt.
constexpr std::array<uint8_t, 256> kRootTable = [] {
    std::array<uint8_t, 256> t{};
    for (int32_t i = 0; i < 256; i++) {
        int32_t r = 0;
        while ((r + 1) * (r + 1) <= 256 * i)
            r++;
        t[size_t(i)] = uint8_t(r);
    }
    return t;
}();

// Entry k holds f of the angle reached from 0 by adding the step k times.
template <typename F>
void FillTable(double *table, F f) {
    double angle = 0.0;
    for (int32_t k = 0; k < kWarpTableSize; k++, angle += kTableStep)
        table[k] = f(angle);
}

int32_t TableIndex(double angle) {
    return TruncClamp(angle / kTableStep, 0, kWarpTableSize - 1);
}

struct point {
    int32_t x, y;
};

// The displacement factor o of a pixel at distance d (see RippleDisplace).
double RippleFactor(const ripplejobinfo *job, double phase, int32_t d) {
    // A huge phase is reduced in one step rather than by whole turns.
    double t = std::fmod(d / job->wavelength * kTwoPi - phase, kTwoPi);
    if (t < 0.0) t += kTwoPi;
    double o = (job->maxradius - d) / job->maxradius * job->amplitude * job->sine[TableIndex(t)];
    if (d != 0) o *= job->wavelength / d;
    return o;
}

// A coordinate moved away from the centre by the factor, held inside 0..limit.
int32_t Displaced(int32_t v, int32_t centre, double o, int32_t limit) {
    return TruncClamp((v - centre) * o + v, 0, limit);
}

// Squared distance of (x, y) from the centre, held at the 32-bit limit as the distance table does.
int32_t SquaredDistance(int64_t x, int64_t y, const ripplejobinfo *job) {
    const int64_t dx = x - job->centrex, dy = y - job->centrey;
    return int32_t(std::min<int64_t>(dx * dx + dy * dy, INT32_MAX));
}

// Distance factors a frame tabulates at most; a picture's farthest corner lies about 1100 pixels from the
// centre of a full-HD frame.
constexpr int32_t kRippleFactors = 4096;

// The largest distance of the picture's pixels from the centre: that of a corner.
int32_t FarthestDistance(const ripplejobinfo *job) {
    int32_t farthest = 0;
    for (int32_t x : {0, job->width - 1})
        for (int32_t y : {0, job->height - 1})
            farthest = std::max(farthest, SquaredDistance(x, y, job));
    return IntSqrt(farthest);
}

// What a frame draws from and into, whatever the warp.
template <typename T>
struct warpframe {
    const T *source, *second;
    T *target;
    int32_t sourcestride, secondstride, targetstride;
    int32_t width, height, format, fadeout, level;
    const uint8_t *alphamap;
    int32_t alphamapstride;
    uint8_t *targetalpha;
    int32_t targetalphabytesperrow;
    const uint8_t *sourcemask;
    int32_t sourcemaskbytesperrow;
    uint8_t *targetmask;
    int32_t targetmaskbytesperrow;
};

template <typename Job, typename T>
warpframe<T> Frame(const Job *job, int32_t level) {
    return {static_cast<const T *>(job->source),
            static_cast<const T *>(job->second),
            static_cast<T *>(job->target),
            job->sourcestride,
            job->secondstride,
            job->targetstride,
            job->width,
            job->height,
            job->format,
            job->fadeout,
            level,
            job->alphamap,
            job->alphamapstride,
            job->targetalpha,
            job->targetalphabytesperrow,
            job->sourcemask,
            job->sourcemaskbytesperrow,
            job->targetmask,
            job->targetmaskbytesperrow};
}

// b + (((a - b) x level) >> 8) on the RGB565 fields of 16-bit pixels.
uint16_t Mix16(uint16_t a, uint16_t b, int32_t level, int32_t format) {
    auto mix = [level](int32_t av, int32_t bv) { return bv + (((av - bv) * level) >> 8); };
    uint16_t x = Pixel16ToRGB565(format, a), y = Pixel16ToRGB565(format, b);
    int32_t r = mix(x >> 11, y >> 11), g = mix(x >> 5 & 63, y >> 5 & 63), bl = mix(x & 31, y & 31);
    return RGB565ToPixel16(format, static_cast<uint16_t>(r << 11 | g << 5 | bl));
}

// A copy of rows rows of bytes bytes each, rows stride bytes apart; NULL when memory runs out.
void *CopyRows(const void *from, size_t rows, size_t bytes, size_t stride) {
    uint8_t *copy = static_cast<uint8_t *>(AllocateMemory(rows * bytes, 0));
    for (size_t i = 0; copy && i < rows; i++)
        std::memcpy(copy + i * bytes, static_cast<const uint8_t *>(from) + i * stride, bytes);
    return copy;
}

// Pixels displaced at a time: their source positions are found first, then they are drawn.
constexpr int32_t kBatch = 256;

struct batchinfo {
    int32_t count;
    int32_t x[kBatch], y[kBatch];
};

// The batch displacer of a warp that displaces one pixel at a time.
template <typename Displace>
auto EachPixel(Displace displace) {
    return [displace](int32_t x0, int32_t y, batchinfo &b) {
        for (int32_t i = 0; i < b.count; i++) {
            point p = displace(x0 + i, y);
            b.x[i] = p.x, b.y[i] = p.y;
        }
    };
}

template <typename T>
T At(const T *pixels, int32_t stride, const batchinfo &b, int32_t i) {
    return pixels[ptrdiff_t(b.y[i]) * stride + b.x[i]];
}

template <typename T>
bool SharesMemory(const T *a, int32_t astride, const T *b, int32_t bstride, int32_t width, int32_t height) {
    return SpansOverlap(PixelSpan(a, astride, width, height), PixelSpan(b, bstride, width, height));
}

// True when no row the frame writes (target pixels, mask and alpha) is read by another row: then its rows
// may be drawn in any order, on any thread.
template <typename T>
bool RowsApart(const warpframe<T> &f, const uint8_t *alphacopy) {
    const int32_t h = f.height;
    const size_t maskbytes = size_t(f.width + 7) / 8, alphabytes = size_t(f.width);
    const memoryspan written[] = {PixelSpan(f.target, f.targetstride, f.width, h),
                                  RowsSpan(f.targetmask, f.targetmaskbytesperrow, maskbytes, h),
                                  RowsSpan(f.targetalpha, f.targetalphabytesperrow, alphabytes, h)};
    const memoryspan read[] = {PixelSpan(f.source, f.sourcestride, f.width, h),
                               PixelSpan(f.second, f.secondstride, f.width, h),
                               RowsSpan(f.alphamap, f.alphamapstride, alphabytes, h),
                               RowsSpan(f.sourcemask, f.sourcemaskbytesperrow, maskbytes, h),
                               RowsSpan(alphacopy, f.targetalphabytesperrow, alphabytes, h)};
    for (const memoryspan &w : written)
        for (const memoryspan &r : read)
            if (SpansOverlap(w, r)) return false;
    return RowsDistinct(f.target, ptrdiff_t(f.targetstride) * ptrdiff_t(sizeof(T)), f.width * sizeof(T), h) &&
           RowsDistinct(f.targetmask, f.targetmaskbytesperrow, maskbytes, h) &&
           RowsDistinct(f.targetalpha, f.targetalphabytesperrow, alphabytes, h);
}

// The batch's pixels of source blended with second's by the level. Four 32-bit pixels are read before any
// is written, which only a source or second picture sharing the target's memory could notice: those are
// blended one by one.
template <typename T>
void MixBatch(const warpframe<T> &f, T *out, const batchinfo &b, [[maybe_unused]] bool together) {
    // Locals: the compiler cannot tell that the pixels written leave the frame's fields alone.
    const T *source = f.source, *second = f.second;
    const int32_t sourcestride = f.sourcestride, secondstride = f.secondstride, level = f.level;
    int32_t i = 0;
    if constexpr (sizeof(T) == 4) {
        const uint32_t colours = kernellanes::ColourMask32(kernelchannels::Format32(f.format));
#if defined(__SSE2__)
        const kernellanes::mix4 mix(level, colours);
        auto gather = [&b](const uint32_t *pixels, int32_t stride, int32_t i) {
            return _mm_set_epi32(int32_t(At(pixels, stride, b, i + 3)), int32_t(At(pixels, stride, b, i + 2)),
                                 int32_t(At(pixels, stride, b, i + 1)), int32_t(At(pixels, stride, b, i)));
        };
        if (together && sourcestride == secondstride) {
            // One offset serves both pictures.
            for (; i + 4 <= b.count; i += 4) {
                ptrdiff_t at[4];
                for (int32_t k = 0; k < 4; k++)
                    at[k] = ptrdiff_t(b.y[i + k]) * sourcestride + b.x[i + k];
                __m128i from = _mm_set_epi32(int32_t(source[at[3]]), int32_t(source[at[2]]),
                                             int32_t(source[at[1]]), int32_t(source[at[0]]));
                __m128i over = _mm_set_epi32(int32_t(second[at[3]]), int32_t(second[at[2]]),
                                             int32_t(second[at[1]]), int32_t(second[at[0]]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), mix(from, over));
            }
        }
        for (; together && i + 4 <= b.count; i += 4) {
            __m128i mixed = mix(gather(source, sourcestride, i), gather(second, secondstride, i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), mixed);
        }
#endif
        for (; i < b.count; i++)
            out[i] = kernellanes::Mix32(At(source, sourcestride, b, i), At(second, secondstride, b, i), level,
                                        colours);
    } else {
        for (; i < b.count; i++)
            out[i] = Mix16(At(source, sourcestride, b, i), At(second, secondstride, b, i), level, f.format);
    }
}

// Draws every target pixel from its source pixel, row by row, batch by batch: displace(x0, y, b) fills the
// source positions of the b.count pixels from (x0, y) on. False when a temporary copy could not be made and
// nothing was drawn.
template <typename T, typename Displace>
bool DrawWarp(warpframe<T> f, Displace displace) {
    size_t rows = size_t(f.height);
    T *sourcecopy = nullptr;
    uint8_t *maskcopy = nullptr, *alphacopy = nullptr;
    bool plain = !f.alphamap && !f.second, failed = false;
    if (!f.source) {
        sourcecopy = static_cast<T *>(
            CopyRows(f.target, rows, size_t(f.width) * sizeof(T), size_t(f.targetstride) * sizeof(T)));
        f.source = sourcecopy, f.sourcestride = f.width;
        failed |= !sourcecopy;
    }
    if (plain && !f.sourcemask && f.targetmask) {
        size_t bytes = size_t(f.targetmaskbytesperrow);
        maskcopy = static_cast<uint8_t *>(CopyRows(f.targetmask, rows, bytes, bytes));
        f.sourcemask = maskcopy, f.sourcemaskbytesperrow = f.targetmaskbytesperrow;
        failed |= !maskcopy;
    }
    if (plain && f.targetalpha) {
        size_t bytes = size_t(f.targetalphabytesperrow);
        alphacopy = static_cast<uint8_t *>(CopyRows(f.targetalpha, rows, bytes, bytes));
        failed |= !alphacopy;
    }
    int32_t weight = f.fadeout ? 255 - f.level : f.level;
    const bool together =
        f.second && !failed &&
        !SharesMemory(f.source, f.sourcestride, f.target, f.targetstride, f.width, f.height) &&
        !SharesMemory(f.second, f.secondstride, f.target, f.targetstride, f.width, f.height);
    auto draw = [&](int32_t y0, int32_t y1) {
        batchinfo b;
        for (int32_t y = y0; y < y1; y++) {
            T *row = f.target + ptrdiff_t(y) * f.targetstride;
            uint8_t *alpharow =
                f.targetalpha ? f.targetalpha + ptrdiff_t(y) * f.targetalphabytesperrow : nullptr;
            uint8_t *mask = f.targetmask ? f.targetmask + ptrdiff_t(y) * f.targetmaskbytesperrow : nullptr;
            for (int32_t x0 = 0; x0 < f.width; x0 += kBatch) {
                b.count = std::min(kBatch, f.width - x0);
                displace(x0, y, b);
                T *out = row + x0;
                uint8_t *alpha = alpharow ? alpharow + x0 : nullptr;
                if (f.second && !f.alphamap) {
                    MixBatch(f, out, b, together);
                    continue;
                }
                for (int32_t i = 0; i < b.count; i++) {
                    T s = At(f.source, f.sourcestride, b, i);
                    if (f.alphamap) {
                        uint8_t m = At(f.alphamap, f.alphamapstride, b, i);
                        if (m) out[i] = s;
                        if (alpha) alpha[i] = m ? uint8_t(m * weight / 255) : 0;
                    } else {
                        out[i] = s;
                        if (mask && f.sourcemask) {
                            PutMaskBit(
                                mask, x0 + i,
                                MaskBit(f.sourcemask + ptrdiff_t(b.y[i]) * f.sourcemaskbytesperrow, b.x[i]));
                        }
                        if (alpha) alpha[i] = At<uint8_t>(alphacopy, f.targetalphabytesperrow, b, i);
                    }
                }
            }
        }
    };
    if (!failed) {
        // Rows that read only what no row writes are shared out among threads; rows of a picture drawn
        // from itself keep their top-to-bottom order.
        if (RowsApart(f, alphacopy))
            SplitRows(f.height, SplitMinRows(f.width), draw);
        else
            draw(0, f.height);
    }
    FreeMemory(sourcecopy);
    FreeMemory(maskcopy);
    FreeMemory(alphacopy);
    return !failed;
}

template <typename T>
void Ripple(ripplejobinfo *job, int32_t frame) {
    if (job->width <= 0 || job->height <= 0) return;
    if (!(job->wavelength != 0.0) || !(job->maxradius != 0.0)) return;
    int32_t level = 255;
    if (frame != -1) {
        if (job->frames <= 0) return;
        int64_t f = frame, n = job->frames;
        job->amplitude = double(f < n ? f : 2 * n - f) * job->amplitudefactor;
        job->phase = double(f);
        level = int32_t(std::clamp<int64_t>(f * 255 / (2 * n), 0, 255));
    }
    job->cursor = 0;
    const double phase = job->phase;
    // The factor depends on the distance alone: the distances up to the farthest corner take theirs from a
    // table filled for this frame, any other (a distance table not made by InitRippleTables) is computed.
    std::array<double, kRippleFactors> factors;
    const int32_t count = std::min(FarthestDistance(job) + 1, kRippleFactors);
    for (int32_t d = 0; d < count; d++)
        factors[size_t(d)] = RippleFactor(job, phase, d);
    const int32_t w = job->width, h = job->height;
    auto factor = [&](int32_t d) {
        return uint32_t(d) < uint32_t(count) ? factors[size_t(d)] : RippleFactor(job, phase, d);
    };
    bool drawn = DrawWarp(Frame<ripplejobinfo, T>(job, level), [&](int32_t x0, int32_t y, batchinfo &b) {
        const int32_t *d = job->distances + ptrdiff_t(y) * w + x0;
        int32_t i = 0;
#if defined(__SSE2__)
        // Two pixels at a time: the same products and sums as Displaced, and the same limits, since max
        // gives 0 for NaN as the truncation does and min keeps values from the far edge on at it.
        const __m128d low = _mm_setzero_pd(), highx = _mm_set1_pd(w - 1), highy = _mm_set1_pd(h - 1);
        const __m128d vy = _mm_set1_pd(y), offy = _mm_set1_pd(y - job->centrey), two = _mm_set1_pd(2.0);
        __m128d vx = _mm_set_pd(x0 + 1, x0), offx = _mm_set_pd(x0 + 1 - job->centrex, x0 - job->centrex);
        for (; i + 2 <= b.count; i += 2, vx = _mm_add_pd(vx, two), offx = _mm_add_pd(offx, two)) {
            const __m128d o = _mm_set_pd(factor(d[i + 1]), factor(d[i]));
            auto limit = [low](__m128d v, __m128d high) {
                return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, low), high));
            };
            _mm_storel_epi64(reinterpret_cast<__m128i *>(b.x + i),
                             limit(_mm_add_pd(_mm_mul_pd(offx, o), vx), highx));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(b.y + i),
                             limit(_mm_add_pd(_mm_mul_pd(offy, o), vy), highy));
        }
#endif
        for (; i < b.count; i++) {
            const double o = factor(d[i]);
            b.x[i] = Displaced(x0 + i, job->centrex, o, w - 1);
            b.y[i] = Displaced(y, job->centrey, o, h - 1);
        }
    });
    // The cursor and the displaced position end where displacing every pixel in turn leaves them.
    if (drawn) {
        job->cursor = int32_t(int64_t(w) * h - 1);
        RippleDisplace(phase, w - 1, h - 1, job);
    }
}

template <typename T>
void Swirl(swirljobinfo *job, int32_t frame) {
    int32_t w = job->width, h = job->height;
    if (w <= 0 || h <= 0) return;
    int32_t cx = w / 2, cy = h / 2, radius = std::max(cx, cy);
    if (radius == 0) return;
    int32_t level = std::clamp(frame, 0, 720) * 255 / 720;
    double amplitude = double(frame < 360 ? frame : 720 - int64_t(frame)) * 0.017453292519943295;
    // Distances along the shorter side are stretched to the longer one.
    double xscale = h < w ? 1.0 : double(h) / w, yscale = h < w ? double(w) / h : 1.0;
    double r2 = double(radius) * radius;
    auto displace = [=](int32_t x, int32_t y) {
        double u = (x - cx) * xscale, v = (y - cy) * yscale, d2 = u * u + v * v;
        if (!(d2 < r2)) return point{x, y};
        double r = IntSqrt(TruncClamp(d2, 0, INT32_MAX)), t = 1.0 - r / radius;
        double angle = amplitude * t * t, s, c;
        if (amplitude >= 0.0) {
            int32_t i = TableIndex(angle);
            s = job->sine[i], c = job->cosine[i];
        } else {
            s = std::sin(angle), c = std::cos(angle);
        }
        return point{TruncClamp((u * c - v * s) / xscale + cx, 0, w - 1),
                     TruncClamp((c * v + u * s) / yscale + cy, 0, h - 1)};
    };
    DrawWarp(Frame<swirljobinfo, T>(job, level), EachPixel(displace));
}

}  // namespace

int32_t IntSqrt(int32_t a) {
    if (a < 0) return -1;
    if (a < 256) return kRootTable[size_t(a)] >> 4;
    // Bring a into 64..255 by an even shift: the table's root of that, scaled back, is within 1/16.
    int32_t shift = 0;
    for (uint32_t b = uint32_t(a); b >= 256; b >>= 2)
        shift++;
    int64_t n = a, x = (int64_t(kRootTable[size_t(a >> (2 * shift))]) << shift) >> 4;
    x = (x + n / x) / 2;
    x = (x + n / x) / 2;
    while (x * x > n)
        x--;
    while ((x + 1) * (x + 1) <= n)
        x++;
    return int32_t(x);
}

void InitRippleTables(ripplejobinfo *job) {
    FillTable(job->sine, [](double a) { return std::sin(a); });
    for (int32_t y = 0; y < job->height; y++)
        for (int32_t x = 0; x < job->width; x++)
            job->distances[ptrdiff_t(y) * job->width + x] = IntSqrt(SquaredDistance(x, y, job));
    job->cursor = 0;
}

void RippleDisplace(double phase, int32_t x, int32_t y, ripplejobinfo *job) {
    const double o = RippleFactor(job, phase, job->distances[job->cursor++]);
    job->displacedx = Displaced(x, job->centrex, o, job->width - 1);
    job->displacedy = Displaced(y, job->centrey, o, job->height - 1);
}

void RipplePixels32(ripplejobinfo *job, int32_t frame) {
    Ripple<uint32_t>(job, frame);
}

void RipplePixels16(ripplejobinfo *job, int32_t frame) {
    Ripple<uint16_t>(job, frame);
}

void InitSwirlTables(swirljobinfo *job) {
    FillTable(job->sine, [](double a) { return std::sin(a); });
    FillTable(job->cosine, [](double a) { return std::cos(a); });
}

void SwirlPixels32(swirljobinfo *job, int32_t frame) {
    Swirl<uint32_t>(job, frame);
}

void SwirlPixels16(swirljobinfo *job, int32_t frame) {
    Swirl<uint16_t>(job, frame);
}

}  // namespace qv
