// Clock wipe: a hand turns clockwise about the centre from twelve o'clock, its tip running along the
// border; each step fills the wedge it swept into a 1-bit clock mask and the new picture shows through
// it. Hiding on a layer clears the swept sector instead. Also the mask handling that the sun and star
// share with it.
#include <algorithm>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/geometry.h"
#include "graphics/kernels/rows.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

void ExpandMaskToAlpha(const bitmapinfo *mask, bitmapinfo *target, const bitmapinfo *source, int32_t width,
                       int32_t height, int32_t invert) {
    const planeinfo m = GetPlane(mask), t = GetPlane(target), a = GetPlane(source);
    if (!m.pixels || !t.pixels || !a.pixels) return;
    width = std::min({width, m.width, t.width, a.width});
    height = std::min({height, m.height, t.height, a.height});
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = m.pixels + size_t(y) * size_t(m.bytesperrow);
        const uint8_t *from = a.pixels + size_t(y) * size_t(a.bytesperrow);
        uint8_t *to = t.pixels + size_t(y) * size_t(t.bytesperrow);
        for (int32_t x = 0; x < width; x++)
            to[x] = kernelrows::MaskBit(row, x) != (invert != 0) ? from[x] : 0;
    }
}

int32_t AllocShapePlanes(effectinfo *e, shapeplanesinfo *p) {
    const int32_t w = e->width, h = e->height;
    if (!(p->work = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
    if (!(p->mask = AllocMaskBitMap(e->newpicture, w, h, 1, nullptr, 0))) return ERR_ALLOCMASK;
    return 0;
}

int32_t AllocShapeAlpha(effectinfo *e, shapeplanesinfo *p) {
    if (!e->sourcealpha || e->reverse) return 0;
    return (p->alpha = AllocAlphaBitMap(e->width, e->height, 1, nullptr, 0)) ? 0 : ERR_ALLOCALPHA;
}

void FreeShapePlanes(shapeplanesinfo *p) {
    FreePixelBitMap(p->work);
    FreeMaskBitMap(p->mask);
    FreeAlphaBitMap(p->alpha);
    *p = shapeplanesinfo{};
}

namespace {

layeriteminfo *EffectItem(const effectinfo *e) {
    return e->inlayer && e->layer ? e->layer->current : nullptr;
}

}  // namespace

void ResetShapeItem(effectinfo *e, shapeplanesinfo *p) {
    const int32_t w = e->width, h = e->height;
    layeriteminfo *item = EffectItem(e);
    if (item && e->reverse) BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, w, h);
    if (e->reinitialised) return;
    if (item) {
        BlitEffectRect(e->newpicture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0, w,
                       h, w, h, w, h, nullptr, nullptr, e,
                       FXBLIT_ERASE | FXBLIT_NOPRESENT | (e->reverse ? FXBLIT_VISIBLE : 0));
        // What a hiding picture's own mask hides stays hidden, as in the steps that lead there.
        if (e->reverse && e->sourcemask && !e->sourcealpha)
            CombineMaskRect(e->sourcemask, 0, 0, item->effectmask, 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
    }
    FillMaskRect(p->mask, 0, 0, w, h, MASKINVISIBLE);
    if (p->alpha) FillAlphaRect(p->alpha, 0, 0, w, h, 0);
}

void ShowShapeMask(effectinfo *e, shapeplanesinfo *p, int32_t left, int32_t top, int32_t width,
                   int32_t height, int32_t layerflags, bool present) {
    const int32_t w = e->width, h = e->height;
    layeriteminfo *item = EffectItem(e);
    if (item && e->reverse) {
        if (e->sourcealpha)
            ExpandMaskToAlpha(p->mask, item->effectalpha, e->sourcealpha, w, h, 1);
        else
            CombineMaskRect(p->mask, 0, 0, item->effectmask, 0, 0, w, h, MASKINVISIBLE, nullptr, 0);
        if (present && !e->quiet) PresentEffectItem(e);
        return;
    }
    if (e->inlayer && !item) return;
    bitmapinfo *mask = p->mask, *alpha = nullptr;
    if (e->sourcealpha && p->alpha) {
        ExpandMaskToAlpha(p->mask, p->alpha, e->sourcealpha, w, h, 0);
        mask = nullptr, alpha = p->alpha;
    } else if (e->sourcemask) {
        CombineMaskRect(e->sourcemask, 0, 0, p->mask, 0, 0, w, h, MASKAND, nullptr, 0);
    }
    BlitEffectPiece(e->newpicture, left, top, e->targetbitmap, e->x + left, e->y + top, width, height, w, h,
                    e->outputwidth, e->outputheight,
                    e->blitflags | (e->quiet || !present ? SAFEBLT_NOPRESENT : 0), layerflags, e->oldpicture,
                    mask, p->work, alpha, e);
    if (present) PresentEffectStepEnd(e);
}

namespace {

struct clockstate {
    shapeplanesinfo planes;
    int32_t *points;  // 17 points
    int32_t tipx, tipy, previousx, previousy;
    int32_t side;  // 0 top from the middle, 1 right, 2 bottom, 3 left, 4 top to the middle, 5 finished
    int32_t sidechanged;
    int32_t counting;     // count the steps, draw nothing
    int32_t wholesector;  // draw all that was swept so far at once
};

constexpr int32_t kClockPoints = 17;

void ResetHand(const effectinfo *e, clockstate *s) {
    s->previousx = e->width / 2, s->previousy = 0;
    s->tipx = AdvanceEffectPosition(e->width / 2, e->speed), s->tipy = 0;
    s->side = 0;
    s->sidechanged = 0;
}

void AdvanceHand(const effectinfo *e, clockstate *s, int32_t *done) {
    const int32_t w = e->width, h = e->height, step = e->speed;
    s->previousx = s->tipx, s->previousy = s->tipy;
    const int32_t side = s->side;
    switch (side) {
        case 0:
            s->tipx += step;
            if (s->tipx >= w) s->tipy = s->tipx - w + 1, s->tipx = w - 1, s->side = 1;
            break;
        case 1:
            s->tipy += step;
            if (s->tipy >= h) s->tipx = w + h - s->tipy - 2, s->tipy = h - 1, s->side = 2;
            break;
        case 2:
            s->tipx -= step;
            if (s->tipx < 0) s->tipy = h + s->tipx - 1, s->tipx = 0, s->side = 3;
            break;
        case 3:
            s->tipy -= step;
            if (s->tipy < 0) s->tipx = -s->tipy, s->tipy = 0, s->side = 4;
            break;
        case 4:
            s->tipx += step;
            if (s->tipx > w / 2 + 1) s->tipx = w / 2 + 1, s->side = 5;
            break;
        default:
            *done = 1;
            break;
    }
    // Every turn of a corner puts the corner into the next wedge.
    if (s->side != side && s->side < 5) s->sidechanged = 1;
}

// The wedge (or with the whole-sector flag everything swept so far) as a closed polygon; the count.
int32_t BuildClockPolygon(const effectinfo *e, clockstate *s) {
    const int32_t w = e->width, h = e->height, cx = w / 2, cy = h / 2;
    int32_t *p = s->points, n = 0;
    auto add = [&](int32_t x, int32_t y) {
        // A narrow or low area puts the hand's points beyond its edges, where the fill would draw nothing.
        p[2 * n] = std::clamp(x, 0, w - 1), p[2 * n + 1] = std::clamp(y, 0, h - 1);
        n++;
    };
    add(cx, cy);
    if (s->wholesector) {
        add(cx, 0);
        if (s->side >= 1) add(w - 1, 0);
        if (s->side >= 2) add(w - 1, h - 1);
        if (s->side >= 3) add(0, h - 1);
        if (s->side >= 4) add(0, 0);
    } else {
        add(s->previousx, s->previousy);
        if (s->sidechanged) {
            switch (s->side) {
                case 1:
                    add(w - 1, s->previousy);
                    break;
                case 2:
                    add(w - 1, h - 1);
                    break;
                case 3:
                    add(0, h - 1);
                    break;
                case 4:
                    add(0, 0);
                    break;
                default:
                    break;
            }
        }
    }
    add(s->tipx, s->tipy);
    add(cx, cy);
    return n;
}

int32_t ClockStep(effectinfo *e, clockstate *s, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    if (!s->counting) {
        if (e->phase != EFFECTPHASE_SEEK) RevealEffectLayer(e);
        const int32_t count = BuildClockPolygon(e, s);
        // The last wedge covers what is left, except where the area is one row high and every edge of a
        // polygon is flat: the step that ends the effect sets the whole mask first and draws it whole.
        if (s->side == 5) FillMaskRect(s->planes.mask, 0, 0, w, h, MASKVISIBLE);
        FillMaskPolygon(s->planes.mask, s->points, count, nullptr);
        int32_t left = 0, top = 0;
        if (!s->wholesector && s->side != 5) {
            left = std::clamp(std::min({s->tipx, s->previousx, w / 2}), 0, w - 1);
            top = std::clamp(std::min({s->tipy, s->previousy, h / 2}), 0, h - 1);
        }
        const bool present = !s->wholesector && e->phase != EFFECTPHASE_SEEK;
        ShowShapeMask(e, &s->planes, left, top, w - left, h - top,
                      FXBLIT_NOASYNCCOPY | (present ? 0 : FXBLIT_NOPRESENT), present);
    }
    s->sidechanged = 0;
    AdvanceHand(e, s, done);
    e->currentstep++;
    return 0;
}

}  // namespace

int32_t ClockWipeEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(clockstate))) return error;
        auto *s = static_cast<clockstate *>(e->routinestate);
        e->speed = GetNamedSpeedStep(e->speed, 10, 15, 5, 30);
        ResetHand(e, s);
        if (int32_t error = AllocShapePlanes(e, &s->planes)) return error;
        s->points = static_cast<int32_t *>(AllocateMemory(sizeof(int32_t) * 2 * kClockPoints, 0));
        if (!s->points) return ERR_MEM;
        if (int32_t error = AllocShapeAlpha(e, &s->planes)) return error;
        // Steps are counted by running the hand round once without drawing.
        int32_t finished = 0;
        s->counting = 1;
        e->currentstep = 0;
        while (!finished)
            ClockStep(e, s, &finished);
        e->totalsteps = e->currentstep;
        e->currentstep = 0;
        s->counting = 0;
        ResetHand(e, s);
        return 0;
    }
    auto *s = static_cast<clockstate *>(e->routinestate);
    if (e->phase == EFFECTPHASE_STEP) return ClockStep(e, s, done);
    // Seek: run the hand to step k without drawing, then draw everything swept by then at once.
    const int32_t k = e->currentstep;
    ResetShapeItem(e, &s->planes);
    ResetHand(e, s);
    s->counting = 1;
    for (int32_t i = 1; i < k; i++)
        ClockStep(e, s, done);
    s->counting = 0;
    if (k >= 1) {
        s->wholesector = 1;
        ClockStep(e, s, done);
        s->wholesector = 0;
    }
    e->currentstep = k;
    return 0;
}

void FreeClockWipeEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<clockstate *>(e->routinestate);
    if (!s) return;
    FreeMemory(s->points);
    s->points = nullptr;
    FreeShapePlanes(&s->planes);
}

}  // namespace qv
