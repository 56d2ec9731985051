// stand-in (kernel/standins.h): layer lists that tests fill, and layer and sprite services that do nothing.
#include "images/layers_standin.h"

#include "graphics/bitmap.h"
#include "graphics/dirtyrects.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/neighbours_standin.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

// The AddLayer calls in the order they were made. The list owns its records and their items until
// FreeAddedLayers empties it.
addedlayerinfo *AddedLayers = nullptr;

namespace {

void FreeItem(layeriteminfo *item) {
    if (!item) return;
    FreePixelBitMap(item->bitmap);
    FreeMaskBitMap(item->mask);
    FreeAlphaBitMap(item->alpha);
    FreeMemory(item);
}

}  // namespace

// Takes the item over in either case: it is recorded, or freed when memory runs out. The layer
// list of the BGPic itself does not change.
int32_t AddLayer(vmstateinfo *, bgpicinfo *bgpic, layeriteminfo *item, int32_t position, int32_t flags) {
    auto *call = static_cast<addedlayerinfo *>(AllocateMemory(sizeof(addedlayerinfo), 1));
    if (!call) {
        FreeItem(item);
        return ERR_MEM;
    }
    *call = {nullptr, bgpic, item, position, flags};
    addedlayerinfo **link = &AddedLayers;
    while (*link)
        link = &(*link)->next;
    *link = call;
    return 0;
}

void FreeAddedLayers() {
    while (addedlayerinfo *call = AddedLayers) {
        // The head moves on before the record is freed, so the list ends up NULL and ready for new
        // calls.
        AddedLayers = call->next;
        FreeItem(call->item);
        FreeMemory(call);
    }
}

// The layer must not be linked elsewhere, as both its links are overwritten. In an empty list it
// becomes first and last.
void AppendLayer(bgpicinfo *bgpic, qvLayer *layer) {
    layer->next = nullptr;
    layer->prev = bgpic->layers.last;
    if (bgpic->layers.last)
        bgpic->layers.last->next = layer;
    else
        bgpic->layers.first = layer;
    bgpic->layers.last = layer;
}

// A missing neighbour means an end of the list: taking A out of A, B sets layers.first to B and
// B's prev to NULL. The layer must belong to this BGPic, and it is not freed.
void UnlinkLayer(bgpicinfo *bgpic, qvLayer *layer) {
    (layer->prev ? layer->prev->next : bgpic->layers.first) = layer->next;
    (layer->next ? layer->next->prev : bgpic->layers.last) = layer->prev;
    layer->next = layer->prev = nullptr;
}

int32_t CountLayers(const bgpicinfo *bgpic) {
    int32_t count = 0;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next)
        count++;
    return count;
}

void GetLayerItemBitMaps(const qvLayer *layer, bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha,
                         imagesourceinfo **source) {
    // The pointers handed out still belong to the item; a layer without an item gives four NULLs.
    const layeriteminfo *item = layer->item;
    *bitmap = item ? item->bitmap : nullptr;
    *mask = item ? item->mask : nullptr;
    *alpha = item ? item->alpha : nullptr;
    *source = item ? item->source : nullptr;
}

// Just stores the new place, size and flags in the layer; no picture is rebuilt.
void ReplaceLayerGraphics(vmstateinfo *, qvLayer *layer, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t flags) {
    layer->x = x, layer->y = y, layer->width = width, layer->height = height;
    layer->replaceflags = flags;
}

void ComputeLayerMatrix(transforminfo *T, int32_t width, int32_t height) {
    if (T->explicitflag) return;  // a matrix the script gave stays
    MakeTransformMatrix(&T->matrix, T->width, T->height, width, height, T->scalex, T->scaley, T->rotate);
}

void AddLayerDirtyRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height) {
    AddDirtyRect(&display->dirty, x, y, width, height, 0);
}

// Does nothing, so layers linked by AppendLayer and records in AddedLayers remain for the test to
// clear.
void FreeAllLayers(vmstateinfo *, bgpicinfo *, int32_t) {}
void FreeSpriteInstances(vmstateinfo *, bgpicinfo *) {}
void RebuildBGPicLayers(vmstateinfo *, displayarrayinfo *) {}
void ResetBGPicGraphics(vmstateinfo *, bgpicinfo *) {}

}  // namespace qv
