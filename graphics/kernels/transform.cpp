// Affine drawing of a picture: per-row spans from the inverse matrix, then nearest or bilinear samples.
#include "graphics/kernels/transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/resample.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelchannels::PutMaskBit;
using kernelchannels::TruncClamp;
using kernelrows::MaskBit;

constexpr double kEpsilon = 1e-10;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Target columns [first, end) of a row whose sample centres keep one source coordinate inside [0, size):
// the coordinate is start + slope x column along the row.
struct span {
    double first, end;
};

span SpanWithin(double start, double slope, double size) {
    if (slope > kEpsilon) {
        return {std::ceil(kEpsilon - start / slope - 0.5),
                std::ceil((size - start) / slope - kEpsilon - 0.5)};
    }
    if (slope < -kEpsilon) {
        return {std::ceil((size - start) / slope + kEpsilon - 0.5),
                std::ceil(-kEpsilon - start / slope - 0.5)};
    }
    if (start >= 0.0 && start < size) return {-kInfinity, kInfinity};
    return {0.0, 0.0};
}

struct sampler {
    const transformjobinfo *job;
    double m0, m1, m2, m3, tx, ty, det;

    const uint8_t *MaskRow(int32_t y) const {
        return job->sourcemask + ptrdiff_t(y) * job->sourcemaskbytesperrow;
    }
    bool Opaque(int32_t x, int32_t y) const { return MaskBit(MaskRow(y), job->sourcemaskbitoffset + x); }
    uint8_t Alpha(int32_t x, int32_t y) const {
        return job->sourcealpha[ptrdiff_t(y) * job->sourcealphabytesperrow + x];
    }
    const uint8_t *SourcePixel(int32_t x, int32_t y) const {
        return static_cast<const uint8_t *>(job->sourcepixels) +
               (ptrdiff_t(y) * job->sourcerowlength + x) * job->bytesperpixel;
    }
    uint8_t *TargetPixel(int32_t x, int32_t y) const {
        return static_cast<uint8_t *>(job->targetpixels) +
               (ptrdiff_t(y) * job->targetrowlength + x) * job->bytesperpixel;
    }
    void SetTargetMask(int32_t x, int32_t y, bool set) const {
        if (job->targetmask) PutMaskBit(job->targetmask + ptrdiff_t(y) * job->targetmaskbytesperrow, x, set);
    }
    void SetTargetAlpha(int32_t x, int32_t y, uint8_t value) const {
        if (job->targetalpha) job->targetalpha[ptrdiff_t(y) * job->targetalphabytesperrow + x] = value;
    }

    void Nearest(int32_t x, int32_t y, double u, double v) const;
    void Smooth(int32_t x, int32_t y, double u, double v) const;
};

// (u, v) is where the target pixel's centre lands: the source pixel it falls in.
void sampler::Nearest(int32_t x, int32_t y, double u, double v) const {
    int32_t sx = TruncClamp(u, 0, job->sourcewidth - 1), sy = TruncClamp(v, 0, job->sourceheight - 1);
    if (job->bytesperpixel == 2 || job->bytesperpixel == 4) {
        std::memcpy(TargetPixel(x, y), SourcePixel(sx, sy), size_t(job->bytesperpixel));
    }
    if (job->sourcemask) {
        SetTargetMask(x, y, Opaque(sx, sy));
    } else if (job->sourcealpha) {
        SetTargetAlpha(x, y, Alpha(sx, sy));
    } else {
        SetTargetMask(x, y, true);
    }
}

// (u, v) as for Nearest. The four neighbours are the source pixels whose centres surround it, so a pixel
// centre landing on a pixel centre copies that pixel, as the nearest neighbour does.
void sampler::Smooth(int32_t x, int32_t y, double u, double v) const {
    int32_t w = job->sourcewidth, h = job->sourceheight;
    const int32_t nearestx = TruncClamp(u, 0, w - 1), nearesty = TruncClamp(v, 0, h - 1);
    u -= 0.5, v -= 0.5;
    const double left = std::floor(u), top = std::floor(v);
    int32_t x0 = TruncClamp(left, 0, w - 1), y0 = TruncClamp(top, 0, h - 1);
    int32_t x1 = TruncClamp(left + 1.0, 0, w - 1), y1 = TruncClamp(top + 1.0, 0, h - 1);
    const int32_t xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};  // top-left, top-right, bottom-left, ..
    pixelbytes c[4];
    for (int32_t i = 0; i < 4; i++)
        c[i] = UnpackPixel(SourcePixel(xs[i], ys[i]), job->format);
    if (job->sourcealpha) {
        for (int32_t i = 0; i < 4; i++)
            c[i].c[3] = Alpha(xs[i], ys[i]);
    } else if (job->sourcemask) {
        bool opaque[4];
        int32_t first = -1;
        for (int32_t i = 0; i < 4; i++) {
            opaque[i] = Opaque(xs[i], ys[i]);
            if (opaque[i] && first < 0) first = i;
        }
        if (first < 0) {
            SetTargetMask(x, y, false);
            return;
        }
        for (int32_t i = 0; i < 4; i++)
            if (!opaque[i]) c[i] = c[first];
    }
    double fx = u - left, fy = v - top;
    pixelbytes out;
    for (int32_t k = 0; k < 4; k++) {
        double upper = c[1].c[k] * fx + c[0].c[k] * (1.0 - fx);
        double lower = c[3].c[k] * fx + c[2].c[k] * (1.0 - fx);
        out.c[k] = static_cast<uint8_t>(std::trunc(lower * fy + upper * (1.0 - fy) + 0.5));
    }
    PackPixel(TargetPixel(x, y), job->format, out);
    if (job->sourcemask) {
        SetTargetMask(x, y, Opaque(nearestx, nearesty));
    } else if (job->sourcealpha) {
        SetTargetAlpha(x, y, out.c[3]);
    } else {
        SetTargetMask(x, y, true);
    }
}

// Two of a pixel's bytes in 32-bit lanes (bytes 0 and 2, or 1 and 3 after the shift), so that a sum of four
// weighted pixels with weights summing to 2^24 cannot carry from one into the other.
inline uint64_t Lanes(uint32_t p, int32_t shift) {
    p >>= shift;
    return (uint64_t(p & 0x00FF0000) << 16) | (p & 0xFF);
}

// Smooth samples of a 32-bit picture without mask or alpha plane, the common case of rotations: the same
// four neighbours as sampler::Smooth, weighted in 12-bit fixed point (within 1 of it per channel), with the
// sample positions stepped along the row.
void SmoothRow32(const sampler &s, int32_t o, int32_t xfirst, int32_t xend, double u0, double v0, double du,
                 double dv) {
    const transformjobinfo *job = s.job;
    const int32_t w = job->sourcewidth, h = job->sourceheight;
    const auto *source = static_cast<const uint32_t *>(job->sourcepixels);
    auto *target = static_cast<uint32_t *>(job->targetpixels) + ptrdiff_t(o) * job->targetrowlength;
    const ptrdiff_t stride = job->sourcerowlength;
    // Positions in 32.32 fixed point, shifted by 2 pixels so that the shift floors them; the step's error of
    // 2^-33 stays far below a weight's 1/4096 over any row.
    constexpr double kOne = 4294967296.0, kShift = 2.0;
    int64_t uf = int64_t((u0 - 0.5 + kShift) * kOne), vf = int64_t((v0 - 0.5 + kShift) * kOne);
    const int64_t duf = int64_t(std::llround(du * kOne)), dvf = int64_t(std::llround(dv * kOne));
    for (int32_t x = xfirst; x < xend; x++, uf += duf, vf += dvf) {
        const int32_t left = int32_t(uf >> 32) - 2, top = int32_t(vf >> 32) - 2;
        const uint64_t fx = uint64_t(uf >> 20) & 4095, fy = uint64_t(vf >> 20) & 4095;
        uint32_t p[4];
        if (uint32_t(left) < uint32_t(w - 1) && uint32_t(top) < uint32_t(h - 1)) {
            const uint32_t *r0 = source + top * stride + left, *r1 = r0 + stride;
            p[0] = r0[0], p[1] = r0[1], p[2] = r1[0], p[3] = r1[1];
        } else {
            // At the edges the neighbours outside the picture repeat its border.
            const int32_t x0 = std::clamp(left, 0, w - 1), x1 = std::clamp(left + 1, 0, w - 1);
            const int32_t y0 = std::clamp(top, 0, h - 1), y1 = std::clamp(top + 1, 0, h - 1);
            const uint32_t *r0 = source + y0 * stride, *r1 = source + y1 * stride;
            p[0] = r0[x0], p[1] = r0[x1], p[2] = r1[x0], p[3] = r1[x1];
        }
        // 12-bit weights: a channel's weighted sum reaches 255 x 2^24, which a 32-bit lane holds.
        const uint64_t wt[4] = {(4096 - fx) * (4096 - fy), fx * (4096 - fy), (4096 - fx) * fy, fx * fy};
        uint64_t even = (uint64_t(1) << 23) | (uint64_t(1) << 55), odd = even;
        for (int i = 0; i < 4; i++) {
            even += Lanes(p[i], 0) * wt[i];
            odd += Lanes(p[i], 8) * wt[i];
        }
        target[x] = uint32_t((even >> 24) & 0xFF) | uint32_t((odd >> 16) & 0xFF00) |
                    uint32_t((even >> 40) & 0xFF0000) | uint32_t((odd >> 32) & 0xFF000000);
    }
    if (job->targetmask) {
        uint8_t *row = job->targetmask + ptrdiff_t(o) * job->targetmaskbytesperrow;
        int32_t x = xfirst;
        for (; x < xend && (x & 7); x++)
            PutMaskBit(row, x, true);
        if (xend - x >= 8) std::memset(row + (x >> 3), 0xFF, size_t((xend - x) >> 3));
        for (x += (xend - x) & ~7; x < xend; x++)
            PutMaskBit(row, x, true);
    }
}

}  // namespace

void TransformPixels(const transformjobinfo *job) {
    int32_t w = job->sourcewidth, h = job->sourceheight, tw = job->targetwidth, th = job->targetheight;
    if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;
    const double *m = job->matrix;
    for (int32_t i = 0; i < 6; i++)
        if (!std::isfinite(m[i])) return;
    sampler s{job, m[0], m[1], m[2], m[3], m[4], m[5], m[0] * m[3] - m[1] * m[2]};
    if (s.det == 0.0 || !std::isfinite(s.det)) return;

    double xmin = kInfinity, xmax = -kInfinity, ymin = kInfinity, ymax = -kInfinity;
    for (auto [cx, cy] : {std::pair<double, double>{0, 0}, {w, 0}, {0, h}, {w, h}}) {
        double x = s.m0 * cx + s.m2 * cy + s.tx, y = s.m1 * cx + s.m3 * cy + s.ty;
        xmin = std::min(xmin, x), xmax = std::max(xmax, x);
        ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    // Rows and columns are half-open: a sample centre at the picture's far edge is outside it.
    double rowfirst = std::ceil(std::max(0.0, ymin) - 0.5),
           rowend = std::min(std::floor(ymax + 0.5), double(th));
    if (!(rowfirst < rowend)) return;
    double du = s.m3 / s.det, dv = -s.m1 / s.det;
    for (int32_t o = int32_t(rowfirst); o < int32_t(rowend); o++) {
        double y = o + 0.5;
        double u0 = (s.m3 * (0.0 - s.tx) - s.m2 * (y - s.ty)) / s.det;
        double v0 = (s.m0 * (y - s.ty) - s.m1 * (0.0 - s.tx)) / s.det;
        span su = SpanWithin(u0, du, w), sv = SpanWithin(v0, dv, h);
        double first = std::max({su.first, sv.first, xmin}), end = std::min({su.end, sv.end, xmax});
        if (!(first < end)) continue;
        double xfirst = std::min(std::ceil(std::max(0.0, first) - 0.5), double(tw));
        double xend = std::clamp(std::floor(end + 0.5), 0.0, double(tw));
        const bool fast = job->smooth && job->bytesperpixel == 4 && !job->sourcemask && !job->sourcealpha &&
                          job->format >= 10 && job->format <= 13;
        if (fast) {
            const double centre = xfirst + 0.5;
            const double u = (s.m3 * (centre - s.tx) - s.m2 * (y - s.ty)) / s.det;
            const double v = (s.m0 * (y - s.ty) - s.m1 * (centre - s.tx)) / s.det;
            SmoothRow32(s, o, int32_t(xfirst), int32_t(xend), u, v, du, dv);
            continue;
        }
        // Sample at the pixel centres the span was worked out for: a whole-coordinate sample would
        // read half a pixel off, losing a row or column of a flipped or turned picture.
        for (int32_t x = int32_t(xfirst); x < int32_t(xend); x++) {
            double centre = x + 0.5;
            double u = (s.m3 * (centre - s.tx) - s.m2 * (y - s.ty)) / s.det;
            double v = (s.m0 * (y - s.ty) - s.m1 * (centre - s.tx)) / s.det;
            if (job->smooth) {
                s.Smooth(x, o, u, v);
            } else {
                s.Nearest(x, o, u, v);
            }
        }
    }
}

}  // namespace qv
