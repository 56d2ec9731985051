// The primitive drawing operations on one bitmap: fill a rectangle, write or read a pixel or a mask bit,
// draw a one-pixel line, tint a rectangle of a raw buffer, and fill a rectangle with a gradient.
//
// Fills, pixels and lines go to the display adapter when it takes them (a hardware target of an adapter
// that offers hardware bitmaps, or the operation's blit capability bit); otherwise a software kernel runs on
// the locked buffer, clipped to the bitmap. Colours are 0xAARRGGBB; software paths store them in the
// bitmap's format with alpha byte 0.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/kernels/gradient.h"

namespace qv {

// The adapter's result when it takes the fill (-1 when it could not be called), else 0. 24-bit buffers
// are not filled.
int32_t FillBitMapRect(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour);

// With maskflag the bitmap is a mask and colourormode a mask mode (graphics/kernels/maskplane.h):
// MASKINVISIBLE clears the bit, MASKXOR inverts it, MASKAND leaves it, MASKVISIBLE, MASKVANILLACOPY and
// MASKOR set it, other modes do nothing. Otherwise the pixel takes the colour.
void WriteBitMapPixel(bitmapinfo *bitmap, int32_t x, int32_t y, uint32_t colourormode, int32_t maskflag);

// With maskflag the mask bit (0 or 1); otherwise the pixel as 0xRRGGBB. 0 outside the bitmap or when it
// cannot be locked.
uint32_t ReadBitMapPixel(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t maskflag);

// A line of thickness 1 (graphics/kernels/pen.h) in the colour.
void DrawBitMapLine(bitmapinfo *bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

// For plug-ins: the same line on a raw buffer of format 0-7 or 10-13 (stride in pixels), blended by
// alpha (255 paints the colour). Nothing is clipped: the caller vouches for the line.
void DrawPixelLineRaw(void *pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                      int32_t alpha, int32_t format, int32_t stride);

// On a raw buffer (stride in pixels) that the caller has clipped: strength 255 fills the rectangle with
// the colour; any other strength tints it (graphics/kernels/tint.h), 16-bit formats towards the colour's
// RGB565 form. Formats other than 0-7 and 10-13 are left.
void TintPixelRect(void *pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                   int32_t strength, int32_t stride, int32_t format);

// Fills the rectangle, clipped to the bitmap, with the gradient laid over the clipped rectangle; a style
// that RenderGradient does not draw paints it black. A NULL target prints an error line; a failed lock
// draws nothing.
void DrawGradient(bitmapinfo *target, int32_t x, int32_t y, int32_t width, int32_t height,
                  const qvgradientinfo *gradient);

}  // namespace qv
