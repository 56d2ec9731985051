// The headless back end's event loop. There is no window system: a platform event is a wake-up that any
// thread posts, or a scripted quit request. The main thread waits for them on a condition variable.
#pragma once

namespace qv {

struct vmstateinfo;

// Wakes the main thread's event wait; safe from any thread. Wake-ups that arrive while nobody waits are
// kept for the next wait.
void ForceEventLoopIteration();
// Blocks until a wake-up arrives or the time-out passes (milliseconds; negative = none) and consumes the
// wake-ups; 0 when woken, 1 when the time-out passed first.
int WaitEvents(vmstateinfo *vm, int timeout);
// The non-blocking pump: 1 (code 0) while a quit is requested, else 0.
int HandleEvents(vmstateinfo *vm, int *code);

// Scripted input. A quit request (on != 0) stands for the user closing the program and wakes the wait;
// 0 withdraws it.
void SetQuitRequest(int on);
// A function run on the waiting thread at the start of every WaitEvents; NULL for none.
using waithookfunc = void (*)(void *data);
void SetWaitHook(waithookfunc hook, void *data);

// stand-in (kernel/standins.h): installs the event library's calls that timed waits and the sound poll
// timer use (SetTimerEvents), served by this back end and the built-in timer service.
void InstallHeadlessTimerEvents();

}  // namespace qv
