/*
 * Routes layer operations through a table of function pointers and keeps the basic handling of a
 * background picture's layer list. SetLayerOps installs the table; until then Ops is null and the
 * forwarding functions use their fallbacks. Each forwarder tests both the table and the entry it
 * needs, then does nothing, returns 0 or returns an error code when either is absent. Where a call
 * hands over bitmaps or an item, the fallback frees them, so the caller gives them up in both
 * cases. The list functions and ComputeLayerMatrix work directly on their arguments and need no
 * table.
 */
#include "graphics/layerops.h"

#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"

namespace qv {

namespace {
// Shared by the forwarders and read without a lock.
const layeropsinfo *Ops = nullptr;
}  // namespace

// Only the pointer is kept, so the table must outlive its use here. Passing null brings the
// fallbacks back.
void SetLayerOps(const layeropsinfo *ops) {
    Ops = ops;
}

// A null bgpic counts as having no layers.
int32_t CountLayers(const bgpicinfo *bgpic) {
    int32_t count = 0;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next)
        count++;
    return count;
}

// Positions start at 1, so 0 can mean not found. Unnamed layers are skipped but still counted, and
// the first match wins: with an unnamed layer, then "a", then "A", looking for "A" gives 2.
int32_t FindLayerByName(const bgpicinfo *bgpic, const char *name) {
    int32_t n = 1;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next, n++)
        if (l->name && CompareNoCase(l->name, name) == 0) return n;
    return 0;
}

qvLayer *GetLayerByIndex(const bgpicinfo *bgpic, int32_t n) {
    if (!bgpic || n < 1) return nullptr;
    qvLayer *l = bgpic->layers.first;
    // The decrement comes before the test, so n = 3 takes two steps and stops on the third layer.
    // An n past the end runs off the list and gives null.
    while (l && --n > 0)
        l = l->next;
    return l;
}

// Compares addresses without reading through layer, so a pointer that is not in the list is
// acceptable. Not found is -1 here, unlike the 0 of FindLayerByName.
int32_t GetLayerIndex(const bgpicinfo *bgpic, const qvLayer *layer) {
    int32_t n = 1;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next, n++)
        if (l == layer) return n;
    return -1;
}

// The layer must not be in a list already, because its links are overwritten without telling its
// old neighbours.
void AppendLayer(bgpicinfo *bgpic, qvLayer *layer) {
    layer->next = nullptr;
    layer->prev = bgpic->layers.last;
    (bgpic->layers.last ? bgpic->layers.last->next : bgpic->layers.first) = layer;
    // The tail moves last: the two steps before it still need the old one, which is null for an
    // empty list, where the layer becomes first as well.
    bgpic->layers.last = layer;
}

// Takes the layer out without freeing it. It must belong to this bgpic: a layer with both links
// null is treated as the sole member, so first and last would become null and the whole list would
// be lost.
void UnlinkLayer(bgpicinfo *bgpic, qvLayer *layer) {
    (layer->prev ? layer->prev->next : bgpic->layers.first) = layer->next;
    (layer->next ? layer->next->prev : bgpic->layers.last) = layer->prev;
    layer->next = layer->prev = nullptr;
}

void RedrawDisplayRect(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, bitmapinfo *target,
                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
    if (Ops && Ops->redrawdisplayrect)
        Ops->redrawdisplayrect(vm, display, bgpic, target, x, y, width, height, flags);
}

void RefreshDisplayRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t flags) {
    if (Ops && Ops->refreshdisplayrect) Ops->refreshdisplayrect(vm, display, x, y, width, height, flags);
}

int32_t AddLayer(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t x, int32_t y,
                 int32_t width, int32_t height, const transforminfo *T, displayoptionsinfo *O,
                 bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, layeriteminfo *item,
                 int32_t position, int32_t flags, qvLayer **out) {
    // Cleared ahead of the dispatch, so the fallback also leaves null in *out.
    if (out) *out = nullptr;
    if (Ops && Ops->addlayer)
        return Ops->addlayer(vm, bgpic, type, id, x, y, width, height, T, O, bitmap, mask, alpha, item,
                             position, flags, out);
    // The caller has handed these over, so refusing the layer must still release them.
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
    FreeMemory(item);
    return ERR_NOLAYERS;
}

void FreeAllLayers(vmstateinfo *vm, bgpicinfo *bgpic, int32_t freepending) {
    if (Ops && Ops->freealllayers) Ops->freealllayers(vm, bgpic, freepending);
}

int32_t RebuildBGPicLayers(vmstateinfo *vm, displayarrayinfo *display) {
    // display is tested here because the call below reads its shownbgpic.
    if (!Ops || !Ops->rebuildbgpiclayers || !display) return 0;
    return Ops->rebuildbgpiclayers(vm, display, display->shownbgpic);
}

int32_t ResetBGPicGraphics(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, int32_t realloc) {
    if (!Ops || !Ops->resetbgpicgraphics) return 0;
    return Ops->resetbgpicgraphics(vm, display, bgpic, realloc);
}

int32_t GetLayerItemBitMaps(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t filtered,
                            int32_t effect, int32_t frame, bitmapinfo **bitmap, bitmapinfo **mask,
                            bitmapinfo **alpha, int32_t *width, int32_t *height, imagesourceinfo **source) {
    if (Ops && Ops->getlayeritembitmaps)
        return Ops->getlayeritembitmaps(vm, layer, item, filtered, effect, frame, bitmap, mask, alpha, width,
                                        height, source);
    // The output pointers are not written on this path, so callers must check the code before
    // using them.
    return ERR_WRONGUSAGE;
}

void ReplaceLayerGraphics(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                          int32_t flags) {
    if (Ops && Ops->replacelayergraphics) {
        Ops->replacelayergraphics(vm, layer, x, y, width, height, bitmap, mask, alpha, flags);
        // Returning here matters: the graphics now belong to the called function, and falling
        // through would free them a second time.
        return;
    }
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
}

void MarkDisplayRectDirty(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
    if (Ops && Ops->markdisplayrectdirty) Ops->markdisplayrectdirty(vm, display, x, y, width, height);
}

void AddLayerDirtyRect(vmstateinfo *vm, rectctrlinfo *list, qvLayer *layer, layeriteminfo *item) {
    if (Ops && Ops->addlayerdirtyrect) Ops->addlayerdirtyrect(vm, list, layer, item);
}

int32_t EnableDisplayLayers(displayarrayinfo *display) {
    if (Ops && Ops->enabledisplaylayers) return Ops->enabledisplaylayers(display);
    return ERR_NOLAYERS;
}

void RefreshDirtyRects(vmstateinfo *vm, displayarrayinfo *display, const rectctrlinfo *list) {
    if (Ops && Ops->refreshdirtyrects) Ops->refreshdirtyrects(vm, display, list);
}

int32_t IsObjectUsedByLayer(int32_t type, const qvidinfo *id, const qvLayer *ignore, bgpicinfo **bgpic,
                            qvLayer **layer) {
    if (Ops && Ops->isobjectusedbylayer) return Ops->isobjectusedbylayer(type, id, ignore, bgpic, layer);
    // Reports the object as unused; *bgpic and *layer are left as the caller set them.
    return 0;
}

int32_t RedirectLayersToObject(int32_t type, const qvidinfo *id, void *newhandle) {
    if (Ops && Ops->redirectlayerstoobject) return Ops->redirectlayerstoobject(type, id, newhandle);
    return 0;
}

void ForgetClipRegionInLayers(const clipregioninfo *region) {
    if (Ops && Ops->releaseclipregion) Ops->releaseclipregion(region);
}

int32_t UpdateVideoLayerFrame(vmstateinfo *vm, displayarrayinfo *display, qvLayer **layer,
                              bitmapinfo *frame) {
    if (Ops && Ops->updatevideolayerframe) return Ops->updatevideolayerframe(vm, display, layer, frame);
    // The frame is given up by the caller even when no layer can take it, while *layer stays
    // unchanged.
    FreePixelBitMap(frame);
    return ERR_WRONGUSAGE;
}

void ComputeLayerMatrix(transforminfo *T, int32_t width, int32_t height) {
    // An explicit matrix is taken as it is, and size, scale, rotation and the width and height
    // passed in play no part. Otherwise the matrix is built from them, so it has to be computed
    // again after any of them changes.
    if (T->explicitflag) {
        T->matrix = T->explicitmatrix;
        return;
    }
    MakeTransformMatrix(&T->matrix, T->width, T->height, width, height, T->scalex, T->scaley, T->rotate);
}

}  // namespace qv
