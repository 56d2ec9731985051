/*
 * Checks the conversions between numbers, text and integers, the storing of tagged values and raw
 * comparison, mostly by running tables of inputs against expected results. Number formatting is
 * also compared with printf over pseudo-random values and over edges chosen for whole numbers. The
 * tests that need strings or tables run on a VM and push their operands on its stack; the others
 * call the conversion functions directly.
 */
#include "kernel/vm/object.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace qv {
namespace {

struct numbertextcase {
    const char *text;
    // When this is 0 the text must be refused, and value is not looked at.
    int isnumber;
    double value;
};

TEST(Conversion, TextToNumber) {
    // A lone "$" reads as 0 and so does "0x" followed by a space, but a bare "0x" is refused.
    // Spaces are allowed around a number, not inside it. The sixteen F digits exceed what a double
    // holds exactly, so the expected value rounds to 2 to the power 64.
    const numbertextcase cases[] = {
        {"$FF", 1, 255},     {"0xff", 1, 255}, {"0x1f", 1, 31},
        {"255", 1, 255},     {" 12 ", 1, 12},  {"\t255\n", 1, 255},
        {"$", 1, 0},         {"0x ", 1, 0},    {"0X1F", 1, 31},
        {"-2.5e2", 1, -250}, {"+7", 1, 7},     {".5", 1, 0.5},
        {"255a", 0, 0},      {"", 0, 0},       {"0x", 0, 0},
        {"abc", 0, 0},       {" ", 0, 0},      {"1 2", 0, 0},
        {"$G", 0, 0},        {"0xg", 0, 0},    {"0xFFFFFFFFFFFFFFFF", 1, 18446744073709551615.0},
    };
    for (const auto &c : cases) {
        double d = -1;
        EXPECT_EQ(ConvertStringToNumber(c.text, &d), c.isnumber) << '"' << c.text << '"';
        if (c.isnumber) {
            EXPECT_EQ(d, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(Conversion, NumberToText) {
    // Fourteen significant digits are kept, rounded, and trailing zeros dropped: 9007199254740992
    // rounds to 9.0071992547410e+15 and loses its last zero. An exponent of 14 or more, or below
    // -4, selects the exponent form, so 1e15 is not written out in digits.
    const struct {
        double number;
        const char *text;
    } cases[] = {
        {1e15, "1e+15"},
        {0.1, "0.1"},
        {100, "100"},
        {-0.0, "-0"},
        {1.0 / 3, "0.33333333333333"},
        {123456789012345678.0, "1.2345678901235e+17"},
        {1e-5, "1e-05"},
        {3.14159265358979, "3.1415926535898"},
        {9007199254740992.0, "9.007199254741e+15"},
        {4294967295.0, "4294967295"},
        {-1.5e-300, "-1.5e-300"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto &c : cases) {
        char out[NUMBER_TEXT_SIZE];
        int n = FormatNumber(c.number, out);
        EXPECT_STREQ(out, c.text);
        // The returned length leaves out the terminating zero.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

// printf's own "%.14g" (this process never changes its locale) is the oracle for the formatter.
TEST(Conversion, NumberToTextMatchesPrintf) {
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; i++) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // C libraries differ in how they print NaN, so printf is no oracle for it.
        if (std::isnan(d)) continue;
        // Raw bit patterns are mostly very large or very small numbers. Every odd round instead
        // shifts the bits down as a signed integer and divides by a power of two up to 2 to the
        // 19th, which gives ordinary magnitudes, many with a fraction.
        if (i % 2) d = static_cast<double>(static_cast<int64_t>(bits) >> (bits % 60)) / (1 << (bits % 20));
        char ours[NUMBER_TEXT_SIZE];
        char theirs[64];
        FormatNumber(d, ours);
        std::snprintf(theirs, sizeof theirs, "%.14g", d);
        ASSERT_STREQ(ours, theirs);
        ASSERT_LT(std::strlen(ours), 32u);
    }
}

// Whole numbers take a shorter path: its edges (14 and 15 digits, signed zero, halves, each digit count and
// bit length) against printf.
TEST(Conversion, WholeNumberTextMatchesPrintf) {
    // From 15 digits on, the exponent form takes over: 99999999999999 is written in full, while
    // 1e14 and 100000000000001 both become "1e+14". 99999999999999.5 has 14 digits before the
    // point but rounds up to the same text.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1e13,
                                  99999999999999.0,
                                  -99999999999999.0,
                                  1e14,
                                  -1e14,
                                  100000000000001.0,
                                  99999999999999.5,
                                  1e15 + 1,
                                  9223372036854775807.0,
                                  -9223372036854775808.0,
                                  1e300,
                                  -1e300};
    for (int64_t i = -100000; i <= 100000; i += 7)
        values.push_back(static_cast<double>(i));
    // Where the count of digits changes (powers of ten) and where the number needs another bit, as far as
    // 32 bits and beyond, with both signs.
    std::vector<int64_t> edges;
    for (int64_t power = 1; power <= 100000000000000; power *= 10)
        edges.push_back(power);
    // 2 to the 47th has 15 digits, so the powers of two also run past the last whole number
    // written in full. All the edges stay well below 2 to the 53rd, where a double still holds
    // each integer exactly.
    for (int bit = 0; bit <= 47; bit++)
        edges.push_back(int64_t{1} << bit);
    for (int64_t edge : edges) {
        for (int64_t v : {edge - 1, edge, edge + 1}) {
            values.push_back(static_cast<double>(v));
            // The sign is changed after the conversion, so that edge 1, whose edge - 1 is 0, also
            // yields -0.0; an integer has no negative zero.
            values.push_back(-static_cast<double>(v));
        }
    }
    for (double v : values) {
        char ours[NUMBER_TEXT_SIZE];
        char theirs[64];
        int n = FormatNumber(v, ours);
        std::snprintf(theirs, sizeof theirs, "%.14g", v);
        ASSERT_STREQ(ours, theirs);
        ASSERT_EQ(n, static_cast<int>(std::strlen(theirs)));
    }
}

TEST(Conversion, FloorLog2) {
    EXPECT_EQ(FloorLog2(0), -1);
    EXPECT_EQ(FloorLog2(1), 0);
    EXPECT_EQ(FloorLog2(255), 7);
    EXPECT_EQ(FloorLog2(256), 8);
    for (uint32_t e = 0; e < 32; e++) {
        // Around each power of two: all lower bits set, the power itself, the next number, and the
        // top bit with the one below it. For e = 0 the first is 0, which is checked above.
        for (uint32_t x : {(1u << e) - 1, 1u << e, (1u << e) + 1, (1u << e) | (1u << e) >> 1}) {
            if (x == 0) continue;
            ASSERT_EQ(FloorLog2(x), std::bit_width(x) - 1) << x;
        }
    }
}

TEST(Conversion, FloatingByte) {
    // 12 is 3 << 2: the low three bits of 0x13 are 3 and the bits above them are 2. Read the same
    // way, 511 would be 7 << 63, which does not fit, so the result stops at the largest int64_t.
    EXPECT_EQ(DecodeFloatingByte(0x13), 12);
    EXPECT_EQ(DecodeFloatingByte(0), 0);
    EXPECT_EQ(DecodeFloatingByte(511), INT64_MAX);  // no shift past 63 bits
    for (uint32_t x = 0; x < 100000; x += 7) {
        int b = EncodeFloatingByte(x);
        ASSERT_LT(b, 256);
        int64_t d = DecodeFloatingByte(b);
        ASSERT_GE(d, x);  // rounds up
        // Rounding up may not overshoot far: the decoded size stays within twice the input plus 8.
        ASSERT_LE(d, 2 * int64_t(x) + 8);
    }
}

TEST(Conversion, IntegerKeys) {
    int k = 0;
    EXPECT_TRUE(NumberToIntKey(-2147483648.0, &k));
    EXPECT_EQ(k, INT32_MIN);
    EXPECT_TRUE(NumberToIntKey(7, &k));
    EXPECT_EQ(k, 7);
    // A key must be a whole number in the range of int32_t. 2147483648 and -2147483649 lie just
    // outside it at either end.
    for (double d : {double(NAN), HUGE_VAL, 2147483648.0, -2147483649.0, 2.5, 1e300})
        EXPECT_FALSE(NumberToIntKey(d, &k)) << d;
}

TEST(Conversion, IntegerViews) {
    // Both views drop the fraction toward zero, so -7.5 gives -7 and the bits 0xFFFFFFF9. The
    // integer view gives INT32_MIN for whatever does not fit. The bit view keeps the low 32 bits
    // of large positive numbers, so 4294967301, which is 2 to the 32nd plus 5, gives 5. It gives 0
    // for NaN and for positives past 64 bits, and 0x80000000 for anything below the int32_t range.
    const struct {
        double number;
        uint32_t bits;
        int32_t integer;
    } cases[] = {
        {4294967295.0, 0xFFFFFFFF, INT32_MIN},
        {-1, 0xFFFFFFFF, -1},
        {-1.9, 0xFFFFFFFF, -1},
        {5.9, 5, 5},
        {-7.5, 0xFFFFFFF9, -7},
        {4294967301.0, 5, INT32_MIN},
        {-2147483648.5, 0x80000000, INT32_MIN + 0},
        {-3e9, 0x80000000, INT32_MIN},
        {5e18, static_cast<uint32_t>(int64_t(5e18)), INT32_MIN},
        {1e20, 0, INT32_MIN},
        {NAN, 0, INT32_MIN},
        {HUGE_VAL, 0, INT32_MIN},
        {-HUGE_VAL, 0x80000000, INT32_MIN},
        {2147483647.9, 0x7FFFFFFF, INT32_MAX},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Number32BitView(c.number), c.bits) << c.number;
        EXPECT_EQ(NumberIntegerView(c.number), c.integer) << c.number;
    }
}

TEST(Conversion, ChunkId) {
    char out[60];
    std::string path(70, 'p');
    // Varying letters make a cut at the wrong place visible, which a run of one letter would hide.
    for (int i = 0; i < 70; i++)
        path[i] = static_cast<char>('a' + i % 26);
    FormatChunkId(out, ("@" + path).c_str(), 60);
    // A long file name keeps its end: "..." and the last 52 characters, 55 in all.
    EXPECT_EQ(std::string(out), "..." + path.substr(70 - 52));
    FormatChunkId(out, "@short.qva", 60);
    EXPECT_STREQ(out, "short.qva");
    FormatChunkId(out, "=stdin", 60);
    EXPECT_STREQ(out, "stdin");
    FormatChunkId(out, "line one\nline two", 60);
    // Source text is shown by its first line, and the dots tell that more follows.
    EXPECT_STREQ(out, "[string \"line one...\"]");
    FormatChunkId(out, "x = 1", 60);
    EXPECT_STREQ(out, "[string \"x = 1\"]");
    FormatChunkId(out, std::string(50, 'c').c_str(), 60);
    // The opening takes 9 characters, the text 43, the dots 3 and the closing 2: 57, within the 60
    // bytes with the terminating zero.
    EXPECT_EQ(std::string(out), "[string \"" + std::string(43, 'c') + "...\"]");
    std::string longname(100, 'n');
    FormatChunkId(out, ("=" + longname).c_str(), 60);
    // A name after "=" is cut at its end without dots, leaving one byte for the terminating zero.
    EXPECT_EQ(std::string(out), longname.substr(0, 59));
}

TEST(Conversion, TypeNames) {
    const char *names[] = {"no value", "nil",   "boolean",  "userdata", "number",
                           "string",   "table", "function", "userdata", "thread"};
    // Tags start at -1 for "no value", hence the shift by one. A tag added to the enumeration up
    // to VT_THREAD needs its name in the same place here.
    for (int tag = -1; tag <= VT_THREAD; tag++)
        EXPECT_STREQ(GetTypeName(nullptr, tag), names[tag + 1]);
}

using ValueTest = VmTest;

TEST_F(ValueTest, StringsWithZeroBytesConvertUpToTheZero) {
    vmvalueinfo scratch;
    // The length of 6 counts the zero byte and the letters after it, so the whole string is pushed
    // and the conversion itself stops at the zero.
    const vmvalueinfo *n = ConvertToNumber(PushBytes(vm, "12\0abc", 6), &scratch);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->payload.number, 12);
    EXPECT_EQ(ConvertToNumber(PushString(vm, "x"), &scratch), nullptr);
    // Nil converts to 0 here rather than failing.
    EXPECT_EQ(ConvertToNumber(PushNil(vm), &scratch)->payload.number, 0);
    EXPECT_EQ(ConvertToNumber(PushString(vm, "$10"), &scratch)->payload.number, 16);
}

TEST_F(ValueTest, ConvertToStringInPlace) {
    vmvalueinfo *v = PushNumber(vm, 3);
    ASSERT_EQ(ConvertToString(vm, v), 1);
    ASSERT_EQ(v->tag, VT_STRING);
    EXPECT_STREQ(StringText(StringOf(v)), "3");
    v = PushNil(vm);
    ASSERT_EQ(ConvertToString(vm, v), 1);
    EXPECT_EQ(StringOf(v)->length, 0u);
    tableinfo *t = PushTable(vm);
    // A table is refused, and the slot must still hold the same table afterwards.
    EXPECT_EQ(ConvertToString(vm, vm->top - 1), 0);
    EXPECT_EQ(TableOf(vm->top - 1), t);
}

// A number is stored with its tag and every bit of its payload, also while the processor flushes denormal
// numbers to zero, as audio code may leave it: the tag word travels as a denormal double's bits.
TEST(Values, NumbersAreStoredBitForBit) {
    // The smallest denormal, negative zero, a NaN with an extra bit set and minus infinity: values
    // that arithmetic or a flushing processor could alter on the way.
    const uint64_t payloads[] = {1,
                                 0x8000000000000000u,
                                 0x7ff8000000000001u,
                                 0xfff0000000000000u,
                                 std::bit_cast<uint64_t>(1e300),
                                 std::bit_cast<uint64_t>(0.1)};
    for (bool flush : {false, true}) {
#if defined(__SSE2__)
        unsigned csr = _mm_getcsr();
        if (flush) _mm_setcsr(csr | 0x8040);  // flush to zero, denormals are zero
#endif
        for (uint64_t bits : payloads) {
            volatile uint64_t opaque = bits;  // stored at run time, not folded by the compiler
            vmvalueinfo v;
            // The filler makes a tag or payload byte left unwritten show up as a wrong value.
            std::memset(static_cast<void *>(&v), 0xab, sizeof v);
            SetNumber(&v, std::bit_cast<double>(uint64_t{opaque}));
            EXPECT_EQ(v.tag, VT_NUMBER) << std::hex << bits << (flush ? " flushing" : "");
            // Compared as bits, because as doubles a NaN differs from itself, -0.0 equals 0.0, and
            // a flushed denormal would equal zero.
            EXPECT_EQ(std::bit_cast<uint64_t>(v.payload.number), bits) << std::hex << bits;
        }
#if defined(__SSE2__)
        // Restored on every pass, so that flushing does not leak into the tests that run later in
        // this process.
        _mm_setcsr(csr);
#endif
    }
}

TEST_F(ValueTest, RawEquality) {
    vmvalueinfo *num = PushNumber(vm, 1);
    vmvalueinfo *str = PushString(vm, "1");
    // Raw comparison converts nothing: the number 1 and the string "1" differ.
    EXPECT_FALSE(RawEqualValues(num, str));
    EXPECT_TRUE(RawEqualValues(str, PushString(vm, "1")));
    vmvalueinfo nan, t, f, nil;
    SetNumber(&nan, NAN);
    SetBoolean(&t, 1);
    SetBoolean(&f, 0);
    SetNil(&nil);
    // Both operands are the same address, so comparing pointers first would give the wrong answer
    // for NaN.
    EXPECT_FALSE(RawEqualValues(&nan, &nan));
    EXPECT_FALSE(RawEqualValues(&t, &f));
    EXPECT_TRUE(RawEqualValues(&nil, &NilObject));
    EXPECT_FALSE(RawEqualValues(&nil, &f));
}

}  // namespace
}  // namespace qv
