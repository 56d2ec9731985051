// Raising errors, protected execution, and the growth of the value stack and the call frames.
// An error unwinds as a thrown vmerror to the innermost RunProtected; it never leaves the VM.
#pragma once
#include "kernel/vm/state.h"

namespace qv {

struct vmerror {
    int code;
};

// Error state shared by the VM and the command layer (the script thread only).
extern int VmErrorRaised;        // set by every throw, never cleared
extern int TerminatePending;     // stops the interpreter after the current instruction
extern int LastError;            // code of the most recent failing command
extern int CurrentErrorLine;     // script line of the last raised error, -1 = none
extern int RaiseErrors;          // 0: command errors are only recorded
extern int ErrorHandlerRef;      // registry reference of the script's error handler, -1 = none
extern int CallbackNesting;      // raised while script callbacks and the error handler run
extern int ErrorHandlerBlocked;  // nonzero while the plug-in host blocks handler calls
extern int ErrorHandlerRunning;
extern int CallTraceEnabled;  // print every native call with its arguments
extern int NoDebug;           // the NODEBUG option: no debug output, no call trace

// Throws code to the innermost protected run; with none, calls the panic handler and exits with status 1.
// Returns only when the plug-in host consumes the error.
void ThrowError(vmstateinfo *vm, int code);
// As ThrowError but unwinds even when the error is consumed: for failures the caller cannot go on from.
[[noreturn]] void ThrowErrorAlways(vmstateinfo *vm, int code);
// Records the script line and the failing function, then ThrowError; 0 when the error was consumed.
int RaiseError(vmstateinfo *vm, int code);
[[noreturn]] void RaiseErrorAlways(vmstateinfo *vm, int code);
// RaiseError with the name of the variable that held the value at slot, followed by suffix, as the message's
// "%s" ("??" when the slot is not a named register of the running frame).
int RaiseTypeError(vmstateinfo *vm, const vmvalueinfo *slot, int code, const char *suffix);
// Current script line of a frame: -1 for a native frame or before the first instruction, 0 without lines.
int GetFrameLine(vmstateinfo *vm, callframeinfo *frame);

using protectedfunc = void (*)(vmstateinfo *vm, void *data);
// Runs body(vm, data); 0, or the code that unwound it. After an error the call frames, the native-call
// depth, the hook flag and the stack top are back as they were, and upvalues above the top are closed.
int RunProtected(vmstateinfo *vm, protectedfunc body, void *data);
// RunProtected for a call of the stack interface: uses errorfunction while it runs and closes the upvalues
// from oldtop (a stack offset) on an error.
int RunProtectedCall(vmstateinfo *vm, protectedfunc body, void *data, ptrdiff_t oldtop,
                     ptrdiff_t errorfunction);

void ResizeStack(vmstateinfo *vm, int size);
// As ResizeStack for shrinking; leaves the stack as it is when memory runs out.
void TryShrinkStack(vmstateinfo *vm, int size);
// Room for n more slots.
void GrowStack(vmstateinfo *vm, int n);
inline void CheckStack(vmstateinfo *vm, int n) {
    if (vm->stacklast - vm->top <= n) GrowStack(vm, n);
}
void ResizeCallFrames(vmstateinfo *vm, int count);
void TryShrinkCallFrames(vmstateinfo *vm, int count);
// Makes the next call frame current, growing the array; ERR_STACK beyond MAX_FRAME_COUNT frames.
callframeinfo *NextCallFrame(vmstateinfo *vm);

}  // namespace qv
