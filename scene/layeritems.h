// What a layer draws: the graphics of its items, the filter cache, rendering an item again through its
// type's renderer, and the table in which the drawing libraries register their layer types.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct imagesourceinfo;
struct displayoptionsinfo;

// What the layer stack asks of a layer type that renders its own graphics (text, shapes, paths). Any
// entry may be NULL.
struct layertypeinfo {
    // Draws the layer's object for the item (the layer's current item while it runs) under T and installs
    // the result with ReplaceLayerGraphics. 0 or an error code.
    int32_t (*render)(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *videoframe,
                      const transforminfo *T, int32_t flags);
    // Gives copy (a copy of item by value) its own type data. 0 or ERR_MEM (copy's type data is then
    // NULL).
    int32_t (*copytypedata)(const layeriteminfo *item, layeriteminfo *copy);
    // Frees the item's type data.
    void (*freetypedata)(vmstateinfo *vm, layeriteminfo *item);
    // Builds the item's border cache (bitmaps, offsets and size) in the layer's border colour (without
    // its transparency) and size: 1 when done, 0 to let the picture path build it. The layer stack then
    // applies the colour's transparency and the layer's geometric filters, as to every border.
    int32_t (*buildborder)(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item);
};
// Registers the table (which must outlive the player) for a layer type below LAYER_TYPECOUNT; NULL
// removes it. Types without a table draw nothing unless the layer stack draws them itself (brushes, their
// parts, BGPic parts, anims and videos).
void RegisterLayerType(int32_t type, const layertypeinfo *ops);
const layertypeinfo *GetLayerType(int32_t type);

// What the layers library's style engine asks of a layer type that keeps its own object (shapes). Any
// entry may be NULL.
struct layerstyletypeinfo {
    // Reads the type's keys of the style table at t into item, a copy of the base item of a layer of
    // oldtype with its own type data, which becomes a layer of newtype. *itemchanged is set when the
    // object changed; *shadow and *border become 1 or 0 when the keys switch the layer's shadow or border
    // (else they are left); *placed is set when the keys gave the item a new place (item->x, item->y):
    // the position keys are then not read. 0 or an error code (ERR_MISSINGPARAMTR: a key the new type needs
    // is missing).
    int32_t (*read)(vmstateinfo *vm, int t, int32_t oldtype, int32_t newtype, layeriteminfo *item,
                    int32_t *itemchanged, int32_t *shadow, int32_t *border, int32_t *placed);
    // Sets the type's keys in the table on top of the stack.
    void (*push)(vmstateinfo *vm, int32_t type, const layeriteminfo *item);
    // Gives item, a copy of the old layer's base item with its type data left out (another kind of layer),
    // type data of its own for a layer of newtype, for read to fill in. 0 or ERR_MEM. NULL: no other kind
    // of layer becomes one of this type.
    int32_t (*start)(const qvLayer *old, int32_t newtype, layeriteminfo *item);
    // A new layer of the type drawn from item under T with the options O, replacing the layer at the stack
    // position (which goes with it, leaving its buttons, clip region and data to the new one). 0 or an error
    // code (the old layer then stays).
    int32_t (*recreate)(vmstateinfo *vm, int32_t position, int32_t type, const layeriteminfo *item,
                        const transforminfo *T, displayoptionsinfo *O);
    // Gives item, read as above, the place and untransformed size (x, y, basewidth, baseheight) that a new
    // layer of its object would have, the object staying where the item draws it, so that the layer's
    // transform and later size keys work from the new object's size. 0 or the error drawing it would give.
    int32_t (*place)(vmstateinfo *vm, layeriteminfo *item);
};
// As RegisterLayerType; NULL removes the table.
void RegisterLayerStyleType(int32_t type, const layerstyletypeinfo *ops);
const layerstyletypeinfo *GetLayerStyleType(int32_t type);
// The style bits that text and shape layers share.
enum : uint32_t { STYLEBIT_NORMAL = 1, STYLEBIT_SHADOW = 32, STYLEBIT_EDGE = 64 };
// The style bits of a style table's keys setkey and clearkey (text "fontstyle", shapes "formstyle"): NORMAL
// among the set bits resets the style to NORMAL; SHADOW and EDGE switch the layer's shadow and border
// (*shadow and *border become 1, or 0 through clearkey) without changing the object; the other bits are added
// or removed, and *changed is set.
void ReadLayerStyleBits(vmstateinfo *vm, int t, const char *setkey, const char *clearkey, uint32_t *style,
                        int32_t *changed, int32_t *shadow, int32_t *border);
// The style bits as the table of a layer's style gives them, so that the table read back gives the same
// style: without SHADOW and EDGE (the layer's own "shadow" and "border"), and without NORMAL beside other
// bits (NORMAL given would reset them).
uint32_t LayerStyleBitsForTable(uint32_t style);

// What the layer stack asks of a library above it whose objects layers show (text objects).
struct layerobjectopsinfo {
    // The picture of the object that a layer without graphics of its own shows. 0 or an error code.
    int32_t (*objectbitmaps)(vmstateinfo *vm, qvLayer *layer, bitmapinfo **bitmap, bitmapinfo **mask,
                             bitmapinfo **alpha, int32_t *width, int32_t *height);
    // Frees the objects that the script freed while layers showed them and that no layer shows now.
    void (*freeorphans)(vmstateinfo *vm);
};
// As RegisterLayerType; NULL removes the table.
void RegisterLayerObjectOps(int32_t type, const layerobjectopsinfo *ops);
const layerobjectopsinfo *GetLayerObjectOps(int32_t type);

// The layer's object drawn again into the item under T (never the layer's own transform record). Flags
// are passed to the renderer. 0 or the renderer's error.
int32_t RenderLayerItem(vmstateinfo *vm, qvLayer *layer, bitmapinfo *videoframe, layeriteminfo *item,
                        const transforminfo *T, int32_t flags);

// GetLayerItemBitMaps (graphics/layerops.h).
int32_t GetItemBitMaps(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t filtered, int32_t effect,
                       int32_t frame, bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha,
                       int32_t *width, int32_t *height, imagesourceinfo **source);
// Layers of these types draw from an offset into their object's picture (partx, party).
bool HasPartOffset(int32_t type);
// 1 when a filter that moves pixels is enabled.
int32_t HasGeometricFilter(const layerfilterinfo *slots);
// The item's filter cache, built when the layer has filters and the item none yet.
void BuildLayerFilterCache(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t effect);
// The item's border cache in the layer's border colour and size, built when missing (by the type's table,
// else from the item's picture); left empty when it cannot be had.
void BuildLayerBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item);
// The shape renderer's border of a filled box of width x height drawn under the layer's transform in
// the layer's border colour and size, stored in the item's border cache with its offsets and size: 1 when
// done. Turned or sheared plain pictures take it for their border (NULL: the picture path).
using boxborderfunc = int32_t (*)(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t width,
                                  int32_t height);
void RegisterBoxBorder(boxborderfunc draw);
// The caches freed in one item, or in every distinct item of the layer.
void FreeItemFilterCache(layeriteminfo *item);
void FreeItemShadowCache(layeriteminfo *item);
void FreeLayerFilterCache(qvLayer *layer);
void FreeLayerBorderCache(qvLayer *layer);
void FreeLayerShadowCache(qvLayer *layer);
// The planes of an item's effect buffer (0: none).
enum : int32_t { EFFECT_IMAGE = 0x1, EFFECT_MASK = 0x2, EFFECT_ALPHA = 0x4 };
int32_t EffectPlanesOf(const layeriteminfo *item);
// The item's effect buffer made again, empty, at its drawn size with the planes given (none for 0).
void RenewEffectBuffer(layeriteminfo *item, int32_t planes);
// ReplaceLayerGraphics (graphics/layerops.h): x, y is the drawn corner.
void ReplaceItemGraphics(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t width, int32_t height,
                         bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t flags);

}  // namespace qv
