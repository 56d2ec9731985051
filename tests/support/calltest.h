// Tests of a script library call its commands as a script does: by their global names, through a
// protected call with the arguments on the stack, reading back the results or the error code. The one
// fixture of the library tests (string, math, memblock, dos, system).
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kernel/vm/api.h"
#include "tests/kernel/commandtest.h"

namespace qv::calltest {

// An argument or a result: nil, a number, a string, a light userdata, or a table given as its fields.
struct value {
    int type = VT_NIL;
    double number = 0;
    std::string text;
    void *pointer = nullptr;
    std::vector<std::pair<value, value>> fields;  // tables: key, value

    value() = default;
    value(double n) : type(VT_NUMBER), number(n) {}
    value(int n) : type(VT_NUMBER), number(n) {}
    value(const char *s) : type(VT_STRING), text(s) {}
    value(std::string s) : type(VT_STRING), text(std::move(s)) {}
    static value Nil() { return value(); }
    static value Pointer(void *p) {
        value v;
        v.type = VT_LIGHTUSERDATA;
        v.pointer = p;
        return v;
    }
    // A table with the given fields, e.g. Table({{"items", 2}}).
    static value Table(std::initializer_list<std::pair<value, value>> fields) {
        value v;
        v.type = VT_TABLE;
        v.fields = fields;
        return v;
    }
    // A table with the values at 0, 1, 2, ...
    static value Array(std::initializer_list<value> items) {
        value v;
        v.type = VT_TABLE;
        int i = 0;
        for (const value &item : items)
            v.fields.emplace_back(value(i++), item);
        return v;
    }

    bool operator==(const value &o) const {
        if (type != o.type) return false;
        if (type == VT_NUMBER) return number == o.number || (number != number && o.number != o.number);
        if (type == VT_STRING) return text == o.text;
        if (type == VT_LIGHTUSERDATA) return pointer == o.pointer;
        return true;
    }
};

inline std::ostream &operator<<(std::ostream &out, const value &v) {
    if (v.type == VT_NUMBER) return out << v.number;
    if (v.type == VT_STRING) return out << '"' << v.text << '"';
    if (v.type == VT_LIGHTUSERDATA) return out << "<pointer " << v.pointer << ">";
    return out << "<type " << v.type << ">";
}

class CallTest : public CommandTest {
  protected:
    // Registers a library's commands as globals, as the start-up does.
    void InitLibrary(int (*init)(vmstateinfo *vm)) {
        PushStackValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(init(vm), 0);
        SetStackTop(vm, 0);
    }

    void Push(const value &v) {
        switch (v.type) {
            case VT_NUMBER:
                PushNumber(vm, v.number);
                break;
            case VT_STRING:
                PushByteString(vm, v.text.data(), v.text.size());
                break;
            case VT_LIGHTUSERDATA:
                PushLightUserData(vm, v.pointer);
                break;
            case VT_TABLE:
                PushNewTable(vm);
                for (const auto &[key, item] : v.fields) {
                    Push(key);
                    Push(item);
                    SetTableValueRaw(vm, -3);
                }
                break;
            default:
                PushNil(vm);
        }
    }

    // Reads the value at index; a table keeps its values at 0, 1, 2, ... up to the first nil.
    value Read(int index) {
        value v;
        v.type = GetValueType(vm, index);
        if (v.type == VT_NUMBER) v.number = GetNumberValue(vm, index);
        if (v.type == VT_STRING) v.text.assign(GetStringValue(vm, index), GetStringLength(vm, index));
        if (v.type == VT_LIGHTUSERDATA) v.pointer = GetUserData(vm, index);
        if (v.type == VT_TABLE) {
            int t = AbsoluteIndex(vm, index);
            for (int i = 0;; i++) {
                GetTableIndexRaw(vm, t, i);
                bool present = GetValueType(vm, -1) != VT_NIL;
                if (present) v.fields.emplace_back(value(i), Read(-1));
                SetStackTop(vm, -2);
                if (!present) break;
            }
        }
        return v;
    }

    // Pushes the command name (as the script names it; globals are stored lower-cased) as a function value.
    void PushCommand(const char *name) {
        std::string global(name);
        for (char &c : global)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        PushString(vm, global.c_str());
        GetTableValue(vm, VM_GLOBALS_INDEX);
        EXPECT_EQ(GetValueType(vm, -1), VT_FUNCTION) << name;
    }

    // Calls the command name with the arguments pushargs pushes (it returns their count), keeping nresults
    // results (-1: all) on the stack from index 1, for values a test calls or compares further; the stack
    // is emptied first. 0, or the error code.
    int CallCommand(const char *name, const std::function<int()> &pushargs, int nresults) {
        SetStackTop(vm, 0);
        PushCommand(name);
        int nargs = pushargs ? pushargs() : 0;
        return CallProtected(vm, nargs, nresults, 0);
    }
    int CallKeep(const char *name, const std::vector<value> &args) {
        return CallCommand(
            name,
            [&] {
                for (const value &a : args)
                    Push(a);
                return static_cast<int>(args.size());
            },
            -1);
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

    // Calls the command name with args: 0 with its results in *results, or the error code.
    int Call(const char *name, const std::vector<value> &args, std::vector<value> *results = nullptr) {
        int code = CallKeep(name, args);
        if (results != nullptr) {
            results->clear();
            for (int i = 1; code == 0 && i <= GetStackTop(vm); i++)
                results->push_back(Read(i));
        }
        SetStackTop(vm, 0);
        return code;
    }

    // The single result of a call that must succeed.
    value One(const char *name, const std::vector<value> &args) {
        std::vector<value> results;
        int code = Call(name, args, &results);
        EXPECT_EQ(code, 0) << name;
        EXPECT_EQ(results.size(), 1u) << name;
        return results.empty() ? value() : results[0];
    }

    // Readers of the results a call kept on the stack.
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

}  // namespace qv::calltest
