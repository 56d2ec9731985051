// Shape layers: what a layer keeps of the shape it shows, so that the layer stack can draw it again for
// a new transform or display scale.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct shapeinfo;

// The item's type data: the shape as it was requested, made again for the item's place and T with the
// layer's graphics replaced. 0 or the renderer's error (ERR_WRONGUSAGE without type data).
int32_t RenderShapeLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *videoframe,
                         const transforminfo *T, int32_t flags);
// The type data for a layer item placed at itemx, itemy from a request the renderer has resolved; NULL
// when memory runs out. Freed by the item's type (RegisterShapeLayers).
void *MakeShapeLayerData(const shapeinfo *request, int32_t itemx, int32_t itemy);
// Registers the shape layer types (boxes, circles, ellipses, arcs, polygons) with the layer stack.
void RegisterShapeLayers();

}  // namespace qv
