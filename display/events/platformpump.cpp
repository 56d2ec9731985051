#include "display/events/platformpump.h"

#include "display/events/scriptedinput.h"
#include "kernel/vm/do.h"
#include "platform/shell/pump.h"

namespace qv {

int PumpPlatformEvents(vmstateinfo *vm, int *code) {
    PostDueScriptedInput();
    if (HandleEvents(vm, code)) return 1;
    // A quit that came after the last full pass (a scripted one just posted) ends the caller's wait now,
    // not after the pump's throttle: every wait stops on the pump's answer.
    return TerminatePending == 1 ? 1 : 0;
}

void WaitPlatformEvent(vmstateinfo *vm, int timeout) {
    bool posted = false;
    int next = PostDueScriptedInput(&posted);
    if (posted) ForceEventLoopIteration();
    if (next >= 0 && (timeout < 0 || next < timeout)) timeout = next;
    WaitEvents(vm, timeout);
}

void WakePlatformEventLoop() {
    ForceEventLoopIteration();
}

}  // namespace qv
