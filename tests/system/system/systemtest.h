// Tests of the system library's commands run as a script runs them: assembler text loaded as a chunk and
// called protected, with the system library and ToString registered as globals and standard output
// captured.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errors.h"
#include "kernel/objects.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/host.h"
#include "system/string/tostring.h"
#include "system/system/library.h"
#include "tests/support/calltest.h"
#include "tests/support/loadasm.h"

namespace qv {

// Assembler lines that call the global fn in register r with the arguments in the registers after it:
// "#5", "\"text\"" or nil as constants, "R3" copied from a register, "@name" the global name. The results
// go to r, r + 1, ...
inline std::string CallText(int r, const std::string &fn, std::initializer_list<std::string> args,
                            int results = 0) {
    std::string text = "GETGLOBAL " + std::to_string(r) + " \"" + fn + "\"\n";
    int n = r + 1;
    for (const std::string &a : args) {
        std::string reg = std::to_string(n++);
        if (a == "nil")
            text += "LOADNIL " + reg + " " + reg + " 0\n";
        else if (a[0] == 'R')
            text += "MOVE " + reg + " " + a.substr(1) + " 0\n";
        else if (a[0] == '@')
            text += "GETGLOBAL " + reg + " \"" + a.substr(1) + "\"\n";
        else
            text += "LOADCONST " + reg + " " + a + "\n";
    }
    text += "CALL " + std::to_string(r) + " " + std::to_string(args.size() + 1) + " " +
            std::to_string(results + 1) + "\n";
    return text;
}

class SystemTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        ResetSystemGlobals();
        PushStackValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(InitSystemLibrary(vm), 0);
        static const commandinfo tostring[] = {{"ToString", ToString}, {nullptr, nullptr}};
        RegisterCommands(vm, nullptr, tostring, 0);
        SetStackTop(vm, 0);
        // Error lines count in the script itself.
        SetErrorContextSource([](vmstateinfo *, errorcontextinfo *out) {
            *out = {"test.qvs", 1, 1, CurrentErrorLine, ErrorFunctionName, "@test.qvs", nullptr, nullptr};
        });
    }
    void TearDown() override {
        FreeSystemObjects(vm);
        CallTest::TearDown();
        FreeCommandTables();
        SetErrorContextSource(nullptr);
        ResetSystemGlobals();
    }
    static void ResetSystemGlobals() {
        NoDebug = 0;
        CallTraceEnabled = 0;
        ExitCode = 0;
        LineHookDisabled = 0;
    }

    // Runs the script (its last line need not return) and returns the code that ended it, 0 for a normal
    // end; its standard output is in out.
    int Run(const std::string &script) {
        std::string message;
        EXPECT_EQ(LoadAsm(vm, script + "RETURN 0 1 0\n", &message, "@test.qvs"), 0) << message;
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        int code = CallProtected(vm, 0, 0, 0);
        std::fflush(stdout);
        out = ::testing::internal::GetCapturedStdout();
        SetStackTop(vm, 0);
        TerminatePending = 0;
        return code;
    }

    std::string out;
};

}  // namespace qv
