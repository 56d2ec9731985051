// DistortBitmaps: the new objects, the locks and the two phases of the engine.
#include "graphics/transform/distort.h"

#include "graphics/drawjob.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"

namespace qv {

namespace {

// Everything DistortBitmaps made, freed together on an error.
struct distortoutputinfo {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Runs with some pointers still null, for instance after a failed bitmap allocation, so the
    // three free functions have to accept null. Clearing the pointers afterwards keeps a second
    // call from freeing twice.
    void Free() {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        bitmap = mask = alpha = nullptr;
    }
};

// Renders the job into the locked output; 0 or an error code.
int32_t RenderLocked(distortjobinfo *job, bitmapinfo *bitmap, const planeinfo &mask, const planeinfo &alpha,
                     distortoutputinfo *out) {
    scopedlock source(bitmap, LOCKF_READ);
    scopedlock target(out->bitmap, 0);
    if (!source.Usable() || !target.Usable()) return ERR_LOCKBMAP;
    // The engine addresses the pixels directly from these sizes, so both locked bitmaps must
    // really be that large.
    if (!source.Covers(0, 0, job->source.width, job->source.height) ||
        !target.Covers(0, 0, job->outwidth, job->outheight))
        return ERR_LOCKBMAP;
    const bitmaplockinfo &s = source.info, &t = target.info;
    job->source.pixels = s.pixels;
    // rowstride counts pixels: 640 of them at 4 bytes make rows of 2560 bytes.
    job->source.bytesperrow = s.rowstride * s.bytesperpixel;
    job->source.pixelformat = s.pixelformat;
    job->sourcebytesperpixel = s.bytesperpixel;
    job->output = {job->outwidth, job->outheight, t.pixels, t.rowstride * t.bytesperpixel,
                   t.pixelformat, job->outx,      job->outy};
    job->targetbytesperpixel = t.bytesperpixel;
    job->sourcemask = mask.pixels, job->sourcemaskbytesperrow = mask.bytesperrow;
    // A source mask hides the alpha plane from the engine, in line with DistortBitmaps, which
    // makes a mask for the output whenever the source has one.
    job->sourcealpha = mask.pixels ? nullptr : alpha.pixels;
    job->sourcealphabytesperrow = alpha.bytesperrow;
    planeinfo targetmask = GetPlane(out->mask), targetalpha = GetPlane(out->alpha);
    if ((out->mask && !targetmask.pixels) || (out->alpha && !targetalpha.pixels)) return ERR_LOCKBMAP;
    job->targetmask = targetmask.pixels, job->targetmaskbytesperrow = targetmask.bytesperrow;
    job->targetalpha = targetalpha.pixels, job->targetalphabytesperrow = targetalpha.bytesperrow;
    RenderDistortion(job);
    return job->error;
}

}  // namespace

// Setup comes first because the output size is known only afterwards; then the new objects are
// made, rendered into and handed out. The out-pointers are written on success alone.
int32_t DistortBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                       int32_t kind, int32_t argcount, const double *args, int32_t smooth,
                       bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha, int32_t *outwidth,
                       int32_t *outheight) {
    if (!bitmap || width < 1 || height < 1 || width > bitmap->width || height > bitmap->height)
        return ERR_WRONGUSAGE;
    // The planes are read directly: they must cover the picture.
    planeinfo sourcemask{}, sourcealpha{};
    if (!OptionalPlaneCovers(mask, 0, 0, width, height, &sourcemask) ||
        !OptionalPlaneCovers(alpha, 0, 0, width, height, &sourcealpha) || (mask && !sourcemask.pixels) ||
        (alpha && !sourcealpha.pixels))
        return ERR_LOCKBMAP;
    // Zeroing matters: SetupDistortion starts by freeing job.coefficients, which must be null or a
    // live allocation.
    distortjobinfo job{};
    job.kind = kind, job.argcount = argcount, job.args = args, job.smooth = smooth;
    job.source.width = width, job.source.height = height;
    SetupDistortion(&job);
    // Nothing needs freeing here, since a failed setup has already released its coefficients.
    if (job.error) return job.error;
    distortoutputinfo out;
    int32_t error = 0;
    out.bitmap = AllocPixelBitMap(job.outwidth, job.outheight, 0, nullptr);
    if (!out.bitmap) {
        error = ERR_BITMAP;
    } else if (mask || (!alpha && !smooth)) {
        // Without smoothing an output pixel takes one source pixel or none, so a mask can describe
        // it. Smoothing yields partial coverage, which needs the alpha plane of the other branch
        // unless the source brings a mask.
        out.mask = AllocMaskBitMap(nullptr, job.outwidth, job.outheight, 1, nullptr, 0);
        if (!out.mask) error = ERR_ALLOCMASK;
    } else {
        out.alpha = AllocAlphaBitMap(job.outwidth, job.outheight, 1, nullptr, 0);
        if (!out.alpha) error = ERR_ALLOCALPHA;
    }
    if (!error) error = RenderLocked(&job, bitmap, sourcemask, sourcealpha, &out);
    // Runs on success and on failure. It touches just the coefficients, so the output size can
    // still be read from the job below.
    FreeDistortion(&job);
    if (error) {
        out.Free();
        return error;
    }
    *outbitmap = out.bitmap, *outmask = out.mask, *outalpha = out.alpha;
    *outwidth = job.outwidth, *outheight = job.outheight;
    return 0;
}

}  // namespace qv
