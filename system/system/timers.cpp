// Stopwatches and waiting. Elapsed time is measured on the monotonic clock, so a step of the wall clock
// cannot make a stopwatch jump or run backwards.
#include "system/system/timers.h"

#include <ctime>

#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "system/system/commands.h"

namespace qv {

namespace {

stopwatchinfo *SystemTimerList = nullptr;
// The event library's start time: relative timestamps and its callbacks' count from the same instant.
// Without the event library, the time this library starts.
uint64_t StartMicros = 0;
int64_t StartSeconds = 0;
bool StartGiven = false;

int64_t ElapsedMillis(const stopwatchinfo *t) {
    uint64_t micros = t->paused ? t->offset : t->offset + (GetMonotonicMicros() - t->start);
    return static_cast<int64_t>(micros / 1000);
}

void ClearStopwatch(vmstateinfo *vm, stopwatchinfo *t) {
    FreeObjectDataList(vm, t->header.data);
    t->header.data = nullptr;
    t->start = GetMonotonicMicros();
    t->offset = 0;
    t->paused = 0;
}

// The timer of the id argument at n in *out: 0, or ERR_FINDARRAY for an automatic id, ERR_FINDTIMER with
// the number in the error slot for a numbered one. The code is the command's result, so the script's
// error handler sees it.
int CheckTimerArg(vmstateinfo *vm, int n, stopwatchinfo **out) {
    qvidinfo id = GetObjectIDArg(vm, n);
    for (stopwatchinfo *t = SystemTimerList; t; t = t->next) {
        if (t->header.id.handle == id.handle && t->header.id.number == id.number) {
            *out = t;
            return 0;
        }
    }
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.number);
    return ERR_FINDTIMER;
}

// GetAttribute knows timers only by their count (answered before this is called): any other attribute
// of a timer that exists is unknown.
int TimerAttribute(vmstateinfo *vm, int32_t) {
    stopwatchinfo *t = nullptr;
    int code = CheckTimerArg(vm, 2, &t);
    return code ? code : ERR_UNKNOWNATTR;
}

}  // namespace

void SetProgramStartTime(uint64_t monotonicmicros, int64_t wallseconds) {
    StartMicros = monotonicmicros;
    StartSeconds = wallseconds;
    StartGiven = true;
}

int InitSystemTimers() {
    if (!StartGiven) {
        StartMicros = GetMonotonicMicros();
        StartSeconds = static_cast<int64_t>(std::time(nullptr));
    }
    if (RegisterObjectList(reinterpret_cast<void **>(&SystemTimerList))) return ERR_MEM;
    RemoveAttributeAnswer(TIMER_OBJECT);
    return AddAttributeAnswer(TIMER_OBJECT, TimerAttribute, 1);
}

void FreeSystemTimers(vmstateinfo *vm) {
    RemoveAttributeAnswer(TIMER_OBJECT);
    while (SystemTimerList) {
        stopwatchinfo *t = SystemTimerList;
        SystemTimerList = t->next;
        FreeObjectDataList(vm, t->header.data);
        FreeMemory(t);
    }
}

int64_t GetProgramStartSeconds() {
    return StartSeconds;
}

int SysWait(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int64_t time = CheckIntegerArg(vm, 1);
    int unit = GetOptionalIntegerArg(vm, 2, 2);
    if (time <= 0) return 0;
    if (unit == 0)
        time *= 1000;
    else if (unit == 2)
        time *= 20;
    if (time > INT32_MAX) time = INT32_MAX;
    return ScriptDelay(vm, static_cast<int>(time));
}

int SysStartTimer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int automatic = GetValueType(vm, 1) == VT_NIL;
    qvidinfo id = automatic ? qvidinfo{0, nullptr} : qvidinfo{CheckIntegerArg(vm, 1), nullptr};
    if (!automatic) {
        for (stopwatchinfo *t = SystemTimerList; t; t = t->next) {
            if (!t->header.id.handle && t->header.id.number == id.number) {
                ClearStopwatch(vm, t);
                return 0;
            }
        }
    }
    auto *t = static_cast<stopwatchinfo *>(AllocateMemory(sizeof(stopwatchinfo), 1));
    if (!t) return ERR_MEM;
    t->header.type = TIMER_OBJECT;
    t->header.id = automatic ? qvidinfo{0, t} : id;
    t->start = GetMonotonicMicros();
    stopwatchinfo **tail = &SystemTimerList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = t;
    if (!automatic) return 0;
    PushLightUserData(vm, t);
    return 1;
}

int SysStopTimer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    stopwatchinfo *t = nullptr;
    if (int code = CheckTimerArg(vm, 1, &t)) return code;
    for (stopwatchinfo **p = &SystemTimerList; *p; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            break;
        }
    }
    FreeObjectDataList(vm, t->header.data);
    FreeMemory(t);
    return 0;
}

int SysGetTimer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    stopwatchinfo *t = nullptr;
    if (int code = CheckTimerArg(vm, 1, &t)) return code;
    PushNumber(vm, static_cast<double>(ElapsedMillis(t)));
    return 1;
}

int SysPauseTimer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    stopwatchinfo *t = nullptr;
    if (int code = CheckTimerArg(vm, 1, &t)) return code;
    if (!t->paused) {
        t->offset += GetMonotonicMicros() - t->start;
        t->paused = 1;
    }
    return 0;
}

int SysResumeTimer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    stopwatchinfo *t = nullptr;
    if (int code = CheckTimerArg(vm, 1, &t)) return code;
    if (t->paused) {
        t->paused = 0;
        t->start = GetMonotonicMicros();
    }
    return 0;
}

int SysResetTimer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int32_t ms = GetOptionalIntegerArg(vm, 2, 0);
    stopwatchinfo *t = nullptr;
    if (int code = CheckTimerArg(vm, 1, &t)) return code;
    // A negative start would run the clock backwards: it counts from 0.
    t->offset = ms > 0 ? static_cast<uint64_t>(ms) * 1000 : 0;
    t->paused = 0;
    t->start = GetMonotonicMicros();
    return 0;
}

int SysWaitTimer(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int64_t ms = CheckIntegerArg(vm, 2);
    int reset = GetOptionalIntegerArg(vm, 3, 1);
    stopwatchinfo *t = nullptr;
    if (int code = CheckTimerArg(vm, 1, &t)) return code;
    if (t->paused) return ERR_WRONGUSAGE;
    int64_t left = ms - ElapsedMillis(t);
    if (left > 0) {
        int code = ScriptDelay(vm, static_cast<int>(left));
        if (code != 0) return code;
    }
    if (reset) ClearStopwatch(vm, t);
    return 0;
}

int SysGetTimestamp(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    if (GetOptionalIntegerArg(vm, 1, 0) == 0)
        PushNumber(vm, static_cast<double>(GetMonotonicMicros() - StartMicros) / 1e6);
    else
        PushNumber(vm, GetTimeSeconds());
    return 1;
}

}  // namespace qv
