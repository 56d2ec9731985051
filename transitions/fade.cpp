// Fade and blend: over a counter from the step size to 511 the picture passes through a solid colour.
// FADE tints the old picture into the colour and brings the new one out of it; BLEND tints the new
// picture towards the colour and back.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "graphics/transform/filters.h"
#include "kernel/errorcodes.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { FADE = 116, BLEND = 117 };

struct fadestate {
    bitmapinfo *worka, *workb;  // display path: the old picture, and the tinted picture drawn over it
    bitmapinfo *layeralpha;     // target layer: the new picture's opacity
    bitmapinfo *source;         // display path: the picture being tinted
    int32_t counter;
};

// The layer's colour phase: the item filled with the colour fades in (or, hiding, out) by its alpha.
bool FadesLayerAlpha(const effectinfo *e, int32_t c) {
    return (e->type == FADE && c <= 255 && !e->reverse) || (c > 256 && e->reverse);
}

int32_t PrepareFadeLayer(effectinfo *e, fadestate *s, bool fill) {
    layeriteminfo *item = e->layer ? e->layer->current : nullptr;
    const int32_t w = e->width, h = e->height;
    if (!(s->layeralpha = AllocAlphaBitMap(w, h, 0, nullptr, 0))) return ERR_MEM;
    InitEffectAlpha(s->layeralpha, e->sourcemask, e->sourcealpha, w, h);
    if (!item) return 0;
    if (fill)
        FillBitMapRect(item->effectbitmap, 0, 0, w, h, uint32_t(e->parameter));
    else
        CopyAlphaRectClipped(s->layeralpha, 0, 0, item->effectalpha, 0, 0, w, h, w, h, w, h, 0, 0);
    return 0;
}

}  // namespace

int32_t FadeEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    layeriteminfo *item = e->inlayer && e->layer ? e->layer->current : nullptr;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(fadestate))) return error;
        auto *s = static_cast<fadestate *>(e->routinestate);
        if (e->speed < 1) e->speed = 10;
        if (e->parameter == -1) e->parameter = std::rand() % 0x1000000;
        e->speed = std::min(e->speed, 255);
        s->counter = e->speed;
        if (!e->inlayer) {
            if (!(s->worka = AllocPixelBitMap(w, h, 0, nullptr)) ||
                !(s->workb = AllocPixelBitMap(w, h, 0, nullptr)))
                return ERR_BITMAP;
            s->source = e->type == FADE ? e->oldpicture : e->newpicture;
        } else if (int32_t error = PrepareFadeLayer(e, s, e->type == FADE && !e->reverse)) {
            return error;
        }
        e->totalsteps = GetEffectStepCount(511 - e->speed, e->speed, 0);
        return 0;
    }
    auto *s = static_cast<fadestate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    int32_t error = 0;
    if (seek) {
        s->counter = EffectSeekOffset(e->currentstep, e->speed);
        FreeAlphaBitMap(s->layeralpha);
        s->layeralpha = nullptr;
        error = PrepareFadeLayer(e, s, FadesLayerAlpha(e, s->counter));
    } else {
        RevealEffectLayer(e);
    }
    int32_t &c = s->counter, d = 0;
    if (c >= 511) {
        c = 511;
        *done = 1;
    } else {
        d = c <= 255 ? c : 511 - c;
    }
    const uint32_t colour = uint32_t(e->parameter) & 0xFFFFFF;
    if (!e->inlayer && s->worka && s->workb) {
        BlitBitMap(s->source, 0, 0, s->workb, 0, 0, w, h);
        if (d > 0) TintBitmap(s->workb, 0, 0, w, h, colour, d);
        BlitBitMap(e->oldpicture, 0, 0, s->worka, 0, 0, w, h);
        SafeBlt(e->context, s->workb, 0, 0, s->worka, 0, 0, w, h, w, h, w, h,
                SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, e->sourcemask, e->sourcealpha, nullptr);
        DrawEffectPicture(e, s->worka, nullptr, nullptr, 0, 0, w, h);
    } else if (item && s->layeralpha) {
        if (FadesLayerAlpha(e, c)) {
            // The colour alone fades: the pixels hold it from the first such step on, also after a
            // tinting half that stopped short of the full colour.
            FillBitMapRect(item->effectbitmap, 0, 0, w, h, colour);
            ScaleAlphaPlane(s->layeralpha, item->effectalpha, h, d);
            e->fadelevel = d;
        } else {
            BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, w, h);
            if (d > 0) TintBitmap(item->effectbitmap, 0, 0, w, h, colour, d);
            // The whole opacity back, after a colour half that stopped short of it.
            CopyAlphaRectClipped(s->layeralpha, 0, 0, item->effectalpha, 0, 0, w, h, w, h, w, h, 0, 0);
            e->fadelevel = 255;
        }
    }
    if (seek) return error;
    c = AdvanceEffectPosition(c, e->speed);
    if (c > 255 && !e->inlayer) s->source = e->newpicture;
    EndImageEffectStep(e, true);
    return error;
}

void FreeFadeEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<fadestate *>(e->routinestate);
    if (!s) return;
    FreePixelBitMap(s->worka);
    FreePixelBitMap(s->workb);
    FreeAlphaBitMap(s->layeralpha);
    s->worka = s->workb = s->layeralpha = nullptr;
}

}  // namespace qv
