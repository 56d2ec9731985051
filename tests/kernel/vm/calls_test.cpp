/*
 * Checks how the VM enters and leaves calls: result counts, error codes, hooks, metamethods,
 * nesting limits and protected runs. Small native handlers, steered by file-level variables, are
 * pushed as functions and run through CallValue, or through PrepareCall and FinishCall where the
 * state between the two matters. Script functions are built by hand from a prototype, and their
 * frames are inspected without running any instruction. Many tests count results from vm->base, so
 * they must empty the stack between calls, and several check that frame, top and nativecalls
 * return to their starting values.
 */
#include "kernel/vm/calls.h"

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

int NextReturn = 0;  // what Pusher returns
int PushCount = 0;   // how many numbers Pusher pushes: 1, 2, ...

// Returns NextReturn whatever it pushed, so a test can make the two disagree. It writes straight
// to vm->top, so PushCount must stay within the free slots of a native frame.
int Pusher(vmstateinfo *vm) {
    for (int i = 1; i <= PushCount; i++)
        SetNumber(vm->top++, i);
    return NextReturn;
}

// Returns its argument count and its arguments.
int Echo(vmstateinfo *vm) {
    // Nothing has been pushed yet, so the values from base to top are exactly the arguments, and
    // returning their count hands them back as results.
    return static_cast<int>(vm->top - vm->base);
}

// Has no end condition of its own: it goes on until the limit on nested native calls raises an
// error.
int Recurse(vmstateinfo *vm) {
    PushNative(vm, Recurse);
    CallValue(vm, vm->top - 1, 0);
    return 0;
}

// The return is reached only when RaiseError comes back, which ConsumedErrorsReturn shows for a
// host that consumes the error.
int Raiser(vmstateinfo *vm) {
    RaiseError(vm, ERR_WRONGUSAGE);
    return 0;
}

class CallTest : public VmTest {
  protected:
    // The variables steering Pusher outlive a test, so they are reset here to keep one test's
    // settings out of the next.
    void SetUp() override {
        VmTest::SetUp();
        NextReturn = 0;
        PushCount = 0;
    }
    // Calls f with the numbers 10, 20 as arguments, keeping wanted results; returns CallValue's code.
    int Call(commandfunc f, int wanted, int nargs = 2) {
        vmvalueinfo *func = PushNative(vm, f);
        // Kept as an offset, since pushing arguments may move the stack and leave func pointing
        // into the old one.
        ptrdiff_t slot = SaveStack(vm, func);
        for (int i = 1; i <= nargs; i++)
            PushNumber(vm, 10 * i);
        return CallValue(vm, RestoreStack(vm, slot), wanted);
    }
    // Counts everything above base, so values pushed before the call are included.
    int Results() { return static_cast<int>(vm->top - vm->base); }
    // Counts from 0 and reads the payload without looking at the tag, so the slot must hold a
    // number.
    double Result(int i) { return vm->base[i].payload.number; }
};

// A wanted count of -1 keeps all results; otherwise extras are dropped and missing ones filled
// with nil. With 1 pushed and 3 wanted, slot 0 holds 1 and slots 1 and 2 are nil.
TEST_F(CallTest, WantedResults) {
    const struct {
        int pushed, wanted, got;
    } cases[] = {{3, -1, 3}, {3, 1, 1}, {1, 3, 3}, {0, 0, 0}, {2, 0, 0}};
    for (const auto &c : cases) {
        PushCount = NextReturn = c.pushed;
        EXPECT_EQ(Call(Pusher, c.wanted), 0);
        ASSERT_EQ(Results(), c.got) << c.pushed << " wanted " << c.wanted;
        for (int i = 0; i < c.got; i++) {
            if (i < c.pushed) {
                EXPECT_EQ(Result(i), i + 1);
            } else {
                EXPECT_EQ(vm->base[i].tag, VT_NIL);
            }
        }
        // Drops this row's results; otherwise Results would count them again in the next row.
        vm->top = vm->base;
    }
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->nativecalls, 0);
}

TEST_F(CallTest, ArgumentsReachTheHandler) {
    EXPECT_EQ(Call(Echo, -1, 3), 0);
    ASSERT_EQ(Results(), 3);
    EXPECT_EQ(Result(2), 30);
}

// A handler cannot hand out more values than it pushed.
TEST_F(CallTest, ResultCountIsCutToThePushedValues) {
    PushCount = 1;
    NextReturn = 5;
    // Lies below the called function, to show that the call leaves it alone. Pusher claims 5
    // results but pushed 1, so the stack ends as 99, 1.
    PushNumber(vm, 99);
    EXPECT_EQ(Call(Pusher, -1, 0), 0);
    ASSERT_EQ(Results(), 2);
    EXPECT_EQ(Result(0), 99);
    EXPECT_EQ(Result(1), 1);
}

// With try_ set, the code becomes the first result: 3 values give 0, 1, 2, 3, and an error gives
// its code alone, without the two pushed values. Without try_, the error comes back through code
// and no results remain. The returns -1 and -2 become label positions instead of errors.
TEST_F(CallTest, ErrorCodeConventions) {
    const struct {
        int returned, pushed, try_;
        ptrdiff_t position;  // -1, -2 for label requests, else the results that follow
        std::vector<double> results;
        int code;
    } cases[] = {
        {3, 3, 1, 0, {0, 1, 2, 3}, 0},
        {0, 0, 1, 0, {0}, 0},
        {ERR_WRONGUSAGE, 2, 1, 0, {ERR_WRONGUSAGE}, 0},
        {-1, 0, 1, CALLPOS_LABEL, {}, 0},
        {-2, 0, 0, CALLPOS_LABELREPEAT, {}, 0},
        {ERR_WRONGUSAGE, 2, 0, 0, {}, ERR_WRONGUSAGE},
        {-7, 0, 0, 0, {}, -7},
    };
    for (const auto &c : cases) {
        NextReturn = c.returned;
        PushCount = c.pushed;
        vmvalueinfo *func = PushNative(vm, Pusher);
        int code = 0;
        // Called directly because CallValue would finish the call at once and hide the position.
        // For a native function the handler has already run when this returns.
        ptrdiff_t first = PrepareCall(vm, func, &code, c.try_);
        EXPECT_EQ(code, c.code) << c.returned;
        // Negative positions are markers and not stack offsets, so they must not go through
        // RestoreStack.
        if (c.position < 0) {
            EXPECT_EQ(first, c.position);
        } else {
            ASSERT_GE(first, 0);
            ASSERT_EQ(vm->top - RestoreStack(vm, first), static_cast<ptrdiff_t>(c.results.size()))
                << c.returned;
            for (size_t i = 0; i < c.results.size(); i++) {
                EXPECT_EQ(RestoreStack(vm, first)[i].payload.number, c.results[i]) << c.returned;
            }
        }
        // Keeping 0 results removes the function slot too, for label positions as well, so the
        // next row starts with an empty stack.
        FinishCall(vm, 0, first);
        EXPECT_EQ(vm->top, vm->base);
    }
}

TEST_F(CallTest, LastErrorIsClearedBeforeACommand) {
    LastError = ERR_WRONGUSAGE;
    Call(Echo, 0);
    EXPECT_EQ(LastError, 0);
    LastError = ERR_WRONGUSAGE;
    // Makes Echo the command that reads the last error. That one call must not clear the code
    // first, or it could never report it.
    VmHost.getlasterror = Echo;
    Call(Echo, 0);
    EXPECT_EQ(LastError, ERR_WRONGUSAGE);
}

TEST_F(CallTest, ErrorHandlerGate) {
    // Static, so that the lambda below can use it without a capture and stay a plain function
    // pointer.
    static int handled = 0;
    handled = 0;
    VmHost.callerrorhandler = [](vmstateinfo *, int code) {
        handled = code;
        return 0;
    };
    NextReturn = ERR_WRONGUSAGE;
    EXPECT_EQ(Call(Pusher, -1), ERR_WRONGUSAGE);  // no handler installed
    EXPECT_EQ(handled, 0);
    vm->top = vm->base;
    // Marks a handler as installed. The callback then returns 0, which turns the failed call into
    // a successful one without results.
    ErrorHandlerRef = 3;
    EXPECT_EQ(Call(Pusher, -1), 0);  // handled: the call goes on without results
    EXPECT_EQ(handled, ERR_WRONGUSAGE);
    EXPECT_EQ(Results(), 0);
    EXPECT_EQ(ErrorHandlerRunning, 0);
    // Inside a callback the handler is passed over, so the code reaches the caller again although
    // a handler is installed.
    CallbackNesting = 1;
    EXPECT_EQ(Call(Pusher, -1), ERR_WRONGUSAGE);
}

TEST_F(CallTest, CallMetamethod) {
    tableinfo *t = PushTable(vm);
    vmvalueinfo *handler = PushNative(vm, Echo);
    SetMetaField(vm, &t->metatable, "__call", handler);
    // The table has to be what remains, so that after the 7 is pushed it sits at top - 2, the slot
    // being called. Echo then returns what the handler received: the table itself, then 7.
    Pop(vm, 2);
    PushNumber(vm, 7);
    EXPECT_EQ(CallValue(vm, vm->top - 2, -1), 0);
    ASSERT_EQ(Results(), 2);  // the table comes first
    EXPECT_EQ(vm->base[0].tag, VT_TABLE);
    EXPECT_EQ(Result(1), 7);
}

TEST_F(CallTest, CallingANonFunction) {
    PushNumber(vm, 1);
    // This error is raised, not returned as CallValue's code, so it needs a protected run around
    // it.
    EXPECT_EQ(Protect(vm, [&] { CallValue(vm, vm->top - 1, 0); }), ERR_FUNCDECLA);
    PushTable(vm);
    EXPECT_EQ(Protect(vm, [&] { CallValue(vm, vm->top - 1, 0); }), ERR_FUNCDECLA);
}

TEST_F(CallTest, NativeNestingStopsAt200) {
    PushNative(vm, Recurse);
    EXPECT_EQ(Protect(vm, [&] { CallValue(vm, vm->top - 1, 0); }), ERR_STACK);
    // The error skips the normal return of all the nested calls, so the protected run must restore
    // the counter, the frame and the top, which still holds the pushed function.
    EXPECT_EQ(vm->nativecalls, 0);
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->top, vm->base + 1);
}

class ScriptCallTest : public CallTest {
  protected:
    // A script function of the given shape on the stack.
    void PushScriptFunction(int params, bool vararg, int maxstack) {
        CheckCollector(vm);
        protoinfo *p = NewProto(vm);
        // Keeps the prototype on the stack while the closure is created. The closure takes over
        // the slot only after c->proto refers to the prototype, so it stays reachable throughout.
        vmvalueinfo anchor;
        SetObject(&anchor, p);
        *vm->top++ = anchor;
        p->paramcount = static_cast<uint8_t>(params);
        p->vararg = vararg;
        p->maxstacksize = static_cast<uint8_t>(maxstack);
        scriptclosureinfo *c = NewScriptClosure(vm, 0, &vm->globals);
        c->proto = p;
        SetObject(vm->top - 1, c);
    }
};

// Two parameters and five arguments: 1 and 2 stay in base[0] and base[1], and the table in base[2]
// holds 3, 4, 5 under the keys 0, 1, 2, with n = 3. The remaining registers up to the stack size
// of 10 start as nil.
TEST_F(ScriptCallTest, VarargsGoToAZeroBasedTable) {
    PushScriptFunction(2, true, 10);
    ptrdiff_t func = SaveStack(vm, vm->top - 1);
    for (int i = 1; i <= 5; i++)
        PushNumber(vm, i);
    int code;
    ASSERT_EQ(PrepareCall(vm, RestoreStack(vm, func), &code, 0), CALLPOS_SCRIPT);
    EXPECT_EQ(vm->base, RestoreStack(vm, func) + 1);
    EXPECT_EQ(vm->top, vm->base + 10);
    EXPECT_EQ(vm->frame->top, vm->base + 10);
    EXPECT_EQ(vm->frame->state, CF_SAVEDPC);
    EXPECT_EQ(vm->base[1].payload.number, 2);
    ASSERT_EQ(vm->base[2].tag, VT_TABLE);
    tableinfo *extra = TableOf(&vm->base[2]);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(TableGetInt(extra, k)->payload.number, k + 3);
    EXPECT_EQ(GetField(vm, extra, "n")->payload.number, 3);
    EXPECT_EQ(vm->base[3].tag, VT_NIL);
    FinishCall(vm, 0, CALLPOS_NONE);
    EXPECT_EQ(vm->top, RestoreStack(vm, func));
}

// The table of extra arguments is made even when there are none: it follows the three parameters,
// in base[3], with n = 0.
TEST_F(ScriptCallTest, MissingParametersAreNil) {
    PushScriptFunction(3, true, 5);
    PushNumber(vm, 1);
    int code;
    ASSERT_EQ(PrepareCall(vm, vm->top - 2, &code, 0), CALLPOS_SCRIPT);
    EXPECT_EQ(vm->base[1].tag, VT_NIL);
    EXPECT_EQ(GetField(vm, TableOf(&vm->base[3]), "n")->payload.number, 0);
    FinishCall(vm, 0, CALLPOS_NONE);
}

TEST_F(ScriptCallTest, The4097thFrameOverflows) {
    PushScriptFunction(0, false, 2);
    // A copy of the value, as the loop moves vm->top and may move the stack.
    vmvalueinfo function = vm->top[-1];
    int code;
    int calls = 0;
    int status = Protect(vm, [&] {
        // Left only by the raised error. The call that raises does not reach calls++, so calls
        // counts just the frames that were entered.
        for (;;) {
            CheckStack(vm, 1);
            *vm->top++ = function;
            PrepareCall(vm, vm->top - 1, &code, 0);
            calls++;
        }
    });
    EXPECT_EQ(status, ERR_STACK);
    EXPECT_EQ(calls, 4095);  // with the base frame they fill 4096 frames
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->framecount, 4096);  // the overflow's extra frames are given back
}

TEST_F(ScriptCallTest, ErrorLineOfAScriptFrame) {
    PushScriptFunction(0, false, 2);
    protoinfo *p = ScriptClosureOf(ClosureOf(vm->top - 1))->proto;
    p->code = NewArray<uint32_t>(vm, 4);
    p->codecount = 4;
    for (int i = 0; i < 4; i++)
        p->code[i] = 0;
    int code;
    ASSERT_EQ(PrepareCall(vm, vm->top - 1, &code, 0), CALLPOS_SCRIPT);
    EXPECT_EQ(GetFrameLine(vm, vm->frame), -1);  // before the first instruction
    // The saved position is one past the current instruction: code + 3 means instruction 2, whose
    // line is 5 + 2 = 7 once lineinfo is filled.
    vm->frame->savedpc = p->code + 3;
    EXPECT_EQ(GetFrameLine(vm, vm->frame), 0);  // no line information
    p->lineinfo = NewArray<int>(vm, 4);
    p->lineinfocount = 4;
    for (int i = 0; i < 4; i++)
        p->lineinfo[i] = 5 + i;
    EXPECT_EQ(GetFrameLine(vm, vm->frame), 7);
    // While the interpreter runs the frame, its own position counts.
    const uint32_t *pc = p->code + 1;
    vm->frame->pcpointer = &pc;
    vm->frame->state |= CF_HASFRAME;
    EXPECT_EQ(Protect(vm, [&] { RaiseError(vm, ERR_WRONGUSAGE); }), ERR_WRONGUSAGE);
    EXPECT_EQ(CurrentErrorLine, 5);
    FinishCall(vm, 0, CALLPOS_NONE);
}

TEST_F(CallTest, HooksSeeCallsAndMayRaise) {
    static int events = 0;
    events = 0;
    vm->hookmask = HOOKMASK_CALL | HOOKMASK_RETURN;
    vm->hook = [](vmstateinfo *, vmdebuginfo *record, int *code) {
        events |= 1 << record->event;
        // A code set by the hook is raised as an error, here after Echo has run. Both event bits
        // must be set, and hooksallowed must be 1 again although the error cut the return short.
        if (record->event == HOOK_RETURN) *code = ERR_USERABORT;
    };
    EXPECT_EQ(Protect(vm, [&] { Call(Echo, 0); }), ERR_USERABORT);
    EXPECT_EQ(events, (1 << HOOK_CALL) | (1 << HOOK_RETURN));
    EXPECT_EQ(vm->hooksallowed, 1);
    vm->hook = nullptr;
    vm->hookmask = 0;
}

TEST_F(CallTest, ProtectedRunsNestAndRestore) {
    PushNumber(vm, 1);
    vmvalueinfo *top = vm->top;
    int inner = -1;
    int outer = Protect(vm, [&] {
        PushNumber(vm, 2);
        inner = Protect(vm, [&] { Call(Raiser, 0); });
        // The inner run restores the stack to its own start, so the 2 pushed by the outer run is
        // still there. The outer run's error then removes that as well.
        EXPECT_EQ(vm->top, top + 1);
        RaiseError(vm, ERR_TABLEINDEX);
    });
    EXPECT_EQ(inner, ERR_WRONGUSAGE);
    EXPECT_EQ(outer, ERR_TABLEINDEX);
    EXPECT_EQ(vm->top, top);
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->errorjump, nullptr);
    EXPECT_EQ(VmErrorRaised, 1);
}

TEST_F(CallTest, ConsumedErrorsReturn) {
    // A nonzero answer means the host has consumed the error: RaiseError returns 0 to its caller,
    // and the protected run ends normally.
    VmHost.commandhookerror = [](vmstateinfo *, int) { return 1; };
    int status = Protect(vm, [&] { EXPECT_EQ(RaiseError(vm, ERR_WRONGUSAGE), 0); });
    EXPECT_EQ(status, 0);
}

TEST_F(CallTest, ErrorOutsideProtectedRunEndsTheProcess) {
    static vmstateinfo *open = nullptr;
    open = vm;
    // With no protected run to jump to, ThrowError exits with code 1. EXPECT_EXIT runs it in a
    // child process, so the test program itself goes on.
    EXPECT_EXIT(ThrowError(open, ERR_WRONGUSAGE), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace qv
