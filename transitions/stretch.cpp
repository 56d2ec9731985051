// Stretch and zoom: the new picture scaled from nothing to its full size along one axis (stretch) or both
// (zoom), anchored at an edge, a centre line, the centre or a compass point; hiding shrinks it back.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t {
    STRETCHLEFT = 55,
    STRETCHRIGHT,
    STRETCHTOP,
    STRETCHBOTTOM,
    HSTRETCHCENTER,
    VSTRETCHCENTER,
    ZOOMCENTER,
    ZOOMNORTH,
    ZOOMNORTHEAST,
    ZOOMEAST,
    ZOOMSOUTHEAST,
    ZOOMSOUTH,
    ZOOMSOUTHWEST,
    ZOOMWEST,
    ZOOMNORTHWEST,
};

struct stretchstate {
    int32_t extent;  // the growing side; for STRETCHRIGHT and STRETCHBOTTOM the offset of the picture
    int32_t left, top, width, height;  // what the previous step drew, display coordinates
    bitmapinfo *spare;
};

bool IsZoom(int32_t t) {
    return t >= ZOOMCENTER;
}
// The types whose extent is the offset of the picture from the near edge.
bool GrowsFromFarEdge(int32_t t) {
    return t == STRETCHRIGHT || t == STRETCHBOTTOM;
}

int32_t Dimension(const effectinfo *e) {
    switch (e->type) {
        case STRETCHLEFT:
        case STRETCHRIGHT:
        case VSTRETCHCENTER:
            return e->width;
        case STRETCHTOP:
        case STRETCHBOTTOM:
        case HSTRETCHCENTER:
            return e->height;
        default:
            return std::max(e->width, e->height);
    }
}

// Horizontal (or vertical) place of a zoomed picture of size n in an area of size full: 0 at the near
// anchor, centred, or at the far one.
int32_t ZoomOffset(int32_t anchor, int32_t full, int32_t n) {
    return anchor == 0 ? 0 : anchor == 1 ? (full - n) / 2 : full - n;
}

// The step's drawn size and area position from the extent (clamped when the effect ends).
void Geometry(const effectinfo *e, int32_t *extent, int32_t *done, int32_t *ax, int32_t *ay, int32_t *dw,
              int32_t *dh) {
    const int32_t w = e->width, h = e->height, t = e->type;
    const bool hiding = e->reverse;
    int32_t &x = *extent;
    *ax = *ay = 0;
    if (IsZoom(t)) {
        const int32_t most = std::max(w, h), least = std::min(w, h);
        if (!hiding && x >= most) {
            *done = 1;
            *dw = w, *dh = h;
        } else if (hiding && x < 1) {
            *done = 1;
            *dw = *dh = 0;
        } else {
            const int32_t shorter = std::max(int32_t(double(x) * least / most), 1);
            *dw = w >= h ? x : shorter;
            *dh = w >= h ? shorter : x;
        }
        // Columns: west anchors, north/centre/south, east anchors; rows: north, west/centre/east, south.
        static constexpr int8_t columns[9] = {1, 1, 2, 2, 2, 1, 0, 0, 0};
        static constexpr int8_t rows[9] = {1, 0, 0, 1, 2, 2, 2, 1, 0};
        *ax = ZoomOffset(columns[t - ZOOMCENTER], w, *dw);
        *ay = ZoomOffset(rows[t - ZOOMCENTER], h, *dh);
        return;
    }
    const bool horizontal = t == STRETCHLEFT || t == STRETCHRIGHT || t == VSTRETCHCENTER;
    const int32_t full = horizontal ? w : h;
    // The far-edge types reach their end at 0 growing and at full hiding; the others the other way round.
    const bool towardszero = GrowsFromFarEdge(t) != hiding;
    if (towardszero && x < 1) {
        *done = 1;
        x = 0;
    } else if (!towardszero && x >= full) {
        *done = 1;
        x = full;
    }
    const int32_t n = GrowsFromFarEdge(t) ? full - x : x;
    *dw = horizontal ? n : w;
    *dh = horizontal ? h : n;
    if (t == STRETCHRIGHT) *ax = x;
    if (t == STRETCHBOTTOM) *ay = x;
    if (t == HSTRETCHCENTER) *ay = (h - x) / 2;
    if (t == VSTRETCHCENTER) *ax = (w - x) / 2;
}

// Display path: the scaled picture made opaque over the old picture's piece under it. False when the
// picture needs no such work or the work bitmap cannot be made (it is then drawn through its planes).
bool ComposeOverOld(effectinfo *e, scaledpictureinfo *s, int32_t ax, int32_t ay, int32_t dw, int32_t dh) {
    if (!s->mask && !s->alpha) return false;
    bitmapinfo *under = AllocPixelBitMap(dw, dh, 0, nullptr);
    if (!under) return false;
    BlitEffectClipped(e->oldpicture, ax, ay, under, 0, 0, dw, dh, e->width, e->height, dw, dh);
    if (s->alpha) {
        SafeBlt(e->context, s->bitmap, 0, 0, under, 0, 0, dw, dh, dw, dh, dw, dh,
                SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, nullptr, s->alpha, nullptr);
        FreePixelBitMap(s->bitmap);
        s->bitmap = under;
        return true;
    }
    planeinfo plane = GetPlane(s->mask);
    InvertPlaneBytes(plane.pixels, dh, plane.bytesperrow);
    BlitMasked(under, 0, 0, s->bitmap, 0, 0, dw, dh, s->mask);
    FreePixelBitMap(under);
    return true;
}

}  // namespace

int32_t StretchEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height, t = e->type;
    const int32_t D = Dimension(e);
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(stretchstate))) return error;
        auto *s = static_cast<stretchstate *>(e->routinestate);
        const int32_t step = GetEffectStepSize(e->speed, D, 30, 10, 80);
        e->speed = step;
        int32_t start = step, end = D;
        if (GrowsFromFarEdge(t)) {
            start = e->reverse ? step : D - step;
            end = e->reverse ? D : 0;
        } else if (e->reverse) {
            start = D - step;
            end = 0;
        }
        s->extent = start;
        s->left = e->x, s->top = e->y, s->width = w, s->height = h;
        e->totalsteps = GetEffectStepCount(end ? end - start : start, step, 0);
        return 0;
    }
    auto *s = static_cast<stretchstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK, hiding = e->reverse;
    const int32_t step = e->speed;
    int32_t extent = s->extent;
    if (seek) {
        const int32_t k = EffectSeekOffset(e->currentstep, step);
        extent = GrowsFromFarEdge(t) != hiding ? AdvanceEffectPosition(D, -k) : k;
    } else {
        RevealEffectLayer(e);
    }
    int32_t ax = 0, ay = 0, dw = 0, dh = 0;
    Geometry(e, &extent, done, &ax, &ay, &dw, &dh);
    scaledpictureinfo scaled;
    int32_t error = 0;
    // The whole picture at its own size needs no scaled copy, unless the display path must make it opaque.
    const bool whole = dw == w && dh == h && (e->inlayer || (!e->sourcemask && !e->sourcealpha));
    if (whole)
        scaled = {e->newpicture, e->sourcemask, e->sourcealpha};
    else
        error = ScaleEffectPicture(e->newpicture, e->sourcemask, e->sourcealpha, 0, 0, w, h, dw, dh, &scaled);
    if (!e->inlayer) {
        if (!error && ComposeOverOld(e, &scaled, ax, ay, dw, dh)) {
            FreeMaskBitMap(scaled.mask);
            FreeAlphaBitMap(scaled.alpha);
            scaled.mask = scaled.alpha = nullptr;
        }
        DrawEffectPicture(e, scaled.bitmap, scaled.mask, scaled.alpha, ax, ay, dw, dh);
    } else if (e->layer && e->layer->current) {
        layeriteminfo *item = e->layer->current;
        auto clear = [&](int32_t x, int32_t y, int32_t cw, int32_t ch, int32_t flags) {
            if (cw > 0 && ch > 0)
                BlitEffectRect(e->newpicture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha,
                               x, y, cw, ch, w, h, w, h, nullptr, nullptr, e, flags);
        };
        if (seek) {
            clear(0, 0, w, h, FXBLIT_ERASE | FXBLIT_NOPRESENT);
        } else if (hiding) {
            const int32_t flags =
                FXBLIT_ERASE | (e->quiet || e->fadedlayer || e->usedisplaybuffer ? FXBLIT_NOPRESENT : 0);
            // The previous rectangle's strips that this one leaves, in area coordinates.
            const int32_t pl = s->left - e->x, pt = s->top - e->y, pr = pl + s->width, pb = pt + s->height;
            clear(pl, pt, s->width, ay - pt, flags);
            clear(pl, pt, ax - pl, s->height, flags);
            clear(ax + dw, pt, pr - (ax + dw), s->height, flags);
            clear(pl, ay + dh, s->width, pb - (ay + dh), flags);
        }
        DrawEffectPicture(e, scaled.bitmap, scaled.mask, scaled.alpha, ax, ay, dw, dh);
    }
    if (!whole) FreeScaledPicture(&scaled);
    const int32_t grow = GrowsFromFarEdge(t) != hiding ? -step : step;
    s->extent = AdvanceEffectPosition(extent, grow);
    s->left = e->x + ax, s->top = e->y + ay, s->width = dw, s->height = dh;
    if (seek) return error;
    if (dw < 1 || dh < 1) {
        if (hiding && e->inlayer && e->fadedlayer && !e->quiet) PresentEffectItem(e);
        e->currentstep++;
    } else {
        EndImageEffectStep(e, false);
    }
    return error;
}

void FreeStretchEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<stretchstate *>(e->routinestate);
    if (!s) return;
    FreePixelBitMap(s->spare);
    s->spare = nullptr;
}

}  // namespace qv
