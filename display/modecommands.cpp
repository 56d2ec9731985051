// Screen modes of a monitor, the check whether a display may toggle full screen, and the commands on
// modes and monitors.
#include <utility>

#include "display/displaylist.h"
#include "display/modes.h"
#include "graphics/adapter.h"
#include "graphics/displayrecords.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// The size value that asks for the monitor's own size.
constexpr int32_t SIZE_NATIVE = -110000;

// One entry of an adapter's mode array.
struct adaptermodeinfo {
    // The array ends at the first entry whose width or height is 0. The depth is not carried over
    // into the mode list.
    int32_t width, height, depth;
};
// An adapter's array is walked with this stride, so the struct must stay three packed 32-bit
// fields.
static_assert(sizeof(adaptermodeinfo) == 12);

displaywindowopenerfunc Opener = nullptr;
backfillreaderfunc BackfillReader = nullptr;

// Counts the adapter's entries up to the terminator, then copies them into an array of our own, so
// that the adapter's can be given back. *list must be NULL on entry, because its value decides at
// the end between success and ERR_NODISPMODES; GetDisplayModeList clears it.
int32_t AdapterModeList(const displayadapterinfo *adapter, displayarrayinfo *display, screenmodeinfo **list,
                        int32_t *count) {
    void *array = nullptr;
    int32_t error = 0;
    if (adapter->callconv == ADAPTER_CALLCONV_FOREIGN) {
        // The foreign call takes the address of each argument, so the values need locals that live
        // until it returns. The out parameter is itself a pointer, hence the extra variable that
        // holds &array.
        int32_t type = 1, monitor = display->monitor;
        void **out = &array;
        intptr_t reserved = 0;
        void *argv[] = {&type, &monitor, &out, &reserved, nullptr};
        error = CallForeignFunction(reinterpret_cast<void *>(adapter->GetMonitorInfo), 4, argv);
    } else if (adapter->GetMonitorInfo) {
        error = adapter->GetMonitorInfo(1, display->monitor, &array, 0);
    }
    if (error != 0) return error;
    if (!array) return ERR_NODISPMODES;
    const auto *modes = static_cast<const adaptermodeinfo *>(array);
    int32_t n = 0;
    // Entries 640x480, 800x600 and 0x0 give n = 2; the terminator is not copied.
    while (modes[n].width && modes[n].height)
        n++;
    if (n > 0) *list = static_cast<screenmodeinfo *>(AllocateMemory(sizeof(screenmodeinfo) * n, 1));
    if (*list) {
        for (int32_t i = 0; i < n; i++)
            (*list)[i] = {modes[i].width, modes[i].height, {}};
        *count = n;
    }
    if (adapter->FreeMonitorInfo && adapter->callconv != ADAPTER_CALLCONV_FOREIGN)
        adapter->FreeMonitorInfo(1, array);
    return *list ? 0 : ERR_NODISPMODES;
}

// Asks twice: with no array for the number of modes to allocate, then with the array to have it
// filled.
int32_t PlatformModeList(displayarrayinfo *display, screenmodeinfo **list, int32_t *count) {
    if (!Platform || !Platform->GetMonitorModes) return ERR_NODISPMODES;
    int32_t n = Platform->GetMonitorModes(display, nullptr);
    if (n <= 0) return ERR_NODISPMODES;
    *list = static_cast<screenmodeinfo *>(AllocateMemory(sizeof(screenmodeinfo) * n, 1));
    if (!*list) return ERR_MEM;
    *count = Platform->GetMonitorModes(display, *list);
    // The number of modes may have grown between the two calls; the count must not pass the n
    // entries allocated.
    if (*count > n) *count = n;
    return 0;
}

}  // namespace

void SetDisplayWindowOpener(displaywindowopenerfunc open) {
    Opener = open;
}

int32_t ToggleDisplayModeForAdapter(vmstateinfo *vm, displayarrayinfo *d) {
    // The direction follows the fullscreen field, the state the display is in, and not the mode
    // last requested in mode.mode.
    d->mode.mode = d->fullscreen ? DISPMODE_WINDOWED : DISPMODE_FULLSCREEN;
    d->mode.scrwidth = d->width;
    d->mode.scrheight = d->height;
    // Open flags 5: a full-screen toggle that reopens the window.
    return Opener ? Opener(vm, d, 5) : ERR_UNSUPPORTEDFEAT;
}

void SetBackfillReader(backfillreaderfunc read) {
    BackfillReader = read;
}

int32_t GetDisplayModeList(displayarrayinfo *display, screenmodeinfo **list, int32_t *count) {
    *list = nullptr;
    *count = 0;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    int32_t error = adapter && (adapter->flags & ADAPTERF_MONITORINFO)
                        ? AdapterModeList(adapter, display, list, count)
                        : PlatformModeList(display, list, count);
    if (error != 0) {
        // A failed query hands nothing to the caller: a partly built list is released, and the
        // outputs go back to NULL and 0.
        FreeMemory(*list);
        *list = nullptr;
        *count = 0;
        return error;
    }
    screenmodeinfo *m = *list;
    // Bubble sort by width, then height. 800x600, 640x480, 640x400 becomes 640x480, 640x400,
    // 800x600 after the first pass and is in order after the second. Equal modes are not swapped,
    // and duplicates stay in the list.
    for (int32_t pass = 0; pass < *count - 1; pass++) {
        for (int32_t i = 0; i + 1 < *count; i++) {
            if (m[i].width > m[i + 1].width ||
                (m[i].width == m[i + 1].width && m[i].height > m[i + 1].height))
                std::swap(m[i], m[i + 1]);
        }
    }
    return 0;
}

int32_t CanSwitchDisplayMode(displayarrayinfo *display) {
    if (display->backfilldisplay || display->resourcemonitor) return 0;
    const int32_t monitor = MonitorUnderDisplay(display);
    // Leaving full screen needs no search. A windowed display is refused while another display is
    // full screen on the monitor that its window lies on now, which can differ from its monitor
    // field.
    if (!display->fullscreen) {
        for (const displayarrayinfo *d = DisplayList; d; d = d->next)
            if (d != display && d->fullscreen && d->monitor == monitor) return 0;
    }
    return 1;
}

// Works in two halves: first all arguments are read and checked into locals, then the display is
// changed and the opener run. A new check belongs in the first half, so that a refused call leaves
// the display untouched.
int ChangeDisplayMode(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    const int32_t mode = CheckIntegerArg(vm, 1);
    displayarrayinfo *d = CurrentDisplay();
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    if (!d || d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    // Held by a command whose script code calls this one, the display is not reopened under it.
    if (IsObjectHeld(vm, d)) return ERR_WRONGUSAGE;
    // The hold lasts until the command returns, so it also covers the opener's run below.
    ObjectHold hold(vm, d);
    if (mode != DISPMODE_WINDOWED && mode != DISPMODE_FULLSCREEN) return ERR_WRONGUSAGE;
    // Windowed to windowed is done before the size and the table are looked at. Full screen to
    // full screen goes on, as it may bring a new size or monitor.
    if (mode == DISPMODE_WINDOWED && d->mode.mode == DISPMODE_WINDOWED) return 0;
    int32_t width = GetOptionalIntegerArg(vm, 2, d->width);
    int32_t height = GetOptionalIntegerArg(vm, 3, d->height);
    // Scripts count monitors from 1, the display from 0: a display on monitor 0 has the default 1
    // here.
    int32_t monitor = d->monitor + 1;
    // Read into a copy: a bad table leaves the display as it was.
    dispmodeinfo newmode = d->mode;
    if (GetValueType(vm, 4) > VT_NIL) {
        CheckTableArg(vm, 4);
        int found = 0;
        GetTableFieldInt(vm, 4, "monitor", &monitor, &found);
        if (found && monitor > 1) CheckArgs(vm, 0, -1, 6, 0);
        if (found && (monitor < 1 || monitor > CountMonitors(d))) return ERR_MONITORRANGE;
        if (BackfillReader)
            if (int32_t error = BackfillReader(vm, 4, &newmode)) return error;
    }
    if (mode == DISPMODE_FULLSCREEN) {
        int32_t mw = 0, mh = 0;
        // The native size must be replaced before the range check, which would refuse the negative
        // marker value.
        if (width == SIZE_NATIVE || height == SIZE_NATIVE) {
            if (GetDisplayMonitorRect(d, nullptr, nullptr, &mw, &mh) != 0) return ERR_GETMONITORINFO;
            if (width == SIZE_NATIVE) width = mw;
            if (height == SIZE_NATIVE) height = mh;
        }
        // The screen may not be smaller than the display in either direction: for a 640x480
        // display, 800x400 is refused because 400 is below 480.
        if (width < 1 || height < 1 || width < d->width || height < d->height) return ERR_WRONGUSAGE;
    }
    // Checked all arguments: now the display changes.
    int32_t flags = 4;
    d->mode.backfill = newmode.backfill;
    d->mode.mode = mode;
    // The old position belonged to the old monitor, so on a change the display is centred and both
    // coordinates are marked pending.
    if (monitor - 1 != d->monitor) {
        d->x = d->y = POSITION_CENTER;
        d->xpending = d->ypending = 1;
        if (d->fullscreen) {
            // Saved before d->monitor is overwritten below, and counted from 1: old monitor 0 is
            // stored as 1.
            d->restoremonitor = d->monitor + 1;
            flags = 12;
        }
        d->monitor = monitor - 1;
    }
    if (mode == DISPMODE_FULLSCREEN) {
        d->mode.scrwidth = width;
        d->mode.scrheight = height;
    }
    return Opener ? Opener(vm, d, flags) : ERR_UNSUPPORTEDFEAT;
}

int GetDisplayModes(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    const int32_t monitor = GetOptionalIntegerArg(vm, 1, 1);
    // With no current display, a zeroed record carries the monitor number into the queries.
    displayarrayinfo none{};
    displayarrayinfo *d = CurrentDisplay() ? CurrentDisplay() : &none;
    if (monitor < 1 || monitor > CountMonitors(d)) return ERR_MONITORRANGE;
    // The query reads the monitor from the display, so the field is lent to it and put back before
    // the error is looked at; both outcomes leave the display as it was.
    const int32_t saved = d->monitor;
    d->monitor = monitor - 1;
    screenmodeinfo *list = nullptr;
    int32_t count = 0;
    int32_t error = GetDisplayModeList(d, &list, &count);
    d->monitor = saved;
    if (error != 0) return error;
    PushNewTable(vm);
    for (int32_t i = 0; i < count; i++) {
        PushNewTable(vm);
        SetTableFieldInt(vm, "width", list[i].width);
        SetTableFieldInt(vm, "height", list[i].height);
        // The entry on top of the stack goes into the outer table below it, at indexes from 0.
        SetTableIndexRaw(vm, -2, i);
    }
    FreeMemory(list);
    return 1;
}

int GetMonitors(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    displayarrayinfo none{};
    monitornodeinfo *list = QueryMonitorList(CurrentDisplay() ? CurrentDisplay() : &none);
    if (!list) return ERR_MEM;
    PushNewTable(vm);
    int32_t i = 0;
    // Table indexes start at 0 while the commands' monitor arguments start at 1, so the entry at
    // index 0 describes monitor 1.
    for (const monitornodeinfo *m = list; m; m = m->next, i++) {
        PushNewTable(vm);
        SetTableFieldInt(vm, "x", m->x);
        SetTableFieldInt(vm, "y", m->y);
        SetTableFieldInt(vm, "width", m->width);
        SetTableFieldInt(vm, "height", m->height);
        SetTableIndexRaw(vm, -2, i);
    }
    FreeMonitorList(list);
    return 1;
}

}  // namespace qv
