// Services the VM asks of the runtime above it. Each entry may be NULL: the VM then goes on without it.
#pragma once
#include <cstdarg>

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
    // Forgets that naming: the error it was for is reported nowhere.
    void (*reseterrorfunction)();
    // The command whose call keeps LastError.
    commandfunc getlasterror;
    // Records a failed command's code as LastError and raises it by the command layer's rules; returns when
    // the error is only recorded or was consumed.
    int (*raisecommanderror)(vmstateinfo *vm, int code);
    // Runs body(vm, data), a finaliser, and gives the last error and its naming back as they were when it
    // completes; an error it throws leaves them as the error set them.
    void (*keeperrorstate)(vmstateinfo *vm, void (*body)(vmstateinfo *vm, void *data), void *data);
    // Console output of the call trace.
    void (*printv)(const char *format, va_list args);
};

extern vmhostinfo VmHost;

}  // namespace qv
