// Zoom rectangles: the new picture grows as a rectangle from the centre, an edge or a corner, or closes in
// on the old picture, which stays in a shrinking rectangle; both keep the proportions of the area.
#include <algorithm>

#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { RECTCENTER = 38, RECTNORTHWEST = 46, RECTBACKCENTER = 88 };
enum : int32_t { ATSTART, CENTRED, ATEND };

// Horizontal and vertical placement of the moving rectangle, from RECTCENTER and from RECTBACKCENTER.
constexpr int32_t GrowPlaces[9][2] = {
    {CENTRED, CENTRED}, {CENTRED, ATSTART}, {ATEND, ATSTART},   {ATEND, CENTRED},   {ATEND, ATEND},
    {CENTRED, ATEND},   {ATSTART, ATEND},   {ATSTART, CENTRED}, {ATSTART, ATSTART},
};
constexpr int32_t ShrinkPlaces[9][2] = {
    {CENTRED, CENTRED}, {CENTRED, ATEND}, {ATSTART, ATEND}, {ATSTART, CENTRED}, {ATSTART, ATSTART},
    {CENTRED, ATSTART}, {ATEND, ATSTART}, {ATEND, CENTRED}, {ATEND, ATEND},
};

struct zoomrectsstate {
    int32_t size, previousx, previousy;
};

struct rectinfo {
    int32_t x, y, w, h;
};

bool Empty(const rectinfo &r) {
    return r.w < 1 || r.h < 1;
}

// The rectangle of a size: the size along the larger side, the proportional part of it along the other.
rectinfo SizedRect(const effectinfo *e, int32_t size, int32_t minimum) {
    const int32_t larger = std::max(e->width, e->height), smaller = std::min(e->width, e->height);
    const double ratio = double(smaller) / double(larger);
    const int32_t other = std::max(int32_t(double(size) * ratio + 1.0), minimum);
    return e->width < e->height ? rectinfo{0, 0, other, size} : rectinfo{0, 0, size, other};
}

// The position of a side along an axis of length full starting at origin.
int32_t Place(int32_t place, int32_t origin, int32_t full, int32_t side) {
    return place == ATSTART ? origin : place == ATEND ? origin + full - side : origin + (full - side) / 2;
}

// Draws the part of outer that lies outside inner: whole when inner is empty, else up to four strips
// (the full-height left and right ones, the top and bottom ones between them).
void DrawRing(effectinfo *e, const rectinfo &outer, const rectinfo &inner) {
    if (Empty(outer)) return;
    if (Empty(inner)) {
        DrawEffectPiece(e, outer.x, outer.y, outer.w, outer.h);
        return;
    }
    const int32_t il = std::clamp(inner.x, outer.x, outer.x + outer.w);
    const int32_t ir = std::clamp(inner.x + inner.w, il, outer.x + outer.w);
    const int32_t it = std::clamp(inner.y, outer.y, outer.y + outer.h);
    const int32_t ib = std::clamp(inner.y + inner.h, it, outer.y + outer.h);
    DrawEffectPiece(e, outer.x, outer.y, il - outer.x, outer.h);
    DrawEffectPiece(e, ir, outer.y, outer.x + outer.w - ir, outer.h);
    DrawEffectPiece(e, il, outer.y, ir - il, it - outer.y);
    DrawEffectPiece(e, il, ib, ir - il, outer.y + outer.h - ib);
}

void GrowStep(effectinfo *e, zoomrectsstate *s, int32_t *done) {
    const int32_t step = e->speed, larger = std::max(e->width, e->height);
    const int32_t *place = GrowPlaces[e->type - RECTCENTER];
    rectinfo outer{0, 0, e->width, e->height};
    if (s->size < larger) {
        outer = SizedRect(e, s->size, 1);
        // Centred with an odd margin the side grows by one, so that both margins are equal.
        const int32_t dw = e->width - outer.w, dh = e->height - outer.h;
        outer.x = Place(place[0], 0, e->width, outer.w);
        outer.y = Place(place[1], 0, e->height, outer.h);
        if (place[0] == CENTRED && dw % 2) outer.w++;
        if (place[1] == CENTRED && dh % 2) outer.h++;
    } else {
        // The last step: the whole area; its inner rectangle is the one two steps back.
        s->size -= step;
        *done = 1;
    }
    const int32_t innersize = s->size - step;
    rectinfo inner{0, 0, 0, 0};
    if (innersize > 0) {
        inner = SizedRect(e, innersize, 0);
        inner.x = Place(place[0], outer.x, outer.w, inner.w);
        inner.y = Place(place[1], outer.y, outer.h, inner.h);
    }
    DrawRing(e, outer, inner);
    s->size += step;
}

void ShrinkStep(effectinfo *e, zoomrectsstate *s, int32_t *done) {
    const int32_t step = e->speed;
    const int32_t *place = ShrinkPlaces[e->type - RECTBACKCENTER];
    rectinfo inner{0, 0, 0, 0};
    if (s->size < 1) {
        *done = 1;
    } else {
        inner = SizedRect(e, s->size, 1);
        inner.x = Place(place[0], 0, e->width, inner.w);
        inner.y = Place(place[1], 0, e->height, inner.h);
    }
    rectinfo previous = SizedRect(e, s->size + step, 1);
    previous.x = s->previousx, previous.y = s->previousy;
    DrawRing(e, previous, inner);
    s->previousx = inner.x, s->previousy = inner.y;
    s->size -= step;
}

}  // namespace

int32_t ZoomRectsEffectStep(effectinfo *e, int32_t *done) {
    const bool growing = e->type <= RECTNORTHWEST;
    const int32_t larger = std::max(e->width, e->height);
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(zoomrectsstate))) return error;
        int32_t step = GetEffectStepSize(e->speed, larger, 70, 30, 200);
        if (step < 1 || step > larger / 4) step = 1;
        e->speed = step;
        e->totalsteps = GetEffectStepCount(larger - step, step, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<zoomrectsstate *>(e->routinestate);
    // The previous rectangle of the first shrinking step is the whole area, kept in area coordinates.
    BeginEffectStep(e, &s->size, growing ? e->speed : larger - e->speed);
    if (e->currentstep == 0) s->previousx = s->previousy = 0;
    if (growing)
        GrowStep(e, s, done);
    else
        ShrinkStep(e, s, done);
    CompleteEffectStep(e);
    return 0;
}

}  // namespace qv
