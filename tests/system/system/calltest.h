// Calls a system command directly through the stack interface, for tests that make many calls: the
// arguments are pushed by a small closure and the results stay on the stack.
#pragma once
#include <functional>
#include <string>

#include "kernel/args.h"
#include "tests/system/system/systemtest.h"

namespace qv {

class SystemCallTest : public SystemTest {
  protected:
    // Calls the global command name (lower case) with the arguments pushargs pushes (it returns their
    // count), keeping nresults results at 1.. (the stack is emptied first). The error code or 0.
    int CallCommand(const char *name, const std::function<int()> &pushargs, int nresults) {
        SetStackTop(vm, 0);
        PushString(vm, name);
        GetTableValue(vm, VM_GLOBALS_INDEX);
        int nargs = pushargs ? pushargs() : 0;
        return CallProtected(vm, nargs, nresults, 0);
    }
    int CallWithString(const char *name, const std::string &text, int nresults = 1) {
        return CallCommand(
            name,
            [&] {
                PushString(vm, text.c_str());
                return 1;
            },
            nresults);
    }
    std::string StringAt(int index) {
        return GetStringValue(vm, index) ? GetStringValue(vm, index) : "<none>";
    }
    double FieldNumber(int t, const char *key) {
        PushString(vm, key);
        GetTableValueRaw(vm, t);
        double n = GetNumberValue(vm, -1);
        SetStackTop(vm, -2);
        return n;
    }
    std::string FieldString(int t, const char *key) {
        PushString(vm, key);
        GetTableValueRaw(vm, t);
        std::string s = GetValueType(vm, -1) == VT_STRING ? GetStringValue(vm, -1) : "<none>";
        SetStackTop(vm, -2);
        return s;
    }
};

}  // namespace qv
