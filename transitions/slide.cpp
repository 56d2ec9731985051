// Slide: the old picture slides out over the fill colour, uncovering it strip by strip, then the new one
// slides in from the same side and stops at its place.
#include <algorithm>

#include "transitions/displayeffects.h"
#include "transitions/effectpiece.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { SLIDELEFT = 101, SLIDERIGHT, SLIDETOP, SLIDEBOTTOM };

// One offset drives both halves: up to d the old picture is leaving, beyond that and up to 2 * d
// the new one is arriving.
struct slidestate {
    int32_t offset;
    int32_t previousx, previousy;  // where the moving picture was drawn last
};

}  // namespace

int32_t SlideEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height, t = e->type;
    const int32_t d = t == SLIDELEFT || t == SLIDERIGHT ? W : H;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(slidestate))) return error;
        if (e->parameter == -1) e->parameter = 0;
        e->speed = std::clamp(GetEffectStepSize(e->speed, d, 60, 30, 120), 1, 30);
        static_cast<slidestate *>(e->routinestate)->offset = e->speed;
        // The first step already draws one step away from the start, which leaves 2 * d - speed to
        // cover: with d = 600 and speed 10 that is 119 whole steps and one more, the 120 offsets
        // 10, 20 ... 1200.
        e->totalsteps = GetEffectStepCount(2 * d - e->speed, e->speed, 0);
        return 0;
    }
    auto *s = static_cast<slidestate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    const uint32_t colour = uint32_t(e->parameter);
    const int32_t step = e->speed;
    if (seek) {
        // A seek cannot build on the frame before it, so it fills the whole rectangle where a
        // normal step fills one strip.
        FillEffectRect(e, 0, 0, W, H, colour, FXBLIT_NOPRESENT);
        s->offset = EffectSeekOffset(e->currentstep, step);
    } else {
        RevealEffectLayer(e);
    }
    int32_t &k = s->offset;
    RefreshLivePictures(e, FXREFRESH_NEW | (k <= d ? FXREFRESH_OLD : 0));
    // This only ever sets done, and done is tested below, so the caller has to pass it in as 0.
    ClampEffectPosition(&k, 2 * d, done);
    const bool firsthalf = k <= d;
    // How far the moving picture is from its place: with d = 600, offset 590 gives 590, and so
    // does 610 on the way back.
    const int32_t p = firsthalf ? k : 2 * d - k;
    int32_t x = 0, y = 0, extent = 0;
    int32_t sx = 0, sy = 0, sw = step, sh = H;  // the strip the old picture uncovers
    switch (t) {
        case SLIDELEFT:
            // The strip begins where the old picture's left edge stood last; the zeroed state
            // makes that 0 on the first step.
            x = p, extent = W - p, sx = s->previousx;
            break;
        case SLIDERIGHT:
            // Moving the other way, the strip begins at the old picture's new right edge, W - k.
            x = -p, extent = firsthalf ? W - k : W, sx = W - k;
            break;
        case SLIDETOP:
            y = p, extent = H - p, sy = s->previousy, sw = W, sh = step;
            break;
        default:
            y = -p, extent = firsthalf ? H - k : H, sy = H - k, sw = W, sh = step;
            break;
    }
    const int32_t flags = EffectLayerFlags(e);
    if (*done) {
        DrawEffectPictureRect(e, e->newpicture, 0, 0, W, H, 0, 0, W, H, flags);
    } else if (firsthalf) {
        if (!seek) FillEffectRect(e, sx, sy, sw, sh, colour, flags);
        if (extent > 0) DrawEffectPictureRect(e, e->oldpicture, 0, 0, W, H, x, y, W, H, flags);
    } else if (extent > 0) {
        DrawEffectPictureRect(e, e->newpicture, 0, 0, W, H, x, y, W, H, flags);
    }
    s->previousx = x, s->previousy = y;
    k = AdvanceEffectPosition(k, step);
    if (!seek) EndImageEffectStep(e, false);
    return 0;
}

}  // namespace qv
