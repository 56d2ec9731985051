// Intervals and time-outs: their records, the built-in service or the timer adapter behind them, their
// delivery and their commands.
#include "display/events/timers.h"

#include "applet/declared.h"
#include "display/events/eventlib.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/playerrun.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/foreign.h"
#include "system/streams/pluginrecord.h"

namespace qv {

timerinfo *IntervalList = nullptr;
timerinfo *TimeoutList = nullptr;

namespace {

struct installedadapterinfo {
    plugininfo *plugin;
    int32_t value;
    timeradapterinfo slots;
};
installedadapterinfo TimerAdapter{};

bool SameId(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

int NotFound(const qvidinfo *id, int code) {
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return code;
}

timerinfo *Find(timerinfo *list, const qvidinfo &id, timerinfo **predecessor) {
    timerinfo *before = nullptr;
    for (timerinfo *t = list; t; before = t, t = t->next) {
        if (!SameId(t->header.id, id)) continue;
        if (predecessor) *predecessor = before;
        return t;
    }
    return nullptr;
}

void Append(timerinfo **list, timerinfo *t) {
    while (*list)
        list = &(*list)->next;
    *list = t;
}

void Unlink(timerinfo **list, timerinfo *t) {
    for (; *list; list = &(*list)->next) {
        if (*list != t) continue;
        *list = t->next;
        return;
    }
}

void ReleaseReferences(vmstateinfo *vm, timerinfo *t) {
    ReleaseReference(vm, VM_REGISTRY_INDEX, t->function);
    ReleaseReference(vm, VM_REGISTRY_INDEX, t->userdata);
    t->function = t->userdata = -1;
}

// A new record appended to list, with the function (argument 2) and the userdata (argument 4, when there
// are four) as references unless nocallbacks. id NULL makes an automatic id.
timerinfo *NewTimer(vmstateinfo *vm, timerinfo **list, int32_t type, const qvidinfo *id, int milliseconds,
                    int nocallbacks) {
    auto *t = static_cast<timerinfo *>(AllocateMemory(sizeof(timerinfo), 1));
    if (!t) return nullptr;
    t->header.type = type;
    t->header.id = id ? *id : qvidinfo{0, t};
    t->period = milliseconds;
    t->function = t->userdata = -1;
    if (!nocallbacks) {
        PushStackValue(vm, 2);
        t->function = CreateReference(vm, VM_REGISTRY_INDEX);
        if (GetStackTop(vm) >= 4) {
            PushStackValue(vm, 4);
            t->userdata = CreateReference(vm, VM_REGISTRY_INDEX);
        }
    }
    Append(list, t);
    return t;
}

void FreeTimerRecord(vmstateinfo *vm, timerinfo *t) {
    ReleaseReferences(vm, t);
    FreeObjectDataList(vm, t->header.data);
    FreeMemory(t);
}

// Starts the timer of a new record; on failure the record goes again.
int StartTimer(vmstateinfo *vm, timerinfo **list, timerinfo *t, int oneshot) {
    int code = 0;
    if (TimerAdapter.plugin) {
        // The adapter may run script code (a timer it fires at once) before it answers.
        ObjectHold hold(vm, t);
        try {
            t->adapterhandle = CallPluginCallback(TimerAdapter.slots.RegisterTimer, vm, t->period, oneshot);
        } catch (...) {
            Unlink(list, t);
            FreeTimerRecord(vm, t);
            throw;
        }
        if (!t->adapterhandle) code = ERR_TIMER;
    } else {
        code = ControlTimer(oneshot ? TIMEROP_ADDTIMEOUT : TIMEROP_ADDINTERVAL, &t->header.id, t->period);
    }
    if (code) {
        Unlink(list, t);
        FreeTimerRecord(vm, t);
    }
    return code;
}

// Stops a record's timer; the dispatcher's timer cursor first moves off the service node that goes.
void StopTimer(timerinfo *t, int32_t kind) {
    if (t->adapterhandle) {
        if (TimerAdapter.plugin) CallPluginCallback(TimerAdapter.slots.FreeTimer, t->adapterhandle);
        t->adapterhandle = nullptr;
        return;
    }
    qvos_timerinfo *next = nullptr;
    qvos_timerinfo *node = FindTimer(kind, &t->header.id, &next);
    if (node && EventDispatcher && EventDispatcher->timercursor == node) EventDispatcher->timercursor = next;
    ControlTimer(kind == TIMER_INTERVAL ? TIMEROP_REMOVEINTERVAL : TIMEROP_REMOVETIMEOUT, &t->header.id, 0);
}

int DeleteTimer(vmstateinfo *vm, timerinfo **list, timerinfo *t, int32_t kind) {
    Unlink(list, t);
    StopTimer(t, kind);
    FreeTimerRecord(vm, t);
    return 0;
}

// The id, function and milliseconds of SetInterval and SetTimeout: 0, or ERR_WRONGUSAGE for a period
// below 1. *automatic when the id was nil.
int ReadTimerArgs(vmstateinfo *vm, qvidinfo *id, bool *automatic, int *milliseconds) {
    CheckArgs(vm, 3, 4, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    *automatic = isnil != 0;
    *id = {isnil ? 0 : number, nullptr};
    *milliseconds = CheckIntegerArg(vm, 3);
    if (*milliseconds < 1) return ERR_WRONGUSAGE;
    CheckFunctionArg(vm, 2);
    return 0;
}

}  // namespace

int FindInterval(const qvidinfo *id, timerinfo **out) {
    *out = Find(IntervalList, *id, nullptr);
    return *out ? 0 : NotFound(id, ERR_FINDINTERVAL);
}

int FindTimeout(const qvidinfo *id, timerinfo **out, timerinfo **predecessor) {
    *out = Find(TimeoutList, *id, predecessor);
    return *out ? 0 : NotFound(id, ERR_FINDTIMEOUT);
}

int CreateInterval(vmstateinfo *vm, const qvidinfo *id, int milliseconds, int nocallbacks) {
    timerinfo *t = NewTimer(vm, &IntervalList, OBJECT_INTERVAL, id, milliseconds, nocallbacks);
    if (!t) return ERR_MEM;
    return StartTimer(vm, &IntervalList, t, 0);
}

int DeleteInterval(vmstateinfo *vm, const qvidinfo *id) {
    timerinfo *t;
    if (int code = FindInterval(id, &t)) return code;
    if (int code = CheckObjectHeld(vm, t)) return code;
    return DeleteTimer(vm, &IntervalList, t, TIMER_INTERVAL);
}

int DeleteTimeout(vmstateinfo *vm, const qvidinfo *id) {
    timerinfo *t;
    if (int code = FindTimeout(id, &t, nullptr)) return code;
    if (int code = CheckObjectHeld(vm, t)) return code;
    return DeleteTimer(vm, &TimeoutList, t, TIMER_TIMEOUT);
}

int FireTimeout(vmstateinfo *vm, eventmessageinfo *m, timerinfo *t, timerinfo *predecessor,
                const qvidinfo *id, int immediate) {
    m->kind = 7;
    CopyString(m->action, sizeof m->action, "Timeout");
    m->function = t->function;
    m->userdata = t->userdata;
    m->objectid = *id;
    if (predecessor)
        predecessor->next = t->next;
    else
        TimeoutList = t->next;
    FreeObjectDataList(vm, t->header.data);
    if (t->adapterhandle && TimerAdapter.plugin)
        CallPluginCallback(TimerAdapter.slots.FreeTimer, t->adapterhandle);
    // The references outlive the record: the callback runs after it is gone, so that it may set a new
    // time-out with the same id.
    FreeMemory(t);
    int code = 0;
    if (m->function == -1)
        m->kind = 0;
    else
        code = DeliverEventMessage(vm, m, immediate, 1);
    ReleaseReference(vm, VM_REGISTRY_INDEX, m->function);
    ReleaseReference(vm, VM_REGISTRY_INDEX, m->userdata);
    return code;
}

int SetTimerAdapter(plugininfo *plugin, int32_t value) {
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & PLUGINCAPS_TIMERADAPTER)) return ERR_WRONGUSAGE;
    if (!PluginActivationPhase || (TimerAdapter.plugin && (TimerAdapter.value & 1))) return ERR_SETADAPTER;
    static_assert(sizeof(timeradapterinfo) == 2 * sizeof(void *));
    TimerAdapter = {plugin, value, *reinterpret_cast<const timeradapterinfo *>(&plugin->RegisterTimer)};
    plugin->timerflags = uint32_t(value);
    return 0;
}

void ClearTimerAdapter() {
    TimerAdapter = {};
}

namespace {

// Runs the callback of the adapter timer of that handle: 0, or the callback's error.
int RunAdapterTimer(vmstateinfo *vm, void *handle) {
    for (timerinfo *t = IntervalList; t; t = t->next) {
        if (t->adapterhandle != handle) continue;
        if (t->function == -1) return 0;
        eventmessageinfo m{};
        m.kind = 6;
        CopyString(m.action, sizeof m.action, "Interval");
        m.function = t->function;
        m.userdata = t->userdata;
        m.objectid = t->header.id;
        return DeliverEventMessage(vm, &m, 1, 1);
    }
    timerinfo *before = nullptr;
    for (timerinfo *t = TimeoutList; t; before = t, t = t->next) {
        if (t->adapterhandle != handle) continue;
        eventmessageinfo m{};
        qvidinfo id = t->header.id;
        return FireTimeout(vm, &m, t, before, &id, 1);
    }
    return 0;
}

}  // namespace

void FirePluginTimer(vmstateinfo *vm, void *handle) {
    if (ShuttingDown || !handle) return;
    // The adapter has no result to take the callback's error in: raised, it goes back through the adapter's
    // code to the host that called that, instead of being lost while the script goes on.
    if (int code = RunAdapterTimer(vm, handle)) ThrowError(vm, code);
}

namespace {

// GetAttribute of an interval or a time-out: its period and its callback's references.
int TimerAttribute(vmstateinfo *vm, int32_t attribute, timerinfo *t) {
    switch (attribute) {
        case ATTRNUM_DURATION:
            PushNumber(vm, t->period);
            return 1;
        case ATTRNUM_FUNCTION:
        case ATTRNUM_USERDATA:
            PushSlotReference(vm, attribute == ATTRNUM_FUNCTION ? t->function : t->userdata);
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

int IntervalAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    timerinfo *t;
    if (int error = FindInterval(&id, &t)) return error;
    return TimerAttribute(vm, attribute, t);
}

int TimeoutAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    timerinfo *t, *predecessor;
    if (int error = FindTimeout(&id, &t, &predecessor)) return error;
    return TimerAttribute(vm, attribute, t);
}

}  // namespace

int InitTimerLists() {
    if (RegisterObjectList(reinterpret_cast<void **>(&IntervalList))) return ERR_MEM;
    if (RegisterObjectList(reinterpret_cast<void **>(&TimeoutList))) return ERR_MEM;
    RemoveAttributeAnswer(OBJECT_INTERVAL);
    RemoveAttributeAnswer(OBJECT_TIMEOUT);
    // Neither is counted by GetAttribute.
    if (AddAttributeAnswer(OBJECT_INTERVAL, IntervalAttribute, 0)) return ERR_MEM;
    return AddAttributeAnswer(OBJECT_TIMEOUT, TimeoutAttribute, 0) ? ERR_MEM : 0;
}

void FreeTimerLists(vmstateinfo *vm) {
    RemoveAttributeAnswer(OBJECT_INTERVAL);
    RemoveAttributeAnswer(OBJECT_TIMEOUT);
    while (IntervalList)
        DeleteTimer(vm, &IntervalList, IntervalList, TIMER_INTERVAL);
    while (TimeoutList)
        DeleteTimer(vm, &TimeoutList, TimeoutList, TIMER_TIMEOUT);
}

namespace {

// SetInterval and SetTimeout: a numeric id first replaces the timer of that id; a nil id is made
// automatic and returned.
int SetTimerCommand(vmstateinfo *vm, timerinfo **list, int32_t type, int oneshot) {
    qvidinfo id;
    bool automatic;
    int milliseconds;
    if (int code = ReadTimerArgs(vm, &id, &automatic, &milliseconds)) return code;
    if (!automatic) {
        // The timer of that id goes, unless a command holds it while the adapter starts it.
        int code = oneshot ? DeleteTimeout(vm, &id) : DeleteInterval(vm, &id);
        if (code == ERR_LOCKEDOBJ) return code;
    }
    timerinfo *t = NewTimer(vm, list, type, automatic ? nullptr : &id, milliseconds, 0);
    if (!t) return ERR_MEM;
    qvidinfo made = t->header.id;
    if (int code = StartTimer(vm, list, t, oneshot)) return code;
    return automatic ? PushObjectID(vm, &made) : 0;
}

}  // namespace

// SetInterval(id, function, milliseconds, [userdata])
int EvtSetInterval(vmstateinfo *vm) {
    return SetTimerCommand(vm, &IntervalList, OBJECT_INTERVAL, 0);
}

// SetTimeout(id, function, milliseconds, [userdata])
int EvtSetTimeout(vmstateinfo *vm) {
    return SetTimerCommand(vm, &TimeoutList, OBJECT_TIMEOUT, 1);
}

// ClearInterval(id)
int EvtClearInterval(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteInterval(vm, &id);
}

// ClearTimeout(id)
int EvtClearTimeout(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteTimeout(vm, &id);
}

// ChangeInterval(id, milliseconds). A period below 1 is refused as SetInterval refuses it: a period of 0
// would fire without pause.
int EvtChangeInterval(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int milliseconds = CheckIntegerArg(vm, 2);
    timerinfo *t;
    if (int code = FindInterval(&id, &t)) return code;
    if (milliseconds < 1) return ERR_WRONGUSAGE;
    if (TimerAdapter.plugin) {
        ObjectHold hold(vm, t);
        void *handle = CallPluginCallback(TimerAdapter.slots.RegisterTimer, vm, milliseconds, 0);
        if (!handle) return ERR_TIMER;
        if (t->adapterhandle) CallPluginCallback(TimerAdapter.slots.FreeTimer, t->adapterhandle);
        t->adapterhandle = handle;
        return 0;
    }
    return ControlTimer(TIMEROP_CHANGEINTERVAL, &t->header.id, milliseconds);
}

}  // namespace qv
