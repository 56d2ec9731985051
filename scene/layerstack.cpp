/*
 * Keeps the stack of layers in a BGPic: a doubly linked list from bottom to top, into which
 * records are inserted, replaced, looked up by the object they show, and removed. AddStackLayer
 * builds a record with one graphics item, links it, and either completes the insertion or unwinds
 * it; DeleteLayer and FreeStackLayers take records out again. Buttons, clip regions, object data
 * and names hang off the records, so they are handed over or released before the memory goes. Once
 * layers are gone, FreePendingObjects frees objects that were kept only for them. Drawing is left
 * to the redraw functions, which are given the areas that changed.
 */
#include "scene/layerstack.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "display/events/buttons.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/outputselect.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layertransform.h"
#include "scene/layervideo.h"

namespace qv {

// Position 1 puts the layer at the bottom, 2 and up puts it above the layer at position - 1, and 0
// or less puts it on top. With A, B, C in the stack, position 3 finds B and the result is A, B,
// new, C; position 9 finds nothing and falls back to the top. The layer must not be linked yet.
void InsertLayer(bgpicinfo *bgpic, qvLayer *layer, int32_t position) {
    qvLayer *below = nullptr;  // the layer the new one goes above; NULL at the bottom
    if (position == 1) {
        below = nullptr;
    } else if (position >= 2) {
        below = GetLayerByIndex(bgpic, position - 1);
        if (!below) below = bgpic->layers.last;
    } else {
        below = bgpic->layers.last;
    }
    // In an empty stack both neighbours are NULL, so the two assignments at the end set first and
    // last to the new layer.
    qvLayer *above = below ? below->next : bgpic->layers.first;
    layer->prev = below, layer->next = above;
    (below ? below->next : bgpic->layers.first) = layer;
    (above ? above->prev : bgpic->layers.last) = layer;
}

// An insert position above 0 in the options overrides the argument. It is cut to one past the
// present count and written back to the options: with 3 layers, 9 becomes 4. It has to run before
// the layer is linked, or the count would be one too high.
int32_t ResolveInsertPosition(const bgpicinfo *bgpic, displayoptionsinfo *O, int32_t position) {
    if (!O || O->insertpos <= 0) return position;
    const int32_t top = CountLayers(bgpic) + 1;
    if (O->insertpos > top) O->insertpos = top;
    return O->insertpos;
}

// The name is checked against the linked layers without regard to case, so AddStackLayer calls
// this before it links the new record. On any error the layer keeps the name it had.
int32_t AssignLayerName(bgpicinfo *bgpic, qvLayer *layer, const char *name) {
    // The scan stops one past the limit, which is enough to tell that a name is too long without
    // reading further.
    const size_t length = strnlen(name, LAYERNAME_MAX + 1);
    if (length > static_cast<size_t>(LAYERNAME_MAX)) return ERR_NAMETOOLONG;
    for (const qvLayer *l = bgpic->layers.first; l; l = l->next)
        if (l->name && CompareNoCase(l->name, name) == 0) return ERR_NAMEUSED;
    // The copy is made before the old name is freed, so running out of memory changes nothing.
    auto *copy = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (!copy) return ERR_MEM;
    memcpy(copy, name, length + 1);
    FreeMemory(layer->name);
    layer->name = copy;
    return 0;
}

namespace {

// A layer's insertion area is refreshed unless it is a plain opaque layer put on top (its caller drew it).
bool NeedsRefreshAfterInsert(const qvLayer *layer, bool positional) {
    return positional || !IsIdentityMatrix(&layer->T.matrix) || HasActiveFilters(layer->filters) ||
           layer->transparency || layer->shadow.on || layer->border.on;
}

// The items go first because freeing them reads the layer's type. The layer must be out of the
// list by now, since neighbours would keep pointing at it.
void FreeLayerRecord(vmstateinfo *vm, qvLayer *layer) {
    FreeLayerItems(vm, layer);
    FreeMemory(layer);
}

// The shadow and border the options give a new layer.
void TakeShadowAndBorder(qvLayer *layer, const displayoptionsinfo &O) {
    layer->shadow = {O.shadow.shadow,
                     O.shadow.shadowcolor,
                     O.shadow.shadowsize,
                     O.shadow.shadowdir,
                     O.shadow.shadowradius,
                     O.shadow.shadowsigma,
                     0};
    layer->border = {O.border, O.bordercolor, O.bordersize, 0};
}

// Gives the kind of object that may be left without a user when a layer of this type goes; 0 means
// there is nothing to look for, and DeleteLayer then skips the search.
int32_t PendingKindOfType(int32_t type) {
    switch (type) {
        case LAYER_BRUSH:
        case LAYER_BRUSHPART:
            return PENDING_BRUSHES;
        case LAYER_ANIM:
            return PENDING_ANIMS;
        case LAYER_TEXTOBJECT:
            return PENDING_TEXTOBJECTS;
        case LAYER_BGPICPART:
            return PENDING_BGPICS;
        case LAYER_VIDEO:
            return PENDING_VIDEOS;
        default:
            return 0;
    }
}

}  // namespace

void FreeItemGraphics(vmstateinfo *vm, layeriteminfo *item) {
    FreeBitMapTriple(item->bitmap, item->mask, item->alpha);
    FreeBitMapTriple(item->effectbitmap, item->effectmask, item->effectalpha);
    FreeBitMapTriple(item->filteredbitmap, item->filteredmask, item->filteredalpha);
    FreeBitMapTriple(item->borderbitmap, item->bordermask, item->borderalpha);
    FreeItemShadowCache(item);
    // Only a region marked as an own copy belongs to the item. Other regions, such as the one
    // AddStackLayer takes from the BGPic, are merely pointed at and must survive.
    if (item->clipregion && item->clipregion->owncopy) {
        FreeClipRegionCopy(vm, item->clipregion);
        FreeMemory(item->clipregion);
    }
    item->clipregion = nullptr;
}

// Frees the graphics, the type's private data and then the record. The type must be the one the
// item was made for, since it selects the hook that knows the layout of typedata.
void FreeLayerItem(vmstateinfo *vm, int32_t type, layeriteminfo *item) {
    if (!item) return;
    FreeItemGraphics(vm, item);
    if (item->typedata) {
        const layertypeinfo *ops = GetLayerType(type);
        if (ops && ops->freetypedata) ops->freetypedata(vm, item);
        item->typedata = nullptr;
    }
    FreeMemory(item);
}

void FreeLayerItems(vmstateinfo *vm, qvLayer *layer) {
    // base, unscaled and current may all name one item, as they do after AddStackLayer, or up to
    // three different ones. They are collected first so that the walk doesn't touch freed items,
    // and the walk has to give each distinct item once, or it would be freed twice.
    layeriteminfo *items[3] = {};
    int32_t n = 0;
    ForEachLayerItem(layer, [&](layeriteminfo *item) { items[n++] = item; });
    for (int32_t i = 0; i < n; i++)
        FreeLayerItem(vm, layer->type, items[i]);
    layer->base = layer->unscaled = layer->current = nullptr;
    FreeMemory(layer->name);
    layer->name = nullptr;
    FreeObjectDataList(vm, layer->data);
    layer->data = nullptr;
}

// Takes over the bitmaps and the item: on failure they are freed here, and the caller must not use
// them again. The order is to fill the record, link it, take over from a replaced layer, rebuild
// the graphics, delete the replaced layer and refresh. *out is NULL unless the call succeeds.
int32_t AddStackLayer(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t x,
                      int32_t y, int32_t width, int32_t height, const transforminfo *T, displayoptionsinfo *O,
                      bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, layeriteminfo *item,
                      int32_t position, int32_t flags, qvLayer **out) {
    if (out) *out = nullptr;
    auto *layer = static_cast<qvLayer *>(AllocateMemory(sizeof(qvLayer), 1));
    if (!item) {
        // A new item is placed where the layer is drawn.
        item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
        if (item) item->x = x, item->y = y, item->basewidth = width, item->baseheight = height;
    }
    // The bitmaps are not attached to the item yet, so they have to be freed separately.
    if (!layer || !item || !bgpic) {
        FreeMemory(layer);
        FreeBitMapTriple(bitmap, mask, alpha);
        FreeLayerItem(vm, type, item);
        return bgpic ? ERR_MEM : ERR_WRONGUSAGE;
    }
    static std::atomic<uint64_t> serials{0};
    // Counting is atomic, so layers added on different threads can't get the same serial; the
    // first one is 1.
    layer->serial = ++serials;
    layer->type = type;
    item->bitmap = bitmap, item->mask = mask, item->alpha = alpha;
    item->anchoredx = item->x, item->anchoredy = item->y;
    item->drawnx = x, item->drawny = y;
    item->drawnwidth = width, item->drawnheight = height;
    // One item plays all three roles until a rebuild gives the layer separate ones.
    layer->base = layer->unscaled = layer->current = item;
    // Valid only while the layer is not in the list; after InsertLayer, errors must go through
    // unlinkandfail.
    auto fail = [&](int32_t error) {
        FreeLayerRecord(vm, layer);
        return error;
    };
    if (O) {
        layer->transparency = O->transparency;
        TakeShadowAndBorder(layer, *O);
        memcpy(layer->filters, O->filters, sizeof layer->filters);
        if (O->name[0])
            if (int32_t error = AssignLayerName(bgpic, layer, O->name)) return fail(error);
        if (O->hidden) flags |= ADDLAYER_HIDDEN;
        position = ResolveInsertPosition(bgpic, O, position);
    } else {
        displayoptionsinfo D{};
        GetDefaultDisplayOptions(&D);
        TakeShadowAndBorder(layer, D);
    }
    layer->geometricfilter = HasGeometricFilter(layer->filters);
    layer->hidden = flags & ADDLAYER_HIDDEN ? 1 : 0;
    const displayarrayinfo *display = CurrentDisplay();
    // Pending is set only for a visible layer whose BGPic is both the selected output and the one
    // the display shows.
    if (!layer->hidden && display && display->outputkind == OUTPUT_BGPIC && CurrentOutput() == bgpic &&
        display->shownbgpic == bgpic)
        layer->pending = 1;
    // The region is shared with the BGPic, not copied. A replacement gets its region from the old
    // layer further down.
    if (!(flags & ADDLAYER_REPLACE)) item->clipregion = bgpic->clipregion;
    bgpic->layerschanged = 1;
    if (T) {
        layer->T = *T;
        // The transform may carry another anchor, so the corners set above are worked out again
        // from the anchor point; lines keep the corners they were given.
        if (type != LAYER_LINE)
            MoveLayerItem(item, layer, item->x, item->y, item->basewidth, item->baseheight);
    } else {
        GetDefaultTransform(&layer->T);
    }
    // The two ids start equal, but RedirectStackLayers changes only id. UndoLayer compares
    // sourceid and so still finds the layer by the object it was made from.
    if (id) layer->id = layer->sourceid = *id;

    const int32_t count = CountLayers(bgpic);
    // Counted before linking. With 3 layers, position 4 is still positional (3 >= 3), while
    // position 5 just means on top.
    const bool positional = position == 1 || (position >= 2 && count >= position - 1);
    InsertLayer(bgpic, layer, position);
    qvLayer *old = nullptr;
    // The new layer went in at the old one's position and pushed it up by one: replacing position
    // 2 of A, B, C gives A, new, B, C, so next is B, the layer to replace. Without a next layer
    // there is nothing to replace.
    if (positional && (flags & ADDLAYER_REPLACE) && layer->next) {
        old = layer->next;
        flags |= ADDLAYER_REPLACING;
        // Buttons are moved over now, because deleting the old layer later frees the button still
        // bound to it.
        for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
            if (b->layer == old) b->layer = layer;
        item->clipregion = old->base ? old->base->clipregion : nullptr;
        if (old->base && old->base->clipregion && old->base->clipregion->owncopy)
            old->base->clipregion = nullptr;  // the new item owns the copy now
        layer->nocliptransform = old->nocliptransform;
        // The list is moved, not shared, since freeing the old record frees its data.
        layer->data = old->data, old->data = nullptr;
    }
    // The handed-over parts must go back before the new record is freed, as freeing it would
    // destroy an owned region and the object data that the old layer needs again.
    auto unlinkandfail = [&](int32_t error) {
        UnlinkLayer(bgpic, layer);
        if (old) {
            // The replacement is undone: what the old record handed over goes back to it.
            for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
                if (b->layer == layer) b->layer = old;
            if (old->base) old->base->clipregion = item->clipregion, item->clipregion = nullptr;
            old->data = layer->data, layer->data = nullptr;
        }
        return fail(error);
    };
    if (!IsIdentityMatrix(&layer->T.matrix)) {
        if (int32_t error = RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH)) return unlinkandfail(error);
        // The graphics have just been rebuilt for the transform, so the display rebuild below is
        // skipped.
        flags &= ~ADDLAYER_CALLERDRAWS;
    }
    if (flags & ADDLAYER_CALLERDRAWS) {
        if (ScalingDisplay(bgpic)) {
            // A replacement is rebuilt without a refresh because the old layer is still in the
            // stack at this point.
            const int32_t mode = REBUILD_DISPLAY | REBUILD_NEWLAYER | (old ? REBUILD_NOREFRESH : 0);
            if (int32_t error = RebuildLayerGraphics(vm, layer, mode)) return unlinkandfail(error);
        }
    }
    if (old) {
        if (flags & ADDLAYER_KEEPPOSITIONS) {
            auto keep = [](layeriteminfo *to, const layeriteminfo *from) {
                if (!to || !from) return;
                to->x = from->x, to->y = from->y;
                to->anchoredx = from->anchoredx, to->anchoredy = from->anchoredy;
                to->drawnx = from->drawnx, to->drawny = from->drawny;
            };
            keep(layer->base, old->base);
            // Positions are copied only into items that are distinct, so an item shared between
            // roles keeps the values from the first copy.
            if (layer->unscaled != layer->base) keep(layer->unscaled, old->unscaled);
            if (layer->current != layer->unscaled) keep(layer->current, old->current);
        }
        if (flags & ADDLAYER_KEEPFILTERS) {
            layer->geometricfilter = old->geometricfilter;
            memcpy(layer->filters, old->filters, sizeof layer->filters);
            BuildLayerFilterCache(vm, layer, layer->base, 0);
        }
        // These are the last steps that can fail. The hold is tested before asynchronous draws are
        // notified, so a held layer is refused without disturbing them; after the deletion there
        // is no old layer to return to.
        if (IsObjectHeld(vm, old)) return unlinkandfail(ERR_LOCKEDOBJ);
        if (int error = NotifyAsyncDraws(0, old)) return unlinkandfail(error);
        // Neither bounds nor a refresh are asked for, and the last 0 leaves the video alone.
        DeleteLayer(vm, bgpic, old, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    // A call with the replace flag gets no refresh here, even if it found no layer to replace.
    if (!layer->hidden && !(flags & ADDLAYER_REPLACE) && NeedsRefreshAfterInsert(layer, positional))
        RefreshLayer(vm, bgpic, layer, 0);
    if (out) *out = layer;
    return 0;
}

// The counterpart of the refresh at the end of AddStackLayer: layers with a transform, filters,
// transparency, shadow or border were refreshed there, so only plain ones are shown here.
void ShowAddedLayer(vmstateinfo *vm, qvLayer *layer) {
    if (!layer || layer->hidden || NeedsRefreshAfterInsert(layer, false)) return;
    if (bgpicinfo *bgpic = FindBGPicOfLayer(layer)) RefreshLayer(vm, bgpic, layer, 0);
}

// The reported rectangle is that of the current item including border and shadow, taken before
// anything is freed. With a list the area is only noted for later; without one it is composed
// again at once. The caller checks holds and asynchronous draws beforehand, as UndoLayer does.
void DeleteLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int32_t norefresh, int32_t *x, int32_t *y,
                 int32_t *width, int32_t *height, rectctrlinfo *list, int32_t stopvideo) {
    rectinfo bounds{};
    if (x || y || width || height || !norefresh) GetLayerBounds(vm, layer, layer->current, &bounds);
    if (x) *x = bounds.x;
    if (y) *y = bounds.y;
    if (width) *width = bounds.width;
    if (height) *height = bounds.height;
    const int32_t type = layer->type;
    if (!norefresh) {
        // The layer is still linked while its area is composed again, so it poses as having no
        // object to be left out of the picture. The real type must be back before the record is
        // freed, because it selects the hook for the private data.
        layer->type = LAYER_NOOBJECT;
        if (list) {
            AddDirtyRect(list, bounds.x, bounds.y, bounds.width, bounds.height, 1);
        } else {
            RecomposeRect(vm, bgpic, bounds);
        }
        layer->type = type;
    }
    if (stopvideo) StopLayerVideo(vm, layer);
    FreeLayerButton(vm, bgpic, layer);
    UnlinkLayer(bgpic, layer);
    FreeLayerRecord(vm, layer);
    bgpic->layerschanged = 1;
    // The layer may have been the last user of its object. Its type was saved above because the
    // record no longer exists here.
    if (int32_t kinds = PendingKindOfType(type)) FreePendingObjects(vm, kinds);
}

// Returns 0 when layers can be used with the selected output, else the error naming what stands in
// the way. For brush and layer outputs the selection tells whether an anim or a brush is meant.
int32_t CheckLayerOutput(const displayarrayinfo *display) {
    if (!display) return ERR_NOLAYERS;
    switch (display->outputkind) {
        case OUTPUT_ALPHACHANNEL:
            return ERR_SELECTALPHACHANNEL;
        case OUTPUT_MASK:
            return ERR_SELECTMASK;
        case OUTPUT_ANIM:
            return ERR_SELECTANIM;
        case OUTPUT_BRUSH:
        case OUTPUT_LAYER:
            return display->selection && display->selection->selectedtype == SELECT_ANIM ? ERR_SELECTANIM
                                                                                         : ERR_SELECTBRUSH;
        default:
            return display->layers ? 0 : ERR_NOLAYERS;
    }
}

// Removes the n-th match counted from the top: with matches at positions 2, 4 and 7, n = 2 removes
// the one at 4. If there are fewer matches, or n is below 1, it returns 0 and leaves the output
// values untouched.
int32_t UndoLayer(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t n,
                  int32_t norefresh, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    if (int32_t error = CheckLayerOutput(CurrentDisplay())) return error;
    if (!bgpic) return 0;
    int32_t seen = 0;
    for (qvLayer *l = bgpic->layers.last; l; l = l->prev) {
        if (l->type != type || l->sourceid.number != id->number || l->sourceid.handle != id->handle) continue;
        if (++seen != n) continue;
        // Both refusals come before DeleteLayer, which doesn't test for them itself.
        if (IsUsedByAsyncDraw(l)) return ERR_REMADLAYER;
        if (IsObjectHeld(vm, l)) return ERR_LOCKEDOBJ;
        DeleteLayer(vm, bgpic, l, norefresh, x, y, width, height, nullptr, 1);
        bgpic->layerschanged = 1;
        return 0;
    }
    return 0;
}

void FreeStackLayers(vmstateinfo *vm, bgpicinfo *bgpic, int32_t freepending) {
    if (!bgpic) return;
    // Takes the first layer until the list is empty, so no pointer into a freed record is
    // followed. Nothing is redrawn.
    while (qvLayer *layer = bgpic->layers.first) {
        UnlinkLayer(bgpic, layer);
        StopLayerVideo(vm, layer);
        // A button bound to the layer would point at freed memory.
        FreeLayerButton(vm, bgpic, layer);
        FreeLayerRecord(vm, layer);
    }
    if (freepending) FreePendingObjects(vm, PENDING_ALL);
}

void FreePendingObjects(vmstateinfo *vm, int32_t kinds) {
    // Freeing a BGPic frees its layers, which come back here: the outer call finishes the work.
    static bool busy = false;
    if (busy) return;
    busy = true;
    if (kinds & PENDING_BRUSHES) FreeOrphanedBrushes(vm);
    if (kinds & PENDING_BGPICS) FreeOrphanedBGPics(vm);
    // These kinds are freed through the hooks of their layer type; a type without hooks is passed
    // over.
    for (auto [kind, type] : {std::pair{int32_t(PENDING_ANIMS), LAYER_ANIM},
                              {int32_t(PENDING_TEXTOBJECTS), LAYER_TEXTOBJECT},
                              {int32_t(PENDING_VIDEOS), LAYER_VIDEO}})
        if (const layerobjectopsinfo *ops = GetLayerObjectOps(type);
            (kinds & kind) && ops && ops->freeorphans)
            ops->freeorphans(vm);
    // Runs whatever kinds were asked for, since a layer of any type can have held a region.
    FreeOrphanClipRegions(vm);
    busy = false;
}

namespace {

bool SameObject(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

// Whether the layer shows the object: LAYER_BRUSH also matches brush parts; CLIPREGION matches a layer
// whose items draw through the region id->handle.
bool LayerShows(qvLayer *layer, int32_t type, const qvidinfo *id) {
    if (type == CLIPREGION) {
        bool uses = false;
        ForEachLayerItem(layer, [&](const layeriteminfo *item) {
            // The test for NULL keeps a NULL handle from matching items that have no region.
            uses = uses || (item->clipregion && item->clipregion == id->handle);
        });
        return uses;
    }
    const bool typematches = layer->type == type || (type == LAYER_BRUSH && layer->type == LAYER_BRUSHPART);
    return typematches && SameObject(layer->id, *id);
}

}  // namespace

// Searches the BGPics in list order and their layers from the bottom, and stops at the first
// match. bgpic and layer are written only then, and either may be NULL.
int32_t IsObjectShownByLayer(int32_t type, const qvidinfo *id, const qvLayer *ignore, bgpicinfo **bgpic,
                             qvLayer **layer) {
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        for (qvLayer *l = b->layers.first; l; l = l->next) {
            if (l == ignore || !LayerShows(l, type, id)) continue;
            if (bgpic) *bgpic = b;
            if (layer) *layer = l;
            return 1;
        }
    return 0;
}

int32_t RedirectStackLayers(int32_t type, const qvidinfo *id, void *newhandle) {
    // Regions are not redirected: the result only says whether some layer already draws through
    // the new one.
    if (type == CLIPREGION) {
        const qvidinfo region{0, newhandle};
        return IsObjectShownByLayer(CLIPREGION, &region, nullptr, nullptr, nullptr);
    }
    const qvidinfo target = *id;  // id may point into a layer that is redirected
    int32_t redirected = 0;
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        for (qvLayer *l = b->layers.first; l; l = l->next) {
            if (!LayerShows(l, type, &target)) continue;
            // The number becomes 0, so from here on the layer is matched by its handle alone.
            l->id = {0, newhandle};
            // A video layer's record link follows its id: the video code finds the layer's video by it.
            if (l->type == LAYER_VIDEO) l->video = newhandle;
            redirected = 1;
        }
    return redirected;
}

// Clears the pointers to this region in the layers of the listed BGPics, so that none is left
// dangling when the region goes. Those items then have no clip region.
void ReleaseClipRegionInLayers(const clipregioninfo *region) {
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        for (qvLayer *l = b->layers.first; l; l = l->next)
            ForEachLayerItem(l, [region](layeriteminfo *item) {
                if (item->clipregion == region) item->clipregion = nullptr;
            });
}

// Succeeds at once if layers are already on. Otherwise asynchronous draws, double buffering,
// another selected output or sprites on the shown BGPic each refuse the switch with their own
// error, and the first one found is returned.
int32_t EnableLayers(displayarrayinfo *display) {
    if (!display) return ERR_WRONGUSAGE;
    if (display->layers) return 0;
    if (HasAsyncDrawOnDisplay(display)) return ERR_LAYERSWITCH;
    if (display->swdoublebuffer || display->hwdoublebuffer || display->dbsuspended)
        return ERR_ENDDOUBLEBUFFER;
    if (display->outputkind != OUTPUT_DISPLAY) return ERR_LAYERSON;
    if (display->shownbgpic && display->shownbgpic->sprites) return ERR_NOSPRITES;
    display->layers = 1;
    return 0;
}

namespace {
// Stays NULL until SetLayerXYFrameHandler is called; until then SetLayerXYFrame returns
// ERR_NOLAYERS.
layerxyframefunc XYFrameHandler = nullptr;
}

void SetLayerXYFrameHandler(layerxyframefunc handler) {
    XYFrameHandler = handler;
}

int32_t SetLayerXYFrame(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t frame,
                        int32_t norefresh) {
    return XYFrameHandler ? XYFrameHandler(vm, layer, x, y, frame, norefresh) : ERR_NOLAYERS;
}

}  // namespace qv
