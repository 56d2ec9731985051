// Script code that a command runs while it works, written in C++ for the tests: native functions whose
// bodies are lambdas, used as a table's __index, a replaced global or a callback. Inside them Invoke calls
// a global command as a script would, deeper than the command that runs the code.
#pragma once
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "kernel/vm/api.h"
#include "tests/graphics/scripttable.h"

namespace qv::scriptcode {

// What the native function does; it returns its count of results or an error code, as a command does.
using body = std::function<int(vmstateinfo *vm)>;

// The bodies live until Forget (a test's end).
inline std::vector<std::unique_ptr<body>> &Bodies() {
    static std::vector<std::unique_ptr<body>> bodies;
    return bodies;
}

inline void Forget() {
    Bodies().clear();
}

inline int RunBody(vmstateinfo *vm) {
    return (*static_cast<body *>(GetUserData(vm, VM_UPVALUE_INDEX(1))))(vm);
}

// Pushes a native function that runs f.
inline void PushFunction(vmstateinfo *vm, body f) {
    Bodies().push_back(std::make_unique<body>(std::move(f)));
    PushLightUserData(vm, Bodies().back().get());
    PushNativeClosure(vm, RunBody, 1);
}

// An argument: a number, nil, a string or a table, as scripttable writes them.
struct arg {
    bool nil = false;
    scripttable::value v = 0;
    arg(double n) : v(n) {}
    arg(int n) : v(n) {}
    arg(const char *t) : v(t) {}
    arg(scripttable::value t) : v(std::move(t)) {}
    static arg Nil() {
        arg a(0);
        a.nil = true;
        return a;
    }
};

// Pushes the global of that name (lower case, as the commands' names).
inline void PushGlobal(vmstateinfo *vm, const char *name) {
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, name);
    GetTableValue(vm, -2);
    RemoveStackValue(vm, -2);
}

// Calls the global command name with args: 0 or its error code. A body that returns the code raises it, as a
// script's failed call does.
inline int Invoke(vmstateinfo *vm, const char *name, std::initializer_list<arg> args) {
    const int top = GetStackTop(vm);
    PushGlobal(vm, name);
    for (const arg &a : args) {
        if (a.nil)
            PushNil(vm);
        else
            scripttable::Push(vm, a.v);
    }
    const int code = CallFunction(vm, int(args.size()), 0);
    SetStackTop(vm, top);
    return code;
}

// Sets the global name to a native function running f (names are lower case, as the commands').
inline void SetGlobal(vmstateinfo *vm, const char *name, body f) {
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, name);
    PushFunction(vm, std::move(f));
    SetTableValueRaw(vm, -3);
    SetStackTop(vm, -2);
}

// Pushes the options table o = {} with SetMetaTable(o, {__index = function(t, k) SetMetaTable(o, Nil) <f>
// end}): f runs at the first read of a missing key (with key, of that key), once; its error code is raised
// there. Fields set raw afterwards are read without it.
inline void PushTrap(vmstateinfo *vm, body f, const char *key = nullptr) {
    PushNewTable(vm);
    PushNewTable(vm);
    PushString(vm, "__index");
    PushFunction(vm, [f = std::move(f), key](vmstateinfo *v) {
        if (key && !(IsString(v, 2) && std::strcmp(GetStringValue(v, 2), key) == 0)) return 0;
        PushNil(v);
        SetValueMetatable(v, 1);
        return f(v);
    });
    SetTableValueRaw(vm, -3);
    SetValueMetatable(vm, -2);
}

}  // namespace qv::scriptcode
