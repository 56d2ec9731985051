// Filters over a pixel's neighbourhood: blur, emboss, edge and sharpen, charcoal, oil paint, and the alpha
// plane of a drop shadow.
#include <algorithm>
#include <cmath>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/colourfilter.h"
#include "graphics/kernels/convolve.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/planes.h"
#include "graphics/transform/filterlock.h"
#include "graphics/transform/filters.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

// A negative (or NaN) radius counts as 0.
double Radius(double radius) {
    // NaN fails the comparison and takes the 0 branch along with the negatives; std::max(radius,
    // 0.0) would let it through.
    return radius > 0.0 ? radius : 0.0;
}

// Packs the pixel layout and the alpha plane into one job for BlurPixels. Null pixels with
// bytesperpixel 0 ask for the alpha plane alone. The two row lengths differ in unit: rowstride
// counts pixels, the alpha plane's bytesperrow counts bytes.
void Convolve(void *pixels, const bitmaplockinfo &l, int32_t bytesperpixel, const planeinfo &alpha,
              int32_t width, int32_t height, int32_t kind, double radius, double sigma) {
    convolutioninfo job{};
    job.pixels = pixels;
    job.width = width, job.height = height;
    job.rowlength = l.rowstride;
    job.format = l.pixelformat;
    job.bytesperpixel = bytesperpixel;
    job.alpha = alpha.pixels, job.alpharowlength = alpha.bytesperrow;
    job.radius = radius;
    job.sigma = sigma;
    job.kind = kind;
    BlurPixels(&job);
}

}  // namespace

int32_t ConvolveBitmap(bitmapinfo *bitmap, int32_t kind, bitmapinfo *alpha, int32_t width, int32_t height,
                       optionallock given, double radius, double sigma) {
    const planeinfo plane = GetPlane(alpha);
    // An alpha plane without pixels is reported as a lock failure, one that has pixels but is too
    // small as wrong usage.
    if (alpha && !PlaneCovers(plane, 0, 0, width, height))
        return plane.pixels ? ERR_WRONGUSAGE : ERR_LOCKBMAP;
    radius = Radius(radius);
    // Radius 0 overrides the caller's sigma: radius -3 with sigma 0.2 becomes radius 0 with sigma
    // 1. The test has to follow the clamping above, or negative radii would miss it.
    if (radius == 0.0) sigma = 1.0;
    // Without a bitmap there is nothing to lock, so the alpha plane is filtered alone with an
    // empty lock description.
    if (!bitmap) {
        Convolve(nullptr, bitmaplockinfo{}, 0, plane, width, height, kind, radius, sigma);
        return 0;
    }
    filterlock lock(bitmap, width, height, given);
    if (lock.error) return lock.error;
    // 24-bit pixels stay; the alpha plane is still filtered.
    Convolve(lock.Kernel() ? lock.info.pixels : nullptr, lock.info, lock.Kernel(), plane, width, height, kind,
             radius, sigma);
    return 0;
}

// Works in place through gray, edge, blur, normalize, invert and gray again. The steps share one
// lock by passing its info along, and each reads what the previous one wrote, so their order
// decides the result. The alpha plane goes through both convolutions too.
int32_t CharcoalBitmap(bitmapinfo *bitmap, bitmapinfo *alpha, int32_t width, int32_t height, double radius,
                       double sigma) {
    const planeinfo plane = GetPlane(alpha);
    if (alpha && !PlaneCovers(plane, 0, 0, width, height))
        return plane.pixels ? ERR_WRONGUSAGE : ERR_LOCKBMAP;
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    // A pixel format without a kernel ends here as a success, with bitmap and alpha plane
    // untouched; ConvolveBitmap would still filter the alpha plane.
    if (!lock.Kernel()) return 0;
    radius = Radius(radius);
    GrayBitmap(bitmap, width, height, 0, &l);
    // The caller's sigma is held back for the blur below: the edge pass gets 0, or 1 when the
    // radius is 0.
    Convolve(l.pixels, l, lock.Kernel(), plane, width, height, FILTER_EDGE, radius,
             radius == 0.0 ? 1.0 : 0.0);
    Convolve(l.pixels, l, lock.Kernel(), plane, width, height, FILTER_BLUR, radius,
             radius == 0.0 ? 1.0 : sigma);
    NormalizeBitmap(bitmap, width, height, &l);
    InvertBitmap(bitmap, width, height, &l);
    GrayBitmap(bitmap, width, height, 0, &l);
    return 0;
}

int32_t OilPaintBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, double radius) {
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    oilpaintinfo job{l.pixels, width, height, l.rowstride, l.pixelformat, Radius(radius)};
    // Kernel() selects the routine by pixel size; with a value other than 4 or 2 the picture stays
    // as it is and the call still returns 0.
    if (lock.Kernel() == 4) OilPaintPixels32(&job);
    if (lock.Kernel() == 2) OilPaintPixels16(&job);
    return 0;
}

// Builds the shadow in a new plane that is larger than the shape by a border of p pixels on each
// side, so the blur has room to spread. The caller owns the returned plane; null means refused
// sizes or a failed allocation.
bitmapinfo *CreateShadowAlpha(bitmapinfo *alphasource, bitmapinfo *masksource, int32_t x, int32_t y,
                              int32_t width, int32_t height, double radius, double sigma, int32_t level,
                              int32_t hard, int32_t secondblur) {
    radius = Radius(radius);
    // The border must keep the plane's size representable: larger radii make no shadow.
    if (!(radius <= 65536.0) || width < 1 || height < 1) return nullptr;
    // Radius 3 around a 100 pixel wide shape gives a plane 106 wide with the shape at (3, 3).
    const int32_t p = kernelchannels::TruncClamp(radius, 0, 65536);
    // The sums are made in 64 bits, since width + 2 * p could overflow 32 bits before it was
    // compared.
    if (int64_t{width} + 2 * p > INT32_MAX / 2 || int64_t{height} + 2 * p > INT32_MAX / 2) return nullptr;
    bitmapinfo *plane = AllocAlphaBitMap(width + 2 * p, height + 2 * p, 1, nullptr, 0);
    const planeinfo out = GetPlane(plane);
    if (!out.pixels) {
        FreeAlphaBitMap(plane);
        return nullptr;
    }
    level = std::clamp(level, 0, 255);
    // An alpha source wins over a mask, and without either the shape is a solid rectangle. Just
    // the inner rectangle is written; the border keeps the zeros of the new plane.
    if (alphasource)
        CopyAlphaRect(alphasource, x, y, plane, p, p, width, height, ALPHACOMBINE_VALUE, level);
    else if (masksource)
        MaskToAlpha(masksource, x, y, plane, p, p, width, height, level);
    else
        FillAlphaRect(plane, p, p, width, height, level);
    const bitmaplockinfo none{};
    Convolve(nullptr, none, 0, out, plane->width, plane->height, FILTER_BLUR, radius,
             radius == 0.0 ? 1.0 : sigma);
    if (!hard) return plane;
    // A hard shadow turns whatever the blur left above 0 into 255, so the shape grows to where the
    // blur reached. The loop covers whole rows, padding included.
    for (int32_t j = 0; j < plane->height; j++) {
        uint8_t *row = out.pixels + size_t(j) * out.bytesperrow;
        for (int32_t i = 0; i < out.bytesperrow; i++)
            if (row[i]) row[i] = 255;
    }
    if (alphasource && secondblur) {
        // The second blur softens the hard rim with half the radius and a third of that as sigma:
        // radius 6 gives 3 and 1.
        const double r2 = radius / 2;
        Convolve(nullptr, none, 0, out, plane->width, plane->height, FILTER_BLUR, r2,
                 r2 == 0.0 ? 1.0 : r2 / 3);
    }
    return plane;
}

}  // namespace qv
