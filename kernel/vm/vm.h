// The virtual machine as the rest of the runtime sees it: an opaque thread handle and its life cycle.
#pragma once

namespace qv {

// One thread of a virtual machine; every command handler receives the running one.
struct vmstateinfo;

// A command handler: returns 0..999 results pushed, -1 or -2 for a label jump, or an error code.
using commandfunc = int (*)(vmstateinfo *vm);

// Creates a virtual machine and returns its main thread, or NULL when memory runs out.
vmstateinfo *OpenVm();
// Runs the pending finalisers and frees the machine that vm (any of its threads) belongs to.
void CloseVm(vmstateinfo *vm);

}  // namespace qv
