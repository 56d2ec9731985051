// Tests of the command layer run as a script command does: inside a native command called through the
// stack interface with its arguments, where a raised error unwinds to the protected call that made it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "kernel/applet.h"
#include "kernel/command.h"
#include "kernel/errors.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/host.h"

namespace qv {

class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        InstallCommandHost();
        vm = OpenVm();
        ASSERT_NE(vm, nullptr);
    }
    void TearDown() override {
        CloseVm(vm);
        ResetGlobals();
    }
    static void ResetGlobals() {
        VmHost = {};
        RaiseErrors = 1;
        CallbackNesting = 0;
        TerminatePending = 0;
        LastError = 0;
        ErrorHandlerRef = -1;
        ResetErrorFunction();
        std::strcpy(ErrorSourceName, "?");
        SetErrorString("");
        SetErrorNumber(0);
        CurrentApplet = nullptr;
    }

    // Calls body inside a native command whose arguments pushargs pushes (it returns their count): 0, or
    // the code that ended the call. The stack is back as it was either way.
    int InCommand(const std::function<int()> &pushargs, const std::function<void()> &body) {
        static const std::function<void()> *current;
        current = &body;
        int top = GetStackTop(vm);
        PushNativeClosure(
            vm,
            [](vmstateinfo *) {
                (*current)();
                return 0;
            },
            0);
        int nargs = pushargs();
        int code = CallProtected(vm, nargs, 0, 0);
        EXPECT_EQ(GetStackTop(vm), top);
        return code;
    }
    int InCommand(const std::function<void()> &body) {
        return InCommand([] { return 0; }, body);
    }

    // Inside a command: the code that operation raises (0 for none), in the command's own frame, which
    // goes on afterwards with its stack as it was.
    int Raised(const std::function<void()> &operation) {
        return RunProtected(
            vm, [](vmstateinfo *, void *data) { (*static_cast<const std::function<void()> *>(data))(); },
            const_cast<std::function<void()> *>(&operation));
    }

    // The message of the error just raised, as the error report shows it.
    static std::string Message(int code) {
        char text[1024];
        GetErrorText(code, text, sizeof text);
        return text;
    }

    vmstateinfo *vm = nullptr;
};

}  // namespace qv
