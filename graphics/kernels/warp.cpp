// Water ripples and swirls: per-pixel displacement from precomputed tables, then one shared drawing step.
#include "graphics/kernels/warp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

using kernelchannels::PutMaskBit;
using kernelchannels::TruncClamp;
using kernelrows::MaskBit;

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

// b + (((a - b) x level) >> 8) per channel: 8-bit channels of 32-bit pixels, RGB565 fields of 16-bit ones.
template <typename T>
T Mix(T a, T b, int32_t level, int32_t format) {
    auto mix = [level](int32_t av, int32_t bv) { return bv + (((av - bv) * level) >> 8); };
    if constexpr (sizeof(T) == 4) {
        kernelchannels::rgb x = kernelchannels::Read32(a, format), y = kernelchannels::Read32(b, format);
        return kernelchannels::Write32({mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b)}, format);
    } else {
        uint16_t x = Pixel16ToRGB565(format, a), y = Pixel16ToRGB565(format, b);
        int32_t r = mix(x >> 11, y >> 11), g = mix(x >> 5 & 63, y >> 5 & 63), bl = mix(x & 31, y & 31);
        return RGB565ToPixel16(format, static_cast<uint16_t>(r << 11 | g << 5 | bl));
    }
}

// A copy of rows rows of bytes bytes each, rows stride bytes apart; NULL when memory runs out.
void *CopyRows(const void *from, size_t rows, size_t bytes, size_t stride) {
    uint8_t *copy = static_cast<uint8_t *>(AllocateMemory(rows * bytes, 0));
    for (size_t i = 0; copy && i < rows; i++)
        std::memcpy(copy + i * bytes, static_cast<const uint8_t *>(from) + i * stride, bytes);
    return copy;
}

// Draws every target pixel from the source pixel at displace(x, y), row by row.
template <typename T, typename Displace>
void DrawWarp(warpframe<T> f, Displace displace) {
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
    for (int32_t y = 0; y < f.height && !failed; y++) {
        T *out = f.target + ptrdiff_t(y) * f.targetstride;
        uint8_t *alpha = f.targetalpha ? f.targetalpha + ptrdiff_t(y) * f.targetalphabytesperrow : nullptr;
        uint8_t *mask = f.targetmask ? f.targetmask + ptrdiff_t(y) * f.targetmaskbytesperrow : nullptr;
        for (int32_t x = 0; x < f.width; x++) {
            point p = displace(x, y);
            T s = f.source[ptrdiff_t(p.y) * f.sourcestride + p.x];
            if (f.alphamap) {
                uint8_t m = f.alphamap[ptrdiff_t(p.y) * f.alphamapstride + p.x];
                if (m) out[x] = s;
                if (alpha) alpha[x] = m ? uint8_t(m * weight / 255) : 0;
            } else if (f.second) {
                out[x] = Mix(s, f.second[ptrdiff_t(p.y) * f.secondstride + p.x], f.level, f.format);
            } else {
                out[x] = s;
                if (mask && f.sourcemask) {
                    PutMaskBit(mask, x,
                               MaskBit(f.sourcemask + ptrdiff_t(p.y) * f.sourcemaskbytesperrow, p.x));
                }
                if (alpha) alpha[x] = alphacopy[ptrdiff_t(p.y) * f.targetalphabytesperrow + p.x];
            }
        }
    }
    FreeMemory(sourcecopy);
    FreeMemory(maskcopy);
    FreeMemory(alphacopy);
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
    double phase = job->phase;
    DrawWarp(Frame<ripplejobinfo, T>(job, level), [job, phase](int32_t x, int32_t y) {
        RippleDisplace(phase, x, y, job);
        return point{job->displacedx, job->displacedy};
    });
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
    DrawWarp(Frame<swirljobinfo, T>(job, level), [=](int32_t x, int32_t y) {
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
    });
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
        for (int32_t x = 0; x < job->width; x++) {
            int64_t dx = int64_t(x) - job->centrex, dy = int64_t(y) - job->centrey;
            job->distances[ptrdiff_t(y) * job->width + x] =
                IntSqrt(int32_t(std::min<int64_t>(dx * dx + dy * dy, INT32_MAX)));
        }
    job->cursor = 0;
}

void RippleDisplace(double phase, int32_t x, int32_t y, ripplejobinfo *job) {
    int32_t d = job->distances[job->cursor++];
    // A huge phase is reduced in one step rather than by whole turns.
    double t = std::fmod(d / job->wavelength * kTwoPi - phase, kTwoPi);
    if (t < 0.0) t += kTwoPi;
    double o = (job->maxradius - d) / job->maxradius * job->amplitude * job->sine[TableIndex(t)];
    if (d != 0) o *= job->wavelength / d;
    job->displacedx = TruncClamp((x - job->centrex) * o + x, 0, job->width - 1);
    job->displacedy = TruncClamp((y - job->centrey) * o + y, 0, job->height - 1);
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
