// ToString: the text of any script value, as the print commands show it.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// Command ToString(value): the result of the value's "__tostring" metamethod when it has one; else "Nil",
// "true"/"false", a number as the VM converts it, a string unchanged, and "Table: %p", "Function: %p",
// "Thread: %p" or "UserData: %p" (full and light userdata) for the others.
int ToString(vmstateinfo *vm);

}  // namespace qv
