/*
 * Turns one script value into text and leaves it on the VM stack as the single result. A
 * "__tostring" metamethod goes first; without one, the type of the value selects the form. Values
 * that have no text of their own are shown as a kind name and an address, through one shared
 * helper.
 */
#include "system/string/tostring.h"

#include <cstdio>

#include "kernel/command.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

int PushIdentity(vmstateinfo *vm, const char *kind, const void *pointer) {
    char text[64];
    std::snprintf(text, sizeof text, "%s: %p", kind, pointer);
    PushString(vm, text);
    return 1;
}

}  // namespace

int ToString(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    // Must precede the switch, so that a metamethod can replace the default text of its value.
    if (CallMetaMethod(vm, 1, "__tostring")) return 1;
    switch (GetValueType(vm, 1)) {
        case VT_NIL:
            PushString(vm, "Nil");
            return 1;
        case VT_BOOLEAN:
            PushString(vm, GetBooleanValue(vm, 1) ? "true" : "false");
            return 1;
        case VT_NUMBER: {
            char text[NUMBER_TEXT_SIZE];
            int length = FormatNumber(GetNumberValue(vm, 1), text);
            // Passes the length FormatNumber returned, so no terminator is needed.
            PushByteString(vm, text, static_cast<size_t>(length));
            return 1;
        }
        case VT_STRING:
            PushStackValue(vm, 1);
            return 1;
        case VT_TABLE:
            return PushIdentity(vm, "Table", GetValuePointer(vm, 1));
        case VT_FUNCTION:
            return PushIdentity(vm, "Function", GetValuePointer(vm, 1));
        case VT_THREAD:
            return PushIdentity(vm, "Thread", GetValuePointer(vm, 1));
        default:  // full and light userdata
            return PushIdentity(vm, "UserData", GetValuePointer(vm, 1));
    }
}

}  // namespace qv
