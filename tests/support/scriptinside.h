// Script code that runs inside a command, for the tests of what a command keeps across it: an options table
// whose first read runs a step, as a script's `SetMetaTable(o, Nil) <step>` in an __index function does, and
// a step whose command fails raises that error, as a failing command in a script does.
#pragma once
#include <functional>
#include <utility>

#include "kernel/vm/api.h"
#include "kernel/vm/do.h"

namespace qv::scriptinside {

// The step of the table pushed last: 0, or the error to raise.
inline std::function<int()> &Step() {
    static std::function<int()> step;
    return step;
}
// Reads of missing keys that pass before the step runs.
inline int &Skip() {
    static int skip = 0;
    return skip;
}

inline int RunStepOnRead(vmstateinfo *vm) {
    if (Skip()-- > 0) return 0;
    // The metatable goes first, so that the step runs once.
    PushNil(vm);
    SetValueMetatable(vm, 1);
    const std::function<int()> step = Step();
    if (int code = step ? step() : 0) RaiseErrorAlways(vm, code);
    return 0;
}

// Pushes an empty table whose first read (after skip reads) runs step; the other reads find nothing.
inline void PushOptionsRunning(vmstateinfo *vm, std::function<int()> step, int skip = 0) {
    Step() = std::move(step);
    Skip() = skip;
    PushNewTable(vm);
    PushNewTable(vm);
    PushString(vm, "__index");
    PushNativeClosure(vm, RunStepOnRead, 0);
    SetTableValueRaw(vm, -3);
    SetValueMetatable(vm, -2);
}

}  // namespace qv::scriptinside
