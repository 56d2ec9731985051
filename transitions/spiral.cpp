// Spiral: a head of fixed thickness runs clockwise around the outer ring of the rectangle, then around the
// second and the third ring toward the centre. The step count comes from running the spiral once without
// drawing.
#include <algorithm>

#include "kernel/errorcodes.h"
#include "transitions/steps.h"
#include "transitions/tileeffects.h"

namespace qv {

namespace {

// The rectangle is cut into 7 equal columns and 6 equal rows (each one pixel more than its share, so that
// they reach the far edges); the runs walk their rings.
struct spiralstate {
    int32_t position, run;
    int32_t x, y;
    int32_t column, row;
    int32_t dry;
};

void RestartSpiral(spiralstate *s, int32_t W) {
    s->position = s->run = s->y = 0;
    s->x = W - s->column;
}

// One step of the current run: its piece, then either the turn into the next run (when the head stood at
// the run's limit) or the head's advance toward that limit.
void RunSpiral(effectinfo *e, spiralstate *s, int32_t *done) {
    const int32_t W = e->width, H = e->height, C = s->column, R = s->row, step = e->speed;
    const int32_t run = s->run, p = s->position;
    const bool vertical = run % 2 == 0;
    // The fixed side of the run: column x or row y; runs 2 and 3 are the left column and the top row.
    const int32_t x = run == 2 ? 0 : s->x, y = run == 3 ? 0 : s->y;
    if (!s->dry) {
        if (vertical)
            DrawTilePiece(e, x, p, C, step);
        else
            DrawTilePiece(e, p, y, step, R);
    }
    // Limits of the runs and whether the head moves forward (down or right) on them.
    const int32_t limits[12] = {H - 1, 0,         0,         W - C, H - R, C,
                                R,     W - 2 * C, H - 2 * R, 2 * C, 2 * R, W - 3 * C};
    const bool forward = run == 0 || run == 3 || run == 4 || run == 7 || run == 8 || run == 11;
    const int32_t limit = limits[run];
    if (p != limit) {
        s->position = forward ? std::min(p + step, limit) : std::max(p - step, limit);
        return;
    }
    switch (run) {
        case 0:
            s->position = s->x - step, s->y = H - R;
            break;
        case 1:
            s->position = s->y - step;
            break;
        case 2:
            s->position = C;
            break;
        case 3:
            s->position = R, s->x = W - 2 * C;
            break;
        case 4:
            s->position = s->x - step, s->y = H - 2 * R;
            break;
        case 5:
            s->position = s->y - step, s->x = C;
            break;
        case 6:
            s->position = 2 * C, s->y = R;
            break;
        case 7:
            s->position = 2 * R, s->x = W - 3 * C;
            break;
        case 8:
            s->position = s->x - step, s->y = 3 * R;
            break;
        case 9:
            s->position = s->y - step, s->x = 2 * C;
            break;
        case 10:
            s->position = 3 * C, s->y = 2 * R;
            break;
        default:
            *done = 1;
            return;
    }
    s->run = run + 1;
}

}  // namespace

int32_t SpiralEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(spiralstate))) return error;
        auto *s = static_cast<spiralstate *>(e->routinestate);
        e->speed = GetNamedSpeedStep(e->speed, 10, 15, 5, 30);
        s->column = W / 7 + 1;
        s->row = e->height / 6 + 1;
        // The counting run walks the same states as a real one; every run moves the head toward its limit
        // and clamps it there, so it ends.
        s->dry = 1;
        e->phase = EFFECTPHASE_STEP;
        e->currentstep = 0;
        int32_t finished = 0;
        while (!finished)
            SpiralEffectStep(e, &finished);
        e->totalsteps = e->currentstep;
        e->currentstep = e->phase = s->dry = 0;
        RestartSpiral(s, W);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<spiralstate *>(e->routinestate);
    if (e->currentstep == 0) RestartSpiral(s, W);
    if (!s->dry) BeginEffectStep(e, &s->position, 0);
    RunSpiral(e, s, done);
    if (!s->dry) PresentEffectStepEnd(e);
    e->currentstep++;
    return 0;
}

}  // namespace qv
