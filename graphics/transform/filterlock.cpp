/*
 * Takes over a copy of the caller's lock or locks the bitmap itself, then checks that its pixel
 * layout and the requested size fit; the destructor releases just a lock it took itself.
 */
#include "graphics/transform/filterlock.h"

#include "graphics/kernels/pixelformat.h"
#include "kernel/errorcodes.h"

namespace qv {

filterlock::filterlock(bitmapinfo *bitmap, int32_t width, int32_t height, const bitmaplockinfo *given,
                       int32_t flags) {
    if (given) {
        info = *given;
    } else if (LockBitMapPixels(bitmap, flags, &info)) {
        // Set before the checks below, so a lock that then fails them is still released.
        own_ = true;
    } else {
        error = ERR_LOCKBMAP;
        return;
    }
    if (!info.pixels || GetFormatBytesPerPixel(info.pixelformat) != info.bytesperpixel) {
        error = ERR_LOCKBMAP;
    } else if (width < 0 || height < 0 || width > info.width || height > info.height) {
        error = ERR_WRONGUSAGE;
    }
}

filterlock::~filterlock() {
    if (own_) UnlockBitMapPixels(&info);
}

}  // namespace qv
