// The host entries of plug-ins for displays: satellites, adapter installation, questions about displays
// and the input reports of display adapters.
#include "display/library/pluginhooks.h"

#include <cstddef>
#include <cstring>
#include <thread>

#include "applet/declared.h"
#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "display/events/platformpump.h"
#include "display/library/displays.h"
#include "display/modes.h"
#include "display/requesterwrappers.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timeval.h"
#include "kernel/playerrun.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "platform/shell/pump.h"
#include "system/streams/pluginrecord.h"

namespace qv {

namespace {

// A table installed with this flag bit keeps its slot: CheckAdapterPlugin answers any further
// installation of that kind with ERR_SETADAPTER until ClearPluginAdapters runs.
constexpr uint32_t kExclusiveAdapter = 1;
// Taken when the tag list given to SetDisplayAdapter has no tag 1.
constexpr int32_t kDefaultPixelFormat = 10;
constexpr int32_t kLastPixelFormat = 13;
constexpr int32_t kKeyCodes = 314;  // the character half of the key-state table; raw keys follow
constexpr int32_t kKeyReturn = 274, kKeyEscape = 275;
// Qualifier masks: both bits set for a left or right key.
constexpr uint32_t kLeftAlt = 0x80040000, kRightAlt = 0x80080000;
constexpr uint32_t kLeftControl = 0x80400000, kRightControl = 0x80800000;
constexpr uint32_t kNoModeSwitch = 0x8;
constexpr int32_t kDropFileSlot = 17;

// Noted by NoteDisplayScriptThread for the entries below that get no vm from their caller.
vmstateinfo *LibraryVM = nullptr;
std::thread::id ScriptThread;

// The installed tables: the plug-in's operations with the flags and format the host gave them.
plugininfo *DisplayAdapterPlugin = nullptr, *RequesterAdapterPlugin = nullptr;
// Static because the dispatchers are given the address of these tables, so they must outlive the
// installation.
displayadapterinfo DisplayAdapterTable{}, RequesterAdapterTable{};

// Until NoteDisplayScriptThread has run, ScriptThread is the default id and every thread passes as
// the script thread.
bool OnScriptThread() {
    return ScriptThread == std::thread::id{} || std::this_thread::get_id() == ScriptThread;
}

// The display whose list holds the satellite; the caller holds the lock.
displayarrayinfo *SatelliteDisplay(const dispsatelliteinfo *satellite) {
    // The satellite's address is only compared and never followed, so a pointer to one already
    // removed finds nothing and does no harm here.
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        for (const dispsatelliteinfo *s = d->satellites; s; s = s->next)
            if (s == satellite) return d;
    return nullptr;
}

// The list ends at tag 0 and the first match wins; a NULL list gives the fallback.
int64_t TagValue(const adaptertaginfo *tags, int32_t tag, int64_t fallback) {
    for (const adaptertaginfo *t = tags; t && t->tag; t++)
        if (t->tag == tag) return t->value;
    return fallback;
}

// For an answer tag the value is the address of an int32_t to fill; a zero address is skipped.
void StoreInt(const adaptertaginfo *t, int32_t value) {
    if (t->value) *reinterpret_cast<int32_t *>(static_cast<intptr_t>(t->value)) = value;
}

// Only codes of the table change it: a plug-in's code could name any byte.
void SetKeyState(displayarrayinfo *d, int32_t code, int32_t raw, int32_t state) {
    // The check comes before the raw offset, so both halves share one range: code 10 sets byte 10
    // as a character and byte 324 as a raw key.
    if (code < 0 || code >= kKeyCodes) return;
    d->keystates[raw ? kKeyCodes + code : code] = static_cast<uint8_t>(state);
}

// PostEvent's answer as a result: out of memory is ERR_ADDSYSEVENT; a refused event is no error.
int32_t Post(displayarrayinfo *d, int32_t type, int32_t v1, int32_t v2, int32_t v3, void *data = nullptr) {
    return PostEvent(d, type, v1, v2, v3, data) < 0 ? ERR_ADDSYSEVENT : 0;
}

// The flag is raised before the event is posted, so termination stays pending even when the queue
// has no memory and the result is ERR_ADDSYSEVENT.
int32_t PostQuit() {
    TerminatePending = 1;
    return Post(nullptr, 23, 0, 0, 0);
}

// Comparing with the whole mask matters because all four masks share 0x80000000: left Alt,
// 0x80040000, tested against left Control, 0x80400000, leaves 0x80000000, which is not zero but is
// not the mask either.
bool BothBits(uint32_t qualifiers, uint32_t mask) {
    return (qualifiers & mask) == mask;
}

// ---- Reports carried to the script thread ----

struct deferredinputinfo {
    pluginfunctioninfo call;  // first: the queue frees the block as the event's data
    int32_t subtype;
    // Kept only as a key: ReplayInput searches the displays for it again, as it may be removed
    // while the event waits.
    dispsatelliteinfo *satellite;  // satellite input; NULL for adapter input
    adapterinputinfo record;
    satelliteinputinfo satelliterecord;
};

int32_t HandleOnScriptThread(vmstateinfo *vm, int32_t subtype, const adapterinputinfo *r);
void ApplySatelliteInput(displayarrayinfo *d, int32_t kind, const satelliteinputinfo *r);

// Runs when the script thread handles event 24 and carries on where Defer left off. Results are
// dropped, since the reporting call returned long ago.
int ReplayInput(vmstateinfo *vm, void *argument) {
    auto *deferred = static_cast<deferredinputinfo *>(argument);
    if (!deferred->satellite) {
        // Shutdown may have begun between queueing and replay, so the test of HandleAdapterInput
        // is made again.
        if (ShuttingDown) return 0;
        if (deferred->subtype == ADAPTERINPUT_QUIT)
            PostQuit();
        else
            HandleOnScriptThread(vm, deferred->subtype, &deferred->record);
        return 0;
    }
    // The satellite may have gone since the report was queued; the search and the change happen
    // under one lock so that it cannot go in between.
    displaylock lock;
    if (displayarrayinfo *d = SatelliteDisplay(deferred->satellite))
        ApplySatelliteInput(d, deferred->subtype, &deferred->satelliterecord);
    return 0;
}

// Copies the report into a heap block, so the caller's record need not live past this call. A NULL
// record leaves its part of the block unset by this function, as for a quit.
int32_t Defer(int32_t subtype, dispsatelliteinfo *satellite, const adapterinputinfo *record,
              const satelliteinputinfo *satelliterecord) {
    auto *deferred = static_cast<deferredinputinfo *>(AllocateMemory(sizeof(deferredinputinfo), 1));
    if (!deferred) return ERR_MEM;
    // The block is its own argument: the queue calls ReplayInput with the very block that holds
    // the call.
    deferred->call = {ReplayInput, deferred};
    deferred->subtype = subtype;
    deferred->satellite = satellite;
    if (record) deferred->record = *record;
    if (satelliterecord) deferred->satelliterecord = *satelliterecord;
    int posted = PostEvent(nullptr, 24, 0, 0, 0, deferred);
    // Only the answer 1 means the queue took the block and will free it. For a refusal or a
    // failure it still belongs to this function and is freed here.
    if (posted == 1) return 0;
    FreeMemory(deferred);
    return posted < 0 ? ERR_ADDSYSEVENT : 0;
}

// ---- Satellite input ----

void ApplySatelliteInput(displayarrayinfo *d, int32_t kind, const satelliteinputinfo *r) {
    // Indexed by kind, like the button array below, so left, right and middle must be kinds 1, 2
    // and 3. The middle button posts event 16, the same as in MouseReport.
    static constexpr int32_t kButtonEvents[] = {0, 1, 2, 16};
    switch (kind) {
        case SATINPUT_MOVE:
            // A move posts no event; it leaves the position, the time and the mousemoved mark on
            // the display.
            d->mousex = r->a, d->mousey = r->b;
            GetTimeVal(&d->lastmovetime);
            d->mousemoved = 1;
            break;
        case SATINPUT_LEFT:
        case SATINPUT_RIGHT:
        case SATINPUT_MIDDLE: {
            d->mousex = r->a, d->mousey = r->b;
            int32_t *button[] = {nullptr, &d->leftbutton, &d->rightbutton, &d->middlebutton};
            *button[kind] = r->c;
            PostEvent(d, kButtonEvents[kind], r->a, r->b, r->c, nullptr);
            break;
        }
        case SATINPUT_WHEEL:
            d->mousex = r->a, d->mousey = r->b;
            // Here a nonzero c selects event 12 and zero event 11, while adapter wheel reports
            // decide by the sign of b.
            PostEvent(d, r->c ? 12 : 11, r->a, r->b, 0, nullptr);
            break;
        case SATINPUT_KEY:
            // Stored before the test of the key code, so a report with code 0 updates the
            // qualifiers alone.
            d->qualifiers = static_cast<uint32_t>(r->c);
            if (!r->a) break;
            // The key-state table holds bytes, so only the low byte of the state goes there; the
            // event carries the whole value.
            SetKeyState(d, r->a, 0, r->b & 0xFF);
            PostEvent(d, 3, r->b, r->c, r->a, nullptr);
            break;
        case SATINPUT_CHARACTER:
            PostEvent(d, 28, 0, 0, r->a, nullptr);
            break;
        case SATINPUT_DROP: {
            // The record carries a pointer in the bytes that start at c. It is copied out bytewise
            // because a pointer can be wider than the field, and the list is handed on with the
            // event.
            void *list = nullptr;
            std::memcpy(&list, &r->c, sizeof list);
            PostEvent(d, 14, r->a, r->b, 0, list);
            break;
        }
        case SATINPUT_RAWKEY:
            SetKeyState(d, r->a, 1, r->b & 0xFF);
            PostEvent(d, 29, r->b, 0, r->a, nullptr);
            break;
        default:
            break;
    }
}

// ---- Adapter input on the script thread ----

int32_t MouseReport(displayarrayinfo *d, const adapterinputinfo *r) {
    // Kinds 1 to 3 are the left, right and middle button; any other kind counts as a move, which
    // only stamps the time and sets mousemoved. The button state is stored before its event is
    // posted.
    const int32_t x = r->a, y = r->b, kind = r->c, pressed = r->d;
    switch (kind) {
        case 1: {
            d->leftbutton = pressed;
            int32_t error = Post(d, 1, x, y, pressed);
            // The click is queued ahead of the quit event, and only a press quits. If the click
            // cannot be posted, no quit follows.
            if (!error && pressed && LeftMouseQuitEnabled) error = PostQuit();
            return error;
        }
        case 2:
            d->rightbutton = pressed;
            return Post(d, 2, x, y, pressed);
        case 3:
            d->middlebutton = pressed;
            return Post(d, 16, x, y, pressed);
        default:
            GetTimeVal(&d->lastmovetime);
            d->mousemoved = 1;
            return 0;
    }
}

// The key state is stored and the key event posted before the special keys are looked at, so a
// script's queue gets Escape, Ctrl+C or Alt+Return as a key as well.
int32_t KeyReport(displayarrayinfo *d, const adapterinputinfo *r) {
    const int32_t code = r->a, down = r->b;
    const uint32_t qualifiers = static_cast<uint32_t>(r->c);
    SetKeyState(d, code, 0, down);
    if (int32_t error = Post(d, 3, down, r->c, code)) return error;
    if (down && code == kKeyEscape && EscapeQuitEnabled) return PostQuit();
    // Upper-casing lets both c and C match, with Shift or Caps Lock. Either Control key will do,
    // but its full mask must be present.
    if (down && ToUpperChar(code) == 'C' && CtrlCQuitEnabled &&
        (BothBits(qualifiers, kLeftControl) || BothBits(qualifiers, kRightControl)))
        return PostQuit();
    // Alt+Return toggles full screen on Linux desktops; the release does it, as the press may be typing.
    if (!down && code == kKeyReturn && (BothBits(qualifiers, kLeftAlt) || BothBits(qualifiers, kRightAlt)) &&
        CanSwitchDisplayMode(d) && !(d->flags & kNoModeSwitch) && !d->requesteropen)
        return Post(d, 13, 0, 0, 0);
    return 0;
}

// Brings the display's fields up to date first and then posts the matching event, so a handler
// that runs for the event reads the new state. Unknown subtypes succeed without effect.
int32_t DisplayReport(vmstateinfo *vm, int32_t subtype, displayarrayinfo *d, const adapterinputinfo *r) {
    switch (subtype) {
        case ADAPTERINPUT_MOUSE:
            return MouseReport(d, r);
        case ADAPTERINPUT_KEY:
            return KeyReport(d, r);
        case ADAPTERINPUT_CLOSE:
            return Post(d, 7, 0, 0, 0);
        case ADAPTERINPUT_RESIZED:
            // The position is kept, and a failed resize returns before the event, so no resize is
            // announced that did not take place.
            if (int32_t error =
                    ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, r->a, r->b, d->smoothscale, 0, 0, 0))
                return error;
            return Post(d, EVENT_RESIZE, 0, 0, 0);
        case ADAPTERINPUT_MOVED:
            d->x = r->a, d->y = r->b;
            return Post(d, 4, 0, 0, 0);
        case ADAPTERINPUT_SHOWN:
            // Zero in a means the window was minimized: event 9 and no drawing. Otherwise it is
            // open again, and event 10 is followed by a redraw.
            if (!r->a) {
                d->state = DISPSTATE_MINIMIZED;
                return Post(d, 9, 0, 0, 0);
            }
            d->state = DISPSTATE_OPEN;
            if (int32_t error = Post(d, 10, 0, 0, 0)) return error;
            RedrawDisplay(vm, d, 2);
            return 0;
        case ADAPTERINPUT_ACTIVE:
            // Any nonzero a is stored as 1 in both fields; event 8 reports activation, event 6 its
            // loss.
            d->activate = d->windowactive = r->a ? 1 : 0;
            return Post(d, r->a ? 8 : 6, 0, 0, 0);
        case ADAPTERINPUT_CHARACTER:
            return Post(d, 28, 0, 0, r->a);
        case ADAPTERINPUT_DROP: {
            // The list's address lies in the bytes from c on, as in a satellite's drop.
            void *list = nullptr;
            std::memcpy(&list, &r->c, sizeof list);
            return Post(d, 14, r->a, r->b, 0, list);
        }
        case ADAPTERINPUT_RAWKEY:
            SetKeyState(d, r->a, 1, r->b);
            return Post(d, 29, r->b, 0, r->a);
        case ADAPTERINPUT_WHEEL:
            // Only a positive b gives event 11; zero and negative values give event 12.
            return Post(d, r->b > 0 ? 11 : 12, 0, 0, 0);
        default:
            return 0;
    }
}

// Keys and characters of a window that has gone are dropped quietly. The error's number is the script
// thread's to set.
int32_t UnknownWindow(int32_t subtype) {
    if (subtype == ADAPTERINPUT_KEY || subtype == ADAPTERINPUT_CHARACTER || subtype == ADAPTERINPUT_RAWKEY)
        return 0;
    if (OnScriptThread()) SetErrorNumber(0);
    return ERR_FINDDISPLAY;
}

// Reached directly or through ReplayInput. In the second case the window may have closed
// meanwhile, which is why an unknown one is handled here again.
int32_t HandleOnScriptThread(vmstateinfo *vm, int32_t subtype, const adapterinputinfo *r) {
    displayarrayinfo *d = FindDisplayByWindow(r->window);
    return d ? DisplayReport(vm, subtype, d, r) : UnknownWindow(subtype);
}

// Sorts a report by what it needs: plug-in events are posted as they are, with the record pointer
// itself and no copy, quit and run need no window, and the rest belong to a display found by its
// window.
int32_t HandleReport(vmstateinfo *vm, int32_t subtype, void *record) {
    if (subtype >= EVENT_PLUGIN) return Post(nullptr, subtype, 0, 0, 0, record);
    switch (subtype) {
        case ADAPTERINPUT_QUIT:
            // Deferred so that TerminatePending is set on the script thread and not from a foreign
            // one.
            if (!OnScriptThread()) return Defer(subtype, nullptr, nullptr, nullptr);
            return PostQuit();
        case ADAPTERINPUT_RUN: {
            // The record already is a function with its argument, so a plain copy serves as the
            // data of event 24 without ReplayInput. Ownership follows the rule in Defer: the queue
            // has the copy only after the answer 1.
            auto *copy = static_cast<pluginfunctioninfo *>(AllocateMemory(sizeof(pluginfunctioninfo), 0));
            if (!copy) return ERR_MEM;
            std::memcpy(copy, record, sizeof *copy);
            int posted = PostEvent(nullptr, 24, 0, 0, 0, copy);
            if (posted == 1) return 0;
            FreeMemory(copy);
            return posted < 0 ? ERR_ADDSYSEVENT : 0;
        }
        // Nothing to do here, as HandleAdapterInput wakes the loop after each report it passes on.
        case ADAPTERINPUT_WAKE:
            return 0;
        default:
            break;
    }
    // Subtypes between the last adapter report and EVENT_PLUGIN are ignored without an error, and
    // before the record is read.
    if (subtype > ADAPTERINPUT_WHEEL) return 0;
    const auto *r = static_cast<const adapterinputinfo *>(record);
    if (OnScriptThread()) return HandleOnScriptThread(vm, subtype, r);
    // Held across the lookup and the posting, so the display found cannot leave the list in
    // between.
    displaylock lock;
    // Looked up before queueing so the plug-in hears of an unknown window at once; after Defer the
    // result of the replay would reach nobody.
    if (!FindDisplayByWindow(r->window)) return UnknownWindow(subtype);
    // A drop only hands over its list: nothing of the display changes.
    if (subtype == ADAPTERINPUT_DROP) {
        void *list = nullptr;
        std::memcpy(&list, &r->c, sizeof list);
        return Post(FindDisplayByWindow(r->window), 14, r->a, r->b, 0, list);
    }
    // The remaining reports change fields of the display or redraw it, which is left to the script
    // thread.
    return Defer(subtype, nullptr, r, nullptr);
}

// Adapters can be set only during plug-in activation. An installed one may be replaced unless its
// flags hold the exclusive bit: with flags 0 the next plug-in takes over, with flags 1 it is
// refused, even if it is the same plug-in.
int32_t CheckAdapterPlugin(const plugininfo *plugin, uint32_t capability, const plugininfo *installed,
                           uint32_t installedflags) {
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & capability)) return ERR_WRONGUSAGE;
    if (!PluginActivationPhase || (installed && (installedflags & kExclusiveAdapter))) return ERR_SETADAPTER;
    return 0;
}

// The display, timer and requester slots run in the same order in the record and the table.
constexpr size_t kAdapterSlots = 54;
// The distance from the first slot to the last is 53 pointers when 54 lie side by side. This pins
// the count for the block copy in AdapterTable, not the order, so a new slot must go to the same
// place in both structures.
static_assert(offsetof(plugininfo, FreeRequest) - offsetof(plugininfo, HandleEvents) ==
              (kAdapterSlots - 1) * sizeof(void *));
static_assert(offsetof(displayadapterinfo, FreeRequest) - offsetof(displayadapterinfo, HandleEvents) ==
              (kAdapterSlots - 1) * sizeof(void *));

// The plug-in's table as the host installs it.
displayadapterinfo AdapterTable(const plugininfo *plugin, uint32_t flags) {
    // Slots the plug-in left NULL are copied as NULL. The pixel format stays zero here and is set
    // by SetDisplayAdapter afterwards.
    displayadapterinfo table{};
    std::memcpy(reinterpret_cast<char *>(&table) + offsetof(displayadapterinfo, HandleEvents),
                &plugin->HandleEvents, kAdapterSlots * sizeof(void *));
    table.callconv = plugin->convention;
    table.flags = flags;
    // Read from the plug-in's record, so SetDisplayAdapter has to store the capabilities there
    // before it builds the table.
    table.drawcaps = uint32_t(plugin->adapterdrawcaps);
    table.name = plugin->name;
    return table;
}

}  // namespace

// Must be called on the script thread itself, since the calling thread is the one recorded.
void NoteDisplayScriptThread(vmstateinfo *vm) {
    LibraryVM = vm;
    ScriptThread = std::this_thread::get_id();
}

// Attaches a satellite to an open display and answers its tags; NULL means refused or out of
// memory, with no reason given. The returned pointer is the handle for the other satellite calls
// until RemoveDisplaySatellite frees it.
dispsatelliteinfo *AddDisplaySatellite(const qvidinfo *id, satellitecallback callback, void *userdata,
                                       const adaptertaginfo *tags, int32_t foreign) {
    if (VideoRecording) return nullptr;
    displayarrayinfo *d = nullptr;
    if (FindDisplay(id, &d)) return nullptr;
    const bgpicinfo *b = d->shownbgpic;
    // A satellite mirrors opaque pixels only, and no video drawn over the display.
    if (!b || b->transparent != -1 || b->mask || b->alpha || d->hwdoublebuffer || IsVideoOnDisplay(d, 1))
        return nullptr;
    auto *s = static_cast<dispsatelliteinfo *>(AllocateMemory(sizeof(dispsatelliteinfo), 1));
    if (!s) return nullptr;
    s->callback = callback;
    s->userdata = userdata;
    s->foreign = foreign;
    s->display = d;
    s->toldwidth = d->width, s->toldheight = d->height;
    {
        // Walking the links rather than the nodes needs no special case for an empty list, and
        // appending keeps satellites in the order they were added.
        displaylock lock;
        dispsatelliteinfo **link = &d->satellites;
        while (*link)
            link = &(*link)->next;
        *link = s;
    }
    const bool scaled = IsDisplayScaled(d);
    // Tags 1, 2, 6 and 7 are questions answered through the address in value; 3, 4 and 5 are
    // settings. For a 640 by 480 picture scaled to 1280 by 960, tags 1 and 2 store 1280 and 960,
    // tags 6 and 7 store 640 and 480.
    for (const adaptertaginfo *t = tags; t && t->tag; t++) {
        switch (t->tag) {
            case 1:
                StoreInt(t, scaled ? d->scaledwidth : b->width);
                break;
            case 2:
                StoreInt(t, scaled ? d->scaledheight : b->height);
                break;
            case 3:
                s->wantsrefresh = static_cast<int32_t>(t->value);
                break;
            case 4:
                s->tag4 = static_cast<int32_t>(t->value);
                break;
            case 5:
                s->draws = static_cast<int32_t>(t->value);
                break;
            case 6:
                StoreInt(t, b->width);
                break;
            case 7:
                StoreInt(t, b->height);
                break;
            default:
                break;
        }
    }
    return s;
}

// Searches every display, as the caller gives only the satellite; one that is in no list is left
// alone.
void RemoveDisplaySatellite(dispsatelliteinfo *satellite) {
    displaylock lock;
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        for (dispsatelliteinfo **link = &d->satellites; *link; link = &(*link)->next)
            if (*link == satellite) {
                *link = satellite->next;
                // Without this the display would keep pointing at freed memory when the satellite
                // goes during its own refresh.
                if (d->refreshsatellite == satellite) d->refreshsatellite = nullptr;
                FreeMemory(satellite);
                return;
            }
}

// Redraws the whole display with refreshsatellite naming the satellite that asked. The lock covers
// the lookup alone and is released before drawing.
void RefreshForSatellite(dispsatelliteinfo *satellite) {
    displayarrayinfo *d = nullptr;
    {
        displaylock lock;
        d = SatelliteDisplay(satellite);
    }
    if (!d) return;
    d->refreshsatellite = satellite;
    RedrawDisplay(LibraryVM, d, 2);
    d->refreshsatellite = nullptr;
}

// Has no result, so a failure to queue goes unreported. Kinds outside the range change nothing,
// though the loop is still woken.
void PostSatelliteInput(dispsatelliteinfo *satellite, int32_t kind, const void *record) {
    if (ShuttingDown || !record) return;
    const auto *r = static_cast<const satelliteinputinfo *>(record);
    {
        displaylock lock;
        displayarrayinfo *d = SatelliteDisplay(satellite);
        if (!d) return;
        if (kind >= 0 && kind <= SATINPUT_RAWKEY) {
            // On the script thread the input takes effect before this returns; from another thread
            // a copy is queued.
            if (OnScriptThread())
                ApplySatelliteInput(d, kind, r);
            else
                Defer(kind, satellite, nullptr, r);
        }
    }
    WakeEventLoop();
}

// Resizes the display at a satellite's request, keeping its position. Tags 1 and 2 carry the
// scaled size, and 0 is passed on when they are absent.
int32_t ResizeFromSatellite(dispsatelliteinfo *satellite, int32_t width, int32_t height,
                            const adaptertaginfo *tags) {
    displayarrayinfo *d = nullptr;
    {
        displaylock lock;
        d = SatelliteDisplay(satellite);
    }
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    const auto scaledwidth = static_cast<int32_t>(TagValue(tags, 1, 0));
    const auto scaledheight = static_cast<int32_t>(TagValue(tags, 2, 0));
    // The flags add up: a minimized display with a scale factor gets all three.
    int32_t flags = RESIZE_SATELLITE;
    if (d->scalefactoron) flags |= RESIZE_LOGICALUNITS;
    if (d->state != DISPSTATE_OPEN) flags |= RESIZE_NOWINDOW;
    if (int32_t error = ResizeDisplay(LibraryVM, d, POSITION_KEEP, POSITION_KEEP, width, height,
                                      d->smoothscale, scaledwidth, scaledheight, flags))
        return error;
    // The size has already changed by now, so a full queue is not reported as a failed resize.
    PostEvent(d, EVENT_RESIZE, 0, 0, 0, nullptr);
    return 0;
}

int32_t RefreshFromAdapter(void *window) {
    displayarrayinfo *d = FindDisplayByWindow(window);
    if (!d) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    RedrawDisplay(LibraryVM, d, 2);
    return 0;
}

// Tag 10 with a nonzero value says that object is a satellite; otherwise it is a window. The
// result counts the tags understood, tag 10 included, so tags 1, 11 and 50 give 2.
int32_t QueryDisplayForPlugin(void *object, const adaptertaginfo *tags) {
    displayarrayinfo *d = nullptr;
    if (TagValue(tags, 10, 0)) {
        displaylock lock;
        d = SatelliteDisplay(static_cast<dispsatelliteinfo *>(object));
    } else {
        d = FindDisplayByWindow(object);
    }
    // Kept apart from 0, which means the display was found but no tag was known.
    if (!d) return -1;
    const bgpicinfo *b = d->shownbgpic;
    int32_t known = 0;
    for (const adaptertaginfo *t = tags; t && t->tag; t++) {
        // The position in the array is the tag number, so entry 0 only fills the place and a new
        // answer must go at the end. A display without a background answers 0 for tags 3 and 4.
        const int32_t answers[] = {0,
                                   d->width,
                                   d->height,
                                   b ? b->width : 0,
                                   b ? b->height : 0,
                                   static_cast<int32_t>(AdapterDisplayFlags(d)),
                                   d->scaledwidth,
                                   d->scaledheight,
                                   d->smoothscale,
                                   d->events[kDropFileSlot].function != -1 ? 1 : 0};
        if (t->tag >= 1 && t->tag <= 9) {
            StoreInt(t, answers[t->tag]);
        } else if (t->tag == 11) {
            // This answer is a double, so it cannot go through StoreInt; the caller must supply
            // room for one.
            if (t->value)
                *reinterpret_cast<double *>(static_cast<intptr_t>(t->value)) =
                    d->scalefactoron ? d->scalefactor : 1.0;
        } else if (t->tag != 10) {
            continue;
        }
        known++;
    }
    return known;
}

// All checks come before the first change, so a refused call leaves the earlier adapter and both
// records as they were.
int32_t SetDisplayAdapter(plugininfo *plugin, uint32_t flags, const adaptertaginfo *tags) {
    if (int32_t error = CheckAdapterPlugin(plugin, PLUGINCAPS_DISPLAYADAPTER, DisplayAdapterPlugin,
                                           DisplayAdapterTable.flags))
        return error;
    // Kept in 64 bits until the range is checked: narrowed first, 4294967301 would turn into 5 and
    // pass.
    const int64_t format = TagValue(tags, 1, kDefaultPixelFormat);
    // Software pixel buffers take the adapter's format: one without a pixel size cannot be made.
    if (format < 0 || format > kLastPixelFormat) return ERR_WRONGUSAGE;
    plugin->displayflags = flags;
    plugin->adapterpixelformat = static_cast<int32_t>(format);
    plugin->displayparam2 = static_cast<int32_t>(TagValue(tags, 2, 0));
    plugin->adapterdrawcaps = static_cast<int32_t>(TagValue(tags, 3, 0));
    DisplayAdapterTable = AdapterTable(plugin, flags);
    DisplayAdapterTable.pixelformat = static_cast<int32_t>(format);
    DisplayAdapterPlugin = plugin;
    InstallDisplayAdapter(&DisplayAdapterTable);
    // The adapter pumps on every line, from the next one on.
    RaiseLineGate();
    return 0;
}

// Independent of the display adapter: each kind has its own table, flags and exclusive bit. It
// takes no tags.
int32_t SetRequesterAdapter(plugininfo *plugin, uint32_t flags) {
    if (int32_t error = CheckAdapterPlugin(plugin, PLUGINCAPS_REQUESTERADAPTER, RequesterAdapterPlugin,
                                           RequesterAdapterTable.flags))
        return error;
    RequesterAdapterTable = AdapterTable(plugin, flags);
    plugin->requesterflags = flags;
    RequesterAdapterPlugin = plugin;
    InstallRequesterAdapter(&RequesterAdapterTable);
    return 0;
}

// The dispatchers are detached before the tables they point to are zeroed. Adapters are withdrawn
// only where a plug-in had installed one.
void ClearPluginAdapters() {
    if (DisplayAdapterPlugin) UninstallDisplayAdapter();
    if (RequesterAdapterPlugin) InstallRequesterAdapter(nullptr);
    DisplayAdapterPlugin = RequesterAdapterPlugin = nullptr;
    DisplayAdapterTable = RequesterAdapterTable = displayadapterinfo{};
}

int32_t HandleAdapterInput(vmstateinfo *vm, int32_t subtype, void *record) {
    if (ShuttingDown) return 0;
    // Adapter reports from ADAPTERINPUT_MOUSE on and run requests are read through the record, so
    // NULL is refused for them. Events from EVENT_PLUGIN up may come without one, since the
    // pointer is merely passed along.
    const bool needsrecord =
        subtype == ADAPTERINPUT_RUN || (subtype >= ADAPTERINPUT_MOUSE && subtype < EVENT_PLUGIN);
    int32_t result = needsrecord && !record ? ERR_WRONGUSAGE : HandleReport(vm, subtype, record);
    // Done for errors too, and after posting, so the woken loop finds the new event.
    WakeEventLoop();
    return result;
}

// The form for callers that have no vm; NoteDisplayScriptThread must have run before.
int32_t HandleAdapterInputForPlugin(int32_t subtype, void *record) {
    return HandleAdapterInput(LibraryVM, subtype, record);
}

// The adapter is asked first, and the platform's own loop is woken only when the adapter did not
// do it.
void WakeEventLoop() {
    if (!AdapterForceEventLoopIteration()) WakePlatformEventLoop();
}

}  // namespace qv
