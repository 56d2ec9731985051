// The headless back end's event loop. There is no window system: a platform event is a wake-up that any
// thread posts, or a scripted quit request. The main thread waits for them on a condition variable.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

// Wakes the main thread's event wait; safe from any thread. Wake-ups that arrive while nobody waits are
// kept for the next wait.
void HeadlessForceEventLoopIteration();
// Blocks until a wake-up arrives or the time-out passes (milliseconds; negative = none) and consumes the
// wake-ups; 0 when woken, 1 when the time-out passed first.
int32_t HeadlessWaitEvents(int32_t timeout);
// The non-blocking pump: a scripted quit request reaches the shell as the user's quit of the application
// (platform/shell/pump.h, RequestApplicationQuit).
void HeadlessPumpEvents();

// Scripted input. A quit request (on != 0) stands for the user quitting the program and wakes the wait;
// the next pump passes it on once; 0 withdraws it before that.
void SetQuitRequest(int on);
// A function run on the waiting thread at the start of every WaitEvents; NULL for none.
using waithookfunc = void (*)(void *data);
void SetWaitHook(waithookfunc hook, void *data);

}  // namespace qv
