/*
 * Creates, sizes and frees function objects, and moves captured locals off the stack. A closure is
 * one block, its header followed by its upvalue array, so the stored kind and count give its size.
 * While a local is on the stack, closures capturing it share one open upvalue from the thread's
 * list; closing copies the value into that upvalue, so they go on sharing it.
 */
#include "kernel/vm/function.h"

#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/string.h"

namespace qv {

namespace {

size_t NativeClosureBytes(int n) {
    return sizeof(nativeclosureinfo) + sizeof(vmvalueinfo) * static_cast<size_t>(n);
}
size_t ScriptClosureBytes(int n) {
    return sizeof(scriptclosureinfo) + sizeof(upvalueinfo *) * static_cast<size_t>(n);
}

}  // namespace

// n must lie in 0..255: the count is kept in one byte, and ClosureBytes works out the size to free
// from it.
nativeclosureinfo *NewNativeClosure(vmstateinfo *vm, int n) {
    auto *c = static_cast<nativeclosureinfo *>(ResizeMemory(vm, nullptr, 0, NativeClosureBytes(n)));
    c->native = 1;
    c->upvaluecount = static_cast<uint8_t>(n);
    c->foreign = 0;
    c->nativefinalizer = 0;
    c->gclist = nullptr;
    c->function = nullptr;
    vmvalueinfo *up = NativeUpvalues(c);
    for (int i = 0; i < n; i++)
        SetNil(&up[i]);
    LinkObject(vm, c, VT_FUNCTION);
    return c;
}

scriptclosureinfo *NewScriptClosure(vmstateinfo *vm, int n, const vmvalueinfo *globals) {
    auto *c = static_cast<scriptclosureinfo *>(ResizeMemory(vm, nullptr, 0, ScriptClosureBytes(n)));
    c->native = 0;
    c->foreign = 0;
    c->nativefinalizer = 0;
    c->upvaluecount = static_cast<uint8_t>(n);
    c->gclist = nullptr;
    c->proto = nullptr;
    c->globals = *globals;
    upvalueinfo **up = ScriptUpvalues(c);
    for (int i = 0; i < n; i++)
        up[i] = nullptr;
    LinkObject(vm, c, VT_FUNCTION);
    return c;
}

size_t ClosureBytes(const closureinfo *c) {
    return c->native ? NativeClosureBytes(c->upvaluecount) : ScriptClosureBytes(c->upvaluecount);
}

// The open list runs from the highest slot address down, so the search stops at the first lower
// slot and a new entry goes in there. With slots 9, 5 and 2 open, asking for 7 inserts between 9
// and 5.
upvalueinfo *FindUpvalue(vmstateinfo *vm, vmvalueinfo *slot) {
    objectinfo **link = &vm->openupvalues;
    while (*link != nullptr) {
        auto *u = static_cast<upvalueinfo *>(*link);
        if (u->value < slot) break;
        if (u->value == slot) return u;
        link = &u->next;
    }
    auto *u = static_cast<upvalueinfo *>(ResizeMemory(vm, nullptr, 0, sizeof(upvalueinfo)));
    u->type = VT_UPVALUE;
    u->mark = 1;  // open: its slot is marked through the thread
    u->value = slot;
    SetNil(&u->closed);
    u->next = *link;
    *link = u;
    return u;
}

void CloseUpvalues(vmstateinfo *vm, vmvalueinfo *slot) {
    while (vm->openupvalues != nullptr) {
        auto *u = static_cast<upvalueinfo *>(vm->openupvalues);
        if (u->value < slot) break;
        u->closed = *u->value;
        u->value = &u->closed;
        // The open list runs through the object's own next field, so u leaves it before LinkObject
        // takes it over.
        vm->openupvalues = u->next;
        LinkObject(vm, u, VT_UPVALUE);
    }
}

protoinfo *NewProto(vmstateinfo *vm) {
    auto *p = static_cast<protoinfo *>(ResizeMemory(vm, nullptr, 0, sizeof(protoinfo)));
    p->constants = nullptr;
    p->code = nullptr;
    p->nested = nullptr;
    p->lineinfo = nullptr;
    p->locals = nullptr;
    p->upvaluenames = nullptr;
    p->source = nullptr;
    p->upvaluenamecount = 0;
    p->constantcount = 0;
    p->codecount = 0;
    p->lineinfocount = 0;
    p->nestedcount = 0;
    p->localcount = 0;
    p->linedefined = 0;
    p->gclist = nullptr;
    p->upvaluecount = 0;
    p->paramcount = 0;
    p->vararg = 0;
    p->maxstacksize = 0;
    LinkObject(vm, p, VT_PROTO);
    return p;
}

// The counts are passed on as the arrays' old sizes, so each must equal the allocated length, not
// just the part in use.
void FreeProto(vmstateinfo *vm, protoinfo *p) {
    FreeArray(vm, p->constants, static_cast<size_t>(p->constantcount));
    FreeArray(vm, p->code, static_cast<size_t>(p->codecount));
    FreeArray(vm, p->nested, static_cast<size_t>(p->nestedcount));
    FreeArray(vm, p->lineinfo, static_cast<size_t>(p->lineinfocount));
    FreeArray(vm, p->locals, static_cast<size_t>(p->localcount));
    FreeArray(vm, p->upvaluenames, static_cast<size_t>(p->upvaluenamecount));
    ResizeMemory(vm, p, sizeof(protoinfo), 0);
}

void FreeClosure(vmstateinfo *vm, closureinfo *c) {
    ResizeMemory(vm, c, ClosureBytes(c), 0);
}

// Needs the locals sorted by firstpc, as the loop ends at the first one starting after pc. With
// ranges 0-10, 2-5 and 6-9, n = 2 at pc 7 counts the first, skips the dead second and returns the
// third.
const char *GetLocalName(const protoinfo *p, int n, int pc) {
    for (int i = 0; i < p->localcount && p->locals[i].firstpc <= pc; i++) {
        if (pc < p->locals[i].lastpc) {
            n--;
            if (n == 0) return StringText(p->locals[i].name);
        }
    }
    return nullptr;
}

}  // namespace qv
