// Strange push: the new picture slides in from two opposite sides at once, interlaced by rows: the odd rows
// from one side, the even rows from the other, meeting when the picture is complete. Hiding slides it out
// the same way.
#include <algorithm>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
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

enum : int32_t { HSTRANGEPUSH = 99, VSTRANGEPUSH = 100 };

struct strangepushstate {
    int32_t position;
    bitmapinfo *work;       // display path: the old picture with the pieces drawn over it
    bitmapinfo *masks[2];   // plane i hides rows i, i + 2, ... (a picture without an alpha plane)
    bitmapinfo *alphas[2];  // the same for a picture with one
};

// Copies the source plane's bytes (or sets all to fill without one), then clears the rows of one parity.
void FillInterlacePlane(bitmapinfo *plane, bitmapinfo *source, int32_t first, int32_t h, uint8_t fill) {
    const planeinfo to = GetPlane(plane), from = GetPlane(source);
    if (!to.pixels) return;
    for (int32_t y = 0; y < h; y++) {
        uint8_t *row = to.pixels + ptrdiff_t(y) * to.bytesperrow;
        if ((y - first) % 2 == 0)
            std::memset(row, 0, size_t(to.bytesperrow));
        else if (from.pixels && y < from.height)
            std::memcpy(row, from.pixels + ptrdiff_t(y) * from.bytesperrow,
                        size_t(std::min(to.bytesperrow, from.bytesperrow)));
        else
            std::memset(row, fill, size_t(to.bytesperrow));
    }
}

int32_t MakeInterlaceMasks(effectinfo *e, strangepushstate *s) {
    const int32_t w = e->width, h = e->height;
    for (int32_t i = 0; i < 2; i++) {
        if (e->sourcealpha) {
            if (!(s->alphas[i] = AllocAlphaBitMap(w, h, 0, nullptr, 0))) return ERR_ALLOCALPHA;
            FillInterlacePlane(s->alphas[i], e->sourcealpha, i, h, 255);
        } else {
            if (!(s->masks[i] = AllocMaskBitMap(e->newpicture, w, h, 0, nullptr, 0))) return ERR_ALLOCMASK;
            FillInterlacePlane(s->masks[i], e->sourcemask, i, h, 0xFF);
        }
    }
    return 0;
}

void FreeInterlacePlanes(strangepushstate *s) {
    for (int32_t i = 0; i < 2; i++) {
        FreeMaskBitMap(s->masks[i]);
        FreeAlphaBitMap(s->alphas[i]);
        s->masks[i] = s->alphas[i] = nullptr;
    }
}

// Draws the new picture's piece (sx, sy, w x h) at area (dx, dy) through interlace plane i. In a layer the
// piece's pixels are copied where the plane lets them through, not blended: the plane's alpha goes into
// the item's alpha, which the layer applies when it composes, and the two pieces' rows never overlap.
void DrawInterlaced(effectinfo *e, strangepushstate *s, int32_t i, int32_t sx, int32_t sy, int32_t dx,
                    int32_t dy, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return;
    if (e->inlayer) {
        layeriteminfo *item = e->layer ? e->layer->current : nullptr;
        if (item)
            BlitEffectRect(e->newpicture, sx, sy, item->effectbitmap, item->effectmask, item->effectalpha, dx,
                           dy, w, h, e->width, e->height, e->width, e->height, s->masks[i], s->alphas[i], e,
                           FXBLIT_COMBINE | FXBLIT_THROUGH | FXBLIT_STENCIL | FXBLIT_NOPRESENT);
    } else if (s->work) {
        // The pieces are put together in area coordinates: the display's clip region applies when the
        // work bitmap goes to the display.
        SafeBlt(e->context, e->newpicture, sx, sy, s->work, dx, dy, w, h, e->width, e->height, e->width,
                e->height, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, s->masks[i], s->alphas[i], nullptr);
    }
}

}  // namespace

int32_t StrangePushEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    const bool horizontal = e->type == HSTRANGEPUSH, hiding = e->reverse;
    const int32_t D = horizontal ? w : h;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(strangepushstate))) return error;
        auto *s = static_cast<strangepushstate *>(e->routinestate);
        int32_t step = GetEffectStepSize(e->speed, D, 60, 30, 120);
        // Even, so that both halves move by whole row pairs (the largest odd size rounds down instead).
        if (step % 2) step = step == INT32_MAX ? step - 1 : step + 1;
        e->speed = step;
        if (!e->inlayer) {
            if (!(s->work = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
            BlitBitMap(e->oldpicture, 0, 0, s->work, 0, 0, w, h);
        }
        if (int32_t error = MakeInterlaceMasks(e, s)) return error;
        s->position = hiding ? D - step : step;
        e->totalsteps = GetEffectStepCount(D - step, step, 0);
        return 0;
    }
    auto *s = static_cast<strangepushstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    if (seek) {
        // The planes are made again for the picture as it is now; the work bitmap stays.
        FreeInterlacePlanes(s);
        if (int32_t error = MakeInterlaceMasks(e, s)) return error;
        const int32_t k = EffectSeekOffset(e->currentstep, e->speed);
        s->position = hiding ? AdvanceEffectPosition(D, -k) : k;
    } else {
        RevealEffectLayer(e);
    }
    int32_t &k = s->position;
    if (hiding && k <= 0) {
        k = 0;
        *done = 1;
    } else if (!hiding && k >= D) {
        k = D;
        *done = 1;
    }
    if (e->inlayer) {
        if (layeriteminfo *item = e->layer ? e->layer->current : nullptr) {
            FillMaskRect(item->effectmask, 0, 0, w, h, MASKINVISIBLE);
            FillAlphaRect(item->effectalpha, 0, 0, w, h, 0);
        }
    } else if (s->work && (e->sourcemask || e->sourcealpha)) {
        BlitBitMap(e->oldpicture, 0, 0, s->work, 0, 0, w, h);
    }
    const int32_t d = D - k;
    if (horizontal) {
        DrawInterlaced(e, s, 0, d, 0, 0, 0, k, h);
        DrawInterlaced(e, s, 1, 0, 0, d, 0, k, h);
    } else {
        DrawInterlaced(e, s, 0, 0, d, 0, 0, w, k);
        DrawInterlaced(e, s, 1, 0, 0, 0, d, w, k);
    }
    if (!e->inlayer) DrawEffectPicture(e, s->work, nullptr, nullptr, 0, 0, w, h);
    k = AdvanceEffectPosition(k, hiding ? -e->speed : e->speed);
    if (!seek) EndImageEffectStep(e, true);
    return 0;
}

void FreeStrangePushEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<strangepushstate *>(e->routinestate);
    if (!s) return;
    FreeInterlacePlanes(s);
    FreePixelBitMap(s->work);
    s->work = nullptr;
}

}  // namespace qv
