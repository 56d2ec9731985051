#include "platform/posix/platform.h"

#include "kernel/os/timer.h"
#include "platform/headless/events.h"

namespace qv {

int InitPlatform() {
    if (int error = InitTimerLock()) return error;
    InstallHeadlessTimerEvents();
    return 0;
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
