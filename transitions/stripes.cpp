// Stripes, blinds, bars and quarters: pieces that uncover the new picture in interleaved bands, in slats,
// in a grid of 16-pixel cells, or as four quarters sliding open.
#include <algorithm>
#include <cstdlib>

#include "kernel/errorcodes.h"
#include "transitions/steps.h"

namespace qv {

namespace {

struct stripesstate {
    int32_t thickness, position;
};
struct blindsstate {
    int32_t slat, count, position;
};
struct barsstate {
    int32_t position;
};
struct quartersstate {
    int32_t halfwidth, halfheight, position, oddcolumn;
};

bool IsVertical(int32_t type, int32_t first) {
    return type >= first;
}

// A random stripe thickness for a band of the given size: below size / 2, at least 1, also on sizes too
// small for the divisor.
int32_t RandomThickness(int32_t size) {
    const int32_t r1 = std::rand(), r2 = std::rand();
    const int32_t divisor = std::max(size / (r2 % 8 + 2), 1);
    return r1 % divisor;
}

}  // namespace

int32_t StripesEffectStep(effectinfo *e, int32_t *done) {
    // A display-only type the runner could not run whole comes here as HSTRIPES already; keep to the stripes.
    const int32_t type = e->type <= 13 ? e->type : FXTYPE_HSTRIPES;
    const bool vertical = IsVertical(type, 7);
    const int32_t size = vertical ? e->height : e->width;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(stripesstate))) return error;
        auto *s = static_cast<stripesstate *>(e->routinestate);
        const int32_t level = vertical ? type - 7 : type;
        int32_t thickness = level                            ? 1 << level
                            : e->parameter == FXPARAM_RANDOM ? RandomThickness(size)
                                                             : e->parameter;
        s->thickness = std::max(thickness, 1);
        // A rectangle one pixel across would get a step of 0: one step of 1 uncovers it.
        int32_t step = std::min(GetEffectStepSize(e->speed, size, 70, 30, 200), size - 1);
        e->speed = std::max(step, 1);
        e->totalsteps = GetEffectStepCount(size - e->speed, e->speed, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<stripesstate *>(e->routinestate);
    BeginEffectStep(e, &s->position, 0);
    const int32_t step = e->speed, t = s->thickness;
    ClampEffectPosition(&s->position, size - step, done);
    const int32_t across = vertical ? e->width : e->height, p = s->position;
    // Band starts grow by 2 t: 64-bit, so that a huge thickness ends the loop instead of wrapping.
    for (int64_t b = 0; b < across; b += 2 * int64_t(t)) {
        const auto band = int32_t(b);
        const int32_t odd = int32_t(std::min<int64_t>(b + t, across));
        if (vertical) {
            DrawEffectPiece(e, band, p, t, step);
            if (odd < across) DrawEffectPiece(e, odd, size - p - step, t, step);
        } else {
            DrawEffectPiece(e, p, band, step, t);
            if (odd < across) DrawEffectPiece(e, size - p - step, odd, step, t);
        }
    }
    s->position += step;
    CompleteEffectStep(e);
    return 0;
}

int32_t BlindsEffectStep(effectinfo *e, int32_t *done) {
    const bool vertical = IsVertical(e->type, 19);
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(blindsstate))) return error;
        auto *s = static_cast<blindsstate *>(e->routinestate);
        s->slat = 8 << (vertical ? e->type - 19 : e->type - 14);
        s->count = (vertical ? e->width : e->height) / s->slat;
        e->speed = std::min(GetEffectStepSize(e->speed, s->slat, 8, 3, 20), s->slat / 2);
        e->totalsteps = GetEffectStepCount(s->slat - e->speed, e->speed, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<blindsstate *>(e->routinestate);
    const int32_t step = e->speed;
    BeginEffectStep(e, &s->position, step);
    ClampEffectPosition(&s->position, s->slat, done);
    // One slat more than fit whole, so that a partial slat at the far edge is covered too.
    for (int32_t i = 0; i <= s->count; i++) {
        const int32_t at = i * s->slat + s->position - step;
        if (vertical)
            DrawEffectPiece(e, at, 0, step, e->height);
        else
            DrawEffectPiece(e, 0, at, e->width, step);
    }
    s->position += step;
    CompleteEffectStep(e);
    return 0;
}

int32_t BarsEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(barsstate))) return error;
        e->speed = std::min(GetEffectStepSize(e->speed, 16, 16, 8, 40), 8);
        e->totalsteps = GetEffectStepCount(23, e->speed + 1, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<barsstate *>(e->routinestate);
    BeginEffectStep(e, &s->position, 0);
    if (s->position > 22) {
        s->position = 23;
        *done = 1;
    }
    const int32_t p = s->position, W = e->width, H = e->height;
    if (p <= 8) {
        for (int32_t i = 0; i < W / 16; i++)
            DrawEffectPiece(e, 16 * i, 0, p + 1, H);
        if (W % 16) DrawEffectPiece(e, W / 16 * 16, 0, W % 16, H);
    } else {
        for (int32_t i = 0; i < H / 16; i++)
            DrawEffectPiece(e, 0, 16 * i, W, p - 7);
        if (H % 16) DrawEffectPiece(e, 0, H / 16 * 16, W, H % 16);
    }
    s->position += e->speed + 1;
    CompleteEffectStep(e);
    return 0;
}

int32_t QuartersEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(quartersstate))) return error;
        auto *s = static_cast<quartersstate *>(e->routinestate);
        s->halfwidth = W / 2;
        s->oddcolumn = W % 2;
        s->halfheight = H / 2;
        e->speed = std::min(GetEffectStepSize(e->speed, W, 70, 30, 200), H / 4);
        e->totalsteps = GetEffectStepCount(H - 1 - s->halfheight - e->speed, e->speed + 1, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<quartersstate *>(e->routinestate);
    BeginEffectStep(e, &s->position, 0);
    const int32_t step = e->speed, hw = s->halfwidth, hh = s->halfheight;
    const int32_t end = H - 1 - hh - step;
    ClampEffectPosition(&s->position, end, done);
    const int32_t p = s->position, rows = step + 1;
    const int32_t up1 = H - 1 - p - hh - step, up2 = H - 1 - p - step;
    DrawEffectPiece(e, 0, p, hw, rows);
    DrawEffectPiece(e, 0, hh + p, hw, rows);
    DrawEffectPiece(e, hw, up1, hw, rows);
    DrawEffectPiece(e, hw, up2, hw, rows);
    if (s->oddcolumn) {
        DrawEffectPiece(e, 2 * hw, up1, 1, rows);
        DrawEffectPiece(e, 2 * hw, up2, 1, rows);
    }
    s->position += rows;
    CompleteEffectStep(e);
    return 0;
}

}  // namespace qv
