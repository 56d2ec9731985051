/*
 * Supplies the timer service's event calls without the event library: waiting and pumping go to
 * the shell's event loop, intervals to ControlTimer.
 */
#include "tests/support/timerevents.h"

#include "kernel/errorcodes.h"
#include "kernel/os/timer.h"
#include "platform/headless/events.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

// Reports success and a code of 0 however the wait ended.
int WaitForEvent(vmstateinfo *vm, int, int timeout, int *code) {
    WaitEvents(vm, timeout);
    if (code) *code = 0;
    return 0;
}

int PumpEvents(vmstateinfo *vm, int, int *code) {
    return HandleEvents(vm, code);
}

int AddInterval(vmstateinfo *, const qvidinfo *id, int milliseconds, int) {
    return ControlTimer(TIMEROP_ADDINTERVAL, id, milliseconds);
}

// The lookup comes first, so an unknown id returns ERR_FINDINTERVAL and never reaches
// ControlTimer.
int RemoveInterval(vmstateinfo *, const qvidinfo *id) {
    if (!FindTimer(TIMER_INTERVAL, id, nullptr)) return ERR_FINDINTERVAL;
    return ControlTimer(TIMEROP_REMOVEINTERVAL, id, 0);
}

constexpr timereventsinfo TestTimerEvents = {
    WaitForEvent, PumpEvents, ForceEventLoopIteration, AddInterval, RemoveInterval,
};

// Sets just the three event loop calls; the other members keep their value-initialised state.
constexpr platformopsinfo HeadlessEventLoop = [] {
    platformopsinfo ops{};
    ops.PumpPlatformEvents = HeadlessPumpEvents;
    ops.WaitEvents = HeadlessWaitEvents;
    ops.ForceEventLoopIteration = HeadlessForceEventLoopIteration;
    return ops;
}();

}  // namespace

// A shell platform already set is kept.
void InstallTestTimerEvents() {
    if (!ShellPlatform()) SetShellPlatform(&HeadlessEventLoop);
    SetTimerEvents(&TestTimerEvents);
}

}  // namespace qv
