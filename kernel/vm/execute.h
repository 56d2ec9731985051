// The interpreter loop, and the Gosub and label-jump state it shares with the commands that enter labels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

struct protoinfo;

// Runs the script frame that PrepareCall made current; the stack offset of the first result, or
// CALLPOS_NONE when it stopped early (TerminatePending).
ptrdiff_t ExecuteBytecode(vmstateinfo *vm);

// The Gosub return stack, shared by every run of the loop and every thread. Each entry keeps the function
// it belongs to: a return in another function is refused.
constexpr int MAX_GOSUB_DEPTH = 4096;
struct gosubinfo {
    const protoinfo *proto;
    int32_t index;  // instruction to continue at
};
extern gosubinfo GosubStack[MAX_GOSUB_DEPTH];
extern int GosubDepth;

// Written before every call instruction that may reach a native command (a fast call of a script function
// skips it: no script reads it): the index of the instruction after the call in the running function's
// code.
extern int32_t CallPcIndex;
// Set by a command that returns -1 or -2 to enter a label of the main chunk: the label's instruction index
// minus CallPcIndex.
extern int32_t LabelJumpOffset;

}  // namespace qv
