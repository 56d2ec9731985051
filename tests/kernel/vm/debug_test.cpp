// The debug interface: variable names in type errors through the verifier's backtrace, stack levels and
// their function information, locals, the call trace's lines and hooks set through SetHook.
#include "kernel/vm/debug.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "tests/kernel/vm/exec_test.h"

namespace qv {
namespace {

// The body of the command "Probe", run inside its native frame.
std::function<void(vmstateinfo *)> ProbeBody;

int Probe(vmstateinfo *vm) {
    if (ProbeBody) ProbeBody(vm);
    return 0;
}

class DebugTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        ProbeBody = nullptr;
        SetGlobalCommand("Probe", Probe);
        SetErrorString("");
    }
    void TearDown() override {
        ProbeBody = nullptr;
        SetHook(vm, nullptr, 0, 0);
        ExecTest::TearDown();
    }
    // Runs text, which must fail with code; the error string it left.
    std::string Failure(const char *text, int code) {
        EXPECT_EQ(Run(text), code) << text;
        return ErrorString;
    }
};

// The name in "Table %s not found!" and "Function %s not found!" comes from the local names, else from the
// instruction that last wrote the register before the failing one.
TEST_F(DebugTest, TypeErrorsNameTheVariable) {
    struct row {
        const char *what, *text, *name;
        int code;
    } rows[] = {
        {"global", "GETGLOBAL 0 \"Missing\"\nGETTABLE 1 0 \"x\"", "Missing{}", ERR_TABLEDECLA},
        {"local", ".local t 1 9\nLOADNIL 0 0 0\nGETTABLE 1 0 \"x\"", "t{}", ERR_TABLEDECLA},
        {"field", "NEWTABLE 0 0 0\nSETTABLE 0 \"sub\" #5\nGETTABLE 1 0 \"sub\"\nGETTABLE 2 1 \"x\"", "sub{}",
         ERR_TABLEDECLA},
        {"field by a register key",
         "NEWTABLE 0 0 0\nLOADCONST 2 #1\nSETTABLE 0 2 #5\nGETTABLE 1 0 2\n"
         "GETTABLE 3 1 \"x\"",
         "?{}", ERR_TABLEDECLA},
        {"method", "NEWTABLE 0 0 0\nSETTABLE 0 \"m\" #1\nSELF 1 0 \"m\"\nGETTABLE 3 1 \"x\"", "m{}",
         ERR_TABLEDECLA},
        {"object of a method call", "GETGLOBAL 3 \"Missing\"\nSELF 1 3 \"m\"", "Missing{}", ERR_TABLEDECLA},
        {"store into a global", "GETGLOBAL 0 \"Missing\"\nSETTABLE 0 \"x\" #1", "Missing{}", ERR_TABLEDECLA},
        {"copied down", "GETGLOBAL 0 \"Missing\"\nMOVE 1 0 0\nGETTABLE 2 1 \"x\"", "Missing{}",
         ERR_TABLEDECLA},
        {"copied up: not followed", "GETGLOBAL 1 \"Missing\"\nMOVE 0 1 0\nGETTABLE 2 0 \"x\"", "??{}",
         ERR_TABLEDECLA},
        {"skipped by a jump", "GETGLOBAL 0 \"Missing\"\nJMP +1\nLOADNIL 0 0 0\nGETTABLE 1 0 \"x\"",
         "Missing{}", ERR_TABLEDECLA},
        {"a constant", "LOADCONST 0 #1\nGETTABLE 1 0 \"x\"", "??{}", ERR_TABLEDECLA},
        {"called global", "GETGLOBAL 0 \"foo\"\nCALL 0 1 1", "foo()", ERR_FUNCDECLA},
        {"called method", "NEWTABLE 1 0 0\nSELF 0 1 \"Draw\"\nCALL 0 2 1", "Draw()", ERR_FUNCDECLA},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string text = std::string(".line 4\n") + r.text + "\nRETURN 0 1 0";
        EXPECT_EQ(Failure(text.c_str(), r.code), r.name);
        EXPECT_EQ(CurrentErrorLine, 4);
    }
}

// An upvalue is named by the function's upvalue names; without them there is nothing to name it by.
TEST_F(DebugTest, TypeErrorsNameUpvalues) {
    for (auto [upvalue, name] : {std::pair{".upval settings", "settings{}"}, {".upvalues 1", "??{}"}}) {
        const std::string text = std::string(R"(
        LOADNIL 0 0 0
        CLOSURE 1 f
        .word 0x00000000            ; the upvalue comes from register 0
        CALL 1 1 1
        RETURN 0 1 0
    .function f
        .linedefined 1
        )") + upvalue + R"(
        GETUPVALUE 0 0 0
        GETTABLE 1 0 "x"
        RETURN 0 1 0
    .end
    )";
        EXPECT_EQ(Failure(text.c_str(), ERR_TABLEDECLA), name) << text;
    }
}

// What the running command sees of the stack: itself, the script function that called it, the lost tail
// call that function replaced and the main function.
TEST_F(DebugTest, StackLevelsDescribeEachFrame) {
    std::vector<std::string> seen;
    ProbeBody = [&](vmstateinfo *vm) {
        vmdebuginfo r = {};
        for (int level = 0; GetStackLevel(vm, level, &r); level++) {
            EXPECT_EQ(GetDebugInfo(vm, "Slun", &r), 1);
            char line[256];
            std::snprintf(line, sizeof line, "%d %s %s %s %s %d %d %d %s", r.frameindex, r.what, r.source,
                          r.shortsource, r.name ? r.name : "-", r.currentline, r.linedefined, r.upvaluecount,
                          r.namewhat);
            seen.push_back(line);
            if (r.upvaluecount == 1) {
                // The function's upvalues through the stack interface.
                ASSERT_EQ(GetDebugInfo(vm, "f", &r), 1);
                EXPECT_STREQ(GetUpvalue(vm, -1, 1), "up");
                EXPECT_EQ(GetValueType(vm, -1), VT_FUNCTION);  // it captured the closure itself
                SetStackTop(vm, -3);
            }
        }
        EXPECT_EQ(GetStackLevel(vm, 99, &r), 0);
    };
    ASSERT_EQ(Run(R"(
        .source "@levels.qvs"
    .line 2
        CLOSURE 0 outer
        CALL 0 1 1
        RETURN 0 1 0
    .function outer
        .linedefined 5
    .line 6
        CLOSURE 0 inner
        TAILCALL 0 1 0
        RETURN 0 0 0
    .function inner
        .linedefined 8
        .upval up reg 0
    .line 9
        GETGLOBAL 1 "Probe"
        CALL 1 1 1
        RETURN 0 1 0
    .end
    .end
    )"),
              0);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "3 C =[C] [C] Probe -1 -1 0 global",
                        "2 Quarvelle @levels.qvs levels.qvs - 9 8 1 ",
                        "0 tail =(tail call) (tail call) - -1 -1 0 ",
                        "1 main @levels.qvs levels.qvs - 2 0 0 ",
                    }));
}

TEST_F(DebugTest, FunctionsOnTheStackAndOptions) {
    ProbeBody = [](vmstateinfo *vm) {
        vmdebuginfo r = {};
        ASSERT_EQ(GetStackLevel(vm, 0, &r), 1);
        int top = GetStackTop(vm);
        EXPECT_EQ(GetDebugInfo(vm, "f", &r), 1);
        EXPECT_EQ(GetNativeFunction(vm, -1), Probe);
        EXPECT_EQ(GetDebugInfo(vm, ">Su", &r), 1);  // the pushed function, popped again
        EXPECT_STREQ(r.what, "C");
        EXPECT_EQ(r.upvaluecount, 0);
        EXPECT_EQ(GetStackTop(vm), top);
        PushValueRecord(vm, vm->base - 1);
        EXPECT_EQ(GetDebugInfo(vm, ">lf", &r), 1);  // no frame: no line; f pushes it again
        EXPECT_EQ(r.currentline, -1);
        EXPECT_EQ(GetStackTop(vm), top + 1);
        EXPECT_EQ(GetDebugInfo(vm, "Sx", &r), 0);  // unknown letters answer 0, the others are filled
        EXPECT_STREQ(r.source, "=[C]");
        r.frameindex = 9;  // no such frame
        EXPECT_EQ(GetDebugInfo(vm, "S", &r), 0);
        vmtest::PushNumber(vm, 1);
        CurrentErrorLine = -1;
        EXPECT_EQ(Protect(vm, [&] { GetDebugInfo(vm, ">S", &r); }), ERR_FUNCEXPECTED);
        EXPECT_EQ(CurrentErrorLine, -1);  // raised in a native frame
    };
    ASSERT_EQ(Run("GETGLOBAL 0 \"Probe\"\nCALL 0 1 1\nRETURN 0 1 0"), 0);
}

// The caller's call instruction names the function: a local, a field, a method, an upvalue; else a global
// holding it; else nothing.
TEST_F(DebugTest, FunctionsAreNamedAsTheirCallerKnowsThem) {
    std::vector<std::string> names;
    ProbeBody = [&](vmstateinfo *vm) {
        vmdebuginfo r = {};
        ASSERT_EQ(GetStackLevel(vm, 0, &r), 1);
        GetDebugInfo(vm, "n", &r);
        names.push_back(std::string(r.namewhat) + " " + (r.name ? r.name : "-"));
    };
    ASSERT_EQ(Run(R"(
        .local keep 0 30            ; registers 0 to 2 are named
        .local other 0 30
        .local draw 0 30
        GETGLOBAL 5 "Probe"
        CALL 5 1 1                  ; global
        GETGLOBAL 0 "Probe"
        MOVE 2 0 0
        CALL 2 1 1                  ; local
        NEWTABLE 3 0 0
        SETTABLE 3 "paint" 0
        GETTABLE 4 3 "paint"
        CALL 4 1 1                  ; field
        SELF 4 3 "paint"
        CALL 4 2 1                  ; method
        CLOSURE 4 f
        CALL 4 1 1                  ; upvalue
        GETGLOBAL 6 "Probe"
        LOADNIL 5 5 0
        SETGLOBAL 5 "Probe"
        MOVE 4 6 0
        CALL 4 1 1                  ; copied up from a register: no name, and no global holds it now
        RETURN 0 1 0
    .function f
        .linedefined 1
        .upval hook reg 0
        GETUPVALUE 0 0 0
        CALL 0 1 1
        RETURN 0 1 0
    .end
    )"),
              0);
    EXPECT_EQ(names, (std::vector<std::string>{"global Probe", "local draw", "field paint", "method paint",
                                               "upvalue hook", " -"}));
}

TEST_F(DebugTest, LocalsOfARunningFunction) {
    ProbeBody = [](vmstateinfo *vm) {
        vmdebuginfo r = {};
        ASSERT_EQ(GetStackLevel(vm, 1, &r), 1);
        EXPECT_STREQ(GetLocal(vm, &r, 1), "count");
        EXPECT_EQ(GetNumberValue(vm, -1), 41);
        vmtest::PushNumber(vm, 42);
        EXPECT_STREQ(SetLocal(vm, &r, 1), "count");
        EXPECT_EQ(GetLocal(vm, &r, 2), nullptr);  // not active yet
        int top = GetStackTop(vm);
        vmtest::PushNumber(vm, 0);
        EXPECT_EQ(SetLocal(vm, &r, 3), nullptr);  // popped all the same
        EXPECT_EQ(GetStackTop(vm), top);
        ASSERT_EQ(GetStackLevel(vm, 0, &r), 1);
        EXPECT_EQ(GetLocal(vm, &r, 1), nullptr);  // a command has no locals
    };
    ASSERT_EQ(Run(R"(
        .local count 1 9
        .local later 5 9
        LOADCONST 0 #41
        GETGLOBAL 1 "Probe"
        CALL 1 1 1
        RETURN 0 2 0
    )"),
              0);
    EXPECT_EQ(Number(0), 42);
    // Locals beyond the frame's registers are never reached.
    ProbeBody = [](vmstateinfo *vm) {
        vmdebuginfo r = {};
        ASSERT_EQ(GetStackLevel(vm, 1, &r), 1);
        EXPECT_STREQ(GetLocal(vm, &r, 2), "b");
        EXPECT_EQ(GetLocal(vm, &r, 3), nullptr);
    };
    ASSERT_EQ(Run(".maxstack 2\n.local a 0 9\n.local b 0 9\n.local c 0 9\nGETGLOBAL 0 \"Probe\"\n"
                  "CALL 0 1 1\nRETURN 0 1 0"),
              0);
}

std::string Printed;

void Capture(const char *format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    Printed += text;
}

// One exact line per native call, named as the debug interface names it.
TEST_F(DebugTest, CallTraceLines) {
    Printed.clear();
    VmHost.printv = Capture;
    CallTraceEnabled = 1;
    vmvalueinfo light;
    light.tag = VT_LIGHTUSERDATA;
    light.payload.pointer = nullptr;
    SetField(vm, TableOf(&vm->globals), "light", &light);
    ASSERT_EQ(Run(R"(
        .local show 1 20
        GETGLOBAL 0 "Probe"
        CALL 0 1 1
        GETGLOBAL 0 "Probe"
        LOADCONST 1 #-2.5e-7
        LOADCONST 2 "two words"
        GETGLOBAL 3 "light"
        CALL 0 4 1
        NEWTABLE 1 0 0
        SETTABLE 1 "Pick" 0
        SELF 2 1 "Pick"
        LOADNIL 4 4 0
        CALL 2 3 1
        RETURN 0 1 0
    )"),
              0);
    const std::string table = Printed.substr(Printed.find("#1=(TABLE)"));
    EXPECT_EQ(Printed,
              "Now calling show()\n"
              "Now calling show() with arguments #1=(NUMBER)-2.5e-07 #2=(STRING)\"two words\" "
              "#3=(INTERNAL)2 \n"
              "Now calling Pick() with arguments " +
                  table);
    EXPECT_EQ(table.rfind("#1=(TABLE)0x", 0), 0u) << table;
    EXPECT_EQ(table.substr(table.find(' ')), " #2=(NIL) \n");
}

std::vector<std::string> HookSaw;

void LineHook(vmstateinfo *vm, vmdebuginfo *record, int *) {
    vmdebuginfo r = {};
    EXPECT_EQ(GetStackLevel(vm, 0, &r), 1);
    GetDebugInfo(vm, "Sl", &r);
    HookSaw.push_back(std::to_string(record->event) + ":" + std::to_string(record->currentline) + "/" +
                      std::to_string(r.currentline) + " " + r.what);
}

// A hook set while the script runs sees line events from the next new line: the first only starts tracking.
TEST_F(DebugTest, HooksSetAndRemoved) {
    HookSaw.clear();
    EXPECT_EQ(SetHook(vm, LineHook, HOOKMASK_LINE | HOOKMASK_COUNT, 3), 1);
    EXPECT_EQ(GetHook(vm), LineHook);
    EXPECT_EQ(GetHookMask(vm), HOOKMASK_LINE | HOOKMASK_COUNT);
    EXPECT_EQ(GetHookCount(vm), 3);
    SetHook(vm, LineHook, HOOKMASK_LINE, 0);
    ProbeBody = [](vmstateinfo *vm) { SetHook(vm, LineHook, HOOKMASK_LINE, 0); };
    SetHook(vm, nullptr, 0, 0);
    ASSERT_EQ(Run(R"(
    .line 1
        GETGLOBAL 0 "Probe"
        CALL 0 1 1
    .line 2
        LOADNIL 0 0 0
    .line 3
        LOADNIL 0 0 0
    .line 4
        RETURN 0 1 0
    )"),
              0);
    EXPECT_EQ(HookSaw, (std::vector<std::string>{"2:3/3 main", "2:4/4 main"}));
    EXPECT_EQ(SetHook(vm, LineHook, 0, 5), 1);
    EXPECT_EQ(GetHook(vm), nullptr);
    EXPECT_EQ(GetHookMask(vm), 0);
    EXPECT_EQ(SetHook(vm, nullptr, HOOKMASK_LINE, 0), 1);
    EXPECT_EQ(GetHookMask(vm), 0);
}

// A gated line hook is called only while its gate is up; the line tracking goes on meanwhile, so the first
// new line after the gate rises is reported. A parked hook sees nothing; setting a hook again drops the gate.
TEST_F(DebugTest, GatedLineHookRunsOnlyWhileItsGateIsUp) {
    static std::atomic<uint8_t> gate{0};
    static int parked = 0;
    const char *text = R"(
    .line 1
        LOADNIL 0 0 0
    .line 2
        LOADNIL 0 0 0
    .line 3
        GETGLOBAL 0 "Probe"
        CALL 0 1 1
    .line 4
        LOADNIL 0 0 0
    .line 5
        RETURN 0 1 0
    )";
    ProbeBody = [](vmstateinfo *) { gate = 1; };
    for (int park : {0, 1}) {
        HookSaw.clear();
        gate = 0;
        parked = park;
        SetHook(vm, LineHook, HOOKMASK_LINE, 0);
        SetLineHookGate(vm, &gate, &parked);
        ASSERT_EQ(Run(text), 0);
        const std::vector<std::string> expected = {"2:4/4 main", "2:5/5 main"};
        EXPECT_EQ(HookSaw, park ? std::vector<std::string>() : expected) << park;
    }
    HookSaw.clear();
    gate = 0;
    SetHook(vm, LineHook, HOOKMASK_LINE, 0);
    ProbeBody = [](vmstateinfo *) {};
    ASSERT_EQ(Run(text), 0);
    EXPECT_EQ(HookSaw.size(), 4u) << "every line after the first, without a gate";
}

// A gate that rises while a loop without calls runs untraced is seen at the loop's jump back, whichever
// instruction makes it: the hook runs there, sets "Stop", and the loop ends long before its count does. The
// gate first rises a little after "Probe" says the loop is about to start.
TEST_F(DebugTest, AGateRisingDuringALoopWithoutCallsIsSeenAtItsJumpBack) {
    static std::atomic<uint8_t> gate{0};
    static std::atomic<int> hooked{0};
    static int parked = 0;
    // A counting loop that stops at "Stop", closed by the jump back given.
    auto counted = [](const char *close) {
        return std::string(R"(
        .line 1
            GETGLOBAL 0 "Probe"
            CALL 0 1 1
            LOADCONST 1 #0
        loop:   GETGLOBAL 0 "Stop"
            TEST 0 0 1
            JMP done
            ADD 1 1 #1
        )") + close + R"(
        done:   RETURN 1 2 0
        )";
    };
    struct row {
        const char *shape;
        std::string text;
    } rows[] = {
        {"FORLOOP", R"(
        .line 1
            GETGLOBAL 0 "Probe"
            CALL 0 1 1
            LOADCONST 1 #0
            LOADCONST 2 #30000000
            LOADCONST 3 #1
            JMP test
        loop:   GETGLOBAL 0 "Stop"
            TEST 0 0 1
            JMP done
        test:   FORLOOP 1 loop
        done:   RETURN 1 2 0
        )"},
        {"JMP", counted("LT 0 1 #30000000\n JMP done\n JMP loop")},
        {"a test's jump", counted("LT 1 1 #30000000\n JMP loop")},
        {"ITERPREP", counted("LT 0 1 #30000000\n JMP done\n ITERPREP 2 loop")},
    };
    auto hook = [](vmstateinfo *vm, vmdebuginfo *, int *) {
        hooked = 1;
        gate = 0;
        vmvalueinfo yes;
        SetNumber(&yes, 1);
        SetField(vm, TableOf(&vm->globals), "Stop", &yes);
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.shape);
        hooked = 0;
        gate = 0;
        vmvalueinfo no;  // a value of its own: reading a missing global goes through a path that reloads
        SetNumber(&no, 0);
        SetField(vm, TableOf(&vm->globals), "Stop", &no);
        SetHook(vm, hook, HOOKMASK_LINE, 0);
        SetLineHookGate(vm, &gate, &parked);
        std::atomic<bool> done{false}, started{false};
        ProbeBody = [&](vmstateinfo *) { started = true; };
        // Raises the gate now and then, as the event ticker does, until the hook has run.
        std::thread ticker([&] {
            while (!done && !started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!done && !hooked) {
                gate = 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int code = Run(r.text);
        done = true;
        ticker.join();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(hooked.load(), 1) << "the loop ran to its end untraced";
        EXPECT_LT(Number(0), 30000000);
    }
}

}  // namespace
}  // namespace qv
