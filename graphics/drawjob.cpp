// The adapter decision, scoped locks and single pixels shared by the drawing operations.
#include "graphics/drawjob.h"

#include <cstddef>
#include <cstring>

#include "graphics/adapter.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"

namespace qv {

bool AdapterTakes(const bitmapinfo *target, uint32_t capability) {
    if (target->hardware && AdapterOffersVideoBitMaps()) return true;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    return adapter && (adapter->blitcaps & capability);
}

// info is declared before ok_ in the class, so it is zeroed before LockBitMapPixels fills it here;
// with the two members swapped, its initialiser would run afterwards and wipe the lock.
scopedlock::scopedlock(void *bitmap, int32_t flags) : ok_(LockBitMapPixels(bitmap, flags, &info) != 0) {}

// Unlocking goes by the lock result alone, not by Usable(), so a bitmap locked in a format the
// pixel helpers cannot take is still released.
scopedlock::~scopedlock() {
    if (ok_) UnlockBitMapPixels(&info);
}

bool scopedlock::Usable() const {
    return ok_ && info.pixels && GetFormatBytesPerPixel(info.pixelformat) == info.bytesperpixel;
}

bool scopedlock::Covers(int32_t x, int32_t y, int32_t width, int32_t height) const {
    if (!Usable()) return false;
    planeinfo area{static_cast<uint8_t *>(info.pixels), info.rowstride, info.width, info.height};
    return PlaneCovers(area, x, y, width, height);
}

uint32_t LoadPixel(const bitmaplockinfo &lock, int32_t x, int32_t y) {
    // rowstride counts pixels, not bytes: with rowstride 100 and 4 bytes per pixel, pixel (5, 2)
    // starts at byte (2 * 100 + 5) * 4 = 820. The coordinates are not checked here, so the caller
    // needs Covers first.
    const auto *p = static_cast<const uint8_t *>(lock.pixels) +
                    (static_cast<ptrdiff_t>(y) * lock.rowstride + x) * lock.bytesperpixel;
    if (lock.bytesperpixel == 3) return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    uint32_t v = 0;
    if (lock.bytesperpixel == 2) {
        uint16_t v16;
        std::memcpy(&v16, p, 2);
        v = v16;
    } else {
        std::memcpy(&v, p, 4);
    }
    return v;
}

void StorePixel(const bitmaplockinfo &lock, int32_t x, int32_t y, uint32_t value) {
    auto *p = static_cast<uint8_t *>(lock.pixels) +
              (static_cast<ptrdiff_t>(y) * lock.rowstride + x) * lock.bytesperpixel;
    // Bits above the pixel size are dropped: 0xFF123456 is stored as the bytes 12 34 56 in a
    // 3-byte pixel and as 0x3456 in a 2-byte one.
    if (lock.bytesperpixel == 3) {
        p[0] = static_cast<uint8_t>(value >> 16);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value);
    } else if (lock.bytesperpixel == 2) {
        auto v16 = static_cast<uint16_t>(value);
        std::memcpy(p, &v16, 2);
    } else {
        std::memcpy(p, &value, 4);
    }
}

}  // namespace qv
