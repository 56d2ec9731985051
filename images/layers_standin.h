// stand-in (kernel/standins.h): the layer and sprite services that the BGPic store calls, until the layer
// and sprite libraries exist. A layer here is the least the store asks of one: what it shows and the clip
// region its item draws through. Nothing makes layers but tests, which fill a BGPic's layer list; freeing,
// rebuilding and resetting layers and sprite instances do nothing. Adding a layer records the call and
// keeps the item, so that tests can see what the display routine inserted.
#pragma once
#include <cstdint>

#include "display/records.h"
#include "graphics/displayoptions.h"

namespace qv {

struct vmstateinfo;
struct layeriteminfo;
struct imagesourceinfo;

// Layer types that show a picture of the store.
enum : int32_t {
    LAYER_BRUSH = 3,
    LAYER_PICTURE = 7,  // a whole BGPic or anim
    LAYER_BRUSHPART = 12,
    LAYER_BGPICPART = 13,
    LAYER_VIDEO = 20,
};

struct qvLayer {
    qvLayer *next, *prev;
    int32_t type;                // LAYER_*
    qvidinfo id;                 // the object shown
    clipregioninfo *clipregion;  // the region the item draws through, or NULL
    const void *video;           // the video shown by a LAYER_VIDEO layer
    int32_t selectionmark;       // set while drawing into the BGPic in layer mode
    // What the layer was made from and the graphics it shows now (its own objects) with their place.
    layeriteminfo *item;
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t x, y, width, height;
    int32_t replaceflags;  // the flags of the last ReplaceLayerGraphics
    // What the redraw asks of a layer: skipped while hidden or pending (drawn into the BGPic while it was
    // the selected output, shown when the selection ends), blended at 255 - transparency; the name, owned,
    // that the layer is found by.
    int32_t hidden, pending;
    int32_t transparency;
    char *name;
};

// What a new layer shows: the object (type and id) or, when bitmap is set, the bitmaps the layer owns; the
// part of the object (source x, y) and where it goes, with its geometry and effect options.
struct layeriteminfo {
    int32_t type;
    qvidinfo id;
    int32_t frame;  // of an anim, from 0
    int32_t sx, sy, x, y, width, height;
    transforminfo T;
    displayoptionsinfo O;
    bitmapinfo *bitmap, *mask, *alpha;
    imagesourceinfo *source;  // of a vector picture, or NULL
};

// Flags of AddLayer: 2 the caller draws the new layer itself when it can (the display routine always
// passes it); 0x100 and 0x200 are the layer library's own.
enum : int32_t { ADDLAYER_CALLERDRAWS = 2 };

// One recorded AddLayer call: the item (taken over) on the BGPic at position (-1: on top or where the
// item's options say).
struct addedlayerinfo {
    addedlayerinfo *next;
    bgpicinfo *bgpic;
    layeriteminfo *item;
    int32_t position, flags;
};
// The calls in order, oldest first.
extern addedlayerinfo *AddedLayers;

// Takes the item over and records the call; no layer is made and nothing is drawn. 0 or ERR_MEM (the item
// and its bitmaps are then freed).
int32_t AddLayer(vmstateinfo *vm, bgpicinfo *bgpic, layeriteminfo *item, int32_t position, int32_t flags);
// Frees the recorded calls with their items and bitmaps.
void FreeAddedLayers();

// Appends the layer on top of the BGPic's stack; unlinks it.
void AppendLayer(bgpicinfo *bgpic, qvLayer *layer);
void UnlinkLayer(bgpicinfo *bgpic, qvLayer *layer);
// The number of layers in the stack of the output record, 0 for NULL.
int32_t CountLayers(const bgpicinfo *bgpic);

// The picture a layer's graphics are made from: its item's bitmaps and image source (NULL when none).
void GetLayerItemBitMaps(const qvLayer *layer, bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha,
                         imagesourceinfo **source);
// The layer's graphics (already in place) now lie at x, y with that size; flags as AddLayer's.
void ReplaceLayerGraphics(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t flags);
// T's matrix made again from its scale, rotation and requested size for an object of that size.
void ComputeLayerMatrix(transforminfo *T, int32_t width, int32_t height);
// The area of a layer drawn while its BGPic is selected in layer mode: shown when the selection ends.
void AddLayerDirtyRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height);
// Do nothing until layers and sprites exist.
void FreeAllLayers(vmstateinfo *vm, bgpicinfo *bgpic, int32_t flag);
void FreeSpriteInstances(vmstateinfo *vm, bgpicinfo *bgpic);
void RebuildBGPicLayers(vmstateinfo *vm, displayarrayinfo *display);
void ResetBGPicGraphics(vmstateinfo *vm, bgpicinfo *bgpic);

}  // namespace qv
