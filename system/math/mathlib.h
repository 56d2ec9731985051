// The math library: floating-point functions, integer and bit operations on 32-bit values, rotations and
// casts by width, and random numbers.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// Registers the 50 commands as globals into the table on the stack and under "math", the constant PI, and
// seeds the C library's generators with the time. 0 or ERR_MEM. The library keeps nothing to free.
int InitMathLibrary(vmstateinfo *vm);

}  // namespace qv
