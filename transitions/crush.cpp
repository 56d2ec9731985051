// Crush: the new picture pushes in from one edge at growing size while the old picture is squeezed into
// the rest of the area.
#include <algorithm>

#include "graphics/bitmap.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { CRUSHLEFT = 120, CRUSHRIGHT, CRUSHTOP, CRUSHBOTTOM };

struct crushstate {
    int32_t position;
};

}  // namespace

int32_t CrushEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height, t = e->type;
    const bool horizontal = t == CRUSHLEFT || t == CRUSHRIGHT;
    const int32_t D = horizontal ? w : h;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(crushstate))) return error;
        e->speed = GetEffectStepSize(e->speed, D, 60, 30, 120);
        static_cast<crushstate *>(e->routinestate)->position = e->speed;
        e->totalsteps = GetEffectStepCount(D - e->speed, e->speed, 0);
        return 0;
    }
    auto *s = static_cast<crushstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    if (seek)
        s->position = EffectSeekOffset(e->currentstep, e->speed);
    else
        RevealEffectLayer(e);
    int32_t &k = s->position;
    if (k >= D) {
        k = D;
        *done = 1;
    }
    RefreshLivePictures(e, 3);
    // The new picture's place and the old picture's, each (x, y, w, h) in area coordinates.
    int32_t fresh[4] = {0, 0, w, h}, old[4] = {0, 0, w, h};
    const int32_t rest = D - k;
    switch (t) {
        case CRUSHLEFT:
            fresh[2] = k, old[0] = k, old[2] = rest;
            break;
        case CRUSHRIGHT:
            fresh[0] = rest, fresh[2] = k, old[2] = rest;
            break;
        case CRUSHTOP:
            fresh[3] = k, old[1] = k, old[3] = rest;
            break;
        default:
            fresh[1] = rest, fresh[3] = k, old[3] = rest;
            break;
    }
    int32_t error = DrawScaledEffectPicture(e, e->newpicture, fresh[0], fresh[1], fresh[2], fresh[3]);
    if (int32_t olderror = DrawScaledEffectPicture(e, e->oldpicture, old[0], old[1], old[2], old[3]))
        error = error ? error : olderror;
    k = AdvanceEffectPosition(k, e->speed);
    if (!seek) EndImageEffectStep(e, false);
    return error;
}

}  // namespace qv
