// The platform's event loop as the event library sees it: the one place that reaches the running back end.
#pragma once

namespace qv {

struct vmstateinfo;

// Moves the platform's pending events into the input queue without blocking: non-zero when the program
// must stop (*code: the error, or 0 for a quit).
int PumpPlatformEvents(vmstateinfo *vm, int *code);
// Blocks until a platform event or a wake-up arrives, or the time-out passes (milliseconds, negative =
// none).
void WaitPlatformEvent(vmstateinfo *vm, int timeout);
// Wakes a blocked WaitPlatformEvent; any thread.
void WakePlatformEventLoop();

}  // namespace qv
