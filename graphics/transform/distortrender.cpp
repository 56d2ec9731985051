// Rendering a set-up distortion: nearest-pixel copies, or elliptical weighted averages with a Gaussian
// weight table and a bilinear fallback.
#include <cmath>
#include <cstddef>

#include "graphics/drawjob.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/transform/distort.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr int32_t kWeightCount = 1024;
// exp(-j ln 16 / 1024): weight 1 at the ellipse's centre, 1/16 at its border (Q = 1024).
constexpr double kWeightStep = 0.0027076061740622863;

// The EWA filter: the source as it reads it (0xAARRGGBB per pixel, black where a mask bit is clear), the
// current ellipse and the weight table. Until the first ellipse is set it samples bilinearly.
struct ewafilterinfo {
    const uint32_t *argb;  // source width x height, rows packed
    int32_t width, height;
    double pixelcount;
    int32_t interpolate, oversize;
    double a, b, c;     // Q = a U^2 + b U V + c V^2, 1024 on the border
    double ev, ec, eu;  // half extents: in v, of the whole ellipse in u, of one row in u
    double s;           // slope of the rows' centre line
    double weights[kWeightCount];
};

struct argbsum {
    double r, g, b, a;
};

// Truncation toward zero of a value bounded by the ellipse limits; the range check keeps the conversion
// defined whatever the value.
int64_t TruncToInt64(double v) {
    if (!(v > -4.0e18)) return v != v ? 0 : int64_t{-4000000000000000000};
    if (v > 4.0e18) return int64_t{4000000000000000000};
    return static_cast<int64_t>(v);
}

// The job's two pictures as locks, for the graphics core's single-pixel access.
struct renderinfo {
    const distortjobinfo *job;
    bitmaplockinfo source, target;
};

bitmaplockinfo AsLock(const distortimageinfo &image, int32_t bytesperpixel) {
    bitmaplockinfo lock{};
    lock.pixels = image.pixels;
    lock.pixelformat = image.pixelformat;
    lock.bytesperpixel = bytesperpixel;
    lock.rowstride = image.bytesperrow / bytesperpixel;
    lock.width = image.width, lock.height = image.height;
    return lock;
}

// The source's alpha at (x, y): from the mask (0 or 255), the alpha plane, or 255 without either.
uint32_t SourceAlpha(const distortjobinfo *job, int32_t x, int32_t y) {
    if (job->sourcemask) {
        const uint8_t *row = job->sourcemask + ptrdiff_t(y) * job->sourcemaskbytesperrow;
        return row[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
    }
    if (job->sourcealpha) return job->sourcealpha[ptrdiff_t(y) * job->sourcealphabytesperrow + x];
    return 255;
}

void ConvertSource(const renderinfo &r, uint32_t *argb) {
    for (int32_t y = 0; y < r.source.height; y++) {
        for (int32_t x = 0; x < r.source.width; x++) {
            uint32_t alpha = SourceAlpha(r.job, x, y);
            uint32_t colour = PixelToRGB(LoadPixel(r.source, x, y), r.source.pixelformat, 0);
            if (r.job->sourcemask && !alpha) colour = 0;
            *argb++ = alpha << 24 | colour;
        }
    }
}

// The alpha byte goes to the target alpha plane, or sets the target mask bit when it is not 0.
void WriteAlpha(const distortjobinfo *job, int32_t x, int32_t y, uint32_t alpha) {
    if (job->targetalpha) {
        job->targetalpha[ptrdiff_t(y) * job->targetalphabytesperrow + x] = static_cast<uint8_t>(alpha);
    } else if (job->targetmask) {
        uint8_t *byte = job->targetmask + ptrdiff_t(y) * job->targetmaskbytesperrow + (x >> 3);
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        *byte = alpha ? static_cast<uint8_t>(*byte | bit) : static_cast<uint8_t>(*byte & ~bit);
    }
}

void WritePixel(const renderinfo &r, int32_t x, int32_t y, uint32_t colour, uint32_t alpha) {
    StorePixel(r.target, x, y, RGBToPixel(colour & 0xFFFFFF, r.target.pixelformat, 0));
    WriteAlpha(r.job, x, y, alpha);
}

void WriteTransparent(const renderinfo &r, int32_t x, int32_t y) {
    WritePixel(r, x, y, 0, 0);
}

// Nearest pixel: the raw source pixel where the sample position falls (truncated toward zero), with its
// mask bit or alpha.
void SampleNearest(const renderinfo &r, int32_t x, int32_t y, double u, double v) {
    if (!(u > -1.0 && u < r.source.width && v > -1.0 && v < r.source.height)) {
        WriteTransparent(r, x, y);
        return;
    }
    const auto column = static_cast<int32_t>(u), row = static_cast<int32_t>(v);
    uint32_t raw = LoadPixel(r.source, column, row);
    if (r.source.pixelformat != r.target.pixelformat)
        raw = RGBToPixel(PixelToRGB(raw, r.source.pixelformat, 0), r.target.pixelformat, 0);
    StorePixel(r.target, x, y, raw);
    WriteAlpha(r.job, x, y, SourceAlpha(r.job, column, row));
}

inline uint32_t FilterPixel(const ewafilterinfo *f, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= f->width || y >= f->height) return 0;
    return f->argb[y * f->width + x];
}

// Prepares the ellipse of the next sample from the Jacobian of the reverse mapping.
void SetEllipse(ewafilterinfo *f, double dudx, double dudy, double dvdx, double dvdy) {
    f->interpolate = f->oversize = 0;
    const double A = dvdx * dvdx + dvdy * dvdy + 1, B = -2 * (dudx * dvdx + dudy * dvdy),
                 C = dudx * dudx + dudy * dudy + 1, F = A * C - B * B / 4;
    if (!(F > 4)) {
        f->interpolate = 1;
        return;
    }
    if (F > 1000000) {
        f->oversize = 1;
        return;
    }
    f->ev = std::sqrt(A) + 1, f->eu = std::sqrt(F / A) + 1, f->ec = std::sqrt(C) + 1;
    f->s = B / (-2 * A);
    if (f->ev * 4 * f->eu > 20 * f->pixelcount) {
        f->oversize = 1;
        return;
    }
    f->a = A * kWeightCount / F, f->b = B * kWeightCount / F, f->c = C * kWeightCount / F;
}

// Bilinear sample at (u, v) of a finite position; pixels outside the source count as 0 in every channel.
// The channels are truncated.
void InterpolatePixel(const ewafilterinfo *f, uint32_t *out, double u, double v) {
    const double fu = std::floor(u), fv = std::floor(v);
    if (!(fu >= -1 && fu < f->width && fv >= -1 && fv < f->height)) {
        *out = 0;
        return;
    }
    const auto x = static_cast<int64_t>(fu), y = static_cast<int64_t>(fv);
    const double fx = u - fu, fy = v - fv;
    const uint32_t p00 = FilterPixel(f, x, y), p10 = FilterPixel(f, x + 1, y), p01 = FilterPixel(f, x, y + 1),
                   p11 = FilterPixel(f, x + 1, y + 1);
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const double c00 = (p00 >> shift) & 0xFF, c10 = (p10 >> shift) & 0xFF, c01 = (p01 >> shift) & 0xFF,
                     c11 = (p11 >> shift) & 0xFF;
        const double value = (c11 * fx + c01 * (1 - fx)) * fy + (c10 * fx + c00 * (1 - fx)) * (1 - fy);
        auto channel = static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        result |= channel << shift;
    }
    *out = result;
}

// The weighted average over the ellipse at (u, v), or the bilinear sample where the ellipse is degenerate
// or catches too little. false when the ellipse lies wholly outside the source.
bool SampleEllipse(const ewafilterinfo *f, uint32_t *out, double u, double v) {
    if (f->interpolate || f->oversize) {
        InterpolatePixel(f, out, u, v);
        return true;
    }
    if (u + f->ec < 0 || u - f->ec > f->width || v + f->ev < 0 || v - f->ev > f->height) return false;
    argbsum sum{};
    double total = 0;
    int64_t counted = 0;
    const int64_t first = TruncToInt64(v - f->ev), last = TruncToInt64(v + f->ev + 1);
    const int64_t span = TruncToInt64(2 * f->eu) + 1;
    for (int64_t k = first; k <= last; k++) {
        const double V = double(k) - v;
        const int64_t start = TruncToInt64(u + f->s * V - f->eu);
        const double U = double(start) - u;
        double Q = (f->a * U + f->b * V) * U + f->c * V * V;
        double dQ = f->a * (2 * U + 1) + f->b * V;
        const double ddQ = 2 * f->a;
        const bool rowinside = k >= 0 && k < f->height;
        const uint32_t *row = rowinside ? f->argb + k * f->width : nullptr;
        for (int64_t i = 0, x = start; i < span; i++, x++) {
            if (Q < kWeightCount) {
                const double weight = f->weights[Q > 0 ? static_cast<int32_t>(Q) : 0];
                if (rowinside && x >= 0 && x < f->width) {
                    const uint32_t p = row[x];
                    sum.a += weight * double(p >> 24);
                    sum.r += weight * double((p >> 16) & 0xFF);
                    sum.g += weight * double((p >> 8) & 0xFF);
                    sum.b += weight * double(p & 0xFF);
                }
                total += weight;
                counted++;
            }
            Q += dQ;
            dQ += ddQ;
        }
    }
    if (total < 1 || counted < 4) {
        InterpolatePixel(f, out, u, v);
        return true;
    }
    auto channel = [total](double s) {
        const double value = std::round(s / total);
        return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    *out = channel(sum.a) << 24 | channel(sum.r) << 16 | channel(sum.g) << 8 | channel(sum.b);
    return true;
}

}  // namespace

void RenderDistortion(distortjobinfo *job) {
    job->error = 0;
    const renderinfo render{job, AsLock(job->source, job->sourcebytesperpixel),
                            AsLock(job->output, job->targetbytesperpixel)};
    ewafilterinfo *filter = nullptr;
    if (job->smooth) {
        const size_t pixels = size_t(job->source.width) * size_t(job->source.height);
        filter = static_cast<ewafilterinfo *>(AllocateMemory(sizeof(ewafilterinfo), 1));
        uint32_t *argb = static_cast<uint32_t *>(AllocateMemory(pixels * sizeof(uint32_t), 0));
        if (!filter || !argb) {
            FreeMemory(filter);
            FreeMemory(argb);
            job->error = ERR_MEM;
            return;
        }
        ConvertSource(render, argb);
        filter->argb = argb;
        filter->width = job->source.width, filter->height = job->source.height;
        filter->pixelcount = double(pixels);
        filter->interpolate = 1;
        for (int32_t j = 0; j < kWeightCount; j++)
            filter->weights[j] = std::exp(-j * kWeightStep);
    }
    double jacobian[4];
    for (int32_t y = 0; y < job->outheight; y++) {
        const double py = double(y) + job->outy + 0.5;
        for (int32_t x = 0; x < job->outwidth; x++) {
            const double px = double(x) + job->outx + 0.5;
            double u, v;
            if (!MapDistortPoint(job, px, py, &u, &v, filter ? jacobian : nullptr)) {
                WriteTransparent(render, x, y);
                continue;
            }
            // Positions are sampled from the pixel centres; one that is not a number lies outside.
            u -= 0.5, v -= 0.5;
            if (!std::isfinite(u) || !std::isfinite(v)) {
                WriteTransparent(render, x, y);
                continue;
            }
            if (!filter) {
                SampleNearest(render, x, y, u, v);
                continue;
            }
            SetEllipse(filter, jacobian[0], jacobian[1], jacobian[2], jacobian[3]);
            uint32_t argb;
            if (!SampleEllipse(filter, &argb, u, v)) {
                WriteTransparent(render, x, y);
                continue;
            }
            WritePixel(render, x, y, argb & 0xFFFFFF, argb >> 24);
        }
    }
    if (filter) {
        FreeMemory(const_cast<uint32_t *>(filter->argb));
        FreeMemory(filter);
    }
}

}  // namespace qv
