/*
 * Carries errors out of running code as C++ exceptions and keeps the value stack and the call
 * frame array large enough. A raise goes through ThrowError, which lets the host consume it or
 * throws vmerror to the innermost RunProtected, which puts the thread back to its state at entry.
 * Both arrays are resized by moving them to a new block, so raw pointers into them go stale at any
 * growth or shrink; positions that must survive are held as offsets.
 */
#include "kernel/vm/do.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "kernel/errorcodes.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"

namespace qv {

int VmErrorRaised = 0;
int TerminatePending = 0;
int LastError = 0;
int CurrentErrorLine = -1;
int RaiseErrors = 1;
int ErrorHandlerRef = -1;
int CallbackNesting = 0;
int ErrorHandlerBlocked = 0;
int ErrorHandlerRunning = 0;
int CallTraceEnabled = 0;
int NoDebug = 0;

namespace {

// Moves the stack into a new block of size slots and corrects every pointer into it.
void MoveStack(vmstateinfo *vm, vmvalueinfo *to, int size) {
    // When shrinking, slots past size are dropped, so top, base and the live frames must already
    // lie within the new size.
    vmvalueinfo *from = vm->stack;
    int keep = size < vm->stacksize ? size : vm->stacksize;
    for (int i = 0; i < keep; i++)
        to[i] = from[i];
    for (int i = keep; i < size; i++)
        SetNil(&to[i]);
    auto move = [from, to](vmvalueinfo *p) { return to + (p - from); };
    vm->top = move(vm->top);
    vm->base = move(vm->base);
    for (callframeinfo *f = vm->frames; f <= vm->frame; f++) {
        f->base = move(f->base);
        f->top = move(f->top);
    }
    for (objectinfo *o = vm->openupvalues; o != nullptr; o = o->next) {
        auto *u = static_cast<upvalueinfo *>(o);
        u->value = move(u->value);
    }
    // Frees by the old size, so stacksize changes only afterwards; the pointers above were
    // corrected first because move measures from the old block.
    FreeArray(vm, from, static_cast<size_t>(vm->stacksize));
    vm->stack = to;
    vm->stacksize = size;
    vm->stacklast = to + size - EXTRA_STACK;
}

void MoveCallFrames(vmstateinfo *vm, callframeinfo *to, int count) {
    // The current frame's index must be below count, and count must fit the 16 bits of framecount.
    callframeinfo *from = vm->frames;
    ptrdiff_t current = vm->frame - from;
    int keep = count < vm->framecount ? count : vm->framecount;
    for (int i = 0; i < keep; i++)
        to[i] = from[i];
    FreeArray(vm, from, vm->framecount);
    vm->frames = to;
    vm->frame = to + current;
    vm->framecount = static_cast<uint16_t>(count);
    vm->framesend = to + count;
}

}  // namespace

void ThrowError(vmstateinfo *vm, int code) {
    VmErrorRaised = 1;
    if (vm->errorjump == nullptr) {
        if (vm->global != nullptr && vm->global->panic != nullptr) vm->global->panic(vm);
        std::exit(1);
    }
    // A consumed error leaves no status behind: the protected run goes on and may still succeed.
    if (VmHost.commandhookerror != nullptr && VmHost.commandhookerror(vm, code)) return;
    vm->errorjump->status = code;
    throw vmerror{code};
}

void ThrowErrorAlways(vmstateinfo *vm, int code) {
    // Returns only when the host consumed the error; the throw below then unwinds anyway, for
    // callers that cannot continue.
    ThrowError(vm, code);
    vm->errorjump->status = code;
    throw vmerror{code};
}

int RunProtected(vmstateinfo *vm, protectedfunc body, void *data) {
    // Kept as offsets because the body may move the stack or the frames.
    ptrdiff_t oldtop = SaveStack(vm, vm->top);
    ptrdiff_t oldbase = SaveStack(vm, vm->base);
    ptrdiff_t frame = vm->frame - vm->frames;
    uint16_t nativecalls = vm->nativecalls;
    uint8_t hooksallowed = vm->hooksallowed;
    errorjumpinfo jump = {vm->errorjump, 0};
    vm->errorjump = &jump;
    try {
        body(vm, data);
    } catch (const vmerror &e) {
        jump.status = e.code;
    } catch (const std::bad_alloc &) {
        jump.status = ERR_MEM;
    }
    vm->errorjump = jump.previous;
    if (jump.status != 0) {
        // Whatever the body pushed is abandoned: back to the frame and the top it started with.
        CloseUpvalues(vm, RestoreStack(vm, oldtop));
        vm->top = RestoreStack(vm, oldtop);
        vm->base = RestoreStack(vm, oldbase);
        vm->frame = vm->frames + frame;
        vm->nativecalls = nativecalls;
        vm->hooksallowed = hooksallowed;
        // Gives back the extra frames granted for reporting an overflow, once the restored frame
        // fits below the limit again.
        if (vm->framecount > MAX_FRAME_COUNT && frame + 1 < MAX_FRAME_COUNT) {
            TryShrinkCallFrames(vm, MAX_FRAME_COUNT);
        }
    }
    return jump.status;
}

int RunProtectedCall(vmstateinfo *vm, protectedfunc body, void *data, ptrdiff_t oldtop,
                     ptrdiff_t errorfunction) {
    ptrdiff_t saved = vm->errorfunction;
    vm->errorfunction = errorfunction;
    int status = RunProtected(vm, body, data);
    // oldtop may lie below the top at which RunProtected started, so upvalues down to it are
    // closed too; vm->top is left to the caller.
    if (status != 0) CloseUpvalues(vm, RestoreStack(vm, oldtop));
    vm->errorfunction = saved;
    return status;
}

void ResizeStack(vmstateinfo *vm, int size) {
    MoveStack(vm, NewArray<vmvalueinfo>(vm, static_cast<size_t>(size)), size);
}

void TryShrinkStack(vmstateinfo *vm, int size) {
    void *to = TryResizeMemory(vm, nullptr, 0, sizeof(vmvalueinfo) * static_cast<size_t>(size));
    if (to != nullptr) MoveStack(vm, static_cast<vmvalueinfo *>(to), size);
}

void GrowStack(vmstateinfo *vm, int n) {
    // With 100 slots, n = 30 gives 200 and n = 150 gives 255. The 64-bit sum cannot overflow
    // before the INT_MAX test.
    int64_t size = n <= vm->stacksize ? 2 * int64_t(vm->stacksize) : int64_t(vm->stacksize) + n + 5;
    if (n < 0 || size > INT_MAX) ThrowErrorAlways(vm, ERR_MEM);
    ResizeStack(vm, static_cast<int>(size));
}

void ResizeCallFrames(vmstateinfo *vm, int count) {
    MoveCallFrames(vm, NewArray<callframeinfo>(vm, static_cast<size_t>(count)), count);
}

void TryShrinkCallFrames(vmstateinfo *vm, int count) {
    void *to = TryResizeMemory(vm, nullptr, 0, sizeof(callframeinfo) * static_cast<size_t>(count));
    // Without a new block the larger array simply stays in use.
    if (to != nullptr) MoveCallFrames(vm, static_cast<callframeinfo *>(to), count);
}

callframeinfo *NextCallFrame(vmstateinfo *vm) {
    if (vm->frame + 1 == vm->framesend) {
        // Past the limit the array doubles once more, so that the error report can still make calls.
        if (vm->framecount > MAX_FRAME_COUNT) ThrowErrorAlways(vm, ERR_STACK);
        ResizeCallFrames(vm, 2 * vm->framecount);
        // Raised after growing, so if the host consumes the error the increment below still lands
        // inside the array.
        if (vm->framecount > MAX_FRAME_COUNT) RaiseError(vm, ERR_STACK);
    }
    return ++vm->frame;
}

}  // namespace qv
