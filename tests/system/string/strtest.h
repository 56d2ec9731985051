// Tests of the string library: its commands called by their global names as a script calls them, with the
// library's default encoding reset around every test.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/vm/api.h"
#include "system/string/encoding.h"
#include "system/string/stringlib.h"
#include "tests/system/math/calltest.h"

namespace qv::strtest {

using calltest::value;

class StringTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        UTF8Mode = 1;
        ResetDefaultStringEncoding();
        InitLibrary(InitStringLibrary);
    }
    void TearDown() override {
        ResetDefaultStringEncoding();
        UTF8Mode = 1;
        CallTest::TearDown();
    }

    // Pushes the command as a function value (globals are stored lower-cased).
    void PushCommand(const char *name) {
        std::string global(name);
        for (char &c : global)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        PushString(vm, global.c_str());
        GetTableValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(GetValueType(vm, -1), VT_FUNCTION) << name;
    }

    // As Call, but the results stay on the stack from index 1, for values a test calls or compares
    // further: 0, or the error code.
    int CallKeep(const char *name, const std::vector<value> &args) {
        SetStackTop(vm, 0);
        PushCommand(name);
        for (const value &a : args)
            Push(a);
        return CallProtected(vm, static_cast<int>(args.size()), -1, 0);
    }
};

}  // namespace qv::strtest
