/*
 * Creates and frees a display's platform record and backing bitmap, and converts between the
 * window system's points and the display's units. The conversions use the factors that
 * UpdateDisplayScaleFactor stores, so geometry synced before a change of factor keeps the old
 * scale. Geometry reports update the display and post messages, or wait in the record while its
 * hold count is above 0; the last release then replays them as one report.
 */
#include "platform/shell/windowrecord.h"

#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/displaywindow.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "records/display.h"

namespace qv {

namespace {

// Casting a double outside the int32_t range is undefined, so NaN becomes 0 and large values stick
// at the limits before the cast; -2.7 gives -2, not -3.
int32_t Truncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::trunc(value));
}

}  // namespace

platformwindowinfo *WindowRecord(const displayarrayinfo *display) {
    return display ? static_cast<platformwindowinfo *>(display->platformdata) : nullptr;
}

int32_t CreateWindowRecord(vmstateinfo *vm, displayarrayinfo *display) {
    auto *w = static_cast<platformwindowinfo *>(AllocateMemory(sizeof(platformwindowinfo), 1));
    if (!w) return ERR_MEM;
    w->vm = vm;
    // Zero would already be a request to go back to a window, so the zero-filled record needs this
    // value to mean none.
    w->pendingfullscreen = -1;
    w->coordinatefactor = w->backingfactor = 1.0;
    display->platformdata = w;
    return 0;
}

void FreeWindowRecord(displayarrayinfo *display) {
    platformwindowinfo *w = WindowRecord(display);
    if (!w) return;
    FreePixelBitMap(w->composition);
    FreeAlphaBitMap(w->shapealpha);
    FreeMemory(w);
    display->platformdata = nullptr;
}

void ShownPictureSize(const displayarrayinfo *d, int32_t *width, int32_t *height) {
    bool scaled = d->scaled && d->scaledwidth > 0 && d->scaledheight > 0;
    *width = scaled ? d->scaledwidth : d->width;
    *height = scaled ? d->scaledheight : d->height;
    // An auto-scaled picture is kept as drawn, at the BGPic's size, and scaled only when the view shows it.
    if (scaled && d->shownbgpic && d->shownbgpic->basewidth > 0 && d->shownbgpic->baseheight > 0) {
        *width = d->shownbgpic->basewidth;
        *height = d->shownbgpic->baseheight;
    }
}

int32_t OpenBackingBitmap(displayarrayinfo *display, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // The size check comes first, so a bad size leaves the old bitmap in place; an allocation that
    // fails after this line leaves the display closed with size 0.
    CloseBackingBitmap(display);
    bitmapinfo *window = AllocPixelBitMap(width, height, BMF_CLEAR, nullptr);
    if (!window) return ERR_MEM;
    display->windowbitmap = window;
    display->windowwidth = width;
    display->windowheight = height;
    display->state = DISPSTATE_OPEN;
    return 0;
}

void CloseBackingBitmap(displayarrayinfo *display) {
    if (display->windowbitmap) EndWindowLoan(display->windowbitmap, 0);
    FreePixelBitMap(display->windowbitmap);
    display->windowbitmap = nullptr;
    display->windowwidth = display->windowheight = 0;
    display->state = DISPSTATE_CLOSED;
}

void UpdateDisplayScaleFactor(displayarrayinfo *display, double backingfactor) {
    platformwindowinfo *w = WindowRecord(display);
    if (!w) return;
    // Zero, negative and NaN factors all fail the comparison and become 1, which keeps a zero
    // divisor out of PointsFromUnits.
    w->backingfactor = backingfactor > 0 ? backingfactor : 1.0;
    w->coordinatefactor = (display->flags & kNativeUnitsFlag) ? 1.0 : w->backingfactor;
}

double CoordinateFactor(const displayarrayinfo *display) {
    platformwindowinfo *w = WindowRecord(display);
    return w ? w->coordinatefactor : 1.0;
}

int32_t PointsFromUnits(const displayarrayinfo *display, double units) {
    return Truncate(units / CoordinateFactor(display));
}

int32_t UnitsFromPoints(const displayarrayinfo *display, double points) {
    return Truncate(points * CoordinateFactor(display));
}

void SyncDisplayGeometry(displayarrayinfo *display, const windowgeometryinfo *g) {
    display->width = UnitsFromPoints(display, g->viewwidth);
    display->height = UnitsFromPoints(display, g->viewheight);
    display->x = UnitsFromPoints(display, g->framex);
    display->y = UnitsFromPoints(display, g->framey);
    display->borderleft = UnitsFromPoints(display, g->left);
    display->bordertop = UnitsFromPoints(display, g->top);
    // The two sides are added before truncation: at factor 1, 0.5 and 0.5 make a border of 1,
    // where truncating each first would give 0.
    display->borderwidth = UnitsFromPoints(display, g->left + g->right);
    display->borderheight = UnitsFromPoints(display, g->top + g->bottom);
}

void ReportWindowGeometry(displayarrayinfo *display, const windowgeometryinfo *geometry, bool moved,
                          bool resized) {
    platformwindowinfo *w = WindowRecord(display);
    if (w && w->geometryheld > 0) {
        // Only the newest geometry is kept, while the flags add up: a move followed by a size is
        // later reported as both, with the final numbers.
        w->deferredgeometry = *geometry;
        w->deferredmove |= moved;
        w->deferredsize |= resized;
        return;
    }
    SyncDisplayGeometry(display, geometry);
    if (moved) PostEvent(display, 4, 0, 0, 0, nullptr);
    if (resized) {
        PostEvent(display, 5, 0, 0, 0, nullptr);
        if (w) w->resizepending = 1;
    }
}

void HoldWindowGeometry(displayarrayinfo *display) {
    if (platformwindowinfo *w = WindowRecord(display)) w->geometryheld++;
}

void ReleaseWindowGeometry(displayarrayinfo *display) {
    platformwindowinfo *w = WindowRecord(display);
    if (!w || w->geometryheld <= 0 || --w->geometryheld > 0) return;
    const bool moved = w->deferredmove, resized = w->deferredsize;
    // The count is already 0 here, so the call below takes the direct path instead of deferring
    // again; clearing the flags keeps the next hold from reporting this change a second time.
    w->deferredmove = w->deferredsize = 0;
    if (moved || resized) ReportWindowGeometry(display, &w->deferredgeometry, moved, resized);
}

int32_t GetPointerPosition(int32_t axis, const displayarrayinfo *display, double pointerx, double pointery,
                           double viewx, double viewy) {
    // The difference is taken before scaling, so half a point survives: 10.5 - 10.0 at factor 2 is
    // 1 unit.
    return axis == 6 ? UnitsFromPoints(display, pointerx - viewx)
                     : UnitsFromPoints(display, pointery - viewy);
}

int32_t GetMenuBarHeight(const displayarrayinfo *display, int32_t workareatop) {
    return UnitsFromPoints(display, workareatop);
}

}  // namespace qv
