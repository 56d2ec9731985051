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
void CallFinalizers(vmstateinfo *vm);
void SweepAll(vmstateinfo *vm, int limit);
// At close, takes the closures and upvalues whose block lies in the block pool's regions, which go back
// whole, off the object list without visiting them one by one (a closure owns no other block).
void DropClosuresAtClose(vmstateinfo *vm);

}  // namespace qv
