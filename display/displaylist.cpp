/*
 * Keeps the linked list of displays, together with the current display and output that the
 * graphics core reaches through a table of callbacks. InitDisplayRecords creates the mutex and
 * then installs that table and the wrappers, so it comes before other use; FreeDisplayRecords
 * undoes this. Linking, unlinking and the lookup by window hold the mutex, while the lookup by id
 * walks the list without it. The remaining functions scale positions and swap a display's drawing
 * state around an off-screen target.
 */
#include "display/displaylist.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "display/adapterdispatch.h"
#include "display/requesterwrappers.h"
#include "graphics/displayrecords.h"
#include "graphics/pixelbuffer.h"
#include "kernel/errorcodes.h"
#include "kernel/os/mutex.h"
#include "kernel/vm/errorslots.h"

namespace qv {

displayarrayinfo *DisplayList = nullptr;
qvos_mutex *DisplayMutex = nullptr;
displaysettingsinfo *StartupSettings = nullptr;
menuarrayinfo *MenuList = nullptr;

namespace {

displayarrayinfo *Current = nullptr;
bgpicinfo *Output = nullptr;

// The lambdas capture nothing, so they convert to plain function pointers, and Current and Output
// stay private to this file.
constexpr displayrecordopsinfo DisplayRecordOps = {
    [] { return Current; },
    [](displayarrayinfo *display) { Current = display; },
    [] { return Output; },
    [](bgpicinfo *output) { Output = output; },
    GrabDisplayPixels,
    GetDisplayMonitorRect,
};

}  // namespace

displaylock::displaylock() {
    // Before the mutex exists the lock does nothing. The destructor tests the pointer again, so
    // DisplayMutex must not change while a displaylock is alive.
    if (DisplayMutex) LockMutex(DisplayMutex);
}
displaylock::~displaylock() {
    if (DisplayMutex) UnlockMutex(DisplayMutex);
}

int32_t InitDisplayRecords() {
    if (!DisplayMutex && !(DisplayMutex = CreateMutex())) return ERR_MEM;
    SetDisplayRecordOps(&DisplayRecordOps);
    InstallAdapterDispatch();
    InstallRequesterWrappers();
    return 0;
}

void FreeDisplayRecords() {
    SetDisplayRecordOps(nullptr);
    UninstallAdapterDispatch();
    UninstallRequesterWrappers();
    Current = nullptr;
    Output = nullptr;
    FreeMutex(DisplayMutex);
    DisplayMutex = nullptr;
}

void SetPlatformOps(const platformopsinfo *ops) {
    Platform = ops;
    // Passes an address inside the table, not a copy made here.
    SetPlatformWindowOps(ops ? &ops->window : nullptr);
    SetRequesterOps(ops ? ops->requesters : nullptr);
}

void LinkDisplay(displayarrayinfo *display) {
    displaylock lock;
    display->next = nullptr;
    // Walking the addresses of the next pointers makes an empty list and an append at the tail the
    // same case.
    displayarrayinfo **link = &DisplayList;
    while (*link)
        link = &(*link)->next;
    *link = display;
}

void UnlinkDisplay(displayarrayinfo *display) {
    displaylock lock;
    for (displayarrayinfo **link = &DisplayList; *link; link = &(*link)->next) {
        if (*link != display) continue;
        *link = display->next;
        display->next = nullptr;
        return;
    }
}

int32_t FindDisplay(const qvidinfo *id, displayarrayinfo **display) {
    for (displayarrayinfo *d = DisplayList; d; d = d->next) {
        if (d->header.id.handle == id->handle && d->header.id.number == id->number) {
            *display = d;
            return 0;
        }
    }
    // On either error *display is left unwritten.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDDISPLAY;
}

displayarrayinfo *FindDisplayByWindow(const void *window) {
    // A display without an open window has a NULL window, which a NULL argument would otherwise
    // match.
    if (!window) return nullptr;
    displaylock lock;
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->window == window) return d;
    return nullptr;
}

void ScaleUserPosition(const displayarrayinfo *display, int32_t *x, int32_t *y) {
    if (!display->scalefactoron) return;
    for (int32_t *v : {x, y}) {
        // With a factor of 1.5, 101 becomes 151; zero, negative and special positions stay as they
        // are.
        if (v && *v > 0 && !KeepsWindowPlace(*v))
            *v = TruncateSaturated(*v * display->scalefactor);
    }
}

void SaveDisplayOutputState(displayarrayinfo *display, int32_t targetkind, int32_t targetwidth) {
    psvd_settings &saved = display->savedoutput;
    // A second save would overwrite the kept values with the off-screen ones.
    if (saved.saved) return;
    saved.saved = 1;
    saved.layers = display->layers;
    if (targetkind != OUTPUT_BGPIC) display->layers = 0;
    saved.cursorx = display->cursorx;
    saved.cursory = display->cursory;
    saved.leftmargin = display->leftmargin;
    saved.rightmargin = display->rightmargin;
    display->cursorx = display->cursory = 0;
    display->leftmargin = 0;
    // Margins are inclusive: a width of 640 gives 0 to 639.
    display->rightmargin = targetwidth - 1;
}

void RestoreDisplayOutputState(displayarrayinfo *display) {
    psvd_settings &saved = display->savedoutput;
    // Clearing the flag lets the next save store again; the values are copied back without testing
    // it, so a save must come first.
    saved.saved = 0;
    display->layers = saved.layers;
    display->cursorx = saved.cursorx;
    display->cursory = saved.cursory;
    display->leftmargin = saved.leftmargin;
    display->rightmargin = saved.rightmargin;
}

int32_t FindDisplayForHardwareBitMap(const qvidinfo *id, displayarrayinfo **display) {
    *display = nullptr;
    if (!(QueryVideoCaps(0x20) & 0x20)) return 0;
    displayarrayinfo *found = nullptr;
    if (!id->number && !id->handle) {
        found = CurrentDisplay();
        if (!found) return ERR_QVBMCLOSEDISP;
    } else if (int32_t error = FindDisplay(id, &found)) {
        return error;
    }
    if (!found->window) return ERR_QVBMCLOSEDISP;
    *display = found;
    return 0;
}

}  // namespace qv
