// Gates: a picture is cut along its middle line and its halves move like the wings of a gate; the opening
// gates move the old picture's halves apart over the new one, the closing gates bring the new picture's
// halves in from the edges until they meet over the old one. The vertical gates are the horizontal ones with
// columns for rows.
#include "transitions/displayeffects.h"
#include "transitions/effectpiece.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { HOPENGATE = 74, HCLOSEGATE, VOPENGATE, VCLOSEGATE };

struct gatestate {
    int32_t upper, lower;  // opening: u and v, the edges of the uncovered band; closing: t and b
};

// Draws the rows (columns for the vertical gates) first .. first + count - 1 of the picture at row (column)
// at of the display.
void DrawBand(effectinfo *e, bitmapinfo *picture, int32_t first, int32_t at, int32_t count, int32_t flags) {
    const int32_t W = e->width, H = e->height;
    if (e->type == HOPENGATE || e->type == HCLOSEGATE)
        DrawEffectPictureRect(e, picture, 0, first, W, H, 0, at, W, count, flags);
    else
        DrawEffectPictureRect(e, picture, first, 0, W, H, at, 0, count, H, flags);
}

}  // namespace

int32_t GateEffectStep(effectinfo *e, int32_t *done) {
    const bool opening = e->type == HOPENGATE || e->type == VOPENGATE;
    const int32_t D = e->type == HOPENGATE || e->type == HCLOSEGATE ? e->height : e->width;
    const int32_t h = D / 2;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(gatestate))) return error;
        auto *s = static_cast<gatestate *>(e->routinestate);
        const int32_t step = e->speed = GetEffectStepSize(e->speed, D, 80, 30, 200);
        if (opening) {
            s->upper = AdvanceEffectPosition(D - h, -step), s->lower = AdvanceEffectPosition(h, step);
            e->totalsteps = GetEffectStepCount((D - h) - step, step, 0);
        } else {
            s->upper = step, s->lower = AdvanceEffectPosition(D, -step);
            e->totalsteps = GetEffectStepCount(h - step, step, 0);
            if (e->inlayer) DrawBand(e, e->oldpicture, 0, 0, D, FXBLIT_NOPRESENT);
        }
        return 0;
    }
    auto *s = static_cast<gatestate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    const int32_t step = e->speed;
    int32_t &u = s->upper, &v = s->lower;
    if (seek) {
        const int32_t moved = EffectSeekOffset(e->currentstep, step);
        if (opening) {
            u = AdvanceEffectPosition(D - h, -moved), v = AdvanceEffectPosition(h, moved);
        } else {
            // Earlier steps leave no trace: the seek starts from the whole old picture.
            DrawBand(e, e->oldpicture, 0, 0, D, FXBLIT_NOPRESENT);
            u = moved, v = AdvanceEffectPosition(D, -moved);
        }
    } else {
        RevealEffectLayer(e);
    }
    if (opening && (v >= D || u <= 0)) {
        v = D, u = 0;
        *done = 1;
    } else if (!opening && (v <= D - h || u >= h)) {
        v = D - h, u = h;
    }
    const int32_t rebuilt = RefreshLivePictures(e, FXREFRESH_OLD | FXREFRESH_NEW);
    const int32_t flags = EffectLayerFlags(e) | (rebuilt ? FXBLIT_NOPRESENT : 0);
    if (opening) {
        const bool wholeband = seek || (rebuilt & FXREFRESH_NEW);
        // The band reaches row v, one past the new picture once the gate is open: the blit clips it.
        if (wholeband) DrawBand(e, e->newpicture, u, u, v - u + 1, FXBLIT_NOPRESENT);
        DrawBand(e, e->oldpicture, 0, u - h, h, flags);
        if (!wholeband) {
            DrawBand(e, e->newpicture, u, u, step, flags);
            DrawBand(e, e->newpicture, v - step, v - step, step, flags);
        }
        DrawBand(e, e->oldpicture, h, v, D - h, flags);
        u = AdvanceEffectPosition(u, -step), v = AdvanceEffectPosition(v, step);
    } else {
        if (rebuilt & FXREFRESH_OLD) DrawBand(e, e->oldpicture, u, u, v - u + 1, FXBLIT_NOPRESENT);
        if (v == D - h && u == h) {
            *done = 1;
            DrawBand(e, e->newpicture, 0, 0, D, flags);
        } else {
            DrawBand(e, e->newpicture, 0, u - h, h, flags);
            DrawBand(e, e->newpicture, h, v, D - h, flags);
        }
        u = AdvanceEffectPosition(u, step), v = AdvanceEffectPosition(v, -step);
    }
    // After a rebuild the pieces did not present themselves: the item is presented whole.
    if (!seek) EndImageEffectStep(e, rebuilt != 0);
    return 0;
}

}  // namespace qv
