// stand-in (kernel/standins.h): making video bitmaps from ARGB arrays.
#include "graphics/bitmappixels_standin.h"

#include <cstring>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

// There are three outcomes: 0 with *bitmap set, 0 with *fallback set to 1 and no bitmap, or an
// error code. A caller must therefore look at *fallback before using *bitmap. The pixels are
// brought into tightly packed rows with their final alpha before the allocation.
int CreateVideoBitMapFromPixels(const uint32_t *pixels, int32_t colourkey, int32_t width, int32_t height,
                                int32_t pixelsperrow, int32_t flags, displayarrayinfo *display,
                                bitmapinfo **bitmap, bitmapinfo **alphaplane, int32_t *fallback) {
    // The plug-in host names the display to the adapter; this stand-in passes the pixels only.
    (void)display;
    *bitmap = nullptr;
    *fallback = 0;
    // Without video bitmaps there is no hardware to fail: the caller makes a software bitmap.
    if (!AdapterOffersVideoBitMaps()) {
        *fallback = 1;
        return 0;
    }
    if (width < 1 || height < 1 || pixelsperrow < width) return ERR_BITMAP;
    bitmapinfo *plane = alphaplane ? *alphaplane : nullptr;
    // A larger plane is accepted, and only its top left part is read.
    if (plane && (plane->width < width || plane->height < height)) return ERR_WRONGUSAGE;
    const bool asis = flags & VIDEOPIX_ASIS;
    // Unchanged pixels rely on the caller's flag; otherwise a plane or a key (-1 means none) makes
    // the bitmap transparent.
    const bool transparent = asis ? (flags & VIDEOPIX_ALPHA) : (plane || colourkey != -1);
    const uint32_t *source = pixels;
    uint32_t *copy = nullptr;
    // Only unchanged pixels without row padding can be used where they are.
    if (!asis || pixelsperrow != width) {
        copy = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
        if (!copy) return ERR_MEM;
        bitmaplockinfo lock{};
        if (plane && !LockBitMapPixels(plane, LOCKF_READ, &lock)) {
            FreeMemory(copy);
            return ERR_LOCKBMAP;
        }
        // The top byte is dropped on both sides, so stray alpha bits in the source cannot spoil a
        // match.
        const uint32_t key = uint32_t(colourkey) & 0xFFFFFF;
        for (int32_t j = 0; j < height; j++) {
            const uint32_t *in = pixels + size_t(j) * size_t(pixelsperrow);
            uint32_t *out = copy + size_t(j) * size_t(width);
            const uint8_t *alpha =
                plane ? static_cast<const uint8_t *>(lock.pixels) + size_t(j) * size_t(lock.rowstride)
                      : nullptr;
            for (int32_t i = 0; i < width; i++) {
                // With key 0xFF00FF, 0x80FF00FF becomes 0x00FF00FF and 0x80123456 becomes
                // 0xFF123456. A plane takes precedence over the key: alpha 0x40 gives 0x40123456.
                uint32_t rgb = in[i] & 0xFFFFFF;
                if (asis)
                    out[i] = in[i];
                else if (alpha)
                    out[i] = rgb | uint32_t(alpha[i]) << 24;
                else if (colourkey != -1 && rgb == key)
                    out[i] = rgb;
                else
                    out[i] = rgb | 0xFF000000u;
            }
        }
        if (plane) UnlockBitMapPixels(&lock);
        source = copy;
    }
    bitmapinfo *made =
        AllocPixelBitMap(width, height, BMF_VIDEO | (transparent ? BMF_TRANSPARENT : 0), source);
    // Not earlier, because source may point into the copy during the allocation.
    FreeMemory(copy);
    if (!made) {
        const displayadapterinfo *adapter = GetDisplayAdapter();
        // Only an adapter with this flag turns the failure into a software bitmap; otherwise it is
        // an error.
        if (adapter && (adapter->flags & ADAPTERF_SOFTWAREFALLBACK)) {
            *fallback = 1;
            return 0;
        }
        return ERR_BITMAP;
    }
    // The plane now lives in the video bitmap's alpha bytes; a fallback leaves it with the caller.
    if (plane && !asis) {
        // Unchanged pixels did not take up the plane's values, so in that case it stays with the
        // caller.
        FreeAlphaBitMap(plane);
        *alphaplane = nullptr;
    }
    *bitmap = made;
    return 0;
}

}  // namespace qv
