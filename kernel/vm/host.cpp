#include "kernel/vm/host.h"

namespace qv {

// Filled by their owners: the command layer, the system library, and the plug-in host while a command hook
// exists.
vmhostinfo VmHost = {};

}  // namespace qv
