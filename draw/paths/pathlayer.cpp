// Path layers: each keeps its own copy of the path's stream and style, so that it can be drawn again after
// the script freed or changed the path, at a new transform or display scale.
#include <cstring>

#include "display/adapterdispatch.h"
#include "draw/paths/pathrender.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layertransform.h"

namespace qv {

namespace {

int32_t RenderItemLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                        const transforminfo *T, int32_t flags) {
    auto *d = static_cast<pathiteminfo *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    transforminfo t = *T;
    // The picture is laid out from the item's anchored corner, where the layer stack placed it; a transform
    // turns the path about the anchor point inside that box.
    return RenderPath(vm, 0, layer, item->anchoredx + d->offsetx, item->anchoredy + d->offsety, d, &t,
                      nullptr, flags | PATHF_REDRAW, nullptr, 0);
}

int32_t CopyTypeData(const layeriteminfo *item, layeriteminfo *copy) {
    copy->typedata = nullptr;
    if (!item->typedata) return 0;
    copy->typedata = CopyPathItem(static_cast<const pathiteminfo *>(item->typedata));
    return copy->typedata ? 0 : ERR_MEM;
}

void FreeTypeData(vmstateinfo *, layeriteminfo *item) {
    FreePathItem(static_cast<pathiteminfo *>(item->typedata));
    item->typedata = nullptr;
}

int32_t BuildBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item) {
    const auto *d = static_cast<const pathiteminfo *>(item->typedata);
    if (!d || !layer->border.on) return 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // The border's transparency is the layer stack's to apply, with the other border steps.
    if (RenderPathLayer(vm, layer, d, layer->border.color & 0xFFFFFF, layer->border.size, &x, &y, &w, &h,
                        &bitmap, &mask, &alpha))
        return 0;
    item->borderbitmap = bitmap, item->bordermask = mask, item->borderalpha = alpha;
    // The border image's reach left of and above the drawn picture.
    item->borderx = item->drawnx - (item->anchoredx + d->offsetx + x);
    item->bordery = item->drawny - (item->anchoredy + d->offsety + y);
    item->borderwidth = w, item->borderheight = h;
    return 1;
}

const layertypeinfo PathLayerType = {RenderItemLayer, CopyTypeData, FreeTypeData, BuildBorder};

}  // namespace

pathiteminfo *CopyPathItem(const pathiteminfo *item) {
    auto *copy = static_cast<pathiteminfo *>(AllocateMemory(sizeof(pathiteminfo), 1));
    if (!copy) return nullptr;
    *copy = *item;
    copy->stream = nullptr;
    copy->style.vector.dashes = nullptr, copy->style.vector.numdashes = 0;
    if (item->stream && item->capacity > 0) {
        copy->stream = static_cast<uint8_t *>(AllocateMemory(static_cast<size_t>(item->capacity), 0));
        if (!copy->stream) {
            FreeMemory(copy);
            return nullptr;
        }
        std::memcpy(copy->stream, item->stream, static_cast<size_t>(item->capacity));
    }
    if (!CopyVectorStyleDash(&copy->style.vector, &item->style.vector)) {
        FreePathItem(copy);
        return nullptr;
    }
    return copy;
}

void FreePathItem(pathiteminfo *item) {
    if (!item) return;
    FreeVectorStyleDash(&item->style.vector);
    FreeMemory(item->stream);
    FreeMemory(item);
}

int32_t RenderPathLayer(vmstateinfo *vm, qvLayer *layer, const pathiteminfo *item, uint32_t colour,
                        int32_t bordersize, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                        bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha) {
    pathiteminfo copy = *item;
    copy.colour = colour;
    copy.style.draw.fillstyle = FILLNONE;
    copy.style.draw.formstyle &= ~uint32_t{FORMSTYLE_EDGE | FORMSTYLE_SHADOW};
    copy.style.draw.linewidth = 2 * bordersize;
    transforminfo T = layer->T;
    // On a display that scales its layers the layer is drawn at the display's scale, and so is its border,
    // with the matrix and the placement of the layer's own redraw; the unscaled item (the one owning this
    // path item when the display's item is another) keeps its own size.
    const bool unscaleditem =
        layer->unscaled && layer->unscaled != layer->current && layer->unscaled->typedata == item;
    int32_t flags = 0;
    const displayarrayinfo *display = unscaleditem ? nullptr : ScalingDisplay(FindBGPicOfLayer(layer));
    if (display) {
        MagnifyLayerMatrix(&T.matrix, display->scalex, display->scaley);
        flags = PATHF_DISPLAYSCALE;
    }
    pathrenderresultinfo r{};
    r.outlineonly = item->style.draw.fillstyle == FILLNONE ? 1 : 0;
    if (int32_t error = RenderPath(vm, 0, nullptr, 0, 0, &copy, &T, nullptr, flags, &r, 0)) return error;
    *x = r.xoffset, *y = r.yoffset, *width = r.width, *height = r.height;
    *bitmap = r.bitmap, *mask = nullptr, *alpha = r.alpha;
    return 0;
}

void RegisterPathLayers() {
    RegisterLayerType(LAYER_VECTORPATH, &PathLayerType);
}

}  // namespace qv
