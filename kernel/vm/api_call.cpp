// The stack interface: calls, protected calls, chunk loading and the collector's settings.
#include <climits>

#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/undump.h"

namespace qv {

namespace {

struct protectedcallinfo {
    ptrdiff_t function;  // stack offset
    int nresults;
    int code;
};

// The function slot of a call with nargs arguments, after checking the values and the room for results.
vmvalueinfo *CallSlot(vmstateinfo *vm, int nargs, int nresults) {
    if (nargs < 0 || nresults < -1) FailStackCheck(vm);
    NeedValues(vm, int64_t(nargs) + 1);
    vmvalueinfo *function = vm->top - (nargs + 1);
    if (nresults > vm->frame->top - function) FailStackCheck(vm);
    return function;
}

// All results of a call may run past the frame's top: the frame grows to hold them.
void AdjustFrameTop(vmstateinfo *vm) {
    if (vm->frame->top < vm->top) vm->frame->top = vm->top;
}

void ProtectedCallBody(vmstateinfo *vm, void *data) {
    auto *call = static_cast<protectedcallinfo *>(data);
    call->code = CallValue(vm, RestoreStack(vm, call->function), call->nresults);
}

int ToKilobytes(uint64_t bytes) {
    uint64_t kb = bytes / 1024;
    return kb > INT_MAX ? INT_MAX : static_cast<int>(kb);
}

}  // namespace

int CallFunction(vmstateinfo *vm, int nargs, int nresults) {
    int code = CallValue(vm, CallSlot(vm, nargs, nresults), nresults);
    AdjustFrameTop(vm);
    return code;
}

int CallProtected(vmstateinfo *vm, int nargs, int nresults, int errorfunction) {
    protectedcallinfo call = {SaveStack(vm, CallSlot(vm, nargs, nresults)), nresults, 0};
    // The handler is kept as a stack offset, so it must be a slot of the frame.
    ptrdiff_t handler = errorfunction != 0 ? SaveStack(vm, FrameSlot(vm, errorfunction)) : 0;
    int status = RunProtectedCall(vm, ProtectedCallBody, &call, call.function, handler);
    // A command's returned error code counts as a failure too, so that a failure never leaves results.
    if (status == 0) status = call.code;
    if (status != 0) {
        vm->top = RestoreStack(vm, call.function);
    } else {
        AdjustFrameTop(vm);
    }
    return status;
}

int ReturnResults(vmstateinfo *vm, int n) {
    int pushed = static_cast<int>(vm->top - vm->base);
    if (n > pushed) n = pushed;
    if (n <= MAX_NATIVE_RESULTS) return n < 0 ? 0 : n;
    vm->manyresults = n;
    return NATIVE_MANYRESULTS;
}

int LoadChunk(vmstateinfo *vm, chunkreaderfunc reader, void *data, const char *name) {
    if (reader == nullptr || vm->top >= vm->frame->top) FailStackCheck(vm);
    chunkreaderinfo z;
    InitReader(&z, reader, data, name != nullptr ? name : "?");
    int precompiled = PeekReader(&z) == CHUNK_SIGNATURE[0];
    return LoadProtected(vm, &z, precompiled);
}

int GetCollectorThreshold(vmstateinfo *vm) {
    uint64_t threshold = vm->global->threshold;
    return threshold == UINT64_MAX ? -1 : ToKilobytes(threshold);
}

int GetCollectorUsage(vmstateinfo *vm) {
    return ToKilobytes(vm->global->allocated);
}

void SetCollectorThreshold(vmstateinfo *vm, int kilobytes) {
    vmglobalinfo *g = vm->global;
    g->threshold = kilobytes < 0 ? UINT64_MAX : uint64_t(kilobytes) * 1024;
    if (g->allocated >= g->threshold) RunCollector(vm);
}

void RunFullCollection(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    const uint64_t threshold = g->threshold;
    RunCollector(vm);
    if (threshold == UINT64_MAX) g->threshold = threshold;  // a collector the script stopped stays stopped
}

}  // namespace qv
