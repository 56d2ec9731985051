// Index resolution and precondition checks shared by the files of the stack interface.
#pragma once
#include "kernel/vm/api.h"
#include "kernel/vm/state.h"

namespace qv {

// Raises ERR_STACK, the one code of a broken precondition; never returns, even when the error is consumed,
// since the operation cannot go on.
[[noreturn]] void FailStackCheck(vmstateinfo *vm);

// The slot of a valid index, pseudo-indices included.
vmvalueinfo *ValidSlot(vmstateinfo *vm, int index);
// The slot of a valid index inside the frame (no pseudo-index).
vmvalueinfo *FrameSlot(vmstateinfo *vm, int index);
// The slot of an acceptable index, or NULL for no value.
vmvalueinfo *AcceptableSlot(vmstateinfo *vm, int index);
// The value of an acceptable index; a value of type VT_NONE for no value.
const vmvalueinfo *AcceptableValue(vmstateinfo *vm, int index);
// The table at a valid index.
tableinfo *TableAtIndex(vmstateinfo *vm, int index);

inline void NeedValues(vmstateinfo *vm, int64_t n) {
    if (n < 0 || vm->top - vm->base < n) FailStackCheck(vm);
}
// Copies the value to the top; the frame must have room for it.
inline void PushChecked(vmstateinfo *vm, const vmvalueinfo *value) {
    if (vm->top >= vm->frame->top) FailStackCheck(vm);
    *vm->top = *value;
    vm->top++;
}

}  // namespace qv
