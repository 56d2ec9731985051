/*
 * Tests when the garbage collector frees objects, drops weak table entries and runs "__gc"
 * finalisers. Unreached userdata with a finaliser moves from g->userdata to g->finalize during
 * RunCollector, and CallFinalizers later runs it and puts it back, so a further collection can
 * free it. The first fixture drives these steps directly through the stack and the global lists;
 * the second runs assembled scripts whose commands drop objects and collect, to see at which
 * instruction finalisers run. The native finalisers report through file-level counters, which the
 * fixtures reset before each test.
 */
#include "kernel/vm/collector.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/exec_test.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

// Kept outside the fixture because finalisers are plain functions without captures, and because it
// can still be read once CloseVm has ended the state.
int FinalizerRuns = 0;
int FinalizerArgType = -1;

int CountingFinalizer(vmstateinfo *vm) {
    FinalizerRuns++;
    // The type is recorded only if the finaliser got exactly one argument; any other count leaves
    // -1, which fails the check for VT_USERDATA.
    FinalizerArgType = vm->top - vm->base == 1 ? vm->base->tag : -1;
    return 0;
}

// Stores its userdata in registry["kept"]: the object comes back to life.
int ResurrectingFinalizer(vmstateinfo *vm) {
    FinalizerRuns++;
    SetField(vm, TableOf(&vm->global->registry), "kept", vm->base);
    return 0;
}

// Counts before it raises, so a failed run still shows in FinalizerRuns.
int ThrowingFinalizer(vmstateinfo *vm) {
    FinalizerRuns++;
    RaiseError(vm, ERR_WRONGUSAGE);
    return 0;
}

class CollectorTest : public VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        FinalizerRuns = 0;
        FinalizerArgType = -1;
    }
    // A userdata whose metatable has "__gc" = f; left on the stack.
    userdatainfo *FinalizedUserData(commandfunc f) {
        userdatainfo *u = PushUserData(vm, 16);
        vmvalueinfo *handler = PushNative(vm, f);
        // The handler stays on the stack while the table is made, so it is reached until "__gc"
        // holds it.
        tableinfo *mt = PushTable(vm);
        SetField(vm, mt, "__gc", handler);
        u->metatable = mt;
        // Drops the metatable and the handler, which the userdata now holds; the userdata itself
        // stays on top.
        Pop(vm, 2);
        return u;
    }
    tableinfo *Registry() { return TableOf(&g->registry); }
};

TEST_F(CollectorTest, UnreachableObjectsAreFreed) {
    tableinfo *kept = PushTable(vm);
    tableinfo *lost = PushTable(vm, 10, 3);
    userdatainfo *u = PushUserData(vm, 100);
    PushString(vm, "lost string");
    // Takes off the string, the userdata and the second table; the first table stays on the stack
    // and so stays reached.
    Pop(vm, 3);
    uint64_t before = g->allocated;
    RunCollector(vm);
    EXPECT_TRUE(OnList(g->objects, kept));
    EXPECT_FALSE(OnList(g->objects, lost));
    EXPECT_FALSE(OnList(g->userdata, u));
    EXPECT_LT(g->allocated, before);
    // With no userdata awaiting a finaliser, the next collection is due at exactly twice what is
    // left allocated.
    EXPECT_EQ(g->threshold, 2 * g->allocated);
}

// Each row puts one entry into a table with the given "__mode" and collects. A weak side drops the
// entry when its object is reached from nowhere else; a strong side keeps its object alive through
// the table itself. So "v" with an unreached table key survives if the value is reached, while "k"
// with the same key does not. String and number keys never cause a drop, and a mode without k or
// v, such as "x", leaves both sides strong.
TEST_F(CollectorTest, WeakTables) {
    enum kind { TABLEKEY, STRINGKEY, NUMBERKEY };
    const struct {
        const char *mode;
        kind key;
        bool valuereached;  // the value is a table, reached elsewhere or not
        bool keyreached;
        bool survives;
    } cases[] = {
        {"k", TABLEKEY, true, false, false},   {"k", TABLEKEY, true, true, true},
        {"k", STRINGKEY, true, true, true},    {"k", NUMBERKEY, false, true, true},
        {"v", NUMBERKEY, false, true, false},  {"v", NUMBERKEY, true, true, true},
        {"v", TABLEKEY, true, false, true},    {"kv", TABLEKEY, true, false, false},
        {"kv", NUMBERKEY, false, true, false}, {"kv", TABLEKEY, true, true, true},
        {"x", TABLEKEY, false, false, true},   {"", NUMBERKEY, false, true, true},
        {"vk", STRINGKEY, false, true, false},
    };
    for (const auto &c : cases) {
        std::string name = std::string("mode \"") + c.mode + "\", case " + std::to_string(&c - cases);
        tableinfo *t = PushTable(vm);
        vmvalueinfo *mode = PushString(vm, c.mode);
        SetMetaField(vm, &t->metatable, "__mode", mode);
        tableinfo *holder = PushTable(vm);  // reached: holds what the case keeps alive
        // PushTable returns the table and not its stack slot, so the comma expression yields the
        // slot, giving the three branches one type.
        vmvalueinfo *key = c.key == TABLEKEY    ? (PushTable(vm), vm->top - 1)
                           : c.key == STRINGKEY ? PushString(vm, "string key")
                                                : PushNumber(vm, 3);
        // Copied because key points into the stack, which the next push changes.
        vmvalueinfo k = *key;
        PushTable(vm);
        vmvalueinfo v = vm->top[-1];
        // Only table keys go into the holder: for the string rows keyreached has no effect, and
        // the entry survives although just the weak table holds the string.
        if (c.keyreached && c.key == TABLEKEY) *TableSetInt(vm, holder, 1) = k;
        if (c.valuereached) *TableSetInt(vm, holder, 2) = v;
        *TableSet(vm, t, &k) = v;
        // Takes the key and the value off the stack, so that only the holder and the table under
        // test can keep them alive.
        Pop(vm, 2);
        RunCollector(vm);
        int entries = CountEntries(vm, t);
        EXPECT_EQ(entries, c.survives ? 1 : 0) << name;
        Pop(vm, 4);  // holder, metatable, mode, table
    }
}

TEST_F(CollectorTest, ModeThatIsNotAStringLeavesTheTableStrong) {
    tableinfo *t = PushTable(vm);
    vmvalueinfo *mode = PushNumber(vm, 1);
    SetMetaField(vm, &t->metatable, "__mode", mode);
    PushTable(vm);
    *TableSetInt(vm, t, 1) = vm->top[-1];
    // From here the value is reached through t alone, so it would be lost if the number were taken
    // for a weak mode.
    Pop(vm);
    RunCollector(vm);
    EXPECT_EQ(TableGetInt(t, 1)->tag, VT_TABLE);
}

TEST_F(CollectorTest, WeakTableIsFreedWhenUnreached) {
    tableinfo *t = PushTable(vm);
    vmvalueinfo *mode = PushString(vm, "k");
    SetMetaField(vm, &t->metatable, "__mode", mode);
    RunCollector(vm);  // sees the weak table once
    // Three slots: the table, the mode string and the metatable that SetMetaField leaves on the
    // stack.
    Pop(vm, 3);
    RunCollector(vm);
    EXPECT_FALSE(OnList(g->objects, t));
}

// Follows one userdata through its stages: reached, so nothing happens; unreached, so it waits on
// g->finalize; finalised, so it is back on g->userdata; unreached again, so it is freed without a
// second run.
TEST_F(CollectorTest, FinalizerRunsOnce) {
    userdatainfo *u = FinalizedUserData(CountingFinalizer);
    RunCollector(vm);
    EXPECT_EQ(FinalizerRuns, 0);
    Pop(vm);
    RunCollector(vm);
    EXPECT_EQ(FinalizerRuns, 0);  // it waits for the interpreter
    EXPECT_TRUE(OnList(g->finalize, u));
    CallFinalizers(vm);
    EXPECT_EQ(FinalizerRuns, 1);
    EXPECT_EQ(FinalizerArgType, VT_USERDATA);
    EXPECT_TRUE(OnList(g->userdata, u));  // freed by the next collection
    RunCollector(vm);
    EXPECT_EQ(FinalizerRuns, 1);
    EXPECT_FALSE(OnList(g->userdata, u));
}

TEST_F(CollectorTest, ThresholdLeavesOutUserDataAwaitingFinalisation) {
    FinalizedUserData(CountingFinalizer);
    Pop(vm);
    RunCollector(vm);
    // The waiting userdata counts once instead of twice. If 1000 bytes were allocated and the
    // userdata took 50 of them, the threshold would be 1950 and not 2000.
    EXPECT_EQ(g->threshold, 2 * (g->allocated) - UserDataBytes(16));
}

TEST_F(CollectorTest, ResurrectedObjectSurvives) {
    userdatainfo *u = FinalizedUserData(ResurrectingFinalizer);
    // A pattern in the block lets the last of its 16 bytes show later that the contents outlived
    // the collections.
    std::memset(UserDataBlock(u), 0x5A, 16);
    Pop(vm);
    RunCollector(vm);
    CallFinalizers(vm);
    ASSERT_EQ(FinalizerRuns, 1);
    const vmvalueinfo *kept = GetField(vm, Registry(), "kept");
    ASSERT_EQ(kept->tag, VT_USERDATA);
    EXPECT_EQ(UserDataOf(kept), u);
    RunCollector(vm);
    RunCollector(vm);
    EXPECT_TRUE(OnList(g->userdata, u));
    EXPECT_EQ(static_cast<unsigned char *>(UserDataBlock(u))[15], 0x5A);
    vmvalueinfo nil;
    SetNil(&nil);
    // Clearing the field removes the last reference. The object is then freed at once, since its
    // finaliser has already had its one run.
    SetField(vm, Registry(), "kept", &nil);
    RunCollector(vm);
    EXPECT_FALSE(OnList(g->userdata, u));
    EXPECT_EQ(FinalizerRuns, 1);
}

TEST_F(CollectorTest, FailingFinalizerLeavesTheRestForLater) {
    FinalizedUserData(ThrowingFinalizer);
    FinalizedUserData(ThrowingFinalizer);
    Pop(vm, 2);
    RunCollector(vm);
    // The error ends the pass after the first finaliser. That one is off the list and is not tried
    // again, while the second still waits for another pass.
    EXPECT_EQ(Protect(vm, [&] { CallFinalizers(vm); }), ERR_WRONGUSAGE);
    EXPECT_EQ(FinalizerRuns, 1);
    // Hooks must be allowed again even though the finaliser was left through an error.
    EXPECT_EQ(vm->hooksallowed, 1);
    EXPECT_NE(g->finalize, nullptr);
    EXPECT_EQ(Protect(vm, [&] { CallFinalizers(vm); }), ERR_WRONGUSAGE);
    EXPECT_EQ(FinalizerRuns, 2);
    EXPECT_EQ(g->finalize, nullptr);
}

TEST_F(CollectorTest, ClosingTheVmFinalisesTheRest) {
    FinalizedUserData(CountingFinalizer);  // still on the stack
    FinalizedUserData(ThrowingFinalizer);
    FinalizedUserData(CountingFinalizer);
    // All three must run: the one still reached from the stack, and the others in spite of the one
    // that raises.
    CloseVm(vm);
    vm = nullptr;
    EXPECT_EQ(FinalizerRuns, 3);
}

// Leaves a new userdata with its own finaliser unreached and collects, at most 100 times: a chain.
int FeedingFinalizer(vmstateinfo *vm) {
    // Counts first, so run 101 returns without making a new userdata and the chain ends.
    if (++FinalizerRuns > 100) return 0;
    userdatainfo *u = PushUserData(vm, 16);
    tableinfo *mt = PushTable(vm);
    SetField(vm, mt, "__gc", PushNative(vm, FeedingFinalizer));
    u->metatable = mt;
    Pop(vm, 3);
    // Collecting inside the finaliser puts the new userdata on g->finalize while the current pass
    // is still going on.
    RunCollector(vm);
    return 0;
}

TEST_F(CollectorTest, OnePassRunsTheFinalisersThatWaitedWhenItBegan) {
    FinalizedUserData(FeedingFinalizer);
    FinalizedUserData(CountingFinalizer);
    Pop(vm, 2);
    RunCollector(vm);
    CallFinalizers(vm);
    EXPECT_EQ(FinalizerRuns, 2);  // the one that the feeding finaliser made waits for the next pass
    ASSERT_NE(g->finalize, nullptr);
    EXPECT_EQ(g->passing, nullptr);
    // The second pass runs just the userdata made during the first, taking the count from 2 to 3;
    // that run makes another one, which waits in turn.
    CallFinalizers(vm);
    EXPECT_EQ(FinalizerRuns, 3);
}

// The runtime's own native finalisers run inside the collection; others wait for the interpreter.
TEST_F(CollectorTest, NativeFinaliserRunsInsideTheCollection) {
    userdatainfo *own = FinalizedUserData(CountingFinalizer);
    // The flag sits on the closure, not on the userdata, so it is set through the "__gc" field of
    // the metatable.
    ClosureOf(GetField(vm, own->metatable, "__gc"))->nativefinalizer = 1;
    userdatainfo *other = FinalizedUserData(ResurrectingFinalizer);
    Pop(vm, 2);
    // Set beforehand to check that a finaliser run inside the collection leaves LastError as it
    // was.
    LastError = 1179;
    RunCollector(vm);
    EXPECT_EQ(FinalizerRuns, 1);
    EXPECT_EQ(LastError, 1179);
    EXPECT_TRUE(OnList(g->userdata, own));
    EXPECT_TRUE(OnList(g->finalize, other));
    // No CallFinalizers came between: the native one has had its run and is freed, while the other
    // keeps waiting.
    RunCollector(vm);
    EXPECT_FALSE(OnList(g->userdata, own));
    EXPECT_TRUE(OnList(g->finalize, other));
}

// The close's turn: every finaliser once, reached or not, not those they make; then only the native ones.
TEST_F(CollectorTest, CloseFinalisersRunOnceThenOnlyNativeOnes) {
    FinalizedUserData(CountingFinalizer);  // still on the stack
    FinalizedUserData(FeedingFinalizer);
    Pop(vm);
    // Runs the counting finaliser, though its userdata is still reached, and the feeding one,
    // which makes a new userdata that gets no turn: 2 runs.
    EXPECT_EQ(RunCloseFinalizers(vm), 0);
    EXPECT_EQ(FinalizerRuns, 2);
    userdatainfo *own = FinalizedUserData(CountingFinalizer);
    ClosureOf(GetField(vm, own->metatable, "__gc"))->nativefinalizer = 1;
    // Adds only the run of the native finaliser, 2 + 1 = 3; the userdata left by the feeding one
    // is not finalised.
    CloseVm(vm);
    vm = nullptr;
    EXPECT_EQ(FinalizerRuns, 3);
}

TEST_F(CollectorTest, StressSwitchCollectsAtEveryCheck) {
    // The switch is global, so its value is put back for later tests; the EXPECT checks do not
    // leave the function early, so the last line is reached.
    int saved = VmCollectorStress;
    tableinfo *t = PushTable(vm);
    Pop(vm);
    VmCollectorStress = 0;
    CheckCollector(vm);  // far below the threshold
    EXPECT_TRUE(OnList(g->objects, t));
    VmCollectorStress = 1;
    CheckCollector(vm);
    EXPECT_FALSE(OnList(g->objects, t));
    VmCollectorStress = saved;
}

TEST_F(CollectorTest, WaitingFinaliserKeepsItsObjectThroughLaterCollections) {
    userdatainfo *u = FinalizedUserData(CountingFinalizer);
    std::memset(UserDataBlock(u), 0x5A, 16);
    Pop(vm);
    RunCollector(vm);
    uint64_t waiting = g->allocated;
    for (int i = 0; i < 3; i++) {
        // A different letter each round makes each string a new one: 4096 times a, then b, then c.
        PushString(vm, std::string(4096, char('a' + i)).c_str());
        Pop(vm);
        RunCollector(vm);
    }
    EXPECT_EQ(g->allocated, waiting);  // what was made meanwhile is gone, the userdata is not
    ASSERT_TRUE(OnList(g->finalize, u));
    EXPECT_EQ(static_cast<unsigned char *>(UserDataBlock(u))[15], 0x5A);
    CallFinalizers(vm);
    EXPECT_EQ(FinalizerRuns, 1);
    RunCollector(vm);
    EXPECT_FALSE(OnList(g->userdata, u));
}

TEST_F(CollectorTest, UnreachedThreadIsFreed) {
    vmstateinfo *th = NewThreadState(vm);
    SetObject(vm->top++, th);
    PushNumber(vm, 1);
    // Gives the thread an upvalue for a slot of its own stack, which must not keep the thread
    // alive once it is unreached.
    FindUpvalue(th, th->stack + 1);
    RunCollector(vm);
    EXPECT_TRUE(OnList(g->objects, th));
    Pop(vm, 2);
    RunCollector(vm);
    EXPECT_FALSE(OnList(g->objects, th));
}

// Where finalisers run: the script's commands leave a finalisable userdata unreached and collect.
// With an argument, the finaliser raises.
int DropFinalised(vmstateinfo *vm) {
    commandfunc f = vm->top > vm->base ? ThrowingFinalizer : CountingFinalizer;
    userdatainfo *u = PushUserData(vm, 16);
    tableinfo *mt = PushTable(vm);
    SetField(vm, mt, "__gc", PushNative(vm, f));
    u->metatable = mt;
    return 0;
}
// The finaliser count as seen inside the last "collect", right after its collection; 0 there means
// that none ran within the command.
int RunsInside = -1;
int CollectNow(vmstateinfo *vm) {
    RunCollector(vm);
    RunsInside = FinalizerRuns;
    PushNumber(vm, FinalizerRuns);
    return 1;
}
int FinalizerRunsSoFar(vmstateinfo *vm) {
    PushNumber(vm, FinalizerRuns);
    return 1;
}
// Calls its argument, then gives the finalisers run by then.
int ApplyCallback(vmstateinfo *vm) {
    *vm->top++ = vm->base[0];
    // Script code runs here below a native frame. The count pushed afterwards shows whether a
    // finaliser ran during the callback.
    CallValue(vm, vm->top - 1, 0);
    PushNumber(vm, FinalizerRuns);
    return 1;
}
int CollectorDue(vmstateinfo *vm) {
    // With the threshold at 0, the interpreter's next check finds a collection due; in the script
    // below that is at NEWTABLE.
    vm->global->threshold = 0;
    return 0;
}

class FinalizerTimingTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        FinalizerRuns = 0;
        SetGlobalCommand("drop", DropFinalised);
        SetGlobalCommand("collect", CollectNow);
        SetGlobalCommand("runs", FinalizerRunsSoFar);
        SetGlobalCommand("apply", ApplyCallback);
        SetGlobalCommand("due", CollectorDue);
    }
};

// A finaliser never runs inside a command, nor inside script code a command calls back: it waits for the
// first instruction after the last command on the call chain returned.
TEST_F(FinalizerTimingTest, FinalisersWaitForTheCommandsOnTheCallChain) {
    // In the first case "collect" returns 0 from inside the command and "runs" then gives 1. In
    // the second, "apply" and "inner" both give 0, because the callback's instructions after its
    // own "collect" still run below "apply"; only "runs" in the main function sees 1.
    const struct {
        const char *where;
        const char *code;
        std::vector<double> results;
    } cases[] = {
        {"a collection inside a command: after it returns",
         R"(
        GETGLOBAL 0 "drop"
        CALL 0 1 1
        GETGLOBAL 0 "collect"
        CALL 0 1 2
        GETGLOBAL 1 "runs"
        CALL 1 1 2
        RETURN 0 3 0
)",
         {0, 1}},
        {"inside a callback of a command: after the command returns",
         R"(
        CLOSURE 1 callback
        GETGLOBAL 2 "drop"
        CALL 2 1 1
        GETGLOBAL 0 "apply"
        CALL 0 2 2
        GETGLOBAL 1 "runs"
        CALL 1 1 2
        GETGLOBAL 2 "inner"
        RETURN 0 4 0
.function callback
        .linedefined 1
        GETGLOBAL 0 "collect"
        CALL 0 1 1
        LOADCONST 0 #0
        GETGLOBAL 0 "runs"
        CALL 0 1 2
        SETGLOBAL 0 "inner"
        RETURN 0 1 0
.end
)",
         {0, 1, 0}},
        {"the interpreter's own collection: at the next instruction",
         R"(
        GETGLOBAL 1 "drop"
        CALL 1 1 1
        GETGLOBAL 0 "due"
        CALL 0 1 1
        NEWTABLE 0 0 0
        GETGLOBAL 1 "runs"
        CALL 1 1 2
        RETURN 1 2 0
)",
         {1}},
    };
    for (const auto &c : cases) {
        // The cases share one fixture, so the count starts again for each.
        FinalizerRuns = 0;
        ASSERT_EQ(Run(c.code), 0) << c.where;
        ASSERT_EQ(ResultCount(), int(c.results.size())) << c.where;
        for (size_t i = 0; i < c.results.size(); i++)
            EXPECT_EQ(Number(int(i)), c.results[i]) << c.where << ", result " << i;
        EXPECT_EQ(g->finalize, nullptr) << c.where;
    }
}

// A finaliser that raises does so at the instruction it runs before: the run ends there.
TEST_F(FinalizerTimingTest, FinaliserErrorEndsTheRunAfterTheCommand) {
    EXPECT_EQ(Run(R"(
        GETGLOBAL 0 "drop"
        LOADCONST 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "collect"
        CALL 0 1 1
        SETGLOBAL 0 "after"
        RETURN 0 1 0
)"),
              ERR_WRONGUSAGE);
    // The collection inside "collect" ran no finaliser; the error came at the following SETGLOBAL,
    // so "after" was never stored.
    EXPECT_EQ(RunsInside, 0);
    EXPECT_TRUE(std::isnan(GlobalNumber("after")));
    EXPECT_EQ(FinalizerRuns, 1);
}

// A hook calls script code the way the event library delivers events while a script computes: a collection
// there leaves its finalisers to the hooked code's next instruction.
void CallHandlerOnLine2(vmstateinfo *vm, vmdebuginfo *d, int *) {
    if (d->currentline != 2) return;
    *vm->top++ = *GetField(vm, TableOf(&vm->globals), "handler");
    CallValue(vm, vm->top - 1, 0);
}

TEST_F(FinalizerTimingTest, FinalisersWaitForTheHook) {
    // This first run only stores the handler as a global; the hook is set afterwards, so it does
    // not see these instructions.
    ASSERT_EQ(Run(R"(
        CLOSURE 0 handler
        SETGLOBAL 0 "handler"
        RETURN 0 1 0
.function handler
        .linedefined 1
        GETGLOBAL 0 "drop"
        CALL 0 1 1
        GETGLOBAL 0 "collect"
        CALL 0 1 1
        GETGLOBAL 0 "runs"
        CALL 0 1 2
        SETGLOBAL 0 "inner"
        RETURN 0 1 0
.end
)"),
              0);
    vm->hook = CallHandlerOnLine2;
    vm->hookmask = HOOKMASK_LINE;
    vm->hooksinitialised = 0;
    int code = Run(R"(
    .line 1
        LOADCONST 0 #0
    .line 2
        LOADCONST 0 #0
    .line 3
        GETGLOBAL 0 "runs"
        CALL 0 1 2
        RETURN 0 2 0
)");
    // The hook comes off before the checks, since a failing ASSERT would leave the test with it
    // still set.
    vm->hook = nullptr;
    vm->hookmask = 0;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(GlobalNumber("inner"), 0);
    EXPECT_EQ(Number(0), 1);
}

}  // namespace
}  // namespace qv
