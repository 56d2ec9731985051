/*
 * Runs assembled snippets in the VM and reads back their results. Load leaves the main closure on
 * top of the stack, Call runs it there and records where its results start, and Number and Text
 * answer from that record until the next Load clears it.
 */
#include "tests/kernel/vm/exec_test.h"

#include <cmath>

#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "tests/support/loadasm.h"

namespace qv {

void ExecTest::SetUp() {
    VmTest::SetUp();
    GosubDepth = 0;
    CallTraceEnabled = 0;
    NoDebug = 0;
}

void ExecTest::TearDown() {
    GosubDepth = 0;
    CallTraceEnabled = 0;
    VmTest::TearDown();
}

int ExecTest::Load(std::string_view text) {
    vm->top = vm->base;
    resultcount = 0;
    std::string message;
    int code = LoadAsm(vm, text, &message);
    if (code != 0) ADD_FAILURE() << message;
    return code;
}

// Valid only between Load and Call, while the closure is still the top value.
protoinfo *ExecTest::LoadedProto() {
    return ScriptClosureOf(ClosureOf(vm->top - 1))->proto;
}

int ExecTest::Call(std::initializer_list<double> args) {
    // An offset, unlike a pointer, still finds the slot if the stack moves during the call.
    ptrdiff_t func = SaveStack(vm, vm->top - 1);
    for (double a : args)
        PushNumber(vm, a);
    int status = Protect(vm, [&] { CallValue(vm, RestoreStack(vm, func), -1); });
    // Checked after errors too: a failed run must also unwind its frames and native calls.
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->nativecalls, 0);
    firstresult = func;
    // Results start in the function's own slot, so three results leave top at func + 3.
    resultcount = status == 0 ? static_cast<int>(vm->top - RestoreStack(vm, func)) : 0;
    return status;
}

int ExecTest::Run(std::string_view text, std::initializer_list<double> args) {
    int code = Load(text);
    return code != 0 ? code : Call(args);
}

double ExecTest::Number(int n) {
    // NaN equals nothing, so EXPECT_EQ fails on a missing result.
    if (n >= resultcount || Result(n).tag != VT_NUMBER) return NAN;
    return Result(n).payload.number;
}

std::string ExecTest::Text(int n) {
    if (n >= resultcount || Result(n).tag != VT_STRING) return "<not a string>";
    const stringinfo *s = StringOf(&Result(n));
    // The explicit length keeps embedded zero bytes.
    return std::string(StringText(s), s->length);
}

void ExecTest::SetGlobalCommand(const char *name, commandfunc f) {
    vmvalueinfo *command = PushNative(vm, f);
    SetField(vm, TableOf(&vm->globals), name, command);
    Pop(vm);
}

double ExecTest::GlobalNumber(const char *name) {
    const vmvalueinfo *v = GetField(vm, TableOf(&vm->globals), name);
    return v->tag == VT_NUMBER ? v->payload.number : NAN;
}

}  // namespace qv
