// Mirroring a triple in place.
#include "graphics/drawjob.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/planes.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/hardware.h"
#include "kernel/errorcodes.h"

namespace qv {

int32_t FlipBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                    int32_t horizontal) {
    // A given object also refuses a width or height of 0 here, because RectInside accepts no empty
    // rectangle.
    if (!TripleCovers(bitmap, mask, alpha, 0, 0, width, height)) return ERR_WRONGUSAGE;
    const planeinfo m = GetPlane(mask), a = GetPlane(alpha);
    // Absent planes are fine; one that was passed but has no pixels ends the call before the
    // bitmap is locked.
    if ((mask && !m.pixels) || (alpha && !a.pixels)) return ERR_LOCKBMAP;
    scopedlock lock(bitmap, 0);
    if (bitmap && !lock.Usable()) return ERR_LOCKBMAP;
    flipjobinfo job{};
    // Without a bitmap the job carries null pixels and 0 bytes per pixel, leaving just the planes
    // described.
    job.pixels = bitmap ? lock.info.pixels : nullptr;
    job.width = width, job.height = height;
    job.stride = lock.info.rowstride;
    job.mask = m.pixels, job.maskbytesperrow = m.bytesperrow;
    job.alpha = a.pixels, job.alphabytesperrow = a.bytesperrow;
    job.horizontal = horizontal;
    job.bytesperpixel = bitmap ? lock.info.bytesperpixel : 0;
    FlipPixels(&job);
    return 0;
}

}  // namespace qv
