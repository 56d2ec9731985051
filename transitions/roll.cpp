// Roll and wallpaper: the new picture unrolls over the area like a roll of paper. Before the moving edge
// it lies flat; behind it a curl of count lines shows the part still rolled up, wrapped round a cylinder
// (thin for the roll types, fat for the wallpaper types). Hiding rolls it back up.
#include <algorithm>
#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/transition.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { ROLLTOP = 84, ROLLLEFT, WALLPAPERTOP, WALLPAPERLEFT };
constexpr int32_t kNoLine = -100000;

struct rollstate {
    bitmapinfo *roll;  // receives the curl
    bitmapinfo *work;  // display path: a piece composed over the old picture
    bitmapinfo *rollmask, *rollalpha;
    double *angles;  // count entries
    wavejobinfo job;
    int32_t edge;           // b: the line the edge has reached
    int32_t previousfirst;  // the previous step's first curl line, or kNoLine
    int32_t previousdrawn;
    int32_t lastflat;  // the last line drawn flat
};

bool Columns(int32_t t) {
    return t == ROLLLEFT || t == WALLPAPERLEFT;
}

int32_t RollStepSize(int32_t speed) {
    switch (speed) {
        case -3:
            return 1;
        case -1:
            return 2;
        case -2:
            return 5;
        default:
            // 0 and the default speed name no step; like a small positive speed they move one line.
            return speed < 5 ? 1 : std::min(speed / 5, 8);
    }
}

// The rectangle of lines first .. first + n - 1 cut to the area; false when nothing is left.
bool LineRect(const effectinfo *e, int32_t first, int32_t n, int32_t *x, int32_t *y, int32_t *pw,
              int32_t *ph) {
    const bool columns = Columns(e->type);
    const int32_t L = columns ? e->width : e->height;
    const int32_t a = std::max(first, 0), z = int32_t(std::min<int64_t>(int64_t{first} + n, L));
    *x = columns ? a : 0, *y = columns ? 0 : a;
    *pw = columns ? z - a : e->width, *ph = columns ? e->height : z - a;
    return z > a;
}

// Draws lines first + n - 1 (cut to the area) of picture at their own place through mask or alpha:
// into the item with layerflags, on the display over the old picture.
void DrawLines(effectinfo *e, rollstate *s, bitmapinfo *picture, bitmapinfo *mask, bitmapinfo *alpha,
               int32_t first, int32_t n, int32_t layerflags) {
    const int32_t w = e->width, h = e->height;
    int32_t x, y, pw, ph;
    if (!LineRect(e, first, n, &x, &y, &pw, &ph)) return;
    BlitEffectPiece(picture, x, y, e->targetbitmap, e->x + x, e->y + y, pw, ph, w, h, e->outputwidth,
                    e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), layerflags,
                    e->oldpicture, mask, s->work, alpha, e);
}

// The flat new picture over a band of lines.
void DrawFlat(effectinfo *e, rollstate *s, int32_t first, int32_t n, int32_t layerflags) {
    if (e->sourcemask || e->sourcealpha)
        DrawLines(e, s, e->newpicture, e->sourcemask, e->sourcealpha, first, n, FXBLIT_NOASYNCCOPY);
    else
        DrawLines(e, s, e->newpicture, nullptr, nullptr, first, n,
                  layerflags | (e->fadedlayer ? FXBLIT_NOPRESENT : 0));
}

// The curl's lines: a plain copy, or over the new picture's lines through the roll's own mask or alpha.
void DrawCurl(effectinfo *e, rollstate *s, int32_t first, int32_t n, int32_t layerflags) {
    if (!e->sourcemask && !e->sourcealpha) {
        DrawLines(e, s, s->roll, nullptr, nullptr, first, n, layerflags);
        return;
    }
    if (e->inlayer) {
        DrawLines(e, s, e->newpicture, e->sourcemask, e->sourcealpha, first, n, layerflags);
        DrawLines(e, s, s->roll, s->rollmask, s->rollalpha, first, n,
                  layerflags | FXBLIT_COMBINE | FXBLIT_THROUGH);
        return;
    }
    // The display: old, new and roll lines composed in the work bitmap, then shown as one piece.
    const int32_t w = e->width, h = e->height;
    int32_t x, y, pw, ph;
    if (!LineRect(e, first, n, &x, &y, &pw, &ph)) return;
    const int32_t local = SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES;
    SafeBlt(e->context, e->oldpicture, x, y, s->work, 0, 0, pw, ph, w, h, w, h, local, nullptr, nullptr,
            nullptr);
    SafeBlt(e->context, e->newpicture, x, y, s->work, 0, 0, pw, ph, w, h, w, h, local, e->sourcemask,
            e->sourcealpha, nullptr);
    SafeBlt(e->context, s->roll, x, y, s->work, 0, 0, pw, ph, w, h, w, h, local, s->rollmask, s->rollalpha,
            nullptr);
    bgpicinfo *output = CurrentOutput();
    SafeBlt(e->context, s->work, 0, 0, e->targetbitmap, e->x + x, e->y + y, pw, ph, pw, ph, e->outputwidth,
            e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), nullptr, nullptr,
            output ? output->clipregion : nullptr);
}

// Runs the roll kernel with the edge at b; false when a picture could not be locked.
bool RollColumns(effectinfo *e, rollstate *s) {
    scopedlock from(e->newpicture, LOCKF_READ), to(s->roll, 0);
    s->job.drawn = 0, s->job.first = kNoLine;
    if (!from.Usable() || !to.Usable() || from.info.bytesperpixel != to.info.bytesperpixel) return false;
    pixelrunjobinfo &b = s->job.block;
    b.sourcepixels = from.info.pixels, b.sourcestride = from.info.rowstride;
    b.targetpixels = to.info.pixels, b.targetstride = to.info.rowstride;
    const planeinfo sm = GetPlane(e->sourcemask), sa = GetPlane(e->sourcealpha);
    const planeinfo rm = GetPlane(s->rollmask), ra = GetPlane(s->rollalpha);
    b.sourcemask = sm.pixels, b.sourcemaskbytesperrow = sm.bytesperrow;
    b.sourcealpha = sa.pixels, b.sourcealphabytesperrow = sa.bytesperrow;
    b.targetmask = rm.pixels, b.targetmaskbytesperrow = rm.bytesperrow;
    b.targetalpha = ra.pixels, b.targetalphabytesperrow = ra.bytesperrow;
    s->job.depth = to.info.bytesperpixel;
    s->job.position = s->edge;
    WaveStep(&s->job);
    return true;
}

// Clears (hides) lines on a layer; the display shows the old picture there.
void ClearLines(effectinfo *e, rollstate *s, int32_t first, int32_t n) {
    if (e->inlayer)
        DrawLines(e, s, e->newpicture, nullptr, nullptr, first, n, FXBLIT_ERASE);
    else
        DrawLines(e, s, e->oldpicture, nullptr, nullptr, first, n, 0);
}

int32_t InitRoll(effectinfo *e) {
    const int32_t w = e->width, h = e->height, t = e->type, L = Columns(t) ? w : h;
    if (int32_t error = AllocEffectState(e, sizeof(rollstate))) return error;
    auto *s = static_cast<rollstate *>(e->routinestate);
    const int32_t count = std::max(t == ROLLTOP || t == ROLLLEFT ? L / 12 : L / 2, 20);
    e->speed = RollStepSize(e->speed);
    if (!(s->roll = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
    if (!(s->work = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
    if (e->sourcemask && !(s->rollmask = AllocMaskBitMap(s->roll, w, h, 1, nullptr, 0))) return ERR_ALLOCMASK;
    if (e->sourcealpha && !(s->rollalpha = AllocAlphaBitMap(w, h, 1, nullptr, 0))) return ERR_ALLOCALPHA;
    s->edge = e->reverse ? L : 0;
    s->previousfirst = e->reverse ? L - 1 : kNoLine;
    if (!(s->angles = static_cast<double *>(AllocateMemory(sizeof(double) * size_t(count), 0))))
        return ERR_MEM;
    for (int32_t i = 0; i < count; i++)
        s->angles[i] = std::asin(1.0 - 2.0 * i / count) + M_PI / 2;
    s->job.offsets = s->angles;
    s->job.count = count;
    s->job.columns = Columns(t);
    s->job.block.width = w, s->job.block.height = h;
    e->totalsteps = GetEffectStepCount(L, e->speed, 1);
    return 0;
}

void GrowStep(effectinfo *e, rollstate *s, int32_t *done, bool seek) {
    const int32_t L = Columns(e->type) ? e->width : e->height;
    int32_t layerflags = e->fadedlayer ? FXBLIT_NOPRESENT : 0;
    if (seek) {
        s->edge = EffectSeekOffset(e->currentstep, e->speed);
        if (!e->reinitialised && e->inlayer) ClearLines(e, s, 0, L);
        layerflags = FXBLIT_NOPRESENT;
    } else {
        s->edge = AdvanceEffectPosition(s->edge, e->speed);
    }
    if (s->edge >= L) {
        DrawFlat(e, s, seek || s->edge == e->speed ? 0 : s->lastflat, L, layerflags);
        *done = 1;
        return;
    }
    if (!RollColumns(e, s)) return;
    const int32_t n = s->job.drawn, f = s->job.first;
    if (n > 0) {
        if (seek)
            DrawFlat(e, s, 0, f + n, layerflags);
        else  // the first curl may start past line 0 when its rolled-up lines lie beyond a short picture
            DrawFlat(e, s, std::max(s->previousfirst, 0), f + 1 - std::max(s->previousfirst, 0), layerflags);
        DrawCurl(e, s, f, n, layerflags);
        s->lastflat = f;
    } else if (seek) {
        DrawFlat(e, s, 0, s->edge, layerflags);
    } else if (s->lastflat >= 0 && s->lastflat < L) {
        DrawFlat(e, s, s->lastflat, s->edge - s->lastflat + 1, layerflags);
        s->lastflat = s->edge;
    }
    s->previousfirst = f, s->previousdrawn = n;
}

void HideStep(effectinfo *e, rollstate *s, int32_t *done, bool seek) {
    const int32_t L = Columns(e->type) ? e->width : e->height;
    const int32_t layerflags = seek ? FXBLIT_NOPRESENT : e->fadedlayer ? FXBLIT_NOPRESENT : 0;
    s->edge = seek ? L - EffectSeekOffset(e->currentstep, e->speed) : s->edge - e->speed;
    if (s->edge < 1) {
        *done = 1;
        ClearLines(e, s, 0, L);
        return;
    }
    if (!RollColumns(e, s)) return;
    const int32_t n = s->job.drawn, f = s->job.first;
    if (seek) DrawFlat(e, s, 0, n > 0 ? f : L, layerflags);
    if (n > 0) {
        DrawCurl(e, s, f, n, layerflags);
        const int32_t p = s->previousfirst == kNoLine ? L - 1 : s->previousfirst;
        // Once the curl starts at line 0 its first line stays there while its end moves back: the band
        // reaches the previous curl's end, or the old curl's lines would stay behind.
        const int32_t previousend = s->previousfirst == kNoLine ? L : s->previousfirst + s->previousdrawn;
        ClearLines(e, s, f + n, seek ? L - f - n : std::max(p - f + 2, previousend - f - n));
    }
    s->previousfirst = f, s->previousdrawn = n;
}

}  // namespace

int32_t RollEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) return InitRoll(e);
    auto *s = static_cast<rollstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    if (!seek) RevealEffectLayer(e);
    if (e->reverse)
        HideStep(e, s, done, seek);
    else
        GrowStep(e, s, done, seek);
    if (!seek) EndImageEffectStep(e, false);
    return 0;
}

void FreeRollEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<rollstate *>(e->routinestate);
    if (!s) return;
    FreePixelBitMap(s->roll);
    FreePixelBitMap(s->work);
    FreeMaskBitMap(s->rollmask);
    FreeAlphaBitMap(s->rollalpha);
    FreeMemory(s->angles);
    s->roll = s->work = s->rollmask = s->rollalpha = nullptr;
    s->angles = nullptr;
}

}  // namespace qv
