// Script values written as C++ literals for option-table tests: T({{"scalex", 2}, {"transform", L({1, 0,
// 0, 1})}}) is the table a script would write as {scalex = 2, transform = {1, 0, 0, 1}} (lists from 0).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "kernel/vm/api.h"

namespace qv::scripttable {

struct value {
    enum kind { NUMBER, STRING, TABLE } kind = NUMBER;
    double number = 0;
    std::string text;
    std::vector<std::pair<std::string, value>> fields;
    std::vector<value> items;  // at indices 0, 1, ...
    value(double n) : number(n) {}
    value(int n) : number(n) {}
    value(unsigned n) : number(n) {}
    value(const char *t) : kind(STRING), text(t) {}
    value(const std::string &t) : kind(STRING), text(t) {}
};

inline value T(std::vector<std::pair<std::string, value>> fields) {
    value v(0);
    v.kind = value::TABLE;
    v.fields = std::move(fields);
    return v;
}

inline value L(std::vector<value> items) {
    value v(0);
    v.kind = value::TABLE;
    v.items = std::move(items);
    return v;
}

inline void Push(vmstateinfo *vm, const value &v) {
    CheckStackSpace(vm, 3);
    if (v.kind == value::NUMBER) {
        PushNumber(vm, v.number);
    } else if (v.kind == value::STRING) {
        PushString(vm, v.text.c_str());
    } else {
        PushNewTable(vm);
        for (const auto &[key, field] : v.fields) {
            PushString(vm, key.c_str());
            Push(vm, field);
            SetTableValue(vm, -3);
        }
        for (size_t i = 0; i < v.items.size(); i++) {
            PushNumber(vm, double(i));
            Push(vm, v.items[i]);
            SetTableValue(vm, -3);
        }
    }
}

// Calls the global command name as a script would, push putting each argument on the stack: 0 (with the
// automatic id it returned in *made when made is given) or the error code. The stack is left empty.
template <typename P, typename... A>
int CallCommand(vmstateinfo *vm, const char *name, void **made, [[maybe_unused]] P push, A... args) {
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, name);
    GetTableValue(vm, -2);
    RemoveStackValue(vm, -2);
    (push(args), ...);
    int code = CallProtected(vm, int(sizeof...(args)), 1, 0);
    if (!code && made) *made = GetValueType(vm, -1) == VT_LIGHTUSERDATA ? GetUserData(vm, -1) : nullptr;
    SetStackTop(vm, 0);
    return code;
}

}  // namespace qv::scripttable
