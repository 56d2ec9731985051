// The math library's registration, its command table and its constant.
#include "system/math/mathlib.h"

#include <cmath>

#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "system/math/mathcmds.h"

namespace qv {
namespace {

// Ties the script names of the math commands to their functions and registers them with the VM.
// Plain formulas are lambdas given to UnaryCommand or BinaryCommand, which check the argument
// count, read the numbers and push the result; commands with rules of their own point to named
// functions. InitMathLibrary passes the table on twice, as globals and under "math", then adds the
// constant and seeds the generators.
constexpr double DEGREE = 0.017453292519943295;
// Turns a decimal logarithm into one to base 2: Ld of 8 is about 0.90309 / 0.30103, which is 3.
constexpr double LOG10_2 = 0.3010299956639812;

// The null pair marks the end, so new commands go before it.
constexpr commandinfo MATH_COMMANDS[] = {
    {"Abs", UnaryCommand<[](double x) { return std::fabs(x); }>},
    {"Sin", UnaryCommand<[](double x) { return std::sin(x); }>},
    {"Cos", UnaryCommand<[](double x) { return std::cos(x); }>},
    {"Tan", UnaryCommand<[](double x) { return std::tan(x); }>},
    {"ASin", UnaryCommand<[](double x) { return std::asin(x); }>},
    {"ACos", UnaryCommand<[](double x) { return std::acos(x); }>},
    {"ATan", UnaryCommand<[](double x) { return std::atan(x); }>},
    {"ATan2", BinaryCommand<[](double y, double x) { return std::atan2(y, x); }>},
    {"Ceil", UnaryCommand<[](double x) { return std::ceil(x); }>},
    {"Floor", UnaryCommand<[](double x) { return std::floor(x); }>},
    {"Mod", Mod},
    {"FrExp", FrExp},
    {"LdExp", LdExp},
    {"Sqrt", UnaryCommand<[](double x) { return std::sqrt(x); }>},
    {"Min", Min},
    {"Max", Max},
    {"Log", Log},
    {"Ld", UnaryCommand<[](double x) { return std::log10(x) / LOG10_2; }>},
    {"Ln", UnaryCommand<[](double x) { return std::log(x); }>},
    {"Exp", UnaryCommand<[](double x) { return std::exp(x); }>},
    {"Deg", UnaryCommand<[](double x) { return x / DEGREE; }>},
    {"Rad", UnaryCommand<[](double x) { return x * DEGREE; }>},
    {"Pow", BinaryCommand<[](double a, double b) { return std::pow(a, b); }>},
    {"Rt", Rt},
    {"Rnd", Rnd},
    {"RndF", RndF},
    {"RndStrong", RndStrong},
    {"Add", BinaryCommand<[](double a, double b) { return a + b; }>},
    {"Sub", BinaryCommand<[](double a, double b) { return a - b; }>},
    {"Mul", BinaryCommand<[](double a, double b) { return a * b; }>},
    {"Div", Div},
    // Halves to the even neighbour in the default rounding mode; values too large for an integer type are
    // whole already and stay as they are. Adding +0 makes a zero result 0, not -0, as an integer would be.
    {"Round", UnaryCommand<[](double x) { return std::nearbyint(x) + 0.0; }>},
    {"Int", Int},
    {"Frac", UnaryCommand<[](double x) {
         // modf keeps the sign, so -2.75 gives -0.75, while -3 gives -0, which the addition turns
         // into 0. The whole part is required by the call but not used.
         double whole;
         return std::modf(x, &whole) + 0.0;
     }>},
    {"Shl", Shl},
    {"Shr", Shr},
    {"Sar", Sar},
    {"Wrap", Wrap},
    {"Limit", Limit},
    {"BitSet", BitSet},
    {"BitClear", BitClear},
    {"BitTest", BitTest},
    {"BitXor", BitXor},
    {"BitComplement", BitComplement},
    {"Sgn", UnaryCommand<([](double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); })>},
    {"Ror", Ror},
    {"Rol", Rol},
    {"Cast", Cast},
    {"Hypot", BinaryCommand<[](double a, double b) { return std::hypot(a, b); }>},
    {"EndianSwap", EndianSwap},
    {nullptr, nullptr},
};
// 50 commands and the closing null pair make 51; adding or removing a command must change both
// numbers.
static_assert(sizeof MATH_COMMANDS / sizeof MATH_COMMANDS[0] == 51, "the library has 50 commands");

constexpr constantinfo MATH_CONSTANTS[] = {
    {"PI", nullptr, 3.141592653589793},
    {nullptr, nullptr, 0},
};

}  // namespace

int InitMathLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, MATH_COMMANDS, 0);
    // On failure the globals are registered already, but PI is not and the generators are not
    // seeded.
    if (RegisterCommandTable(MATH_COMMANDS, "math")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<MATH_CONSTANTS>);
    // Rnd and RndF draw from the generator seeded here; RndStrong does not depend on it.
    SeedRandomGenerators();
    return 0;
}

}  // namespace qv
