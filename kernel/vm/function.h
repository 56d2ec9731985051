// Functions: prototypes from chunks, native and script closures, and the upvalues they share.
#pragma once
#include "kernel/vm/object.h"

namespace qv {

struct localvarinfo {
    stringinfo *name;
    int firstpc;  // first instruction where the local is active
    int lastpc;   // first instruction where it is dead
};

struct protoinfo : objectinfo {
    vmvalueinfo *constants;
    uint32_t *code;
    protoinfo **nested;
    int *lineinfo;
    localvarinfo *locals;
    stringinfo **upvaluenames;
    stringinfo *source;
    int upvaluenamecount;
    int constantcount;
    int codecount;
    int lineinfocount;  // 0 or codecount
    int nestedcount;
    int localcount;
    int linedefined;  // 0 for the main function of a chunk
    objectinfo *gclist;
    uint8_t upvaluecount;
    uint8_t paramcount;
    uint8_t vararg;
    uint8_t maxstacksize;
};

struct upvalueinfo : objectinfo {
    vmvalueinfo *value;  // a stack slot while open, &closed once closed
    vmvalueinfo closed;
};

struct closureinfo : objectinfo {
    uint8_t native;
    uint8_t upvaluecount;
    uint8_t foreign;  // a native plug-in command, called through CallForeignCommand
    // A "__gc" handler of the runtime's own that runs no script code and frees only its own userdata's
    // resource (a file or folder stream): it runs inside the collection, and after the close's script
    // finalisers, when nothing else may run any more.
    uint8_t nativefinalizer;
    objectinfo *gclist;
};

// Followed by upvaluecount values owned by the closure.
struct nativeclosureinfo : closureinfo {
    commandfunc function;
};

// Followed by upvaluecount pointers to upvalues shared with other closures.
struct scriptclosureinfo : closureinfo {
    protoinfo *proto;
    vmvalueinfo globals;  // the environment table it reads and writes as globals
};

inline closureinfo *ClosureOf(const vmvalueinfo *v) {
    return static_cast<closureinfo *>(v->payload.object);
}
inline nativeclosureinfo *NativeClosureOf(closureinfo *c) {
    return static_cast<nativeclosureinfo *>(c);
}
inline scriptclosureinfo *ScriptClosureOf(closureinfo *c) {
    return static_cast<scriptclosureinfo *>(c);
}
inline vmvalueinfo *NativeUpvalues(nativeclosureinfo *c) {
    return reinterpret_cast<vmvalueinfo *>(c + 1);
}
inline upvalueinfo **ScriptUpvalues(scriptclosureinfo *c) {
    return reinterpret_cast<upvalueinfo **>(c + 1);
}
inline bool IsNativeFunction(const vmvalueinfo *v) {
    return v->tag == VT_FUNCTION && ClosureOf(v)->native;
}

nativeclosureinfo *NewNativeClosure(vmstateinfo *vm, int n);
scriptclosureinfo *NewScriptClosure(vmstateinfo *vm, int n, const vmvalueinfo *globals);
// The open upvalue for a stack slot of the running thread, created when needed.
upvalueinfo *FindUpvalue(vmstateinfo *vm, vmvalueinfo *slot);
// Closes every open upvalue of the thread at or above the slot.
void CloseUpvalues(vmstateinfo *vm, vmvalueinfo *slot);
protoinfo *NewProto(vmstateinfo *vm);
void FreeProto(vmstateinfo *vm, protoinfo *p);
void FreeClosure(vmstateinfo *vm, closureinfo *c);
size_t ClosureBytes(const closureinfo *c);
// Name of the n-th local (from 1) active at instruction pc, or NULL.
const char *GetLocalName(const protoinfo *p, int n, int pc);

}  // namespace qv
