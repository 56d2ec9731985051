// Dissolve: the new picture shows up pixel by pixel in a random order. Every pixel has a random byte; a
// threshold rises each step and a pixel shows once the threshold has passed its byte. Hiding on a layer
// takes the pixels away in the same way.
#include <cstdlib>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/kernels/transition.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

// The threshold and the byte map together decide which pixels show; job hands both map and output
// plane to ThresholdToMask. On a layer, work and mask stay unallocated because the item's own
// plane takes the result.
struct dissolvestate {
    bitmapinfo *work;  // display path: the old picture with the new one over it
    bitmapinfo *mask;  // display path: the pixels shown
    int32_t threshold;
    uint8_t *bytes;  // one random byte (0..254) a pixel, rows packed
    thresholdjobinfo job;
};

// Three negative speeds are presets that are not in numeric order; anything else is clamped to
// 1..8. So -2 gives 8 and -1 gives 4, while 0 and -4 give 1 and 20 gives 8.
int32_t DissolveStepSize(int32_t speed) {
    switch (speed) {
        case -3:
            return 2;
        case -1:
            return 4;
        case -2:
            return 8;
        default:
            return speed < 1 ? 1 : speed > 8 ? 8 : speed;
    }
}

// Copies the colours only; which pixels show is left to the item's mask or alpha plane.
void CopyNewIntoItem(effectinfo *e, layeriteminfo *item) {
    BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, e->width, e->height);
}

}  // namespace

// Init builds the byte map and the job; steps and seeks then differ only in how they set the
// threshold and share the drawing below.
int32_t DissolveEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    // Null on the display, but also for a layer without a current item, so e->inlayer is tested
    // separately below to keep that second case out of the display drawing.
    layeriteminfo *item = e->inlayer && e->layer ? e->layer->current : nullptr;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(dissolvestate))) return error;
        auto *s = static_cast<dissolvestate *>(e->routinestate);
        e->speed = DissolveStepSize(e->speed);
        if (item) {
            CopyNewIntoItem(e, item);
        } else if (!e->inlayer) {
            if (!(s->work = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
            if (!(s->mask = AllocMaskBitMap(e->newpicture, w, h, 1, nullptr, 0))) return ERR_ALLOCMASK;
            // The display path's output is the private mask and is set once here, whereas a
            // layer's planes are looked up again on each call.
            const planeinfo m = GetPlane(s->mask);
            s->job.output = m.pixels;
            s->job.outputbytesperrow = m.bytesperrow;
        }
        // Widening before multiplying keeps a large area from overflowing 32 bits. On failure the
        // earlier allocations stay in the state, where FreeDissolveEffect finds them.
        if (!(s->bytes = static_cast<uint8_t *>(AllocateMemory(size_t(w) * size_t(h), 0)))) return ERR_MEM;
        // The bytes stay fixed for the whole run, so a seek and a step to the same threshold pick
        // the same pixels.
        for (size_t i = 0; i < size_t(w) * size_t(h); i++)
            s->bytes[i] = uint8_t(std::rand() % 255);
        s->job.map = s->bytes;
        s->job.width = w, s->job.height = h;
        // Only a layer can dissolve away; on the display the reverse flag has no effect here.
        s->job.invert = e->inlayer && e->reverse;
        e->totalsteps = GetEffectStepCount(256, e->speed, 1);
        return 0;
    }
    auto *s = static_cast<dissolvestate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    if (seek) {
        // A jump can't build on the previous step, so the item gets its picture back and, when
        // hiding, its source plane too. Alpha wins over mask, as in the plane choice below.
        if (item) {
            CopyNewIntoItem(e, item);
            if (e->reverse && e->sourcealpha)
                CopyAlphaRect(e->sourcealpha, 0, 0, item->effectalpha, 0, 0, w, h, 0, 0);
            else if (e->reverse && e->sourcemask)
                CombineMaskRect(e->sourcemask, 0, 0, item->effectmask, 0, 0, w, h, MASKVANILLACOPY, nullptr,
                                0);
        }
        s->threshold = EffectSeekOffset(e->currentstep, e->speed);
    } else {
        RevealEffectLayer(e);
        s->threshold = AdvanceEffectPosition(s->threshold, e->speed);
    }
    if (item) {
        // The item's own plane is written: its alpha after the new alpha, else its mask after the new mask.
        const bool alpha = e->sourcealpha != nullptr;
        const planeinfo from = GetPlane(alpha ? e->sourcealpha : e->sourcemask);
        const planeinfo to = GetPlane(alpha ? item->effectalpha : item->effectmask);
        s->job.source = from.pixels;
        s->job.sourcebytesperrow = from.bytesperrow;
        s->job.output = to.pixels;
        s->job.outputbytesperrow = to.bytesperrow;
        s->job.outputkind = alpha ? 1 : 0;
    }
    // Bytes end at 254, so thresholds up to 255 go through the map; from 256 on the final state is
    // drawn without it.
    if (s->threshold < 256) {
        if (s->job.output) ThresholdToMask(&s->job, s->threshold);
        if (!e->inlayer)
            BlitEffectPiece(e->newpicture, 0, 0, e->targetbitmap, e->x, e->y, w, h, w, h, e->outputwidth,
                            e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), 0,
                            e->oldpicture, s->mask, s->work, nullptr, e);
    } else {
        *done = 1;
        if (!e->inlayer) {
            // The last draw swaps the dissolve mask for the picture's own mask and alpha, so its
            // real transparency is what remains.
            BlitEffectPiece(e->newpicture, 0, 0, e->targetbitmap, e->x, e->y, w, h, w, h, e->outputwidth,
                            e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), 0,
                            e->oldpicture, e->sourcemask, s->work, e->sourcealpha, e);
        } else if (item && e->reverse) {
            // Hiding must be tested before the plane copies, which would bring the picture back.
            BlitEffectRect(e->newpicture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0,
                           w, h, w, h, w, h, nullptr, nullptr, e, FXBLIT_ERASE | FXBLIT_NOPRESENT);
        } else if (item && e->sourcealpha) {
            CopyAlphaRectClipped(e->sourcealpha, 0, 0, item->effectalpha, 0, 0, w, h, w, h, w, h, 0, 0);
        } else if (item && e->sourcemask) {
            CombineMaskRect(e->sourcemask, 0, 0, item->effectmask, 0, 0, w, h, MASKVISIBLE, nullptr, 0);
        } else if (item) {
            // With neither source plane the picture is opaque, so the whole mask becomes visible.
            FillMaskRect(item->effectmask, 0, 0, w, h, MASKVISIBLE);
        }
    }
    if (!seek) EndImageEffectStep(e, true);
    return 0;
}

// Does nothing if init never got a state. The state block itself is not released here, and its
// pointers are cleared so that none is left to be freed twice.
void FreeDissolveEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<dissolvestate *>(e->routinestate);
    if (!s) return;
    FreeMemory(s->bytes);
    FreeMaskBitMap(s->mask);
    FreePixelBitMap(s->work);
    s->bytes = nullptr, s->mask = s->work = nullptr;
}

}  // namespace qv
