/*
 * Turns speeds and distances into steps, and draws, fills and presents for the effects' step
 * routines. A routine gets its zeroed state block at init; in each step it sets its position,
 * draws, and then has the step presented and counted. Output goes either into the target layer's
 * item, in coordinates of the effect rectangle, or to a display target, offset by the effect's x
 * and y. What drawing holds back for a faded layer or the display buffer is shown at the end of
 * the step, and a quiet effect skips that presentation.
 */
#include "transitions/steps.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/adapterdispatch.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "transitions/layertargets.h"

namespace qv {

// The division truncates, so a small size gives 0 (50 / 60), which the last line raises to 1, as
// it does a speed of 0 or a negative one without a name. A step of 0 would keep the position from
// ever reaching its end.
int32_t GetEffectStepSize(int32_t speed, int32_t size, int32_t normal, int32_t fast, int32_t slow) {
    int32_t step = speed;
    if (speed == -1)
        step = size / normal;
    else if (speed == -2)
        step = size / fast;
    else if (speed == -3)
        step = size / slow;
    return step > 0 ? step : 1;
}

// Only a plain speed is limited by most, which must be at least 1 for the clamp; the three named
// steps are returned as given.
int32_t GetNamedSpeedStep(int32_t speed, int32_t normal, int32_t fast, int32_t slow, int32_t most) {
    switch (speed) {
        case -1:
            return normal;
        case -2:
            return fast;
        case -3:
            return slow;
        default:
            return std::clamp(speed, 1, most);
    }
}

int32_t GetEffectStepCount(int32_t distance, int32_t step, int32_t exact) {
    if (distance <= 0) return 1;
    if (step < 1) step = 1;
    int32_t count = distance / step;
    if (distance % step) count++;
    // Counts the starting position as well as the end: a distance of 25 in steps of 10 is drawn at
    // 0, 10, 20 and 25, so 2 + 1 + 1 = 4.
    if (!exact) count++;
    return count;
}

void DrawEffectPiece(effectinfo *e, int32_t sx, int32_t sy, int32_t w, int32_t h) {
    // Pieces that the geometry places partly before the rectangle's edge (tiny rectangles) keep their
    // part inside it.
    const int64_t x1 = std::max<int64_t>(sx, 0), y1 = std::max<int64_t>(sy, 0);
    // The sums are 64-bit so that a large position plus a large size cannot overflow before the
    // cut. A piece at -5 that is 20 wide becomes 0 to 15, and source and target shift together
    // because both use sx and sy.
    const int64_t x2 = std::min<int64_t>(int64_t(sx) + w, e->width);
    const int64_t y2 = std::min<int64_t>(int64_t(sy) + h, e->height);
    if (x2 <= x1 || y2 <= y1) return;
    sx = int32_t(x1), sy = int32_t(y1), w = int32_t(x2 - x1), h = int32_t(y2 - y1);
    if (e->inlayer && e->layer && e->layer->current) {
        layeriteminfo *item = e->layer->current;
        // Hiding erases the piece from the item. Pieces of a faded layer or a buffered display are
        // not shown singly, since PresentEffectStepEnd presents the item as a whole.
        const int32_t flags = (e->reverse ? FXBLIT_ERASE : 0) |
                              (e->quiet || e->fadedlayer || e->usedisplaybuffer ? FXBLIT_NOPRESENT : 0);
        BlitEffectRect(e->newpicture, sx, sy, item->effectbitmap, item->effectmask, item->effectalpha, sx, sy,
                       w, h, e->width, e->height, e->width, e->height, e->sourcemask, e->sourcealpha, e,
                       flags);
        return;
    }
    bgpicinfo *output = CurrentOutput();
    // A quiet step (a replay) leaves the screen alone; the pieces still reach the display's bitmap.
    const int32_t flags = e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0);
    SafeBlt(e->context, e->newpicture, sx, sy, e->targetbitmap, e->x + sx, e->y + sy, w, h, e->width,
            e->height, e->outputwidth, e->outputheight, flags, e->sourcemask, e->sourcealpha,
            output ? output->clipregion : nullptr);
}

void PresentEffectStepEnd(effectinfo *e) {
    if (e->quiet) return;
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return;
    // At most one of the three ways applies, and the layer comes first: its item holds the pieces
    // that DrawEffectPiece did not present.
    if (e->layer && e->layer->current && (e->fadedlayer || (e->usedisplaybuffer && e->inlayer))) {
        layeriteminfo *item = e->layer->current;
        PresentEffectStep(e, item->effectbitmap, 0, 0, item->drawnx, item->drawny, item->drawnwidth,
                          item->drawnheight, item->drawnwidth, item->drawnheight, item->effectmask,
                          item->effectalpha, FXBLIT_SCALEDPRESENT);
    } else if (e->scaleddisplay && display->seconddisplaybitmap) {
        PresentBitMapRect(display->seconddisplaybitmap, 0, 0, display, 0, 0, e->outputwidth, e->outputheight,
                          PRESENT_SCALED);
    } else if (e->usedisplaybuffer) {
        UpdateDisplayRect(e->context, e->x, e->y, display, e->x, e->y, e->width, e->height);
    }
}

void CompleteEffectStep(effectinfo *e) {
    PresentEffectStepEnd(e);
    // A quiet step is counted too, although it shows nothing.
    e->currentstep++;
}

void ClampEffectPosition(int32_t *position, int32_t end, int32_t *done) {
    if (*position < end) return;
    *position = end;
    *done = 1;
}

void BeginEffectStep(effectinfo *e, int32_t *position, int32_t start) {
    if (e->currentstep == 0) *position = start;
    if (e->layer) e->layer->hidden = e->layer->pending = 0;
}

void BlitEffectClipped(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t dx, int32_t dy,
                       int32_t w, int32_t h, int32_t sourcewidth, int32_t sourceheight, int32_t targetwidth,
                       int32_t targetheight) {
    // Cuts one axis, with source start s, target start d and length n, and returns false when
    // nothing is left; x and y go through the same rules.
    auto axis = [](int32_t *s, int32_t *d, int32_t *n, int32_t sourcesize, int32_t targetsize) {
        if (*s < 0) {
            *n += *s;
            *d = -*s;
            *s = 0;
        }
        if (*n < 0) return false;
        // Stays valid through the cut below, which adds to s what it takes from n: s = 10, n = 50,
        // d = -8 becomes s = 18, n = 42, and both end at 60. A source of 55 then leaves n = 37.
        const int64_t end = int64_t(*n) + *s;
        if (*d < 0) {
            *s -= *d;
            *n += *d;
            *d = 0;
        }
        if (end > sourcesize) *n = sourcesize - *s;
        if (int64_t(*n) + *d > targetsize) *n = targetsize - *d;
        return *n > 0;
    };
    if (!axis(&sx, &dx, &w, sourcewidth, targetwidth) || !axis(&sy, &dy, &h, sourceheight, targetheight))
        return;
    BlitBitMap(source, sx, sy, target, dx, dy, w, h);
}

void InitEffectAlpha(bitmapinfo *alpha, bitmapinfo *mask, bitmapinfo *sourcealpha, int32_t w, int32_t h) {
    if (mask) {
        MaskToAlpha(mask, 0, 0, alpha, 0, 0, w, h, 255);
    } else if (sourcealpha) {
        CopyAlphaRectClipped(sourcealpha, 0, 0, alpha, 0, 0, w, h, w, h, w, h, 0, 0);
    } else {
        // Sets whole rows, whatever w is, so the plane must have at least h rows.
        planeinfo p = GetPlane(alpha);
        std::memset(p.pixels, 255, size_t(p.bytesperrow) * size_t(h));
    }
}

// The flags count only in the layer branch; the other targets are filled without looking at them.
void FillEffectRect(effectinfo *e, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                    int32_t flags) {
    if (w < 1 || h < 1) return;
    displayarrayinfo *d = CurrentDisplay();
    if (e->inlayer && e->layer && e->layer->current) {
        layeriteminfo *item = e->layer->current;
        FillBitMapRect(item->effectbitmap, x, y, w, h, colour);
        if (!(flags & FXBLIT_NOPRESENT))
            PresentEffectStep(e, item->effectbitmap, x, y, item->drawnx + x, item->drawny + y, w, h,
                              item->drawnwidth, item->drawnheight, item->effectmask, item->effectalpha, 0);
        return;
    }
    // Added in 64 bits and then checked, because the fill calls take 32-bit positions and a
    // wrapped sum would land somewhere else.
    const int64_t tx = int64_t(e->x) + x, ty = int64_t(e->y) + y;
    if (!d || tx > INT32_MAX || ty > INT32_MAX || tx < INT32_MIN || ty < INT32_MIN) return;
    bitmapinfo *target = e->targetbitmap;
    // While recording, the scaled display's composition buffer is passed over and the fill goes to
    // the next target that fits.
    if (e->scaleddisplay && !e->recording && d->seconddisplaybitmap)
        target = d->seconddisplaybitmap;
    else if (e->usedisplaybuffer && d->displaybitmap)
        target = d->displaybitmap;
    if (target)
        FillBitMapRect(target, int32_t(tx), int32_t(ty), w, h, colour);
    else
        FillDisplayRect(d, int32_t(tx), int32_t(ty), w, h, 0xFF000000u | colour);  // the window takes ARGB
}

int32_t SnapshotDisplayArea(effectinfo *e, bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->shownbgpic) return 0;
    const int32_t ow = e->outputwidth, oh = e->outputheight;
    // Keeps the part inside the output: x = -20 with width 100 gives 0 to 80, which the blit below
    // puts at column 20 of bitmap. An empty part returns 0 and draws nothing.
    const int32_t x1 = std::max(x, 0), y1 = std::max(y, 0);
    const int32_t x2 = int32_t(std::min<int64_t>(int64_t(x) + width, ow));
    const int32_t y2 = int32_t(std::min<int64_t>(int64_t(y) + height, oh));
    if (x2 <= x1 || y2 <= y1) return 0;
    // The redraw works in output coordinates, so it gets a temporary bitmap of the output's full
    // size. Only the cut rectangle is drawn in it, and only that may be copied out.
    bitmapinfo *all = AllocPixelBitMap(ow, oh, 0, nullptr);
    if (!all) return ERR_BITMAP;
    RedrawDisplayRect(e->context, display, display->shownbgpic, all, x1, y1, x2 - x1, y2 - y1,
                      REDRAW_NOSPRITES | REDRAW_BACKGROUNDBUFFER);
    BlitBitMap(all, x1, y1, bitmap, x1 - x, y1 - y, x2 - x1, y2 - y1);
    FreePixelBitMap(all);
    return 0;
}

void ComposeEmulatedBGPic(effectinfo *e) {
    bgpicinfo *b = e->emulatedbgpic;
    if (!b || !e->newpicture) return;
    // Stays within both the effect and the BGPic; where the BGPic is smaller, the rest of the new
    // picture keeps its pixels.
    const int32_t w = std::min(e->width, b->width), h = std::min(e->height, b->height);
    if (w > 0 && h > 0)
        RedrawDisplayRect(e->context, CurrentDisplay(), b, e->newpicture, 0, 0, w, h,
                          REDRAW_NOSPRITES | REDRAW_BGPICPICTURE);
}

int32_t RefreshEffectPictures(effectinfo *e, int32_t which) {
    int32_t rebuilt = 0;
    bgpicinfo *output = CurrentOutput();
    if ((which & FXREFRESH_OLD) && output && output->layerschanged && e->oldpicture) {
        // The old picture must not contain the layer that the effect is moving, so it is hidden
        // for the snapshot. Afterwards it is visible, whatever it was before.
        if (e->layer) e->layer->hidden = 1;
        SnapshotDisplayArea(e, e->oldpicture, e->x, e->y, e->width, e->height);
        if (e->layer) e->layer->hidden = 0;
        output->layerschanged = 0;
        rebuilt |= FXREFRESH_OLD;
    }
    if ((which & FXREFRESH_NEW) && e->emulatedbgpic && e->emulatedbgpic->layerschanged) {
        ComposeEmulatedBGPic(e);
        // Cleared once the picture is rebuilt, so later steps skip the work until the layers
        // change again.
        e->emulatedbgpic->layerschanged = 0;
        rebuilt |= FXREFRESH_NEW;
    }
    return rebuilt;
}

// An existing block is cleared and used again, not resized, so it must already hold size bytes,
// and whatever its old contents owned has to be released first. Routines rely on the zeros, as the
// slide does for its first strip.
int32_t AllocEffectState(effectinfo *e, size_t size) {
    if (!e->routinestate)
        e->routinestate = AllocateMemory(size, 1);
    else
        std::memset(e->routinestate, 0, size);
    return e->routinestate ? 0 : ERR_MEM;
}

}  // namespace qv
