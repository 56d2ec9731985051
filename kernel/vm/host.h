// Services the VM asks of the runtime above it. Each entry may be NULL: the VM then goes on without it.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

struct vmhostinfo {
    // A plug-in's command hook in place of a command: 1 and the handler's result in *result when it ran.
    int (*runcommandhook)(vmstateinfo *vm, commandfunc function, int *result);
    // Offered every thrown error before unwinding; nonzero consumes it.
    int (*commandhookerror)(vmstateinfo *vm, int code);
    // The script's error handler; returns 0 when it ran without error, else the error it raised.
    int (*callerrorhandler)(vmstateinfo *vm, int code);
    // Names the failing function and source for the error report.
    void (*finderrorfunction)(vmstateinfo *vm);
    // The command whose call keeps LastError.
    commandfunc getlasterror;
};

extern vmhostinfo VmHost;

}  // namespace qv
