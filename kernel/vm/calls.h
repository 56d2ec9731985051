// Starting and finishing calls of native commands and script functions, and the debug hook call.
#pragma once
#include <cstdint>

#include "kernel/vm/state.h"

namespace qv {

// Result positions of PrepareCall and ExecuteBytecode: the stack offset of the first result (the results
// run to the top), or one of these.
constexpr ptrdiff_t CALLPOS_LABEL = -1;        // label jump, returning after the call
constexpr ptrdiff_t CALLPOS_LABELREPEAT = -2;  // label jump, repeating the call instruction
constexpr ptrdiff_t CALLPOS_SCRIPT = -3;       // a script frame is ready for the interpreter
constexpr ptrdiff_t CALLPOS_NONE = -4;         // stopped early without results

constexpr int MAX_NATIVE_CALLS = 200;
constexpr int MAX_NATIVE_RESULTS = 999;
// A handler's return value meaning "vm->manyresults results"; without that count it is an error code.
constexpr int NATIVE_MANYRESULTS = INT32_MIN;

// A new script frame at base that starts at code, not running yet; its top is base until it is set.
inline void InitScriptFrame(callframeinfo *f, vmvalueinfo *base, const uint32_t *code) {
    f->base = base;
    f->top = base;
    f->state = CF_SAVEDPC;
    f->savedpc = code;
    f->pcpointer = nullptr;
    f->losttailcalls = 0;
}

// Pushes the frame for the value at func and, for a native command, runs it. *code receives an error code
// the caller must raise; try = 1 returns a command's error code as an extra first result instead.
ptrdiff_t PrepareCall(vmstateinfo *vm, vmvalueinfo *func, int *code, int try_);
// Pops the frame and moves the results to the function's slot; wanted = -1 keeps them all.
void FinishCall(vmstateinfo *vm, int wanted, ptrdiff_t first);
// Calls the value at func with the values above it as arguments; the results replace them. Returns the
// error code a native callee reported (not raised), else 0. A run stopped by TerminatePending raises
// ERR_USERABORT.
int CallValue(vmstateinfo *vm, vmvalueinfo *func, int wanted);
void RunHook(vmstateinfo *vm, int event, int line);
// In place of the first line event after a hook was set: every script frame running in the interpreter
// keeps its current position as the start of line tracking.
void InitLineHooks(vmstateinfo *vm);
// A native command's failed code outside the try convention: recorded as LastError and raised by the
// command layer's rules. Returns 0 when the error was only recorded or consumed.
int RaiseCommandError(vmstateinfo *vm, int code);

int CanCallErrorHandler();
int CallErrorHandlerGuarded(vmstateinfo *vm, int code);

}  // namespace qv
