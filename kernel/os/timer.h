// The built-in timer service: intervals and time-outs of the event library run on a timer thread of our own
// (a deadline list and a condition variable). A firing only raises the node's fired flag and wakes the main
// thread's event loop; the event library collects fired timers on the script thread. No script code runs on
// the timer thread. Also the wait that keeps events flowing while a script sleeps, and a plain thread sleep.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

// Timer kinds; GetNextFiredTimer reports TIMER_NONE for a node that has not fired.
enum : int32_t { TIMER_INTERVAL = 0, TIMER_TIMEOUT = 1, TIMER_NONE = 9 };

// Operations of ControlTimer.
enum : int {
    TIMEROP_ADDINTERVAL = 0,
    TIMEROP_ADDTIMEOUT = 1,
    TIMEROP_REMOVEINTERVAL = 2,
    TIMEROP_REMOVETIMEOUT = 3,
    TIMEROP_CHANGEINTERVAL = 4,
};

struct qvos_timerinfo;

// What timed waits and the sound poll timer need of the event library and the platform's event loop. The
// event library installs it before the timer thread starts.
struct timereventsinfo {
    // Blocks until the platform has an event (timeout in milliseconds, negative = none); 0 or an error code.
    int (*WaitForPlatformEvent)(vmstateinfo *vm, int flags, int timeout, int *code);
    // The non-blocking pump: non-zero when the caller must stop (code: the error, or 0 for a quit).
    int (*ProcessPendingEvents)(vmstateinfo *vm, int flags, int *code);
    // Wakes the main thread's event wait; any thread.
    void (*ForceEventLoopIteration)();
    int (*CreateInterval)(vmstateinfo *vm, const qvidinfo *id, int milliseconds, int nocallbacks);
    int (*DeleteInterval)(vmstateinfo *vm, const qvidinfo *id);
};
void SetTimerEvents(const timereventsinfo *events);

// The service's clock in monotonic microseconds; NULL restores the system's. Tests that move an injected
// clock call WakeTimerThread so that the thread looks at it again.
using timerclockfunc = uint64_t (*)();
void SetTimerClock(timerclockfunc clock);
void WakeTimerThread();

// Creates the timer list lock at platform start-up; 0 or ERR_SEMAPHORE.
int InitTimerLock();
// At platform shutdown: stops the thread if it still runs, frees every timer and the lock.
void FreeTimerLock();
// Lets the timer thread (real-time priority when the system allows it) run, just before the main chunk
// runs: it starts with the first timer or Sleep, or at once when timers were added before; a run that times
// nothing starts no thread. 0, ERR_THREAD, or ERR_TIMER without the lock. Adding a timer may then fail
// with ERR_THREAD.
int StartTimerThread();
// Stops and joins the timer thread and frees every timer: the list is empty afterwards.
void StopTimerThread();

// Adds, removes or changes a timer (TIMEROP_...); 0, ERR_MEM or ERR_TIMER (no lock, or a period below
// 1 ms). Removing or changing a timer that does not exist is no error; unknown operations do nothing.
// Changing an interval restarts its schedule from now.
int ControlTimer(int operation, const qvidinfo *id, int milliseconds);
// The first node of that kind and id and, in next, the node after it; NULL when none.
qvos_timerinfo *FindTimer(int32_t kind, const qvidinfo *id, qvos_timerinfo **next);
// Looks at one node (the head for NULL) and returns the node after it, so that the dispatcher walks the
// list one node per call. A fired interval reports TIMER_INTERVAL and its id and is re-armed; a fired
// time-out reports TIMER_TIMEOUT and its id and is removed; otherwise kind is TIMER_NONE. Several firings
// between two looks are seen as one. A node that is no longer in the list ends the walk.
qvos_timerinfo *GetNextFiredTimer(qvos_timerinfo *node, int32_t *kind, qvidinfo *id);
// Frees every timer; nothing without the lock.
void FreeTimers();

// The 20 ms sound poll interval (id {0, 1}), shared by two claimants: slot 0 the sound library, slot 1 the
// event handlers. It exists while either slot is claimed. 0, ERR_WRONGUSAGE for another slot, or the
// event library's error.
int StartSoundPollTimer(vmstateinfo *vm, int slot);
int StopSoundPollTimer(vmstateinfo *vm, int slot);

// Waits while processing events; 0 when the time passed (at once for 0 or less), ERR_USERABORT on a quit
// request, an error of event processing, or ERR_TIMER when there is no running timer thread or no event
// library to wait with.
int Sleep(vmstateinfo *vm, int milliseconds);
// Blocks the calling thread without processing events.
void SleepThread(int milliseconds);

// The wait of the script's Wait and WaitTimer commands: Sleep, unless the display code installed its own
// (a display adapter may do the waiting); NULL puts Sleep back.
using delayfunction = int32_t (*)(vmstateinfo *vm, int32_t milliseconds);
void SetScriptDelay(delayfunction delay);
int ScriptDelay(vmstateinfo *vm, int milliseconds);

// One look at the events for a command that waits on something else (a device, a child program) in short
// slices: ERR_USERABORT on a quit request or a terminal signal, an error of event processing, else 0 (also
// when no event library is there to look with). It runs no script code.
int PollScriptEvents(vmstateinfo *vm);

}  // namespace qv
