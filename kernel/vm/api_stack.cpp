// The stack interface: index resolution, stack operations, queries and readers (stack to native code).
#include <climits>

#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"

namespace qv {

namespace {

// Turns the stack indexes that native code passes into slot addresses, then moves, tests and reads
// the values there. Apart from SetStackTop, index arguments go through ResolveIndex, whose kind
// decides what may be missing: valid demands an existing slot, frame admits only slots of the
// running call, acceptable yields null for an absent one. Stack operations therefore raise an
// error on a bad index, while queries and readers answer for a missing value. A slot address holds
// only until the stack grows, since growth can move it.
enum class indexkind { valid, frame, acceptable };

vmvalueinfo *ResolveIndex(vmstateinfo *vm, int index, indexkind kind) {
    int64_t size = vm->top - vm->base;
    if (index > 0) {
        if (index <= size) return vm->base + (index - 1);
        // Past the top but within the allocated stack counts as absent; beyond stacklast even an
        // acceptable index fails.
        if (kind == indexkind::acceptable && index <= vm->stacklast - vm->base) return nullptr;
        FailStackCheck(vm);
    }
    if (index < 0 && index > VM_REGISTRY_INDEX) {
        // Negative indexes count back from the top: with three values, -1 is the third and -3 the
        // first.
        if (-int64_t(index) <= size) return vm->top + index;
        FailStackCheck(vm);
    }
    // Frame callers shift neighbouring slots, which makes no sense for the registry, the globals
    // or an upvalue.
    if (index == 0 || kind == indexkind::frame) FailStackCheck(vm);
    if (index == VM_REGISTRY_INDEX) return &vm->global->registry;
    if (index == VM_GLOBALS_INDEX) return &vm->globals;
    // Upvalues lie below the globals index: VM_GLOBALS_INDEX - 1 gives n = 1, the first upvalue.
    int64_t n = int64_t(VM_GLOBALS_INDEX) - index;
    // The running function sits just under its first argument.
    const vmvalueinfo *function = vm->base - 1;
    if (IsNativeFunction(function)) {
        nativeclosureinfo *c = NativeClosureOf(ClosureOf(function));
        if (n <= c->upvaluecount) return &NativeUpvalues(c)[n - 1];
    }
    if (kind == indexkind::acceptable) return nullptr;
    FailStackCheck(vm);
}

// Stands in for a missing slot, so that readers can test the tag without a null check.
const vmvalueinfo NoValue = {VT_NONE, {nullptr}};

// The string in a slot (NULL: no value), converting a number or nil in place; NULL for other values.
stringinfo *StringIn(vmstateinfo *vm, vmvalueinfo *v) {
    if (v == nullptr) return nullptr;
    if (v->tag != VT_STRING && !ConvertToString(vm, v)) return nullptr;
    return StringOf(v);
}

}  // namespace

int GetCallDepth(vmstateinfo *vm) {
    return int(vm->frame - vm->frames);
}

// Callers rely on this not returning: ResolveIndex ends with it and has no value to give back.
void FailStackCheck(vmstateinfo *vm) {
    RaiseErrorAlways(vm, ERR_STACK);
}

vmvalueinfo *ValidSlot(vmstateinfo *vm, int index) {
    return ResolveIndex(vm, index, indexkind::valid);
}

vmvalueinfo *FrameSlot(vmstateinfo *vm, int index) {
    return ResolveIndex(vm, index, indexkind::frame);
}

vmvalueinfo *AcceptableSlot(vmstateinfo *vm, int index) {
    return ResolveIndex(vm, index, indexkind::acceptable);
}

const vmvalueinfo *AcceptableValue(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = ResolveIndex(vm, index, indexkind::acceptable);
    return v != nullptr ? v : &NoValue;
}

tableinfo *TableAtIndex(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = ValidSlot(vm, index);
    if (v->tag != VT_TABLE) FailStackCheck(vm);
    return TableOf(v);
}

// Stack.

int GetStackTop(vmstateinfo *vm) {
    return static_cast<int>(vm->top - vm->base);
}

void SetStackTop(vmstateinfo *vm, int index) {
    if (index >= 0) {
        // Growth stops at the frame's top, which CheckStackSpace can raise beforehand.
        if (index > vm->frame->top - vm->base) FailStackCheck(vm);
        vmvalueinfo *newtop = vm->base + index;
        // Newly exposed slots may hold stale values, so they become nil; when shrinking, the loop
        // does not run.
        while (vm->top < newtop)
            SetNil(vm->top++);
        vm->top = newtop;
    } else {
        // -1 keeps every value, -(size + 1) none.
        if (-(int64_t(index) + 1) > vm->top - vm->base) FailStackCheck(vm);
        vm->top += index + 1;
    }
}

void PushStackValue(vmstateinfo *vm, int index) {
    PushChecked(vm, ValidSlot(vm, index));
}

// Closes the gap downwards: removing index 2 from a, b, c leaves a, c.
void RemoveStackValue(vmstateinfo *vm, int index) {
    for (vmvalueinfo *p = FrameSlot(vm, index); p + 1 < vm->top; p++)
        p[0] = p[1];
    vm->top--;
}

// Moves the top value into the slot and shifts the rest up: index 1 turns a, b, c into c, a, b. An
// empty frame fails in FrameSlot, so top[-1] is there to read.
void InsertStackValue(vmstateinfo *vm, int index) {
    vmvalueinfo *slot = FrameSlot(vm, index);
    vmvalueinfo value = vm->top[-1];
    for (vmvalueinfo *p = vm->top - 1; p > slot; p--)
        p[0] = p[-1];
    *slot = value;
}

// The slot may also be an upvalue. If it is the top itself, the value is simply dropped.
void ReplaceStackValue(vmstateinfo *vm, int index) {
    vmvalueinfo *slot = ValidSlot(vm, index);
    NeedValues(vm, 1);
    // The VM reads the registry and the globals as tables without checking.
    bool tableonly = slot == &vm->global->registry || slot == &vm->globals;
    if (tableonly && vm->top[-1].tag != VT_TABLE) FailStackCheck(vm);
    *slot = vm->top[-1];
    vm->top--;
}

int CheckStackSpace(vmstateinfo *vm, int n) {
    if (n < 0) n = 0;
    // Exceeding the frame limit is reported as 0, not raised; the 64-bit sum cannot overflow for a
    // huge n.
    if ((vm->top - vm->base) + int64_t(n) > VM_FRAME_LIMIT) return 0;
    CheckStack(vm, n);
    // The frame's top is only raised here, never lowered, so space granted earlier stays usable.
    if (vm->frame->top < vm->top + n) vm->frame->top = vm->top + n;
    return 1;
}

void PushValueRecord(vmstateinfo *vm, const vmvalueinfo *value) {
    vmvalueinfo copy = *value;  // value may lie in the stack that the growth moves
    CheckStack(vm, 1);
    *vm->top = copy;
    vm->top++;
    // Raises the frame's top as needed, so the caller need not reserve space first.
    if (vm->frame->top < vm->top) vm->frame->top = vm->top;
}

// Queries.

int GetValueType(vmstateinfo *vm, int index) {
    return AcceptableValue(vm, index)->tag;
}

int IsNumber(vmstateinfo *vm, int index) {
    // A converted number lands in scratch, leaving the slot with its own type.
    vmvalueinfo scratch;
    return ConvertToNumber(AcceptableValue(vm, index), &scratch) != nullptr;
}

int IsString(vmstateinfo *vm, int index) {
    int tag = AcceptableValue(vm, index)->tag;
    // Nil does not count here, although GetStringValue converts it.
    return tag == VT_STRING || tag == VT_NUMBER;
}

int IsNativeFunction(vmstateinfo *vm, int index) {
    return IsNativeFunction(AcceptableValue(vm, index));
}

int IsUserData(vmstateinfo *vm, int index) {
    int tag = AcceptableValue(vm, index)->tag;
    return tag == VT_USERDATA || tag == VT_LIGHTUSERDATA;
}

int CompareRawEqual(vmstateinfo *vm, int index1, int index2) {
    const vmvalueinfo *a = AcceptableValue(vm, index1);
    const vmvalueinfo *b = AcceptableValue(vm, index2);
    // A missing value equals nothing, not even another missing one.
    if (a->tag == VT_NONE || b->tag == VT_NONE) return 0;
    return RawEqualValues(a, b);
}

// Readers.

double GetNumberValue(vmstateinfo *vm, int index) {
    vmvalueinfo scratch;
    const vmvalueinfo *n = ConvertToNumber(AcceptableValue(vm, index), &scratch);
    // 0 also means "not convertible"; IsNumber tells the two apart.
    return n != nullptr ? n->payload.number : 0;
}

int GetBooleanValue(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableValue(vm, index);
    switch (v->tag) {
        case VT_NONE:
        case VT_NIL:
            return 0;
        case VT_BOOLEAN:
            return v->payload.boolean != 0;
        default:
            // Everything but nil, false and a missing value is true, including the number 0 and
            // the empty string.
            return 1;
    }
}

const char *GetStringValue(vmstateinfo *vm, int index) {
    vmvalueinfo *v = AcceptableSlot(vm, index);
    // Must be noted before StringIn, which changes the tag in place.
    bool converted = v != nullptr && v->tag != VT_STRING;
    stringinfo *s = StringIn(vm, v);
    if (s == nullptr) return nullptr;
    // The slot keeps the new string alive through the collection, even if the stack moves.
    if (converted) CheckCollector(vm);
    return StringText(s);
}

// Also rewrites a number's slot as a string; 0 means either an empty string or no string.
size_t GetStringLength(vmstateinfo *vm, int index) {
    stringinfo *s = StringIn(vm, AcceptableSlot(vm, index));
    return s != nullptr ? s->length : 0;
}

commandfunc GetNativeFunction(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableValue(vm, index);
    return IsNativeFunction(v) ? NativeClosureOf(ClosureOf(v))->function : nullptr;
}

void *GetUserData(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableValue(vm, index);
    switch (v->tag) {
        case VT_USERDATA:
            return UserDataBlock(UserDataOf(v));
        // Light userdata is the bare pointer itself, full userdata the address of its block.
        case VT_LIGHTUSERDATA:
            return v->payload.pointer;
        default:
            return nullptr;
    }
}

vmstateinfo *GetThreadValue(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableValue(vm, index);
    return v->tag == VT_THREAD ? ThreadOf(v) : nullptr;
}

// Gives an address for identity only; strings, numbers and native or script distinctions are not
// told, and strings yield null.
const void *GetValuePointer(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableValue(vm, index);
    switch (v->tag) {
        case VT_TABLE:
        case VT_FUNCTION:
        case VT_THREAD:
            return v->payload.object;
        case VT_USERDATA:
        case VT_LIGHTUSERDATA:
            return GetUserData(vm, index);
        default:
            return nullptr;
    }
}

}  // namespace qv
