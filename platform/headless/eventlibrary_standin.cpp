// stand-in (kernel/standins.h): the event library's calls that timed waits and the sound poll timer use,
// served by the shell's pump over whichever back end runs and the built-in timer service. The event library
// installs its own pump, wait and intervals when it starts; these serve the waits before that.
#include "kernel/errorcodes.h"
#include "kernel/os/timer.h"
#include "platform/headless/events.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

int StandinWaitForPlatformEvent(vmstateinfo *vm, int, int timeout, int *code) {
    WaitEvents(vm, timeout);
    if (code) *code = 0;
    return 0;
}

int StandinProcessPendingEvents(vmstateinfo *vm, int, int *code) {
    return HandleEvents(vm, code);
}

}  // namespace

int StandinCreateInterval(vmstateinfo *, const qvidinfo *id, int milliseconds, int) {
    return ControlTimer(TIMEROP_ADDINTERVAL, id, milliseconds);
}

int StandinDeleteInterval(vmstateinfo *, const qvidinfo *id) {
    if (!FindTimer(TIMER_INTERVAL, id, nullptr)) return ERR_FINDINTERVAL;
    return ControlTimer(TIMEROP_REMOVEINTERVAL, id, 0);
}

namespace {

constexpr timereventsinfo HeadlessTimerEvents = {
    StandinWaitForPlatformEvent, StandinProcessPendingEvents, ForceEventLoopIteration,
    StandinCreateInterval,       StandinDeleteInterval,
};

// Only the event loop: enough for timed waits before (or without) a chosen back end.
constexpr platformopsinfo HeadlessEventLoop = [] {
    platformopsinfo ops{};
    ops.PumpPlatformEvents = HeadlessPumpEvents;
    ops.WaitEvents = HeadlessWaitEvents;
    ops.ForceEventLoopIteration = HeadlessForceEventLoopIteration;
    return ops;
}();

}  // namespace

void InstallHeadlessTimerEvents() {
    if (!ShellPlatform()) SetShellPlatform(&HeadlessEventLoop);
    SetTimerEvents(&HeadlessTimerEvents);
}

}  // namespace qv
