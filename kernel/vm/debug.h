// The debug interface: hooks (the record a hook function receives, the events and mask bits that select
// them), stack levels and the information about their functions that error reports and the call trace use,
// and the locals and variable names of running script functions. Raising errors is in do.h.
#pragma once
#include <atomic>

#include "kernel/vm/vm.h"

namespace qv {

enum : int {
    HOOK_CALL = 0,
    HOOK_RETURN = 1,
    HOOK_LINE = 2,
    HOOK_COUNT = 3,
    HOOK_TAILRETURN = 4,
};

enum : int {
    HOOKMASK_CALL = 1 << HOOK_CALL,
    HOOKMASK_RETURN = 1 << HOOK_RETURN,
    HOOKMASK_LINE = 1 << HOOK_LINE,
    HOOKMASK_COUNT = 1 << HOOK_COUNT,
};

constexpr int CHUNKID_SIZE = 60;

struct vmdebuginfo {
    int event;
    const char *name;      // the function's name as its caller knows it, or NULL
    const char *namewhat;  // "global", "local", "method", "field" or ""
    const char *what;      // "C", "main", "tail" or "Quarvelle"
    const char *source;
    int currentline;
    int upvaluecount;
    int linedefined;
    char shortsource[CHUNKID_SIZE];
    int frameindex;  // which call frame the record describes; 0 = a lost tail call
};

// A hook stores a nonzero error code in *code to make the VM throw it.
using hookfunc = void (*)(vmstateinfo *vm, vmdebuginfo *record, int *code);

struct callframeinfo;

// Installs hook for the events of mask (HOOKMASK_*), the count hook every count instructions; a NULL hook or
// an empty mask removes the hook. The next line event only starts line tracking. Returns 1.
int SetHook(vmstateinfo *vm, hookfunc hook, int mask, int count);
// For a line hook that has work only now and then: the VM calls it on a line only while *gate is raised
// (or a termination is pending), and traces no lines while *parked is nonzero. Either may be NULL.
void SetLineHookGate(vmstateinfo *vm, const std::atomic<uint8_t> *gate, const int *parked);
hookfunc GetHook(vmstateinfo *vm);
int GetHookMask(vmstateinfo *vm);
int GetHookCount(vmstateinfo *vm);

// Selects stack level `level` (0 = the running function, 1 its caller, ...; a script frame counts once more
// for each tail call it replaced) into record->frameindex. 0 when the stack is not that deep.
int GetStackLevel(vmstateinfo *vm, int level, vmdebuginfo *record);

// Fills record for the level GetStackLevel selected, or, when options begin with ">", for the function on
// top of the stack (popped; anything else raises ERR_FUNCEXPECTED). One letter per group of fields:
//   S  source, shortsource, linedefined, what     l  currentline
//   u  upvaluecount                                n  name and namewhat, as the caller knows the function
//   f  pushes the function (nil for a lost tail call)
// A lost tail call has no fields of its own: what "tail", source "=(tail call)". Returns 1, or 0 for an
// unknown letter (the others are still filled) or a record that selects no live frame. Only f allocates.
int GetDebugInfo(vmstateinfo *vm, const char *options, vmdebuginfo *record);

// The name of local n (from 1) active at the current instruction of the script function the record
// selects, with its value pushed; NULL (nothing pushed) when there is none.
const char *GetLocal(vmstateinfo *vm, const vmdebuginfo *record, int n);
// As GetLocal, but pops the top value into the local; the value is popped even when there is none.
const char *SetLocal(vmstateinfo *vm, const vmdebuginfo *record, int n);

// What the register of a script frame holds at its current instruction, from the local names or, through
// the verifier, from the instruction that last wrote it: the kind ("local", "global", "field", "method",
// "upvalue") with the name in *name, or NULL when it cannot be told.
const char *GetObjectName(callframeinfo *frame, int reg, const char **name);

}  // namespace qv
