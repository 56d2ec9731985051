// The run of the main chunk: the timer thread serves intervals and time-outs while the script runs.
#include "kernel/os/timer.h"
#include "kernel/vm/api.h"
#include "platform/posix/platform.h"

namespace qv {

namespace {
int (*MainChunkRunner)(vmstateinfo *vm) = nullptr;
}  // namespace

void SetMainChunkRunner(int (*run)(vmstateinfo *vm)) {
    MainChunkRunner = run;
}

int RunScriptMainLoop(vmstateinfo *vm) {
    if (int error = StartTimerThread()) return error;
    int code = MainChunkRunner ? MainChunkRunner(vm) : CallProtected(vm, 0, 0, 0);
    StopTimerThread();
    return code;
}

}  // namespace qv
