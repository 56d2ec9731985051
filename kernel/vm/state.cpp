/*
 * Builds and tears down a VM: its main thread, the global state shared by its threads, and any
 * further threads. Opening allocates the main thread bare, then does the rest in a protected step,
 * so an error at any point leads to the same teardown that closing uses, which therefore accepts a
 * half-built VM. Closing first runs finalisers from the main thread's base frame, repeating until
 * a round succeeds, and then frees everything, the global state and main thread last. Metatable
 * handlers are looked up here too, by names interned during opening.
 */
#include "kernel/vm/state.h"

#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"

namespace qv {

// Indexed by event number, so the order must match the EV_ constants: entry 4 is "__eq".
const char *const EventNames[EV_COUNT] = {
    "__index", "__newindex", "__gc",  "__mode", "__eq",  "__add",    "__sub",  "__mul",
    "__div",   "__divint",   "__mod", "__lsh",  "__rsh", "__or",     "__and",  "__xor",
    "__pow",   "__unm",      "__not", "__lt",   "__le",  "__concat", "__call",
};

namespace {

constexpr int BASIC_GLOBALS_LOG2 = 4;
constexpr int BASIC_REGISTRY_ARRAY = 4;
constexpr int BASIC_STRINGTABLE_SIZE = 32;
const char MemoryErrorText[] = "not enough memory";

// Zeroing leaves the stack and frame pointers null and their counts 0, which lets teardown run on
// a thread whose setup stopped early.
void ClearThread(vmstateinfo *th) {
    std::memset(static_cast<void *>(th), 0, sizeof *th);
    th->type = VT_THREAD;
    th->hooksallowed = 1;
    SetNil(&th->globals);
}

// The 45-slot stack and the 8 call frames of a new thread; the base frame is a native frame.
void InitStack(vmstateinfo *th, vmstateinfo *owner) {
    // Each array is recorded in the thread, with its size, before the next allocation can throw,
    // so FreeStack can release whatever was obtained.
    th->frames = NewArray<callframeinfo>(owner, BASIC_FRAME_COUNT);
    th->framecount = BASIC_FRAME_COUNT;
    th->framesend = th->frames + BASIC_FRAME_COUNT;
    th->frame = th->frames;
    std::memset(static_cast<void *>(th->frames), 0, sizeof(callframeinfo));
    th->stack = NewArray<vmvalueinfo>(owner, BASIC_STACK_SIZE);
    th->stacksize = BASIC_STACK_SIZE;
    for (int i = 0; i < BASIC_STACK_SIZE; i++)
        SetNil(&th->stack[i]);
    th->stacklast = th->stack + BASIC_STACK_SIZE - EXTRA_STACK;
    th->top = th->base = th->stack + 1;
    callframeinfo *f = th->frames;
    f->state = CF_NATIVE;
    f->base = th->base;
    f->top = th->base + NATIVE_MINSTACK;
}

// Memory is accounted to vm, while th owns the arrays; both are the same thread when the main one
// is freed.
void FreeStack(vmstateinfo *vm, vmstateinfo *th) {
    FreeArray(vm, th->frames, th->framecount);
    FreeArray(vm, th->stack, static_cast<size_t>(th->stacksize));
    th->frames = th->frame = th->framesend = nullptr;
    th->stack = th->top = th->base = th->stacklast = nullptr;
    th->framecount = 0;
    th->stacksize = 0;
}

void FixString(stringinfo *s) {
    s->mark |= MARK_FIXED;
}

void OpenVmStep(vmstateinfo *vm, void *) {
    auto *g = static_cast<vmglobalinfo *>(ResizeMemory(vm, nullptr, 0, sizeof(vmglobalinfo)));
    std::memset(static_cast<void *>(g), 0, sizeof *g);
    // A private copy: blocks go back to the allocator they came from even if SetVmAllocator is
    // called later.
    g->allocator = *GetVmAllocator();
    g->mainthread = vm;
    vm->global = g;
    g->panic = DefaultPanicHandler;
    SetNil(&g->registry);
    SetNil(&g->defaultmetatable);
    SetNil(&g->emptynode.key);
    SetNil(&g->emptynode.value);
    // These two blocks were obtained before the counter was set up, so they are entered by hand,
    // ahead of the first allocation that adds to it.
    g->allocated = sizeof(vmstateinfo) + sizeof(vmglobalinfo);
    InitStack(vm, vm);
    tableinfo *meta = NewTable(vm, 0, 0);
    // The default metatable is its own metatable, since none existed when it was created.
    meta->metatable = meta;
    SetObject(&g->defaultmetatable, meta);
    SetObject(&vm->globals, NewTable(vm, 0, BASIC_GLOBALS_LOG2));
    SetObject(&g->registry, NewTable(vm, BASIC_REGISTRY_ARRAY, BASIC_GLOBALS_LOG2));
    ResizeStringTable(vm, BASIC_STRINGTABLE_SIZE);
    for (int i = 0; i < EV_COUNT; i++) {
        g->eventnames[i] = InternText(vm, EventNames[i]);
        FixString(g->eventnames[i]);
    }
    // Interned and fixed now, so the text already exists when memory has run out.
    FixString(InternText(vm, MemoryErrorText));
    g->threshold = 4 * g->allocated;
}

void FreeVmState(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    // Copied out because g is freed before the last block, vm. Without g, opening failed at its
    // first allocation.
    vmallocatorinfo allocator = g != nullptr ? g->allocator : *GetVmAllocator();
    if (g != nullptr) {
        if (g->lazyfree != nullptr) g->lazyfree(vm, g->lazydata);
        g->lazytable = nullptr;
        if (vm->stack != nullptr) CloseUpvalues(vm, vm->stack);
        if (g->strings.buckets != nullptr) DropStringsAtClose(vm);
        DropClosuresAtClose(vm);
        // Userdata whose finalisers never ran (made by the close's finalisers) go with the rest.
        objectinfo **tail = &g->userdata;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = g->finalize;
        g->finalize = nullptr;
        // Freeing a thread closes its upvalues onto the object list: sweep until nothing is left.
        do
            SweepAll(vm, 256);
        while (g->objects != nullptr || g->userdata != nullptr);
        if (g->strings.buckets != nullptr) FreeStringTable(vm);
        ResizeMemory(vm, g->buffer, g->buffersize, 0);
        FreeStack(vm, vm);
        FreeBlockPool(vm);
        // Freed directly, not through ResizeMemory, whose byte counter lives in the block being
        // released.
        allocator.resize(allocator.data, g, sizeof *g, 0);
    }
    allocator.resize(allocator.data, vm, sizeof *vm, 0);
}

void CallAllFinalizers(vmstateinfo *vm, void *) {
    CallFinalizers(vm);
}

}  // namespace

int DefaultPanicHandler(vmstateinfo *) {
    return 0;
}

vmstateinfo *OpenVm() {
    auto *vm = static_cast<vmstateinfo *>(ResizeMemory(nullptr, nullptr, 0, sizeof(vmstateinfo)));
    if (vm == nullptr) return nullptr;
    ClearThread(vm);
    if (RunProtected(vm, OpenVmStep, nullptr) != 0) {
        FreeVmState(vm);
        return nullptr;
    }
    return vm;
}

namespace {

// The main thread back at its base frame, every userdata with a finaliser to run queued.
vmstateinfo *PrepareClose(vmstateinfo *vm) {
    // The caller may pass any thread of the VM; closing continues on the main one.
    vm = vm->global->mainthread;
    CloseUpvalues(vm, vm->stack);
    SeparateUserData(vm);
    vm->errorfunction = 0;
    return vm;
}

// Abandons whatever calls were active, so each retry starts from the same empty base frame.
int RunFinalizersFromBase(vmstateinfo *vm) {
    vm->frame = vm->frames;
    vm->base = vm->top = vm->frame->base;
    vm->nativecalls = 0;
    return RunProtected(vm, CallAllFinalizers, nullptr);
}

}  // namespace

// Makes one attempt and returns its status. Even after a failure later calls return 0, and
// finalisers still queued are left to CloseVm.
int RunCloseFinalizers(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    if (g->scriptsclosed) return 0;
    vm = PrepareClose(vm);
    int status = g->finalize != nullptr ? RunFinalizersFromBase(vm) : 0;
    g->scriptsclosed = 1;
    return status;
}

void CloseVm(vmstateinfo *vm) {
    vm = PrepareClose(vm);
    // A failing finaliser is off the list already, so every round makes progress.
    while (RunFinalizersFromBase(vm) != 0) {
    }
    FreeVmState(vm);
}

vmstateinfo *NewThreadState(vmstateinfo *vm) {
    auto *th = static_cast<vmstateinfo *>(ResizeMemory(vm, nullptr, 0, sizeof(vmstateinfo)));
    ClearThread(th);
    th->global = vm->global;
    th->globals = vm->globals;
    try {
        // The thread is not yet on the object list, so no sweep would find it: a failure must free
        // it here.
        InitStack(th, vm);
    } catch (const vmerror &) {
        FreeStack(vm, th);
        ResizeMemory(vm, th, sizeof *th, 0);
        throw;
    }
    LinkObject(vm, th, VT_THREAD);
    return th;
}

void FreeThreadState(vmstateinfo *vm, vmstateinfo *thread) {
    // Open upvalues refer to slots of this stack, so they must be closed before it is freed.
    CloseUpvalues(thread, thread->stack);
    FreeStack(vm, thread);
    ResizeMemory(vm, thread, sizeof *thread, 0);
}

// Remembers a missing handler as a bit in the metatable's flags: event 4 sets 16. The flags are 8
// bits wide, so only events 0 to 7 can be recorded, and name must be the interned name of that
// event.
const vmvalueinfo *GetFastEventHandler(tableinfo *metatable, int event, stringinfo *name) {
    const vmvalueinfo *v = TableGetString(metatable, name);
    if (IsNil(v)) {
        metatable->flags |= static_cast<uint8_t>(1u << event);
        return nullptr;
    }
    return v;
}

// Absence is reported as the address of NilObject, not as NULL as in GetFastEventHandler, and
// nothing is cached, so every event number is accepted.
const vmvalueinfo *GetEventHandler(vmstateinfo *vm, const vmvalueinfo *value, int event) {
    tableinfo *mt;
    switch (value->tag) {
        case VT_TABLE:
            mt = TableOf(value)->metatable;
            break;
        case VT_USERDATA:
            mt = UserDataOf(value)->metatable;
            break;
        default:
            return &NilObject;
    }
    return TableGetString(mt, vm->global->eventnames[event]);
}

}  // namespace qv
