#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/do.h"
#include "kernel/vm/execute.h"

namespace qv {

// stand-in (kernel/standins.h): script functions cannot run before the interpreter exists.
ptrdiff_t ExecuteBytecode(vmstateinfo *vm) {
    RaiseErrorAlways(vm, ERR_UNIMPLCMD);
}

}  // namespace qv
