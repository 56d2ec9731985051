// The resumable dispatcher: one call visits the event sources in a fixed order and delivers at most one
// callback, remembering where it stopped; the platform pump the line hook runs; and the loop behind
// CheckEvent, WaitEvent and CheckEvents.
#include <cstdio>
#include <cstring>

#include "display/displaylist.h"
#include "display/events/buttons.h"
#include "display/events/eventlib.h"
#include "display/events/labels.h"
#include "display/events/platformpump.h"
#include "display/events/scriptedinput.h"
#include "display/events/timers.h"
#include "display/modes.h"
#include "graphics/adapter.h"
#include "graphics/displayrecords.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/hooks.h"
#include "kernel/os/timer.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/foreign.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "system/system/library.h"

namespace qv {

const networkpollsinfo *NetworkPolls = nullptr;

namespace {

constexpr uint64_t PURGE_MICROS = 10000000;
constexpr uint64_t LINEPUMP_MICROS = 10000;

// When the line hook last ran the built-in pump, on the pump's clock.
uint64_t LastLinePump = 0;

struct queuedslotinfo {
    int32_t type;
    int32_t slot, kind;
    const char *action;
};

// The object stage of queued events other than mouse buttons, wheels and keys.
constexpr queuedslotinfo QueuedSlots[] = {
    {4, 4, 5, "MoveWindow"},
    {5, 5, 4, "SizeWindow"},
    {6, 7, 3, "InactiveWindow"},
    {7, 3, 3, "CloseWindow"},
    {8, 6, 3, "ActiveWindow"},
    {9, 8, 3, "HideWindow"},
    {10, 9, 3, "ShowWindow"},
    {13, 16, 12, "ModeSwitch"},
    {14, 17, 13, "OnDropFile"},
    {15, 18, 3, "ClipboardChange"},
    {17, 21, 19, "OrientationChange"},
    {18, 22, 3, "ShowKeyboard"},
    {19, 23, 3, "HideKeyboard"},
    {20, 24, 3, "Hotkey"},
    {21, 25, 3, "TrayIcon"},
    {22, 26, 22, "OnTouch"},
    {25, 27, 23, "OnApplicationMessage"},
    {26, 28, 24, "OnMenuSelect"},
    {27, 29, 3, "OnDockyClick"},
    {30, 33, 27, "OnAccelerometer"},
    {31, 34, 28, "OnGyroscope"},
};

struct asyncslotinfo {
    int32_t type, slot, kind;
    const char *action;
};

constexpr asyncslotinfo AsyncSlots[] = {
    {ASYNC_SAMPLEEND, GEVT_SAMPLEEND, 9, "OnSampleEnd"},
    {ASYNC_SAMPLELOOP, GEVT_SAMPLELOOP, 9, "OnSampleLoop"},
    {ASYNC_MUSICEND, GEVT_MUSICEND, 9, "OnMusicEnd"},
    {ASYNC_VIDEOEND, GEVT_VIDEOEND, 9, "OnVideoEnd"},
    {ASYNC_RUNFINISHED, GEVT_RUNFINISHED, 25, "RunFinished"},
    {ASYNC_DIRCHANGED, GEVT_DIRECTORYCHANGED, 26, "DirectoryChanged"},
};

void SetAction(eventmessageinfo *m, const char *action) {
    std::snprintf(m->action, sizeof m->action, "%s", action);
}

void UseSlot(eventmessageinfo *m, const evtfuncinfo &slot) {
    m->function = slot.function;
    m->userdata = slot.userdata;
}

double EventSeconds(const inputeventinfo &e) {
    return e.time.seconds + e.time.microseconds / 1e6;
}

// The fired timers, one service node per look: an interval with a function delivers and stays, a time-out
// is delivered and freed (the service has dropped its node already); the poll interval only woke the loop.
int TimerStage(vmstateinfo *vm, eventmessageinfo *m, bool *delivered) {
    eventdispatcherinfo &D = *EventDispatcher;
    *delivered = false;
    do {
        int32_t kind = TIMER_NONE;
        qvidinfo id{};
        D.timercursor = GetNextFiredTimer(static_cast<qvos_timerinfo *>(D.timercursor), &kind, &id);
        if (kind == TIMER_INTERVAL) {
            timerinfo *t = nullptr;
            if (FindInterval(&id, &t) || t->function == -1) continue;
            D.state = DSTATE_TIMER;
            m->kind = 6;
            SetAction(m, "Interval");
            m->function = t->function;
            m->userdata = t->userdata;
            m->objectid = id;
            *delivered = true;
            return DeliverEventMessage(vm, m, 0, 1);
        }
        if (kind == TIMER_TIMEOUT) {
            timerinfo *t = nullptr, *before = nullptr;
            if (FindTimeout(&id, &t, &before)) continue;
            D.state = DSTATE_TIMER;
            *delivered = true;
            return FireTimeout(vm, m, t, before, &id, 0);
        }
    } while (D.timercursor);
    return 0;
}

bool AnyAsyncHandler() {
    for (const asyncslotinfo &a : AsyncSlots)
        if (GlobalEventHandlers[a.slot].function != -1) return true;
    return false;
}

// The asynchronous events in arrival order; the first one with a handler is delivered.
int AsyncStage(vmstateinfo *vm, eventmessageinfo *m, bool *delivered) {
    *delivered = false;
    if (!AnyAsyncHandler()) return 0;
    int32_t type, value1, value2;
    qvidinfo object;
    while (PopAsyncEvent(&type, &object, &value1, &value2)) {
        const asyncslotinfo *row = nullptr;
        for (const asyncslotinfo &a : AsyncSlots)
            if (a.type == type) row = &a;
        if (!row || GlobalEventHandlers[row->slot].function == -1) continue;
        EventDispatcher->state = DSTATE_ASYNC;
        m->kind = row->kind;
        SetAction(m, row->action);
        UseSlot(m, GlobalEventHandlers[row->slot]);
        m->objectid = object;
        m->value1 = value1;
        m->value2 = value2;
        *delivered = true;
        return DeliverEventMessage(vm, m, 0, 1);
    }
    return 0;
}

int MouseMoveStage(vmstateinfo *vm, eventmessageinfo *m, bool *delivered) {
    *delivered = false;
    eventdispatcherinfo &D = *EventDispatcher;
    while (displayarrayinfo *d = D.displaycursor) {
        // The cursor holds the next display to visit, so freeing the one just delivered skips nothing.
        D.displaycursor = d->next;
        if (d->events[DEVT_MOUSEMOVE].function == -1 || !d->mousemoved) continue;
        D.state = DSTATE_MOUSEMOVE;
        m->kind = 8;
        SetAction(m, "OnMouseMove");
        UseSlot(m, d->events[DEVT_MOUSEMOVE]);
        m->display = d;
        *delivered = true;
        return DeliverEventMessage(vm, m, 0, 1);
    }
    return 0;
}

struct networkstageinfo {
    int32_t state, slot, kind;
    const char *action;
};

// The network stages in their order: UDP objects, servers, connections for data, connections for closing.
constexpr networkstageinfo NetworkStageRows[] = {
    {DSTATE_UDP, GEVT_RECEIVEUDPDATA, 17, "OnReceiveUDPData"},
    {DSTATE_CONNECT, GEVT_CONNECT, 14, "OnConnect"},
    {DSTATE_DATA, GEVT_RECEIVEDATA, 16, "OnReceiveData"},
    {DSTATE_CLOSED, GEVT_DISCONNECT, 15, "OnDisconnect"},
};

void **NetworkCursor(int32_t state) {
    eventdispatcherinfo &D = *EventDispatcher;
    return state == DSTATE_UDP       ? &D.udpcursor
           : state == DSTATE_CONNECT ? &D.servercursor
                                     : &D.connectioncursor;
}

void *NetworkListHead(int32_t state) {
    const networkpollsinfo *n = NetworkPolls;
    if (!n) return nullptr;
    return state == DSTATE_UDP ? *n->udplist : state == DSTATE_CONNECT ? *n->serverlist : *n->connectionlist;
}

int PollNetworkNode(int32_t state, void *node, void **client) {
    const networkpollsinfo *n = NetworkPolls;
    switch (state) {
        case DSTATE_UDP:
            return n->polludp(node);
        case DSTATE_CONNECT:
            return n->acceptpending(node, client);
        case DSTATE_DATA:
            return n->polldata(node);
        default:
            return n->pollclosed(node);
    }
}

// The network stages from state s on, each object visited once per pass: the cursor holds the next node
// to poll, which the network library moves past a node it frees.
int NetworkStages(vmstateinfo *vm, eventmessageinfo *m, int32_t s, bool *delivered) {
    *delivered = false;
    for (const networkstageinfo &row : NetworkStageRows) {
        if (row.state < s) continue;
        void **cursor = NetworkCursor(row.state);
        // A stage entered afresh starts at its list's head; the resumed one goes on from its cursor.
        if (row.state != s) *cursor = NetworkListHead(row.state);
        if (!NetworkPolls || GlobalEventHandlers[row.slot].function == -1) {
            *cursor = nullptr;
            continue;
        }
        while (void *node = *cursor) {
            *cursor = static_cast<objectrecordinfo *>(node)->next;
            void *client = nullptr;
            if (!PollNetworkNode(row.state, node, &client)) continue;
            EventDispatcher->state = row.state;
            m->kind = row.kind;
            SetAction(m, row.action);
            UseSlot(m, GlobalEventHandlers[row.slot]);
            m->objectid = static_cast<objectrecordinfo *>(node)->header.id;
            if (row.state == DSTATE_CONNECT) {
                m->server = node;
                m->connection = client;
            }
            *delivered = true;
            return DeliverEventMessage(vm, m, 0, 1);
        }
    }
    return 0;
}

// Fills the message for the object stage of a queued event other than mouse buttons: 1 when a handler
// takes it.
bool ObjectStageMessage(const inputeventinfo &e, eventmessageinfo *m) {
    displayarrayinfo *d = e.display;
    if (e.type >= EVENT_PLUGIN) {
        plugineventtypeinfo *t = FindPluginEventTypeByNumber(e.type);
        if (!t || (t->kind != 1 && t->handler.function == -1)) return false;
        m->kind = 21;
        SetAction(m, t->name);
        UseSlot(m, t->handler);
        m->plugintype = t;
        m->plugindata = e.data;
        return true;
    }
    if (!d) return false;
    if (e.type == 3 || e.type == 29) {
        bool down = e.state != 0;
        int32_t slot = e.type == 3 ? (down ? 0 : 1) : (down ? 31 : 32);
        if (d->events[slot].function == -1) return false;
        m->kind = 2;
        SetAction(m, e.type == 3 ? (down ? "OnKeyDown" : "OnKeyUp") : (down ? "OnRawKeyDown" : "OnRawKeyUp"));
        UseSlot(m, d->events[slot]);
        MakeKeyText(e.type, e.code2, m->key);
        m->eventtype = e.type;
        m->display = d;
        return true;
    }
    if (e.type == 28) {
        if (d->events[30].function == -1) return false;
        m->kind = 2;
        SetAction(m, "VanillaKey");
        UseSlot(m, d->events[30]);
        MakeKeyText(e.type, e.code2, m->key);
        m->eventtype = e.type;
        m->display = d;
        return true;
    }
    for (const queuedslotinfo &row : QueuedSlots) {
        if (row.type != e.type) continue;
        if (d->events[row.slot].function == -1) return false;
        m->kind = row.kind;
        SetAction(m, row.action);
        UseSlot(m, d->events[row.slot]);
        m->display = d;
        m->x = e.x;
        m->y = e.y;
        m->third = e.state;
        m->data = e.data;
        return true;
    }
    return false;
}

// The display-level slot of a mouse button or wheel event, or -1 for other events.
int32_t DisplayLevelSlot(const inputeventinfo &e, const char **action) {
    bool press = e.state != 0;
    switch (e.type) {
        case 1:
            *action = press ? "OnMouseDown" : "OnMouseUp";
            return press ? 10 : 11;
        case 2:
            *action = press ? "OnRightMouseDown" : "OnRightMouseUp";
            return press ? 12 : 13;
        case 16:
            *action = press ? "OnMidMouseDown" : "OnMidMouseUp";
            return press ? 19 : 20;
        case 11:
            *action = "OnWheelUp";
            return 15;
        case 12:
            *action = "OnWheelDown";
            return 14;
        default:
            return -1;
    }
}

// The object stage of the event held in the dispatcher (state 5) or just fetched: 1 when it delivered.
// The event and its data leave the record before the callback: a CheckEvent inside the callback fetches
// into the record again, and this call alone frees what it delivered.
int ObjectStage(vmstateinfo *vm, eventmessageinfo *m, bool *delivered) {
    eventdispatcherinfo &D = *EventDispatcher;
    inputeventinfo e = D.current;
    D.current = {};
    D.holding = 0;
    *delivered = false;
    bool mouse = e.type == 1 || e.type == 2 || e.type == 16;
    bool wheel = e.type == 11 || e.type == 12;
    if (mouse) {
        D.state = DSTATE_QUEUE;
        int code = 0;
        m->kind = 0;
        ButtonClickStage(vm, e, m, &code);
        *delivered = m->kind != 0;
        FreeEventData(vm, e.type, e.data);
        return code;
    }
    if (wheel || !ObjectStageMessage(e, m)) {
        FreeEventData(vm, e.type, e.data);
        return 0;
    }
    // The handler reads the display at the size its message tells, whenever the window reported it; a
    // display that a command holds while script code runs inside it takes the size once that is done.
    if (e.type == EVENT_RESIZE && !IsObjectHeld(vm, e.display))
        if (int32_t error = ApplyWindowSize(vm, e.display)) {
            FreeEventData(vm, e.type, e.data);
            return error;
        }
    D.state = DSTATE_QUEUE;
    m->time = EventSeconds(e);
    *delivered = true;
    // The handler of a MoveWindow or SizeWindow reads the display at the place and size its message tells.
    const bool geometry = e.type == 4 || e.type == EVENT_RESIZE;
    if (geometry) HoldWindowGeometry(e.display);
    int code = DeliverEventMessage(vm, m, 0, 0);
    // The handler may have freed the display.
    for (displayarrayinfo *d = DisplayList; geometry && d; d = d->next)
        if (d == e.display) ReleaseWindowGeometry(d);
    FreeEventData(vm, e.type, e.data);
    return code;
}

int QueueStage(vmstateinfo *vm, int *triggered, eventmessageinfo *m, bool *delivered) {
    eventdispatcherinfo &D = *EventDispatcher;
    *delivered = false;
    PurgeOldEvents(vm);
    if (D.state == DSTATE_HELD && D.holding) {
        int code = ObjectStage(vm, m, delivered);
        if (*delivered || code) return code;
    }
    for (;;) {
        inputeventinfo e{};
        // The queue is locked only while the event is taken out: posters never wait on script code, and
        // nothing below (callbacks, plug-in functions, mode switches) runs under its mutex.
        LockEventQueue();
        int fetched = FetchEvent(vm, 0, &e, 1);
        if (fetched) FreeEvents(vm, 0, 0);
        UnlockEventQueue();
        if (!fetched) return 0;
        if (e.type == EVENT_NONE) {
            FreeEventData(vm, e.type, e.data);
            continue;
        }
        // A display adapter only reports the user's mode-switch key (type 13): the switch is made here, then
        // the event goes on as any other.
        if (e.type == 13 && e.display && GetDisplayAdapter()) {
            if (int32_t error = ToggleDisplayModeForAdapter(vm, e.display)) {
                FreeEventData(vm, e.type, e.data);
                return error;
            }
        }
        if (e.type == 24) {
            auto *call = static_cast<pluginfunctioninfo *>(e.data);
            int code = 0;
            try {
                if (call && call->function) code = CallPluginCallback(call->function, vm, call->argument);
            } catch (...) {
                FreeEventData(vm, e.type, e.data);
                throw;
            }
            FreeEventData(vm, e.type, e.data);
            if (triggered) *triggered = 1;
            if (code) return code;
            continue;
        } else if (e.type == 23) {
            FreeEventData(vm, e.type, e.data);
            return ERR_USERABORT;
        }
        if (e.type < EVENT_PLUGIN && !e.display) {
            FreeEventData(vm, e.type, e.data);
            continue;
        }
        const char *action = nullptr;
        int32_t slot = e.display ? DisplayLevelSlot(e, &action) : -1;
        if (slot >= 0 && e.display->events[slot].function != -1) {
            D.current = e;
            D.holding = 1;
            D.state = DSTATE_HELD;
            m->kind = 3;
            SetAction(m, action);
            UseSlot(m, e.display->events[slot]);
            m->display = e.display;
            m->time = EventSeconds(e);
            *delivered = true;
            return DeliverEventMessage(vm, m, 0, 0);
        }
        D.current = e;
        D.holding = 1;
        int code = ObjectStage(vm, m, delivered);
        if (*delivered || code) return code;
    }
}

// The adapter's pump and wait; entry points of the foreign calling convention cannot be called here and
// give 0, as every other adapter slot does. The adapter's pump stands in for the platform's, so a terminal
// signal ends the run through it too.
int32_t AdapterHandleEvents(const displayadapterinfo *adapter, int flags) {
    int32_t r = adapter->callconv == ADAPTER_CALLCONV_FOREIGN ? 0 : adapter->HandleEvents(flags);
    return r == 0 && QuitSignal() != 0 ? ERR_USERABORT : r;
}

int32_t AdapterWaitEvents(const displayadapterinfo *adapter, int flags) {
    PrepareEventWait();
    return adapter->callconv == ADAPTER_CALLCONV_FOREIGN ? 0 : adapter->WaitEvents(flags);
}

// Built-in pump result to the caller's code: a quit ends the program.
int PumpResult(int code) {
    if (code) return code;
    TerminatePending = 1;
    return ERR_USERABORT;
}

bool Fired(const eventmessageinfo &m) {
    if (m.kind == 0) return false;
    return !(m.kind == 21 && m.plugintype && m.plugintype->kind == 1);
}

}  // namespace

namespace {

// A scripted quit is the user's quit. It is an input-queue event too, which the event dispatcher reaches in
// order after what was scripted before it, so neither the line hook (flag 1) nor WaitEvent (flag 8) act on
// it early; every other wait ends on it at once, as on the window's quit key.
int ScriptedQuit(int flags) {
    if (flags & (1 | 8) || !ScriptedQuitPosted()) return 0;
    TerminatePending = 1;
    return 1;
}

int PumpPendingEvents(vmstateinfo *vm, int flags, int *code) {
    *code = 0;
    uint64_t now = 0;
    bool due = true;
    if (flags & 1) {
        if (int r = RunHooks(vm, HOOK_EVENTPUMP, nullptr, 0)) {
            *code = r;
            return 1;
        }
        now = PumpClockMicros();
        if (now - EventPurgeTime >= PURGE_MICROS) {
            PurgeOldEvents(vm);
            EventPurgeTime = now;
        }
        // The built-in pump works at most every 10 ms.
        due = now - LastLinePump >= LINEPUMP_MICROS;
    }
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (adapter && adapter->HandleEvents) {
        int32_t r = AdapterHandleEvents(adapter, flags);
        if (r == ERR_USERABORT) {
            TerminatePending = 1;
            return 1;
        }
        *code = r;
        return r != 0 || TerminatePending;
    }
    if (!due) return 0;
    if (flags & 1) {
        LastLinePump = now;
        ScheduleLineGate(now + LINEPUMP_MICROS);
    }
    return PumpPlatformEvents(vm, code);
}

}  // namespace

int ProcessPendingEvents(vmstateinfo *vm, int flags, int *code) {
    return PumpPendingEvents(vm, flags, code) || ScriptedQuit(flags);
}

void EventLineHook(vmstateinfo *vm, vmdebuginfo *, int *code) {
    *code = 0;
    if (LineHookDisabled) return;
    // Lowered before the pump, so that whatever raises it meanwhile is seen on the next line.
    LowerLineGate();
    // A quit stops the interpreter after this line; an error is raised by the VM.
    if (ProcessPendingEvents(vm, 1, code) && *code == 0) TerminatePending = 1;
    // While anything wants every line, the hook runs on every line as it did without the gate. A pump not yet
    // due (the gate rose for a posted event) waits for the ticker, which raises the gate when it is.
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if ((adapter && adapter->HandleEvents) || HasHooks(HOOK_EVENTPUMP) || EventClockIsInjected())
        RaiseLineGate();
}

int WaitForPlatformEvent(vmstateinfo *vm, int flags, int timeout, int *code) {
    int result = 0;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (adapter && adapter->WaitEvents)
        result = AdapterWaitEvents(adapter, flags);
    else
        WaitPlatformEvent(vm, timeout);
    if (code) *code = result;
    return result;
}

int QuietWaitTurn(vmstateinfo *vm, int *code) {
    *code = 0;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (adapter && adapter->WaitEvents) {
        if (int32_t r = AdapterWaitEvents(adapter, 1)) {
            *code = r;
            return 1;
        }
    } else {
        WaitPlatformEvent(vm, -1);
    }
    if (adapter && adapter->HandleEvents) {
        int32_t r = AdapterHandleEvents(adapter, 2);
        if (r == ERR_USERABORT) {
            TerminatePending = 1;
            return 1;
        }
        *code = r;
        return r != 0 || TerminatePending;
    }
    if (!PumpPlatformEvents(vm, code)) return ScriptedQuit(2);
    if (*code == 0) TerminatePending = 1;
    return 1;
}

int DispatchNextEvent(vmstateinfo *vm, int suppresslabels, int *triggered, eventmessageinfo *m) {
    eventdispatcherinfo &D = *EventDispatcher;
    if (triggered) *triggered = 0;
    m->kind = 0;
    m->hasid = 0;
    int32_t s = D.state;
    bool delivered = false;
    int code = 0;
    if (s == DSTATE_START) {
        D.timercursor = nullptr;
        D.buttoncursor = D.hitbutton = D.pressedbutton = nullptr;
        D.displaycursor = DisplayList;
        qvidinfo music{};
        int32_t total = 0;
        int32_t missing = FindMusicNeedingDataHook ? FindMusicNeedingDataHook(&music, &total) : 0;
        if (missing > 0 && GlobalEventHandlers[GEVT_FILLMUSICBUFFER].function != -1) {
            D.state = DSTATE_MUSICFILL;
            return InvokeFillMusicBuffer(vm, m, &music, missing, total, 0);
        }
        s = DSTATE_MUSICFILL;
    }
    if (s == DSTATE_MUSICFILL || s == DSTATE_TIMER) {
        if (s == DSTATE_MUSICFILL) D.timercursor = nullptr;
        code = TimerStage(vm, m, &delivered);
        if (delivered || code) return code;
        s = DSTATE_ASYNC;
    }
    if (s == DSTATE_ASYNC) {
        code = AsyncStage(vm, m, &delivered);
        if (delivered || code) return code;
        s = DSTATE_MOUSEMOVE;
    }
    if (s == DSTATE_MOUSEMOVE) {
        code = MouseMoveStage(vm, m, &delivered);
        if (delivered || code) return code;
        s = DSTATE_UDP;
        D.udpcursor = NetworkPolls ? *NetworkPolls->udplist : nullptr;
    }
    if (s >= DSTATE_UDP && s <= DSTATE_CLOSED) {
        code = NetworkStages(vm, m, s, &delivered);
        if (delivered || code) return code;
        s = DSTATE_PORT;
    }
    // The message port has no messages on this platform.
    if (s == DSTATE_PORT) {
        if ((code = LabelQueueStage(vm, m))) return code;
        s = DSTATE_QUEUE;
    }
    if (s == DSTATE_QUEUE || s == DSTATE_HELD) {
        if (D.state != DSTATE_HELD) D.state = DSTATE_QUEUE;
        code = QueueStage(vm, triggered, m, &delivered);
        if (delivered || code) return code;
        if (!suppresslabels && (code = LabelHoverStage(vm, m))) return code;
        s = DSTATE_HOVER;
    }
    if (s == DSTATE_HOVER) {
        code = ButtonHoverStage(vm, m, &delivered);
        if (delivered || code) return code;
    }
    D.state = DSTATE_START;
    return 0;
}

int WaitOrCheckEvent(vmstateinfo *vm, int wait, int noresult, int allowincallback, int *nothingfired) {
    if (wait && !allowincallback && CallbackNesting != 0) return ERR_WRONGUSAGE;
    eventmessageinfo m{};
    m.function = m.userdata = -1;
    int triggered = 0;
    auto pass = [&]() -> int {
        do {
            if (int code = DispatchNextEvent(vm, 0, &triggered, &m)) return code;
        } while (m.kind == 0 && !triggered && EventDispatcher->state != DSTATE_START);
        return 0;
    };
    int code = 0;
    if (EventDispatcher->state != DSTATE_START) code = pass();
    if (!code && m.kind == 0 && !triggered) code = pass();
    while (!code && wait && m.kind == 0 && !triggered) {
        if (!VideoRecording) {
            int waitcode = 0;
            if (WaitForPlatformEvent(vm, 0, -1, &waitcode)) return waitcode;
        }
        int pumpcode = 0;
        if (ProcessPendingEvents(vm, 8, &pumpcode)) return PumpResult(pumpcode);
        code = pass();
    }
    if (nothingfired) *nothingfired = m.kind == 0;
    if (code) return code;
    bool fired = Fired(m);
    if (noresult) {
        if (fired) SetStackTop(vm, m.savedtop);
        return 0;
    }
    int n = 0;
    if (!fired) {
        PushNewTable(vm);
    } else {
        int copy = m.savedtop + 1;
        n = GetStackTop(vm) - copy;
        // The callback's results may have filled the room this command had: the table of them needs more.
        if (!CheckStackSpace(vm, 4)) {
            SetStackTop(vm, m.savedtop);
            return ERR_STACK;
        }
        if (n > 0) {
            PushString(vm, "results");
            PushNewTable(vm);
            for (int i = 0; i < n; i++) {
                PushNumber(vm, i);
                PushStackValue(vm, copy + 1 + i);
                SetTableValueRaw(vm, -3);
            }
            SetTableValueRaw(vm, copy);
        }
        SetStackTop(vm, copy);
    }
    SetTableFieldString(vm, "action", fired ? m.action : "");
    if (fired && m.hasid)
        SetTableFieldID(vm, "id", &m.id);
    else
        SetTableFieldInt(vm, "id", 0);
    SetTableFieldInt(vm, "nresults", n);
    SetTableFieldInt(vm, "triggered", fired ? 1 : 0);
    return 1;
}

namespace {

// CheckEvent and CheckEvents pump only a display adapter; without one the line hook has pumped.
int PumpAdapter(int *stop) {
    *stop = 0;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (adapter && adapter->HandleEvents) {
        int32_t r = AdapterHandleEvents(adapter, 4);
        if (r == ERR_USERABORT) {
            TerminatePending = 1;
            *stop = 1;
            return 0;
        }
        if (r) return r;
        if (TerminatePending) return ERR_USERABORT;
    }
    if (EventChecksOff) *stop = 1;
    return 0;
}

}  // namespace

int EvtCheckEvent(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int stop;
    if (int code = PumpAdapter(&stop)) return code;
    if (stop) return 0;
    return WaitOrCheckEvent(vm, 0, 0, 0, nullptr);
}

int EvtWaitEvent(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return WaitOrCheckEvent(vm, 1, 0, 0, nullptr);
}

int EvtCheckEvents(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int stop;
    if (int code = PumpAdapter(&stop)) return code;
    if (stop) return 0;
    for (;;) {
        int nothing = 0;
        int code = WaitOrCheckEvent(vm, 0, 1, 0, &nothing);
        if (code) return code;
        if (nothing) return 0;
    }
}

int EvtBreakEventHandler(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    eventdispatcherinfo &D = *EventDispatcher;
    if (D.state == DSTATE_HELD && D.holding) {
        FreeEventData(vm, D.current.type, D.current.data);
        D.current = {};
        D.holding = 0;
    }
    D.state = DSTATE_START;
    D.timercursor = nullptr;
    return 0;
}

}  // namespace qv
