// The records of a VM: one vmglobalinfo shared by its threads and one vmstateinfo per thread, with the
// call frames of each thread; the event names of metatables and their lookup.
#pragma once
#include <atomic>

#include "kernel/vm/debug.h"
#include "kernel/vm/table.h"

namespace qv {

// Events of metatables, in the order of their names.
enum : int {
    EV_INDEX,
    EV_NEWINDEX,
    EV_GC,
    EV_MODE,
    EV_EQ,
    EV_ADD,
    EV_SUB,
    EV_MUL,
    EV_DIV,
    EV_DIVINT,
    EV_MOD,
    EV_LSH,
    EV_RSH,
    EV_OR,
    EV_AND,
    EV_XOR,
    EV_POW,
    EV_UNM,
    EV_NOT,
    EV_LT,
    EV_LE,
    EV_CONCAT,
    EV_CALL,
    EV_COUNT
};
extern const char *const EventNames[EV_COUNT];

// State bits of a call frame.
enum : int {
    CF_NATIVE = 1,    // a native function
    CF_HASFRAME = 2,  // a run of the interpreter is executing it
    CF_CALLING = 4,   // it called a script function running in the same run of the interpreter
    CF_SAVEDPC = 8,   // savedpc is valid
};

struct callframeinfo {
    vmvalueinfo *base;  // register 0; the function is the slot below
    vmvalueinfo *top;   // highest slot the frame may use
    int state;
    const uint32_t *savedpc;
    const uint32_t **pcpointer;  // while the interpreter runs the frame: its current position
    int losttailcalls;
};

// A protected run, on the native stack of RunProtected; unwinding reaches it as a thrown vmerror.
struct errorjumpinfo {
    errorjumpinfo *previous;
    int status;
};

constexpr int BASIC_STACK_SIZE = 45;
constexpr int EXTRA_STACK = 6;  // slots above stacklast, for metamethod calls
constexpr int BASIC_FRAME_COUNT = 8;
constexpr int NATIVE_MINSTACK = 20;  // free slots a native function starts with
constexpr int MAX_FRAME_COUNT = 4096;

struct vmstateinfo : objectinfo {
    vmvalueinfo *top;   // first free slot
    vmvalueinfo *base;  // first slot of the running function's frame
    struct vmglobalinfo *global;
    callframeinfo *frame;    // the running frame
    vmvalueinfo *stacklast;  // last slot usable without growing
    vmvalueinfo *stack;
    int stacksize;
    callframeinfo *framesend;
    callframeinfo *frames;
    uint16_t framecount;
    uint16_t nativecalls;
    uint16_t nativeframe;  // a native frame's index that FinalizersDue found on the call chain, 0 when none
    int manyresults;       // the count behind a command's NATIVE_MANYRESULTS, 0 when none is waiting
    uint8_t hookmask;
    uint8_t hooksallowed;  // 0 while a hook or a finaliser runs
    uint8_t hooksinitialised;
    int basehookcount;
    int hookcount;
    hookfunc hook;
    // The line hook is called only while *linegate is raised (or a termination is pending); the line tracking
    // goes on between. While *lineparked is nonzero the interpreter does not trace lines at all. Both NULL =
    // the hook on every line; SetHook clears them.
    const std::atomic<uint8_t> *linegate;
    const int *lineparked;
    vmvalueinfo globals;
    objectinfo *openupvalues;  // highest slot first
    objectinfo *gclist;
    errorjumpinfo *errorjump;  // innermost protected run, NULL outside
    ptrdiff_t errorfunction;   // stack offset of the error handler slot, 0 = none
};

struct stringtableinfo {
    stringinfo **buckets;
    uint64_t count;
    uint64_t unpooled;  // strings too long for the block pool
    int size;
};

// The small blocks of a VM on the C library's allocator, by size class (16, 32, ... bytes): a freed block
// serves the next request of its class; new ones are cut from runs of their class, so that objects born
// together lie together, and closing the VM gives the memory back a region at a time.
constexpr int BLOCKPOOL_CLASSES = 16;
struct blockpoolinfo {
    void *free[BLOCKPOOL_CLASSES];
    char *run[BLOCKPOOL_CLASSES];  // the class's next new block
    char *runend[BLOCKPOOL_CLASSES];
    void *regions;  // the newest region; each begins with a link to the one before and its size
    char *unused;   // the rest of the newest region
    char *regionend;
    uint64_t bytes;  // held in the lists, not counted in allocated
};

struct vmglobalinfo {
    stringtableinfo strings;
    objectinfo *objects;   // tables, functions, prototypes, closed upvalues, other threads
    objectinfo *userdata;  // userdata not awaiting finalisation
    objectinfo *finalize;  // userdata whose "__gc" handler must still run
    objectinfo *passing;   // the rest of the running finaliser pass (those that waited when it began)
    char *buffer;          // concatenation and loader scratch
    size_t buffersize;
    uint64_t threshold;
    uint64_t allocated;
    int (*panic)(vmstateinfo *vm);
    vmvalueinfo registry;
    vmvalueinfo defaultmetatable;
    vmstateinfo *mainthread;
    tablenodeinfo emptynode;
    stringinfo *eventnames[EV_COUNT];
    vmallocatorinfo allocator;  // the one the VM was opened with
    uint8_t finalizing;         // CallFinalizers is running
    uint8_t nativefinalizing;   // a collection runs the native finalisers
    uint8_t scriptsclosed;      // the close's script finalisers ran: only native finalisers run any more
    blockpoolinfo pool;
    // A table that owes some of its string keys until they are first used (the built-in commands in the
    // globals): every read that misses, write of a new key and walk asks lazyfill first. lazyfill enters
    // the value owed under key and returns 1, or returns 0 when it owes none; with key NULL it enters every
    // value it still owes and ends the arrangement. lazydata is the filler's, given to lazyfree at close.
    tableinfo *lazytable;
    int (*lazyfill)(vmstateinfo *vm, const vmvalueinfo *key);
    void *lazydata;
    void (*lazyfree)(vmstateinfo *vm, void *data);
};

inline vmglobalinfo *GlobalOf(vmstateinfo *vm) {
    return vm->global;
}
inline vmstateinfo *ThreadOf(const vmvalueinfo *v) {
    return static_cast<vmstateinfo *>(v->payload.object);
}
inline tableinfo *DefaultMetatable(vmstateinfo *vm) {
    return TableOf(&vm->global->defaultmetatable);
}
inline ptrdiff_t SaveStack(vmstateinfo *vm, const vmvalueinfo *slot) {
    return slot - vm->stack;
}
inline vmvalueinfo *RestoreStack(vmstateinfo *vm, ptrdiff_t offset) {
    return vm->stack + offset;
}

int DefaultPanicHandler(vmstateinfo *vm);
// A new thread sharing vm's global state and globals; a collectable object.
vmstateinfo *NewThreadState(vmstateinfo *vm);
void FreeThreadState(vmstateinfo *vm, vmstateinfo *thread);
// The handler in the metatable of a table or userdata value, or &NilObject.
const vmvalueinfo *GetEventHandler(vmstateinfo *vm, const vmvalueinfo *value, int event);
// For events 0-4: the handler, or NULL (remembered in the metatable's flags until its next TableSet).
const vmvalueinfo *GetFastEventHandler(tableinfo *metatable, int event, stringinfo *name);
// GetFastEventHandler behind the metatable's absence bit.
inline const vmvalueinfo *FastEventHandler(vmstateinfo *vm, tableinfo *mt, int event) {
    if (mt == nullptr || (mt->flags & (1u << event))) return nullptr;
    return GetFastEventHandler(mt, event, vm->global->eventnames[event]);
}

}  // namespace qv
