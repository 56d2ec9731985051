// Split, quad-rectangle and swiss: areas that grow from fixed seeds, strips spreading from the quarter
// lines, rectangles growing in the middle of the quadrants two at a time, and rectangles growing from the
// corners. The step that ends a run draws the whole new picture.
#include <algorithm>

#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "transitions/steps.h"
#include "transitions/tileeffects.h"

namespace qv {

namespace {

struct splitstate {
    int32_t outer, inner;
};
struct quadrectstate {
    int32_t previouswidth, previousheight, growth, base, secondhalf, mirror;
};
struct swissstate {
    int32_t growth, previouswidth, previousheight;
};

int32_t AreaStepSize(const effectinfo *e) {
    return std::clamp(GetEffectStepSize(e->speed, std::max(e->width, e->height), 120, 60, 240), 1, 30);
}

// The minor side of an area whose major side is g, in the rectangle's proportions: at least 1.
int32_t MinorSide(const effectinfo *e, int32_t g) {
    const int32_t big = std::max(e->width, e->height);
    const double ratio = double(std::min(e->width, e->height)) / big;
    return std::max(TruncateSaturated(ratio * g + 1), 1);
}

// Phase 0 of the area families: the step size, the state, and the steps of a growth over distance (the
// split's distance is one step longer).
int32_t InitAreaEffect(effectinfo *e, size_t statesize, int32_t distance, bool plusstep) {
    if (int32_t error = AllocEffectState(e, statesize)) return error;
    e->speed = AreaStepSize(e);
    e->totalsteps = GetEffectStepCount(distance + (plusstep ? e->speed : 0), e->speed, 1);
    return 0;
}

}  // namespace

int32_t SplitEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height;
    const bool vertical = e->type == 109;
    const int32_t size = vertical ? H : W, quarter = size / 4;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = InitAreaEffect(e, sizeof(splitstate), quarter, true)) return error;
        auto *s = static_cast<splitstate *>(e->routinestate);
        s->outer = quarter + e->speed;
        s->inner = quarter - e->speed;
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<splitstate *>(e->routinestate);
    const int32_t step = e->speed;
    BeginEffectStep(e, &s->outer, quarter + step);
    if (e->currentstep == 0) s->inner = quarter - step;
    s->outer -= step;
    s->inner += step;
    if (s->outer <= 0) {
        s->outer = 0;
        *done = 1;
    }
    // Each half opens from its middle line outward.
    for (const int32_t offset : {0, size / 2 + size % 2})
        for (const int32_t at : {offset + s->outer, offset + s->inner}) {
            if (vertical)
                DrawTilePiece(e, 0, at, W, step);
            else
                DrawTilePiece(e, at, 0, step, H);
        }
    if (*done) DrawEffectPiece(e, 0, 0, W, H);
    CompleteEffectStep(e);
    return 0;
}

int32_t QuadRectEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height, big = std::max(W, H);
    if (e->phase == EFFECTPHASE_INIT) {
        return InitAreaEffect(e, sizeof(quadrectstate), big, false);
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<quadrectstate *>(e->routinestate);
    if (e->currentstep == 0) *s = quadrectstate{};
    BeginEffectStep(e, &s->growth, 0);
    s->growth += e->speed;
    const int32_t g = s->growth - s->base, minor = MinorSide(e, g);
    const int32_t wide = W >= H ? g : minor, high = W < H ? g : minor;
    const int32_t w = std::min(wide, W / 2), h = wide >= W / 2 ? H / 2 : high;
    const int32_t cx = (W / 2 - w) / 2, cy = (H / 2 - h) / 2;
    const int32_t pw = s->previouswidth, ph = s->previousheight;
    const int32_t v = (w - pw) / 2 + 1, t = (h - ph) / 2;
    const int32_t lower = cy + H / 2 + H % 2;
    const int32_t tops[2] = {cx, cx + W / 2}, bottoms[2] = {cx + W / 2 + W % 2, cx - W % 2};
    const int32_t xs[2] = {tops[s->mirror], bottoms[s->mirror]}, ys[2] = {cy, lower};
    // Each rectangle draws its growth ring only: left, top, right and bottom bands.
    for (int32_t i = 0; i < 2; i++) {
        const int32_t x0 = xs[i], y0 = ys[i];
        DrawTilePiece(e, x0, y0, v, h);
        DrawTilePiece(e, x0 + v, y0, pw, t + 1);
        DrawTilePiece(e, x0 + w - v, y0, v, h);
        DrawTilePiece(e, x0 + v, y0 + h - t - 1, pw, t + 1);
    }
    // The end comes first: a step that reaches the whole size while the second half would begin (a large
    // step on a small rectangle) ends the run at the announced count instead of taking one more.
    if (s->growth >= big) {
        *done = 1;
        DrawEffectPiece(e, 0, 0, W, H);
    } else if (s->growth >= big / 2 && !s->secondhalf) {
        s->base = s->growth;
        s->secondhalf = s->mirror = 1;
        s->previouswidth = s->previousheight = 0;
    } else {
        s->previouswidth = w;
        s->previousheight = h;
    }
    CompleteEffectStep(e);
    return 0;
}

int32_t SwissEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height, big = std::max(W, H);
    if (e->phase == EFFECTPHASE_INIT) {
        return InitAreaEffect(e, sizeof(swissstate), big / 2, false);
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<swissstate *>(e->routinestate);
    if (e->currentstep == 0) *s = swissstate{};
    BeginEffectStep(e, &s->growth, 0);
    s->growth += e->speed;
    const int32_t g = s->growth, minor = MinorSide(e, g);
    const int32_t w = W >= H ? g : minor, h = W < H ? g : minor;
    const int32_t pw = s->previouswidth, ph = s->previousheight;
    if (g >= big / 2) {
        *done = 1;
        DrawEffectPiece(e, 0, 0, W, H);
    } else {
        // The L-shaped growth of each corner: its new columns and its new rows.
        DrawTilePiece(e, pw, 0, w - pw, h);
        DrawTilePiece(e, 0, ph, w, h - ph);
        DrawTilePiece(e, 0, H - h, w, h - ph);
        DrawTilePiece(e, pw, H - ph, w - pw, ph);
        DrawTilePiece(e, W - w, H - h, w, h - ph);
        DrawTilePiece(e, W - w, H - ph, w - pw, ph);
        DrawTilePiece(e, W - w, 0, w - pw, h);
        DrawTilePiece(e, W - w, ph, w, h - ph);
    }
    s->previouswidth = w;
    s->previousheight = h;
    CompleteEffectStep(e);
    return 0;
}

}  // namespace qv
