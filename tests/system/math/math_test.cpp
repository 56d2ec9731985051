// The math library's commands called as a script calls them.
#include <cmath>
#include <limits>
#include <set>

#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "system/math/mathlib.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// The widths of the system library's constant table.
constexpr int INTEGER = 1, STRING = 3, SHORT = 6, BYTE = 7;
// Ordering comparisons with a NaN are false, which is what the Sgn, Min and Max rows probe.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A call and what it must give: one exact result, or an error code.
struct mathcase {
    const char *command;
    std::vector<value> args;
    // Not looked at when error is nonzero, so failing rows leave it as {}.
    value result;
    int error;
};

class MathTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitMathLibrary);
    }

    // Runs each row through Call and compares the error code first. It suits only commands that
    // return exactly one value; FrExp, with two, has a test of its own.
    void Expect(const std::vector<mathcase> &cases) {
        for (const mathcase &c : cases) {
            // Rows share one line of code in a failure report, so the command and its first
            // argument are added to tell them apart.
            SCOPED_TRACE(testing::Message() << c.command << " of " << (c.args.empty() ? value() : c.args[0]));
            std::vector<value> results;
            EXPECT_EQ(Call(c.command, c.args, &results), c.error);
            if (c.error != 0) continue;
            // Guards the access to results[0]. A wrong count leaves Expect and skips the remaining
            // rows, but the calling test continues.
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0], c.result);
        }
    }
};

// Wrap adds or subtracts the width of the range once: 25 in 0 to 10 gives 15, still outside. The
// upper bound itself wraps to the lower one, so 10 gives 0. Limit with crossed bounds, 5 between
// 10 and 0, gives 10 because the lower bound wins. Frac keeps the sign of its argument.
TEST_F(MathTest, RoundingIntegerPartsAndRanges) {
    Expect({// Halves go to the even neighbour.
            {"Round", {-2.5}, -2, 0},
            {"Round", {2.5}, 2, 0},
            {"Round", {3.5}, 4, 0},
            {"Round", {2.6}, 3, 0},
            {"Round", {1e300}, 1e300, 0},
            // Truncation toward zero to 32 bits; what does not fit gives -2147483648.
            {"Int", {-2.7}, -2, 0},
            {"Int", {2147483647.9}, 2147483647, 0},
            {"Int", {3e9}, -2147483648.0, 0},
            {"Int", {NaN}, -2147483648.0, 0},
            {"Int", {-1e300}, -2147483648.0, 0},
            {"Frac", {-2.75}, -0.75, 0},
            {"Frac", {2.25}, 0.25, 0},
            {"Ceil", {-1.5}, -1, 0},
            {"Floor", {-1.5}, -2, 0},
            // One step of wrapping, not a modulo.
            {"Wrap", {12, 0, 10}, 2, 0},
            {"Wrap", {-3, 0, 10}, 7, 0},
            {"Wrap", {25, 0, 10}, 15, 0},
            {"Wrap", {10, 0, 10}, 0, 0},
            {"Wrap", {0, 0, 10}, 0, 0},
            // The lower bound is tested first.
            {"Limit", {5, 10, 0}, 10, 0},
            {"Limit", {11, 0, 10}, 10, 0},
            {"Limit", {-1, 0, 10}, 0, 0},
            {"Sgn", {-5}, -1, 0},
            {"Sgn", {0}, 0, 0},
            {"Sgn", {0.1}, 1, 0},
            {"Sgn", {NaN}, 0, 0}});
}

TEST_F(MathTest, ZeroResultsOfRoundAndFracArePositive) {
    // As numbers -0.0 and 0.0 are equal, so a row for Expect could not see the difference; the
    // sign bit has to be read.
    EXPECT_FALSE(std::signbit(One("Round", {-0.4}).number));
    EXPECT_FALSE(std::signbit(One("Frac", {-2}).number));
}

// Mod takes the sign of the dividend: -7 is -2 times 3 with -1 left over. Rt raises to the inverse
// of its second argument, so 16 with 0.5 is 16 squared, 256. A string that reads as a number is
// accepted as one, "2" plus 3 giving 5, while "x" is refused.
TEST_F(MathTest, DivisionRootsAndExtremes) {
    Expect({{"Mod", {-7, 3}, -1, 0},
            {"Mod", {7.5, 2}, 1.5, 0},
            {"Mod", {1, 0}, {}, ERR_ZERODIVISION},
            {"Div", {1, 4}, 0.25, 0},
            {"Div", {1, 0}, {}, ERR_ZERODIVISION},
            {"Rt", {8, 3}, 2, 0},
            {"Rt", {16, 0.5}, 256, 0},
            {"Rt", {8, 0}, {}, ERR_ZERODIVISION},
            {"Rt", {8, -1}, {}, ERR_WRONGUSAGE},
            {"Add", {"2", 3}, 5, 0},
            {"Sub", {2, 3}, -1, 0},
            {"Mul", {2, 3}, 6, 0},
            {"Pow", {2, 10}, 1024, 0},
            {"LdExp", {0.5, 4}, 8, 0},
            {"Hypot", {3, 4}, 5, 0},
            {"Abs", {-3}, 3, 0},
            {"Sqrt", {9}, 3, 0},
            // Only a strictly smaller (larger) value replaces the current one: a NaN never does, and stays
            // when it comes first.
            {"Min", {3, 1, 2}, 1, 0},
            {"Max", {3, 1, 2}, 3, 0},
            {"Min", {1, NaN, 0.5}, 0.5, 0},
            {"Max", {NaN, 1}, NaN, 0},
            {"Min", {1}, {}, ERR_MISSINGPARAMTR},
            {"Abs", {1, 2}, {}, ERR_TOOMANYARGS},
            {"Abs", {"x"}, {}, ERR_NUMEXPECTED}});
}

TEST_F(MathTest, FrExpGivesMantissaAndExponent) {
    std::vector<value> results;
    ASSERT_EQ(Call("FrExp", {8}, &results), 0);
    ASSERT_EQ(results.size(), 2u);
    // 8 is 0.5 times 2 to the 4th: the mantissa comes first, then the exponent.
    EXPECT_EQ(results[0], value(0.5));
    EXPECT_EQ(results[1], value(4));
}

// These results are compared within 1e-12, not exactly, because pi and its fractions are already
// rounded as doubles. ATan2 takes y before x, so 1 and -1 lie in the second quadrant at 3 pi / 4,
// and Log takes the base second.
TEST_F(MathTest, FloatingFunctionsAndAngles) {
    const double pi = 3.141592653589793;
    struct row {
        const char *command;
        std::vector<value> args;
        double expected;
    };
    for (const row &r : std::vector<row>{
             {"Sin", {pi / 2}, 1},
             {"Cos", {pi}, -1},
             {"Tan", {pi / 4}, 1},
             {"ASin", {1}, pi / 2},
             {"ACos", {-1}, pi},
             {"ATan", {1}, pi / 4},
             {"ATan2", {1, -1}, 3 * pi / 4},
             {"Log", {8, 2}, 3},
             {"Ld", {1024}, 10},
             {"Ln", {std::exp(2.0)}, 2},
             {"Exp", {1}, std::exp(1.0)},
             {"Deg", {pi}, 180},
             {"Rad", {90}, pi / 2},
         })
        EXPECT_NEAR(One(r.command, r.args).number, r.expected, 1e-12) << r.command;
}

// Shift counts wrap at 32, so Shl by 32 returns 1 unchanged. Results are read as unsigned except
// those of Sar: -8 is 0xFFFFFFF8, which Shr turns into 0x7FFFFFFC, or 2147483644, while Sar copies
// the sign bit in and gives -4. Bit positions do not wrap and must lie in 0 to 31.
TEST_F(MathTest, ShiftsAndBitsWorkOn32Bits) {
    Expect({{"Shl", {1, 31}, 2147483648.0, 0},
            {"Shl", {1, 32}, 1, 0},
            {"Shl", {-1, 4}, 4294967280.0, 0},
            {"Shr", {-8, 1}, 2147483644, 0},
            {"Sar", {-8, 1}, -4, 0},
            {"Sar", {4294967295.0, 31}, -1, 0},
            {"BitComplement", {0}, 4294967295.0, 0},
            {"BitXor", {-1, 0}, 4294967295.0, 0},
            {"BitXor", {0xF0F0, 0xFFFF}, 0x0F0F, 0},
            {"BitSet", {0, 31}, 2147483648.0, 0},
            {"BitClear", {4294967295.0, 0}, 4294967294.0, 0},
            {"BitTest", {4, 2}, 1, 0},
            {"BitTest", {4, 1}, 0, 0},
            {"BitSet", {0, 32}, {}, ERR_WRONGUSAGE},
            {"BitClear", {0, -1}, {}, ERR_WRONGUSAGE},
            // A position beyond 32 bits is refused, not wrapped to bit 0.
            {"BitTest", {1, 4294967296.0}, {}, ERR_WRONGUSAGE}});
}

// Without a width the rotation is over 32 bits. Only there is the count reduced modulo 32: 33 acts
// as 1, and Ror by -1 acts as 31, the same as one step to the left, so 1 becomes 2.
TEST_F(MathTest, RotationsByWidth) {
    Expect({{"Rol", {1, 1, BYTE}, 2, 0},
            {"Rol", {128, 1, BYTE}, 1, 0},
            {"Ror", {1, 1, SHORT}, 32768, 0},
            {"Ror", {1, 1, INTEGER}, 2147483648.0, 0},
            {"Ror", {1, 1}, 2147483648.0, 0},
            {"Rol", {0x12345678, 8}, 0x34567812, 0},
            {"Rol", {1, 33, INTEGER}, 2, 0},
            {"Ror", {1, -1, INTEGER}, 2, 0},
            // Only the width's low bits take part.
            {"Rol", {0x1FF, 4, BYTE}, 0xFF, 0},
            {"Ror", {0x12340001, 1, SHORT}, 0x8000, 0},
            // Narrow counts are not reduced: 16 is a full turn, 17 shifts everything out.
            {"Rol", {0x1234, 16, SHORT}, 0x1234, 0},
            {"Ror", {1, 17, SHORT}, 0, 0},
            {"Rol", {1, 9, BYTE}, 0, 0},
            {"Rol", {1, 8, BYTE}, 1, 0},
            {"Rol", {1, 1, 2}, {}, ERR_WRONGUSAGE},
            // The width is checked before the value is read.
            {"Ror", {"x", 1, 2}, {}, ERR_WRONGUSAGE},
            {"Ror", {"x", 1, BYTE}, {}, ERR_NUMEXPECTED}});
}

// Cast keeps the low bits of the width, and its second argument chooses a signed reading: 0x18000
// as SHORT leaves 0x8000, which is -32768. EndianSwap takes its width as a number of bits, 16 or
// 32, not as a type constant; at 16 bits the upper half is dropped, so 0x12345678 becomes 0x5678
// and then 0x7856.
TEST_F(MathTest, CastsAndByteSwaps) {
    Expect({{"Cast", {255, 1, BYTE}, -1, 0},
            {"Cast", {255, 0, BYTE}, 255, 0},
            {"Cast", {-1, 0, SHORT}, 65535, 0},
            {"Cast", {0x18000, 1, SHORT}, -32768, 0},
            {"Cast", {4294967295.0, 1, INTEGER}, -1, 0},
            {"Cast", {-1, 0, INTEGER}, 4294967295.0, 0},
            {"Cast", {2147483648.0, 1, INTEGER}, -2147483648.0, 0},
            {"Cast", {1, 1, STRING}, {}, ERR_WRONGUSAGE},
            {"EndianSwap", {1, 16}, 256, 0},
            {"EndianSwap", {1, 32}, 16777216, 0},
            {"EndianSwap", {0x12345678, 16}, 0x7856, 0},
            {"EndianSwap", {0x12345678, 32}, 0x78563412, 0},
            {"EndianSwap", {0xFF, 32}, 4278190080.0, 0},
            {"EndianSwap", {1, 8}, {}, ERR_WRONGUSAGE}});
}

TEST_F(MathTest, RandomNumbers) {
    Expect({{"Rnd", {0}, 0, 0},
            {"Rnd", {-1}, {}, ERR_WRONGUSAGE},
            {"Rnd", {4294967296.0}, {}, ERR_WRONGUSAGE},
            {"RndStrong", {INTEGER, 0}, 0, 0},
            {"RndStrong", {STRING, 0}, {}, ERR_MEM},
            {"RndStrong", {SHORT, 1}, {}, ERR_WRONGUSAGE}});
    std::set<double> seen;
    for (int i = 0; i < 200; i++) {
        // The bound of Rnd is exclusive, so 10 gives whole numbers from 0 to 9.
        double r = One("Rnd", {10}).number;
        EXPECT_TRUE(r >= 0 && r < 10 && r == std::floor(r)) << r;
        seen.insert(r);
        double f = One("RndF", {}).number;
        EXPECT_TRUE(f >= 0 && f < 1) << f;
        // Here the bound is inclusive and 6 may come up; a bound of -1 opens the full unsigned
        // 32-bit range.
        double s = One("RndStrong", {INTEGER, 6}).number;
        EXPECT_TRUE(s >= 0 && s <= 6 && s == std::floor(s)) << s;
        double all = One("RndStrong", {INTEGER, -1}).number;
        EXPECT_TRUE(all >= 0 && all <= 4294967295.0) << all;
    }
    EXPECT_EQ(seen.size(), 10u);  // 200 draws miss one of ten values with a chance of about 1e-8
    // For STRING the second argument is the number of bytes to return, not a bound.
    value bytes = One("RndStrong", {STRING, 16});
    EXPECT_EQ(bytes.type, VT_STRING);
    EXPECT_EQ(bytes.text.size(), 16u);
}

TEST_F(MathTest, RegistersPiAndTheCommandTable) {
    double pi = 0;
    // Constants and commands are looked up by lower-case names; FindCommandName gives back the
    // spelling the command was registered with.
    ASSERT_EQ(FindConstant(vm, "pi", nullptr, &pi), 1);
    EXPECT_EQ(pi, 3.141592653589793);
    EXPECT_STREQ(FindCommandName("endianswap"), "EndianSwap");
}

}  // namespace
}  // namespace qv
