// The network library: TCP connections and servers and UDP objects (object types 54, 55, 56) with the
// events the dispatcher raises for them, host names, the network settings and the online check.
#pragma once
#include "kernel/vm/vm.h"
#include "net/netobjects.h"

namespace qv {

// Registers the 26 commands as globals into the table on the stack and under "network", the 19
// constants, the three object lists, GetAttribute's answers and the dispatcher's polls. 0 or an error code.
int InitNetworkLibrary(vmstateinfo *vm);
// Shutdown: frees every network object and forgets the answers and polls.
void FreeNetworkLibrary(vmstateinfo *vm);

}  // namespace qv
