// The event library: the dispatcher that turns everything that happens outside the script into script
// callbacks one at a time on the script thread, the message tables the callbacks receive, the handler
// slots, the asynchronous event queue that other threads post into, and the library's start and end.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/eventqueue.h"
#include "kernel/objects.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;
struct vmdebuginfo;
struct plugineventtypeinfo;

constexpr int32_t kGlobalEventSlots = 13;

// Global handler slots, in the order of GlobalEventNames.
enum : int32_t {
    GEVT_SAMPLELOOP = 0,
    GEVT_SAMPLEEND = 1,
    GEVT_MUSICEND = 2,
    GEVT_AREXX = 3,
    GEVT_CONNECT = 4,
    GEVT_DISCONNECT = 5,
    GEVT_RECEIVEDATA = 6,
    GEVT_RECEIVEUDPDATA = 7,
    GEVT_VIDEOEND = 8,
    GEVT_USERMESSAGE = 9,
    GEVT_FILLMUSICBUFFER = 10,
    GEVT_RUNFINISHED = 11,
    GEVT_DIRECTORYCHANGED = 12,
};

extern const char *const DisplayEventNames[kDisplayEventSlots];
extern const char *const GlobalEventNames[kGlobalEventSlots];

// Asynchronous event types.
enum : int32_t {
    ASYNC_SAMPLEEND = 5,
    ASYNC_SAMPLELOOP = 6,
    ASYNC_MUSICEND = 7,
    ASYNC_VIDEOEND = 8,
    ASYNC_RUNFINISHED = 10,
    ASYNC_DIRCHANGED = 11,
};

// The dispatcher's resume points; 5 is the one BreakEventHandler tests.
enum : int32_t {
    DSTATE_START = 0,
    DSTATE_TIMER = 1,
    DSTATE_ASYNC = 2,
    DSTATE_MOUSEMOVE = 3,
    DSTATE_HELD = 5,
    DSTATE_QUEUE = 6,
    DSTATE_HOVER = 7,
    DSTATE_UDP = 9,
    DSTATE_CONNECT = 10,
    DSTATE_DATA = 11,
    DSTATE_CLOSED = 12,
    DSTATE_MUSICFILL = 13,
    DSTATE_PORT = 14,
};

// The one dispatcher record of the program.
struct eventdispatcherinfo {
    int32_t state;
    void *timercursor;
    inputeventinfo current;  // the queued event being delivered; its data is the dispatcher's
    int32_t holding;         // 1 while current holds an event (state 5: the buttons have not seen it)
    void *buttoncursor, *hitbutton, *pressedbutton;
    displayarrayinfo *displaycursor;  // the next display the mouse-move and hover stages visit
    void *servercursor, *connectioncursor, *udpcursor;  // the next object of each network stage
};

// The network library's lists and polls, installed while it runs (NULL otherwise): each poll gets a list
// node and answers 1 when its event is to be raised; the accept poll hands back the new connection's node.
struct networkpollsinfo {
    void **udplist, **serverlist, **connectionlist;
    int (*polludp)(void *node);
    int (*acceptpending)(void *server, void **client);
    int (*polldata)(void *node);
    int (*pollclosed)(void *node);
};
extern const networkpollsinfo *NetworkPolls;

// One callback to deliver.
struct eventmessageinfo {
    displayarrayinfo *display;
    int32_t kind;      // 1-28, 0 = nothing delivered
    bgpicinfo *bgpic;  // kind 1: the BGPic of the button
    int32_t function, userdata;
    qvidinfo objectid;
    int32_t x, y, third;
    char action[64];
    char key[32];
    int32_t value1, value2;
    const char *porttext;
    void *data;
    int32_t savedtop;
    void *server, *connection, *udp;
    int32_t samples, count;
    int32_t hasid;
    qvidinfo id;
    plugineventtypeinfo *plugintype;
    void *plugindata;
    int32_t eventtype;  // the queued event's type, for the key text
    int32_t keycode;
    double time;  // seconds on the event library's monotonic clock
};

// The data of an input-queue event of type 24: a plug-in function to run on the script thread.
struct pluginfunctioninfo {
    int (*function)(vmstateinfo *vm, void *argument);
    void *argument;
};

// Plug-in event types.
struct plugineventcallbacksinfo {
    // kind 0: adds fields to the message table on the stack top.
    void (*fill)(vmstateinfo *vm, int32_t type, void *data);
    // kind 1: pushes a function and its arguments; the count, -1 for nothing, or a negated error code.
    int (*push)(vmstateinfo *vm, int32_t type, void *data);
    void (*after)(vmstateinfo *vm, int32_t type, void *data);
    void (*free)(vmstateinfo *vm, int32_t type, void *data);
};
struct plugineventtypeinfo {
    plugineventtypeinfo *next;
    char *name;  // stored behind the record
    int32_t number, kind;
    evtfuncinfo handler;
    plugineventcallbacksinfo callbacks;
    int32_t foreign;
};

extern eventdispatcherinfo *EventDispatcher;
extern double EventStartTime;    // seconds on the event library's clock at its start
extern uint64_t EventPurgeTime;  // the last stale-event purge, on the pump's clock (microseconds)
extern evtfuncinfo GlobalEventHandlers[kGlobalEventSlots];
extern plugineventtypeinfo *PluginEventTypes;
extern int EventChecksOff;

// The event library's clock: monotonic, the one the input queue's ages use (tests inject one; NULL
// restores the system's). Seconds.
void SetEventClock(uint64_t (*micros)());
double EventNow();
// The same clock as the pump reads it on every script line: the system's coarse monotonic clock (the same
// origin, a few milliseconds behind at most; enough for a 10-second purge and far cheaper), or the injected
// one. Microseconds.
uint64_t PumpClockMicros();

// ---- Library ----
struct commandinfo;
struct constantinfo;
// The library's command and constant tables as registered, in their order.
const commandinfo *EventCommandTable();
const constantinfo *EventConstantTable();
int InitEventLibrary(vmstateinfo *vm);
void FreeEventLibrary(vmstateinfo *vm);
// DeleteDisplay calls it before the record goes: the dispatcher's cursor moves past it, an event held for
// it is dropped with its data, and its handler references are released.
void ForgetEventDisplay(vmstateinfo *vm, displayarrayinfo *display);

// ---- The line hook's gate ----
// The VM calls the line hook only while the gate is up (kernel/vm/debug.h SetLineHookGate). A ticker thread
// raises it when the built-in pump is due (ScheduleLineGate, on the monotonic clock), at most every
// LINEGATE_PERIOD_MS; the hook lowers it when it has pumped, and keeps it up while a display adapter, an
// event-pump hook or an injected clock wants every line. Starting raises it; StopLineGate ends the ticker
// (FreeEventLibrary does). RestLineGate, when the script waits in a command that pumps events itself,
// raises it and lets the next lines through as after the start, so that the ticker sleeps meanwhile.
constexpr int LINEGATE_PERIOD_MS = 10;
const std::atomic<uint8_t> *StartLineGate();
void StopLineGate();
void ScheduleLineGate(uint64_t due);
void RaiseLineGate();
void RestLineGate();
void LowerLineGate();
bool EventClockIsInjected();

// ---- Dispatcher ----
// The non-blocking pump: non-zero when the caller must stop (*code: the error, or 0 for a quit).
int ProcessPendingEvents(vmstateinfo *vm, int flags, int *code);
void EventLineHook(vmstateinfo *vm, vmdebuginfo *record, int *code);
int WaitForPlatformEvent(vmstateinfo *vm, int flags, int timeout, int *code);
int DispatchNextEvent(vmstateinfo *vm, int suppresslabels, int *triggered, eventmessageinfo *message);
// One turn of the waits that run no callbacks: block in the platform's wait, then pump. 0 to go on, 1 when
// the wait must end (*code: the error, or 0 for a quit, which also sets TerminatePending).
int QuietWaitTurn(vmstateinfo *vm, int *code);
// 1 (one table pushed), 0 (nothing pushed), -1 (label jump) or an error code.
int WaitOrCheckEvent(vmstateinfo *vm, int wait, int noresult, int allowincallback, int *nothingfired);

// ---- Messages ----
int DeliverEventMessage(vmstateinfo *vm, eventmessageinfo *message, int immediate, int stampnow);
int DeliverPluginEvent(vmstateinfo *vm, int32_t type, void *data);
// A music stream fed by the script needs data: a "FillMusicBuffer" message (into message when given) for
// the global fillmusicbuffer handler, stamped now. 0 when no handler is installed, else the delivery's
// result.
int InvokeFillMusicBuffer(vmstateinfo *vm, eventmessageinfo *message, const qvidinfo *music, int32_t samples,
                          int32_t count, int immediate);
// 1 while a FillMusicBuffer callback runs (the sound library reads it).
extern int InFillMusicCallback;
// The sound library's query, asked at the start of every dispatcher pass: the frames a script-fed music
// lacks (0 when none does), its id and the frames queued for it so far. NULL while no library answers.
extern int32_t (*FindMusicNeedingDataHook)(qvidinfo *music, int32_t *total);
void FreeEventData(vmstateinfo *vm, int32_t type, void *data);
// The key text of a key event of queued type (3, 28, 29) into a 32-byte buffer.
void MakeKeyText(int32_t type, int32_t code, char *text);
// The code of a key name of the 58-row key names table, compared case-insensitively; 0 for none.
int32_t KeyCodeOfName(const char *name);
// The name of the first of the first rows rows of that table with the code, or NULL.
const char *KeyNameOfCode(int32_t code, int rows);
// Splits a port message's arguments as "args" holds them: the byte count written to out (which has room
// for strlen(rawargs) bytes), the argument count in *argc.
size_t SplitPortArguments(const char *rawargs, char *out, int32_t *argc);

// ---- Handler slots ----
plugineventtypeinfo *FindPluginEventTypeRecord(const char *name);
plugineventtypeinfo *FindPluginEventTypeByNumber(int32_t number);
evtfuncinfo *FindPluginEventType(const char *name);
int32_t RegisterPluginEventType(const char *name, int32_t kind, const plugineventcallbacksinfo *callbacks,
                                int32_t foreign);
// tags: zero-terminated {tag, pointer} pairs; tag 1 receives the userdata reference.
int32_t GetPluginEventHandler(const char *name, const intptr_t *tags);
void FreePluginEventTypes();
// Stores a handler: function reference (-1 removes), userdata at stack index (0: none given). A userdata
// given is stored even with a removal; a removal without one drops the old one.
void SetHandlerSlot(vmstateinfo *vm, evtfuncinfo *slot, int32_t function, int userdataindex);
// Pushes the value a slot's registry reference holds, or the number 0 for none (-1).
void PushSlotReference(vmstateinfo *vm, int32_t reference);
// The object type GetAttribute knows event handlers by; their id is the event's name.
constexpr int32_t OBJECT_EVENTHANDLER = 40;
// Registers GetAttribute's answer for event handlers. 0 or ERR_MEM.
int AddEventHandlerAttributeAnswer();

// ---- Asynchronous queue ----
void PostAsyncEvent(int32_t type, const qvidinfo *object, int32_t length, int32_t starts, int32_t extra,
                    int wake);
int PopAsyncEvent(int32_t *type, qvidinfo *object, int32_t *value1, int32_t *value2);
// Frees the events still queued (their Run records with them); at shutdown.
void FreeAsyncEvents(vmstateinfo *vm);

// ---- Commands ----
int EvtCheckEvent(vmstateinfo *vm);
int EvtWaitEvent(vmstateinfo *vm);
int EvtCheckEvents(vmstateinfo *vm);
int EvtBreakEventHandler(vmstateinfo *vm);
int EvtInstallEventHandler(vmstateinfo *vm);

}  // namespace qv
