// Flip coin: the old picture is squeezed to a line like a coin turning edge-on over the fill colour, then
// the new picture opens out of that line, centred or from the bottom (right) edge.
#include <algorithm>
#include <cstdlib>

#include "graphics/bitmap.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { VFLIPCOIN = 124, VLOWFLIPCOIN, HFLIPCOIN, HLOWFLIPCOIN };

struct flipcoinstate {
    int32_t position;
    int32_t left, top, width, height;  // what the previous step drew, area coordinates
};

bool IsHorizontal(int32_t t) {
    return t == HFLIPCOIN || t == HLOWFLIPCOIN;
}

}  // namespace

int32_t FlipCoinEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height, t = e->type;
    const int32_t D = IsHorizontal(t) ? w : h;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(flipcoinstate))) return error;
        auto *s = static_cast<flipcoinstate *>(e->routinestate);
        e->speed = GetEffectStepSize(e->speed, D, 60, 30, 120);
        if (e->parameter == -1) e->parameter = 0;
        s->position = e->speed;
        s->width = w, s->height = h;
        e->totalsteps = GetEffectStepCount(2 * D - e->speed, e->speed, 0);
        return 0;
    }
    auto *s = static_cast<flipcoinstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    const uint32_t colour = uint32_t(e->parameter);
    if (seek) {
        FillEffectRect(e, 0, 0, w, h, colour, FXBLIT_NOPRESENT);
        s->position = EffectSeekOffset(e->currentstep, e->speed);
    } else {
        RevealEffectLayer(e);
    }
    int32_t &k = s->position;
    if (k >= 2 * D) {
        k = 2 * D;
        *done = 1;
    }
    const int32_t extent = std::max(std::abs(D - k), 1);
    int32_t left = 0, top = 0, dw = w, dh = h;
    if (IsHorizontal(t)) {
        dw = extent;
        left = t == HFLIPCOIN ? (w - extent) / 2 : w - extent;
    } else {
        dh = extent;
        top = t == VFLIPCOIN ? (h - extent) / 2 : h - extent;
    }
    const bool firsthalf = k <= D;
    RefreshLivePictures(e, 2 | (firsthalf ? 1 : 0));
    if (firsthalf) {
        if (!seek) {
            // What the previous rectangle covered and this one leaves; the centred types' strips reach
            // one pixel into the new rectangle.
            const int32_t pl = s->left, pt = s->top, pw = s->width, ph = s->height;
            const int32_t flags = EffectLayerFlags(e);
            switch (t) {
                case VFLIPCOIN:
                    FillEffectRect(e, pl, pt, pw, top + 1 - pt, colour, flags);
                    FillEffectRect(e, pl, top + dh - 1, pw, pt + ph - top - dh + 1, colour, flags);
                    break;
                case VLOWFLIPCOIN:
                    FillEffectRect(e, 0, pt, pw, ph - dh, colour, flags);
                    break;
                case HFLIPCOIN:
                    FillEffectRect(e, pl, pt, left + 1 - pl, ph, colour, flags);
                    FillEffectRect(e, left + dw - 1, pt, pl + pw - left - dw + 1, ph, colour, flags);
                    break;
                default:
                    FillEffectRect(e, pl, 0, pw - dw, ph, colour, flags);
                    break;
            }
        }
        s->left = left, s->top = top, s->width = dw, s->height = dh;
    }
    const int32_t error =
        DrawScaledEffectPicture(e, firsthalf ? e->oldpicture : e->newpicture, left, top, dw, dh);
    k = AdvanceEffectPosition(k, e->speed);
    if (!seek) EndImageEffectStep(e, false);
    return error;
}

}  // namespace qv
