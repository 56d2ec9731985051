// Asynchronous effects: the routines an async-draw object calls for a running effect (one frame is one
// step), seeking to any step, and following the changes of the target layer while the effect runs.
#include "transitions/asynceffect.h"

#include <algorithm>
#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "transitions/effectpiece.h"
#include "transitions/effecttypes.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

void RefreshEffectLayer(effectinfo *e) {
    if (e->layer) RefreshLayer(e->context, StackOf(e), e->layer, 0);
}

// Whether the end of the effect deletes its layer.
bool EndRemovesLayer(const effectinfo *e) {
    return e->layer && (e->kind == FXKIND_REMOVELAYER || e->deleteatend);
}

// Rebuilds the item of a replayed type at its current step from the source and the recorded progress.
void RebuildEffectItem(effectinfo *e) {
    layeriteminfo *item = e->layer->current;
    const int32_t w = e->width, h = e->height;
    if (e->asyncmask && item->effectmask) {
        CombineMaskRect(e->asyncmask, 0, 0, item->effectmask, 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
        if (e->sourcemask)
            CombineMaskRect(e->sourcemask, 0, 0, item->effectmask, 0, 0, w, h, MASKAND, nullptr, 0);
    } else if (e->asyncalpha && item->effectalpha) {
        CopyAlphaRect(e->asyncalpha, 0, 0, item->effectalpha, 0, 0, w, h, ALPHACOMBINE_COPY, 0);
        if (e->sourcealpha)
            CopyAlphaRect(e->sourcealpha, 0, 0, item->effectalpha, 0, 0, w, h, ALPHACOMBINE_BOTH, 0);
    }
    if (item->effectbitmap && e->newpicture) BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, w, h);
}

// A layer change altered the size: the routine starts again at the new size, at the same share of its
// run. 0 or the error that leaves the effect without a state.
int32_t ReinitialiseEffect(effectinfo *e, int32_t message) {
    const int32_t oldcurrent = e->currentstep, oldtotal = e->totalsteps;
    if (message == 1) FreeLayerItemImages(e->layer);
    FreeMaskBitMap(e->asyncmask);
    FreeAlphaBitMap(e->asyncalpha);
    e->asyncmask = nullptr, e->asyncalpha = nullptr;
    if (e->routinestate) {
        if (e->freeroutine) e->freeroutine(e, 0);
        FreeMemory(e->routinestate);
        e->routinestate = nullptr;
    }
    // The same record's part offset was set to 0 by the first preparation: the saved one stays.
    const int32_t savedx = e->savedpartx, savedy = e->savedparty;
    const int32_t error = PrepareInLayerEffect(e);
    if (message == 1) e->savedpartx = savedx, e->savedparty = savedy;
    if (error) return error;
    if (e->bgpicemu) {
        FreePixelBitMap(e->oldpicture);
        if (!(e->oldpicture = AllocPixelBitMap(e->width, e->height, 0, nullptr))) return ERR_BITMAP;
        ComposeEmulatedBGPic(e);
    }
    e->phase = EFFECTPHASE_INIT;
    e->currentstep = e->totalsteps = 0;
    e->speed = e->initialspeed;
    if (int32_t error = e->steproutine(e, nullptr)) return error;
    e->phase = EFFECTPHASE_STEP;
    if (oldcurrent > 0 && oldtotal > 0) {
        const long step = std::lrint(double(e->totalsteps) * double(oldcurrent) / double(oldtotal));
        e->currentstep = int32_t(std::clamp<long>(step, 1, e->totalsteps));
    }
    e->reinitialised = 1;
    return 0;
}

void MoveEffectBuffers(layeriteminfo *from, layeriteminfo *to) {
    to->effectbitmap = from->effectbitmap;
    to->effectmask = from->effectmask;
    to->effectalpha = from->effectalpha;
    from->effectbitmap = from->effectmask = from->effectalpha = nullptr;
}

// Messages 0 (the layer record is replaced by the one linked before it) and 1 (its content changed).
int32_t FollowLayerChange(effectinfo *e, int32_t message, qvLayer *layer) {
    if (!layer || layer != e->layer) return 0;
    if (!e->inlayer) {
        // Only the scroll types draw a layer outside it; they follow the record.
        if (message == 0 && layer->prev) {
            e->layer = layer->prev;
            if (e->scrolltype) FollowScrollLayer(e);
        }
        if (!e->scrolltype || !e->bgpicemu || !e->layer->current) return 0;
        // Standing in for a BGPic, the scrolled picture is the layer's as it is now.
        if (int32_t error = ComposeScrollLayerPicture(e)) {
            e->initfailed = 1;
            return error;
        }
        return 0;
    }
    FreeLayerFilterCache(layer);
    layeriteminfo *olditem = layer->current;
    if (message == 0 && layer->prev) {
        e->layer = layer->prev;
        e->layer->effecttarget = layer->effecttarget;
        e->layer->effectprepared = layer->effectprepared;
    }
    DropEffectSources(e);
    layeriteminfo *item = e->layer->current;
    if (!item) return 0;
    e->x = item->drawnx, e->y = item->drawny;
    const int32_t width = e->width, height = e->height;
    if (int32_t error =
            GetEffectLayerBitMaps(e, e->layer, &e->newpicture, &e->sourcemask, &e->sourcealpha, &e->width,
                                  &e->height, &e->ownpicture, &e->ownmask, &e->ownalpha)) {
        e->initfailed = 1;
        return error;
    }
    const bool samesize = e->width == width && e->height == height;
    if (!samesize) {
        if (int32_t error = ReinitialiseEffect(e, message)) {
            e->initfailed = 1;
            return error;
        }
    }
    if (e->bgpicemu && e->newpicture) {
        // The layer stands in for the BGPic: its picture is the BGPic as composed.
        if (int32_t error = OwnNewPicture(e)) {
            e->initfailed = 1;
            return error;
        }
        ComposeEmulatedBGPic(e);
    }
    // The buffers in progress move; the old record, deleted next, must not free them. A failure after
    // this gives them back, as the layer code then keeps the old record.
    const bool move = samesize && message == 0 && olditem && olditem != item;
    if (move) MoveEffectBuffers(olditem, item);
    if (e->currentstep > 0) {
        if (int32_t error = SeekAsyncEffect(e, e->currentstep, !samesize)) {
            if (move) MoveEffectBuffers(item, olditem);
            return error;
        }
    }
    e->reinitialised = 0;
    return 0;
}

// Replayed from the start without showing a step: cleared, or when reversing the whole picture with its
// own mask or alpha (where it is transparent it starts hidden), then stepped there.
int32_t ReplayEffectTo(effectinfo *e, layeriteminfo *item, int32_t step) {
    const int32_t w = e->width, h = e->height;
    if (e->reverse && e->newpicture)
        BlitEffectRect(e->newpicture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0, w,
                       h, w, h, w, h, e->sourcemask, e->sourcealpha, e, FXBLIT_NOPRESENT);
    else
        BlitEffectRect(nullptr, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0, w, h, w,
                       h, w, h, nullptr, nullptr, e, FXBLIT_ERASE | FXBLIT_NOPRESENT);
    const int32_t quiet = e->quiet;
    e->quiet = 1;
    e->phase = EFFECTPHASE_STEP;
    e->currentstep = 0;
    int32_t scratch = 0, error = 0;
    for (int32_t i = 0; i < step && !scratch && !error; i++)
        error = e->steproutine(e, &scratch);
    e->currentstep = step;
    e->quiet = quiet;
    return error;
}

}  // namespace

int DrawAsyncEffectFrame(void *userdata, int32_t *done) {
    auto *e = static_cast<effectinfo *>(userdata);
    // A re-initialisation that failed left nothing to step with: the frame ends the effect.
    if (e->initfailed || !e->routinestate) {
        *done = 1;
        return 0;
    }
    layeriteminfo *item = e->layer ? e->layer->current : nullptr;
    bgpicinfo *emulated = e->emulatedbgpic;
    if (e->bgpicemu && emulated && !IsDisplayOnlyType(e->type) && !e->scrolltype) {
        if (emulated->layerschanged) {
            ComposeEmulatedBGPic(e);
            emulated->layerschanged = 0;
            if (int32_t error = SeekAsyncEffect(e, e->currentstep, 0)) return error;
            RefreshEffectLayer(e);
        }
    } else if (e->inlayer && item) {
        e->x = item->drawnx, e->y = item->drawny;
    }
    return e->steproutine(e, done);
}

int32_t SeekAsyncEffect(effectinfo *e, int32_t step, int32_t force) {
    layeriteminfo *item = e->layer ? e->layer->current : nullptr;
    if (!item || !e->routinestate) return 0;
    step = std::clamp(step, 0, e->totalsteps);
    int32_t scratch = 0, error = 0;
    if (IsDirectlySeekableType(e->type)) {
        // A layer being shown takes part in the composition from its first step on, reached by a seek too
        // (a replay's steps do it themselves).
        if (step > 0) RevealEffectLayer(e);
        e->phase = EFFECTPHASE_SEEK;
        e->currentstep = step;
        error = e->steproutine(e, &scratch);
        e->phase = EFFECTPHASE_STEP;
    } else if (!force && step == e->currentstep) {
        RebuildEffectItem(e);
    } else {
        error = ReplayEffectTo(e, item, step);
    }
    // A step that could not be drawn leaves nothing to go on with: the next frame ends the effect.
    if (error) e->initfailed = 1;
    return error;
}

intptr_t HandleAsyncEffectMessage(int32_t message, void *argument, void *userdata) {
    auto *e = static_cast<effectinfo *>(userdata);
    switch (message) {
        case 0:
        case 1: {
            auto *layer = static_cast<qvLayer *>(argument);
            const int32_t error = FollowLayerChange(e, message, layer);
            // A failed replacement is undone by the layer code, which frees the new record: the effect,
            // ended at its next frame, stays with the old one.
            if (error && message == 0 && layer) {
                e->layer = layer;
                if (e->scrolltype) FollowScrollLayer(e);
            }
            return error;
        }
        case ADQ_FRAMES:
            return e->totalsteps;
        case ADQ_CURFRAME:
            return e->currentstep;
        case ADQ_GOTO:
            return argument ? SeekAsyncEffect(e, *static_cast<int32_t *>(argument), 0) : 0;
        case ADQ_JUMPED:
            RefreshEffectLayer(e);
            return 0;
        case ADQ_DRAWNOBJECT:
            if (argument) *static_cast<void **>(argument) = e->layer;
            return 0;
        case ADQ_BGPIC:
            if (argument && e->bgpicemu) *static_cast<void **>(argument) = e->emulatedbgpic;
            return 0;
        case ADQ_BRACKET:
            e->quiet = argument ? 1 : 0;
            return 0;
        case ADQ_MAYEND:
            // Its end would remove the layer that a running command holds.
            return EndRemovesLayer(e) ? CheckObjectHeld(e->context, e->layer) : 0;
        default:
            return 0;
    }
}

void FinishAsyncEffect(void *userdata, int32_t done) {
    FinishEffect(static_cast<effectinfo *>(userdata), done);
}

void FreeAsyncEffect(void *userdata, int32_t completed) {
    FreeEffect(static_cast<effectinfo *>(userdata), completed);
}

}  // namespace qv
