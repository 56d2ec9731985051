// Hooks: the record a hook function receives and the events and mask bits that select them.
#pragma once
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

}  // namespace qv
