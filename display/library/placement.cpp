// A display's remembered placement: on closing, a display with "rememberposition" and a number id writes
// its place and size into the applet's preferences, under "__placement" and its number; the start routine
// gives them back to the declared display on the next start.
#include "display/library/displays.h"
#include "kernel/args.h"
#include "kernel/vm/api.h"
#include "system/system/prefs.h"

namespace qv {

namespace {

// The table t[key] (made when missing or not a table) pushed.
void PushSubTable(vmstateinfo *vm, int32_t t, const char *key) {
    PushString(vm, key);
    GetTableValue(vm, t);
    if (GetValueType(vm, -1) == VT_TABLE) return;
    SetStackTop(vm, -2);
    PushNewTable(vm);
    PushString(vm, key);
    PushStackValue(vm, -2);
    SetTableValue(vm, t);
}

}  // namespace

int32_t StoreDisplayPlacement(vmstateinfo *vm, displayarrayinfo *d) {
    if (!(d->flags & DISPFLAG_REMEMBERPOSITION) || d->header.id.handle) return 0;
    int top = GetStackTop(vm);
    CheckStackSpace(vm, 8);
    // Missing or unreadable preferences start afresh.
    if (ReadPrefsFile(vm, 0) != 0) PushNewTable(vm);
    int32_t prefs = GetStackTop(vm);
    PushSubTable(vm, prefs, "__placement");
    PushNumber(vm, d->header.id.number);
    GetTableValue(vm, -2);
    if (GetValueType(vm, -1) != VT_TABLE) {
        SetStackTop(vm, -2);
        PushNewTable(vm);
        PushNumber(vm, d->header.id.number);
        PushStackValue(vm, -2);
        SetTableValue(vm, -4);
    }
    bool full = d->fullscreen != 0;
    SetTableFieldInt(vm, "active", full ? 0 : 1);
    if (!full) {
        SetTableFieldInt(vm, "x", d->x);
        SetTableFieldInt(vm, "y", d->y);
        SetTableFieldInt(vm, "width", d->width);
        SetTableFieldInt(vm, "height", d->height);
        SetTableFieldNumber(vm, "scalefactor", d->userscalefactor);
        SetTableFieldInt(vm, "scalewidth", d->scaledwidth + d->scaledoffsets[0] + d->scaledoffsets[2]);
        SetTableFieldInt(vm, "scaleheight", d->scaledheight + d->scaledoffsets[1] + d->scaledoffsets[3]);
        SetTableFieldInt(vm, "autoscale", d->scaled);
        SetTableFieldInt(vm, "layerscale", d->layerscaled);
        SetTableFieldInt(vm, "sizeable", (d->flags & DISPFLAG_SIZEABLE) ? 1 : 0);
        // What the window system needs to restore the window is its own; headless there is none.
        PushString(vm, "osdata");
        PushByteString(vm, d->placement ? d->placement : "", d->placement ? d->placementlength : 0);
        SetTableValue(vm, -3);
        d->restorewidth = d->width;
        d->restoreheight = d->height;
    }
    int32_t error = WritePrefsFile(vm, prefs);
    SetStackTop(vm, top);
    return error;
}

}  // namespace qv
