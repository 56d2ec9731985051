// The drawing pass every back end runs when the window system asks for a view to be drawn, and the
// pixel routines around it: a transparent window's shape, refresh requests from the graphics core, and
// the glyph coverage copies of the text engine. Script thread only.
//
// A display's window shows its backing bitmap (the window bitmap) at the letterbox offset, with black
// margins: 1:1, or scaled to the scale size when the display is auto-scaled (the bitmap then holds the
// finished picture at the BGPic's size). Only during a live resize, after the user
// sized the window and before the pump resized the display (the record's resize-pending flag), the view
// scales the bitmap, always with nearest pixels. Between units and device pixels the back end scales by
// backing factor / coordinate factor (2 with "nativeunits" on a double-density screen): with the display's
// interpolation, nearest unless "smoothscale".
#pragma once
#include <cstdint>

namespace qv {

struct displayarrayinfo;
struct bitmapinfo;

// What a back end draws with. Rectangles are in display units of the view; the painter maps them to its
// device pixels.
struct viewpainterinfo {
    void *context;
    void (*FillBlack)(void *context, int32_t x, int32_t y, int32_t width, int32_t height);
    // The source rectangle of a 32-bit pixel bitmap into the destination rectangle, scaled when the sizes
    // (or the device scale) differ: bilinear when smooth, else nearest. withalpha: the pixels' top byte is
    // their coverage (a transparent window); else they are opaque.
    void (*DrawBitmap)(void *context, bitmapinfo *bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                       int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t smooth, int32_t withalpha);
};

// Draws the view of viewwidth x viewheight units for the dirty rectangle (units).
void DrawDisplayView(displayarrayinfo *display, int32_t viewwidth, int32_t viewheight, int32_t x, int32_t y,
                     int32_t width, int32_t height, const viewpainterinfo *painter);

// A transparent window's buffers from its shape (a 1-bit mask or an alpha plane of the inner size; both
// NULL: an ordinary window). 0, ERR_ALLOCALPHA or ERR_BITMAP.
int32_t CreateWindowBuffers(displayarrayinfo *display, bitmapinfo *mask, bitmapinfo *alpha);
void FreeWindowBuffers(displayarrayinfo *display);
// Composition pixel (dx + i, dy + j) = source pixel (sx + i, sy + j) with the shape's alpha byte at
// (dx + i, dy + j) as its top byte; without a source the alpha goes into the pixel already there.
void ApplyWindowShape(displayarrayinfo *display, bitmapinfo *source, int32_t sx, int32_t sy,
                      bitmapinfo *composition, int32_t dx, int32_t dy, int32_t width, int32_t height);

// The locked 32-bit pixel (x, y) as 0xAARRGGBB, for the painters: formats 10 and 11 with their alpha byte,
// the others opaque.
struct bitmaplockinfo;
uint32_t LoadViewPixel(const bitmaplockinfo *lock, int32_t x, int32_t y);

// The graphics core's RefreshLayerContents on every back end (graphics/platformwindow.h): a rectangle of
// the window bitmap changed (window units), and the back end is asked to draw that part of the view again.
// The rectangle is widened to whole points, so that a one-unit change on a double-density view is kept.
void PlatformRefreshLayerContents(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                  int32_t height);

// 8-bit glyph coverage (src, rows of srcstride bytes) into a 1-bit mask: any coverage above 0 sets the
// bit, 0 leaves it. And the same rectangle byte for byte into an alpha plane.
void CopyGlyphMaskToBits(const uint8_t *src, int32_t sx, int32_t sy, bitmapinfo *mask, int32_t dx, int32_t dy,
                         int32_t width, int32_t height, int32_t srcstride);
void CopyGlyphMaskToAlpha(const uint8_t *src, int32_t sx, int32_t sy, bitmapinfo *alpha, int32_t dx,
                          int32_t dy, int32_t width, int32_t height, int32_t srcstride);

}  // namespace qv
