// The line renderer: one straight line between two points with a thickness, the colour's transparency,
// the draw style's anti-aliasing, a transform and display options, drawn onto the current output, into a
// new line layer, or in place of a line layer's graphics.
#pragma once
#include <cstdint>

#include "draw/vector/drawstyle.h"

namespace qv {

struct vmstateinfo;

// Moves the ends of the segment onto [low, high] on one axis (the first coordinates of each pair); the
// other coordinate is interpolated in exact integer arithmetic and truncated towards zero. 0 when the
// segment lies wholly outside the range (the ends are then left), else 1. Call it once with the x
// coordinates and once with x and y exchanged to clip to a rectangle.
int32_t ClipLineToRange(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2, int32_t low, int32_t high);

// Draws the line from (x1, y1) to (x2, y2) (minx and miny are the smaller coordinates) with the flags of
// RenderShape (draw/shapes/shaperender.h): SHAPEF_REDRAW replaces the graphics of the layer given,
// SHAPEF_REBUILD inserts at the position passed in the layer argument. A thickness outside 1..64 is
// clamped. 0 or an error code (ERR_BITMAP, ERR_ALLOCALPHA, ERR_ALLOCMASK, those of the selection and of
// the layer calls); a line wholly outside the output draws nothing and succeeds.
int32_t DrawLineShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t minx,
                      int32_t miny, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                      int32_t thickness, transforminfo *transform, displayoptionsinfo *options,
                      int32_t flags);

// 1: thin opaque lines go straight onto the display or into a selected target; 0 sends them through
// bitmaps, which give the same pixels.
extern int32_t ThinLineDirectRoute;

// A video drawn directly over the display keeps thin lines off the direct route; a pixel under such a video
// is taken (1: only the display's buffer gets it, the video stays on top), else the caller writes it.
int32_t VideoPlaysOnDisplay(const displayarrayinfo *display);
int32_t WriteVideoPixel(displayarrayinfo *display, int32_t x, int32_t y, uint32_t colour);

// Registers the line layer type with the layer stack.
void RegisterLineLayers();

}  // namespace qv
