// Number commands with a rule of their own: division and remainder, exponent splits, roots and logarithms
// to a base, extremes of any number of arguments, the 32-bit integer part, wrapping and clamping.
#include <cmath>

#include "kernel/errorcodes.h"
#include "system/math/mathcmds.h"

namespace qv {
namespace {

// Keeps the first argument unless a later one is strictly before it, so ties and NaN keep the earlier one.
template <bool Before(double, double)>
int Extreme(vmstateinfo *vm) {
    CheckArgs(vm, 2, 0, 0, 0);
    int n = GetStackTop(vm);
    double best = CheckNumberArg(vm, 1);
    for (int i = 2; i <= n; i++) {
        double x = CheckNumberArg(vm, i);
        if (Before(x, best)) best = x;
    }
    PushNumber(vm, best);
    return 1;
}

// a and b, where b = 0 is an error: f(a, b).
template <auto F>
int Dividing(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    double a = CheckNumberArg(vm, 1);
    double b = CheckNumberArg(vm, 2);
    if (b == 0) return ERR_ZERODIVISION;
    PushNumber(vm, F(a, b));
    return 1;
}

bool Smaller(double a, double b) {
    return a < b;
}

bool Larger(double a, double b) {
    return a > b;
}

}  // namespace

int Mod(vmstateinfo *vm) {
    return Dividing<[](double a, double b) { return std::fmod(a, b); }>(vm);
}

int Div(vmstateinfo *vm) {
    return Dividing<[](double a, double b) { return a / b; }>(vm);
}

int FrExp(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int exponent = 0;
    double mantissa = std::frexp(CheckNumberArg(vm, 1), &exponent);
    PushNumber(vm, mantissa);
    PushNumber(vm, exponent);
    return 2;
}

int LdExp(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    double x = CheckNumberArg(vm, 1);
    PushNumber(vm, std::ldexp(x, CheckIntegerArg(vm, 2)));
    return 1;
}

int Min(vmstateinfo *vm) {
    return Extreme<Smaller>(vm);
}

int Max(vmstateinfo *vm) {
    return Extreme<Larger>(vm);
}

int Log(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    double x = CheckNumberArg(vm, 1);
    double base = CheckNumberArg(vm, 2);
    PushNumber(vm, std::log10(x) / std::log10(base));
    return 1;
}

int Rt(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    double x = CheckNumberArg(vm, 1);
    double n = CheckNumberArg(vm, 2);
    if (n == 0) return ERR_ZERODIVISION;
    if (n < 0) return ERR_WRONGUSAGE;
    PushNumber(vm, std::pow(x, 1 / n));
    return 1;
}

int Int(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, GetTruncatedArg(vm, 1));
    return 1;
}

int Wrap(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    double x = CheckNumberArg(vm, 1);
    double low = CheckNumberArg(vm, 2);
    double high = CheckNumberArg(vm, 3);
    // One step only: a value more than a range away stays outside it.
    if (x < low)
        x = x - low + high;
    else if (x >= high)
        x = x - high + low;
    PushNumber(vm, x);
    return 1;
}

int Limit(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    double x = CheckNumberArg(vm, 1);
    double low = CheckNumberArg(vm, 2);
    double high = CheckNumberArg(vm, 3);
    PushNumber(vm, x < low ? low : (x > high ? high : x));
    return 1;
}

}  // namespace qv
