/*
 * Checks the assembler in both directions: source text must give exact instruction words, stack
 * sizes, constants and error reports, and a tree must survive being printed and parsed again.
 * Parse turns valid text into a tree and reports any parse error as a test failure;
 * ExpectRoundTrip prints a tree, parses the print and compares. The trees come from hand-written
 * text, from RandomFunction, from randomly joined lines and from the example in the README. Error
 * tests call ParseAsm directly because they need its return code, line and message. Each test
 * makes its own trees and generators, so the tests can run in any order.
 */
#include "tools/qvasm/asm.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/tools/qvasm/randomtree.h"

namespace qv {
namespace {

// Instruction words built from the documented field layout, independently of the encoder's helpers.
constexpr uint32_t Abc(uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
    // The operation takes bits 0 to 5, C bits 6 to 14, B bits 15 to 23 and A bits 24 to 31. RETURN
    // 0 1 0 is therefore 34 | 1 << 15 = 0x8022. Nothing is masked, so a B or C above 511 would
    // spill into the next field.
    return op | c << 6 | b << 15 | a << 24;
}
constexpr uint32_t Abx(uint32_t op, uint32_t a, uint32_t bx) {
    // Bx is 18 bits wide and covers the bits of both C and B. A signed offset has to be passed
    // with 131071 already added: -1 is given as 131070, and the largest, +131072, as 262143.
    return op | bx << 6 | a << 24;
}
// A parse error is recorded without ending the calling test, and the tree is returned as it
// stands. The failure message includes the text because many callers feed in a table of rows.
asmfunction Parse(std::string_view text) {
    asmfunction f;
    asmerror e;
    EXPECT_EQ(ParseAsm(text, f, e), 0) << e.line << ": " << e.message << "\n" << text;
    return f;
}

// Tree -> text -> tree must give the same tree, and printing that again the same text.
void ExpectRoundTrip(const asmfunction &f) {
    const std::string text = PrintAsm(f);
    asmfunction back;
    asmerror e;
    // ASSERT_EQ leaves only this helper, not the test that called it. A loop that should stop at
    // the first bad tree has to ask HasFatalFailure or HasFailure itself.
    ASSERT_EQ(ParseAsm(text, back, e), 0) << e.line << ": " << e.message << "\n" << text;
    // The trees passed in can hold NaN constants, so this relies on a tree comparison that does
    // not compare numbers as plain doubles; a NaN would then differ from itself.
    EXPECT_TRUE(back == f) << text;
    EXPECT_EQ(PrintAsm(back), text);
}

TEST(QvasmEncode, EachFormatMatchesTheFieldLayout) {
    // Only the first word of each row is compared, so a row may carry further lines just to give a
    // jump its target. Offsets count from the instruction after the jump: "x: JMP x" is -1, and a
    // FORLOOP that skips one MOVE is +1, stored as 131071 + 1.
    struct row {
        const char *text;
        uint32_t word;
    } rows[] = {
        {"MOVE 1 2 0", Abc(0, 1, 2, 0)},
        {"ADD 3 1 250", Abc(11, 3, 1, 250)},  // RK 250 is constant 0
        {"ADD 3 1 k0", Abc(11, 3, 1, 250)},
        {".maxstack 255\nADD 255 249 k261", Abc(11, 255, 249, 511)},  // 249 stays a register
        {"SETTABLE 0 \"x\" #2", Abc(9, 0, 250, 251)},                 // constants in order of first use
        {"EQ 1 nil 5", Abc(28, 1, 250, 5)},
        {"NEWTABLE 0 0x13 4", Abc(10, 0, 0x13, 4)},
        {"LOADCONST 7 \"s\"", Abx(1, 7, 0)},
        {"GETGLOBAL 0 k262143", Abx(5, 0, 262143)},
        {"SETLIST 2 34", Abx(38, 2, 34)},
        {"CLOSURE 1 5", Abx(41, 1, 5)},
        {"FORLOOP 2 -1", Abx(35, 2, 131070)},
        {"ITERPREP 0 +131072", Abx(37, 0, 262143)},
        {"FORLOOP 0 -131071", Abx(35, 0, 0)},
        {"JMP +0", Jmp(0, 0)},
        {"JMP -8388607", Jmp(-8388607, 0)},
        {"JMP 8388608", Jmp(8388608, 0)},
        {"JMP.gosub -2", Jmp(-2, 2)},
        {"x: JMP x", Jmp(-1, 0)},
        {"JMP.gosub y\ny:", Jmp(0, 2)},
        {"FORLOOP 4 y\nMOVE 0 0 0\ny:", Abx(35, 4, 131071 + 1)},
        {".word 0xffffffff", 0xffffffffu},
        {".word 45", 45u},
    };
    for (const row &r : rows) {
        asmfunction f = Parse(r.text);
        // The next line reads code[0], so an empty result has to end the test here.
        ASSERT_FALSE(f.code.empty()) << r.text;
        EXPECT_EQ(f.code[0], r.word) << r.text << std::hex << " got 0x" << f.code[0] << " want 0x" << r.word;
    }
    // The jump rows take their expected words from Jmp. This looks at the word itself instead:
    // .gosub must put the value 2 in the top two bits.
    EXPECT_EQ(Parse("JMP.gosub -2").code[0] >> 30, 2u);
}

TEST(QvasmEncode, ClosureTakesPseudoInstructionsFromUpvalueDeclarations) {
    const std::string g = ".function g\nRETURN 0 1 0\n.end\n";
    // Both CLOSURE lines name functions that are defined further down, so names must resolve
    // forwards. f captures register 2 and upvalue 7 and needs two extra words after its CLOSURE; g
    // declares no upvalues and needs none.
    asmfunction automatic = Parse(R"(
        CLOSURE 3 f
        JMP done            ; the generated words count for labels
        CLOSURE 4 g
    done:
        RETURN 0 1 0
    .function f
        .upval a reg 2
        .upval b up 7
        RETURN 0 1 0
    .end
    )" + g);
    // The words after the first CLOSURE are MOVE for "reg 2" and GETUPVALUE for "up 7". They move
    // JMP to index 3 and the label done to index 5, so the offset is 5 - (3 + 1) = 1. The Bx of
    // each CLOSURE is the position of the function among the nested ones: f is 0, g is 1.
    const std::vector<uint32_t> want = {Abx(41, 3, 0), Abc(0, 0, 2, 0), Abc(4, 0, 7, 0),
                                        Jmp(1, 0),     Abx(41, 4, 1),   Abc(34, 0, 1, 0)};
    EXPECT_EQ(automatic.code, want);
    ASSERT_EQ(automatic.nested.size(), 2u);
    // The text has no .upvalues line, so the count must come from the two .upval declarations.
    EXPECT_EQ(automatic.nested[0].upvaluecount, 2);
    EXPECT_EQ(automatic.nested[0].upvalnames, (std::vector<std::optional<std::string>>{"a", "b"}));

    // Upvalues declared by name only: the pseudo-instructions are written out.
    asmfunction explicit_ = Parse(R"(
        CLOSURE 3 f
        MOVE 0 2 0
        GETUPVALUE 0 7 0
        JMP done
        CLOSURE 4 g
    done:
        RETURN 0 1 0
    .function f
        .upval a
        .upval b
        RETURN 0 1 0
    .end
    )" + g);
    // Sources given in .upval are only a shorter way to write the words after CLOSURE, so both
    // spellings must end in the same tree.
    EXPECT_TRUE(explicit_ == automatic);
}

// The expected size is the highest register touched plus one, and at least the parameters plus one
// more for .vararg. For CALL 2 4 3, B = 4 means three arguments in R(3) to R(5), which gives 6.
// Constants, upvalue indexes and unknown operations add nothing, and an explicit .maxstack wins
// even when it is smaller than what the code uses.
TEST(QvasmParse, MaximumStackComesFromTheRegistersUsed) {
    struct row {
        const char *text;
        int maxstack;
    } rows[] = {
        {"RETURN 0 1 0", 1},
        {".params 3\nRETURN 0 1 0", 3},
        {".params 3\n.vararg\nRETURN 0 1 0", 4},
        {"CALL 2 4 3", 6},      // arguments R(3)..R(5)
        {"CALL 2 1 5", 6},      // results R(2)..R(5)
        {"RETURN 1 4 0", 4},    // R(1)..R(3)
        {"RETURN 1 4 1", 2},    // a Gosub return returns no registers
        {"FORLOOP 4 +0", 7},    // index, limit, step
        {"ITERCALL 1 0 2", 9},  // results R(3)..R(5), copies for the call R(6)..R(8)
        {"RETURN 1 4 2", 4},    // only a Gosub return returns no registers
        {"SETLIST 1 33", 4},    // R(2), R(3) and one more, as the verifier counts
        {"SELF 5 0 k0", 7},
        {"ADD 0 9 k3", 10},
        {"ADD 0 k3 k4", 1},
        {"LOADNIL 0 12 0", 13},
        {"GETUPVALUE 0 200 0", 1},  // B is an upvalue, not a register
        {"JMP +5", 0},
        {".word 0x3f", 0},  // not an operation
        {".maxstack 2\nCALL 0 9 0", 2},
    };
    for (const row &r : rows)
        EXPECT_EQ(Parse(r.text).maxstack, r.maxstack) << r.text;
}

// A .const line appends an entry even if an equal one exists, while a literal in an instruction
// reuses the first equal entry and appends only when there is none.
TEST(QvasmParse, ConstantsInternInOrderOfFirstUseAndDirectivesForceEntries) {
    asmfunction f = Parse(R"(
        .const "a"
        .const "a"
        .const nil
        LOADCONST 0 "a"
        LOADCONST 0 nil
        LOADCONST 0 #-0
        LOADCONST 0 #0
        LOADCONST 0 #nan
        LOADCONST 0 #nan
        LOADCONST 0 "a\x00b"
        LOADCONST 0 k1
        LOADCONST 0 #1e300
    )");
    ASSERT_EQ(f.constants.size(), 8u);
    std::vector<int> bx;
    // Shifting out the six operation bits and keeping 18 bits leaves Bx, the index into the
    // constant list.
    for (uint32_t w : f.code)
        bx.push_back(static_cast<int>(w >> 6 & 0x3ffff));
    // The three directives fill k0 to k2, so "a" finds k0 and nil finds k2. Then -0, 0 and nan
    // take k3, k4 and k5, with the second nan finding k5 again. The string with a zero byte takes
    // k6, k1 is used as written, and 1e300 takes k7.
    EXPECT_EQ(bx, (std::vector<int>{0, 2, 3, 4, 5, 5, 6, 1, 7}));
    EXPECT_EQ(f.constants[1].type, ASMK_STRING);
    EXPECT_EQ(f.constants[2].type, ASMK_NIL);
    // The two zeros are equal as doubles and a NaN equals nothing, so interning by == would merge
    // k3 with k4 and add a second NaN. The sign checks show that both zeros kept their own entry.
    EXPECT_TRUE(std::signbit(f.constants[3].number));
    EXPECT_FALSE(std::signbit(f.constants[4].number));
    EXPECT_TRUE(std::isnan(f.constants[5].number));
    // The length is given because the string would otherwise end at its zero byte.
    EXPECT_EQ(f.constants[6].string, std::string("a\0b", 3));
    EXPECT_EQ(f.constants[7].number, 1e300);
}

TEST(QvasmParse, LinesLocalsAndFunctionFields) {
    asmfunction f = Parse(R"(
        .source "@main.qvs"
        .local i start 3
        .local "two words" 0 end
        .local none -1 0
        MOVE 0 0 0
    .line 5
    start:
        CLOSURE 0 f
    .line 7
        RETURN 0 1 0
    end:
    .function f
        .linedefined 12
        .params 2
        .vararg 3
        .upvalues 4
        .upval x reg 0
        RETURN 0 1 0
    .end
    )");
    EXPECT_EQ(f.source, "@main.qvs");
    EXPECT_EQ(f.lineinfo, (std::vector<int32_t>{0, 5, 5, 7}));
    ASSERT_EQ(f.locals.size(), 3u);
    EXPECT_EQ(f.locals[0], (asmlocal{"i", 1, 3}));
    EXPECT_EQ(f.locals[1], (asmlocal{"two words", 0, 4}));
    EXPECT_EQ(f.locals[2], (asmlocal{std::nullopt, -1, 0}));
    const asmfunction &g = f.nested.at(0);
    // A nested function does not take over the source of the function around it; the field stays
    // unset. In the same way, its line table stays empty when it has no .line of its own, rather
    // than being filled with zeros.
    EXPECT_FALSE(g.source.has_value());
    EXPECT_TRUE(g.lineinfo.empty());
    EXPECT_EQ(g.linedefined, 12);
    EXPECT_EQ(g.numparams, 2);
    EXPECT_EQ(g.vararg, 3);
    EXPECT_EQ(g.upvaluecount, 4);  // given, though one name is declared
    EXPECT_EQ(g.upvalnames.size(), 1u);
    EXPECT_EQ(g.maxstack, 3);  // parameters and the vararg register
    // Windows line ends read the same.
    EXPECT_TRUE(Parse("MOVE 1 0 0\r\nRETURN 0 1 0\r\n") == Parse("MOVE 1 0 0\nRETURN 0 1 0\n"));
}

// The text collects values that a printer could easily lose: the name "none" beside no name at
// all, an empty source beside a missing one, NaN bits, -0, repeated constants and jumps that leave
// the code. k1 has to be printed as an index, because the literal nil would find k0 on the way
// back.
TEST(QvasmRoundTrip, CraftedFunctionSurvives) {
    asmfunction f = Parse(R"(
        .source "\x00\x01 \"q\" \\ \xff\n"
        .linedefined -5
        .vararg 200
        .maxstack 251
        .upvalues 3
        .upval none
        .upval "odd name"
        .upval none_
        .const nil
        .const nil
        .const #nan
        .const #bits:0xfff8000000000001
        .const #-inf
        .const #0.1
        .const #-0
        .const ""
        .const "none"
        .lineinfo -1 2 2147483647
        .local "none" 5 -7
        .local k3 0 0
        .word 0x0000003f            ; op 63
        .word 0x4000001b            ; JMP with jump flags 1
        .word 0xc000001b            ; and 3
        JMP -9                      ; before the code
        JMP +100                    ; after it
        JMP.gosub +0
        FORLOOP 0 131072
        ADD 0 k1 k261               ; a duplicate and a constant beyond the list
        LOADCONST 0 k9
        CLOSURE 0 7                 ; no such function
        CLOSURE 0 g
        EQ 0 "" #-0
    .function g
        .source ""
        .function h
            .lineinfo
            RETURN 0 1 0
        .end
    .end
    )");
    ExpectRoundTrip(f);
}

TEST(QvasmRoundTrip, RandomTreesSurvive) {
    // The fixed seed makes a failing index from SCOPED_TRACE fail again on the next run. Starting
    // at depth 1 lets a tree grow to three levels.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        ExpectRoundTrip(RandomFunction(rng, 1));
        if (HasFatalFailure()) return;
    }
}

TEST(QvasmErrors, ReportTheLineAndWhatIsWrong) {
    struct row {
        std::string text;
        int line;
        std::string message;
    } rows[] = {
        {"FOO 1 2 3", 1, "unknown operation 'FOO'"},
        {"JMP.call x\nx:", 1, "unknown operation 'JMP.call'"},
        {"ADD.gosub 0 0 0", 1, "unknown operation 'ADD.gosub'"},
        {"move 0 0 0", 1, "unknown operation 'move'"},
        {"ADD 0 1", 1, "ADD takes 3 operands"},
        {"JMP", 1, "JMP takes 1 operand"},
        {"MOVE 256 0 0", 1, "operand A of MOVE out of range (0..255): 256"},
        {"MOVE 0 512 0", 1, "operand B of MOVE out of range (0..511): 512"},
        {"MOVE 0 -1 0", 1, "operand B of MOVE out of range (0..511): -1"},
        {"LOADCONST 0 262144", 1, "operand Bx of LOADCONST out of range (0..262143): 262144"},
        {"FORLOOP 0 131073", 1, "operand sBx of FORLOOP out of range (-131071..131072): 131073"},
        {"JMP -8388608", 1, "operand J of JMP out of range (-8388607..8388608): -8388608"},
        {"ADD 0 k262 0", 1, "constant k262 does not fit operand B of ADD (at most k261)"},
        {"MOVE 0 \"x\" 0", 1, "operand B of MOVE must be a number"},
        {"ADD 0 x 0", 1, "operand B of ADD must be a number, kN or a constant"},
        {"FORLOOP 0 \"x\"", 1, "operand sBx of FORLOOP must be a label or an offset"},
        {"\n\nJMP nowhere", 3, "undefined label 'nowhere'"},
        {"a:\nMOVE 0 0 0\na: RETURN 0 1 0", 3, "duplicate label 'a'"},
        {".x: RETURN 0 1 0", 1, "bad label name '.x'"},
        {"CLOSURE 0 g", 1, "unknown function 'g'"},
        {".function f\n.end\n.function f\n.end", 3, "duplicate function 'f'"},
        {"MOVE 0 0 0\n.function f\nRETURN 0 1 0", 2, "function 'f' has no .end"},
        {".end", 1, ".end without .function"},
        {"LOADCONST 0 \"abc", 1, "unterminated string"},
        {"LOADCONST 0 \"a\\q\"", 1, "unknown escape '\\q' in a string"},
        {"LOADCONST 0 \"\\x4\"", 1, "\\x in a string needs two hexadecimal digits"},
        {"LOADCONST 0 #1x", 1, "bad number '#1x'"},
        {"LOADCONST 0 #", 1, "bad number '#'"},
        {"LOADCONST 0 #1e999", 1, "number out of range '#1e999'"},
        {"LOADCONST 0 #bits:0x1ffffffffffffffff", 1, "bad number bits 'bits:0x1ffffffffffffffff'"},
        {"MOVE 0 0 0 @", 1, "unexpected character '@'"},
        {std::string("MOVE 0 0 0 \x01", 12), 1, "unexpected byte 0x01"},
        {std::string("MOVE 0 0 0 \0", 12), 1, "unexpected byte 0x00"},
        {"MOVE 0 1 2x", 1, "bad number '2x'"},
        {"MOVE 0 1 99999999999999999999", 1, "bad number '99999999999999999999'"},
        {"MOVE 0 1 \"a\"\"b\"", 1, "unexpected text after '\"a\"'"},
        {"\"x\"", 1, "expected an operation or a directive"},
        {".params 1\n.params 2", 2, "duplicate .params"},
        {".params 256", 1, ".params out of range (0..255): 256"},
        {".upval a reg 0\n.upval b", 2,
         "either every .upval of a function says where it comes from or none does"},
        {".upval x reg 512", 1, "register out of range (0..511): 512"},
        {".upval", 1, ".upval takes 1 to 3 operands"},
        {".upval x from 1", 1, ".upval takes a name, then optionally reg N or up N"},
        {".lineinfo 1\n.line 2", 2, ".line and .lineinfo cannot be mixed in one function"},
        {".frobnicate", 1, "unknown directive '.frobnicate'"},
        {".local x 0", 1, ".local takes 3 operands"},
        {"\n.local i 0 nowhere", 2, "undefined label 'nowhere'"},
        {".const x", 1, ".const takes a string, a #number or nil"},
        {".source none", 1, ".source takes a string"},
        {".word 0x100000000", 1, ".word out of range (0..4294967295): 4294967296"},
        {"MOVE 0 0 0\nITERCALL 250 0 9", 1, "function uses 265 registers, more than 255; give .maxstack"},
    };
    for (const row &r : rows) {
        asmfunction f;
        asmerror e;
        EXPECT_EQ(ParseAsm(r.text, f, e), 1018) << r.text;
        EXPECT_EQ(e.line, r.line) << r.text;
        EXPECT_EQ(e.message, r.message) << r.text;
    }
}

TEST(QvasmErrors, LimitsOfJumpsAndNesting) {
    // The farthest forward FORLOOP reaches 131072 instructions past the next one.
    auto loop = [](int between) {
        // FORLOOP is instruction 0 and the label is instruction between + 1, so the offset equals
        // between. With 131072 the stored value is 131072 + 131071 = 262143, which fills all 18
        // bits; one more no longer fits.
        std::string text = "FORLOOP 0 far\n";
        for (int i = 0; i < between; ++i)
            text += ".word 0\n";
        return text + "far:\n";
    };
    asmfunction f;
    asmerror e;
    EXPECT_EQ(ParseAsm(loop(131072), f, e), 0) << e.message;
    EXPECT_EQ(f.code[0], Abx(35, 0, 262143));
    EXPECT_EQ(ParseAsm(loop(131073), f, e), 1018);
    // The error names the line of the jump, not that of the label far below it.
    EXPECT_EQ(e.line, 1);
    EXPECT_EQ(e.message, "jump to 'far' out of range");

    // Opens the given number of functions inside each other and then closes them from the inside
    // out. They can all be called f because a name has to be unique only among functions with the
    // same parent.
    auto nest = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += ".function f\n";
        for (int i = 0; i < levels; ++i)
            text += "RETURN 0 1 0\n.end\n";
        return text;
    };
    EXPECT_EQ(ParseAsm(nest(ASM_MAXNESTING - 1), f, e), 0) << e.message;
    EXPECT_EQ(ParseAsm(nest(ASM_MAXNESTING), f, e), 1018);
    EXPECT_EQ(e.line, ASM_MAXNESTING);
    EXPECT_EQ(e.message, "functions nested more than 200 deep");
}

// Random lines, mostly well formed, with a bad token now and then: the parser never crashes, an error
// names a line of the text, and whatever it accepts prints back to the same tree.
TEST(QvasmErrors, RandomTextIsAcceptedExactlyOrRejectedWithALine) {
    // Operand kinds: r register, k RK, t target, f function, c constant, n number, s string, m name.
    struct head {
        // One letter in operands stands for one operand, and pool lists the tokens to choose from
        // for it. Heads with an empty string are complete lines as they are.
        const char *text, *operands;
    } heads[] = {{"ADD", "rkk"},         {"EQ", "nkk"},         {"MOVE", "rrn"},    {"RETURN", "rnn"},
                 {"JMP", "t"},           {"JMP.gosub", "t"},    {"FORLOOP", "rt"},  {"LOADCONST", "rc"},
                 {"GETGLOBAL", "rk"},    {"CLOSURE", "rf"},     {"SETLIST", "rn"},  {".function f", ""},
                 {".function g", ""},    {".end", ""},          {".end", ""},       {".upval", "m"},
                 {".upval y reg 1", ""}, {".upval z up 0", ""}, {".local", "mtt"},  {".const", "c"},
                 {".line", "n"},         {".lineinfo", "nn"},   {".word", "n"},     {".maxstack", "n"},
                 {".params", "n"},       {".vararg", ""},       {".upvalues", "n"}, {".source", "s"}};
    auto pool = [](char kind) -> std::vector<const char *> {
        switch (kind) {
            case 'r':
                return {"0", "1", "2", "7"};
            case 'k':
                return {"0", "3", "k0", "k1", "\"s\"", "#1.5", "#nan", "nil", "250"};
            case 't':
                return {"x", "y", "+1", "-1", "0"};
            case 'f':
                return {"f", "g", "0", "3"};
            case 'c':
                return {"\"s\"", "#2", "nil", "#-0", "\"\\x00\""};
            case 'n':
                return {"0", "1", "5", "0x10"};
            case 's':
                return {"\"src\"", "\"\""};
            default:
                return {"x", "none", "\"a b\""};
        }
    };
    // About one operand in forty is taken from here. A token need not make the text invalid: x is
    // a good jump target, and "; c" starts a comment that swallows the rest of its line.
    const char *bad[] = {"256", "k300", "@", "\"", "#zz", "z:", ".z", "\xc3\xa9", "-9999999", "; c", "x"};
    std::mt19937 rng(7);
    int accepted = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        const int lines = 1 + static_cast<int>(rng() % 12);
        for (int l = 0; l < lines; ++l) {
            // About a quarter of the lines start with a label. With only two names, texts with
            // undefined and with duplicate labels both turn up.
            if (rng() % 4 == 0) text += rng() % 2 ? "x: " : "y: ";
            const head &h = heads[rng() % std::size(heads)];
            text += h.text;
            for (const char *k = h.operands; *k; ++k) {
                const std::vector<const char *> p = pool(*k);
                text += std::string(" ") + (rng() % 40 ? p[rng() % p.size()] : bad[rng() % std::size(bad)]);
            }
            text += "\n";
        }
        asmfunction f;
        asmerror e;
        if (ParseAsm(text, f, e) == 0) {
            ++accepted;
            ExpectRoundTrip(f);
        } else {
            EXPECT_GE(e.line, 1) << text;
            // Every line ends in a newline, so an error at the end of the text may name the empty
            // line after the last one.
            EXPECT_LE(e.line, lines + 1) << text;
            EXPECT_FALSE(e.message.empty()) << text;
        }
        // HasFailure also sees EXPECT failures, so the loop stops at the first bad text instead of
        // repeating the report for many others.
        if (HasFailure()) return;
    }
    EXPECT_GT(accepted, 300) << accepted;  // the text must often get through both passes
}

TEST(QvasmDocs, ReadmeExampleAssembles) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tools/qvasm/README.md");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string readme = ss.str();
    // Only the first text block of the README is assembled. If the file cannot be opened, the
    // string is empty and the assertion below fails.
    const size_t start = readme.find("```text\n");
    ASSERT_NE(start, std::string::npos);
    // The opening fence and its newline are 8 characters long. Searching from start + 8 keeps the
    // opening fence from being found as the closing one.
    const size_t end = readme.find("```", start + 8);
    ASSERT_NE(end, std::string::npos);
    asmfunction f = Parse(readme.substr(start + 8, end - start - 8));
    EXPECT_FALSE(f.code.empty());
    ExpectRoundTrip(f);
}

}  // namespace
}  // namespace qv
