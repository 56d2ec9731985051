// Integer and bit commands on 32-bit values: shifts, single bits, rotations and casts by width, and byte
// swaps. Every operation is done on unsigned 32-bit values, where each shift is defined.
#include <bit>

#include "kernel/errorcodes.h"
#include "system/math/mathcmds.h"

namespace qv {
namespace {

uint32_t GetBitsArg(vmstateinfo *vm, int n) {
    return static_cast<uint32_t>(CheckIntegerArg(vm, n));
}

// The bit position argument of the single-bit commands: 0 to 31, else -1.
int GetBitArg(vmstateinfo *vm, int n) {
    int32_t bit = GetTruncatedArg(vm, n);
    return bit >= 0 && bit <= 31 ? bit : -1;
}

// The bit count of a width; 0 for an unknown one.
int WidthBits(int32_t width) {
    switch (width) {
        case WIDTH_INTEGER:
            return 32;
        case WIDTH_SHORT:
            return 16;
        case WIDTH_BYTE:
            return 8;
        default:
            return 0;
    }
}

// 16 and 8 bits: the counts are not reduced modulo the width, so a count above it gives what the two
// shifts give, not a rotation. 32 bits: a true rotation by n modulo 32.
uint32_t Rotate(uint32_t i, uint32_t n, int bits, bool left) {
    if (bits == 32)
        return left ? std::rotl(i, static_cast<int>(n & 31)) : std::rotr(i, static_cast<int>(n & 31));
    uint32_t mask = (1u << bits) - 1;
    uint32_t v = i & mask;
    uint32_t forward = n & 31, back = (static_cast<uint32_t>(bits) - n) & 31;
    uint32_t r = left ? (v << forward) | (v >> back) : (v >> forward) | (v << back);
    return r & mask;
}

int RotateCommand(vmstateinfo *vm, bool left) {
    CheckArgs(vm, 2, 3, 0, 0);
    uint32_t n = GetBitsArg(vm, 2);
    int bits = WidthBits(GetValueType(vm, 3) == VT_NONE ? WIDTH_INTEGER : GetTruncatedArg(vm, 3));
    if (bits == 0) return ERR_WRONGUSAGE;
    PushNumber(vm, Rotate(GetBitsArg(vm, 1), n, bits, left));
    return 1;
}

// i and a shift count; pushes the result of shift(i, n & 31).
template <auto Shift>
int ShiftCommand(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    uint32_t i = GetBitsArg(vm, 1);
    PushNumber(vm, Shift(i, GetBitsArg(vm, 2) & 31));
    return 1;
}

// i and a bit position; pushes the result of change(i, 1 << position).
template <auto Change>
int BitCommand(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    uint32_t i = GetBitsArg(vm, 1);
    int bit = GetBitArg(vm, 2);
    if (bit < 0) return ERR_WRONGUSAGE;
    PushNumber(vm, Change(i, 1u << bit));
    return 1;
}

}  // namespace

int Shl(vmstateinfo *vm) {
    return ShiftCommand<[](uint32_t i, uint32_t n) { return i << n; }>(vm);
}

int Shr(vmstateinfo *vm) {
    return ShiftCommand<([](uint32_t i, uint32_t n) { return i >> n; })>(vm);
}

int Sar(vmstateinfo *vm) {
    return ShiftCommand<([](uint32_t i, uint32_t n) { return static_cast<int32_t>(i) >> n; })>(vm);
}

int BitSet(vmstateinfo *vm) {
    return BitCommand<[](uint32_t i, uint32_t bit) { return i | bit; }>(vm);
}

int BitClear(vmstateinfo *vm) {
    return BitCommand<[](uint32_t i, uint32_t bit) { return i & ~bit; }>(vm);
}

int BitTest(vmstateinfo *vm) {
    return BitCommand<[](uint32_t i, uint32_t bit) { return (i & bit) != 0 ? 1 : 0; }>(vm);
}

int BitXor(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    uint32_t i = GetBitsArg(vm, 1);
    PushNumber(vm, i ^ GetBitsArg(vm, 2));
    return 1;
}

int BitComplement(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, ~GetBitsArg(vm, 1));
    return 1;
}

int Ror(vmstateinfo *vm) {
    return RotateCommand(vm, false);
}

int Rol(vmstateinfo *vm) {
    return RotateCommand(vm, true);
}

int Cast(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    uint32_t i = GetBitsArg(vm, 1);
    bool issigned = CheckNumberArg(vm, 2) != 0;
    int bits = WidthBits(GetTruncatedArg(vm, 3));
    if (bits == 0) return ERR_WRONGUSAGE;
    uint32_t v = bits == 32 ? i : i & ((1u << bits) - 1);
    uint32_t sign = 1u << (bits - 1);
    // Two's complement by arithmetic, with no narrowing conversion of an out-of-range value.
    double result = issigned && (v & sign) ? static_cast<double>(v) - 2.0 * sign : static_cast<double>(v);
    PushNumber(vm, result);
    return 1;
}

int EndianSwap(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    uint32_t i = GetBitsArg(vm, 1);
    int32_t bits = GetTruncatedArg(vm, 2);
    if (bits == 32) {
        PushNumber(vm, __builtin_bswap32(i));
    } else if (bits == 16) {
        PushNumber(vm, ((i & 0xFF) << 8) | ((i >> 8) & 0xFF));
    } else {
        return ERR_WRONGUSAGE;
    }
    return 1;
}

}  // namespace qv
