// Filters that move pixels with their mask bits and alpha bytes (swirl, pixelate, water ripple), and mixing
// one picture into another.
#include <algorithm>
#include <cmath>

#include "graphics/blit.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/channels.h"
#include "graphics/kernels/transition.h"
#include "graphics/kernels/warp.h"
#include "graphics/planes.h"
#include "graphics/transform/filterlock.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/hardware.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// The planes of a triple for a job over width x height: 0, ERR_LOCKBMAP or ERR_WRONGUSAGE.
int32_t Planes(const bitmapinfo *mask, const bitmapinfo *alpha, int32_t width, int32_t height, planeinfo *m,
               planeinfo *a) {
    *m = GetPlane(mask), *a = GetPlane(alpha);
    // A missing plane is fine and leaves its planeinfo without pixels. A plane that was given must
    // be readable and reach over the whole area, because the kernels move mask bits and alpha
    // bytes along with the pixels.
    if ((mask && !m->pixels) || (alpha && !a->pixels)) return ERR_LOCKBMAP;
    if ((mask && !PlaneCovers(*m, 0, 0, width, height)) || (alpha && !PlaneCovers(*a, 0, 0, width, height)))
        return ERR_WRONGUSAGE;
    return 0;
}

// Tables of kWarpTableSize doubles, freed with the holder.
struct warptables {
    // Either allocation can fail on its own, so a user has to test both pointers before filling
    // the tables. The destructor runs in either case.
    double *first = static_cast<double *>(AllocateMemory(sizeof(double) * kWarpTableSize, 0));
    double *second = static_cast<double *>(AllocateMemory(sizeof(double) * kWarpTableSize, 0));
    ~warptables() {
        FreeMemory(first);
        FreeMemory(second);
    }
};

}  // namespace

// Takes one of two routes. With an alpha plane the level is multiplied into a temporary plane and
// the picture is blended through that, and sourcemask is not consulted. Without one, the mixing
// kernel blends directly at the given level, through the mask if there is one.
int32_t MixBitmaps(bitmapinfo *target, bitmapinfo *source, bitmapinfo *sourcemask, int32_t tx, int32_t ty,
                   int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t level,
                   bitmapinfo *sourcealpha, int32_t sourcewidth, int32_t sourceheight) {
    level = std::clamp(level, 0, 255);
    if (sourcealpha) {
        // The scaled values go into a plane of their own, so the caller's alpha plane keeps its
        // contents. It is needed only for the blit and freed straight after.
        bitmapinfo *scaled = AllocAlphaBitMap(sourcealpha->width, sourcealpha->height, 0, nullptr, 0);
        if (!scaled) return ERR_ALLOCALPHA;
        ScaleAlphaPlane(sourcealpha, scaled, sourcealpha->height, level);
        BlitAlpha(source, sx, sy, target, tx, ty, width, height, scaled);
        FreeAlphaBitMap(scaled);
        return 0;
    }
    filterlock to(target, 0, 0);
    if (to.error) return to.error;
    filterlock from(source, sourcewidth, sourceheight, nullptr, LOCKF_READ);
    if (from.error) return from.error;
    const bitmaplockinfo &t = to.info, &s = from.info;
    const planeinfo m = GetPlane(sourcemask);
    // The kernel gets bare pointers and a size, so this is the last point where the rectangles are
    // held against the real extents. One format is passed for both pictures, hence the comparison
    // of formats.
    if (!RectInside(tx, ty, width, height, t.width, t.height) ||
        !RectInside(sx, sy, width, height, s.width, s.height) ||
        (sourcemask && !PlaneCovers(m, sx, sy, width, height)) || s.pixelformat != t.pixelformat)
        return ERR_WRONGUSAGE;
    const int32_t bpp = t.bytesperpixel;
    // Filled by position: source pixels, target pixels, mask row, bit offset. The pixel pointers
    // already include sx and tx, while the mask pointer stops at its row and leaves sx to the bit
    // offset.
    mixjobinfo job{static_cast<const uint8_t *>(s.pixels) + (ptrdiff_t(sy) * s.rowstride + sx) * bpp,
                   static_cast<uint8_t *>(t.pixels) + (ptrdiff_t(ty) * t.rowstride + tx) * bpp,
                   sourcemask ? m.pixels + ptrdiff_t(sy) * m.bytesperrow : nullptr, sx};
    // Kernel() picks the routine by pixel size. For any value other than 4 or 2 neither runs, and
    // the call succeeds with the target unchanged.
    if (to.Kernel() == 4)
        MixPixels32(&job, width, height, level, t.pixelformat, s.rowstride, t.rowstride, m.bytesperrow);
    if (to.Kernel() == 2)
        MixPixels16(&job, width, height, level, t.pixelformat, s.rowstride, t.rowstride, m.bytesperrow);
    return 0;
}

// Works in place: the job has a target but no separate source. The planes are checked before the
// bitmap is locked, and the tables are allocated only once a kernel is known to exist.
int32_t SwirlBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                     double degrees) {
    planeinfo m, a;
    if (int32_t error = Planes(mask, alpha, width, height, &m, &a)) return error;
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    if (!lock.Kernel()) return 0;
    warptables tables;
    if (!tables.first || !tables.second) return ERR_MEM;
    swirljobinfo job{};
    job.target = lock.info.pixels, job.targetstride = lock.info.rowstride;
    job.sine = tables.first, job.cosine = tables.second;
    job.format = lock.info.pixelformat;
    job.width = width, job.height = height;
    job.targetmask = m.pixels, job.targetmaskbytesperrow = m.bytesperrow;
    job.targetalpha = a.pixels, job.targetalphabytesperrow = a.bytesperrow;
    // Fills the sine and cosine tables, so it has to run after the job's sizes are set and before
    // the pixel kernel reads them.
    InitSwirlTables(&job);
    // The angle becomes a whole number of degrees and is limited, not wrapped: 400 runs as 359 and
    // not as 40.
    const int32_t angle = kernelchannels::TruncClamp(degrees, -359, 359);
    if (lock.Kernel() == 4) SwirlPixels32(&job, angle);
    if (lock.Kernel() == 2) SwirlPixels16(&job, angle);
    return 0;
}

int32_t PixelateBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                        int32_t height, int32_t blocksize) {
    // A block of one pixel would reproduce the picture, so smaller sizes succeed without the cost
    // of a copy.
    if (blocksize < 2) return 0;
    // The blocks are read from this copy and written to the original, so pixels already replaced
    // do not feed into later ones. It is declared before the locks because locals are destroyed in
    // reverse order: the lock on copy.bitmap has to go before the bitmap does.
    tripleinfo copy;
    if (int32_t error = CopyBitmapArea(bitmap, mask, alpha, 0, 0, width, height, 0, 0, nullptr, nullptr,
                                       &copy.bitmap, &copy.mask, &copy.alpha))
        return error;
    planeinfo m, a, cm, ca;
    if (int32_t error = Planes(mask, alpha, width, height, &m, &a)) return error;
    if (int32_t error = Planes(copy.mask, copy.alpha, width, height, &cm, &ca)) return error;
    filterlock target(bitmap, width, height);
    if (target.error) return target.error;
    filterlock source(copy.bitmap, width, height, nullptr, LOCKF_READ);
    if (source.error) return source.error;
    if (!target.Kernel()) return 0;
    pixelatejobinfo job{};
    job.sourcepixels = source.info.pixels, job.targetpixels = target.info.pixels;
    job.sourcemask = cm.pixels, job.targetmask = m.pixels;
    job.sourcealpha = ca.pixels, job.targetalpha = a.pixels;
    job.sourcestride = source.info.rowstride, job.targetstride = target.info.rowstride;
    job.sourcemaskbytesperrow = cm.bytesperrow, job.targetmaskbytesperrow = m.bytesperrow;
    job.sourcealphabytesperrow = ca.bytesperrow, job.targetalphabytesperrow = a.bytesperrow;
    job.width = width, job.height = height;
    // A block may not be larger than the picture in either direction: a size of 50 on a 200 x 30
    // picture becomes 30.
    job.blocksize = std::min({blocksize, width, height});
    if (target.Kernel() == 4) PixelatePixels32(&job);
    if (target.Kernel() == 2) PixelatePixels16(&job);
    return 0;
}

int32_t WaterRippleBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                           int32_t height, double wavelength, double centrex, double centrey,
                           double amplitude, double phase) {
    planeinfo m, a;
    if (int32_t error = Planes(mask, alpha, width, height, &m, &a)) return error;
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    if (!lock.Kernel()) return 0;
    // The centre is given as a fraction of the picture. NaN is replaced first because std::clamp
    // would hand it through: its comparisons with NaN are all false.
    const double fx = std::clamp(std::isnan(centrex) ? 0.0 : centrex, 0.0, 1.0);
    const double fy = std::clamp(std::isnan(centrey) ? 0.0 : centrey, 0.0, 1.0);
    const int32_t cx = kernelchannels::TruncClamp(width * fx, 0, width),
                  cy = kernelchannels::TruncClamp(height * fy, 0, height);
    // The displacement divides by the extent: a centre in the top-left corner leaves the picture as it is.
    const int32_t extent = std::max(cx, cy);
    if (extent == 0) return 0;
    // Amplitude and phase that are no numbers would displace by NaN: they leave the picture too.
    if (!std::isfinite(amplitude) || !std::isfinite(phase) || !std::isfinite(wavelength)) return 0;
    // One 32-bit distance per pixel. The factors are widened to size_t first, so the product is
    // not computed in 32-bit int.
    auto *distances = static_cast<int32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    auto *sine = static_cast<double *>(AllocateMemory(sizeof(double) * kWarpTableSize, 0));
    // Both are tested together, and whichever one succeeded is released before the error is
    // returned.
    if (!distances || !sine) {
        FreeMemory(distances);
        FreeMemory(sine);
        return ERR_MEM;
    }
    ripplejobinfo job{};
    job.target = lock.info.pixels, job.targetstride = lock.info.rowstride;
    job.distances = distances, job.sine = sine;
    // A zero or negative wavelength is replaced by 1.0 instead of being refused, so such a call
    // still draws ripples.
    job.wavelength = wavelength > 0.0 ? wavelength : 1.0;
    job.amplitude = amplitude;
    job.width = width, job.height = height;
    job.format = lock.info.pixelformat;
    job.targetmask = m.pixels, job.targetmaskbytesperrow = m.bytesperrow;
    job.targetalpha = a.pixels, job.targetalphabytesperrow = a.bytesperrow;
    job.centrex = cx, job.centrey = cy;
    job.maxradius = extent;
    job.phase = phase;
    // Comes after every field is set and before the kernels, which depend on the distance and sine
    // tables it prepares. Both tables serve this one call and are freed below.
    InitRippleTables(&job);
    if (lock.Kernel() == 4) RipplePixels32(&job, -1);
    if (lock.Kernel() == 2) RipplePixels16(&job, -1);
    FreeMemory(distances);
    FreeMemory(sine);
    return 0;
}

}  // namespace qv
