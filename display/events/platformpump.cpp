/*
 * Passes pumping, waiting and waking to the platform shell; pump and wait first post due scripted
 * input.
 */
#include "display/events/platformpump.h"

#include "display/events/scriptedinput.h"
#include "platform/shell/pump.h"

namespace qv {

int PumpPlatformEvents(vmstateinfo *vm, int *code) {
    PostDueScriptedInput();
    return HandleEvents(vm, code);
}

void WaitPlatformEvent(vmstateinfo *vm, int timeout) {
    bool posted = false;
    int next = PostDueScriptedInput(&posted);
    if (posted) ForceEventLoopIteration();
    // A wait of 500 with a scripted event due in 120 becomes 120.
    if (next >= 0 && (timeout < 0 || next < timeout)) timeout = next;
    WaitEvents(vm, timeout);
}

void WakePlatformEventLoop() {
    ForceEventLoopIteration();
}

}  // namespace qv
