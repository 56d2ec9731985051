// Command support: the layer between the command handlers of every library and the stack interface.
#pragma once

#include "kernel/vm/vm.h"

namespace qv {

// One row of a library's command table; tables end with a row whose name is NULL, and a row with a NULL
// function is skipped.
struct commandinfo {
    const char *name;
    commandfunc function;
};

// ---- References: values that native code keeps in a table (normally the registry) ----
// Pops the top value and stores it in table t under a new key, which is returned; nil gives -1 and stores
// nothing. Keys start at 3 and released keys are reused first.
int CreateReference(vmstateinfo *vm, int t);
// Frees key r of table t for reuse; a negative r is ignored.
void ReleaseReference(vmstateinfo *vm, int t, int r);

}  // namespace qv
