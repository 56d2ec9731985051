// The virtual machine as the rest of the runtime sees it: an opaque thread handle and its life cycle.
#pragma once

namespace qv {

// Type tags of script values.
enum : int {
    VT_NONE = -1,  // no value (an index above the top), and a dead table key
    VT_NIL = 0,
    VT_BOOLEAN = 1,
    VT_LIGHTUSERDATA = 2,
    VT_NUMBER = 3,
    VT_STRING = 4,
    VT_TABLE = 5,
    VT_FUNCTION = 6,
    VT_USERDATA = 7,
    VT_THREAD = 8,
    VT_PROTO = 9,
    VT_UPVALUE = 10,
};

// One thread of a virtual machine; every command handler receives the running one.
struct vmstateinfo;

// A command handler: returns 0..999 results pushed, -1 or -2 for a label jump, or an error code; more results
// go back through ReturnResults.
using commandfunc = int (*)(vmstateinfo *vm);

// Creates a virtual machine and returns its main thread, or NULL when memory runs out.
vmstateinfo *OpenVm();
// Runs the pending finalisers and frees the machine that vm (any of its threads) belongs to.
void CloseVm(vmstateinfo *vm);
// The finalisers' turn at the end of a run, before anything they may use is freed: every userdata with a
// "__gc" handler, reached or not, is finalised in one pass; those that the finalisers make meanwhile are
// not (a chain ends). An error or a pending end ends the pass. After it no script finaliser runs any more:
// CloseVm runs only the runtime's own native ones. 0, or the error that ended the pass.
int RunCloseFinalizers(vmstateinfo *vm);

}  // namespace qv
