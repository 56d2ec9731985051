/*
 * Keeps the back end's requester pointer from SetPlatformRequester until ShutdownPlatform: the
 * display check tests it, message display calls through it, and the timer lock is made and freed
 * alongside.
 */
#include "platform/posix/platform.h"

#include "kernel/os/timer.h"

namespace qv {

namespace {

platformrequesterfunc PlatformRequester = nullptr;

}  // namespace

int InitPlatform() {
    return InitTimerLock();
}

void ShutdownPlatform() {
    FreeTimerLock();
    SetTimerEvents(nullptr);
    PlatformRequester = nullptr;
}

const char *GetStartupFile() {
    return nullptr;
}

int PlatformHasDisplay() {
    return PlatformRequester != nullptr;
}

void SetPlatformRequester(platformrequesterfunc request) {
    PlatformRequester = request;
}

int ShowPlatformRequester(vmstateinfo *, const char *title, const char *body, const char *buttons, int icon) {
    // Stays 0 unless a requester is set and stores a choice.
    int choice = 0;
    if (PlatformRequester) PlatformRequester(title, body, buttons ? buttons : "OK", icon, &choice);
    return choice;
}

}  // namespace qv
