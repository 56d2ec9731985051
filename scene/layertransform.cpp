#include "scene/layertransform.h"

#include <cmath>
#include <numbers>

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"

namespace qv {

namespace {

bool IsTextType(int32_t type) {
    return type == LAYER_TEXTOBJECT || type == LAYER_TEXTOUT || type == LAYER_PRINT;
}

// A scale factor search for FindMatrixAngle: the first whole degree whose cosine has the sign of v (zero
// counting as positive) and for which v / cosine lies within 0.0001 of w / sine (w / -sine with negate).
bool FindScale(double v, double w, bool negate, double *scale) {
    for (int32_t i = 0; i <= 360; i++) {
        const double angle = (360 - i) * std::numbers::pi / 180;
        const double c = std::cos(angle), s = negate ? -std::sin(angle) : std::sin(angle);
        if ((c >= 0) != (v >= 0)) continue;
        if (std::fabs(v / c - w / s) < 0.0001) {
            *scale = v / c;
            return true;
        }
    }
    return false;
}

}  // namespace

void MagnifyLayerMatrix(transformmatrixinfo *matrix, double fx, double fy) {
    matrix->m[0] *= fx, matrix->m[2] *= fx;
    matrix->m[1] *= fy, matrix->m[3] *= fy;
}

const displayarrayinfo *ScalingDisplay(const bgpicinfo *bgpic) {
    const displayarrayinfo *d = CurrentDisplay();
    if (!d || !d->layerscaled || d->scaledwidth <= 0 || d->scaledheight <= 0 || d->shownbgpic != bgpic)
        return nullptr;
    return d->scalex != 1 || d->scaley != 1 ? d : nullptr;
}

double FindMatrixAngle(transforminfo *T) {
    const double a = T->matrix.m[0], b = T->matrix.m[1], c = T->matrix.m[2], d = T->matrix.m[3];
    if (b == 0 && c == 0) return 0;
    T->generalmatrix = 1;
    double sx = 0, sy = 0;
    if (!FindScale(a, b, false, &sx)) return -0.0001;
    if (!FindScale(d, c, true, &sy)) return -0.0001;
    T->textscalex = sx, T->textscaley = sy;
    if (std::fabs(sx - sy) <= 0.01) T->generalmatrix = 0;
    return 0;
}

namespace {

// RebuildLayerGraphics for a layer of the BGPic (NULL: of none); oldarea, when given, is where the layer was
// shown before a transform pass replaced its items.
int32_t Rebuild(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int32_t mode, const rectinfo *oldarea) {
    layeriteminfo *base = layer->base;
    if (!base) return 0;
    transforminfo T = layer->T;
    if (IsTextType(layer->type)) FindMatrixAngle(&T);
    const displayarrayinfo *display = CurrentDisplay();
    const bool displaypass = mode & REBUILD_DISPLAY;
    double fx = 1, fy = 1;
    if (displaypass && display) {
        fx = display->scalex, fy = display->scaley;
        MagnifyLayerMatrix(&T.matrix, fx, fy);
        T.textscalex *= fx, T.textscaley *= fy;
        if (std::fabs(fx - fy) > 0.01) T.generalmatrix = 1;
    }
    // A new item of the layer's type from the base item, without graphics, caches or clip region.
    auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    if (!item) return ERR_MEM;
    *item = *base;
    item->bitmap = item->mask = item->alpha = nullptr;
    item->effectbitmap = item->effectmask = item->effectalpha = nullptr;
    item->filteredbitmap = item->filteredmask = item->filteredalpha = nullptr;
    item->borderbitmap = item->bordermask = item->borderalpha = nullptr;
    item->shadowalpha = item->shadowfill = nullptr;
    item->clipregion = nullptr;
    item->typedata = nullptr;
    if (base->typedata) {
        const layertypeinfo *ops = GetLayerType(layer->type);
        if (!ops || !ops->copytypedata || ops->copytypedata(base, item)) {
            FreeMemory(item);
            return ERR_MEM;
        }
    }
    layeriteminfo *oldcurrent = layer->current, *oldunscaled = layer->unscaled;
    // The effect buffer stays with what is drawn.
    item->effectbitmap = oldcurrent->effectbitmap, item->effectmask = oldcurrent->effectmask;
    item->effectalpha = oldcurrent->effectalpha;
    oldcurrent->effectbitmap = oldcurrent->effectmask = oldcurrent->effectalpha = nullptr;
    // A display pass after a transform pass refreshes what the display showed before both.
    const bool displayfollows = !displaypass && bgpic && ScalingDisplay(bgpic);
    rectinfo area{};
    bool hadarea = false;
    if (oldarea) {
        area = *oldarea, hadarea = true;
    } else if (!(mode & REBUILD_NEWLAYER)) {
        GetLayerBounds(vm, layer, displaypass || displayfollows ? oldcurrent : oldunscaled, &area);
        hadarea = true;
    }
    // Items the new one replaces, freed once it is made.
    layeriteminfo *freed[2] = {};
    if (displaypass) {
        layer->current = item;
        if (oldcurrent != oldunscaled && oldcurrent != base && !(mode & REBUILD_NEWLAYER))
            freed[0] = oldcurrent;
    } else {
        layer->unscaled = layer->current = item;
        if (oldunscaled != base) freed[0] = oldunscaled;
        // The display's own item is replaced too: the display pass makes it again from the new one.
        if (oldcurrent != oldunscaled && oldcurrent != base) freed[1] = oldcurrent;
    }
    auto freeold = [&] {
        for (layeriteminfo *old : freed)
            FreeLayerItem(vm, layer->type, old);
    };
    auto restore = [&](int32_t error) {
        oldcurrent->effectbitmap = item->effectbitmap, oldcurrent->effectmask = item->effectmask;
        oldcurrent->effectalpha = item->effectalpha;
        item->effectbitmap = item->effectmask = item->effectalpha = nullptr;
        layer->current = oldcurrent, layer->unscaled = oldunscaled;
        FreeLayerItem(vm, layer->type, item);
        return error;
    };
    if (base->clipregion) {
        clipregioninfo *copy = nullptr;
        if (!layer->nocliptransform) {
            // The layer's own matrix (in a display pass already times the display's factors) shapes the
            // region; its place is where the layer's matrix puts it, times the display's factors for the
            // display's item only.
            copy = TransformClipRegion(base->clipregion, &T.matrix, &layer->T.matrix,
                                       displaypass ? CLIPPOSITION_BOUNDS : CLIPPOSITION_UNSCALEDBOUNDS, 0,
                                       T.anchorx, T.anchory);
        } else if (displaypass) {
            // Untransformed by the layer, the region still grows with the display.
            copy = TransformClipRegion(base->clipregion, &T.matrix, &layer->T.matrix, CLIPPOSITION_MATRIX, 1,
                                       T.anchorx, T.anchory);
        }
        item->clipregion = copy ? copy : base->clipregion;
    }
    if (displaypass) {
        item->x = NumberIntegerView(oldunscaled->x * fx), item->y = NumberIntegerView(oldunscaled->y * fy);
        // The object is drawn at its own size through the scaled matrix: its anchor point, not its
        // corner, lands where the display puts the layer's point.
        item->anchoredx = item->x - (oldunscaled->x - oldunscaled->anchoredx);
        item->anchoredy = item->y - (oldunscaled->y - oldunscaled->anchoredy);
        // A line keeps the place it is given here (its renderer leaves the drawn position alone).
        if (layer->type == LAYER_LINE) {
            item->drawnx = NumberIntegerView(oldunscaled->drawnx * fx);
            item->drawny = NumberIntegerView(oldunscaled->drawny * fy);
        }
    }
    const int32_t flags = 0x10 | (displaypass ? LAYERRENDER_DISPLAYPASS : 0) | LAYERRENDER_NOREFRESH;
    if (int32_t error = RenderLayerItem(vm, layer, nullptr, item, &T, flags)) return restore(error);
    if (displayfollows) {
        layer->current = layer->unscaled;
        const int32_t error = Rebuild(vm, bgpic, layer, (mode & REBUILD_NOREFRESH) | REBUILD_DISPLAY,
                                      hadarea ? &area : nullptr);
        freeold();
        return error;
    }
    freeold();
    if (!(mode & REBUILD_NOREFRESH) && bgpic && !layer->hidden && !layer->pending) {
        rectinfo now{};
        GetLayerBounds(vm, layer, layer->current, &now);
        if (hadarea) UnionRects(&now, area);
        RecomposeRect(vm, bgpic, now);
    }
    return 0;
}

}  // namespace

int32_t RebuildLayerGraphics(vmstateinfo *vm, qvLayer *layer, int32_t mode) {
    return layer->base ? Rebuild(vm, FindBGPicOfLayer(layer), layer, mode, nullptr) : 0;
}

int32_t RebuildStackForDisplay(vmstateinfo *vm, displayarrayinfo *, bgpicinfo *bgpic) {
    if (!bgpic) return 0;
    for (qvLayer *l = bgpic->layers.first; l; l = l->next)
        if (int32_t error = Rebuild(vm, bgpic, l, REBUILD_DISPLAY | REBUILD_NOREFRESH, nullptr)) return error;
    return 0;
}

int32_t ResetStackGraphics(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, int32_t realloc) {
    if (!bgpic) return 0;
    ResetBGPicToBase(bgpic);
    // The layers go back to their unscaled items even when the buffers fail: they must match the picture.
    const int32_t error = realloc && display ? AllocDisplayBuffers(display, bgpic) : 0;
    for (qvLayer *l = bgpic->layers.first; l; l = l->next) {
        if (l->current == l->unscaled || l->current == l->base) continue;
        const int32_t planes = EffectPlanesOf(l->current);
        FreeLayerItem(vm, l->type, l->current);
        l->current = l->unscaled;
        if (!planes && !l->effectprepared) continue;
        // An effect that was drawing the layer goes on at the unscaled size.
        if (IsUsedByAsyncDraw(l)) {
            NotifyAsyncDraws(1, l);
        } else if (planes) {
            RenewEffectBuffer(l->current, planes);
        }
    }
    return error;
}

}  // namespace qv
