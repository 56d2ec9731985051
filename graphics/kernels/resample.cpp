// Nearest-neighbour and bilinear scaling of pixels, masks and alpha planes.
#include "graphics/kernels/resample.h"

#include <cmath>
#include <cstring>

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

void SmoothRow32(const scalejobinfo *job, int32_t j, const taps &ty, bool alpha) {
    const uint32_t *r0 = PixelAt<uint32_t>(job->sourcepixels, job->sourcerowlength, 0, ty.i0);
    const uint32_t *r1 = PixelAt<uint32_t>(job->sourcepixels, job->sourcerowlength, 0, ty.i1);
    uint32_t *out = PixelAt<uint32_t>(job->targetpixels, job->targetrowlength, 0, j);
    const int32_t *columns = job->columntable;
    if (!alpha) {
        for (int32_t k = 0; k < job->targetwidth; k++) {
            taps tx = Taps(columns[k], job->sourcewidth);
            out[k] = BilinearWord(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.f, ty.f);
        }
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
    for (int32_t j = 0; j < job->targetheight; j++) {
        taps ty = Taps(job->rowtable[j], job->sourceheight);
        if (is32) {
            SmoothRow32(job, j, ty, alpha);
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
