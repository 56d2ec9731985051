/*
 * Pushes the key, swaps it for the value and drops that again when it is nil.
 */
#include "images/tablekey.h"

#include "kernel/vm/api.h"

namespace qv {

int PushTableKey(vmstateinfo *vm, int t, const char *key) {
    CheckStackSpace(vm, 2);
    PushString(vm, key);
    GetTableValue(vm, t);
    if (GetValueType(vm, -1) != VT_NIL) return 1;
    SetStackTop(vm, -2);
    return 0;
}

}  // namespace qv
