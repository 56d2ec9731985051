// The shape renderer: one box, circle, ellipse, arc or polygon drawn with a draw style's fill, edge,
// shadow and anti-aliasing, its transform and its display options, onto the current output, into a new
// shape layer, or in place of an existing shape layer's graphics.
#pragma once
#include <cstdint>

#include "draw/shapes/shapeoutline.h"
#include "graphics/bitmap.h"
#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;

// Flags of a render call; the other bits go on to the layer calls unchanged.
enum : int32_t {
    SHAPEF_INSERTONLY = 0x1,  // insert the layer but draw nothing
    SHAPEF_REBUILD = 0x8,     // rebuild a layer at the request's insert position, draw nothing
    SHAPEF_REDRAW = 0x10,     // the graphics replace those of the request's layer
    SHAPEF_MEASURE = 0x20,    // draw nothing: a new layer's place and untransformed size, into a rectinfo
};

// 1: untransformed square boxes without anti-aliasing go straight onto the display (without edge or
// shadow) or into a selected brush, anim frame, layer, mask or alpha channel when nothing else has to be
// composed over them; 0 sends them through bitmaps, which give the same pixels.
extern int32_t PlainRectDirectRoute;

// 0 or an error code; every bitmap made is handed on or freed.
int32_t RenderShape(vmstateinfo *vm, shapeinfo *request, int32_t flags);

// The request builders. layer and layeritem are used with SHAPEF_REDRAW; with SHAPEF_REBUILD the layer
// argument is the insert position, with SHAPEF_MEASURE the rectinfo written. Sizes and radii <= 0 fail with
// ERR_WRONGUSAGE, sizes no bitmap can hold with ERR_BITMAP. DrawBoxShape clamps the caller's corner levels to
// 0..100.
int32_t DrawBoxShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                     int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t *levels,
                     transforminfo *transform, displayoptionsinfo *options, int32_t flags);
int32_t DrawEllipseShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t type,
                         int32_t x, int32_t y, int32_t xradius, int32_t yradius, uint32_t colour,
                         transforminfo *transform, displayoptionsinfo *options, int32_t flags);
// A negative angle fails with ERR_WRONGUSAGE; equal angles draw nothing and succeed.
int32_t DrawArcShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                     int32_t y, int32_t xradius, int32_t yradius, int32_t start, int32_t end, uint32_t colour,
                     int32_t clockwise, transforminfo *transform, displayoptionsinfo *options, int32_t flags);
// points: count (x, y) pairs relative to the width x height box, closed.
int32_t DrawPolygonShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                         int32_t y, int32_t width, int32_t height, double *points, int32_t count,
                         uint32_t colour, transforminfo *transform, displayoptionsinfo *options,
                         int32_t flags);

// With layers on, the form style becomes the new layer's options: edge and shadow, an unfilled outline
// wider than 1 as a border of half its width, and the colour's transparency byte; each sets needseffects.
void MoveFormStyleToLayerOptions(drawstyleinfo *style, displayoptionsinfo *options, uint32_t *colour);
void ClampCornerLevels(int32_t *levels);

// Fills (or outlines 1 pixel wide) the rectangle in each plane given: the colour into the bitmap, set bits
// into the mask, 255 - transparency into the alpha plane.
void DrawRectToBitmaps(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       bitmapinfo *mask, bitmapinfo *alpha, uint32_t colour, int32_t transparency,
                       int32_t filled);
// Clipped sides of DrawRectOutline.
enum : int32_t { RECTSIDE_LEFT = 1, RECTSIDE_TOP = 2, RECTSIDE_RIGHT = 4, RECTSIDE_BOTTOM = 8 };
// A 1-pixel rectangle outline in the bitmap (tinted at 255 - transparency, no pixel twice), the mask (mask
// mode) and the alpha plane (alpha value); clipped sides are left out.
void DrawRectOutline(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t clipped, uint32_t colour, int32_t transparency,
                     int32_t alphavalue, int32_t maskmode);
// Tiles the style's texture brush over the rectangle (scaled by a pure-scale transform). 0 or the brush
// lookup's error.
int32_t FillShapeTexture(vmstateinfo *vm, bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width,
                         int32_t height, const drawstyleinfo *style, const transforminfo *transform);

// The border of a turned plain picture for the layer stack (RegisterBoxBorder): a filled box of width x
// height grown by the layer's border size in its border colour, under the layer's transform (at the
// display's scale for the display's item), into the item's border cache with the box's place inside it.
// 1 when made, 0 to leave the border to the picture path.
int32_t DrawBoxBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t width, int32_t height);

// The border of a shape layer's item (the layer stack's buildborder), for the shape the item keeps: a filled
// shape's edge outline of the layer's border size, an unfilled one's outline drawn twice the border size
// wide, in the border colour (its transparency left to the layer stack) under the layer's transform, into
// the item's border cache with the picture's place inside it. Anti-aliased when the shape is. 1 when
// made, 0 to leave the border to the picture path.
int32_t DrawShapeBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, const shapeinfo *shape);

// Adds a layer showing the drawn bitmaps (which it takes over; freed on failure) that keeps the shape of
// the request (snapshot) so that the layer stack can draw it again (RenderShapeLayer). 0, ERR_MEM or
// AddLayer's error.
int32_t InsertShapeLayer(vmstateinfo *vm, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                         const transforminfo *transform, const displayoptionsinfo *options,
                         bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, const shapeinfo *snapshot,
                         int32_t position, int32_t flags);
// The same with the type data made by the caller (NULL fails with ERR_MEM); the layer takes it over, and
// on failure the type's own free releases it. id: the object the layer shows (NULL: none).
int32_t InsertLayerWithData(vmstateinfo *vm, int32_t type, int32_t x, int32_t y, int32_t width,
                            int32_t height, const transforminfo *transform, const displayoptionsinfo *options,
                            bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, void *typedata,
                            int32_t position, int32_t flags, const qvidinfo *id = nullptr);
// Finished bitmaps onto the current output at (x, y): the insert effects of the options, the output's
// dirty bookkeeping (a BGPic output only marks the area; a layer-scaled display blits nothing) and the
// blit. The bitmaps stay the caller's.
void ShowShapeBitmaps(vmstateinfo *vm, displayoptionsinfo *options, bitmapinfo *pixels, bitmapinfo **mask,
                      bitmapinfo **alpha, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace qv
