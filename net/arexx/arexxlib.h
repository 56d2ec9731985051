// The arexx library: commands for the message ports of other systems. This platform has none, so every
// command fails with ERR_UNSUPPORTEDFEAT whatever its arguments.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// Registers the three commands as globals into the table on the stack and under "arexx". 0 or ERR_MEM.
int InitArexxLibrary(vmstateinfo *vm);

}  // namespace qv
