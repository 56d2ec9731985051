// Flow: the new picture pours in as a band growing from one edge while the band's edge line is smeared
// across the part not yet reached.
#include <algorithm>

#include "display/adapterdispatch.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "records/display.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { HFLOWTOP = 70, HFLOWBOTTOM, VFLOWLEFT, VFLOWRIGHT };

struct flowstate {
    bitmapinfo *work;  // the composed frame outside a layer
    int32_t edge;
};

bool DrawsInLayer(const effectinfo *e) {
    return e->inlayer && e->layer && e->layer->current;
}

struct flowaxis {
    bool columns;  // the band moves across columns (VFLOW)
    bool upwards;  // the band grows from the far edge (HFLOWBOTTOM, VFLOWRIGHT)
    int32_t size;  // the length along which the band grows
};

flowaxis AxisOf(const effectinfo *e) {
    const bool columns = e->type >= VFLOWLEFT;
    return {columns, e->type == HFLOWBOTTOM || e->type == VFLOWRIGHT, columns ? e->width : e->height};
}

// Draws the lines from .. from + count - 1 of the new picture (with its mask or alpha) at line to: into
// the item without showing it, else into the work bitmap.
void DrawFlowLines(effectinfo *e, const flowaxis &a, int32_t from, int32_t to, int32_t count) {
    if (from < 0 || count < 1) return;
    const int32_t sx = a.columns ? from : 0, sy = a.columns ? 0 : from;
    const int32_t dx = a.columns ? to : 0, dy = a.columns ? 0 : to;
    const int32_t w = a.columns ? count : e->width, h = a.columns ? e->height : count;
    if (DrawsInLayer(e)) {
        layeriteminfo *item = e->layer->current;
        BlitEffectRect(e->newpicture, sx, sy, item->effectbitmap, item->effectmask, item->effectalpha, dx, dy,
                       w, h, e->width, e->height, e->width, e->height, e->sourcemask, e->sourcealpha, e,
                       FXBLIT_NOPRESENT | FXBLIT_NOASYNCCOPY);
        return;
    }
    auto *s = static_cast<flowstate *>(e->routinestate);
    SafeBlt(e->context, e->newpicture, sx, sy, s->work, dx, dy, w, h, e->width, e->height, e->width,
            e->height, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, e->sourcemask, e->sourcealpha, nullptr);
}

// The band's lines and the smear of the line before the band's start (growing from the far edge) or of
// the band's last line (from the near edge) over the part not reached yet.
void DrawFlowFrame(effectinfo *e, const flowaxis &a, int32_t bandstart, int32_t bandend) {
    const int32_t edge = a.upwards ? bandstart : bandend;
    DrawFlowLines(e, a, bandstart, bandstart, bandend - bandstart);
    const int32_t first = a.upwards ? 0 : edge, last = a.upwards ? edge : a.size;
    for (int32_t i = first; i < last; i++)
        DrawFlowLines(e, a, edge - 1, i, 1);
}

// Shows the lines from .. to - 1 of the frame.
void PresentFlowLines(effectinfo *e, const flowaxis &a, int32_t from, int32_t to) {
    from = std::max(from, 0), to = std::min(to, a.size);
    if (to <= from || e->quiet) return;
    const int32_t x = a.columns ? from : 0, y = a.columns ? 0 : from;
    const int32_t w = a.columns ? to - from : e->width, h = a.columns ? e->height : to - from;
    if (DrawsInLayer(e)) {
        layeriteminfo *item = e->layer->current;
        PresentEffectStep(e, item->effectbitmap, x, y, item->drawnx + x, item->drawny + y, w, h,
                          item->drawnwidth, item->drawnheight, item->effectmask, item->effectalpha, 0);
        return;
    }
    auto *s = static_cast<flowstate *>(e->routinestate);
    bgpicinfo *output = CurrentOutput();
    SafeBlt(e->context, s->work, x, y, e->targetbitmap, e->x + x, e->y + y, w, h, e->width, e->height,
            e->outputwidth, e->outputheight, e->blitflags, nullptr, nullptr,
            output ? output->clipregion : nullptr);
}

// A reversed run's end: the item shows nothing over the rectangle, or the display shows it again.
void EndReversedFlow(effectinfo *e) {
    if (DrawsInLayer(e)) {
        layeriteminfo *item = e->layer->current;
        BlitEffectRect(nullptr, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0, e->width,
                       e->height, e->width, e->height, e->width, e->height, nullptr, nullptr, e,
                       FXBLIT_ERASE | FXBLIT_NOPRESENT);
        if (!e->quiet) PresentEffectItem(e);
        return;
    }
    displayarrayinfo *display = CurrentDisplay();
    if (display && !e->quiet)
        UpdateDisplayRect(e->context, e->x, e->y, display, e->x, e->y, e->width, e->height);
}

}  // namespace

int32_t FlowEffectStep(effectinfo *e, int32_t *done) {
    const flowaxis a = AxisOf(e);
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(flowstate))) return error;
        auto *s = static_cast<flowstate *>(e->routinestate);
        if (!e->inlayer) {
            // Zeroed: its lines outside the drawn ones are never shown, but they are defined.
            if (!(s->work = AllocPixelBitMap(e->width, e->height, 0, nullptr))) return ERR_BITMAP;
            FillBitMapRect(s->work, 0, 0, e->width, e->height, 0);
        }
        const int32_t step = a.columns ? GetEffectStepSize(e->speed, a.size, 30, 10, 80)
                                       : GetEffectStepSize(e->speed, a.size, 50, 20, 120);
        e->speed = std::clamp(step, 1, 30);
        const int32_t sz = e->speed;
        s->edge = e->reverse != a.upwards ? a.size - sz : sz;
        e->totalsteps = GetEffectStepCount(e->reverse ? a.size - 2 * sz : a.size - sz, sz, 0);
        return 0;
    }
    auto *s = static_cast<flowstate *>(e->routinestate);
    const int32_t sz = e->speed;
    // The edge moves towards the far side when growing from the near edge and not reversed, or the other
    // way round.
    const bool forward = e->reverse == a.upwards;
    const int32_t move = forward ? sz : -sz;
    if (e->phase == EFFECTPHASE_SEEK) {
        const int32_t reached = std::clamp(EffectSeekOffset(e->currentstep, sz), 0, a.size);
        const int32_t edge = forward ? reached : a.size - reached;
        if (a.upwards)
            DrawFlowFrame(e, a, edge, a.size);
        else
            DrawFlowFrame(e, a, 0, edge);
        s->edge = edge + move;
        return 0;
    }
    if (e->currentstep == 0) s->edge = e->reverse != a.upwards ? a.size - sz : sz;
    RevealEffectLayer(e);
    RefreshLivePictures(e, FXREFRESH_OLD | FXREFRESH_NEW);
    int32_t &edge = s->edge;
    // The end: growing, the band reaches the far side; reversed, it is one step from the start.
    const int32_t end = e->reverse ? (a.upwards ? a.size - sz : sz) : (a.upwards ? 0 : a.size);
    if (forward ? edge >= end : edge <= end) {
        edge = end;
        *done = 1;
        if (e->reverse) {
            EndReversedFlow(e);
            edge += move;
            CompleteEffectStep(e);
            return 0;
        }
    }
    // The lines shown this step: from the band to the far side, or from the near side to the band's end.
    const int32_t from = a.upwards ? 0 : edge - sz, to = a.upwards ? edge + sz : a.size;
    if (!DrawsInLayer(e) && (e->sourcemask || e->sourcealpha)) {
        const int32_t x = a.columns ? std::max(from, 0) : 0, y = a.columns ? 0 : std::max(from, 0);
        const int32_t len = std::min(to, a.size) - std::max(from, 0);
        BlitEffectClipped(e->oldpicture, x, y, s->work, x, y, a.columns ? len : e->width,
                          a.columns ? e->height : len, e->width, e->height, e->width, e->height);
    }
    if (a.upwards)
        DrawFlowFrame(e, a, edge, std::min(edge + sz, a.size));
    else
        DrawFlowFrame(e, a, std::max(edge - sz, 0), edge);
    PresentFlowLines(e, a, from, to);
    edge += move;
    CompleteEffectStep(e);
    return 0;
}

void FreeFlowEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<flowstate *>(e->routinestate);
    if (!s) return;
    FreePixelBitMap(s->work);
    s->work = nullptr;
}

}  // namespace qv
