// Fills, pixels, lines, tints and gradients on a single bitmap.
#include "graphics/primitives.h"

#include <cstdio>

#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/pen.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/tint.h"
#include "graphics/planes.h"

namespace qv {
namespace {

// The flags value of RectFill, WritePixel and Line for the target.
uint32_t AdapterDrawFlags(const bitmapinfo *target) {
    // Hardware targets count as video only while the adapter offers video bitmaps; the output
    // selection is looked at for those alone.
    if (!target->hardware || !AdapterOffersVideoBitMaps()) return ADAPTERDRAW_SOFTWARE;
    return OutputSelectionFlags(target) & BLTF_PLANEOUTPUT ? ADAPTERDRAW_VIDEOPLANE : ADAPTERDRAW_VIDEO;
}

// The colour in the adapter's alpha convention, except for a plane selected as output.
uint32_t AdapterDrawColour(uint32_t flags, uint32_t colour) {
    return flags == ADAPTERDRAW_VIDEOPLANE ? colour : ToAdapterColor(colour, 0);
}

// Cuts the rectangle to the locked bitmap; false when nothing is left.
bool ClipToLock(const bitmaplockinfo &lock, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    // ClipRectPair cuts a source and a target together, so the rectangle is passed as both with
    // equal sizes and the target copy is dropped. In a 100 pixel wide lock, x = -3 with width 10
    // becomes x = 0 with width 7.
    int32_t tx = *x, ty = *y;
    return ClipRectPair(x, y, &tx, &ty, width, height, lock.width, lock.height, lock.width, lock.height);
}

// Clips nothing: the rectangle must already lie inside the buffer. stride counts pixels, and a
// format whose pixels are neither 2 nor 4 bytes is left unchanged.
void FillPixels(void *pixels, int32_t stride, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t colour, int32_t format) {
    const uint32_t value = RGBToPixel(colour, format, 0);
    switch (GetFormatBytesPerPixel(format)) {
        case 4:
            FillRect32(pixels, stride, x, y, width, height, value);
            break;
        case 2:
            FillRect16(pixels, stride, x, y, width, height, static_cast<uint16_t>(value));
            break;
        default:
            break;
    }
}

peninfo LinePen(void *pixels, int32_t format, int32_t stride, uint32_t colour, int32_t intensity) {
    // The pen starts zeroed, so clipping is off until the caller sets clipenabled and both clip
    // sizes.
    peninfo pen{};
    pen.pixels = pixels;
    pen.rowlength = stride;
    pen.bytesperpixel = GetFormatBytesPerPixel(format);
    pen.thickness = 1;
    pen.pixelformat = format;
    SetPenColour(&pen, colour);
    pen.intensity = intensity;
    pen.baseintensity = 255;
    return pen;
}

}  // namespace

int32_t FillBitMapRect(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour) {
    if (!bitmap) return 0;
    // The adapter gets the rectangle as the caller gave it; only the software path below cuts it
    // to the bitmap.
    if (AdapterTakes(bitmap, BLITCAP_RECTFILL)) {
        const uint32_t flags = AdapterDrawFlags(bitmap);
        return AdapterRectFill(bitmap->handle, x, y, width, height, AdapterDrawColour(flags, colour), flags);
    }
    scopedlock lock(bitmap, 0);
    if (!lock.Usable() || !ClipToLock(lock.info, &x, &y, &width, &height)) return 0;
    FillPixels(lock.info.pixels, lock.info.rowstride, x, y, width, height, colour, lock.info.pixelformat);
    return 0;
}

void WriteBitMapPixel(bitmapinfo *bitmap, int32_t x, int32_t y, uint32_t colourormode, int32_t maskflag) {
    if (!bitmap) return;
    // A mask is handled before the adapter is asked, and colourormode is then a mode; FillMaskRect
    // ignores a position outside the plane.
    if (maskflag) {
        FillMaskRect(bitmap, x, y, 1, 1, static_cast<int32_t>(colourormode));
        return;
    }
    if (AdapterTakes(bitmap, BLITCAP_WRITEPIXEL)) {
        const uint32_t flags = AdapterDrawFlags(bitmap);
        AdapterWritePixel(bitmap->handle, x, y, AdapterDrawColour(flags, colourormode), flags);
        return;
    }
    scopedlock lock(bitmap, 0);
    if (!lock.Covers(x, y, 1, 1)) return;
    StorePixel(lock.info, x, y, RGBToPixel(colourormode, lock.info.pixelformat, 0));
}

uint32_t ReadBitMapPixel(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t maskflag) {
    if (!bitmap) return 0;
    if (maskflag) {
        planeinfo mask = GetPlane(bitmap);
        if (!PlaneCovers(mask, x, y, 1, 1)) return 0;
        // Bit 7 of a byte is its leftmost pixel: x = 10 reads byte 1 of the row and shifts by 7 -
        // 2 = 5. y is widened before the multiplication so that a large plane's offset does not
        // overflow 32 bits where pointers are 64 bits wide.
        return (mask.pixels[static_cast<ptrdiff_t>(y) * mask.bytesperrow + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    scopedlock lock(bitmap, LOCKF_READ);
    if (!lock.Covers(x, y, 1, 1)) return 0;
    return ReadLockedPixel(&lock.info, x, y);
}

void DrawBitMapLine(bitmapinfo *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (!bitmap) return;
    if (AdapterTakes(bitmap, BLITCAP_LINE)) {
        const uint32_t flags = AdapterDrawFlags(bitmap);
        AdapterLine(bitmap->handle, x1, y1, x2, y2, AdapterDrawColour(flags, colour), flags);
        return;
    }
    scopedlock lock(bitmap, 0);
    if (!lock.Usable()) return;
    // The end points go to the pen unchanged and the pen does the clipping; moving them to the
    // border first could change the line's slope.
    peninfo pen = LinePen(lock.info.pixels, lock.info.pixelformat, lock.info.rowstride, colour, 255);
    pen.clipenabled = 1;
    pen.clipwidth = lock.info.width;
    pen.clipheight = lock.info.height;
    DrawThickLine(&pen, x1, y1, x2, y2);
}

void DrawPixelLineRaw(void *pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                      int32_t alpha, int32_t format, int32_t stride) {
    if (!pixels) return;
    peninfo pen = LinePen(pixels, format, stride, colour, alpha);
    DrawThickLine(&pen, x1, y1, x2, y2);
}

void TintPixelRect(void *pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                   int32_t strength, int32_t stride, int32_t format) {
    if (!pixels || width <= 0 || height <= 0) return;
    const int32_t bytes = GetFormatBytesPerPixel(format);
    // Must come before the branches below, which treat every format without 4 bytes per pixel as
    // 16-bit.
    if (bytes != 2 && bytes != 4) return;
    // Full strength needs no blending; FillPixels also stores the colour in the buffer's own
    // format, not in the RGB565 form used below.
    if (strength == 255) {
        FillPixels(pixels, stride, x, y, width, height, colour, format);
        return;
    }
    tintjobinfo job{pixels, x, y, width, height, colour & 0xFFFFFF, strength, stride, format};
    if (bytes == 4) {
        TintPixels32(&job);
        return;
    }
    // Packs the 8-bit channels into 5, 6 and 5 bits by dropping their low bits: 0xFF8040 gives
    // 0xF800 | 0x400 | 0x8 = 0xFC08.
    job.colour = ((colour >> 3) & 0x1F) | ((colour >> 5) & 0x7E0) | ((colour >> 8) & 0xF800);
    TintPixels16(&job);
}

void DrawGradient(bitmapinfo *target, int32_t x, int32_t y, int32_t width, int32_t height,
                  const qvgradientinfo *gradient) {
    if (!target) {
        std::fputs("ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (!gradient) return;
    scopedlock lock(target, 0);
    // The renderer gets only what is left here, so the gradient is laid over the visible part: x =
    // -10 with width 50 spreads it over 40 pixels.
    if (!lock.Usable() || !ClipToLock(lock.info, &x, &y, &width, &height)) return;
    // The renderer leaves a rectangle alone for a style it does not know; callers hand it new buffers, so
    // the rectangle is made black rather than left showing what the memory held.
    if (!IsRenderedGradientStyle(gradient->style)) {
        FillPixels(lock.info.pixels, lock.info.rowstride, x, y, width, height, 0, lock.info.pixelformat);
        return;
    }
    gradientfillinfo job{lock.info.pixels,
                         lock.info.bytesperpixel,
                         lock.info.pixelformat,
                         x,
                         y,
                         width,
                         height,
                         lock.info.rowstride,
                         gradient};
    RenderGradient(&job);
}

}  // namespace qv
