// Layers as drawing targets: the graphics a selected layer is drawn into, and what the layer needs once
// the drawing ends. A layer is drawn into through a picture of its own, so that other layers and the
// script's own object keep what they show.
#include "scene/library/layertarget.h"

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/transform/transform.h"
#include "images/animrecord.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/outputselect.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "media/anim/animobjects.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"

namespace qv {

namespace {

bool IsRenderedType(int32_t type) {
    switch (type) {
        case LAYER_TEXTOBJECT:
        case LAYER_TEXTOUT:
        case LAYER_PRINT:
        case LAYER_BOX:
        case LAYER_CIRCLE:
        case LAYER_ELLIPSE:
        case LAYER_LINE:
        case LAYER_POLYGON:
        case LAYER_ARC:
        case LAYER_VECTORPATH:
            return true;
        default:
            return false;
    }
}

// The layer's base item drawn without the layer's transform, into the base item itself.
int32_t RenderBaseItem(vmstateinfo *vm, qvLayer *layer) {
    transforminfo T{};
    SetIdentityMatrix(&T.matrix);
    T.scalex = T.scaley = T.textscalex = T.textscaley = 1;
    T.anchorx = layer->T.anchorx, T.anchory = layer->T.anchory;
    T.smoothscale = layer->T.smoothscale;
    layeriteminfo *current = layer->current;
    layer->current = layer->base;
    const int32_t error = RenderLayerItem(vm, layer, nullptr, layer->base, &T, 0x10 | LAYERRENDER_NOREFRESH);
    layer->current = current;
    return error;
}

// A rendered layer (text, shapes, lines, paths) becomes a layer that shows a brush of its own made of its
// untransformed picture. A failure before the switch leaves the layer as it was.
int32_t TurnIntoBrushLayer(vmstateinfo *vm, qvLayer *layer) {
    layeriteminfo *base = layer->base;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    bool copied = false;
    if (layer->type == LAYER_TEXTOBJECT) {
        // The text object's picture stays the object's: the brush gets a copy.
        bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
        int32_t w = 0, h = 0;
        if (int32_t error = GetItemBitMaps(vm, layer, base, 0, 0, -1, &b, &m, &a, &w, &h, nullptr))
            return error;
        if (!b) return ERR_WRONGUSAGE;
        if (int32_t error =
                CopyBitmapArea(b, m, a, 0, 0, w, h, 0, 0, nullptr, nullptr, &bitmap, &mask, &alpha))
            return error;
        copied = true;
    } else {
        if (!base->bitmap) {
            if (int32_t error = RenderBaseItem(vm, layer)) return error;
            if (!base->bitmap) return ERR_WRONGUSAGE;
        }
        bitmap = base->bitmap, mask = base->mask, alpha = base->alpha;
    }
    auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    qvidinfo id{0, reinterpret_cast<void *>(1)};
    brushinfo *brush = nullptr;
    if (!item || AddBrush(&id, BRUSHKIND_RASTER, base->drawnwidth, base->drawnheight, base->drawnwidth, 0,
                          nullptr, bitmap, -1, mask, alpha, nullptr, &brush)) {
        FreeMemory(item);
        if (copied) FreeBitMapTriple(bitmap, mask, alpha);
        return ERR_MEM;
    }
    brush->freed = brush->layerown = 1;
    if (!copied) base->bitmap = base->mask = base->alpha = nullptr;
    // The new picture item keeps the base item's places and sizes and its clip region.
    item->x = base->x, item->y = base->y;
    item->basewidth = base->basewidth, item->baseheight = base->baseheight;
    item->drawnx = base->drawnx, item->drawny = base->drawny;
    item->anchoredx = base->anchoredx, item->anchoredy = base->anchoredy;
    item->drawnwidth = base->drawnwidth, item->drawnheight = base->drawnheight;
    item->clipregion = base->clipregion;
    base->clipregion = nullptr;
    const int32_t oldtype = layer->type;
    layeriteminfo *olds[3] = {};
    int32_t n = 0;
    ForEachLayerItem(layer, [&](layeriteminfo *old) { olds[n++] = old; });
    for (int32_t i = 0; i < n; i++)
        FreeLayerItem(vm, oldtype, olds[i]);
    layer->type = LAYER_BRUSH;
    layer->id = id;
    layer->base = layer->unscaled = layer->current = item;
    // A text object the script freed while only this layer showed it goes now.
    if (oldtype == LAYER_TEXTOBJECT) FreePendingObjects(vm, PENDING_TEXTOBJECTS);
    // The new item is the untransformed picture: a turned or scaled layer, or one on a display that scales
    // its layers, is made again for its transform so that it shows as before. The layer is a brush layer
    // now either way: should this fail (memory), it shows untransformed until the selection's end makes it
    // again.
    bgpicinfo *bgpic = FindBGPicOfLayer(layer);
    if (!IsIdentityMatrix(&layer->T.matrix) || (bgpic && ScalingDisplay(bgpic)))
        RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH);
    return 0;
}

// The shared or script-owned object that layer shows replaced by a private copy for the layer alone.
int32_t OwnBrush(vmstateinfo *vm, qvLayer *layer, brushinfo **out) {
    brushinfo *brush = nullptr;
    if (int32_t error = FindBrush(vm, &layer->id, &brush, FINDBRUSH_FREED)) return error;
    if (!brush->layerown || IsObjectUsedByLayer(LAYER_BRUSH, &layer->id, layer, nullptr, nullptr)) {
        qvidinfo id{0, reinterpret_cast<void *>(1)};
        if (int32_t error = CopyBrushForLayers(vm, brush, &id)) return error;
        if (int32_t error = FindBrush(vm, &id, &brush, FINDBRUSH_FREED)) return error;
        brush->freed = brush->layerown = 1;
        layer->id = id;
        FreePendingObjects(vm, PENDING_BRUSHES);
    }
    // Drawn pixels are the brush now: it is no longer drawn from a vector picture.
    brush->kind = BRUSHKIND_RASTER;
    if (brush->source) ReleaseImageSource(brush->source);
    brush->source = nullptr;
    *out = brush;
    return 0;
}

int32_t OwnAnim(vmstateinfo *vm, qvLayer *layer, animinfo **out) {
    animinfo *anim = nullptr;
    if (int32_t error = FindAnim(vm, &layer->id, &anim, FINDANIM_FREED)) return error;
    if (!anim->layerown || IsObjectUsedByLayer(LAYER_ANIM, &layer->id, layer, nullptr, nullptr)) {
        qvidinfo id{0, reinterpret_cast<void *>(1)};
        if (int32_t error = CloneAnim(vm, anim, &id, &anim)) return error;
        anim->delayedfree = anim->layerown = 1;
        layer->id = id;
        FreePendingObjects(vm, PENDING_ANIMS);
    }
    *out = anim;
    return 0;
}

int32_t OwnBGPic(vmstateinfo *vm, qvLayer *layer, bgpicinfo **out) {
    bgpicinfo *bgpic = nullptr;
    if (int32_t error = FindBGPic(vm, &layer->id, &bgpic, FINDBGPIC_FREED)) return error;
    if (!bgpic->layerown || IsObjectUsedByLayer(LAYER_BGPICPART, &layer->id, layer, nullptr, nullptr)) {
        qvidinfo id{0, reinterpret_cast<void *>(1)};
        if (int32_t error = CopyBGPicForLayers(vm, bgpic, &id)) return error;
        if (int32_t error = FindBGPic(vm, &id, &bgpic, FINDBGPIC_FREED)) return error;
        bgpic->freed = bgpic->layerown = 1;
        layer->id = id;
        FreePendingObjects(vm, PENDING_BGPICS);
    }
    // Drawing goes into the master set, which the layer shows from now on.
    FreeBGPicScaledBitmaps(bgpic);
    *out = bgpic;
    return 0;
}

int32_t GetLayerDrawTarget(vmstateinfo *vm, qvLayer *layer, int32_t frame, layertargetinfo *out) {
    if (IsUsedByAsyncDraw(layer)) return ERR_RENDERADLAYER;
    if (layer->type == LAYER_VIDEO) return ERR_VIDEOLAYER;
    if (IsRenderedType(layer->type)) {
        if (int32_t error = TurnIntoBrushLayer(vm, layer)) return error;
    }
    switch (layer->type) {
        case LAYER_BRUSH:
        case LAYER_BRUSHPART: {
            brushinfo *b = nullptr;
            if (int32_t error = OwnBrush(vm, layer, &b)) return error;
            *out = {b, b->bitmap, b->mask, b->alpha, b->width, b->height};
            return 0;
        }
        case LAYER_ANIM: {
            animinfo *a = nullptr;
            if (int32_t error = OwnAnim(vm, layer, &a)) return error;
            if (frame < 1 || frame > a->framecount) return ERR_ANIMFRAME;
            const animframeinfo &f = a->frames[frame - 1];
            *out = {a, f.image, f.mask, f.alpha, a->width, a->height};
            return 0;
        }
        case LAYER_BGPICPART: {
            layeriteminfo *base = layer->base;
            if (base->bitmap) {
                *out = {base, base->bitmap, base->mask, base->alpha, base->drawnwidth, base->drawnheight};
                return 0;
            }
            bgpicinfo *b = nullptr;
            if (int32_t error = OwnBGPic(vm, layer, &b)) return error;
            *out = {b, b->masterbitmap, b->mastermask, b->masteralpha, b->masterwidth, b->masterheight};
            return 0;
        }
        default:
            return ERR_WRONGUSAGE;
    }
}

void GetLayerSourceSlots(qvLayer *layer, int32_t frame, bitmapinfo ***mask, bitmapinfo ***alpha,
                         bgpicinfo **owner) {
    *mask = *alpha = nullptr;
    *owner = nullptr;
    switch (layer->type) {
        case LAYER_BRUSH:
        case LAYER_BRUSHPART: {
            brushinfo *b = nullptr;
            if (FindBrush(nullptr, &layer->id, &b, FINDBRUSH_FREED)) return;
            *mask = &b->mask, *alpha = &b->alpha;
            return;
        }
        case LAYER_ANIM: {
            animinfo *a = nullptr;
            if (FindAnim(&layer->id, &a, FINDANIM_FREED) || frame < 1 || frame > a->framecount) return;
            *mask = &a->frames[frame - 1].mask, *alpha = &a->frames[frame - 1].alpha;
            return;
        }
        case LAYER_BGPICPART: {
            layeriteminfo *base = layer->base;
            if (base->bitmap) {
                *mask = &base->mask, *alpha = &base->alpha;
                return;
            }
            bgpicinfo *b = nullptr;
            if (FindBGPic(nullptr, &layer->id, &b, FINDBGPIC_FREED)) return;
            *mask = &b->mastermask, *alpha = &b->masteralpha;
            *owner = b;
            return;
        }
        default:
            return;
    }
}

int32_t FinishLayerTarget(vmstateinfo *vm, qvLayer *layer, int32_t frame, int32_t planes) {
    // Another frame of an anim layer than the one it shows changes nothing on screen.
    if (layer->type == LAYER_ANIM && layer->base && frame - 1 != layer->base->frame) return 0;
    if (layer->type == LAYER_BGPICPART && !layer->base->bitmap) {
        // A mask or alpha plane made for drawing belongs to every set of the picture.
        bgpicinfo *b = nullptr;
        if (!FindBGPic(vm, &layer->id, &b, FINDBGPIC_FREED) && b->basebitmap == b->masterbitmap) {
            b->mask = b->basemask = b->mastermask;
            b->alpha = b->basealpha = b->masteralpha;
        }
    }
    bgpicinfo *bgpic = FindBGPicOfLayer(layer);
    if (IsIdentityMatrix(&layer->T.matrix) && !(bgpic && ScalingDisplay(bgpic))) {
        if (planes) FreeLayerShadowCache(layer);
        FreeLayerBorderCache(layer);
        FreeLayerFilterCache(layer);
        if (bgpic) RefreshLayer(vm, bgpic, layer, 0);
        return 0;
    }
    return RebuildLayerGraphics(vm, layer, 0);
}

constexpr layertargetopsinfo LayerTargetOps = {GetLayerDrawTarget, GetLayerSourceSlots, FinishLayerTarget};

}  // namespace

void InstallLayerTargets() {
    SetLayerTargetOps(&LayerTargetOps);
}

void RemoveLayerTargets() {
    SetLayerTargetOps(nullptr);
}

}  // namespace qv
