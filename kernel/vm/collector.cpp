#include "kernel/vm/collector.h"

#include <cstring>

#include "kernel/vm/calls.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "kernel/vm/string.h"

namespace qv {

int VmCollectorStress = 0;

namespace {

constexpr uint8_t MARKED = MARK_REACHED | MARK_FIXED;
constexpr uint8_t TABLE_WEAKBITS = MARK_WEAKKEYS | MARK_WEAKVALUES;

// One collection: objects marked but not traversed yet, and the weak tables found.
struct collectioninfo {
    vmstateinfo *vm;
    objectinfo *grey;
    tableinfo *weakkeys;
    tableinfo *weakvalues;
    tableinfo *weakboth;
};

objectinfo **GcListOf(objectinfo *o) {
    switch (o->type) {
        case VT_TABLE:
            return &static_cast<tableinfo *>(o)->gclist;
        case VT_FUNCTION:
            return &static_cast<closureinfo *>(o)->gclist;
        case VT_THREAD:
            return &static_cast<vmstateinfo *>(o)->gclist;
        default:
            return &static_cast<protoinfo *>(o)->gclist;
    }
}

void MarkObject(collectioninfo *c, objectinfo *o) {
    if (o == nullptr || (o->mark & MARKED)) return;
    o->mark |= MARK_REACHED;
    switch (o->type) {
        case VT_STRING:
            break;
        case VT_UPVALUE:
            break;
        case VT_USERDATA:
            MarkObject(c, static_cast<userdatainfo *>(o)->metatable);
            break;
        default:
            *GcListOf(o) = c->grey;
            c->grey = o;
            break;
    }
}

void MarkValue(collectioninfo *c, const vmvalueinfo *v) {
    if (IsCollectable(v)) MarkObject(c, v->payload.object);
}

bool HasLetter(const stringinfo *s, char letter) {
    return std::memchr(StringText(s), letter, s->length) != nullptr;
}

void PutOnList(tableinfo *t, tableinfo **list) {
    t->gclist = *list;
    *list = t;
}

void TraverseTable(collectioninfo *c, tableinfo *t) {
    MarkObject(c, t->metatable);
    bool weakkeys = false;
    bool weakvalues = false;
    const vmvalueinfo *mode = FastEventHandler(c->vm, t->metatable, EV_MODE);
    if (mode != nullptr && mode->tag == VT_STRING) {
        weakkeys = HasLetter(StringOf(mode), 'k');
        weakvalues = HasLetter(StringOf(mode), 'v');
    }
    t->mark = static_cast<uint8_t>((t->mark & ~TABLE_WEAKBITS) | (weakkeys ? MARK_WEAKKEYS : 0) |
                                   (weakvalues ? MARK_WEAKVALUES : 0));
    if (weakkeys && weakvalues) {
        PutOnList(t, &c->weakboth);
    } else if (weakkeys) {
        PutOnList(t, &c->weakkeys);
    } else if (weakvalues) {
        PutOnList(t, &c->weakvalues);
    }
    if (!weakvalues) {
        for (int i = t->arraysize - 1; i >= 0; i--)
            MarkValue(c, &t->array[i]);
    }
    for (int i = TableNodeCount(t) - 1; i >= 0; i--) {
        tablenodeinfo *n = &t->nodes[i];
        if (IsNil(&n->value)) continue;
        if (!weakkeys) MarkValue(c, &n->key);
        if (!weakvalues) MarkValue(c, &n->value);
    }
}

void TraverseClosure(collectioninfo *c, closureinfo *cl) {
    if (cl->native) {
        vmvalueinfo *up = NativeUpvalues(NativeClosureOf(cl));
        for (int i = 0; i < cl->upvaluecount; i++)
            MarkValue(c, &up[i]);
        return;
    }
    scriptclosureinfo *s = ScriptClosureOf(cl);
    MarkValue(c, &s->globals);
    MarkObject(c, s->proto);
    upvalueinfo **up = ScriptUpvalues(s);
    for (int i = 0; i < cl->upvaluecount; i++) {
        // Open upvalues (mark 1) are marked through their thread's stack.
        if (up[i] != nullptr && up[i]->mark == 0) {
            MarkValue(c, up[i]->value);
            up[i]->mark = 1;
        }
    }
}

void TraverseProto(collectioninfo *c, protoinfo *p) {
    MarkObject(c, p->source);
    for (int i = 0; i < p->constantcount; i++)
        MarkValue(c, &p->constants[i]);
    for (int i = 0; i < p->upvaluenamecount; i++)
        MarkObject(c, p->upvaluenames[i]);
    for (int i = 0; i < p->nestedcount; i++)
        MarkObject(c, p->nested[i]);
    for (int i = 0; i < p->localcount; i++)
        MarkObject(c, p->locals[i].name);
}

void TraverseThread(collectioninfo *c, vmstateinfo *th) {
    MarkValue(c, &th->globals);
    vmvalueinfo *lim = th->top;
    for (callframeinfo *f = th->frames; f <= th->frame; f++) {
        if (lim < f->top) lim = f->top;
    }
    vmvalueinfo *o = th->stack;
    for (; o < th->top; o++)
        MarkValue(c, o);
    for (; o <= lim; o++)
        SetNil(o);
    int framesinuse = static_cast<int>(th->frame - th->frames) + 1;
    if (th->framecount > 2 * BASIC_FRAME_COUNT && 4 * framesinuse < th->framecount) {
        TryShrinkCallFrames(th, th->framecount / 2);
    }
    int used = static_cast<int>(lim - th->stack);
    if (th->stacksize > 2 * BASIC_STACK_SIZE && 4 * used < th->stacksize)
        TryShrinkStack(th, th->stacksize / 2);
}

void PropagateMarks(collectioninfo *c) {
    while (c->grey != nullptr) {
        objectinfo *o = c->grey;
        c->grey = *GcListOf(o);
        switch (o->type) {
            case VT_TABLE:
                TraverseTable(c, static_cast<tableinfo *>(o));
                break;
            case VT_FUNCTION:
                TraverseClosure(c, static_cast<closureinfo *>(o));
                break;
            case VT_THREAD:
                TraverseThread(c, static_cast<vmstateinfo *>(o));
                break;
            case VT_PROTO:
                TraverseProto(c, static_cast<protoinfo *>(o));
                break;
            default:
                break;
        }
    }
}

// Strings are values, never removed from weak tables: reaching one here marks it.
bool IsReached(const vmvalueinfo *v) {
    if (!IsCollectable(v)) return true;
    objectinfo *o = v->payload.object;
    if (o->type == VT_STRING) {
        o->mark |= MARK_REACHED;
        return true;
    }
    return (o->mark & MARKED) != 0;
}

void RemoveEntry(tablenodeinfo *n) {
    SetNil(&n->value);
    if (IsCollectable(&n->key)) n->key.tag = VT_NONE;
}

void ClearValues(tableinfo *list) {
    for (tableinfo *t = list; t != nullptr; t = static_cast<tableinfo *>(t->gclist)) {
        for (int i = t->arraysize - 1; i >= 0; i--) {
            if (!IsReached(&t->array[i])) SetNil(&t->array[i]);
        }
        for (int i = TableNodeCount(t) - 1; i >= 0; i--) {
            tablenodeinfo *n = &t->nodes[i];
            if (!IsNil(&n->value) && !IsReached(&n->value)) RemoveEntry(n);
        }
    }
}

void ClearKeys(tableinfo *list) {
    for (tableinfo *t = list; t != nullptr; t = static_cast<tableinfo *>(t->gclist)) {
        for (int i = TableNodeCount(t) - 1; i >= 0; i--) {
            tablenodeinfo *n = &t->nodes[i];
            if (!IsReached(&n->key)) RemoveEntry(n);
        }
    }
}

void FreeObject(vmstateinfo *vm, objectinfo *o) {
    switch (o->type) {
        case VT_STRING: {
            auto *s = static_cast<stringinfo *>(o);
            if (!IsPooledBlockSize(StringBytes(s->length))) vm->global->strings.unpooled--;
            ResizeMemory(vm, s, StringBytes(s->length), 0);
            break;
        }
        case VT_TABLE:
            FreeTable(vm, static_cast<tableinfo *>(o));
            break;
        case VT_FUNCTION:
            FreeClosure(vm, static_cast<closureinfo *>(o));
            break;
        case VT_USERDATA: {
            auto *u = static_cast<userdatainfo *>(o);
            ResizeMemory(vm, u, UserDataBytes(u->length), 0);
            break;
        }
        case VT_THREAD:
            FreeThreadState(vm, static_cast<vmstateinfo *>(o));
            break;
        case VT_PROTO:
            FreeProto(vm, static_cast<protoinfo *>(o));
            break;
        case VT_UPVALUE:
            ResizeMemory(vm, o, sizeof(upvalueinfo), 0);
            break;
        default:
            break;
    }
}

// Frees the objects whose mark byte is at most limit, clears the reached bit of the others. A table's
// weak flags only hold during a collection and never keep it alive.
uint64_t SweepList(vmstateinfo *vm, objectinfo **link, int limit) {
    uint64_t freed = 0;
    while (*link != nullptr) {
        objectinfo *o = *link;
        uint8_t keep = o->type == VT_TABLE ? static_cast<uint8_t>(o->mark & ~TABLE_WEAKBITS) : o->mark;
        if (keep > limit) {
            o->mark = static_cast<uint8_t>(keep & ~MARK_REACHED);
            link = &o->next;
        } else {
            *link = o->next;
            FreeObject(vm, o);
            freed++;
        }
    }
    return freed;
}

void SweepStrings(vmstateinfo *vm, int limit) {
    stringtableinfo *st = &vm->global->strings;
    // Strings lie anywhere in memory: the first of a chain some buckets ahead is fetched while this one is
    // swept, so that the cache misses overlap.
    constexpr int AHEAD = 8;
    for (int i = 0; i < st->size; i++) {
        if (i + AHEAD < st->size) __builtin_prefetch(st->buckets[i + AHEAD], 1);
        st->count -= SweepList(vm, reinterpret_cast<objectinfo **>(&st->buckets[i]), limit);
    }
}

// Restores the flags CallFinalizers changes, also when a finaliser throws: the rest of the pass waits again,
// behind those queued meanwhile (they are the older ones).
struct finalizerguardinfo {
    vmstateinfo *vm;
    uint8_t hooksallowed;
    ~finalizerguardinfo() {
        vmglobalinfo *g = vm->global;
        objectinfo **tail = &g->finalize;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = g->passing;
        g->passing = nullptr;
        vm->hooksallowed = hooksallowed;
        g->finalizing--;
    }
};

const vmvalueinfo *FinalizerOf(vmstateinfo *vm, objectinfo *o) {
    return FastEventHandler(vm, static_cast<userdatainfo *>(o)->metatable, EV_GC);
}

bool IsNativeFinalizer(const vmvalueinfo *handler) {
    return handler != nullptr && handler->tag == VT_FUNCTION && ClosureOf(handler)->nativefinalizer;
}

// Moves a userdata whose finaliser runs now back to the userdata list: a later collection that finds it
// unreached frees it. Its finaliser runs at most once.
void RestoreUserData(vmglobalinfo *g, userdatainfo *u) {
    u->next = g->userdata;
    g->userdata = u;
    u->mark &= static_cast<uint8_t>(~(MARK_REACHED | MARK_FINALIZE));
}

// Calls a finaliser with its userdata, the userdata kept reachable in slot meanwhile.
void CallFinalizer(vmstateinfo *vm, ptrdiff_t slot, userdatainfo *u, const vmvalueinfo *handler) {
    SetObject(RestoreStack(vm, slot), u);
    CheckStack(vm, 2);
    vmvalueinfo *func = vm->top;
    func[0] = *handler;
    SetObject(&func[1], u);
    vm->top += 2;
    CallValue(vm, func, 0);
}

// A finaliser run with the command layer's record of the last error kept as it was: one that completes
// leaves the error that a command before it failed with, and its naming, for GetLastError and the report.
struct finalizercallinfo {
    ptrdiff_t slot;
    userdatainfo *u;
    const vmvalueinfo *handler;
};

void RunFinalizerCall(vmstateinfo *vm, void *data) {
    const auto *c = static_cast<const finalizercallinfo *>(data);
    CallFinalizer(vm, c->slot, c->u, c->handler);
}

// Runs the native finalisers waiting on the list inside the collection that queued them: they run no script
// code and close only their own streams, which the program may need at once (a loop in a callback that
// abandons a file stream at every turn would run out of descriptors before its command returned).
void RunNativeFinalizers(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    if (g->nativefinalizing) return;  // the outer run takes those that a collection inside it queued
    g->nativefinalizing = 1;
    const uint8_t hooksallowed = vm->hooksallowed;
    const int lasterror = LastError;
    vm->hooksallowed = 0;
    ptrdiff_t slot = -1;
    try {
        for (;;) {
            objectinfo **link = &g->finalize;
            while (*link != nullptr && !IsNativeFinalizer(FinalizerOf(vm, *link)))
                link = &(*link)->next;
            if (*link == nullptr) break;
            auto *u = static_cast<userdatainfo *>(*link);
            *link = u->next;
            RestoreUserData(g, u);
            if (slot < 0) {
                CheckStack(vm, 1);
                slot = SaveStack(vm, vm->top);
                SetNil(vm->top++);
            }
            CallFinalizer(vm, slot, u, FinalizerOf(vm, u));
        }
    } catch (...) {
        g->nativefinalizing = 0;
        vm->hooksallowed = hooksallowed;
        throw;
    }
    if (slot >= 0) vm->top = RestoreStack(vm, slot);
    g->nativefinalizing = 0;
    vm->hooksallowed = hooksallowed;
    LastError = lasterror;
}

void ShrinkBuffers(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    stringtableinfo *st = &g->strings;
    if (st->size > 64 && st->count < static_cast<uint64_t>(st->size / 4))
        TryResizeStringTable(vm, st->size / 2);
    if (g->buffersize > 64) {
        void *p = TryResizeMemory(vm, g->buffer, g->buffersize, g->buffersize / 2);
        if (p != nullptr) {
            g->buffer = static_cast<char *>(p);
            g->buffersize /= 2;
        }
    }
}

}  // namespace

uint64_t SeparateUserData(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    uint64_t deadmem = 0;
    objectinfo *collected = nullptr;
    objectinfo **tail = &collected;
    objectinfo **link = &g->userdata;
    while (*link != nullptr) {
        auto *u = static_cast<userdatainfo *>(*link);
        if ((u->mark & MARKED) || !(u->mark & MARK_FINALIZE)) {
            link = &u->next;
        } else if (FastEventHandler(vm, u->metatable, EV_GC) == nullptr) {
            u->mark &= static_cast<uint8_t>(~MARK_FINALIZE);  // nothing to run: the sweep frees it
            link = &u->next;
        } else {
            *link = u->next;
            u->next = nullptr;
            *tail = u;
            tail = &u->next;
            deadmem += UserDataBytes(u->length);
        }
    }
    *tail = g->finalize;
    g->finalize = collected;
    return deadmem;
}

void CallFinalizers(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    CheckStack(vm, 1);
    g->finalizing++;
    // One pass runs those that waited when it began: a finaliser that makes finalisable garbage queues it
    // for the next pass, after the script's next instruction, where hooks and a pending end are seen.
    g->passing = g->finalize;
    g->finalize = nullptr;
    finalizerguardinfo guard = {vm, vm->hooksallowed};
    vm->hooksallowed = 0;
    ptrdiff_t slot = SaveStack(vm, vm->top);
    SetNil(vm->top++);
    while (g->passing != nullptr) {
        auto *u = static_cast<userdatainfo *>(g->passing);
        g->passing = u->next;
        RestoreUserData(g, u);
        const vmvalueinfo *handler = FastEventHandler(vm, u->metatable, EV_GC);
        if (handler == nullptr || (g->scriptsclosed && !IsNativeFinalizer(handler))) continue;
        finalizercallinfo call = {slot, u, handler};
        if (VmHost.keeperrorstate != nullptr) {
            VmHost.keeperrorstate(vm, RunFinalizerCall, &call);
        } else {
            const int lasterror = LastError;
            RunFinalizerCall(vm, &call);
            LastError = lasterror;
        }
    }
    vm->top = RestoreStack(vm, slot);
}

bool NativeFrameOnChain(vmstateinfo *vm) {
    // Every frame up to the running one is on the chain: one at the remembered index that is still native
    // is a command that has not returned, or another one called since at the same depth.
    ptrdiff_t current = vm->frame - vm->frames;
    ptrdiff_t known = vm->nativeframe;
    if (known > 0 && known <= current && (vm->frames[known].state & CF_NATIVE)) return true;
    for (ptrdiff_t k = current; k > 0; k--) {
        if (vm->frames[k].state & CF_NATIVE) {
            vm->nativeframe = static_cast<uint16_t>(k);
            return true;
        }
    }
    return false;
}

void SweepAll(vmstateinfo *vm, int limit) {
    vmglobalinfo *g = vm->global;
    SweepList(vm, &g->userdata, limit);
    SweepStrings(vm, limit);
    SweepList(vm, &g->objects, limit);
}

void DropClosuresAtClose(vmstateinfo *vm) {
    if (!VmUsesBlockPool(vm)) return;
    objectinfo **link = &vm->global->objects;
    while (*link != nullptr) {
        objectinfo *o = *link;
        bool pooled = o->type == VT_FUNCTION ? IsPooledBlockSize(ClosureBytes(static_cast<closureinfo *>(o)))
                                             : o->type == VT_UPVALUE;
        if (pooled) {
            *link = o->next;
        } else {
            link = &o->next;
        }
    }
}

void RunCollector(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    collectioninfo c = {vm, nullptr, nullptr, nullptr, nullptr};
    MarkValue(&c, &g->defaultmetatable);
    MarkValue(&c, &g->registry);
    // It owes keys: it lives as long as the arrangement, even when the globals are replaced.
    if (g->lazytable != nullptr) MarkObject(&c, g->lazytable);
    TraverseThread(&c, g->mainthread);
    if (vm != g->mainthread) MarkObject(&c, vm);
    PropagateMarks(&c);
    ClearValues(c.weakboth);
    ClearValues(c.weakvalues);
    tableinfo *remembered = c.weakboth;  // their keys are cleared once finalisable userdata are marked
    c.weakboth = nullptr;
    c.weakvalues = nullptr;
    uint64_t deadmem = SeparateUserData(vm);
    for (objectinfo *list : {g->finalize, g->passing}) {
        for (objectinfo *o = list; o != nullptr; o = o->next) {
            o->mark &= static_cast<uint8_t>(~MARK_REACHED);
            MarkObject(&c, o);
        }
    }
    PropagateMarks(&c);
    ClearKeys(remembered);
    ClearKeys(c.weakkeys);
    ClearValues(c.weakvalues);
    ClearKeys(c.weakboth);
    ClearValues(c.weakboth);
    SweepAll(vm, 0);
    ShrinkBuffers(vm);
    uint64_t twice = 2 * g->allocated;
    g->threshold = twice > deadmem ? twice - deadmem : 0;
    // The script finalisers wait on their list, reachable, for the interpreter (FinalizersDue): a collection
    // runs inside whatever allocated, often a command that keeps records it has looked up.
    if (g->finalize != nullptr) RunNativeFinalizers(vm);
}

}  // namespace qv
