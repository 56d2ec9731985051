// Program control and errors: End, ExitOnError, the script's error handler, Error, Assert, GetLastError,
// GetErrorName and the switches.
#include "kernel/vm/api.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

// A handler that prints its four arguments on one line.
const std::string kPrintingHandler = R"(
.function handler
    .params 4
    GETGLOBAL 4 "consoleprint"
    MOVE 5 0 0
    MOVE 6 1 0
    MOVE 7 2 0
    MOVE 8 3 0
    CALL 4 5 1
    RETURN 0 1 0
.end
)";

const std::string kInstallHandler = "CLOSURE 9 handler\n" + CallText(10, "raiseonerror", {"R9"});

TEST_F(SystemTest, EndSetsTheExitStatusAndStopsWhateverTheErrorSettings) {
    struct {
        const char *what;
        std::string before;
        std::string end;
        int status;
    } cases[] = {
        {"plain", "", CallText(0, "end", {"#5"}), 5},
        {"no code", "", CallText(0, "end", {}), 0},
        {"truncated", "", CallText(0, "end", {"#2.9"}), 2},
        // Errors only recorded: the abort must still end the run with its status.
        {"errors recorded", CallText(0, "exitonerror", {"#0"}), CallText(0, "end", {"#7"}), 7},
        // The handler is for errors; ending the program is none.
        {"handler installed", kInstallHandler, CallText(0, "end", {"#3"}), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExitCode = -1;
        EXPECT_EQ(Run(kPrintingHandler + c.before + c.end + CallText(0, "consoleprint", {"\"after\""})),
                  ERR_USERABORT);
        EXPECT_EQ(ExitCode, c.status);
        EXPECT_EQ(out, "");
        Run(CallText(0, "raiseonerror", {"nil"}) + CallText(0, "exitonerror", {"#1"}));
    }
}

// The call instruction of CallText's text made a TRYCALL, which hands the command's code back as a result.
std::string Try(std::string text) {
    text.insert(text.rfind("CALL "), "TRY");
    return text;
}

// A function name that calls End(7).
std::string EnderFunction(const std::string &name) {
    return ".function " + name + "\n" + CallText(0, "end", {"#7"}) + "RETURN 0 1 0\n.end\n";
}

// A function that calls ForEach({1, 2}, ender) with TRYCALL.
std::string TryForEachFunction(const std::string &name) {
    return ".function " + name + "\n.params 4\n" + EnderFunction("ender") +
           CallText(5, "pack", {"#1", "#2"}, 1) + "CLOSURE 6 ender\n" +
           Try(CallText(7, "foreach", {"R5", "R6"})) + "RETURN 0 1 0\n.end\n";
}

// End inside a callback ends the run with its status at any depth, whether the command that called the
// callback was called with CALL or with TRYCALL.
TEST_F(SystemTest, EndInsideCallbacksEndsTheRunWithItsStatus) {
    struct {
        const char *what;
        std::string functions;  // callee defined as the function "callback"
        std::string call;       // uses the table in R8 and the callback in R9
        bool trytoo;            // the call also made a TRYCALL
    } cases[] = {
        {"ForEach", EnderFunction("callback"), CallText(0, "foreach", {"R8", "R9"}), true},
        {"Sort", EnderFunction("callback"), CallText(0, "sort", {"R8", "R9"}), true},
        {"ForEach in ForEach", TryForEachFunction("callback"), CallText(0, "foreach", {"R8", "R9"}), true},
        {"Sort in ForEach", TryForEachFunction("callback"), CallText(0, "sort", {"R8", "R9"}), true},
        {"error handler", TryForEachFunction("callback"),
         CallText(0, "raiseonerror", {"R9"}) + CallText(0, "error", {"\"x\""}), false},
    };
    for (const auto &c : cases) {
        for (bool trycall : {false, true}) {
            if (trycall && !c.trytoo) continue;
            SCOPED_TRACE(testing::Message() << c.what << (trycall ? " with TRYCALL" : ""));
            ExitCode = -1;
            std::string script = c.functions + CallText(8, "pack", {"#2", "#1"}, 1) + "CLOSURE 9 callback\n" +
                                 (trycall ? Try(c.call) : c.call) +
                                 CallText(0, "consoleprint", {"\"after\""});
            EXPECT_EQ(Run(script), ERR_USERABORT);
            EXPECT_EQ(ExitCode, 7);
            EXPECT_EQ(out, "");
            Run(CallText(0, "raiseonerror", {"nil"}));
        }
    }
}

TEST_F(SystemTest, ErrorHandlerGetsCodeTextFunctionAndLineAndTheScriptGoesOn) {
    std::string script = kPrintingHandler + kInstallHandler + ".line 7\n" +
                         CallText(0, "error", {"\"boom\""}) + ".line 8\n" +
                         CallText(0, "consoleprint", {"\"after\""});
    EXPECT_EQ(Run(script), 0);
    EXPECT_EQ(out, "1239 boom Error 7\nafter\n");
    EXPECT_EQ(std::string(ErrorFunctionName), "----");
    EXPECT_EQ(CurrentErrorLine, -1);
    EXPECT_EQ(CallbackNesting, 0);

    // Removed again: the next error ends the script.
    EXPECT_EQ(Run(CallText(0, "raiseonerror", {"nil"}) + CallText(0, "error", {"\"stop\""}) +
                  CallText(0, "consoleprint", {"\"after\""})),
              ERR_ERRORCALLED);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ErrorHandlerRef, -1);
}

TEST_F(SystemTest, AnErrorInsideTheHandlerEndsTheScriptWithThatError) {
    std::string script = R"(
.function handler
    .params 4
)" + CallText(4, "error", {"\"inner\""}) +
                         "RETURN 0 1 0\n.end\n" + kInstallHandler + CallText(0, "assert", {"#0"}) +
                         CallText(0, "consoleprint", {"\"after\""});
    EXPECT_EQ(Run(script), ERR_ERRORCALLED);
    EXPECT_EQ(Message(ERR_ERRORCALLED), "inner");
    EXPECT_EQ(out, "");
}

TEST_F(SystemTest, ShutdownReleasesTheHandlerOnce) {
    Run(kPrintingHandler + kInstallHandler);
    int ref = ErrorHandlerRef;
    ASSERT_GE(ref, 3);
    FreeSystemObjects(vm);
    FreeSystemObjects(vm);
    EXPECT_EQ(ErrorHandlerRef, -1);
    // A key released twice would be handed out twice.
    PushNumber(vm, 1);
    EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), ref);
    PushNumber(vm, 2);
    EXPECT_NE(CreateReference(vm, VM_REGISTRY_INDEX), ref);
}

TEST_F(SystemTest, RecordedErrorsAreAskedForWithGetLastError) {
    std::string script = CallText(0, "exitonerror", {"#0"}) + CallText(0, "error", {"\"soft\""}) +
                         "GETGLOBAL 0 \"consoleprint\"\n" + "GETGLOBAL 1 \"getlasterror\"\nCALL 1 1 2\n" +
                         "GETGLOBAL 2 \"getlasterror\"\nCALL 2 1 2\nCALL 0 3 1\n" +
                         CallText(0, "getlasterror", {}, 1) + CallText(1, "consoleprint", {"R0"}) +
                         CallText(0, "geterrorname", {"#1493"}, 1) + CallText(1, "consoleprint", {"R0"});
    EXPECT_EQ(Run(script), 0);
    // The second GetLastError still sees the error: only other commands clear it.
    EXPECT_EQ(out, "1239 1239\n0\nAssertion failed!\n");
    EXPECT_EQ(RaiseErrors, 0);
}

TEST_F(SystemTest, AssertFailsOnNilAndZeroOnlyAndNotAtAllWithNoDebug) {
    struct {
        const char *value;
        int nodebug;
        int code;
        const char *printed;
    } cases[] = {
        {"#0", 0, ERR_ASSERTFAILED, ""},
        {"nil", 0, ERR_ASSERTFAILED, ""},
        {"\"\"", 0, 0, "\n"},
        {"#5", 0, 0, "5\n"},
        {"\"0\"", 0, 0, "0\n"},
        {"#0", 1, 0, "Nil\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        NoDebug = c.nodebug;
        EXPECT_EQ(Run(CallText(0, "assert", {c.value}, 1) + CallText(1, "consoleprint", {"R0"})), c.code);
        EXPECT_EQ(out, c.printed);
    }
}

TEST_F(SystemTest, ErrorCarriesItsMessageAsTheErrorText) {
    EXPECT_EQ(Run(CallText(0, "error", {"\"disk full: 50%\""})), ERR_ERRORCALLED);
    EXPECT_EQ(Message(ERR_ERRORCALLED), "disk full: 50%");
}

TEST_F(SystemTest, LegacyControlSetsItsTwoSwitchesByAnyCase) {
    EXPECT_EQ(LegacySingleMusic, 1);  // on from the library's start
    EXPECT_EQ(Run(CallText(0, "legacycontrol", {"\"SingleMusic\"", "#0"}) +
                  CallText(0, "legacycontrol", {"\"LINEBASEDSHAPES\"", "#1"})),
              0);
    EXPECT_EQ(LegacySingleMusic, 0);
    EXPECT_EQ(LegacyLineBasedShapes, 1);
    EXPECT_EQ(Run(CallText(0, "legacycontrol", {"\"fastdraw\"", "#1"})), ERR_UNKNOWNTAG);
    EXPECT_EQ(Message(ERR_UNKNOWNTAG), "Unknown tag fastdraw!");
}

TEST_F(SystemTest, SwitchesOfTraceAndLineHook) {
    EXPECT_EQ(Run(CallText(0, "debugoutput", {"#1"}) + CallText(0, "disablelinehook", {})), 0);
    EXPECT_EQ(CallTraceEnabled, 1);
    EXPECT_EQ(LineHookDisabled, 1);
    CallTraceEnabled = 0;
    EXPECT_EQ(Run(CallText(0, "enablelinehook", {})), 0);
    EXPECT_EQ(LineHookDisabled, 0);
    EXPECT_EQ(Run(CallText(0, "enablelinehook", {"#1"})), ERR_TOOMANYARGS);
}

TEST_F(SystemTest, DebugStrDebugValAndDebugPrintAreOneCommand) {
    commandfunc functions[3];
    const char *names[3] = {"debugstr", "debugval", "debugprint"};
    for (int i = 0; i < 3; i++) {
        PushString(vm, names[i]);
        GetTableValue(vm, VM_GLOBALS_INDEX);
        functions[i] = GetNativeFunction(vm, -1);
        SetStackTop(vm, 0);
    }
    EXPECT_NE(functions[0], nullptr);
    EXPECT_EQ(functions[0], functions[1]);
    EXPECT_EQ(functions[1], functions[2]);
    EXPECT_EQ(FindCommandName("debugval"), std::string("DebugVal"));
}

}  // namespace
}  // namespace qv
