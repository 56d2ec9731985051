// The stack interface's operations with the interpreter's value rules: comparisons, indexing with
// metamethods and concatenation. Each may run script code, which can move the stack: the operands are
// copied first, and stay rooted in their slots while the handlers run.
#include "kernel/vm/api_index.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/vmops.h"

namespace qv {

int CompareEqual(vmstateinfo *vm, int index1, int index2) {
    vmvalueinfo a = *AcceptableValue(vm, index1);
    vmvalueinfo b = *AcceptableValue(vm, index2);
    if (a.tag == VT_NONE || b.tag == VT_NONE || a.tag != b.tag) return 0;
    return EqualValues(vm, &a, &b);
}

int CompareLessThan(vmstateinfo *vm, int index1, int index2, int charset) {
    vmvalueinfo a = *AcceptableValue(vm, index1);
    vmvalueinfo b = *AcceptableValue(vm, index2);
    if (a.tag == VT_NONE || b.tag == VT_NONE) return 0;
    return LessThanValues(vm, &a, &b, charset);
}

void GetTableValue(vmstateinfo *vm, int index) {
    vmvalueinfo t = *ValidSlot(vm, index);
    NeedValues(vm, 1);
    vmvalueinfo key = vm->top[-1];
    vmvalueinfo value = *IndexValue(vm, &t, &key, 0);
    vm->top[-1] = value;
}

void SetTableValue(vmstateinfo *vm, int index) {
    vmvalueinfo t = *ValidSlot(vm, index);
    NeedValues(vm, 2);
    vmvalueinfo key = vm->top[-2];
    vmvalueinfo value = vm->top[-1];
    StoreIndexValue(vm, &t, &key, &value);
    vm->top -= 2;
}

void ConcatValues(vmstateinfo *vm, int n) {
    NeedValues(vm, n);
    CheckCollector(vm);
    if (n >= 2) {
        ConcatStackValues(vm, n, vm->top - 1);
        vm->top -= n - 1;
    } else if (n == 0) {
        vmvalueinfo empty;
        SetObject(&empty, InternString(vm, "", 0));
        PushChecked(vm, &empty);
    }
}

}  // namespace qv
