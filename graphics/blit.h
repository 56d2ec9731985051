// Rectangle copies between bitmaps: plain, through a 1-bit mask, blended by an 8-bit alpha plane, a colour
// or texture painted through an alpha plane or a mask, and tiling.
//
// Each copy first offers the work to the display adapter: a hardware target goes to an adapter that offers
// hardware bitmaps; otherwise an adapter whose blit capabilities name the operation gets it; otherwise the
// software kernels run on the locked buffers. Nothing here clips unless its name says so: in software, a
// rectangle that is empty or does not lie inside every bitmap and plane it touches draws nothing. Pixels
// are converted only when the source and target formats differ.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

// The BLTF_OPAQUE and BLTF_PLANEOUTPUT bits (graphics/adapter.h) that the target's selection as the current
// output adds to an adapter's drawing flags.
uint32_t OutputSelectionFlags(const bitmapinfo *target);

void BlitBitMap(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
                int32_t width, int32_t height);

// Copies the source pixels whose mask bit at the source position (sx + i, sy + j) is set.
void BlitMasked(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
                int32_t width, int32_t height, bitmapinfo *mask);

// Blends the source onto the target by the source's alpha plane, addressed at the source position.
void BlitAlpha(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
               int32_t width, int32_t height, bitmapinfo *alpha);

// Software only. Mode COMPOSITE_BLEND, COMPOSITE_COPY or COMPOSITE_OVER (graphics/kernels/alphablend.h);
// the target alpha plane is read by COMPOSITE_OVER only, which without one draws nothing.
void BlitAlphaComposite(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                        int32_t ty, int32_t width, int32_t height, bitmapinfo *sourcealpha,
                        bitmapinfo *targetalpha, int32_t mode);

// The same copies on raw buffers for plug-ins. Strides count pixels; the pixel format (0-7 or 10-13) picks
// the kernel, and other formats draw nothing. Planes are addressed at the source position (the target
// alpha at the target position).
void BlitPixelsRaw(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, void *target, int32_t tx,
                   int32_t ty, int32_t targetstride, int32_t width, int32_t height, int32_t format);
void BlitPixelsMaskedRaw(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, void *target,
                         int32_t tx, int32_t ty, int32_t targetstride, int32_t width, int32_t height,
                         int32_t format, const uint8_t *mask, int32_t maskbytesperrow);
void BlitAlphaCompositeRaw(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, void *target,
                           int32_t tx, int32_t ty, int32_t targetstride, int32_t width, int32_t height,
                           int32_t format, const uint8_t *sourcealpha, int32_t sourcealphabytesperrow,
                           const uint8_t *targetalpha, int32_t targetalphabytesperrow, int32_t mode);

// Modes of BltAlphaChannel.
enum : int32_t {
    ALPHACHANNEL_STENCIL = 0,  // the paint value wherever the alpha is not 0 (also every unknown mode)
    ALPHACHANNEL_BLEND = 1,    // blended by the alpha
    ALPHACHANNEL_MERGE = 2,    // blended, merging into the second alpha plane with intensity value
    ALPHACHANNEL_WRITE = 3,    // blended, writing value * alpha / 255 into the second alpha plane
    ALPHACHANNEL_BLEND2 = 4,   // blended by the alpha, as mode 1
};

// Paints through the alpha plane at (ax, ay) onto the target at (tx, ty): the colour (0xRRGGBB, converted
// to the target's format), or the texture pixel (target format, stride in pixels), or the pixel of the
// source bitmap, each read at the alpha position. alphapixels with alphabytesperrow replace the alpha
// bitmap's own plane. Modes 2 and 3 without a second alpha plane blend as mode 1. A NULL target prints
// an error line and draws nothing.
void BltAlphaChannel(bitmapinfo *alpha, int32_t ax, int32_t ay, bitmapinfo *target, int32_t tx, int32_t ty,
                     int32_t width, int32_t height, uint32_t colour, int32_t mode, bitmapinfo *secondalpha,
                     int32_t value, const void *texture, int32_t texturestride, bitmapinfo *source,
                     const uint8_t *alphapixels, int32_t alphabytesperrow);

// Clips the rectangle against the alpha plane (alphawidth x alphaheight) and the target (targetwidth x
// targetheight) and paints it with BltAlphaChannel. A negative target or alpha position moves the other
// origin by the same amount.
void BltAlphaChannelClipped(bitmapinfo *alpha, int32_t ax, int32_t ay, bitmapinfo *target, int32_t tx,
                            int32_t ty, int32_t width, int32_t height, int32_t alphawidth,
                            int32_t alphaheight, int32_t targetwidth, int32_t targetheight, uint32_t colour,
                            int32_t mode, bitmapinfo *secondalpha, int32_t value, const void *texture,
                            int32_t texturestride, bitmapinfo *source);

// Software only: paints the colour (0xRRGGBB) wherever the mask bit at (mx + i, my + j) is set. maskpixels
// with maskbytesperrow replace the mask bitmap's own plane (glyph masks).
void FillThroughMask(bitmapinfo *mask, int32_t mx, int32_t my, bitmapinfo *target, int32_t tx, int32_t ty,
                     int32_t width, int32_t height, uint32_t colour, const uint8_t *maskpixels,
                     int32_t maskbytesperrow);

// Covers the rectangle with copies of the tile, starting (ox, oy) into the tile; offsets wrap both ways.
// With raw set, target and tile are arrays of 32-bit pixels (the target's rows are width pixels long, the
// tile's tilestride), else bitmaps. A tile size below 1 draws nothing.
void TileBitMap(void *target, int32_t x, int32_t y, int32_t width, int32_t height, const void *tile,
                int32_t ox, int32_t oy, int32_t tilewidth, int32_t tileheight, int32_t raw,
                int32_t tilestride);

}  // namespace qv
