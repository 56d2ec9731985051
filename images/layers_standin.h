// stand-in (kernel/standins.h): the layer and sprite services that the BGPic store calls, until the layer
// and sprite libraries exist. A layer here is the least the store asks of one: what it shows and the clip
// region its item draws through. Nothing makes layers but tests, which fill a BGPic's layer list; freeing,
// rebuilding and resetting layers and sprite instances do nothing.
#pragma once
#include <cstdint>

#include "display/records.h"

namespace qv {

struct vmstateinfo;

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
};

// Appends the layer on top of the BGPic's stack; unlinks it.
void AppendLayer(bgpicinfo *bgpic, qvLayer *layer);
void UnlinkLayer(bgpicinfo *bgpic, qvLayer *layer);
// The number of layers in the stack of the output record, 0 for NULL.
int32_t CountLayers(const bgpicinfo *bgpic);

// Do nothing until layers and sprites exist.
void FreeAllLayers(vmstateinfo *vm, bgpicinfo *bgpic, int32_t flag);
void FreeSpriteInstances(vmstateinfo *vm, bgpicinfo *bgpic);
void RebuildBGPicLayers(vmstateinfo *vm, displayarrayinfo *display);
void ResetBGPicGraphics(vmstateinfo *vm, bgpicinfo *bgpic);

}  // namespace qv
