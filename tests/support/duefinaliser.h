// A finaliser made to fall due inside the next call: tests of script code that a collection runs.
#pragma once
#include <cstdint>

#include "kernel/vm/api.h"
#include "kernel/vm/state.h"

namespace qv::test {

// Leaves a userdata unreached whose "__gc" handler is gc, and makes a collection due once the VM has
// allocated after more bytes: pushed after a call's function and arguments, the collection falls on the
// call's first collector check past that amount.
inline void LeaveFinalisedGarbage(vmstateinfo *vm, commandfunc gc, uint64_t after = 0) {
    PushNewUserData(vm, 8);
    PushNewTable(vm);
    PushString(vm, "__gc");
    PushNativeClosure(vm, gc, 0);
    SetTableValueRaw(vm, -3);
    SetValueMetatable(vm, -2);
    SetStackTop(vm, -2);
    vm->global->threshold = vm->global->allocated + after;
}

}  // namespace qv::test
