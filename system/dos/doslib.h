// The dos script library: its start and shut-down.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// Creates the "FILE*" metatable, registers the commands as globals into the table on the stack and under
// the library name "dos", the constants, and the open-file list with the object registry. 0 or ERR_MEM.
int InitDosLibrary(vmstateinfo *vm);
// Shut-down: closes every open file and deletes the library's temporary files.
void FreeDosLibrary(vmstateinfo *vm);

}  // namespace qv
