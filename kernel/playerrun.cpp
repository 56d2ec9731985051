// The values the start routine keeps for the whole run, and the start-up progress.
#include "kernel/playerrun.h"

#include <cstring>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

int ExitCode = 0;
int ShuttingDown = 0;
playerruninfo PlayerRun = {};

void FreePlayerRunCopies() {
    FreeMemory(PlayerRun.skipplugins);
    FreeMemory(PlayerRun.requireplugins);
    FreeMemory(PlayerRun.requiretags);
    FreeMemory(PlayerRun.userconstants);
    PlayerRun.skipplugins = PlayerRun.requireplugins = PlayerRun.requiretags = PlayerRun.userconstants =
        nullptr;
}

void ResetPlayerRun() {
    FreePlayerRunCopies();
    std::memset(&PlayerRun, 0, sizeof PlayerRun);
    PlayerRun.startedfromconsole = 1;
}

// This platform shows no progress display: the hooks only keep the count.

int OpenStartupProgress(clargsinfo *, appletinfo *) {
    return 0;
}

int UpdateStartupProgress() {
    return 0;
}

int CloseStartupProgress() {
    return 1;
}

void FreeStartupProgress() {}

namespace {

int AddProgress(double step) {
    if (AppletRun.linked) return 0;
    PlayerRun.progressvalue += step;
    return UpdateStartupProgress() ? ERR_USERABORT : 0;
}

}  // namespace

int StepStartupProgress() {
    return AddProgress(PlayerRun.pluginstep);
}

int StepObjectProgress() {
    return AddProgress(PlayerRun.objectstep);
}

}  // namespace qv
