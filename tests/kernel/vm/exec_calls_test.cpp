// Calls in the interpreter: script and native calls, tail calls, the frame and nesting limits, the native
// result protocol with the try instructions, Gosub subroutines and label jumps requested by commands.
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/host.h"
#include "tests/kernel/vm/exec_test.h"

namespace qv {
namespace {

class ExecCallTest : public ExecTest {};

TEST_F(ExecCallTest, RecursiveScriptCalls) {
    ASSERT_EQ(Run(R"(
        CLOSURE 0 fib
        SETGLOBAL 0 "fib"
        GETGLOBAL 0 "fib"
        LOADCONST 1 #20
        CALL 0 2 2
        RETURN 0 2 0
    .function fib
        .params 1
        .linedefined 1
        LT 1 0 #2
        JMP small
        GETGLOBAL 1 "fib"
        SUB 2 0 #1
        CALL 1 2 2
        GETGLOBAL 2 "fib"
        SUB 3 0 #2
        CALL 2 2 2
        ADD 1 1 2
        RETURN 1 2 0
    small:
        RETURN 0 2 0
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 6765);
}

// Wanted results: missing ones are nil, C = 0 keeps them all for the next call's B = 0.
TEST_F(ExecCallTest, ResultCounts) {
    ASSERT_EQ(Run(R"(
        CLOSURE 0 three
        CALL 0 1 5          ; four wanted: 1, 2, 3, nil
        CLOSURE 4 three
        CLOSURE 5 three
        CALL 5 1 0          ; all three, up to the top
        CALL 4 0 2          ; three(1, 2, 3): the arguments run up to the top
        RETURN 0 6 0
    .function three
        .linedefined 1
        LOADCONST 0 #1
        LOADCONST 1 #2
        LOADCONST 2 #3
        RETURN 0 4 0
    .end
    )"),
              0);
    ASSERT_EQ(ResultCount(), 5);
    EXPECT_EQ(Number(0), 1);
    EXPECT_EQ(Number(2), 3);
    EXPECT_EQ(Result(3).tag, VT_NIL);
    EXPECT_EQ(Number(4), 1);
}

TEST_F(ExecCallTest, VariableArgumentsInAZeroBasedTable) {
    ASSERT_EQ(Run(R"(
        CLOSURE 0 f
        LOADCONST 1 #1
        LOADCONST 2 #2
        LOADCONST 3 #3
        LOADCONST 4 #4
        LOADCONST 5 #5
        CALL 0 6 0
        RETURN 0 0 0
    .function f
        .params 2
        .vararg
        .linedefined 1
        GETTABLE 3 2 "n"
        GETTABLE 4 2 #0
        GETTABLE 5 2 #2
        MOVE 2 1 0
        RETURN 2 5 0
    .end
    )"),
              0);
    ASSERT_EQ(ResultCount(), 4);
    EXPECT_EQ(Number(0), 2);
    EXPECT_EQ(Number(1), 3);  // "n"
    EXPECT_EQ(Number(2), 3);
    EXPECT_EQ(Number(3), 5);
}

// A tail call reuses the frame: ten thousand of them stay far below the frame limit.
TEST_F(ExecCallTest, TailCallsReuseTheFrame) {
    ASSERT_EQ(Run(R"(
        CLOSURE 0 count
        SETGLOBAL 0 "count"
        GETGLOBAL 0 "count"
        LOADCONST 1 #10000
        LOADCONST 2 #0
        CALL 0 3 2
        RETURN 0 2 0
    .function count
        .params 2
        .linedefined 1
        EQ 1 0 #0
        JMP done
        GETGLOBAL 2 "count"
        SUB 3 0 #1
        ADD 4 1 #1
        TAILCALL 2 3 0
        RETURN 2 0 0
    done:
        RETURN 1 2 0
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 10000);
    EXPECT_LE(vm->framecount, 16);
}

int NativeCount = 0;  // what Results pushes: 1, 2, ... NativeCount
int NativeReturn = 0;  // what Results returns

int Results(vmstateinfo *vm) {
    for (int i = 1; i <= NativeCount; i++)
        PushNumber(vm, i);
    return NativeReturn;
}

// A native command returns a count of 0..999 results; the try instructions put 0 in front of them, or
// give an error code as the only result without raising or recording it.
TEST_F(ExecCallTest, NativeResultProtocol) {
    SetGlobalCommand("Results", Results);
    const struct {
        const char *op;
        int count, returned;
        std::vector<double> results;
    } cases[] = {
        {"CALL", 3, 3, {1, 2, 3}},
        {"CALL", 3, 1, {3}},
        {"CALL", 0, 0, {}},
        {"TRYCALL", 3, 3, {0, 1, 2, 3}},
        {"TRYCALL", 0, 0, {0}},
        {"TRYCALL", 2, ERR_WRONGUSAGE, {ERR_WRONGUSAGE}},
        {"TRYCALL", 0, -5, {-5}},
        // The mark of a long result list is an error code like any other when no count stands behind it.
        {"TRYCALL", 0, NATIVE_MANYRESULTS, {NATIVE_MANYRESULTS}},
    };
    for (const auto &c : cases) {
        NativeCount = c.count;
        NativeReturn = c.returned;
        LastError = 77;
        std::string text = std::string("GETGLOBAL 0 \"Results\"\n") + c.op + " 0 1 0\nRETURN 0 0 0\n";
        ASSERT_EQ(Run(text), 0) << c.op << " " << c.returned;
        ASSERT_EQ(ResultCount(), static_cast<int>(c.results.size())) << c.op << " " << c.returned;
        for (size_t i = 0; i < c.results.size(); i++)
            EXPECT_EQ(Number(static_cast<int>(i)), c.results[i]) << c.op << " " << c.returned;
        EXPECT_EQ(LastError, 0);  // cleared before the command, and a try-call records nothing
    }
    // The largest count.
    NativeCount = NativeReturn = 999;
    ASSERT_EQ(Run("GETGLOBAL 0 \"Results\"\nTRYCALL 0 1 0\nRETURN 0 0 0\n"), 0);
    ASSERT_EQ(ResultCount(), 1000);
    EXPECT_EQ(Number(999), 999);
    // A tail call keeps the convention.
    NativeCount = NativeReturn = 2;
    ASSERT_EQ(Run(R"(
        CLOSURE 0 f
        CALL 0 1 0
        RETURN 0 0 0
    .function f
        .linedefined 1
        GETGLOBAL 0 "Results"
        TRYTAILCALL 0 1 0
        RETURN 0 0 0
    .end
    )"),
              0);
    ASSERT_EQ(ResultCount(), 3);
    EXPECT_EQ(Number(0), 0);
    EXPECT_EQ(Number(2), 2);
}

int HandledCode = 0;

// Outside the try convention an error code is a command error: raised, or only recorded with raising
// switched off, or handed to the script's error handler.
TEST_F(ExecCallTest, CommandErrors) {
    SetGlobalCommand("Results", Results);
    const char *text = R"(
        GETGLOBAL 0 "Results"
        CALL 0 1 3
        LOADCONST 2 "after"
        RETURN 0 4 0
    )";
    NativeCount = 1;
    NativeReturn = ERR_WRONGUSAGE;
    EXPECT_EQ(Run(text), ERR_WRONGUSAGE);
    EXPECT_EQ(LastError, ERR_WRONGUSAGE);
    EXPECT_EQ(TerminatePending, 1);  // raised at the outermost level: the program ends
    TerminatePending = 0;

    RaiseErrors = 0;
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(LastError, ERR_WRONGUSAGE);
    EXPECT_EQ(Result(0).tag, VT_NIL);  // no results
    EXPECT_EQ(Text(2), "after");
    RaiseErrors = 1;

    HandledCode = 0;
    ErrorHandlerRef = 1;
    VmHost.callerrorhandler = [](vmstateinfo *, int code) {
        HandledCode = code;
        return 0;
    };
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(HandledCode, ERR_WRONGUSAGE);
    EXPECT_EQ(Text(2), "after");
    EXPECT_EQ(ErrorHandlerRunning, 0);
}

TEST_F(ExecCallTest, CallingANonFunctionNamesTheVariable) {
    EXPECT_EQ(Run("LOADCONST 0 #1\nCALL 0 1 1\nRETURN 0 1 0"), ERR_FUNCDECLA);
    EXPECT_STREQ(ErrorString, "?\?()");
    EXPECT_EQ(Run(".local handler 0 2\nGETGLOBAL 0 \"nothing\"\nCALL 0 1 1\nRETURN 0 1 0"), ERR_FUNCDECLA);
    EXPECT_STREQ(ErrorString, "handler()");
}

// Script frames stop at 4096 with the stack error; the VM is usable afterwards.
TEST_F(ExecCallTest, FrameLimit) {
    const char *text = R"(
        CLOSURE 0 deep
        SETGLOBAL 0 "deep"
        GETGLOBAL 0 "deep"
        LOADCONST 1 #0
        CALL 0 2 2
        RETURN 0 2 0
    .function deep
        .params 1
        .linedefined 1
        SETGLOBAL 0 "depth"
        LT 0 0 #4093
        JMP done
        GETGLOBAL 1 "deep"
        ADD 2 0 #1
        CALL 1 2 2
        RETURN 1 2 0
    done:
        RETURN 0 2 0
    .end
    )";
    // The base frame, the main function and deep(0) ... deep(4093) fill 4096 frames.
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(Number(0), 4093);
    std::string deeper = text;
    deeper.replace(deeper.find("#4093"), 5, "#4094");
    EXPECT_EQ(Run(deeper), ERR_STACK);
    EXPECT_EQ(GlobalNumber("depth"), 4093);
    EXPECT_EQ(vm->framecount, MAX_FRAME_COUNT);
    ASSERT_EQ(Run(text), 0);
}

// A native command calling a script function that calls the command again: the native nesting stops at
// 200 with the stack error.
int Reenter(vmstateinfo *vm) {
    NativeCount++;
    vmvalueinfo *f = PushNil(vm);
    *f = *GetField(vm, TableOf(&vm->globals), "again");
    CallValue(vm, f, 0);
    return 0;
}

TEST_F(ExecCallTest, NativeNestingLimit) {
    SetGlobalCommand("Reenter", Reenter);
    NativeCount = 0;
    EXPECT_EQ(Run(R"(
        CLOSURE 0 again
        SETGLOBAL 0 "again"
        GETGLOBAL 0 "Reenter"
        CALL 0 1 1
        RETURN 0 1 0
    .function again
        .linedefined 1
        GETGLOBAL 0 "Reenter"
        CALL 0 1 1
        RETURN 0 1 0
    .end
    )"),
              ERR_STACK);
    // The main chunk's own call counts as the first nesting level.
    EXPECT_EQ(NativeCount, MAX_NATIVE_CALLS - 1);
}

// Gosub: the stack holds 4096 returns; one more raises 1066. A subroutine nests by pushing again.
TEST_F(ExecCallTest, GosubDepth) {
    const char *text = R"(
        LOADCONST 0 #0
        JMP.gosub sub
        RETURN 0 2 0
    sub:
        ADD 0 0 #1
        LT 0 0 #4096
        JMP unwind
        JMP.gosub sub
    unwind:
        RETURN 0 0 1
    )";
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(Number(0), 4096);
    EXPECT_EQ(GosubDepth, 0);
    std::string deeper = text;
    deeper.replace(deeper.find("#4096"), 5, "#4097");
    EXPECT_EQ(Run(deeper), ERR_INTERNAL);
    GosubDepth = 0;
    // Jump flags 1 and 3 make plain jumps (offset 0 here).
    EXPECT_EQ(Run(".word 0x5FFFFFDB\nRETURN 0 0 1"), ERR_RETWOGOSUB);
    EXPECT_EQ(Run(".word 0xDFFFFFDB\nRETURN 0 0 1"), ERR_RETWOGOSUB);
    EXPECT_EQ(Run(".word 0xA000001B\nRETURN 0 1 0\nRETURN 0 0 1"), 0);  // flags 2, offset +1
}

TEST_F(ExecCallTest, GosubReturnsStayInTheirFunction) {
    EXPECT_EQ(Run("RETURN 0 0 1"), ERR_RETWOGOSUB);
    // A return in another function is refused, and the entry stays for its own function.
    EXPECT_EQ(Run(R"(
        JMP.gosub sub
        RETURN 0 1 0
    sub:
        CLOSURE 0 f
        CALL 0 1 1
        RETURN 0 0 1
    .function f
        .linedefined 1
        RETURN 0 0 1
    .end
    )"),
              ERR_RETWOGOSUB);
    EXPECT_EQ(GosubDepth, 1);
    GosubDepth = 0;
    // The stack survives a function return.
    ASSERT_EQ(Run(R"(
        CLOSURE 0 f
        CALL 0 1 1
        LOADCONST 0 "back"
        RETURN 0 2 0
    .function f
        .linedefined 1
        JMP.gosub sub
        RETURN 0 1 0
    sub:
        RETURN 0 1 0
    .end
    )"),
              0);
    EXPECT_EQ(GosubDepth, 1);
    GosubDepth = 0;
}

int LabelIndex = 0;
int LabelMode = -1;  // what EnterLabel returns on its first call; later calls return 0

int EnterLabel(vmstateinfo *) {
    NativeCount++;
    if (NativeCount > 1) return 0;
    LabelJumpOffset = LabelIndex - CallPcIndex;
    return LabelMode;
}

// A command enters a label of the main chunk as a subroutine: -1 returns after the call, -2 runs the
// instruction before the call and the call again.
TEST_F(ExecCallTest, LabelJumps) {
    SetGlobalCommand("EnterLabel", EnterLabel);
    const char *text = R"(
        LOADCONST 0 #0          ; 0: visits of the label
        GETGLOBAL 1 "EnterLabel"
        CALL 1 1 2              ; 2: a label jump returns no value
        RETURN 0 3 0
    label:
        ADD 0 0 #1              ; 4
        RETURN 0 0 1
    )";
    LabelIndex = 4;
    LabelMode = -1;
    NativeCount = 0;
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(Number(0), 1);
    EXPECT_EQ(Result(1).tag, VT_NIL);
    EXPECT_EQ(NativeCount, 1);
    EXPECT_EQ(GosubDepth, 0);

    LabelMode = -2;
    NativeCount = 0;
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(Number(0), 1);
    EXPECT_EQ(NativeCount, 2);
    EXPECT_EQ(Result(1).tag, VT_NIL);  // the second call returned nothing

    // Targets outside the code, and label jumps anywhere but in the main chunk, are refused.
    LabelMode = -1;
    for (int index : {-1, 6, 1000000}) {
        LabelIndex = index;
        NativeCount = 0;
        EXPECT_EQ(Run(text), ERR_BADBYTECODE) << index;
    }
    LabelIndex = 0;
    NativeCount = 0;
    EXPECT_EQ(Run(R"(
        CLOSURE 0 f
        CALL 0 1 1
        RETURN 0 1 0
    .function f
        .linedefined 3
        GETGLOBAL 0 "EnterLabel"
        CALL 0 1 1
        RETURN 0 1 0
    .end
    )"),
              ERR_LABINFUNC);
    EXPECT_EQ(GosubDepth, 0);
}

}  // namespace
}  // namespace qv
