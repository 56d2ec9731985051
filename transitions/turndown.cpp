// Turn-downs: a page turned over. The new picture's first half unrolls from an edge toward the middle line
// while the old picture's half in front of it is squashed into the shrinking band between them; then the
// new picture's second half unrolls from the middle line toward the opposite edge.
#include <algorithm>

#include "transitions/displayeffects.h"
#include "transitions/effectpiece.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { TURNDOWNTOP = 128, TURNDOWNBOTTOM, TURNDOWNLEFT, TURNDOWNRIGHT };

// A rectangle along the moving axis: the part taken from the picture (first, count) and where it is drawn
// (at, size); across that axis it spans the whole picture.
struct bandinfo {
    int32_t first, count, at, size;
};

bool IsVertical(int32_t t) {
    return t == TURNDOWNTOP || t == TURNDOWNBOTTOM;
}

// Draws rows (columns) first .. first + count - 1 of the picture unscaled at their own place.
void DrawInPlace(effectinfo *e, bitmapinfo *picture, int32_t first, int32_t count, int32_t flags) {
    if (IsVertical(e->type))
        DrawEffectPictureRect(e, picture, 0, first, e->width, e->height, 0, first, e->width, count, flags);
    else
        DrawEffectPictureRect(e, picture, first, 0, e->width, e->height, first, 0, count, e->height, flags);
}

// Scales the band's part of the picture to its size into a bitmap of its own and draws it; nothing for a
// size below 1. 0 or the scaler's error.
int32_t DrawScaledBand(effectinfo *e, bitmapinfo *picture, const bandinfo &b, int32_t flags) {
    const int32_t W = e->width, H = e->height;
    const bool vertical = IsVertical(e->type);
    // The drawing size is cut to the effect rectangle.
    const int32_t size = std::min(b.size, (vertical ? H : W) - b.at);
    if (size < 1 || b.count < 1) return 0;
    scaledpictureinfo scaled;
    int32_t error;
    if (vertical) {
        error = ScaleEffectPicture(picture, nullptr, nullptr, 0, b.first, W, b.count, W, size, &scaled);
        DrawEffectPictureRect(e, scaled.bitmap, 0, 0, W, size, 0, b.at, W, size, flags);
    } else {
        error = ScaleEffectPicture(picture, nullptr, nullptr, b.first, 0, b.count, H, size, H, &scaled);
        DrawEffectPictureRect(e, scaled.bitmap, 0, 0, size, H, b.at, 0, size, H, flags);
    }
    FreeScaledPicture(&scaled);
    return error;
}

}  // namespace

int32_t TurnDownEffectStep(effectinfo *e, int32_t *done) {
    const int32_t t = e->type, W = e->width, H = e->height;
    const int32_t d = IsVertical(t) ? H : W;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = InitOffsetEffect(e, GetEffectStepSize(e->speed, d, 60, 30, 120), d)) return error;
        if (e->inlayer) DrawInPlace(e, e->oldpicture, 0, d, FXBLIT_NOPRESENT);
        return 0;
    }
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    const int32_t step = e->speed, flags = EffectLayerFlags(e);
    int32_t &k = *BeginOffsetStep(e);
    // Past the middle the first half has unrolled whole: a seek starts from the whole new picture.
    if (seek && k > d / 2) DrawInPlace(e, e->newpicture, 0, d, flags);
    // A seek draws the parts a replay left from earlier steps as a rebuild does: past the middle the old
    // picture beyond the band (else the whole new picture would show there), before it the old half that
    // is not turning (else an earlier frame would).
    int32_t rebuilt = RefreshLivePictures(e, FXREFRESH_OLD | FXREFRESH_NEW);
    if (seek) rebuilt = FXREFRESH_OLD | FXREFRESH_NEW;
    ClampEffectPosition(&k, d, done);
    const int32_t half = d / 2, odd = d % 2;
    const bool firsthalf = k <= half;
    bandinfo fresh{}, old{};
    if (firsthalf) {
        const int32_t f = int32_t(std::min<int64_t>(half, int64_t(k) + step));
        // The top (left) turn-downs unroll from the leading edge, the others from the trailing one.
        if (t == TURNDOWNTOP || t == TURNDOWNLEFT) {
            fresh = {0, half, 0, f};
            old = {0, half, f, half - f};
            if (rebuilt & FXREFRESH_OLD) DrawInPlace(e, e->oldpicture, half, d - half, flags);
        } else {
            fresh = {half, half, d - f, f};
            old = {half, half, half, half - f};
            if (rebuilt & FXREFRESH_OLD) DrawInPlace(e, e->oldpicture, 0, half, flags);
        }
    } else {
        const int32_t over = k - half;
        if (t == TURNDOWNTOP || t == TURNDOWNLEFT) {
            fresh = {half, d - half, half, std::min(over, d - half)};
            const int32_t edge = half + fresh.size;
            if (rebuilt & FXREFRESH_OLD) DrawInPlace(e, e->oldpicture, edge, d - edge, flags);
            if (rebuilt & FXREFRESH_NEW) DrawInPlace(e, e->newpicture, 0, half, flags);
        } else {
            fresh = {0, d - half, d + odd - k, std::min(over, k - odd)};
            if (rebuilt & FXREFRESH_OLD) DrawInPlace(e, e->oldpicture, 0, fresh.at, flags);
            if (rebuilt & FXREFRESH_NEW) DrawInPlace(e, e->newpicture, half, half, flags);
        }
    }
    int32_t error = DrawScaledBand(e, e->newpicture, fresh, flags);
    if (!error && firsthalf && old.size > 0) error = DrawScaledBand(e, e->oldpicture, old, flags);
    if (*done) DrawInPlace(e, e->newpicture, 0, d, flags);
    k = AdvanceEffectPosition(k, step);
    if (!seek) EndImageEffectStep(e, false);
    return error;
}

}  // namespace qv
