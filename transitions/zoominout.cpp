// Zoom in and zoom out: over one counter the old picture is zoomed for the first half and the new one for
// the second. ZOOMIN shrinks the old picture into the centre over the fill colour and grows the new one
// out of it; ZOOMOUT magnifies the old picture's centre until a pixel fills the area, then the new
// picture comes back from magnified to its normal size.
#include <algorithm>
#include <cstdlib>

#include "graphics/bitmap.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { ZOOMIN = 118, ZOOMOUT = 119 };

struct zoominoutstate {
    int32_t left, top, width, height;  // what the previous step drew, area coordinates
    int32_t position;
};

}  // namespace

int32_t ZoomInOutEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height, M = std::max(w, h);
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(zoominoutstate))) return error;
        auto *s = static_cast<zoominoutstate *>(e->routinestate);
        e->speed = GetEffectStepSize(e->speed, M, 60, 30, 120);
        s->position = e->speed;
        s->width = w, s->height = h;
        e->totalsteps = GetEffectStepCount(2 * M - e->speed, e->speed, 0);
        if (e->type == ZOOMIN && e->parameter == -1) e->parameter = 0;
        return 0;
    }
    auto *s = static_cast<zoominoutstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    const uint32_t colour = uint32_t(e->parameter);
    if (seek) {
        s->position = EffectSeekOffset(e->currentstep, e->speed);
        if (e->type == ZOOMIN) FillEffectRect(e, 0, 0, w, h, colour, FXBLIT_NOPRESENT);
    } else {
        RevealEffectLayer(e);
    }
    int32_t &k = s->position;
    int32_t dw = w, dh = h;
    if (k < 2 * M) {
        const int32_t extent = std::max(std::abs(M - k), 1);
        // The other side keeps the proportion, one pixel more, truncated.
        const int32_t other = std::max(int32_t(double(extent) * (w < h ? w : h) / (w < h ? h : w) + 1.0), 1);
        // Held to the area: on a 1 x 1 area the proportion would give 1 x 2.
        dw = std::min(w < h ? other : extent, w);
        dh = std::min(w < h ? extent : other, h);
    } else {
        k = 2 * M;
        *done = 1;
    }
    const int32_t ox = (w - dw) / 2, oy = (h - dh) / 2;
    const bool firsthalf = k <= M;
    RefreshLivePictures(e, 2 | (firsthalf ? 1 : 0));
    bitmapinfo *source = firsthalf ? e->oldpicture : e->newpicture;
    int32_t error = 0;
    if (e->type == ZOOMIN) {
        error = DrawScaledEffectPicture(e, source, ox, oy, dw, dh);
        if (!seek && firsthalf) {
            // The border the picture left, each strip reaching one pixel into the new rectangle.
            const int32_t pl = s->left, pt = s->top, pw = s->width, ph = s->height;
            const int32_t flags = EffectLayerFlags(e);
            FillEffectRect(e, pl, pt, ox + 1 - pl, ph, colour, flags);
            FillEffectRect(e, pl, pt, pw, oy + 1 - pt, colour, flags);
            FillEffectRect(e, ox + dw - 1, pt, pl + pw - (ox + dw) + 1, ph, colour, flags);
            FillEffectRect(e, pl, oy + dh - 1, pw, pt + ph - (oy + dh) + 1, colour, flags);
        }
        s->left = ox, s->top = oy, s->width = dw, s->height = dh;
    } else {
        scaledpictureinfo scaled;
        error = ScaleEffectPicture(source, nullptr, nullptr, ox, oy, dw, dh, w, h, &scaled);
        DrawEffectPicture(e, scaled.bitmap, nullptr, nullptr, 0, 0, w, h);
        FreeScaledPicture(&scaled);
    }
    k = AdvanceEffectPosition(k, e->speed);
    if (!seek) EndImageEffectStep(e, false);
    return error;
}

}  // namespace qv
