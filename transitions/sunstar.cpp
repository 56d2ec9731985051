// Sun and star: the new picture shows through a shape centred in the area that grows each step, an
// ellipse of the area's proportions until it covers the area, or a five-pointed star until it is four
// times as wide as the area. The shape mask is used as the clock wipe uses its mask.
#include <algorithm>

#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

// Room of each polygon buffer: a whole ellipse has 361 points and a clip pass needs twice its count.
constexpr int32_t kShapePoints = 1024;

struct shapestate {
    shapeplanesinfo planes;
    int32_t *points, *clipped;  // kShapePoints points each; clipping alternates between them
    int32_t *fill;              // the fill's scratch
    int32_t size;
    int32_t counting;
};

int32_t InitShape(effectinfo *e, shapestate **out) {
    if (int32_t error = AllocEffectState(e, sizeof(shapestate))) return error;
    auto *s = *out = static_cast<shapestate *>(e->routinestate);
    e->speed = std::clamp(GetEffectStepSize(e->speed, std::max(e->width, e->height), 12, 6, 24), 1, 100);
    s->size = e->speed + 10;
    if (int32_t error = AllocShapePlanes(e, &s->planes)) return error;
    const size_t bytes = sizeof(int32_t) * 2 * kShapePoints;
    s->points = static_cast<int32_t *>(AllocateMemory(bytes, 0));
    s->clipped = s->points ? static_cast<int32_t *>(AllocateMemory(bytes, 0)) : nullptr;
    s->fill = s->clipped ? static_cast<int32_t *>(AllocateMemory(bytes, 0)) : nullptr;
    if (!s->fill) return ERR_MEM;
    return AllocShapeAlpha(e, &s->planes);
}

void FreeShape(effectinfo *e) {
    auto *s = static_cast<shapestate *>(e->routinestate);
    if (!s) return;
    FreeMemory(s->points);
    FreeMemory(s->clipped);
    FreeMemory(s->fill);
    s->points = s->clipped = s->fill = nullptr;
    FreeShapePlanes(&s->planes);
}

double SizeRatio(const effectinfo *e) {
    return double(std::min(e->width, e->height)) / double(std::max(e->width, e->height));
}

// The shape's other side for a given size along the area's longer side.
int32_t CrossSize(const effectinfo *e, int32_t size, int32_t least) {
    return std::max(least, TruncateSaturated(SizeRatio(e) * size + 1));
}

// Clips the count points in s->points to the area; the result is in s->points, the count returned.
int32_t ClipToArea(const effectinfo *e, shapestate *s, int32_t count) {
    const int32_t limits[4][2] = {{0, POLYEDGE_LEFT},
                                  {0, POLYEDGE_TOP},
                                  {e->width - 1, POLYEDGE_RIGHT},
                                  {e->height - 1, POLYEDGE_BOTTOM}};
    for (const auto &l : limits) {
        if (count < 1) return 0;
        count = ClipPolygonToEdge(count, s->points, s->clipped, l[0], l[1]);
        std::swap(s->points, s->clipped);
    }
    return count;
}

// A seek's start and its layer flags, or a step's.
int32_t BeginShapeStep(effectinfo *e, shapestate *s) {
    if (e->phase != EFFECTPHASE_SEEK) {
        if (!s->counting) RevealEffectLayer(e);
        return FXBLIT_NOASYNCCOPY;
    }
    s->size = EffectSeekOffset(e->currentstep, e->speed);
    s->size = AdvanceEffectPosition(s->size, 10);
    ResetShapeItem(e, &s->planes);
    return FXBLIT_NOASYNCCOPY | FXBLIT_NOPRESENT;
}

// The box (x, y, width, height) of count points; empty without points.
void PolygonBox(const int32_t *points, int32_t count, int32_t box[4]) {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (int32_t i = 0; i < count; i++) {
        x0 = std::min(x0, points[2 * i]), x1 = std::max(x1, points[2 * i]);
        y0 = std::min(y0, points[2 * i + 1]), y1 = std::max(y1, points[2 * i + 1]);
    }
    if (count < 1) x0 = y0 = 0, x1 = y1 = -1;
    box[0] = x0, box[1] = y0, box[2] = x1 - x0 + 1, box[3] = y1 - y0 + 1;
}

// The sun's ellipse of the given size clipped to the area into s->points; whether it covers the area.
bool SunPolygon(const effectinfo *e, shapestate *s, int32_t size, int32_t *count) {
    const int32_t w = e->width, h = e->height;
    int32_t dx = size, dy = CrossSize(e, size, 3);
    if (w < h) std::swap(dx, dy);
    dx += dx % 2 == 0, dy += dy % 2 == 0;
    // Diameters beyond the trigonometry's reach (the sine table's 1024 must not overflow) are taken to
    // cover the area: an area with a side of a million pixels would otherwise never be covered.
    if (dx > 1 << 20 || dy > 1 << 20) {
        *count = 0;
        return true;
    }
    int32_t n = BuildEllipsePolygon(s->points, dx / 2, dy / 2, 0, 360);
    const int32_t ox = (w - dx) / 2, oy = (h - dy) / 2;
    for (int32_t i = 0; i < n; i++)
        s->points[2 * i] += ox, s->points[2 * i + 1] += oy;
    *count = n = ClipToArea(e, s, n);
    bool corners = true;
    for (int32_t i = 0; i < n && corners; i++) {
        const int32_t x = s->points[2 * i], y = s->points[2 * i + 1];
        corners = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
    }
    return corners;
}

// The star's polygon for the given size clipped to the area into s->points, and its box; false when the
// star has reached four times the area's width.
bool StarPolygon(const effectinfo *e, shapestate *s, int32_t size, int32_t *count, int32_t box[4]) {
    const int32_t w = e->width, h = e->height;
    int32_t W = size, H = CrossSize(e, size, 1);
    if (w < h) std::swap(W, H);
    if (int64_t{W} >= 4 * int64_t{w}) return false;
    const int32_t X0 = (w - W) / 2, Y0 = (h - H) / 2;
    const int32_t t = Y0 + int32_t(0.375 * H), u = int32_t(0.4 * W), v = X0 + W, z = int32_t(W * 0.3);
    const int32_t D = Y0 + int32_t(H * 0.6);
    const int32_t star[11][2] = {
        {X0, t},
        {X0 + u, t},
        {X0 + W / 2, Y0},
        {v - u, t},
        {v - 1, t},
        {v - z, D},
        {v - W / 5, Y0 + H - 1},
        {X0 + W / 2, Y0 + H - H / 4},
        {X0 + W / 5, Y0 + H - 1},
        {X0 + z, D},
        {X0, t},
    };
    std::copy(&star[0][0], &star[0][0] + 22, s->points);
    *count = ClipToArea(e, s, 11);
    box[0] = w - W < -1 ? 0 : X0, box[1] = h - H < -1 ? 0 : Y0;
    // A star under four rows high has its lowest inner point on the row below its box.
    box[2] = std::min(W, w), box[3] = std::min(H + 1, h - box[1]);
    return true;
}

// A seek fills the shapes of the steps before step k, as those steps did: a bigger star need not cover
// every pixel of a smaller one.
void FillEarlierShapes(effectinfo *e, shapestate *s, bool sun) {
    int32_t count = 0, box[4];
    for (int32_t j = 1; j < e->currentstep; j++) {
        const int32_t size = AdvanceEffectPosition(EffectSeekOffset(j, e->speed), 10);
        if (sun ? (SunPolygon(e, s, size, &count), true) : StarPolygon(e, s, size, &count, box))
            FillMaskPolygon(s->planes.mask, s->points, count, s->fill);
    }
}

int32_t SunStep(effectinfo *e, shapestate *s, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    const int32_t layerflags = BeginShapeStep(e, s);
    if (e->phase == EFFECTPHASE_SEEK) FillEarlierShapes(e, s, true);
    int32_t count = 0;
    const bool corners = SunPolygon(e, s, s->size, &count);
    if (corners) *done = 1;
    if (!s->counting) {
        // The covering ellipse fills all but a one-row area, whose flat polygon fills nothing.
        if (corners) FillMaskRect(s->planes.mask, 0, 0, w, h, MASKVISIBLE);
        FillMaskPolygon(s->planes.mask, s->points, count, s->fill);
        // A step changes the mask only inside its ellipse: the rest of the area shows what it showed.
        int32_t box[4] = {0, 0, w, h};
        if (!corners && e->phase != EFFECTPHASE_SEEK) PolygonBox(s->points, count, box);
        ShowShapeMask(e, &s->planes, box[0], box[1], box[2], box[3], layerflags,
                      e->phase != EFFECTPHASE_SEEK);
    }
    s->size = AdvanceEffectPosition(s->size, e->speed);
    if (e->phase != EFFECTPHASE_SEEK) e->currentstep++;
    return 0;
}

// The star's box width for a size along the area's longer side.
int32_t StarWidth(const effectinfo *e, int32_t size) {
    return e->width >= e->height ? size : CrossSize(e, size, 1);
}

int32_t StarStep(effectinfo *e, shapestate *s, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    const int32_t layerflags = BeginShapeStep(e, s);
    if (e->phase == EFFECTPHASE_SEEK) FillEarlierShapes(e, s, false);
    int32_t count = 0, box[4];
    if (StarPolygon(e, s, s->size, &count, box)) {
        FillMaskPolygon(s->planes.mask, s->points, count, s->fill);
        ShowShapeMask(e, &s->planes, box[0], box[1], box[2], box[3], layerflags,
                      e->phase != EFFECTPHASE_SEEK);
        s->size = AdvanceEffectPosition(s->size, e->speed);
    } else {
        *done = 1;
        layeriteminfo *item = e->inlayer && e->layer ? e->layer->current : nullptr;
        if (item && e->reverse) {
            if (e->sourcealpha)
                FillAlphaRect(item->effectalpha, 0, 0, w, h, 0);
            else
                FillMaskRect(item->effectmask, 0, 0, w, h, MASKINVISIBLE);
            if (e->phase != EFFECTPHASE_SEEK && !e->quiet) PresentEffectItem(e);
        } else {
            DrawEffectPicture(e, e->newpicture, e->sourcemask, e->sourcealpha, 0, 0, w, h);
            if (e->phase != EFFECTPHASE_SEEK) PresentEffectStepEnd(e);
        }
    }
    if (e->phase != EFFECTPHASE_SEEK) e->currentstep++;
    return 0;
}

}  // namespace

int32_t SunEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) {
        shapestate *s = nullptr;
        if (int32_t error = InitShape(e, &s)) return error;
        // Steps are counted by growing the ellipse without drawing until it covers the area.
        int32_t finished = 0;
        s->counting = 1;
        e->phase = EFFECTPHASE_STEP;
        e->currentstep = 0;
        while (!finished)
            SunStep(e, s, &finished);
        e->totalsteps = e->currentstep;
        e->currentstep = 0;
        e->phase = EFFECTPHASE_INIT;
        s->counting = 0;
        s->size = e->speed + 10;
        return 0;
    }
    return SunStep(e, static_cast<shapestate *>(e->routinestate), done);
}

int32_t StarEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) {
        shapestate *s = nullptr;
        if (int32_t error = InitShape(e, &s)) return error;
        const int32_t w = e->width, step = e->speed;
        if (e->width >= e->height) {
            e->totalsteps = GetEffectStepCount(4 * w - step - 10, step, 0);
        } else {
            int32_t n = 1;
            for (int64_t size = step + 10; StarWidth(e, int32_t(size)) < 4 * int64_t{w}; size += step)
                n++;
            e->totalsteps = n;
        }
        return 0;
    }
    return StarStep(e, static_cast<shapestate *>(e->routinestate), done);
}

void FreeSunEffect(effectinfo *e, int32_t) {
    FreeShape(e);
}

void FreeStarEffect(effectinfo *e, int32_t) {
    FreeShape(e);
}

}  // namespace qv
