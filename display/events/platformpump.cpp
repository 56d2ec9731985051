#include "display/events/platformpump.h"

#include "platform/shell/pump.h"

namespace qv {

int PumpPlatformEvents(vmstateinfo *vm, int *code) {
    return HandleEvents(vm, code);
}

void WaitPlatformEvent(vmstateinfo *vm, int timeout) {
    WaitEvents(vm, timeout);
}

void WakePlatformEventLoop() {
    ForceEventLoopIteration();
}

}  // namespace qv
