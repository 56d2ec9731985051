// Curtains, reveals and lines: curtains that open from the middle or close from both edges, one-sided
// wipes, and single pixel columns or rows uncovered one or two at a time.
#include <algorithm>

#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t {
    VOPENCURTAIN = 24,
    VCLOSECURTAIN,
    HOPENCURTAIN,
    HCLOSECURTAIN,
    REVEALLEFT = 30,
    REVEALRIGHT,
    REVEALTOP,
    REVEALBOTTOM,
    VLINES2,
    HLINES2,
    HLINES,
    VLINES,
};

// Curtains keep two edges; reveals and single lines only the first; double lines the second and first.
struct curtainsstate {
    int32_t first, second;
};

// Draws a band of the given thickness across the whole rectangle, at position along the moving axis.
void DrawBand(effectinfo *e, bool columns, int32_t position, int32_t thickness) {
    if (columns)
        DrawEffectPiece(e, position, 0, thickness, e->height);
    else
        DrawEffectPiece(e, 0, position, e->width, thickness);
}

}  // namespace

int32_t CurtainsEffectStep(effectinfo *e, int32_t *done) {
    const bool opening = e->type == VOPENCURTAIN || e->type == HOPENCURTAIN;
    const bool columns = e->type == VOPENCURTAIN || e->type == VCLOSECURTAIN;
    const int32_t size = columns ? e->width : e->height, half = size / 2;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(curtainsstate))) return error;
        int32_t step = GetEffectStepSize(e->speed, size, 140, 60, 320);
        if (opening)
            step = std::min(step, size / 4);
        else if (step > half)
            step = 1;
        e->speed = step;
        e->totalsteps = opening ? GetEffectStepCount(size - (half - 1) - step - 1, step + 1, 0)
                                : GetEffectStepCount(half, step + 1, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<curtainsstate *>(e->routinestate);
    const int32_t step = e->speed;
    // Opening: first is the upper (left) edge, second the lower (right) one; closing: top and bottom.
    BeginEffectStep(e, &s->first, opening ? half : 0);
    if (e->currentstep == 0) s->second = opening ? half - 1 : size - 1;
    if (opening) {
        ClampEffectPosition(&s->second, size - step - 1, done);
        s->first = std::max(s->first, step);
        DrawBand(e, columns, s->second, step + 1);
        DrawBand(e, columns, s->first - step, step + 1);
        s->first -= step + 1;
        s->second += step + 1;
    } else {
        ClampEffectPosition(&s->first, half, done);
        DrawBand(e, columns, s->first, step + 1);
        DrawBand(e, columns, s->second - step, step + 1);
        s->first += step + 1;
        s->second -= step + 1;
    }
    CompleteEffectStep(e);
    return 0;
}

int32_t RevealEffectStep(effectinfo *e, int32_t *done) {
    const bool columns = e->type == REVEALLEFT || e->type == REVEALRIGHT;
    const bool forward = e->type == REVEALLEFT || e->type == REVEALTOP;
    const int32_t size = columns ? e->width : e->height;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(curtainsstate))) return error;
        int32_t step = GetEffectStepSize(e->speed, size, 70, 30, 200);
        // The column wipes fall back to the slowest step, the row wipes to half the height.
        if (columns && step > size / 2)
            step = 1;
        else if (!columns)
            step = std::min(step, size / 2);
        e->speed = step;
        e->totalsteps = GetEffectStepCount(size - step - 1, step + 1, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<curtainsstate *>(e->routinestate);
    const int32_t step = e->speed;
    BeginEffectStep(e, &s->first, forward ? 0 : size - 1);
    if (forward) {
        ClampEffectPosition(&s->first, size - step - 1, done);
        DrawBand(e, columns, s->first, step + 1);
        s->first += step + 1;
    } else {
        if (s->first <= step) {
            s->first = step;
            *done = 1;
        }
        DrawBand(e, columns, s->first - step, step + 1);
        s->first -= step + 1;
    }
    CompleteEffectStep(e);
    return 0;
}

int32_t LinesEffectStep(effectinfo *e, int32_t *done) {
    const bool columns = e->type == VLINES || e->type == VLINES2;
    const bool twice = e->type == VLINES2 || e->type == HLINES2;
    const int32_t size = columns ? e->width : e->height;
    // The last odd line, where the second line of the double lines starts.
    const int32_t lastodd = size % 2 ? size - 2 : size - 1;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(curtainsstate))) return error;
        e->totalsteps = twice ? GetEffectStepCount(size, 2, 0) : GetEffectStepCount(2 * size, 2, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<curtainsstate *>(e->routinestate);
    BeginEffectStep(e, &s->first, 0);
    if (twice) {
        if (e->currentstep == 0) s->second = lastodd;
        if (s->first >= size) *done = 1;
        const int32_t second = std::max(s->second, 0), first = std::min(s->first, size - 1);
        DrawBand(e, columns, first, 1);
        DrawBand(e, columns, second, 1);
        s->first += 2;
        s->second -= 2;
    } else {
        // Even lines forwards, then odd lines backwards; the counter is always even.
        const int32_t c = s->first;
        if (c >= 2 * size) *done = 1;
        const int32_t line = c < size ? c : 2 * size - c + 1;
        DrawBand(e, columns, std::clamp(line, 0, size - 1), 1);
        s->first += 2;
    }
    CompleteEffectStep(e);
    return 0;
}

}  // namespace qv
