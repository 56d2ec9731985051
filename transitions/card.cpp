// Card: the two pictures are cut at a moving line and shifted against each other, like a card pulled out
// of a deck: the first picture's rows leave upward while the second's follow from the line.
#include <algorithm>

#include "transitions/displayeffects.h"
#include "transitions/effectpiece.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { CARDTOP = 111, CARDBOTTOM = 112 };

// Draws rows first .. first + rows - 1 of the picture at row y. A piece that starts above the picture (an odd
// height at the middle) is cut at its row 0, so that its other rows still land where they belong instead of
// the whole piece being dropped and leaving a stale strip.
void DrawRows(effectinfo *e, bitmapinfo *picture, int32_t first, int32_t y, int32_t rows, int32_t flags) {
    if (first < 0) {
        y -= first;
        rows += first;
        first = 0;
    }
    DrawEffectPictureRect(e, picture, 0, first, e->width, e->height, 0, y, e->width, rows, flags);
}

}  // namespace

int32_t CardEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height;
    if (e->phase == EFFECTPHASE_INIT)
        return InitOffsetEffect(
            e, std::clamp(GetEffectStepSize(e->speed, std::max(W, H), 60, 30, 120), 1, 30), H);
    int32_t &k = *BeginOffsetStep(e);
    RefreshLivePictures(e, FXREFRESH_OLD | FXREFRESH_NEW);
    ClampEffectPosition(&k, H, done);
    const int32_t middle = H / 2, l = k < middle ? k : H - k;
    const bool top = e->type == CARDTOP;
    bitmapinfo *a = top ? e->newpicture : e->oldpicture, *b = top ? e->oldpicture : e->newpicture;
    const int32_t flags = EffectLayerFlags(e);
    if (top == (k < middle)) {
        DrawRows(e, a, l, 0, l, flags);
        DrawRows(e, b, 0, l, H - l, flags);
    } else {
        DrawRows(e, a, l, 0, H - l, flags);
        DrawRows(e, b, H - 2 * l, H - l, l, flags);
    }
    k = AdvanceEffectPosition(k, e->speed);
    if (e->phase != EFFECTPHASE_SEEK) EndImageEffectStep(e, false);
    return 0;
}

}  // namespace qv
