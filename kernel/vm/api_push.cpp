// The stack interface: pushers, raw table access, metatables, environments and upvalues (native code to
// stack).
#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "kernel/vm/vmops.h"

namespace qv {

namespace {

// Makes a value for a new object and pushes it. Until the push no stack slot refers to the object,
// so a collector step belongs before the object is made, as the callers below do it, and not
// between the two. A full frame raises ERR_STACK only after the object exists.
void PushObject(vmstateinfo *vm, objectinfo *o) {
    vmvalueinfo v;
    SetObject(&v, o);
    PushChecked(vm, &v);
}

void PushText(vmstateinfo *vm, const char *text) {
    PushObject(vm, InternText(vm, text));
}

// Upvalue n of a function value and its name; NULL when there is none.
vmvalueinfo *FunctionUpvalue(const vmvalueinfo *f, int n, const char **name) {
    if (f->tag != VT_FUNCTION) return nullptr;
    closureinfo *c = ClosureOf(f);
    if (n < 1 || n > c->upvaluecount) return nullptr;
    if (c->native) {
        *name = "";
        // A native closure holds its upvalues as values of its own, so the result points into the
        // closure. Upvalue 1 is element 0.
        return &NativeUpvalues(NativeClosureOf(c))[n - 1];
    }
    scriptclosureinfo *sc = ScriptClosureOf(c);
    upvalueinfo *u = ScriptUpvalues(sc)[n - 1];
    if (u == nullptr) return nullptr;  // a closure still being built
    const protoinfo *p = sc->proto;
    // Chunks may carry no upvalue names, or a nameless one.
    *name = n <= p->upvaluenamecount && p->upvaluenames[n - 1] != nullptr ? StringText(p->upvaluenames[n - 1])
                                                                          : "";
    // A script closure only points to its upvalues, and each of those points on to its current
    // value. A caller that stores through the result therefore changes the variable itself and not
    // a copy.
    return u->value;
}

}  // namespace

// Pushers.

void PushNil(vmstateinfo *vm) {
    PushChecked(vm, &NilObject);
}

// Numbers, booleans and light userdata carry their content in the value itself. No object is
// allocated for them, hence no collector step.
void PushNumber(vmstateinfo *vm, double number) {
    vmvalueinfo v;
    SetNumber(&v, number);
    PushChecked(vm, &v);
}

void PushBoolean(vmstateinfo *vm, int value) {
    vmvalueinfo v;
    SetBoolean(&v, value);
    PushChecked(vm, &v);
}

void PushLightUserData(vmstateinfo *vm, void *pointer) {
    vmvalueinfo v;
    SetLightUserData(&v, pointer);
    PushChecked(vm, &v);
}

void PushByteString(vmstateinfo *vm, const char *bytes, size_t length) {
    if (bytes == nullptr && length != 0) FailStackCheck(vm);
    // The step runs before bytes are read, so bytes taken from a string value need that string to
    // stay reachable, for instance in its slot.
    CheckCollector(vm);
    PushObject(vm, InternString(vm, bytes != nullptr ? bytes : "", length));
}

void PushString(vmstateinfo *vm, const char *text) {
    if (text == nullptr) {
        PushNil(vm);
        return;
    }
    CheckCollector(vm);
    PushText(vm, text);
}

void PushStringNoCollect(vmstateinfo *vm, const char *text) {
    if (text == nullptr) {
        PushNil(vm);
        return;
    }
    PushText(vm, text);
}

void PushNativeClosure(vmstateinfo *vm, commandfunc function, int n) {
    // The count is a byte of the closure; a closure without a function could not be called.
    if (function == nullptr || n < 0 || n > UINT8_MAX) FailStackCheck(vm);
    // The step comes while the n values still lie below the top, where the collector sees them.
    CheckCollector(vm);
    NeedValues(vm, n);
    nativeclosureinfo *c = NewNativeClosure(vm, n);
    c->function = function;
    // Lowering the top leaves the values in place above it, and nothing overwrites them before the
    // loop has copied them. With n = 2 the deeper value is then top[0] and becomes upvalue 1,
    // top[1] becomes upvalue 2, and the closure lands in the slot of the first. So only n = 0
    // needs a free slot.
    vm->top -= n;
    for (int i = 0; i < n; i++)
        NativeUpvalues(c)[i] = vm->top[i];
    PushObject(vm, c);
}

void PushNativeFinalizer(vmstateinfo *vm, commandfunc function) {
    PushNativeClosure(vm, function, 0);
    ClosureOf(vm->top - 1)->nativefinalizer = 1;
}

void PushNewTable(vmstateinfo *vm) {
    CheckCollector(vm);
    PushNewTableNoCollect(vm);
}

void PushNewTableNoCollect(vmstateinfo *vm) {
    PushObject(vm, NewTable(vm, 0, 0));
}

void PushNewSizedTable(vmstateinfo *vm, int arraysize, int log2nodes) {
    CheckCollector(vm);
    PushObject(vm, NewTable(vm, arraysize, log2nodes));
}

void *PushNewUserData(vmstateinfo *vm, size_t size) {
    CheckCollector(vm);
    userdatainfo *u = NewUserData(vm, size);
    PushObject(vm, u);
    // The block belongs to the userdata just pushed, so the pointer is good only while that value
    // stays reachable.
    return UserDataBlock(u);
}

int PushClosureUpvalues(vmstateinfo *vm) {
    // The running function lies in the slot just below its frame's first one.
    const vmvalueinfo *function = vm->base - 1;
    if (!IsNativeFunction(function)) FailStackCheck(vm);
    nativeclosureinfo *c = NativeClosureOf(ClosureOf(function));
    int n = c->upvaluecount;
    if (vm->top - vm->base + n > VM_FRAME_LIMIT) FailStackCheck(vm);
    int room = n + NATIVE_MINSTACK;
    // Growing may move the stack, which leaves function stale. What follows uses only c and the
    // pointers read afresh from vm.
    CheckStack(vm, room);
    vmvalueinfo *top = vm->top + room;
    // The spare room is cut at the frame limit. The n values still fit, since the test above
    // counted them without the spare room.
    if (top > vm->base + VM_FRAME_LIMIT) top = vm->base + VM_FRAME_LIMIT;
    if (vm->frame->top < top) vm->frame->top = top;
    for (int i = 0; i < n; i++)
        PushChecked(vm, &NativeUpvalues(c)[i]);
    return n;
}

// Raw table access.

void GetTableValueRaw(vmstateinfo *vm, int index) {
    tableinfo *t = TableAtIndex(vm, index);
    NeedValues(vm, 1);
    const vmvalueinfo *v = TableGet(t, vm->top - 1);
    // A nil from a lazy table may only mean that the entry has not been filled in yet, so the key
    // is filled before nil is taken as the answer.
    if (IsNil(v) && IsLazyTable(vm, t)) v = FillLazyKey(vm, t, vm->top - 1);
    vm->top[-1] = *v;
}

void GetTableIndexRaw(vmstateinfo *vm, int index, int n) {
    PushChecked(vm, TableGetInt(TableAtIndex(vm, index), n));
}

void SetTableValueRaw(vmstateinfo *vm, int index) {
    // The table is looked up while key and value are still on the stack: a table right below them
    // is index -3.
    tableinfo *t = TableAtIndex(vm, index);
    NeedValues(vm, 2);
    // What the table owes under the key comes in first, for this store to replace.
    if (IsLazyTable(vm, t) && IsNil(TableGet(t, vm->top - 2))) FillLazyKey(vm, t, vm->top - 2);
    *TableSet(vm, t, vm->top - 2) = vm->top[-1];
    vm->top -= 2;
}

void SetNativeFields(vmstateinfo *vm, int index, const nativefieldinfo *fields, int count, int nupvalues,
                     int foreign) {
    tableinfo *t = TableAtIndex(vm, index);
    if (nupvalues < 0 || nupvalues > UINT8_MAX) FailStackCheck(vm);
    NeedValues(vm, nupvalues);
    CheckCollector(vm);
    // Nothing below runs the collector, so the new string and closure need no stack slots, and the stack
    // stays where it is.
    const vmvalueinfo *upvalues = vm->top - nupvalues;
    for (int i = 0; i < count; i++) {
        const nativefieldinfo &f = fields[i];
        // An error here leaves the fields before this one already stored in the table.
        if (f.function == nullptr) FailStackCheck(vm);
        stringinfo *key = InternString(vm, f.key, f.length);
        if (IsLazyTable(vm, t)) {
            // What the table owes under the name comes in first, for this field to replace.
            vmvalueinfo name;
            SetObject(&name, key);
            if (IsNil(TableGet(t, &name))) FillLazyKey(vm, t, &name);
        }
        nativeclosureinfo *c = NewNativeClosure(vm, nupvalues);
        c->function = f.function;
        c->foreign = foreign != 0;
        // Each closure gets its own copies, so a later change to an upvalue of one command is not
        // seen by the others.
        for (int u = 0; u < nupvalues; u++)
            NativeUpvalues(c)[u] = upvalues[u];
        vmvalueinfo value;
        SetObject(&value, c);
        *TableSetString(vm, t, key) = value;
    }
}

void ReserveTableKeys(vmstateinfo *vm, int index, int keys) {
    TableReserveKeys(vm, TableAtIndex(vm, index), keys);
}

void SetTableIndexRaw(vmstateinfo *vm, int index, int n) {
    tableinfo *t = TableAtIndex(vm, index);
    NeedValues(vm, 1);
    *TableSetInt(vm, t, n) = vm->top[-1];
    vm->top--;
}

int GetNextTableEntry(vmstateinfo *vm, int index) {
    tableinfo *t = TableAtIndex(vm, index);
    NeedValues(vm, 1);
    // Everything the table still owes is filled in first, so that the walk meets those entries
    // too.
    FillLazyTable(vm, t);
    // The value goes to the slot at the top: inside the stack, as a frame's top stays below its last slot.
    if (TableNext(vm, t, vm->top - 1)) {
        if (vm->top >= vm->frame->top) FailStackCheck(vm);
        // The next key has replaced the old one and the value lies above it. Pop just the value to
        // go on with the walk. With the table at -2 and the key at -1 before the call, they are at
        // -3 and -2 after it.
        vm->top++;
        return 1;
    }
    // At the end the last key is popped too, which leaves the stack as it was before the starting
    // nil.
    vm->top--;
    return 0;
}

// Metatables, environments, upvalues.

int GetValueMetatable(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableSlot(vm, index);
    tableinfo *mt = nullptr;
    if (v != nullptr && v->tag == VT_TABLE) mt = TableOf(v)->metatable;
    if (v != nullptr && v->tag == VT_USERDATA) mt = UserDataOf(v)->metatable;
    // The default metatable counts as none, the counterpart of SetValueMetatable, which stores it
    // for nil.
    if (mt == nullptr || mt == DefaultMetatable(vm)) return 0;
    PushObject(vm, mt);
    return 1;
}

int SetValueMetatable(vmstateinfo *vm, int index) {
    vmvalueinfo *v = ValidSlot(vm, index);
    NeedValues(vm, 1);
    const vmvalueinfo *m = vm->top - 1;
    tableinfo *mt;
    if (m->tag == VT_NIL) {
        mt = DefaultMetatable(vm);
    } else if (m->tag == VT_TABLE) {
        mt = TableOf(m);
    } else {
        FailStackCheck(vm);
    }
    int set = 1;
    if (v->tag == VT_TABLE) {
        TableOf(v)->metatable = mt;
    } else if (v->tag == VT_USERDATA) {
        UserDataOf(v)->metatable = mt;
    } else {
        // Other types keep what they have, but the metatable is popped all the same.
        set = 0;
    }
    vm->top--;
    return set;
}

void GetFunctionEnvironment(vmstateinfo *vm, int index) {
    const vmvalueinfo *f = ValidSlot(vm, index);
    if (f->tag == VT_FUNCTION && !ClosureOf(f)->native) {
        PushChecked(vm, &ScriptClosureOf(ClosureOf(f))->globals);
    } else {
        // Native functions, and values that are no functions, give the thread's globals.
        PushChecked(vm, &vm->globals);
    }
}

int SetFunctionEnvironment(vmstateinfo *vm, int index) {
    const vmvalueinfo *f = ValidSlot(vm, index);
    NeedValues(vm, 1);
    // A non-table raises ERR_STACK even where the function at index could not take an environment.
    // A table is popped whether it was set or not.
    if (vm->top[-1].tag != VT_TABLE) FailStackCheck(vm);
    int set = 0;
    if (f->tag == VT_FUNCTION && !ClosureOf(f)->native) {
        ScriptClosureOf(ClosureOf(f))->globals = vm->top[-1];
        set = 1;
    }
    vm->top--;
    return set;
}

const char *GetUpvalue(vmstateinfo *vm, int index, int n) {
    const char *name = nullptr;
    const vmvalueinfo *v = FunctionUpvalue(ValidSlot(vm, index), n, &name);
    // Nothing is pushed in this case, so callers must test the result before they pop.
    if (v == nullptr) return nullptr;
    PushChecked(vm, v);
    return name;
}

const char *SetUpvalue(vmstateinfo *vm, int index, int n) {
    const vmvalueinfo *f = ValidSlot(vm, index);
    NeedValues(vm, 1);
    const char *name = nullptr;
    vmvalueinfo *v = FunctionUpvalue(f, n, &name);
    // Here the new value stays on the stack, unlike in SetFunctionEnvironment, and the caller has
    // to remove it.
    if (v == nullptr) return nullptr;
    *v = vm->top[-1];
    vm->top--;
    return name;
}

}  // namespace qv
