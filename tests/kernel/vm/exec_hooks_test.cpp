// Hooks in the instruction cycle and in calls, stopping the loop, and the call trace.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "tests/kernel/vm/exec_test.h"

namespace qv {
namespace {

std::vector<int> Seen;  // lines or events the hook saw
int StopAfter = 0;      // the hook raises ERR_USERABORT at this many calls (0: never)
bool TerminateInHook = false;

void RecordHook(vmstateinfo *, vmdebuginfo *record, int *code) {
    Seen.push_back(record->event == HOOK_LINE ? record->currentline : record->event);
    if (StopAfter != 0 && static_cast<int>(Seen.size()) >= StopAfter) {
        if (TerminateInHook) {
            TerminatePending = 1;
        } else {
            *code = ERR_WRONGUSAGE;
        }
    }
}

class ExecHookTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        Seen.clear();
        StopAfter = 0;
        TerminateInHook = false;
    }
    void TearDown() override {
        vm->hook = nullptr;
        vm->hookmask = 0;
        ExecTest::TearDown();
    }
    // As SetHook does it: the next line event only starts line tracking.
    void SetHook(int mask, int count = 0) {
        vm->hook = RecordHook;
        vm->hookmask = static_cast<uint8_t>(mask);
        vm->basehookcount = vm->hookcount = count;
        vm->hooksinitialised = 0;
    }
};

// Line events come for a new line and for a jump backwards; the first one after setting the hook only
// starts the tracking.
TEST_F(ExecHookTest, LineEvents) {
    SetHook(HOOKMASK_LINE);
    ASSERT_EQ(Run(R"(
    .line 1
        LOADCONST 0 #0
    .line 2
        LOADCONST 1 #3
    .line 3
    loop:
        ADD 0 0 #1
        SUB 1 1 #1
        LT 1 #0 1
        JMP loop
    .line 4
        RETURN 0 2 0
    )"),
              0);
    EXPECT_EQ(Number(0), 3);
    EXPECT_EQ(Seen, (std::vector<int>{2, 3, 3, 3, 4}));
    EXPECT_EQ(vm->hooksinitialised, 1);
    // A function called later reports its lines from its first instruction.
    Seen.clear();
    ASSERT_EQ(Run(".line 7\nLOADCONST 0 #0\n.line 8\nRETURN 0 2 0"), 0);
    EXPECT_EQ(Seen, (std::vector<int>{7, 8}));
}

// A called function reports its lines from its first instruction; back in the caller, the rest of the call's
// line gives no new event.
TEST_F(ExecHookTest, LineEventsAcrossACall) {
    SetHook(HOOKMASK_LINE);
    ASSERT_EQ(Run(R"(
    .line 1
        CLOSURE 0 f
    .line 2
        CALL 0 1 2
        ADD 0 0 #1
    .line 3
        RETURN 0 2 0
    .function f
        .linedefined 9
    .line 10
        LOADCONST 0 #4
    .line 11
        RETURN 0 2 0
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 5);
    EXPECT_EQ(Seen, (std::vector<int>{2, 10, 11, 3}));
}

TEST_F(ExecHookTest, CountEvents) {
    SetHook(HOOKMASK_COUNT, 3);
    ASSERT_EQ(Run("LOADCONST 0 #1\nLOADCONST 0 #2\nLOADCONST 0 #3\nLOADCONST 0 #4\nLOADCONST 0 #5\n"
                  "LOADCONST 0 #6\nLOADCONST 0 #7\nRETURN 0 2 0"),
              0);
    EXPECT_EQ(Seen, (std::vector<int>{HOOK_COUNT, HOOK_COUNT}));  // after the 3rd and the 6th
}

TEST_F(ExecHookTest, CallAndReturnEventsCountLostTailCalls) {
    SetHook(HOOKMASK_CALL | HOOKMASK_RETURN);
    ASSERT_EQ(Run(R"(
        CLOSURE 0 f
        CALL 0 1 2
        RETURN 0 2 0
    .function f
        .linedefined 1
        CLOSURE 0 g
        TAILCALL 0 1 0
        RETURN 0 0 0
    .function g
        .linedefined 2
        LOADCONST 0 #9
        RETURN 0 2 0
    .end
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 9);
    EXPECT_EQ(Seen,
              (std::vector<int>{HOOK_CALL, HOOK_CALL, HOOK_CALL, HOOK_RETURN, HOOK_TAILRETURN, HOOK_RETURN}));
}

// A hook reports an error through its code; a pending termination makes any hook raise 1003.
TEST_F(ExecHookTest, HooksStopTheScript) {
    const char *endless = "loop:\nADD 0 0 #1\nJMP loop\nRETURN 0 1 0\n";
    SetHook(HOOKMASK_COUNT, 1);
    StopAfter = 100;
    EXPECT_EQ(Run(endless), ERR_WRONGUSAGE);
    Seen.clear();
    TerminateInHook = true;
    EXPECT_EQ(Run(endless), ERR_USERABORT);
    TerminatePending = 0;
}

// A numeric loop with a nil step counts 0 as a step at or below 0: from a start at or above the limit it
// never ends.
TEST_F(ExecHookTest, ForLoopWithNilStepNeverEnds) {
    SetHook(HOOKMASK_COUNT, 1);
    StopAfter = 10000;
    EXPECT_EQ(Run(R"(
        LOADCONST 1 #5
        LOADCONST 2 #5
        LOADNIL 3 3 0
        JMP test
    body:
        ADD 0 0 #1
    test:
        FORLOOP 1 body
        RETURN 0 2 0
    )"),
              ERR_WRONGUSAGE);
}

int End(vmstateinfo *) {
    TerminatePending = 1;
    return 0;
}

// A pending termination stops the loop after the instruction: the run ends as an abort without results,
// every frame it entered is left and its upvalues are closed.
TEST_F(ExecHookTest, TerminationLeavesEveryFrame) {
    SetGlobalCommand("End", End);
    ASSERT_EQ(Run(R"(
        CLOSURE 0 f
        CALL 0 1 1
        LOADCONST 0 "not reached"
        RETURN 0 2 0
    .function f
        .linedefined 1
        LOADCONST 0 #5
        CLOSURE 1 g
        SETGLOBAL 1 "keep"
        GETGLOBAL 2 "End"
        CALL 2 1 1
        RETURN 0 1 0
    .function g
        .upval x reg 0
        .linedefined 2
        GETUPVALUE 0 0 0
        RETURN 0 2 0
    .end
    .end
    )"),
              ERR_USERABORT);
    EXPECT_EQ(ResultCount(), 0);
    EXPECT_EQ(vm->openupvalues, nullptr);
    // The loop does not start while the termination is pending.
    ASSERT_EQ(Run("LOADCONST 0 #1\nRETURN 0 2 0"), ERR_USERABORT);
    EXPECT_EQ(ResultCount(), 0);
    TerminatePending = 0;
    vmvalueinfo *keep = PushNil(vm);
    *keep = *GetField(vm, TableOf(&vm->globals), "keep");
    ASSERT_EQ(Protect(vm, [&] { CallValue(vm, keep, 1); }), 0);
    EXPECT_EQ(vm->top[-1].payload.number, 5);
}

int SeenByEach = -1;
// Calls its argument protected, as commands call script callbacks, and hands back what that gave.
int Each(vmstateinfo *vm) {
    SeenByEach = Protect(vm, [&] { CallValue(vm, vm->base, 0); });
    return SeenByEach;
}

// A run stopped inside a callback leaves as an abort, so that the command that called the callback sees
// one, even where that command was called with TRYCALL, which makes its code a result.
TEST_F(ExecHookTest, AStopInsideACallbackReachesEveryCallerAsAnAbort) {
    SetGlobalCommand("End", End);
    SetGlobalCommand("Each", Each);
    for (const char *call : {"CALL", "TRYCALL"}) {
        SCOPED_TRACE(call);
        SeenByEach = -1;
        std::string text = std::string(R"(
            GETGLOBAL 0 "Each"
            CLOSURE 1 f
        )") + call + R"( 0 2 1
            LOADCONST 0 "not reached"
            RETURN 0 2 0
        .function f
            .linedefined 1
            GETGLOBAL 0 "End"
            CALL 0 1 1
            SETGLOBAL 0 "reached"
            RETURN 0 1 0
        .end
        )";
        EXPECT_EQ(Run(text), ERR_USERABORT);
        EXPECT_EQ(SeenByEach, ERR_USERABORT);
        EXPECT_EQ(ResultCount(), 0);
        EXPECT_EQ(GetField(vm, TableOf(&vm->globals), "reached")->tag, VT_NIL);
        TerminatePending = 0;
    }
}

std::string Printed;

void Capture(const char *format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    Printed += text;
}

int Show(vmstateinfo *) {
    return 0;
}

TEST_F(ExecHookTest, CallTrace) {
    Printed.clear();
    VmHost.printv = Capture;
    CallTraceEnabled = 1;
    SetGlobalCommand("Show", Show);
    const char *text = R"(
        GETGLOBAL 0 "Show"
        LOADCONST 1 #1.5
        LOADCONST 2 "a"
        LOADNIL 3 3 0
        CALL 0 4 1
        RETURN 0 1 0
    )";
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(Printed, "Now calling Show() with arguments #1=(NUMBER)1.5 #2=(STRING)\"a\" #3=(NIL) \n");
    // A command without a global name, with two arguments: its second names the metamethod.
    Printed.clear();
    vmvalueinfo *handler = PushNative(vm, Show);
    SetField(vm, TableOf(&vm->globals), "Show", &NilObject);
    PushNumber(vm, 2);
    PushString(vm, "key");
    ASSERT_EQ(Protect(vm, [&] { CallValue(vm, handler, 0); }), 0);
    EXPECT_EQ(Printed,
              "Now trying to find metamethod key() with arguments #1=(NUMBER)2 #2=(STRING)\"key\" \n");
    Printed.clear();
    handler = PushNative(vm, Show);
    PushTable(vm);
    ASSERT_EQ(Protect(vm, [&] { CallValue(vm, handler, 0); }), 0);
    EXPECT_EQ(Printed.rfind("Now calling <unknown>() with arguments #1=(TABLE)0x", 0), 0u) << Printed;
    Printed.clear();
    NoDebug = 1;
    handler = PushNative(vm, Show);
    ASSERT_EQ(Protect(vm, [&] { CallValue(vm, handler, 0); }), 0);
    EXPECT_EQ(Printed, "");
}

}  // namespace
}  // namespace qv
