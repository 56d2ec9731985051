// The mark-and-sweep collector with weak tables and userdata finalisers. A collection may move the running
// thread's stack: callers reload their stack pointers after a collector check.
#pragma once
#include "kernel/vm/state.h"

namespace qv {

// Collect at every collector check (tests).
extern int VmCollectorStress;

void RunCollector(vmstateinfo *vm);
inline void CheckCollector(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    if (g->allocated >= g->threshold || (VmCollectorStress && !g->finalizing)) RunCollector(vm);
}
// Puts a new object at the head of the object list with a clear mark.
inline void LinkObject(vmstateinfo *vm, objectinfo *o, int type) {
    vmglobalinfo *g = vm->global;
    o->type = static_cast<uint8_t>(type);
    o->mark = 0;
    o->next = g->objects;
    g->objects = o;
}
uint64_t SeparateUserData(vmstateinfo *vm);
// Runs the "__gc" handlers that collections left waiting. A collection never runs them itself: it happens
// inside whatever allocated, a command among others, and a finaliser may free, close or replace anything.
// They run where script code may: at the start of an instruction with no command on the call chain
// (FinalizersDue), so a command's finalisers run once it has returned (CollectGarbage's as well), and at
// CloseVm.
void CallFinalizers(vmstateinfo *vm);
// Whether a command (native function) is on the call chain. Remembers the one it finds: while that frame
// lives, the next look costs one test, however deep the script code that the command called back.
bool NativeFrameOnChain(vmstateinfo *vm);
// Whether CallFinalizers may run now, at the start of an instruction: finalisers wait, none is running, no
// hook runs and no command is on the call chain. A finaliser inside a callback of a command would run while
// that command is still at work.
inline bool FinalizersDue(vmstateinfo *vm) {
    const vmglobalinfo *g = vm->global;
    if (g->finalize == nullptr || g->finalizing || !vm->hooksallowed) return false;
    return !NativeFrameOnChain(vm);
}
void SweepAll(vmstateinfo *vm, int limit);
// At close, takes the closures and upvalues whose block lies in the block pool's regions, which go back
// whole, off the object list without visiting them one by one (a closure owns no other block).
void DropClosuresAtClose(vmstateinfo *vm);

}  // namespace qv
