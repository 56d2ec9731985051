// The value rules of the interpreter, each pinned by an assembled snippet.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/vmops.h"
#include "tests/kernel/vm/exec_test.h"

namespace qv {
namespace {

struct snippetcase {
    const char *code;  // leaves its answer in R(0)
    double expect;     // a number (compared bit for bit, so -0 differs from 0)
    int error;         // or the error it raises
};

bool SameNumber(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ExecValueTest : public ExecTest {
  protected:
    void RunTable(const snippetcase *cases, size_t n) {
        for (size_t c = 0; c < n; c++) {
            std::string text = std::string(cases[c].code) + "\nRETURN 0 2 0\n";
            int status = Run(text);
            EXPECT_EQ(status, cases[c].error) << cases[c].code;
            if (status == 0 && cases[c].error == 0) {
                EXPECT_TRUE(SameNumber(Number(0), cases[c].expect))
                    << cases[c].code << " gave " << Number(0) << ", expected " << cases[c].expect;
            }
        }
    }
};

TEST_F(ExecValueTest, Arithmetic) {
    const snippetcase cases[] = {
        {"ADD 0 nil #5", 5, 0},
        {"SUB 0 #5 nil", 5, 0},
        {"ADD 0 \" 3 \" #4", 7, 0},  // strings convert, blanks allowed
        {"ADD 0 \"0x10\" \"$10\"", 32, 0},
        {"MUL 0 \"2.5\" #2", 5, 0},
        {"ADD 0 \"x\" #1", 0, ERR_WRONGOP},
        {"NEWTABLE 1 0 0\nADD 0 1 #1", 0, ERR_WRONGOP},
        {"DIV 0 #1 #4", 0.25, 0},
        {"DIV 0 #1 #0", 0, ERR_ZERODIVISION},
        {"DIV 0 #1 nil", 0, ERR_ZERODIVISION},
        {"POW 0 #2 #10", 1024, 0},
        {"LOADNIL 1 1 0\nNEG 0 1 0", -0.0, 0},
        {"LOADCONST 1 \"-4\"\nNEG 0 1 0", 4, 0},
        {"LOADCONST 1 \"four\"\nNEG 0 1 0", 0, ERR_WRONGOP},
    };
    RunTable(cases, std::size(cases));
}

// The loader rewrites arithmetic and comparisons whose first operand is a register into forms that skip the
// operand decode. Each operation gives the same answer or error whichever of its operands are registers
// and whichever are constants, for numbers and for the values that take the slow path.
TEST_F(ExecValueTest, OperandFormsAgree) {
    const char *ops[] = {"ADD", "SUB", "MUL", "DIV", "EQ", "LT", "LE"};
    const struct {
        const char *b, *c;
    } operands[] = {
        {"#6", "#3"},  {"#-2.5", "#0.5"}, {"#1", "#0"},       {"#nan", "#nan"},   {"\"7\"", "#2"},
        {"nil", "#4"}, {"#2", "nil"},     {"\"a\"", "\"b\""}, {"\"b\"", "\"b\""},
    };
    for (const char *op : ops) {
        const bool compare = op[0] == 'E' || op[0] == 'L';
        for (const auto &o : operands) {
            // Operand forms: constant-constant (left as loaded), register-register, register-constant and
            // constant-register.
            const std::string forms[][2] = {{o.b, o.c}, {"1", "2"}, {"1", o.c}, {o.b, "2"}};
            int firststatus = -1;
            double first = 0;
            for (const auto &form : forms) {
                std::string text = std::string("LOADCONST 1 ") + o.b + "\nLOADCONST 2 " + o.c + "\n";
                if (compare) {
                    text += std::string(op) + " 1 " + form[0] + " " + form[1] +
                            "\nJMP yes\nLOADCONST 0 #0\nJMP done\nyes: LOADCONST 0 #1\ndone: RETURN 0 2 0\n";
                } else {
                    text += std::string(op) + " 0 " + form[0] + " " + form[1] + "\nRETURN 0 2 0\n";
                }
                SCOPED_TRACE(text);
                const int status = Run(text);
                const double answer = status == 0 ? Number(0) : 0;
                if (firststatus < 0) {
                    firststatus = status;
                    first = answer;
                    continue;
                }
                EXPECT_EQ(status, firststatus);
                if (status == 0) {
                    EXPECT_TRUE(SameNumber(answer, first)) << answer << " against " << first;
                }
            }
        }
    }
    // A few anchors, so that agreement is not agreement on a wrong answer.
    EXPECT_EQ(Run("LOADCONST 1 #6\nLOADCONST 2 #3\nSUB 0 1 2\nRETURN 0 2 0"), 0);
    EXPECT_EQ(Number(0), 3);
    EXPECT_EQ(Run("LOADCONST 1 #1\nDIV 0 1 #0\nRETURN 0 2 0"), ERR_ZERODIVISION);
    EXPECT_EQ(Run("LOADCONST 1 \"7\"\nMUL 0 1 #2\nRETURN 0 2 0"), 0);
    EXPECT_EQ(Number(0), 14);
    EXPECT_EQ(Run("LOADCONST 1 \"a\"\nLOADCONST 2 \"b\"\nLT 1 1 2\nJMP yes\nLOADCONST 0 #0\nRETURN 0 2 0\n"
                  "yes: LOADCONST 0 #1\nRETURN 0 2 0"),
              0);
    EXPECT_EQ(Number(0), 1);
}

// Integer division and remainder truncate both operands to 32 bits; bit operations work on the 32-bit
// views and give unsigned results; shift counts are taken modulo 32.
TEST_F(ExecValueTest, IntegerAndBitOperations) {
    const snippetcase cases[] = {
        {"INTDIV 0 #5 #2.9", 2, 0},
        {"INTDIV 0 #-7 #2", -3, 0},
        {"MOD 0 #-7 #2", -1, 0},
        {"MOD 0 #7 #-2", 1, 0},
        {"INTDIV 0 #1 #0.5", 0, ERR_ZERODIVISION},
        {"MOD 0 #1 #0", 0, ERR_ZERODIVISION},
        {"MOD 0 #1 nil", 0, ERR_ZERODIVISION},
        {"INTDIV 0 #-2147483648 #-1", 2147483648.0, 0},
        {"MOD 0 #-2147483648 #-1", 0, 0},
        {"INTDIV 0 #inf #1", -2147483648.0, 0},  // outside the 32-bit range
        {"INTDIV 0 #nan #1", -2147483648.0, 0},
        {"INTDIV 0 \"9\" \"2\"", 4, 0},
        {"SHL 0 #1 #33", 2, 0},
        {"SHL 0 #1 #31", 2147483648.0, 0},
        {"SHL 0 #1 #-1", 2147483648.0, 0},
        {"SHR 0 #-1 #28", 15, 0},
        {"SHR 0 #4294967295 #0", 4294967295.0, 0},
        {"BITAND 0 #4294967295 #255", 255, 0},
        {"BITOR 0 #-1 #0", 4294967295.0, 0},
        {"BITXOR 0 #4294967296 #1", 1, 0},  // the low 32 bits of a 64-bit truncation
        {"BITAND 0 #-inf #-1", 2147483648.0, 0},
        {"BITAND 0 #nan #-1", 0, 0},
        {"BITOR 0 nil \"$F0\"", 240, 0},
        {"LOADNIL 1 1 0\nBITNOT 0 1 0", 4294967295.0, 0},
        {"LOADCONST 1 #-1\nBITNOT 0 1 0", 0, 0},
        {"LOADCONST 1 \"1\"\nBITNOT 0 1 0", 4294967294.0, 0},
        {"NEWTABLE 1 0 0\nBITNOT 0 1 0", 0, ERR_WRONGOP},
    };
    RunTable(cases, std::size(cases));
}

// OP_LOADBOOL and OP_NOT give numbers; falsity covers nil, 0 of either sign and the empty string.
TEST_F(ExecValueTest, TruthValuesAreNumbers) {
    const snippetcase cases[] = {
        {"LOADBOOL 0 1 0", 1, 0},
        {"LOADBOOL 0 0 0", 0, 0},
        {"LOADBOOL 0 1 1\nLOADCONST 0 #7", 1, 0},  // C skips the next instruction
        {"LOADNIL 1 1 0\nNOT 0 1 0", 1, 0},
        {"LOADCONST 1 #0\nNOT 0 1 0", 1, 0},
        {"LOADCONST 1 #-0\nNOT 0 1 0", 1, 0},
        {"LOADCONST 1 \"\"\nNOT 0 1 0", 1, 0},
        {"LOADCONST 1 \"0\"\nNOT 0 1 0", 0, 0},
        {"LOADCONST 1 #nan\nNOT 0 1 0", 0, 0},
        {"NEWTABLE 1 0 0\nNOT 0 1 0", 0, 0},
        {"CLOSURE 1 f\nNOT 0 1 0\n.function f\nRETURN 0 1 0\n.end", 0, 0},
    };
    RunTable(cases, std::size(cases));
    ASSERT_EQ(Run("LOADBOOL 0 1 0\nRETURN 0 2 0"), 0);
    EXPECT_EQ(Result(0).tag, VT_NUMBER);
}

// A comparison of RK(B) and RK(C) against A = 1: the answer as the number 1 or 0.
std::string Comparison(const char *op, const char *b, const char *c) {
    return std::string(op) + " 1 " + b + " " + c +
           "\nJMP yes\nLOADBOOL 0 0 0\nRETURN 0 2 0\nyes: LOADBOOL 0 1 0";
}

TEST_F(ExecValueTest, EqualityAndOrder) {
    const struct {
        const char *op, *b, *c;
        double expect;
        int error;
    } cases[] = {
        {"EQ", "nil", "#0", 1, 0},
        {"EQ", "nil", "#-0", 1, 0},
        {"EQ", "\"\"", "nil", 1, 0},
        {"EQ", "nil", "nil", 1, 0},
        {"EQ", "nil", "#1", 0, 0},
        {"EQ", "nil", "\"a\"", 0, 0},
        {"EQ", "nil", "3", 0, 0},  // R(3) is a table
        {"EQ", "#1", "\"1\"", 0, ERR_NUMSTRCMP},
        {"EQ", "\"1\"", "#1", 0, ERR_NUMSTRCMP},
        {"EQ", "3", "#1", 0, ERR_WRONGOP},
        {"EQ", "3", "3", 1, 0},
        {"EQ", "3", "4", 0, 0},  // two tables without "__eq"
        {"EQ", "\"ab\"", "\"ab\"", 1, 0},
        {"EQ", "#nan", "#nan", 0, 0},
        {"LT", "nil", "#1", 1, 0},
        {"LT", "#-1", "nil", 1, 0},
        {"LT", "nil", "nil", 0, 0},
        {"LE", "nil", "nil", 1, 0},
        {"LE", "nil", "#0", 1, 0},
        {"LT", "\"a\"", "nil", 0, 0},
        {"LE", "\"a\"", "nil", 0, 0},
        {"LT", "nil", "\"a\"", 0, 0},
        {"LE", "nil", "\"\"", 0, 0},
        {"LT", "nil", "3", 0, ERR_WRONGOP},
        {"LT", "#1", "\"2\"", 0, ERR_NUMSTRCMP},
        {"LE", "\"2\"", "#1", 0, ERR_NUMSTRCMP},
        {"LT", "3", "#1", 0, ERR_WRONGOP},
        {"LT", "3", "4", 0, ERR_WRONGOP},  // tables without "__lt"
        {"LE", "3", "4", 0, ERR_WRONGOP},
        {"LT", "#1", "#nan", 0, 0},
        {"LE", "#nan", "#nan", 0, 0},
        {"LT", "\"abc\"", "\"abd\"", 1, 0},
        {"LE", "\"abc\"", "\"abc\"", 1, 0},
        {"LT", "\"abc\"", "\"abc\"", 0, 0},
        {"LT", "\"ab\"", "\"abc\"", 1, 0},
        // Strings compare in segments that end at a 0 byte.
        {"LT", "\"a\\x00b\"", "\"a\\x00c\"", 1, 0},
        {"LT", "\"a\"", "\"a\\x00\"", 1, 0},
        {"LE", "\"a\\x00\"", "\"a\"", 0, 0},
        {"LT", "\"a\\x00z\"", "\"b\"", 1, 0},
    };
    for (const auto &c : cases) {
        std::string text = "NEWTABLE 3 0 0\nNEWTABLE 4 0 0\n" + Comparison(c.op, c.b, c.c);
        int status = Run(text + "\nRETURN 0 2 0\n");
        EXPECT_EQ(status, c.error) << c.op << " " << c.b << " " << c.c;
        if (status == 0) {
            EXPECT_EQ(Number(0), c.expect) << c.op << " " << c.b << " " << c.c;
        }
    }
}

// The interpreter's < goes through the character-set comparison, <= through the bytes; the stack
// interface's flag chooses between the two for <.
TEST_F(ExecValueTest, StringOrderComparisons) {
    int saved = UTF8Mode;
    UTF8Mode = 1;
    vmvalueinfo *a = PushString(vm, "a");
    vmvalueinfo *upper = PushString(vm, "B");
    EXPECT_EQ(LessThanValues(vm, upper, a, 1), 1);  // case-sensitive: 'B' < 'a'
    EXPECT_EQ(LessThanValues(vm, a, upper, 0), 0);  // bytes: 'a' (0x61) is not below 'B' (0x42)
    EXPECT_EQ(LessThanValues(vm, upper, a, 0), 1);
    EXPECT_EQ(LessEqualValues(vm, upper, a), 1);
    EXPECT_EQ(LessEqualValues(vm, a, upper), 0);
    // In UTF-8 mode é (U+00E9) follows z, both by code point and by bytes.
    vmvalueinfo *e = PushString(vm, "\xc3\xa9");
    vmvalueinfo *z = PushString(vm, "z");
    EXPECT_EQ(LessThanValues(vm, z, e, 1), 1);
    UTF8Mode = saved;
}

TEST_F(ExecValueTest, Concatenation) {
    const struct {
        const char *values;  // loaded into R(1), R(2), R(3)
        const char *expect;
        int error;
    } cases[] = {
        {"LOADNIL 1 1 0\nLOADCONST 2 \"x\"\nLOADCONST 3 \"y\"", "xy", 0},
        {"LOADCONST 1 #1\nLOADCONST 2 #2.5\nLOADCONST 3 #-0", "12.5-0", 0},
        {"LOADCONST 1 \"a\"\nLOADCONST 2 \"\"\nLOADNIL 3 3 0", "a", 0},
        {"LOADCONST 1 #1e15\nLOADCONST 2 #0.1\nLOADCONST 3 #123456789012345678",
         "1e+150.11.2345678901235e+17", 0},
        {"LOADCONST 1 \"a\"\nNEWTABLE 2 0 0\nLOADCONST 3 \"b\"", "", ERR_CONCAT},
    };
    for (const auto &c : cases) {
        int status = Run(std::string(c.values) + "\nCONCAT 0 1 3\nRETURN 0 2 0\n");
        EXPECT_EQ(status, c.error) << c.values;
        if (status == 0) {
            EXPECT_EQ(Text(0), c.expect) << c.values;
        }
    }
    // Zero bytes survive.
    ASSERT_EQ(Run("LOADCONST 1 \"a\\x00\"\nLOADCONST 2 \"\\x00b\"\nCONCAT 0 1 2\nRETURN 0 2 0"), 0);
    EXPECT_EQ(Text(0), std::string("a\0\0b", 4));
    // A string and a number: the number's register holds its text afterwards, and both results are the
    // interned strings of their bytes.
    const std::string prefixes[] = {"", "key", "a\\x00", std::string(40, 'p')};
    for (const std::string &prefix : prefixes) {
        std::string code =
            "LOADCONST 1 \"" + prefix + "\"\nLOADCONST 2 #-2.5\nCONCAT 0 1 2\nMOVE 1 2 0\nRETURN 0 3 0";
        ASSERT_EQ(Run(code), 0) << prefix;
        std::string joined = Text(0);
        EXPECT_EQ(joined.substr(joined.size() - 4), "-2.5") << prefix;
        ASSERT_EQ(Result(1).tag, VT_STRING) << prefix;
        EXPECT_EQ(Text(1), "-2.5");
        EXPECT_EQ(StringOf(&Result(0)), InternString(vm, joined.data(), joined.size())) << prefix;
        EXPECT_EQ(StringOf(&Result(1)), InternText(vm, "-2.5"));
    }
    // Results that the next instruction stores and reads as keys, and one it indexes a non-table with.
    ASSERT_EQ(Run(R"(
        NEWTABLE 3 0 0
        LOADCONST 1 "k"
        LOADCONST 2 #7
        CONCAT 0 1 2
        SETTABLE 3 0 #5
        LOADCONST 1 "k"
        LOADCONST 2 #7
        CONCAT 0 1 2
        GETTABLE 0 3 0
        RETURN 0 2 0
    )"),
              0);
    EXPECT_EQ(Result(0).payload.number, 5);
    EXPECT_EQ(Run("LOADCONST 1 \"k\"\nLOADCONST 2 #7\nCONCAT 0 1 2\nGETTABLE 0 1 0\nRETURN 0 2 0"),
              ERR_TABLEDECLA);
}

// A string joined to a number of every form, the prefix short or long enough to be hashed by samples: the
// result is the one interned string of the joined bytes, as when the number is not the last value.
TEST_F(ExecValueTest, StringJoinedToNumbersOfEveryForm) {
    const double numbers[] = {0,
                              -0.0,
                              7,
                              -7,
                              123456789012345678.0,
                              2147483648.0,
                              1e300,
                              -1e300,
                              0.1,
                              1e-300,
                              4.9e-324,
                              INFINITY,
                              -INFINITY,
                              NAN,
                              -NAN,
                              1.0 / 3};
    for (size_t length : {0u, 1u, 20u, 31u, 32u, 45u, 200u, 5000u}) {
        std::string prefix;
        for (size_t j = 0; j < length; j++)
            prefix += static_cast<char>('a' + j * 7 % 26);
        for (double d : numbers) {
            char text[NUMBER_TEXT_SIZE];
            std::string joined = prefix + std::string(text, static_cast<size_t>(FormatNumber(d, text)));
            if (!std::isnan(d)) {
                char expect[64];
                std::snprintf(expect, sizeof expect, "%.14g", d);
                EXPECT_EQ(std::string(text), expect);
            }
            vm->top = vm->base;
            PushBytes(vm, prefix.data(), prefix.size());
            PushNumber(vm, d);
            PushBytes(vm, prefix.data(), prefix.size());
            PushNumber(vm, d);
            PushString(vm, "");
            // The pair alone, then the same pair followed by an empty string, which joins them another way.
            ASSERT_EQ(Protect(vm, [&] { ConcatStackValues(vm, 3, vm->top - 1); }), 0);
            ASSERT_EQ(Protect(vm, [&] { ConcatStackValues(vm, 2, vm->base + 1); }), 0);
            stringinfo *interned = InternString(vm, joined.data(), joined.size());
            EXPECT_EQ(StringOf(vm->base), interned) << length << " bytes and " << text;
            EXPECT_EQ(StringOf(vm->base + 2), interned) << length << " bytes and " << text;
            EXPECT_EQ(StringOf(vm->base + 1), InternText(vm, text));
        }
    }
    vm->top = vm->base;
}

// Numeric keys read from a table with an array part of 4: whole numbers 1..4 there, every other key in the
// hash part, including those whose truncation to 32 bits would wrap into 1..4.
TEST_F(ExecValueTest, ArrayKeysAreExactlyTheWholeNumbersInRange) {
    vmvalueinfo table;
    SetObject(&table, PushTable(vm, 4, 4));
    SetField(vm, TableOf(&vm->globals), "t", &table);
    const char *hashkeys[] = {"#0",           "#5",          "#1.5",           "#-1",
                              "#4294967297",  "#4294967298", "#-4294967295",   "#2147483649",
                              "#-2147483648", "#inf",        "#0.999999999999"};
    std::string fill = "GETGLOBAL 0 \"t\"\n";
    for (int k = 1; k <= 4; k++)
        fill += "SETTABLE 0 #" + std::to_string(k) + " #" + std::to_string(k * 10) + "\n";
    for (size_t k = 0; k < std::size(hashkeys); k++)
        fill += std::string("SETTABLE 0 ") + hashkeys[k] + " #-" + std::to_string(k + 1) + "\n";
    ASSERT_EQ(Run(fill + "RETURN 0 1 0"), 0);
    ASSERT_EQ(TableOf(&table)->arraysize, 4);
    const struct {
        const char *key;
        double value;  // NaN: missing
    } cases[] = {
        {"#1", 10},           {"#2", 20},           {"#4", 40},
        {"#0", -1},           {"#-0", -1},          {"#5", -2},
        {"#1.5", -3},         {"#-1", -4},          {"#4294967297", -5},
        {"#4294967298", -6},  {"#-4294967295", -7}, {"#2147483649", -8},
        {"#-2147483648", -9}, {"#inf", -10},        {"#0.999999999999", -11},
        {"#nan", NAN},        {"#-inf", NAN},       {"#1.0000000000001", NAN},
        {"#3.5", NAN},
    };
    for (const auto &c : cases) {
        int status = Run(std::string("GETGLOBAL 1 \"t\"\nGETTABLE 0 1 ") + c.key + "\nRETURN 0 2 0");
        if (std::isnan(c.value)) {
            EXPECT_EQ(status, ERR_FIELDINIT) << c.key;
        } else {
            ASSERT_EQ(status, 0) << c.key;
            EXPECT_EQ(Number(0), c.value) << c.key;
        }
    }
}

// Constructors are zero-based: OP_SETLIST's block starts at Bx with its five low bits cleared.
TEST_F(ExecValueTest, SetListIsZeroBased) {
    ASSERT_EQ(Run(R"(
        NEWTABLE 0 0 0
        LOADCONST 1 "a"
        LOADCONST 2 "b"
        LOADCONST 3 "c"
        SETLIST 0 34
        GETTABLE 4 0 #32
        GETTABLE 5 0 #33
        GETTABLE 6 0 #34
        NEWTABLE 7 0 0
        LOADCONST 8 #10
        SETLIST 7 0
        GETTABLE 8 7 #0
        RETURN 4 6 0
    )"),
              0);
    EXPECT_EQ(Text(0), "a");
    EXPECT_EQ(Text(1), "b");
    EXPECT_EQ(Text(2), "c");
    EXPECT_EQ(Number(4), 10);
}

// Reading a missing field raises 1159 naming the key; a missing global is nil; a non-table names the
// variable.
TEST_F(ExecValueTest, MissingFields) {
    const struct {
        const char *code;
        int error;
        const char *text;  // ErrorString afterwards
    } cases[] = {
        {"NEWTABLE 1 0 0\nGETTABLE 0 1 \"colour\"", ERR_FIELDINIT, "\"colour\""},
        {"NEWTABLE 1 0 0\nGETTABLE 0 1 #5", ERR_FIELDINIT, "5"},
        {"NEWTABLE 1 0 0\nGETTABLE 0 1 #0.5", ERR_FIELDINIT, "0.5"},
        {"NEWTABLE 1 0 0\nGETTABLE 0 1 1", ERR_FIELDINIT, "table"},
        {"NEWTABLE 1 0 0\nLOADNIL 2 2 0\nGETTABLE 0 1 2", ERR_FIELDINIT, "nil"},
        {"LOADCONST 1 #3\nGETTABLE 0 1 \"x\"", ERR_TABLEDECLA, "??{}"},
        {"LOADCONST 1 #3\nSETTABLE 1 \"x\" #1", ERR_TABLEDECLA, "??{}"},
        {".local r 0 3\n.local point 0 3\nLOADCONST 1 #3\nGETTABLE 0 1 \"x\"\nRETURN 0 2 0", ERR_TABLEDECLA,
         "point{}"},
    };
    for (const auto &c : cases) {
        SetErrorString("");
        EXPECT_EQ(Run(std::string(c.code) + "\nRETURN 0 2 0\n"), c.error) << c.code;
        EXPECT_STREQ(GetErrorString(), c.text) << c.code;
    }
    ASSERT_EQ(Run("GETGLOBAL 0 \"undefined\"\nRETURN 0 2 0"), 0);
    EXPECT_EQ(Result(0).tag, VT_NIL);
    // A field set to nil is missing again.
    ASSERT_EQ(Run("NEWTABLE 1 1 0\nSETTABLE 1 #1 \"v\"\nSETTABLE 1 #1 nil\nGETTABLE 0 1 #1\nRETURN 0 2 0"),
              ERR_FIELDINIT);
}

TEST_F(ExecValueTest, GlobalsAndUpvalues) {
    ASSERT_EQ(Run(R"(
        LOADCONST 0 #41
        SETGLOBAL 0 "answer"
        CLOSURE 1 bump
        CALL 1 1 1
        GETGLOBAL 2 "answer"
        RETURN 0 4 0
    .function bump
        .upval counter reg 0
        GETUPVALUE 0 0 0
        ADD 0 0 #1
        SETUPVALUE 0 0 0
        GETGLOBAL 1 "answer"
        ADD 1 1 #1
        SETGLOBAL 1 "answer"
        RETURN 0 1 0
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 42);  // the register, written through the open upvalue
    EXPECT_EQ(Number(2), 42);
    EXPECT_EQ(GlobalNumber("answer"), 42);
}

}  // namespace
}  // namespace qv
