// Reading a rectangle of a bitmap back into 0xAARRGGBB words.
#include "graphics/adapter.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/transform/hardware.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// 32-bit formats keep their alpha byte (format 11 byte-swapped, 12 rotated, 13 its colours reversed);
// formats without one read opaque.
void ConvertRows(const bitmaplockinfo &from, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t *out) {
    // Only four-byte pixels have room for an alpha byte. For the others the top byte is forced on,
    // so 0x00123456 is stored as 0xFF123456.
    const bool words = from.bytesperpixel == 4;
    for (int32_t j = 0; j < height; j++) {
        uint32_t *row = out + static_cast<size_t>(j) * static_cast<size_t>(width);
        for (int32_t i = 0; i < width; i++) {
            const uint32_t value = LoadPixel(from, x + i, y + j);
            row[i] = words ? PixelToRGB(value, from.pixelformat, 1)
                           : PixelToRGB(value, from.pixelformat, 0) | 0xFF000000u;
        }
    }
}

}  // namespace

int32_t ReadBitmapPixels(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t *hasalpha, uint32_t **pixels) {
    *pixels = nullptr;
    *hasalpha = 0;
    // Checking the rectangle first also bounds width and height by the bitmap's own size before
    // they are multiplied for the allocation.
    if (!bitmap || !RectInside(x, y, width, height, bitmap->width, bitmap->height)) return ERR_WRONGUSAGE;
    auto *out = static_cast<uint32_t *>(
        AllocateMemory(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    if (!out) return ERR_MEM;
    if (HeldByAdapter(bitmap)) {
        int32_t format;
        // The adapter hands over a buffer of the whole bitmap in its own format, so x and y are
        // applied during conversion. The buffer goes back through AdapterFreeVideoPixels, not
        // FreeMemory, on both the failing and the successful path.
        void *video = AdapterReadVideoPixels(bitmap->handle, hasalpha, &format);
        const bitmaplockinfo from = DescribeVideoPixels(video, format, bitmap->width);
        if (!video || from.bytesperpixel == 0) {
            if (video) AdapterFreeVideoPixels(video);
            FreeMemory(out);
            *hasalpha = 0;
            return ERR_READVIDEOPIXELS;
        }
        ConvertRows(from, x, y, width, height, out);
        AdapterFreeVideoPixels(video);
        *hasalpha = *hasalpha ? 1 : 0;
        *pixels = out;
        return 0;
    }
    // Zeroed first because the failure branch below unlocks it even when the lock was not
    // obtained.
    bitmaplockinfo lock{};
    // LoadPixel steps by the lock's pixel size while PixelToRGB decodes by format, so the two must
    // agree before any row is read.
    if (!LockBitMapPixels(bitmap, LOCKF_READ, &lock) ||
        GetFormatBytesPerPixel(lock.pixelformat) != lock.bytesperpixel) {
        UnlockBitMapPixels(&lock);
        FreeMemory(out);
        return ERR_LOCKBMAP;
    }
    ConvertRows(lock, x, y, width, height, out);
    UnlockBitMapPixels(&lock);
    *hasalpha = QueryBitMapAttr(bitmap, BMATTR_TRANSPARENT) ? 1 : 0;
    *pixels = out;
    return 0;
}

}  // namespace qv
