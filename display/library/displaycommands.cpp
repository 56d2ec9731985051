// The display commands that change a live display: its size, title, place and visibility, its attributes,
// which display is current and which window is in front, and the screen commands this platform has no
// screens for.
#include "display/library/displaycommands.h"

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "images/bgpic.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

constexpr int32_t kNative = -110000;
constexpr int32_t kKeepAspect = 100000;

// Every command here acts on the current display; there is one from the start on.
displayarrayinfo *Current() {
    return CurrentDisplay();
}

int32_t SizeArg(vmstateinfo *vm, int n, int32_t reference) {
    return TruncateSaturated(GetNumberOrPercentArg(vm, n, reference, 1, nullptr));
}

// Minimises an open display or shows a minimised one again.
int32_t ChangeVisibility(int32_t show) {
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    displayarrayinfo *d = Current();
    if (!d || d->state != (show ? DISPSTATE_MINIMIZED : DISPSTATE_OPEN)) return ERR_WRONGUSAGE;
    if (int32_t error = ShowHideDisplayWindow(d, show)) return error;
    d->state = show ? DISPSTATE_OPEN : DISPSTATE_MINIMIZED;
    d->activate = show;
    return 0;
}

}  // namespace

int ChangeDisplaySize(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    displayarrayinfo *d = Current();
    if (!d) return ERR_CLOSEDDISPLAY;
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    ObjectHold hold(vm, d);
    if (!d->bordersknown)
        if (int32_t error = QueryBorderSizes(d)) return error;
    const bgpicinfo *b = d->shownbgpic;
    int32_t width = SizeArg(vm, 1, b->basewidth);
    int32_t height = SizeArg(vm, 2, b->baseheight);
    int32_t x = POSITION_NOTGIVEN, y = POSITION_NOTGIVEN, smooth = 0;
    if (GetStackTop(vm) >= 3) {
        ReadBGPicPosition(vm, 3, d, &x, &y);
        if (GetValueType(vm, 3) == VT_TABLE)
            GetTableFieldInt(vm, 3, "smooth", &smooth, nullptr);
        else
            smooth = CheckIntegerArg(vm, 3);
        // The table's script code may have shown another picture.
        b = d->shownbgpic;
    }
    x = x == POSITION_KEEP ? d->x : x == POSITION_NOTGIVEN ? POSITION_CENTER : x;
    y = y == POSITION_KEEP ? d->y : y == POSITION_NOTGIVEN ? POSITION_CENTER : y;
    if (width == kNative || height == kNative) {
        int32_t mw = 0, mh = 0;
        if (GetDisplayMonitorRect(d, nullptr, nullptr, &mw, &mh)) return ERR_GETMONITORINFO;
        if (width == kNative) width = mw;
        if (height == kNative) height = mh;
    }
    if (width == kKeepAspect || height == kKeepAspect)
        if (int32_t error = ApplyKeepAspectRatio(b->basewidth, b->baseheight, &width, &height)) return error;
    int32_t flags = d->scalefactoron ? RESIZE_LOGICALUNITS : RESIZE_LOGICAL;
    if (d->state != DISPSTATE_OPEN) flags |= RESIZE_NOWINDOW;
    if (int32_t error = ResizeDisplay(vm, d, x, y, width, height, smooth, 0, 0, flags)) return error;
    d->saved = 0;
    return 0;
}

int SetTitle(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t length = 0;
    const char *title = CheckStringArg(vm, 1, &length);
    displayarrayinfo *d = Current();
    if (!d) return ERR_CLOSEDDISPLAY;
    CopyDisplayTitle(d->title, title, length);
    if (d->state != DISPSTATE_CLOSED) SetDisplayWindowTitle(d);
    return 0;
}

int MoveDisplay(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t x = CheckIntegerArg(vm, 1), y = CheckIntegerArg(vm, 2);
    displayarrayinfo *d = Current();
    if (!d) return ERR_CLOSEDDISPLAY;
    ScaleUserPosition(d, &x, &y);
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    if (GetDisplayMonitorRect(d, &mx, &my, &mw, &mh)) return ERR_GETMONITORINFO;
    d->saved = 0;
    // KEEPPOSITION keeps that coordinate, as ChangeDisplaySize does, and so does "not given" (200000), as
    // SetDisplayAttributes does for a window that keeps its size; resolved, either would be a place far off
    // the screen.
    if (!KeepsWindowPlace(x)) d->x = ResolveSpecialX(x, d->width + d->borderwidth, mw, 0) + mx;
    if (!KeepsWindowPlace(y)) d->y = ResolveSpecialY(y, d->height + d->borderheight, mh, 0) + my;
    d->xpending = d->ypending = 0;
    // A hidden display only keeps the place for when it shows again.
    if (d->state == DISPSTATE_OPEN) return PlaceDisplayWindow(d, 0);
    return 0;
}

int HideDisplay(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    return ChangeVisibility(0);
}

int ShowDisplay(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return ChangeVisibility(1);
}

int SetDisplayAttributes(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    displayarrayinfo *d = Current();
    if (!d) return ERR_CLOSEDDISPLAY;
    d->saved = 0;
    return ApplyDisplayAttributes(vm, 1, d, 0);
}

int SelectDisplay(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t noactivate = GetOptionalIntegerArg(vm, 2, 0);
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindDisplay(&id, &d)) return error;
    if (d == CurrentDisplay()) return 0;
    if (!noactivate && d->state == DISPSTATE_OPEN) ActivateDisplayWindow(d, 1);
    MakeCurrentDisplay(vm, d);
    return 0;
}

int ActivateDisplay(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t nofocus = GetOptionalIntegerArg(vm, 2, 0);
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindDisplay(&id, &d)) return error;
    if (d->state != DISPSTATE_OPEN) return ERR_CLOSEDDISPLAY;
    ActivateDisplayWindow(d, nofocus ? 0 : 1);
    return 0;
}

// The screens of other systems: refused before their arguments are looked at.
int UnsupportedScreenCommand(vmstateinfo *) {
    return ERR_UNSUPPORTEDFEAT;
}

}  // namespace qv
