// Video bitmaps made from 32-bit pixel arrays.
#include "graphics/videobitmap.h"

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// width x height words from rows pixelsperrow apart, the transparency merged as CreateVideoBitMapFromPixels
// describes; alpha: the locked plane's rows, or NULL.
void MergeTransparency(const uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsperrow, bool asis,
                       int32_t colourkey, const bitmaplockinfo *alpha, uint32_t *out) {
    const uint32_t key = uint32_t(colourkey) & 0xFFFFFF;
    for (int32_t j = 0; j < height; j++) {
        const uint32_t *in = pixels + size_t(j) * size_t(pixelsperrow);
        const uint8_t *a =
            alpha ? static_cast<const uint8_t *>(alpha->pixels) + size_t(j) * size_t(alpha->rowstride)
                  : nullptr;
        for (int32_t i = 0; i < width; i++, out++) {
            const uint32_t rgb = in[i] & 0xFFFFFF;
            if (asis)
                *out = in[i];
            else if (a)
                *out = rgb | uint32_t(a[i]) << 24;
            else if (colourkey != -1 && rgb == key)
                *out = rgb;
            else
                *out = rgb | 0xFF000000u;
        }
    }
}

}  // namespace

int CreateVideoBitMapFromPixels(const uint32_t *pixels, int32_t colourkey, int32_t width, int32_t height,
                                int32_t pixelsperrow, int32_t flags, displayarrayinfo *display,
                                bitmapinfo **bitmap, bitmapinfo **alphaplane, int32_t *fallback) {
    *bitmap = nullptr;
    *fallback = 0;
    // Without video bitmaps there is no hardware to fail: the caller makes a software bitmap.
    if (!AdapterOffersVideoBitMaps()) {
        *fallback = 1;
        return 0;
    }
    if (!pixels || width < 1 || height < 1 || pixelsperrow < width) return ERR_BITMAP;
    const bool asis = flags & VIDEOPIX_ASIS;
    bitmapinfo *plane = alphaplane && !asis ? *alphaplane : nullptr;
    if (plane && (plane->width < width || plane->height < height)) return ERR_WRONGUSAGE;
    const bool transparent = asis ? (flags & VIDEOPIX_ALPHA) : (plane || colourkey != -1);
    const uint32_t *source = pixels;
    uint32_t *copy = nullptr;
    // The adapter reads rows of exactly width words: pixels as they are in longer rows are copied too.
    if (!asis || pixelsperrow != width) {
        copy = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
        if (!copy) return ERR_MEM;
        bitmaplockinfo lock{};
        if (plane && !LockBitMapPixels(plane, LOCKF_READ, &lock)) {
            FreeMemory(copy);
            return ERR_LOCKBMAP;
        }
        MergeTransparency(pixels, width, height, pixelsperrow, asis, colourkey, plane ? &lock : nullptr,
                          copy);
        if (plane) UnlockBitMapPixels(&lock);
        source = copy;
    }
    videobitmaprequestinfo request{};
    request.pixels = source;
    request.sourcewidth = width, request.sourceheight = height;
    request.operation = VIDEOREQ_COPY;
    request.display = display;
    bitmapinfo *made =
        AllocPixelBitMap(width, height, BMF_VIDEO | (transparent ? BMF_TRANSPARENT : 0), &request);
    FreeMemory(copy);
    if (!made) {
        const displayadapterinfo *adapter = GetDisplayAdapter();
        if (adapter && (adapter->flags & ADAPTERF_SOFTWAREFALLBACK)) {
            *fallback = 1;
            return 0;
        }
        return ERR_BITMAP;
    }
    // The plane now lives in the video bitmap's alpha bytes; without a video bitmap it stays the caller's,
    // who makes a software picture with it.
    if (plane) {
        FreeAlphaBitMap(plane);
        *alphaplane = nullptr;
    }
    *bitmap = made;
    return 0;
}

}  // namespace qv
