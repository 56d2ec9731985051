// The interpreter loop.
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

// Runs the script frame that PrepareCall made current; the stack offset of the first result, or
// CALLPOS_NONE when it stopped early.
ptrdiff_t ExecuteBytecode(vmstateinfo *vm);

}  // namespace qv
