// The event library's start and end, its globals, what it installs in the libraries below it, and its
// command and constant tables.
#include "display/events/eventlib.h"

#include <time.h>

#include <ctime>

#include "display/displaylist.h"
#include "display/events/buttons.h"
#include "display/events/inputcommands.h"
#include "display/events/labels.h"
#include "display/events/platformpump.h"
#include "display/events/scriptedinput.h"
#include "display/events/timers.h"
#include "graphics/displayrecords.h"
#include "images/bgpic.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "platform/headless/events.h"
#include "system/dos/doslib.h"
#include "system/os/programs.h"
#include "system/system/timers.h"

namespace qv {

// Starts and stops the event library and ties it to the libraries below it. InitEventLibrary
// empties the handler slots, creates the one dispatcher record, stamps the start on the event
// clock, registers the command and constant tables, and then hands function pointers down so that
// lower code can reach the event code. FreeEventLibrary withdraws those pointers before it frees
// what they lead to, and needs a live machine for releasing the references. ForgetEventDisplay
// does the same kind of cleanup for a single display while the library runs.
eventdispatcherinfo *EventDispatcher = nullptr;
double EventStartTime = 0;
uint64_t EventPurgeTime = 0;
int EventChecksOff = 0;

namespace {

// Each clock reading in this file goes through this pointer, so the start time, the purge time and
// EventNow share one origin.
uint64_t (*EventClock)() = GetMonotonicMicros;
bool EventClockInjected = false;

// Wraps the bare object pointer in an id whose first member is 0. The gate goes up only after the
// event is queued: raised earlier, the line hook could pump an empty queue and lower the gate
// again before the event arrived.
void PostFromThread(int32_t type, void *object, int32_t length, int32_t starts, int32_t extra, int wake) {
    qvidinfo id{0, object};
    PostAsyncEvent(type, &id, length, starts, extra, wake);
    if (wake) RaiseLineGate();
}

// -1 marks an empty slot, so this answers 1 only while a handler is installed.
int RunFinishedWanted(vmstateinfo *) {
    return GlobalEventHandlers[GEVT_RUNFINISHED].function != -1;
}

void ResetCurrentInput(vmstateinfo *) {
    if (displayarrayinfo *d = CurrentDisplay()) ResetDisplayInputState(d);
}

// Filled by position, so the order must follow the fields of timereventsinfo. SetTimerEvents
// receives its address, which stays valid because the table is static.
constexpr timereventsinfo EventTimerEvents = {
    WaitForPlatformEvent, ProcessPendingEvents, WakePlatformEventLoop, CreateInterval, DeleteInterval,
};

// In the order of the library's command table: plug-ins and error messages see it so.
const commandinfo EventCommands[] = {
    {"WaitLeftMouse", EvtWaitLeftMouse},
    {"WaitRightMouse", EvtWaitRightMouse},
    {"WaitKeyDown", EvtWaitKeyDown},
    {"IsKeyDown", EvtIsKeyDown},
    {"WhileRightMouseDown", EvtWhileRightMouseDown},
    {"WhileMouseDown", EvtWhileMouseDown},
    {"WhileKeyDown", EvtWhileKeyDown},
    {"IsLeftMouse", EvtIsLeftMouse},
    {"IsRightMouse", EvtIsRightMouse},
    {"BreakWhileMouseOn", EvtBreakWhileMouseOn},
    {"SetEventTimeout", EvtSetEventTimeout},
    {"GetEventCode", EvtGetEventCode},
    {"LeftMouseQuit", EvtLeftMouseQuit},
    {"EscapeQuit", EvtEscapeQuit},
    {"CtrlCQuit", EvtCtrlCQuit},
    {"EnableEvent", EvtEnableEvent},
    {"DisableEvent", EvtDisableEvent},
    {"RemoveButton", EvtRemoveButton},
    {"RemoveKeyDown", EvtRemoveKeyDown},
    {"ModifyButton", EvtModifyButton},
    {"ModifyKeyDown", EvtModifyKeyDown},
    {"WhileMouseOn", EvtWhileMouseOn},
    {"CreateButton", EvtCreateButton},
    {"CreateKeyDown", EvtCreateKeyDown},
    {"FreeEventCache", EvtFreeEventCache},
    {"ClearEvents", EvtClearEvents},
    {"CheckEvent", EvtCheckEvent},
    {"WaitEvent", EvtWaitEvent},
    {"MouseX", EvtMouseX},
    {"MouseY", EvtMouseY},
    {"MakeButton", EvtMakeButton},
    {"DeleteButton", EvtDeleteButton},
    {"DisableButton", EvtDisableButton},
    {"EnableButton", EvtEnableButton},
    {"InstallEventHandler", EvtInstallEventHandler},
    {"SetInterval", EvtSetInterval},
    {"SetTimeout", EvtSetTimeout},
    {"ClearInterval", EvtClearInterval},
    {"ClearTimeout", EvtClearTimeout},
    {"ChangeInterval", EvtChangeInterval},
    {"DumpButtons", EvtDumpButtons},
    {"WaitMidMouse", EvtWaitMidMouse},
    {"IsMidMouse", EvtIsMidMouse},
    {"ResetKeyStates", EvtResetKeyStates},
    {"JoyDir", EvtJoyDir},
    {"JoyFire", EvtJoyFire},
    {"CountJoysticks", EvtCountJoysticks},
    {"BreakEventHandler", EvtBreakEventHandler},
    {"CheckEvents", EvtCheckEvents},
    {"CreatePort", EvtCreatePort},
    {"SendMessage", EvtSendMessage},
    {"ShowKeyboard", EvtShowKeyboard},
    {"HideKeyboard", EvtHideKeyboard},
    {nullptr, nullptr},
};

// Values are unique only within a group: JOYRIGHT and ONBUTTONCLICK are both 2. The joystick
// directions run clockwise from up in eighths of a turn, with 8 for none. The MOD values are
// single bits that can be combined, so left shift with right control gives 1 + 32 = 33.
constexpr constantinfo EventConstants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"JOYUP", nullptr, 0},
    {"JOYUPRIGHT", nullptr, 1},
    {"JOYRIGHT", nullptr, 2},
    {"JOYDOWNRIGHT", nullptr, 3},
    {"JOYDOWN", nullptr, 4},
    {"JOYDOWNLEFT", nullptr, 5},
    {"JOYLEFT", nullptr, 6},
    {"JOYUPLEFT", nullptr, 7},
    {"JOYNODIR", nullptr, 8},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"SIMPLEBUTTON", nullptr, 0},
    {"LAYERBUTTON", nullptr, 1},
    {"MODLSHIFT", nullptr, 1},
    {"MODRSHIFT", nullptr, 2},
    {"MODLALT", nullptr, 4},
    {"MODRALT", nullptr, 8},
    {"MODLCONTROL", nullptr, 16},
    {"MODRCONTROL", nullptr, 32},
    {"MODLCOMMAND", nullptr, 64},
    {"MODRCOMMAND", nullptr, 128},
    {nullptr, nullptr, 0},
};

// Marks the slot empty after releasing both references, so a later pass over the same slot cannot
// release them twice.
void ReleaseSlot(vmstateinfo *vm, evtfuncinfo *slot) {
    ReleaseReference(vm, VM_REGISTRY_INDEX, slot->function);
    ReleaseReference(vm, VM_REGISTRY_INDEX, slot->userdata);
    *slot = {-1, -1};
}

}  // namespace

const commandinfo *EventCommandTable() {
    return EventCommands;
}

const constantinfo *EventConstantTable() {
    return UnpackedConstants<EventConstants>();
}

// Times already taken are not converted: EventStartTime and EventPurgeTime keep their values from
// the previous clock.
void SetEventClock(uint64_t (*micros)()) {
    EventClock = micros ? micros : GetMonotonicMicros;
    EventClockInjected = micros != nullptr;
}

// The event clock (fine and monotonic unless a test injects one): the gate lets the pump read it only about
// a hundred times a second, and the line gate's ticker waits on the same clock, so a raised gate finds the
// pump due.
uint64_t PumpClockMicros() {
    return EventClock();
}

bool EventClockIsInjected() {
    return EventClockInjected;
}

// Microseconds to seconds: a reading of 2500000 gives 2.5.
double EventNow() {
    return static_cast<double>(EventClock()) / 1e6;
}

// Returns 0 or ERR_MEM. The hooks from SetTimerEvents onwards are installed after the last step
// that can fail, so a failed start leaves none of them set.
int InitEventLibrary(vmstateinfo *vm) {
    // Empty is -1, not 0, so zeroed slots would pass for installed handlers.
    for (evtfuncinfo &slot : GlobalEventHandlers)
        slot = {-1, -1};
    EventDispatcher = static_cast<eventdispatcherinfo *>(AllocateMemory(sizeof(eventdispatcherinfo), 1));
    if (!EventDispatcher) return ERR_MEM;
    // A single reading serves both start times, so they cannot drift apart; the wall-clock seconds
    // are passed alongside it.
    uint64_t start = EventClock();
    EventStartTime = static_cast<double>(start) / 1e6;
    SetProgramStartTime(start, static_cast<int64_t>(std::time(nullptr)));
    // The attribute answer is added only if the timer lists succeeded; a non-zero result from
    // either ends the start.
    if (InitTimerLists() || AddEventHandlerAttributeAnswer()) return ERR_MEM;
    RegisterCommands(vm, nullptr, EventCommands, 0);
    if (RegisterCommandTable(EventCommands, "event")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<EventConstants>);
    SetTimerEvents(&EventTimerEvents);
    SetAsyncEventPoster(PostFromThread);
    SetRunFinishedQuery(RunFinishedWanted);
    SetRunInputReset(ResetCurrentInput);
    SetPatchEventPump(ProcessPendingEvents, nullptr);
    SetBGPicButtonFreer(FreeBGPicButtons);
    // Left at 0, the first purge interval would be measured from the clock's origin instead of
    // from the start.
    EventPurgeTime = PumpClockMicros();
    LoadScriptedInput();
    return 0;
}

// The ticker and the hooks go first: a poster still installed could queue an event after
// FreeAsyncEvents has emptied the queue.
void FreeEventLibrary(vmstateinfo *vm) {
    StopLineGate();
    SetAsyncEventPoster(nullptr);
    SetRunFinishedQuery(nullptr);
    SetRunInputReset(nullptr);
    SetPatchEventPump(nullptr, nullptr);
    SetBGPicButtonFreer(nullptr);
    // BGPics that outlive the library keep no references into the machine.
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        FreeBGPicButtons(vm, b);
    FreeAsyncEvents(vm);
    FreeTimerLists(vm);
    RemoveAttributeAnswer(OBJECT_EVENTHANDLER);
    ClearTimerAdapter();
    FreePluginEventTypes();
    FreeLabelEvents();
    for (evtfuncinfo &slot : GlobalEventHandlers)
        ReleaseSlot(vm, &slot);
    // The data of the current event belongs to the dispatcher, so it must be freed before the
    // record that points to it.
    if (EventDispatcher) FreeEventData(vm, EventDispatcher->current.type, EventDispatcher->current.data);
    FreeMemory(EventDispatcher);
    // Displays deleted after this point find no dispatcher, and ForgetEventDisplay then skips
    // straight to their own slots.
    EventDispatcher = nullptr;
    // The controllers the joystick commands opened.
    if (Platform && Platform->FreeJoysticks) Platform->FreeJoysticks();
}

void ForgetEventDisplay(vmstateinfo *vm, displayarrayinfo *display) {
    if (eventdispatcherinfo *D = EventDispatcher) {
        // With displays A, B and C and the cursor on B, deleting B moves it to C; deleting the
        // last display leaves it null, which ends the pass.
        if (D->displaycursor == display) D->displaycursor = display->next;
        // A display-level callback may free a display that is not the current one while its event waits
        // for the buttons: the event goes with the display and the pass goes on with the next one.
        if (D->holding && D->current.display == display) {
            // Needs the type and data still in current, so it comes before the clearing.
            FreeEventData(vm, D->current.type, D->current.data);
            D->current = {};
            D->holding = 0;
            // The held state expects an event to offer to the buttons; with that event gone, the
            // dispatcher resumes at the queue. Other resume points stay as they are.
            if (D->state == DSTATE_HELD) D->state = DSTATE_QUEUE;
        }
    }
    ClearEventDisplay(display);
    // Runs with or without a dispatcher, since the references belong to the display.
    for (evtfuncinfo &slot : display->events)
        ReleaseSlot(vm, &slot);
}

}  // namespace qv
