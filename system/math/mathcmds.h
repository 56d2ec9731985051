// Shared by the command files of the math library: the widths, the argument readers and the templates of
// the plain number commands, and the commands that the command table in mathlib.cpp lists.
#pragma once
#include <cstdint>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "kernel/vm/object.h"
#include "kernel/vm/vm.h"

namespace qv {

// Widths: the numbers of the system constants INTEGER, STRING, SHORT and BYTE.
enum : int32_t {
    WIDTH_INTEGER = 1,
    WIDTH_STRING = 3,  // RndStrong only
    WIDTH_SHORT = 6,
    WIDTH_BYTE = 7,
};

// Widths, positions and counts that are checked against a range: the number truncated toward zero, and
// -2147483648 when it does not fit 32 bits, so that a huge value is refused instead of wrapping into range.
inline int32_t GetTruncatedArg(vmstateinfo *vm, int n) {
    return NumberIntegerView(CheckNumberArg(vm, n));
}

// A command of one number: f(x).
template <auto F>
int UnaryCommand(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, F(CheckNumberArg(vm, 1)));
    return 1;
}

// A command of two numbers: f(a, b).
template <auto F>
int BinaryCommand(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    double a = CheckNumberArg(vm, 1);
    PushNumber(vm, F(a, CheckNumberArg(vm, 2)));
    return 1;
}

// ---- Commands that are more than a formula ----
int Mod(vmstateinfo *vm);
int FrExp(vmstateinfo *vm);
int LdExp(vmstateinfo *vm);
int Min(vmstateinfo *vm);
int Max(vmstateinfo *vm);
int Log(vmstateinfo *vm);
int Rt(vmstateinfo *vm);
int Rnd(vmstateinfo *vm);
int RndF(vmstateinfo *vm);
int RndStrong(vmstateinfo *vm);
int Div(vmstateinfo *vm);
int Int(vmstateinfo *vm);
int Shl(vmstateinfo *vm);
int Shr(vmstateinfo *vm);
int Sar(vmstateinfo *vm);
int Wrap(vmstateinfo *vm);
int Limit(vmstateinfo *vm);
int BitSet(vmstateinfo *vm);
int BitClear(vmstateinfo *vm);
int BitTest(vmstateinfo *vm);
int BitXor(vmstateinfo *vm);
int BitComplement(vmstateinfo *vm);
int Ror(vmstateinfo *vm);
int Rol(vmstateinfo *vm);
int Cast(vmstateinfo *vm);
int EndianSwap(vmstateinfo *vm);

// Seeds the C library's simple and 48-bit generators with the current time in seconds.
void SeedRandomGenerators();

}  // namespace qv
