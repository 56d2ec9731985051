// The transitionfx library's start and its constant table.
#pragma once

namespace qv {

struct vmstateinfo;
struct constantinfo;

// Registers the commands and the effect type constants. 0 or ERR_MEM.
int InitTransitionLibrary(vmstateinfo *vm);
// The constants as registered, ended by a row without a name.
const constantinfo *TransitionConstantTable();

}  // namespace qv
