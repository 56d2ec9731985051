// The run of the main chunk: the timer thread serves intervals and time-outs while the script runs.
#include "kernel/os/timer.h"
#include "kernel/vm/api.h"
#include "platform/posix/platform.h"

namespace qv {

int RunScriptMainLoop(vmstateinfo *vm) {
    if (int error = StartTimerThread()) return error;
    int code = CallProtected(vm, 0, 0, 0);
    StopTimerThread();
    return code;
}

}  // namespace qv
