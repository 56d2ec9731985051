// Push: the new picture shoves the old one out of the display, both moving by one offset.
#include "transitions/displayeffects.h"
#include "transitions/effectpiece.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

// Slides both pictures by one shared offset, so the new one enters at the edge opposite to where
// the old one leaves. The init phase allocates that offset and fixes the step size. Later phases
// place both pictures from it and then advance it, so init must come first.
enum : int32_t { PUSHLEFT = 78, PUSHRIGHT, PUSHTOP, PUSHBOTTOM };

struct offsetstate {
    int32_t offset;
};

}  // namespace

int32_t InitOffsetEffect(effectinfo *e, int32_t step, int32_t distance) {
    if (int32_t error = AllocEffectState(e, sizeof(offsetstate))) return error;
    // From here on speed holds the pixels per step, which seeking and advancing both use.
    e->speed = step;
    static_cast<offsetstate *>(e->routinestate)->offset = step;
    e->totalsteps = GetEffectStepCount(distance - step, step, 0);
    return 0;
}

// Returns a pointer into the effect's state, so the caller's changes to the offset last until the
// next step.
int32_t *BeginOffsetStep(effectinfo *e) {
    auto *s = static_cast<offsetstate *>(e->routinestate);
    if (e->phase == EFFECTPHASE_SEEK)
        s->offset = EffectSeekOffset(e->currentstep, e->speed);
    else
        RevealEffectLayer(e);
    return &s->offset;
}

int32_t PushEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height, t = e->type;
    const int32_t d = t == PUSHLEFT || t == PUSHRIGHT ? W : H;
    if (e->phase == EFFECTPHASE_INIT)
        return InitOffsetEffect(e, GetEffectStepSize(e->speed, d, 40, 10, 100), d);
    int32_t &k = *BeginOffsetStep(e);
    RefreshLivePictures(e, FXREFRESH_OLD | FXREFRESH_NEW);
    ClampEffectPosition(&k, d, done);
    int32_t nx = 0, ny = 0, ox = 0, oy = 0;
    switch (t) {
        case PUSHLEFT:
            // With W = 640 and k = 64 the new picture spans -576 to 64, exactly where the old one
            // begins.
            nx = k - W, ox = k;
            break;
        case PUSHRIGHT:
            nx = W - k, ox = -k;
            break;
        case PUSHTOP:
            ny = k - H, oy = k;
            break;
        default:
            ny = H - k, oy = -k;
            break;
    }
    // The step is presented whole at its end: the two pictures cover the display together.
    DrawEffectPictureRect(e, e->newpicture, 0, 0, W, H, nx, ny, W, H, FXBLIT_NOPRESENT);
    DrawEffectPictureRect(e, e->oldpicture, 0, 0, W, H, ox, oy, W, H, FXBLIT_NOPRESENT);
    k = AdvanceEffectPosition(k, e->speed);
    if (e->phase != EFFECTPHASE_SEEK) EndImageEffectStep(e, true);
    return 0;
}

}  // namespace qv
