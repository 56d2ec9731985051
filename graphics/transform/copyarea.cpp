// Copying a rectangle of a bitmap triple into new objects, and masks from a colour key.
#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/planes.h"
#include "graphics/transform/hardware.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// The copy as a video bitmap. 0 with *done when the adapter made it, 0 without to go on in software, or
// an error.
int32_t CopyInHardware(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                       int32_t width, int32_t height, int32_t extra, displayarrayinfo *sourcedisplay,
                       displayarrayinfo *targetdisplay, bitmapinfo **outbitmap, bool *done) {
    videobitmaprequestinfo request{};
    request.sourcewidth = width, request.sourceheight = height;
    request.operation = VIDEOREQ_COPY;
    request.display = targetdisplay;
    int32_t flags = extra ? BMF_SMOOTHVIDEO : 0;
    uint32_t *pixels = nullptr;
    // Another display's video bitmap means nothing to the target display: it gets the pixels.
    if (HeldByAdapter(bitmap) && sourcedisplay && targetdisplay && sourcedisplay != targetdisplay) {
        // ReadBitmapPixels fills this in, and it decides whether the new video bitmap is requested
        // as transparent.
        int32_t hasalpha;
        if (int32_t error = ReadBitmapPixels(bitmap, x, y, width, height, &hasalpha, &pixels)) return error;
        request.pixels = pixels;
        if (hasalpha) flags |= BMF_TRANSPARENT;
    } else {
        // Here the adapter gets the objects themselves, so no pixel buffer is made and pixels
        // stays null.
        request.bitmap = bitmap, request.mask = mask, request.alpha = alpha;
    }
    bitmapinfo *made = nullptr;
    int32_t error = RequestVideoBitmap(width, height, flags, &request, &made);
    // The request points at this buffer, so it can be released no earlier than after
    // RequestVideoBitmap.
    FreeMemory(pixels);
    *done = made != nullptr;
    // A caller that passed no outbitmap still counts as served: the new bitmap is freed instead of
    // leaking, and *done stays true.
    if (made) {
        if (outbitmap)
            *outbitmap = made;
        else
            FreePixelBitMap(made);
    }
    return error;
}

}  // namespace

// Tries the adapter first when asked to, then falls back to copying the planes in software. The
// adapter route hands out a bitmap alone, without a separate mask or alpha plane; the software
// route makes one new object for each source given.
int32_t CopyBitmapArea(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                       int32_t width, int32_t height, int32_t ashardware, int32_t extra,
                       displayarrayinfo *sourcedisplay, displayarrayinfo *targetdisplay,
                       bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha) {
    // Comes before the checks so that an error return leaves no stale pointers with the caller.
    ClearOuts(outbitmap, outmask, outalpha);
    if (!bitmap && !mask && !alpha) return ERR_WRONGUSAGE;
    if (!TripleCovers(bitmap, mask, alpha, x, y, width, height)) return ERR_WRONGUSAGE;
    if (ashardware && bitmap && AdapterOffersVideoBitMaps()) {
        bool done = false;
        int32_t error = CopyInHardware(bitmap, mask, alpha, x, y, width, height, extra, sourcedisplay,
                                       targetdisplay, outbitmap, &done);
        // Software copying starts just when the adapter reported no error and made nothing.
        if (error || done) return error;
    }
    readbackinfo copy;
    // Takes the addresses of bitmap and alpha because it may put other objects in their place. The
    // code below must therefore use these variables after this call, while copy has to live until
    // the blits are done.
    if (int32_t error = ReadBackSource(&bitmap, &alpha, &copy)) return error;
    tripleinfo made;
    // The error returns from here on free nothing themselves; what has been allocated by then
    // stays with made until HandOut.
    if (bitmap && !(made.bitmap = AllocPixelBitMap(width, height, 0, nullptr))) return ERR_BITMAP;
    if (mask) {
        // made.bitmap is null when there is no bitmap to copy, so the mask is then allocated
        // without a companion.
        if (!(made.mask = AllocMaskBitMap(made.bitmap, width, height, 1, nullptr, 0))) return ERR_ALLOCMASK;
        CombineMaskRect(mask, x, y, made.mask, 0, 0, width, height, MASKVANILLACOPY, nullptr, 0);
    }
    if (alpha) {
        if (!(made.alpha = AllocAlphaBitMap(width, height, 1, nullptr, 0))) return ERR_ALLOCALPHA;
        CopyAlphaRect(alpha, x, y, made.alpha, 0, 0, width, height, ALPHACOMBINE_COPY, 0);
    }
    // The pixels are copied last, once the allocations that can fail are behind.
    if (bitmap) BlitBitMap(bitmap, x, y, made.bitmap, 0, 0, width, height);
    made.HandOut(outbitmap, outmask, outalpha);
    return 0;
}

// Makes a one-bit mask in which a set bit marks a pixel that differs from the key colour and a
// clear bit one that matches. The caller owns the mask; null means that the bitmap does not cover
// the area or the mask could not be made.
bitmapinfo *ColorKeyToMask(bitmapinfo *bitmap, int32_t width, int32_t height, uint32_t colour) {
    scopedlock lock(bitmap, LOCKF_READ);
    if (!lock.Covers(0, 0, width, height)) return nullptr;
    const bitmaplockinfo &l = lock.info;
    bitmapinfo *mask = AllocMaskBitMap(nullptr, width, height, 1, nullptr, 0);
    const planeinfo plane = GetPlane(mask);
    // Covers a failed allocation as well as a mask without accessible pixels, hence the free
    // before returning.
    if (!plane.pixels) {
        FreeMaskBitMap(mask);
        return nullptr;
    }
    // Converting the key once into the bitmap's own format lets the loops compare raw pixel
    // values.
    const uint32_t key = RGBToPixel(colour, l.pixelformat, 0);
    if (l.bytesperpixel == 4) {
        // The alpha byte must not take part in the comparison. With alpha in the low byte, the
        // mask 0xFFFFFF00 lets pixel 0x112233FF match key 0x11223300; the other formats ignore the
        // top byte instead.
        const bool alphalow = l.pixelformat == PIXFMT_BGRA32 || l.pixelformat == PIXFMT_RGBA32;
        MaskFromColorKey(static_cast<const uint32_t *>(l.pixels), plane.pixels, width, height,
                         plane.bytesperrow, key, l.rowstride, alphalow ? 0xFFFFFF00u : 0x00FFFFFFu);
    } else if (l.bytesperpixel == 2) {
        MaskFromColorKey16(static_cast<const uint16_t *>(l.pixels), plane.pixels, width, height,
                           plane.bytesperrow, key, l.rowstride);
    } else {
        // 24-bit pixels are compared by their colour bytes: an all-clear mask would hide the whole picture.
        for (int32_t j = 0; j < height; j++) {
            uint8_t *row = plane.pixels + static_cast<ptrdiff_t>(j) * plane.bytesperrow;
            // Bits run from the high end of each byte: pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1.
            // They are only ORed in, so the mask has to start cleared.
            for (int32_t i = 0; i < width; i++)
                if (LoadPixel(l, i, j) != key) row[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
    }
    return mask;
}

}  // namespace qv
