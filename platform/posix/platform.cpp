#include "platform/posix/platform.h"

#include "kernel/os/timer.h"

namespace qv {

int InitPlatform() {
    return InitTimerLock();
}

void ShutdownPlatform() {
    FreeTimerLock();
    SetTimerEvents(nullptr);
}

const char *GetStartupFile() {
    return nullptr;
}

int PlatformHasDisplay() {
    return 0;
}

}  // namespace qv
