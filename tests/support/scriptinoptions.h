// An options table whose fields run script code when a command reads them: its "__index" metamethod takes
// the metatable away (so that it runs once, unless asked otherwise), then calls commands by their global
// names through the VM, as script code in the metamethod would, one call deeper than the command reading the
// options. Each call is protected: its error code is kept and the options read goes on, as a script that
// checks the result would.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "tests/support/calltest.h"

namespace qv::scriptinoptions {

struct scriptinfo {
    // Calls the commands; it is given a caller that calls one by name with the arguments pushargs pushes.
    std::function<void(const std::function<int(const char *, const std::function<int()> &)> &)> run;
    std::vector<int> codes;  // the error code of each call, 0 for success
    int runs = 0;            // how often the metamethod ran
    bool once = true;        // false: it stays, and runs at every read of a missing field
};

inline int CallByName(vmstateinfo *vm, const char *name, const std::function<int()> &pushargs) {
    std::string global(name);
    for (char &c : global)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int top = GetStackTop(vm);
    PushString(vm, global.c_str());
    GetTableValue(vm, VM_GLOBALS_INDEX);
    const int nargs = pushargs ? pushargs() : 0;
    const int code = CallProtected(vm, nargs, 0, 0);
    SetStackTop(vm, top);
    return code;
}

inline int IndexMetamethod(vmstateinfo *vm) {
    auto *script = static_cast<scriptinfo *>(GetUserData(vm, VM_UPVALUE_INDEX(1)));
    if (script->once) {
        PushNil(vm);
        SetValueMetatable(vm, 1);
    }
    script->runs++;
    script->run([&](const char *name, const std::function<int()> &pushargs) {
        const int code = CallByName(vm, name, pushargs);
        script->codes.push_back(code);
        return code;
    });
    PushNil(vm);
    return 1;
}

// Gives the table at index a metatable whose "__index" runs script->run at the first read of a missing field.
inline void SetIndexScript(vmstateinfo *vm, int index, scriptinfo *script) {
    index = AbsoluteIndex(vm, index);
    PushNewTable(vm);
    PushString(vm, "__index");
    PushLightUserData(vm, script);
    PushNativeClosure(vm, IndexMetamethod, 1);
    SetTableValueRaw(vm, -3);
    SetValueMetatable(vm, index);
}

// One call that script code makes: a command and its arguments.
struct scriptcall {
    const char *name;
    std::vector<calltest::value> args;
};

// A call test (Base derives from calltest::CallTest) that calls commands with such an options table.
template <class Base>
class ScriptInOptionsTest : public Base {
  protected:
    // Calls name with args, then fields as its last argument, whose first read of a missing field runs
    // calls (with entry 0, 1, ...: that of the table fields holds at entry, for commands reading a list of
    // tables). The outer command's code; the calls' codes are in script->codes.
    int CallWithScript(const char *name, const std::vector<calltest::value> &args,
                       const calltest::value &fields, const std::vector<scriptcall> &calls,
                       scriptinfo *script, int entry = -1) {
        script->run = [this, &calls](const auto &call) {
            for (const scriptcall &c : calls)
                call(c.name, [&] {
                    for (const calltest::value &a : c.args)
                        this->Push(a);
                    return int(c.args.size());
                });
        };
        return this->CallCommand(
            name,
            [&] {
                for (const calltest::value &a : args)
                    this->Push(a);
                this->Push(fields);
                if (entry >= 0) GetTableIndexRaw(this->vm, -1, entry);
                SetIndexScript(this->vm, -1, script);
                if (entry >= 0) SetStackTop(this->vm, -2);
                return int(args.size()) + 1;
            },
            0);
    }
};

}  // namespace qv::scriptinoptions
