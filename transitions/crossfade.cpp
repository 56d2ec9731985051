// Crossfade: the new picture fades in over the old one by a level rising from the step size to 255. On a
// target layer the item's alpha is scaled; on the display the pictures are mixed in software, or, with a
// display adapter that blends video bitmaps itself, the composed picture is handed to it each step.
#include <algorithm>
#include <cstring>

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/displayrecords.h"
#include "graphics/drawjob.h"
#include "graphics/geometry.h"
#include "graphics/kernels/transition.h"
#include "graphics/layerrecords.h"
#include "graphics/pixelbuffer.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "graphics/transform/filters.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

// One layer that overlaps the target, as it was: compared bytewise, so every record is zero-filled first.
struct overlapinfo {
    const qvLayer *layer;
    int32_t x, y, width, height;
    bitmapinfo *bitmap, *mask, *alpha;
    bitmapinfo *effectbitmap, *effectmask, *effectalpha;
};

namespace {

struct crossfadestate {
    int32_t level;
    int32_t adapterpath;
    int32_t itemx, itemy;  // the target item's position when the adapter path was chosen
    bitmapinfo *work1, *work2, *work3;
    bitmapinfo *layeralpha;
    int32_t overlaps;
    overlapinfo *records, *current;
};

bool Overlaps(const layeriteminfo *a, const layeriteminfo *b) {
    return BoxesOverlap(a->drawnx, a->drawny, int32_t(FarEdge(a->drawnx, a->drawnwidth)),
                        int32_t(FarEdge(a->drawny, a->drawnheight)), b->drawnx, b->drawny,
                        int32_t(FarEdge(b->drawnx, b->drawnwidth)),
                        int32_t(FarEdge(b->drawny, b->drawnheight)));
}

bool IsShown(const qvLayer *l) {
    return !l->hidden && !l->pending && l->current;
}

// The layers below the target, from the bottom of the stack.
template <typename F>
void ForEachLayerBelow(const qvLayer *layer, F f) {
    const bgpicinfo *stack = FindBGPicOfLayer(layer);
    for (const qvLayer *l = stack ? stack->layers.first : nullptr; l && l != layer; l = l->next)
        if (IsShown(l) && Overlaps(l->current, layer->current)) f(l);
}

// Neither transformed, filtered nor shadowed, and drawn without a clip region: asked of the layer as it is
// now, since a decoration added during the run must end the adapter path.
bool IsPlainLayer(const qvLayer *layer) {
    return !IsDecorated(layer) && layer->unscaled == layer->base && !layer->current->clipregion;
}

int32_t PrepareCrossfadeLayer(effectinfo *e, crossfadestate *s) {
    const int32_t w = e->width, h = e->height;
    layeriteminfo *item = e->layer ? e->layer->current : nullptr;
    if (item) BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, w, h);
    if (!(s->layeralpha = AllocAlphaBitMap(w, h, 0, nullptr, 0))) return ERR_MEM;
    InitEffectAlpha(s->layeralpha, e->sourcemask, e->sourcealpha, w, h);
    return 0;
}

// Whether anything around the layer changed since the adapter path was chosen.
bool SurroundingsChanged(const effectinfo *e, crossfadestate *s) {
    const qvLayer *layer = e->layer;
    const bgpicinfo *stack = FindBGPicOfLayer(layer);
    if (ListOverlappingLayers(layer, nullptr) != s->overlaps) return true;
    ListOverlappingLayers(layer, s->current);
    return std::memcmp(s->records, s->current, sizeof(overlapinfo) * size_t(s->overlaps)) != 0 ||
           !IsPlainLayer(layer) || !IsLayerUnobscured(stack, layer) || layer->current->drawnx != s->itemx ||
           layer->current->drawny != s->itemy || HasAsyncDrawnLayerOverlap(layer);
}

// The adapter path's conditions: a display adapter that blends video bitmaps, and a target it can take.
bool ChooseAdapterPath(effectinfo *e, crossfadestate *s) {
    if (!(QueryVideoCaps(2) & 2) || e->scaleddisplay) return false;
    if (!e->inlayer) {
        const bgpicinfo *output = CurrentOutput();
        const clipregioninfo *region = output ? output->clipregion : nullptr;
        return !e->async && !(region && region->mask) &&
               !(output && IsRectUnderSprites(output, e->x, e->y, e->width, e->height));
    }
    const qvLayer *layer = e->layer;
    if (!layer || !layer->current || !IsPlainLayer(layer) ||
        !IsLayerUnobscured(FindBGPicOfLayer(layer), layer) || HasAsyncDrawnLayerOverlap(layer))
        return false;
    s->itemx = layer->current->drawnx, s->itemy = layer->current->drawny;
    return true;
}

// The composed picture goes onto the display at the area's place, a layer's run included: the adapter
// blends it in there, while the layer's item keeps the new picture for a switch to the software path.
void HandToAdapter(effectinfo *e, bitmapinfo *composed) {
    const bgpicinfo *output = CurrentOutput();
    SafeBlt(e->context, composed, 0, 0, e->targetbitmap, e->x, e->y, e->width, e->height, e->width, e->height,
            e->outputwidth, e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), nullptr,
            nullptr, output ? output->clipregion : nullptr);
}

// The software frame in one pass for three 32-bit pictures of one format: the new picture copied into work
// and the old one mixed into it by 255 - level, without the copy. False, with nothing drawn, for any other.
bool MixPicturesInto(bitmapinfo *fresh, bitmapinfo *old, bitmapinfo *work, int32_t level, int32_t w,
                     int32_t h) {
    scopedlock from(fresh, LOCKF_READ), mix(old, LOCKF_READ), to(work, 0);
    if (!from.Covers(0, 0, w, h) || !mix.Covers(0, 0, w, h) || !to.Covers(0, 0, w, h)) return false;
    const bitmaplockinfo &n = from.info, &o = mix.info, &t = to.info;
    if (t.bytesperpixel != 4 || n.pixelformat != t.pixelformat || o.pixelformat != t.pixelformat)
        return false;
    const mixjobinfo job{o.pixels, n.pixels, nullptr, 0};
    MixPixelsInto32(&job, t.pixels, t.rowstride, w, h, 255 - level, t.pixelformat, o.rowstride, n.rowstride,
                    0);
    return true;
}

}  // namespace

int32_t HasAsyncDrawnLayerOverlap(const qvLayer *layer) {
    int32_t found = 0;
    ForEachLayerBelow(layer, [&](const qvLayer *l) { found |= IsUsedByAsyncDraw(l) ? 1 : 0; });
    return found;
}

int32_t ListOverlappingLayers(const qvLayer *layer, overlapinfo *records) {
    int32_t count = 0;
    ForEachLayerBelow(layer, [&](const qvLayer *l) {
        if (records) {
            overlapinfo &r = records[count];
            std::memset(&r, 0, sizeof r);
            const layeriteminfo *item = l->current;
            r.layer = l;
            r.x = item->drawnx, r.y = item->drawny, r.width = item->drawnwidth, r.height = item->drawnheight;
            r.bitmap = item->bitmap, r.mask = item->mask, r.alpha = item->alpha;
            r.effectbitmap = item->effectbitmap, r.effectmask = item->effectmask,
            r.effectalpha = item->effectalpha;
        }
        count++;
    });
    return count;
}

int32_t CrossfadeEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    layeriteminfo *item = e->inlayer && e->layer ? e->layer->current : nullptr;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(crossfadestate))) return error;
        auto *s = static_cast<crossfadestate *>(e->routinestate);
        e->speed = e->speed <= 0 ? 10 : std::min(e->speed, 120);
        s->adapterpath = ChooseAdapterPath(e, s);
        if (s->adapterpath && e->inlayer) {
            s->overlaps = ListOverlappingLayers(e->layer, nullptr);
            const size_t bytes = sizeof(overlapinfo) * size_t(std::max(s->overlaps, 1));
            s->records = static_cast<overlapinfo *>(AllocateMemory(bytes, 1));
            s->current = static_cast<overlapinfo *>(AllocateMemory(bytes, 1));
            if (!s->records || !s->current) return ERR_MEM;
            ListOverlappingLayers(e->layer, s->records);
        }
        if (s->adapterpath) {
            for (bitmapinfo **b : {&s->work1, &s->work2, &s->work3})
                if (!(*b = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_MEM;
            BlitBitMap(e->oldpicture, 0, 0, s->work2, 0, 0, w, h);
            BlitBitMap(e->oldpicture, 0, 0, s->work3, 0, 0, w, h);
            SafeBlt(e->context, e->newpicture, 0, 0, e->inlayer && e->reverse ? s->work2 : s->work3, 0, 0, w,
                    h, w, h, w, h, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, e->sourcemask, e->sourcealpha,
                    nullptr);
            e->blitflags = SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES;
        } else if (!e->inlayer && !(s->work1 = AllocPixelBitMap(w, h, 0, nullptr))) {
            return ERR_BITMAP;
        }
        if (e->inlayer) {
            if (int32_t error = PrepareCrossfadeLayer(e, s)) return error;
        }
        e->totalsteps = GetEffectStepCount(255, e->speed, 1);
        return 0;
    }
    auto *s = static_cast<crossfadestate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    if (seek) {
        s->level = EffectSeekOffset(e->currentstep, e->speed);
        FreeAlphaBitMap(s->layeralpha);
        s->layeralpha = nullptr;
        s->adapterpath = 0;
        if (int32_t error = PrepareCrossfadeLayer(e, s)) return error;
    } else {
        RevealEffectLayer(e);
        s->level = AdvanceEffectPosition(s->level, e->speed);
    }
    if (s->level >= 255) {
        s->level = 255;
        *done = 1;
    }
    const int32_t l = e->reverse ? 255 - s->level : s->level;
    e->fadelevel = l;
    bool display = !e->inlayer;
    if (e->inlayer) {
        if (item && s->layeralpha) ScaleAlphaPlane(s->layeralpha, item->effectalpha, h, l);
        if (s->adapterpath && SurroundingsChanged(e, s)) s->adapterpath = 0;
        display = s->adapterpath;
    }
    if (display && s->work1) {
        if (s->adapterpath) {
            BlitBitMap(s->work3, 0, 0, s->work1, 0, 0, w, h);
            if (*done) e->blitflags = SAFEBLT_DISPLAYFIRST;
            HandToAdapter(e, s->work1);
        } else {
            if (s->level == 255 || !MixPicturesInto(e->newpicture, e->oldpicture, s->work1, s->level, w, h)) {
                BlitBitMap(e->newpicture, 0, 0, s->work1, 0, 0, w, h);
                if (s->level < 255)
                    MixBitmaps(s->work1, e->oldpicture, nullptr, 0, 0, 0, 0, w, h, 255 - s->level, nullptr, w,
                               h);
            }
            DrawEffectPicture(e, s->work1, nullptr, nullptr, 0, 0, w, h);
        }
    }
    if (seek) return 0;
    if (!s->adapterpath && !e->quiet) {
        if (e->inlayer)
            PresentEffectItem(e);
        else
            PresentEffectStepEnd(e);
    }
    e->currentstep++;
    return 0;
}

void FreeCrossfadeEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<crossfadestate *>(e->routinestate);
    if (!s) return;
    for (bitmapinfo **b : {&s->work1, &s->work2, &s->work3}) {
        FreePixelBitMap(*b);
        *b = nullptr;
    }
    FreeAlphaBitMap(s->layeralpha);
    FreeMemory(s->records);
    FreeMemory(s->current);
    s->layeralpha = nullptr;
    s->records = s->current = nullptr;
}

}  // namespace qv
