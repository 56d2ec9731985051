// Showing an object on the current output: the transformed copy of a picture, and the routine that puts a
// brush or a rectangle of one onto the display or the selected target with the standard display options.
#pragma once
#include <cstdint>

#include "graphics/displayoptions.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct imagesourceinfo;
struct displayarrayinfo;

// Object types of DisplayObject.
enum : int32_t { SHOW_BRUSH = 3, SHOW_BRUSHPART = 12 };

// The transformed copy of the rectangle (sx, sy, width, height) of a picture (kind 0 raster, 1 vector from
// its image source), and where it lands when the anchor (ax, ay, fractions of the size) of the rectangle
// placed at x, y stays put. The outputs are new objects. 0 or an error code.
int32_t TransformBitmaps(int32_t kind, imagesourceinfo *source, bitmapinfo *bitmap, bitmapinfo *mask,
                         bitmapinfo *alpha, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                         int32_t height, double ax, double ay, const transforminfo *T, int32_t smooth,
                         displayarrayinfo *display, bitmapinfo **outbitmap, bitmapinfo **outmask,
                         bitmapinfo **outalpha, int32_t *outx, int32_t *outy, int32_t *outwidth,
                         int32_t *outheight);

// Shows the object (width and height 0: its own size; whole brushes always use it) at x, y with the
// options table at script argument optindex (0: none). 0 or an error code.
int32_t DisplayObject(vmstateinfo *vm, int32_t type, const qvidinfo *id, int32_t sx, int32_t sy, int32_t x,
                      int32_t y, int32_t width, int32_t height, int32_t optindex);

int DisplayBrush(vmstateinfo *vm);
int DisplayBrushPart(vmstateinfo *vm);

}  // namespace qv
