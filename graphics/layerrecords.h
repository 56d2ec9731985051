// The layer record and the layer item record of a BGPic's layer stack. The stack's operations live above
// this folder (scene/); the records are here because the picture store, the display code and the graphics
// core walk the stacks and read what a layer shows.
#pragma once
#include <cstdint>

#include "graphics/displayoptions.h"
#include "kernel/objects.h"

namespace qv {

struct bgpicinfo;
struct bitmapinfo;
struct clipregioninfo;
struct imagesourceinfo;

// Layer types: the type of the object a layer shows. LAYER_NOOBJECT marks a layer the redraw skips for
// the moment.
enum : int32_t {
    LAYER_BRUSH = 3,
    LAYER_ANIM = 4,
    LAYER_NOOBJECT = 7,
    LAYER_TEXTOBJECT = 8,
    LAYER_TEXTOUT = 9,
    LAYER_PRINT = 11,
    LAYER_BRUSHPART = 12,
    LAYER_BGPICPART = 13,
    LAYER_BOX = 14,
    LAYER_CIRCLE = 15,
    LAYER_ELLIPSE = 16,
    LAYER_LINE = 17,
    LAYER_POLYGON = 27,
    LAYER_ARC = 31,
    LAYER_VECTORPATH = 49,
    LAYER_VIDEO = 50,
    LAYER_TYPECOUNT = 51,  // types are below this
};

// What a layer draws. A layer names up to three items: the base item (as made, without the layer's
// transform), the unscaled item (the base item transformed) and the current item (the unscaled item scaled
// for the display); any of them may be the same record.
struct layeriteminfo {
    bitmapinfo *bitmap, *mask, *alpha;                          // own graphics; none: the object's
    bitmapinfo *effectbitmap, *effectmask, *effectalpha;        // drawn instead while an effect runs
    bitmapinfo *filteredbitmap, *filteredmask, *filteredalpha;  // cache: the graphics filtered
    bitmapinfo *borderbitmap, *bordermask, *borderalpha;        // cache: the border
    bitmapinfo *shadowalpha;                                    // cache: the shadow's alpha map
    bitmapinfo *shadowfill;  // cache: the shadow's colour as large as its alpha map, for masked clip regions
    clipregioninfo *clipregion;  // drawn through; owned when clipregion->owncopy is set
    int32_t x, y;                // where the script put it (the anchor point)
    int32_t basewidth, baseheight;
    int32_t drawnx, drawny;
    int32_t anchoredx, anchoredy;
    int32_t drawnwidth, drawnheight;
    int32_t borderx, bordery;  // how far the border image reaches left of and above the drawn corner
    int32_t borderwidth, borderheight;
    int32_t partx, party;  // into the source picture of BRUSHPART, BGPICPART and VIDEO layers
    // Type data.
    int32_t frame;            // ANIM: the frame shown, from 0
    imagesourceinfo *source;  // the vector picture the own graphics were made from, not owned; or NULL
    void *typedata;           // text, shape and path items: owned, copied and freed by their type's table
};

struct layershadowinfo {
    int32_t on;
    uint32_t color;  // 0xAARRGGBB
    int32_t size, direction;
    double radius, sigma;
    int32_t fade;  // 0 none; n: drawn at (n - 1) / 255 of its opacity
};

struct layerborderinfo {
    int32_t on;
    uint32_t color;  // 0xAARRGGBB
    int32_t size;
    int32_t fade;
};

struct qvLayer {
    qvLayer *next, *prev;
    int32_t type;             // LAYER_*
    qvidinfo id;              // the object drawn; a private copy's id once the layer has one
    qvidinfo sourceid;        // the id given when the layer was made (UndoLayer matches on it)
    int32_t hidden;           // 1: not drawn
    int32_t pending;          // 1: made while its BGPic was the selected output: drawn once it ends
    int32_t transparency;     // 0 opaque .. 255
    char *name;               // owned, or NULL
    int32_t effectprepared;   // a transition put its pictures into the current item
    int32_t effecttarget;     // a transition draws this layer: it keeps its record and items meanwhile
    int32_t nocliptransform;  // the item's clip region is not transformed with the layer
    // Marks a transition leaves on a layer that stood in for a BGPic: it ran a display-only or a scroll
    // effect on it (never cleared).
    int32_t emudisplayonly, emuscroll;
    transforminfo T;  // the layer's transform with its anchor
    layershadowinfo shadow;
    layerborderinfo border;
    layerfilterinfo filters[LAYERFILTER_COUNT];
    int32_t geometricfilter;  // a filter that moves pixels is enabled
    objectdatainfo *data;     // owned
    layeriteminfo *base, *unscaled, *current;
    const void *video;  // the video record a VIDEO layer shows, set by the video code
    // Unique to this layer for the whole run: a freed layer's memory can come back as a new layer, so what
    // must name one layer across script calls (the selected output) keeps this beside the address.
    uint64_t serial;
};

// The layer stack's list operations, for code below the layer stack.
// The number of layers in the BGPic's stack; 0 for NULL.
int32_t CountLayers(const bgpicinfo *bgpic);
// Appends the layer on top; unlinks it.
void AppendLayer(bgpicinfo *bgpic, qvLayer *layer);
void UnlinkLayer(bgpicinfo *bgpic, qvLayer *layer);
// The 1-based position of the layer with the name (case ignored), 0 when none has it.
int32_t FindLayerByName(const bgpicinfo *bgpic, const char *name);
// The n-th layer from the bottom, or NULL.
qvLayer *GetLayerByIndex(const bgpicinfo *bgpic, int32_t n);
// The layer's 1-based position in the stack, -1 when it is not in it.
int32_t GetLayerIndex(const bgpicinfo *bgpic, const qvLayer *layer);

// Calls f for the layer's base item, its unscaled item when another record, and its current item when
// neither of those.
template <typename F>
void ForEachLayerItem(qvLayer *layer, F f) {
    if (layer->base) f(layer->base);
    if (layer->unscaled && layer->unscaled != layer->base) f(layer->unscaled);
    if (layer->current && layer->current != layer->base && layer->current != layer->unscaled)
        f(layer->current);
}

}  // namespace qv
