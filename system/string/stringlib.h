// The string library: text commands that work on UTF-8 characters or on bytes, chosen per call.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// Registers the commands as globals in the table below the stack top (the start-up's globals table) and
// the command table under "string". 0, or ERR_MEM. The library has no objects, constants or free function.
int InitStringLibrary(vmstateinfo *vm);

}  // namespace qv
