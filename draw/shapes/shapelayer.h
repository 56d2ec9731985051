// Shape layers: what a layer keeps of the shape it shows, so that the layer stack can draw it again for
// a new transform or display scale.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct shapeinfo;
struct drawstyleinfo;
struct displayoptionsinfo;

// The item's type data: the shape as it was requested, made again for the item's place and T with the
// layer's graphics replaced. 0 or the renderer's error (ERR_WRONGUSAGE without type data).
int32_t RenderShapeLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *videoframe,
                         const transforminfo *T, int32_t flags);
// The type data for a layer item placed at itemx, itemy from a request the renderer has resolved; NULL
// when memory runs out. Freed by the item's type (RegisterShapeLayers).
void *MakeShapeLayerData(const shapeinfo *request, int32_t itemx, int32_t itemy);
// The fill keys of a style table at t for shape and path layers: "formstyle" and "formstyleclear" (SHADOW
// and EDGE switch the layer's shadow and border: *shadow and *border become 1 or 0, else they are left),
// "fillstyle", the gradient's style, angle and two colours (either colour returns to a two-colour
// gradient), the gradient's shape and colour list when the fill is now a gradient, and the texture brush and
// offsets. *changed is set when the fill changed. 0 or the gradient reader's error.
int32_t ReadLayerFillStyle(vmstateinfo *vm, int t, drawstyleinfo *style, int32_t *changed, int32_t *shadow,
                           int32_t *border);
// The fill keys of the style set in the table on top of the stack.
void PushFillStyleKeys(vmstateinfo *vm, const drawstyleinfo *style);
// Gives a polygon layer item's shape the points (AllocateMemory; taken over) of an outline count pairs long
// and relative to its width x height box, which lies at x, y (the item's place is left to the type's place
// operation). 0, or ERR_WRONGUSAGE (nothing taken) for an item without a shape.
int32_t SetShapeLayerPoints(layeriteminfo *item, double *points, int32_t count, int32_t width, int32_t height,
                            int32_t x, int32_t y);
// Pushes the points of a polygon item's outline (x0, y0, x1, y1 ... from index 0) and their count as the
// table keys "vertices" and "numvertices".
void PushShapeLayerPoints(vmstateinfo *vm, const layeriteminfo *item);
// The shape of a shape or line layer: its draw style and colour. 0 (nothing written) for another kind of
// layer.
int32_t GetShapeLayerStyle(const qvLayer *layer, drawstyleinfo *style, uint32_t *colour);
// Where a line layer's line lies: the smaller x and y of its ends and the box they span (|x2 - x1| + 1 by
// |y2 - y1| + 1) in box (x, y, width, height). The layer's item is larger by the thickness and
// anti-aliasing margins. 0 (nothing written) for another kind of layer.
int32_t GetLineLayerBox(const qvLayer *layer, int32_t box[4]);
// The reader of line layers' draw style, colour and, when box is not NULL, their box (as GetLineLayerBox),
// which GetShapeLayerStyle and GetLineLayerBox ask for a line layer: lines keep data of their own, drawn by
// the draw library. NULL removes it.
using linelayerreader = int32_t (*)(const qvLayer *layer, drawstyleinfo *style, uint32_t *colour,
                                    int32_t box[4]);
void SetLineLayerStyleReader(linelayerreader reader);
// Registers the shape layer types (boxes, circles, ellipses, arcs, polygons) with the layer stack.
void RegisterShapeLayers();

}  // namespace qv
