// Scaling bitmap triples and raw pixel buffers, and the scaler's shared index tables.
#include <cstddef>

#include "graphics/adapter.h"
#include "graphics/drawjob.h"
#include "graphics/imagescaler.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/resample.h"
#include "graphics/planes.h"
#include "graphics/transform/hardware.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// Grow-only, shared by every call of ScaleBitmaps (which is therefore not reentrant); the kernel refills
// them on every call.
struct scaletablesinfo {
    // One entry more than the target's width and height, as GrowScaleTables requests.
    int32_t *columns = nullptr, *rows = nullptr;
    int32_t columncapacity = 0, rowcapacity = 0;  // entries
} ScaleIndexTables;

// A table of at least count entries; on failure NULL with the old capacity kept, so the next call retries.
int32_t GrowTable(int32_t **table, int32_t *capacity, int64_t count) {
    // The pointer is tested as well as the capacity: after a failed allocation the old capacity is
    // still recorded beside a null table, and the capacity alone would pass for a usable one.
    if (*table && *capacity >= count) return 0;
    // The old contents are not carried over, since the kernel refills the tables on every call.
    // Freeing first also avoids holding both blocks at once.
    FreeMemory(*table);
    *table = static_cast<int32_t *>(AllocateMemory(static_cast<size_t>(count) * sizeof(int32_t), 0));
    if (!*table) return ERR_MEM;
    *capacity = static_cast<int32_t>(count);
    return 0;
}

// The job fields of the mask and alpha plane rows, at the rectangle's first row and column.
void SetPlaneRows(scalejobinfo *job, const planeinfo &mask, const planeinfo &alpha, int32_t x, int32_t y,
                  const planeinfo &targetmask, const planeinfo &targetalpha) {
    // A plane takes part only when both its source and its target exist. Otherwise its job fields
    // keep the zeros the job was initialised with.
    if (mask.pixels && targetmask.pixels) {
        job->sourcemask = mask.pixels + static_cast<ptrdiff_t>(y) * mask.bytesperrow;
        // The mask pointer stays at the start of the row and the column is passed in bits. For x =
        // 13 the first bit wanted lies in the middle of the row's second byte, which a pointer
        // could not express.
        job->sourcemaskbitoffset = x;
        job->sourcemaskbytesperrow = mask.bytesperrow;
        job->targetmask = targetmask.pixels;
        job->targetmaskbytesperrow = targetmask.bytesperrow;
    }
    if (alpha.pixels && targetalpha.pixels) {
        job->sourcealpha = alpha.pixels + static_cast<ptrdiff_t>(y) * alpha.bytesperrow + x;
        job->sourcealphabytesperrow = alpha.bytesperrow;
        job->targetalpha = targetalpha.pixels;
        job->targetalphabytesperrow = targetalpha.bytesperrow;
    }
}

// The kernel interpolates a mask only without an alpha plane: a triple with both goes twice.
void RunScale(scalejobinfo job) {
    // The job is taken by value, so both passes can strip fields without touching the caller's.
    // The first pass scales pixels and alpha, the second the mask alone, with no pixels and a
    // pixel size of 0. They run one after the other and can share the index tables.
    if (job.sourcemask && job.sourcealpha) {
        scalejobinfo maskonly = job;
        maskonly.sourcepixels = nullptr, maskonly.targetpixels = nullptr;
        maskonly.sourcealpha = nullptr, maskonly.targetalpha = nullptr;
        maskonly.bytesperpixel = 0;
        job.sourcemask = nullptr, job.targetmask = nullptr;
        ResamplePixels(&job);
        ResamplePixels(&maskonly);
        return;
    }
    ResamplePixels(&job);
}

// Asks the adapter for a scaled video bitmap. 0 with *done when it made one (reported), 0 without to go on
// in software, or ERR_BITMAP.
int32_t ScaleInHardware(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t targetwidth,
                        int32_t targetheight, int32_t smooth, displayarrayinfo *display,
                        bitmapinfo **outbitmap, bool *done) {
    videobitmaprequestinfo request{};
    request.bitmap = bitmap;
    request.sourcewidth = width, request.sourceheight = height;
    request.smooth = smooth;
    request.operation = VIDEOREQ_SCALE;
    request.display = display;
    bitmapinfo *made = nullptr;
    int32_t error =
        RequestVideoBitmap(targetwidth, targetheight, smooth ? BMF_SMOOTHVIDEO : 0, &request, &made);
    *done = made != nullptr;
    // The error may be 0 here: no bitmap and no error means that the caller should carry on in
    // software.
    if (!made) return error;
    if (outbitmap)
        *outbitmap = made;
    else
        FreePixelBitMap(made);
    return 0;
}

// Adapts ScaleBitmaps to the window code's narrower call: the whole source, no mask or alpha, and
// no results to report, since the pixels go into the given target. The null test comes first
// because the source's size is read for the call.
int32_t WindowScaler(bitmapinfo *source, bitmapinfo *target, int32_t targetwidth, int32_t targetheight,
                     int32_t smooth) {
    if (!source) return ERR_WRONGUSAGE;
    return ScaleBitmaps(source, nullptr, nullptr, 0, 0, target, source->width, source->height, targetwidth,
                        targetheight, smooth, nullptr, nullptr, nullptr, nullptr);
}

constexpr imagescaleropsinfo ImageScalerOps = {WindowScaler};

}  // namespace

void InstallImageScaler() {
    // Only the address is handed over, which is sound because ImageScalerOps has static storage
    // and lasts as long as the program.
    SetImageScalerOps(&ImageScalerOps);
}

// The sum is done in 64 bits so that adding 1 to the largest int32_t cannot overflow. If the rows
// fail after the columns have grown, the larger column table is simply kept for the next call.
int32_t GrowScaleTables(int32_t width, int32_t height) {
    scaletablesinfo &t = ScaleIndexTables;
    if (int32_t error = GrowTable(&t.columns, &t.columncapacity, int64_t{width} + 1)) return error;
    return GrowTable(&t.rows, &t.rowcapacity, int64_t{height} + 1);
}

void FreeScaleTables() {
    scaletablesinfo &t = ScaleIndexTables;
    FreeMemory(t.columns);
    FreeMemory(t.rows);
    // Resetting the pointers and capacities together lets a later GrowScaleTables start afresh and
    // makes a second call free nothing twice.
    t = scaletablesinfo{};
}

int32_t ScaleBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                     bitmapinfo *target, int32_t width, int32_t height, int32_t targetwidth,
                     int32_t targetheight, int32_t smooth, displayarrayinfo *display, bitmapinfo **outbitmap,
                     bitmapinfo **outmask, bitmapinfo **outalpha) {
    ClearOuts(outbitmap, outmask, outalpha);
    // Comes before the other checks, so an empty target size succeeds with the outputs cleared,
    // even without a source.
    if (targetwidth < 1 || targetheight < 1) return 0;
    // Scaling into a target serves the pixels only.
    if (target) mask = alpha = nullptr;
    if (!bitmap && !mask && !alpha) return ERR_WRONGUSAGE;
    // Bit 4 of the video capabilities announces scaling. With a given target the adapter is not
    // asked, because it would make a bitmap of its own instead of filling that one.
    if (bitmap && !target && bitmap->hardware && (QueryVideoCaps(4) & 4)) {
        bool done = false;
        int32_t error = ScaleInHardware(bitmap, width, height, targetwidth, targetheight, smooth, display,
                                        outbitmap, &done);
        if (error || done) return error;
    }
    // A hardware source scaled into a given target is read back too: the caller expects the target to
    // receive the pixels.
    readbackinfo copy;
    // Reading back can yield an alpha plane of its own. It goes into a separate variable because
    // with a target alpha was cleared above and has to stay so. Only a newly made result takes it
    // over.
    bitmapinfo *readalpha = alpha;
    if (int32_t error = ReadBackSource(&bitmap, &readalpha, &copy)) return error;
    if (!target) alpha = readalpha;
    if (!TripleCovers(bitmap, mask, alpha, x, y, width, height)) return ERR_WRONGUSAGE;
    // Must come before the job is filled in: growing can move the tables, and the job takes their
    // addresses.
    if (int32_t error = GrowScaleTables(targetwidth, targetheight)) return error;

    // Holds only what is made here, never the caller's target, so the early error returns below
    // cannot release a bitmap that belongs to the caller.
    tripleinfo made;
    bitmapinfo *dest = target;
    if (bitmap && !target) {
        if (!(dest = made.bitmap = AllocPixelBitMap(targetwidth, targetheight, 0, nullptr)))
            return ERR_BITMAP;
    }
    if (mask && !(made.mask = AllocMaskBitMap(made.bitmap, targetwidth, targetheight, 1, nullptr, 0)))
        return ERR_ALLOCMASK;
    if (alpha && !(made.alpha = AllocAlphaBitMap(targetwidth, targetheight, 1, nullptr, 0)))
        return ERR_ALLOCALPHA;

    scalejobinfo job{};
    job.sourcewidth = width, job.sourceheight = height;
    job.targetwidth = targetwidth, job.targetheight = targetheight;
    job.smooth = smooth;
    job.columntable = ScaleIndexTables.columns;
    job.rowtable = ScaleIndexTables.rows;
    planeinfo masks[2] = {GetPlane(mask), GetPlane(made.mask)};
    planeinfo alphas[2] = {GetPlane(alpha), GetPlane(made.alpha)};
    if ((mask && (!masks[0].pixels || !masks[1].pixels)) ||
        (alpha && (!alphas[0].pixels || !alphas[1].pixels)))
        return ERR_LOCKBMAP;
    SetPlaneRows(&job, masks[0], alphas[0], x, y, masks[1], alphas[1]);
    // Without pixels there is nothing to lock, and the job's pixel pointers and pixel size stay
    // zero.
    if (!bitmap) {
        RunScale(job);
        made.HandOut(outbitmap, outmask, outalpha);
        return 0;
    }
    scopedlock source(bitmap, LOCKF_READ), targetlock(dest, 0);
    if (!source.Usable() || !targetlock.Usable()) return ERR_LOCKBMAP;
    const bitmaplockinfo &s = source.info, &t = targetlock.info;
    // A new bitmap has the right size by construction, but a given target may be smaller than the
    // requested area, and the kernel writes all of it from (0, 0).
    if (s.pixelformat != t.pixelformat || !targetlock.Covers(0, 0, targetwidth, targetheight))
        return ERR_WRONGUSAGE;
    job.sourcepixels = static_cast<const uint8_t *>(s.pixels) +
                       (static_cast<ptrdiff_t>(y) * s.rowstride + x) * s.bytesperpixel;
    job.targetpixels = t.pixels;
    job.sourcerowlength = s.rowstride, job.targetrowlength = t.rowstride;
    job.format = s.pixelformat;
    job.bytesperpixel = s.bytesperpixel;
    RunScale(job);
    // The results reach the out-pointers only after the last step that can fail.
    made.HandOut(outbitmap, outmask, outalpha);
    return 0;
}

// Uses index tables of its own rather than the shared ones, so it does not disturb ScaleBitmaps
// and is not bound by its limit on reentrancy.
void *ScalePixels(const void *source, int32_t sx, int32_t sy, int32_t width, int32_t height, void *target,
                  int32_t tx, int32_t ty, int32_t targetwidth, int32_t targetheight, int32_t sourcerowlength,
                  int32_t targetrowlength, int32_t format, int32_t smooth) {
    const int32_t bpp = GetFormatBytesPerPixel(format);
    if (!source || bpp == 0 || width < 1 || height < 1 || targetwidth < 1 || targetheight < 1) return nullptr;
    void *made = nullptr;
    if (!target) {
        // Sized at 4 bytes per pixel for every format, while rows are laid out at the format's own
        // size. A 100 x 50 picture in a 2-byte format gets 20000 bytes and fills the first 10000.
        made = AllocateMemory(static_cast<size_t>(targetwidth) * static_cast<size_t>(targetheight) * 4, 0);
        if (!made) return nullptr;
        target = made;
        tx = ty = 0;
        targetrowlength = targetwidth;
    }
    auto *columns = static_cast<int32_t *>(AllocateMemory((static_cast<size_t>(targetwidth) + 1) * 4, 0));
    auto *rows = static_cast<int32_t *>(AllocateMemory((static_cast<size_t>(targetheight) + 1) * 4, 0));
    if (!columns || !rows) {
        FreeMemory(columns);
        FreeMemory(rows);
        // made is null when the caller supplied the target, so the caller's buffer is not freed
        // here.
        FreeMemory(made);
        return nullptr;
    }
    scalejobinfo job{};
    job.sourcepixels =
        static_cast<const uint8_t *>(source) + (static_cast<ptrdiff_t>(sy) * sourcerowlength + sx) * bpp;
    job.targetpixels =
        static_cast<uint8_t *>(target) + (static_cast<ptrdiff_t>(ty) * targetrowlength + tx) * bpp;
    job.sourcewidth = width, job.sourceheight = height;
    job.targetwidth = targetwidth, job.targetheight = targetheight;
    job.sourcerowlength = sourcerowlength, job.targetrowlength = targetrowlength;
    job.smooth = smooth;
    job.format = format;
    job.bytesperpixel = bpp;
    job.columntable = columns, job.rowtable = rows;
    ResamplePixels(&job);
    FreeMemory(columns);
    FreeMemory(rows);
    // Returns the start of the buffer, not of the rectangle at (tx, ty). When the buffer was made
    // here, the caller must free it.
    return target;
}

}  // namespace qv
