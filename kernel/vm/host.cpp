#include "kernel/vm/host.h"

namespace qv {

// stand-in (kernel/standins.h): no plug-in command hooks, no script error handler, no error-function naming.
vmhostinfo VmHost = {};

}  // namespace qv
