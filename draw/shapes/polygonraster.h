// Polygon rasterisation into pixel bitmaps, masks and alpha planes (filled, outlined with a width, lines,
// anti-aliased or not) through OpenCV's C drawing functions, and the composition of shape, edge and
// shadow coverage into a shape's bitmaps.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

struct clipregioninfo;

// Draws count (x, y) points, relative to the coverage image of width x height placed at (x, y) in the
// target, into the target (a pixel bitmap, or with rawtargetbytesperrow a raw buffer of rawformat; NULL
// draws only mask and alpha), the mask (mask mode) and the alpha plane (255 - transparency), each a bitmap
// or, with its raw bytes per row, raw memory. A fill bitmap the target's size supplies the pixels instead
// of the colour. line draws the segment from points 0 to 1 with the thickness; filled fills the even-odd
// polygon; otherwise a closed outline of the line width. Thickness or line width above 255, an empty image
// or a target that cannot be locked draw nothing. Drawing stays inside a bitmap target and the clip region.
void RasterizePolygon(int32_t x, int32_t y, int32_t width, int32_t height, void *target,
                      const int32_t *points, int32_t count, uint32_t colour, int32_t transparency,
                      int32_t maskmode, int32_t filled, void *mask, void *alpha, const clipregioninfo *clip,
                      bitmapinfo *fillbitmap, int32_t line, int32_t thickness, int32_t antialias,
                      int32_t linewidth, int32_t rawmaskbytesperrow, int32_t rawalphabytesperrow,
                      int32_t rawtargetbytesperrow, int32_t rawformat);

// A zeroed alpha plane of width x height holding the polygon filled with anti-aliased edges (255 inside).
// NULL when it cannot be made; an empty polygon leaves it zero.
bitmapinfo *FillAntialiasedCoverage(const int32_t *points, int32_t count, int32_t width, int32_t height);

// Composes shape coverage, and the edge coverage when the edge is on, into the pixel bitmap and the alpha
// plane (totalwidth x totalheight): shadow at the east and south margins, edge at the west and north ones,
// the shape at (shapex, shapey), each with its colour and transparency. fillbitmap, the shape coverage's
// size, supplies the shape's pixels instead of the colour.
struct composeinfo {
    bitmapinfo *shape, *edge;  // coverage planes
    bitmapinfo *pixels, *alpha;
    int32_t shadow, edgeon;
    int32_t west, north, east, south;
    int32_t shapex, shapey;
    int32_t edgewidth, edgeheight, shapewidth, shapeheight, totalwidth, totalheight;
    uint32_t colour, shadowcolour, edgecolour;
    int32_t shadowtransparency, edgetransparency, transparency;
    bitmapinfo *fillbitmap;
};
void ComposeShapeBitmaps(const composeinfo *c);

}  // namespace qv
