// The string commands in both encodings: a table of cases with their results or error codes, and the
// commands whose results are tables or several values.
#include <cmath>
#include <cstring>

#include "kernel/errorcodes.h"
#include "tests/system/string/strtest.h"

namespace qv::strtest {
namespace {

// Runs the string commands through the fixture's Call and checks their error codes and results. A
// static table pairs a command and its arguments with one expectation for UTF-8 and one for
// ISO-8859-1; a parameterized test walks the table once for each encoding and picks the column by
// its parameter. The tests after it cover what one table cell cannot express: malformed text, the
// choice of the default encoding, several results, tables, pointers and the order of texts. They
// share UTF8Mode and the library's default encoding, which the fixture resets around every test,
// so a test may change both without restoring them.
struct expectinfo {
    int code = 0;
    value result;
};
// A success: code 0 makes the runner go on and compare the first result with v.
expectinfo R(value v) {
    return {0, std::move(v)};
}
// A failure: the result keeps its default and is not looked at, because the runner leaves the case
// once the code has matched.
expectinfo E(int code) {
    return {code, {}};
}

// A row that gives no encoding argument is run under the default encoding, which is what makes its
// two columns differ. A row that gives one overrides the default: StrLen of alpha and "a" with a
// final 0 counts 3 bytes in both runs.
struct strcase {
    const char *command;
    std::vector<value> args;
    expectinfo utf8;
    expectinfo latin1;
};
// One expectation for both encodings.
strcase Both(const char *command, std::vector<value> args, expectinfo e) {
    // The expectation is needed twice, so it is copied; moving it into the first column could
    // leave the second one without its result. The arguments are used once and can be moved.
    return {command, std::move(args), e, e};
}

// These are spelled as bytes because the ISO-8859-1 column often cuts them apart. MidStr of alpha,
// beta, gamma at 1 for 1 gives beta when characters are counted, but the lone byte 0xB1, the
// second half of alpha, when bytes are.
const std::string ALPHA = "\xCE\xB1";  // Greek small alpha: two bytes, one character
const std::string BETA = "\xCE\xB2";
const std::string GAMMA = "\xCE\xB3";
const std::string AUML = "\xC3\x84";  // A with diaeresis
const std::string auml = "\xC3\xA4";
// Doubles, so that a flag argument and an expected flag result are both plain numbers.
const double FALSE = 0, TRUE = 1;

// Positions and counts are in characters in the UTF-8 column and in bytes in the other. FindStr
// for beta from 2 in alpha, beta, gamma, beta skips the first beta in UTF-8 and gives 3; in
// ISO-8859-1 offset 2 is just where the first beta begins, so it gives 2. The result counts from
// the start of the text, not from the start position.
const std::vector<strcase> &Cases() {
    // Built at the first call and shared by both runs. The HexStr rows above 4294967295 follow one
    // pattern: the remainder by 4294967295, less one, and then the integer part. So 8589934597
    // leaves 7 and gives $6, 4294967297.5 leaves 2.5 and gives $1, and 8589934590 leaves 0, which
    // becomes -1 and prints as $FFFFFFFF. A plain reduction by 2 to the power of 32 would break
    // these rows.
    static const std::vector<strcase> cases = {
        // Pieces of texts.
        Both("MidStr", {"Hello", 1, 3}, R("ell")),
        Both("MidStr", {"Hello", 5}, R("")),
        Both("MidStr", {"Hello", 2, -1}, R("llo")),
        Both("MidStr", {"Hello", 1, 0}, R("")),
        Both("MidStr", {"Hello", 3, 99}, R("lo")),
        Both("MidStr", {"Hello", -2, 2}, R("He")),
        {"MidStr", {ALPHA + BETA + GAMMA, 1, 1}, R(BETA), R("\xB1")},
        Both("UnrightStr", {"Hello", 2}, R("llo")),
        Both("UnrightStr", {"Hello", 9}, R("")),
        Both("UnrightStr", {"Hello", -1}, E(ERR_WRONGUSAGE)),
        Both("UnleftStr", {"Hello", 2}, R("Hel")),
        Both("UnleftStr", {"Hello", -1}, E(ERR_WRONGUSAGE)),
        {"UnleftStr", {"a" + BETA, 1}, R("a"), R("a\xCE")},
        Both("LeftStr", {"Hello", 0}, R("")),
        Both("LeftStr", {"Hello", 9}, R("Hello")),
        {"LeftStr", {ALPHA + BETA + GAMMA, 2}, R(ALPHA + BETA), R(ALPHA)},
        Both("RightStr", {"Hello", -1}, R("")),
        {"RightStr", {ALPHA + BETA + GAMMA, 2}, R(BETA + GAMMA), R(GAMMA)},
        Both("UnmidStr", {"Hello", 1, 2}, R("Hlo")),
        Both("UnmidStr", {"Hello", 1, 0}, R("Hello")),
        Both("UnmidStr", {"Hello", 3, 99}, R("Hel")),
        Both("UnmidStr", {"Hello", 7, 1}, R("Hello")),
        Both("UnmidStr", {"Hello", -1, 1}, E(ERR_WRONGUSAGE)),
        Both("UnmidStr", {"Hello", 1, -1}, E(ERR_WRONGUSAGE)),
        Both("InsertStr", {"Hello", "XY", 2}, R("HeXYllo")),
        Both("InsertStr", {"Hello", "XY", 2, TRUE}, R("HeXYo")),
        Both("InsertStr", {"Hello", "XYZ", 4, TRUE}, R("HellXYZ")),
        Both("InsertStr", {"Hello", "!", 99}, R("Hello!")),
        Both("InsertStr", {"", "ab", 0}, R("ab")),
        Both("InsertStr", {"Hello", "", 2}, R("Hello")),
        Both("InsertStr", {"Hello", "x", -1}, E(ERR_WRONGUSAGE)),
        {"InsertStr", {ALPHA + GAMMA, BETA, 1}, R(ALPHA + BETA + GAMMA), R("\xCE" + BETA + "\xB1" + GAMMA)},
        Both("TrimStr", {"xxaxx", "x", 0}, R("axx")),
        Both("TrimStr", {"xxaxx", "x", 1}, R("xxa")),
        Both("TrimStr", {"xxxx", "x", 0}, R("")),
        Both("TrimStr", {"abc", "xy", 0}, E(ERR_WRONGUSAGE)),
        {"TrimStr", {BETA + BETA + "a" + BETA, BETA, 1}, R(BETA + BETA + "a"), E(ERR_WRONGUSAGE)},
        Both("RepeatStr", {"ab", 3}, R("ababab")),
        Both("RepeatStr", {"ab", 0}, R("")),
        Both("RepeatStr", {"ab", -1}, E(ERR_WRONGUSAGE)),
        Both("RepeatStr", {"abcd", 1073741824}, E(ERR_MEM)),  // 4 GiB: refused before building
        Both("AddStr", {"a", 5}, R("a5")),
        Both("StripStr", {" \t a b \n", 0}, E(ERR_TOOMANYARGS)),
        Both("StripStr", {" \t a b \n"}, R("a b")),
        Both("EmptyStr", {" \t\n"}, R(TRUE)),
        Both("EmptyStr", {""}, R(TRUE)),
        Both("EmptyStr", {" x"}, R(FALSE)),
        {"ReverseStr",
         {"a" + BETA + "c"},
         R("c" + BETA + "a"),
         R("c\xB2\xCE"
           "a")},
        // Lengths, case.
        {"StrLen", {ALPHA + "a"}, R(2), R(3)},
        Both("StrLen", {ALPHA + "a", 0}, R(3)),
        Both("ByteLen", {ALPHA + "a"}, R(3)),
        {"LowerStr",
         {AUML + "B"},
         R(auml + "b"),
         R("\xE3\x84"
           "b")},
        {"UpperStr",
         {"stra\xC3\x9F"
          "e"},
         R("STRA\xC3\x9F"
           "E"),
         R("STRA\xC3\x9F"
           "E")},
        // Searching, counting, replacing.
        Both("FindStr", {"abcabc", "C", FALSE, 3}, R(5)),
        Both("FindStr", {"abcabc", "C", TRUE, 3}, R(-1)),
        Both("FindStr", {"abcabc", "c", TRUE, 6}, R(-1)),
        Both("FindStr", {"", "a"}, R(-1)),
        Both("FindStr", {"abc", ""}, R(-1)),
        Both("FindStr", {"abc", "c", TRUE, -1}, E(ERR_WRONGUSAGE)),
        {"FindStr", {ALPHA + BETA + GAMMA + BETA, BETA, TRUE, 2}, R(3), R(2)},
        {"FindStr", {"x" + AUML + "rger", auml + "R", FALSE}, R(1), R(-1)},
        Both("CountStr", {"aaaa", "aa"}, R(2)),
        Both("CountStr", {"abcABC", "b", FALSE}, R(2)),
        Both("CountStr", {"abcABC", "b", TRUE, 2}, R(0)),
        Both("CountStr", {"abc", ""}, R(0)),
        Both("CountStr", {"abc", "a", TRUE, -1}, E(ERR_WRONGUSAGE)),
        Both("ReplaceStr", {"hello world", "o", "0"}, R("hell0 w0rld")),
        Both("ReplaceStr", {"hello world", "o", "0", TRUE, 5}, R("hello w0rld")),
        Both("ReplaceStr", {"hello", "", "x"}, R("hello")),
        Both("ReplaceStr", {"Hello HELLO", "hello", "x", FALSE}, R("x x")),
        Both("ReplaceStr", {"aaa", "a", "aa"}, R("aaaaaa")),
        Both("ReplaceStr", {"a", "a", "b", TRUE, -1}, E(ERR_WRONGUSAGE)),
        Both("ReplaceStr", {ALPHA + BETA + ALPHA, ALPHA, "a", TRUE, 1}, R(ALPHA + BETA + "a")),
        Both("StartsWith", {"Hello", "he", FALSE}, R(TRUE)),
        Both("StartsWith", {"Hello", "he"}, R(FALSE)),
        Both("StartsWith", {"Hi", ""}, R(FALSE)),
        Both("StartsWith", {"Hi", "Hip", FALSE}, R(FALSE)),
        {"StartsWith", {AUML + "rger", auml, FALSE}, R(TRUE), R(FALSE)},
        Both("EndsWith", {"Hello", "LLO", FALSE}, R(TRUE)),
        Both("EndsWith", {"Hello", "LLO"}, R(FALSE)),
        Both("EndsWith", {"Hello", "llo"}, R(TRUE)),
        Both("EndsWith", {"lo", "Hello", FALSE}, R(FALSE)),
        // Characters and codes.
        {"Chr", {0}, E(ERR_WRONGUSAGE), R("")},
        {"Chr", {946}, R(BETA), E(ERR_WRONGUSAGE)},
        {"Chr", {233}, R("\xC3\xA9"), R("\xE9")},
        {"Chr", {0xD800}, R("\xED\xA0\x80"), E(ERR_WRONGUSAGE)},  // a surrogate is encoded like any code
        {"Chr", {0xDFFF}, R("\xED\xBF\xBF"), E(ERR_WRONGUSAGE)},
        {"Chr", {0x110000}, E(ERR_WRONGUSAGE), E(ERR_WRONGUSAGE)},
        Both("Chr", {-1}, E(ERR_WRONGUSAGE)),
        Both("ByteChr", {0}, R(std::string(1, '\0'))),
        Both("ByteChr", {256}, E(ERR_WRONGUSAGE)),
        {"Asc", {BETA}, R(946), R(0xCE)},
        Both("Asc", {""}, R(0)),
        Both("Asc", {"", 5}, R(0)),
        Both("Asc", {"abc", 3}, E(ERR_WRONGUSAGE)),
        {"Asc", {"a" + BETA, 1}, R(946), R(0xCE)},
        Both("ByteAsc", {BETA, 1}, R(0xB2)),
        Both("ByteAsc", {BETA, 2}, E(ERR_WRONGUSAGE)),
        {"ByteOffset", {"a" + BETA + "c", 2}, R(3), R(2)},
        Both("ByteOffset", {"abc", 3}, E(ERR_WRONGUSAGE)),
        {"CharOffset", {"a" + BETA + "c", 2}, R(1), R(2)},
        Both("CharOffset", {"abc", 3}, E(ERR_WRONGUSAGE)),
        {"CharWidth", {"a" + BETA + "c", 1}, R(2), R(1)},
        Both("CharWidth", {""}, E(ERR_WRONGUSAGE)),
        {"IsAlpha", {BETA}, R(TRUE), R(TRUE)},
        {"IsDigit", {"\xD9\xA3"}, R(TRUE), R(FALSE)},  // Arabic-Indic digit three
        Both("IsDigit", {"a7", 1}, R(TRUE)),
        {"IsUpper", {"a" + BETA, 1}, R(FALSE), R(TRUE)},  // 0xCE is an upper-case letter in ISO-8859-1
        Both("IsSpace", {""}, E(ERR_WRONGUSAGE)),
        Both("IsSpace", {"a b", 1}, R(TRUE)),
        Both("IsPunct", {"!"}, R(TRUE)),
        Both("IsXDigit", {"g"}, R(FALSE)),
        Both("IsCntrl", {"\t"}, R(TRUE)),
        Both("IsPrint", {" "}, R(TRUE)),
        Both("IsGraph", {" "}, R(FALSE)),
        Both("IsLower", {"q"}, R(TRUE)),
        Both("IsAlNum", {"_"}, R(FALSE)),
        Both("ConvertStr", {"\xC3\xA9", 1, 0}, R("\xE9")),
        Both("ConvertStr", {std::string("\xE9\0\xE9", 3), 0, 1}, R(std::string("\xC3\xA9\0\xC3\xA9", 5))),
        Both("ConvertStr", {"x", 1, 1}, R("x")),
        Both("ConvertStr", {"x", 0, 2}, E(ERR_TEXTCONVERT)),
        // Numbers and text.
        Both("HexStr", {255}, R("$FF")),
        Both("HexStr", {-1}, R("$FFFFFFFF")),
        Both("HexStr", {4294967295.0}, R("$FFFFFFFF")),
        Both("HexStr", {8589934592.0}, R("$1")),
        Both("HexStr", {4294967296.0 * 2 + 5}, R("$6")),
        Both("HexStr", {8589934590.0}, R("$FFFFFFFF")),
        Both("HexStr", {-4294967297.0}, R("$FFFFFFFF")),
        // The reduction comes before the integer part is taken: a fraction just above the limit wraps.
        Both("HexStr", {4294967295.5}, R("$0")),
        Both("HexStr", {4294967296.0}, R("$0")),
        Both("HexStr", {4294967297.5}, R("$1")),
        Both("HexStr", {4294967294.9}, R("$FFFFFFFE")),
        Both("HexStr", {-0.5}, R("$0")),
        Both("HexStr", {-1.5}, R("$FFFFFFFF")),
        Both("StrStr", {3.14159, 2}, R("3.14")),
        Both("StrStr", {3}, R("3")),
        Both("StrStr", {3.14159, 0}, R("3")),
        Both("StrStr", {3.14159, -1}, R("3.")),
        Both("StrStr", {2.5, 9}, R("2.5")),
        Both("StrStr", {1.2345678e20, 2}, R("1.23e+20")),
        Both("PadNum", {42, 5}, R("00042")),
        Both("PadNum", {123456, 3}, R("123456")),
        Both("PadNum", {-1, 3}, E(ERR_WRONGUSAGE)),
        Both("PadNum", {1, 0}, E(ERR_WRONGUSAGE)),
        Both("BinStr", {5, 7}, R("00000101")),
        Both("BinStr", {-1, 6}, R("1111111111111111")),
        Both("BinStr", {1}, R("00000000000000000000000000000001")),
        Both("BinStr", {5, 3}, R("")),
        Both("ToString", {value::Nil()}, R("Nil")),
        Both("ToNumber", {"ff", 16}, R(255)),
        Both("ToNumber", {" 101 ", 2}, R(5)),
        Both("ToNumber", {"ffffffffff", 16}, R(4294967295.0)),
        Both("ToNumber", {"12x"}, R(0)),
        Both("ToNumber", {"12x", 16}, R(0)),
        Both("ToNumber", {"$10"}, R(16)),
        Both("ToNumber", {"", 16}, R(0)),
        Both("ToNumber", {"1", 37}, E(ERR_WRONGUSAGE)),
        Both("FormatStr", {"%5.2f", 3.14159}, R(" 3.14")),
        Both("FormatStr", {"%d%%", 50}, R("50%")),
        Both("FormatStr", {""}, R("")),
        Both("FormatStr", {"%123d", 1}, E(ERR_WRONGUSAGE)),
        Both("FormatStr", {"%y", 1}, E(ERR_WRONGUSAGE)),
        Both("FormatStr", {"%d"}, E(ERR_NUMEXPECTED)),
        Both("ByteVal", {std::string("\0\0\1\2", 4)}, R(258)),
        Both("ByteVal", {std::string("\0\0\1\2", 4), 1, 2}, R(0x02010000)),
        Both("ByteVal", {std::string("\xFF\xFE", 2), 6}, R(0xFFFE)),
        Both("ByteVal", {"ab"}, E(ERR_MEMRANGE)),
        Both("ByteVal", {"", 7}, E(ERR_MEMRANGE)),
        Both("ByteVal", {"abcd", 5}, E(ERR_WRONGUSAGE)),
        Both("ByteStrStr", {1}, R(std::string("\0\0\0\1", 4))),
        Both("ByteStrStr", {1, 1, 2}, R(std::string("\1\0\0\0", 4))),
        Both("ByteStrStr", {1.5, 12}, R(std::string("\x3F\xF8\0\0\0\0\0\0", 8))),
        Both("ByteStrStr", {-2, 6}, R("\xFF\xFE")),
        Both("ByteStrStr", {1, 3}, E(ERR_WRONGUSAGE)),
        // Checksums and Base64.
        Both("MD5Str", {"abc"}, R("900150983cd24fb0d6963f7d28e17f72")),
        Both("MD5Str", {""}, E(ERR_WRONGUSAGE)),
        Both("CRC32Str", {"123456789"}, R(3421780262.0)),
        Both("CRC32Str", {""}, E(ERR_WRONGUSAGE)),
        Both("Base64Str", {"hello", 0}, R("aGVsbG8=")),
        Both("Base64Str", {"aGVs\r\nbG8=", 1}, R("hello")),
        Both("Base64Str", {"aGVsb", 1}, E(ERR_BADBASE64)),
        Both("Base64Str", {"", 0}, R("")),
        // Eval sees no encoding but is part of the library.
        Both("Eval", {"1 + 2 * 3"}, R(7)),
    };
    return cases;
}

// Runs every case with the default encoding of the library set by UTF8Mode, as in a program of that mode.
class StringCases : public StringTest, public ::testing::WithParamInterface<int> {};

// One test body runs the whole table, so a new row needs no registration of its own, but it must
// hold in both encodings.
TEST_P(StringCases, GiveTheirResultsOrErrors) {
    int utf8 = GetParam();
    UTF8Mode = utf8;
    // SetUp did its reset while UTF8Mode was still 1. After this one no explicitly set encoding is
    // in force, and commands called without an encoding argument follow the mode just chosen.
    ResetDefaultStringEncoding();
    for (const strcase &c : Cases()) {
        const expectinfo &e = utf8 ? c.utf8 : c.latin1;
        // Fresh for each case, so that results of an earlier row cannot satisfy the checks below.
        std::vector<value> results;
        int code = Call(c.command, c.args, &results);
        // Without this a failure would show only the line of the check, which is the same for
        // every row.
        SCOPED_TRACE(std::string(c.command) +
                     (c.args.empty() ? "" : " of " + ::testing::PrintToString(c.args)));
        // A wrong code ends the run for this encoding, and the rows after it are not tried; a
        // wrong result further down is only recorded and the loop goes on.
        ASSERT_EQ(code, e.code);
        if (e.code != 0) continue;
        // Guards the index below: a command that succeeds but returns nothing has to fail here
        // rather than read past an empty vector.
        ASSERT_FALSE(results.empty());
        // Only the first result is compared. Commands whose further results matter have tests of
        // their own below.
        EXPECT_EQ(results[0], e.result);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, StringCases, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // GoogleTest wants suffixes that are unique and made of letters,
                             // digits and underscores, so the encoding's usual name with its
                             // hyphens would not do.
                             return info.param ? std::string("UTF8") : std::string("Latin1");
                         });

// In UTF-8 every text argument of a command with an encoding argument must be well-formed, except in the
// five commands that take bytes as they are; in ISO-8859-1 the same bytes are plain characters.
TEST_F(StringTest, MalformedUTF8IsRefusedWhereTheEncodingCounts) {
    // The literal is split because b is a hexadecimal digit and would be taken into the \xFF
    // escape. The byte 0xFF occurs in no well-formed UTF-8, so the text is broken at its second
    // byte, between two good characters.
    const std::string bad =
        "a\xFF"
        "b";
    struct row {
        const char *command;
        // Holds everything up to the encoding, which the loop appends as the last argument.
        // Optional arguments before it must therefore be spelled out, as FindStr does with its
        // case flag and start; otherwise the encoding would land in the wrong place.
        std::vector<value> args;
        // False for commands that must accept the bad bytes and return code 0 even in UTF-8.
        bool checked;
    };
    // The bad text is not always the first argument: FindStr has it second and ReplaceStr third,
    // behind well-formed ones, so a command that checks just its first text fails here.
    const row rows[] = {
        {"LowerStr", {bad}, true},
        {"UpperStr", {bad}, true},
        {"UnrightStr", {bad, 1}, true},
        {"UnleftStr", {bad, 1}, true},
        {"MidStr", {bad, 1, -1}, true},
        {"RightStr", {bad, 1}, true},
        {"LeftStr", {bad, 1}, true},
        {"FindStr", {"abc", bad, 1, 0}, true},
        {"Asc", {bad, 0}, true},
        {"StrLen", {bad}, true},
        {"ReplaceStr", {"abc", "b", bad, 1, 0}, true},
        {"StrToArray", {bad}, true},
        {"TrimStr", {bad, "a", 0}, true},
        {"UnmidStr", {bad, 0, 1}, true},
        {"CountStr", {bad, "a", 1, 0}, true},
        {"InsertStr", {"abc", bad, 1, 0}, true},
        {"PatternFindStrDirect", {bad, "a", 0}, true},
        {"PatternFindStrShort", {"abc", bad, 0}, true},
        {"ByteOffset", {bad, 0}, true},
        {"CharWidth", {bad, 0}, true},
        {"IsAlpha", {bad, 0}, true},
        {"CompareStr", {"a", bad, 1}, true},
        {"StartsWith", {bad, "a", 1}, true},
        {"EndsWith", {"a", bad, 1}, true},
        {"CharOffset", {bad, 1}, false},
        {"ValidateStr", {bad}, false},
        {"ReverseStr", {bad}, false},
        {"PatternFindStr", {bad, "."}, false},
        {"PatternReplaceStr", {bad, ".", "x", 9}, false},
    };
    for (int utf8 : {1, 0}) {
        for (const row &r : rows) {
            // A copy, because the row is used again with the other encoding.
            std::vector<value> args = r.args;
            args.push_back(utf8);
            int code = Call(r.command, args);
            // The condition groups as (checked and utf8), so ISO-8859-1 expects 0 from every row.
            EXPECT_EQ(code, r.checked && utf8 ? ERR_INVALIDUTF8ARG : 0) << r.command << " utf8 " << utf8;
        }
    }
    // The error names the argument.
    EXPECT_EQ(Call("FindStr", {"abc", bad, 1, 0, 1}), ERR_INVALIDUTF8ARG);
    // Arguments count from 1, and bad is the second one. This and the message belong to the
    // failing call just above, so no other command call should come between.
    EXPECT_EQ(ErrorNumber, 2);
    EXPECT_EQ(Message(ERR_INVALIDUTF8ARG), "Invalid UTF-8 string in argument 2!");
}

TEST_F(StringTest, TheDefaultEncodingFollowsUTF8ModeUntilSet) {
    // Two characters in three bytes, so a length of 2 shows that UTF-8 is in force and 3 that
    // ISO-8859-1 is.
    const std::string text = ALPHA + "a";
    EXPECT_EQ(One("StrLen", {text}), value(2));
    // No reset follows: the default must track the mode as it is at the call, not as it was when
    // the library was registered.
    UTF8Mode = 0;
    EXPECT_EQ(One("StrLen", {text}), value(3));
    // From here on the explicit setting wins, although UTF8Mode is still 0.
    EXPECT_EQ(SetDefaultStringEncoding(1), 0);
    EXPECT_EQ(One("StrLen", {text}), value(2));
    // Accepted, but it changes nothing: the length stays 2, so -1 neither clears the setting nor
    // returns to following UTF8Mode, which would give 3.
    EXPECT_EQ(SetDefaultStringEncoding(-1), 0);
    EXPECT_EQ(One("StrLen", {text}), value(2));
    EXPECT_EQ(SetDefaultStringEncoding(2), ERR_WRONGUSAGE);
    EXPECT_EQ(SetDefaultStringEncoding(0), 0);
    EXPECT_EQ(One("StrLen", {text}), value(3));
    // Any encoding argument other than 1 is ISO-8859-1.
    EXPECT_EQ(One("StrLen", {text, 1}), value(2));
    EXPECT_EQ(One("StrLen", {text, 7}), value(3));
}

TEST_F(StringTest, SeveralResults) {
    // Reused for all calls. Whole vectors are compared, so a surplus, missing or left-over result
    // fails as well as a wrong one.
    std::vector<value> r;
    ASSERT_EQ(Call("Val", {"$FF"}, &r), 0);
    // The second result of Val is how many characters it used, here all three including the $
    // sign.
    EXPECT_EQ(r, (std::vector<value>{255, 3}));
    ASSERT_EQ(Call("Val", {"12abc"}, &r), 0);
    EXPECT_EQ(r, (std::vector<value>{12, 2}));
    ASSERT_EQ(Call("Val", {"-0x10 "}, &r), 0);
    // Sign, prefix and digits make five; the blank at the end is not counted.
    EXPECT_EQ(r, (std::vector<value>{-16, 5}));
    ASSERT_EQ(Call("Val", {"abc"}, &r), 0);
    // A count of 0 tells a text without a number from one that holds the number 0.
    EXPECT_EQ(r, (std::vector<value>{0, 0}));
    ASSERT_EQ(Call("ValidateStr", {"a" + BETA + "\xFF"}, &r), 0);
    // The second result is the position of the first bad character, counted in characters: "a" is
    // 0, beta 1 and the stray byte 2. In bytes it would be 3.
    EXPECT_EQ(r, (std::vector<value>{0, 2}));
    ASSERT_EQ(Call("ValidateStr", {"a" + BETA}, &r), 0);
    // For a well-formed text the second result is its length in characters instead.
    EXPECT_EQ(r, (std::vector<value>{1, 2}));
    ASSERT_EQ(Call("ValidateStr", {"\xFF", 0}, &r), 0);
    // In ISO-8859-1 any bytes are valid, and -1 stands where the length would be.
    EXPECT_EQ(r, (std::vector<value>{1, -1}));
    // Chr writes a surrogate; the validator then finds the text is no well-formed UTF-8.
    ASSERT_EQ(Call("ValidateStr", {"a" + One("Chr", {0xD800}).text}, &r), 0);
    EXPECT_EQ(r, (std::vector<value>{0, 1}));
}

TEST_F(StringTest, SplitStrGivesPiecesFromKeyZero) {
    struct row {
        // Strings with a length rather than C strings, since the last row has a zero byte both as
        // separator and inside the text.
        std::string text, separator;
        int skipempty;
        value pieces;
    };
    // Skipping empty pieces drops those between separators but keeps one at the start: ",a" still
    // gives "" and "a". An empty text is one empty piece, not none.
    const row rows[] = {
        {"a,,b", ",", 0, value::Array({"a", "", "b"})},
        {"a,,b", ",", 1, value::Array({"a", "b"})},
        {",a", ",", 1, value::Array({"", "a"})},
        {"a,", ",", 0, value::Array({"a", ""})},
        {"abc", ",", 0, value::Array({"abc"})},
        {"", ",", 0, value::Array({""})},
        {"1<>2<><>3", "<>", 1, value::Array({"1", "2", "3"})},
        {std::string("a\0b", 3), std::string("\0", 1), 0, value::Array({"a", "b"})},
    };
    for (const row &r : rows) {
        std::vector<value> results;
        ASSERT_EQ(Call("SplitStr", {r.text, r.separator, r.skipempty}, &results), 0);
        // The table of pieces and their count; the size is checked first because both are indexed
        // below.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].fields, r.pieces.fields) << r.text;
        EXPECT_EQ(results[1], value(static_cast<double>(r.pieces.fields.size()))) << r.text;
    }
    // An empty separator is an error, not a split into single characters.
    EXPECT_EQ(Call("SplitStr", {"abc", ""}), ERR_WRONGUSAGE);
}

TEST_F(StringTest, StrToArrayAndArrayToStrAreInverse) {
    const std::string text = "a" + BETA + "c";
    for (int utf8 : {1, 0}) {
        // Beta is the single code 946 (0x3B2) in UTF-8 and its two bytes in ISO-8859-1. StrToArray
        // ends the table with a 0, the same mark at which ArrayToStr stops, so the table can be
        // passed back unchanged.
        value codes = utf8 ? value::Array({97, 946, 99, 0}) : value::Array({97, 0xCE, 0xB2, 99, 0});
        EXPECT_EQ(One("StrToArray", {text, utf8}).fields, codes.fields);
        EXPECT_EQ(One("ArrayToStr", {codes, utf8}), value(text));
    }
    // Codes stop at the first 0 or non-number; a code beyond Unicode fails in UTF-8 and keeps its low byte
    // in ISO-8859-1.
    EXPECT_EQ(One("ArrayToStr", {value::Array({65, 66, 0, 67})}), value("AB"));
    EXPECT_EQ(One("ArrayToStr", {value::Array({65, "x", 67})}), value("A"));
    EXPECT_EQ(Call("ArrayToStr", {value::Array({65, 0x110041, 66}), 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ArrayToStr", {value::Array({65, -1}), 1}), ERR_WRONGUSAGE);
    // The surrogate is written as three bytes like any other code in its range, which matches Chr.
    EXPECT_EQ(One("ArrayToStr", {value::Array({65, 0xDC00}), 1}), value("A\xED\xB0\x80"));
    // The low byte of 0x110041 is 0x41, the letter A, and the codes after it are still written.
    EXPECT_EQ(One("ArrayToStr", {value::Array({65, 0x110041, 66}), 0}), value("AAB"));
}

TEST_F(StringTest, UserDataAddressesGoThroughNumbers) {
    int object = 0;
    value address = One("ToNumber", {value::Pointer(&object)});
    // Goes through uintptr_t because a pointer has no direct conversion to double. A double holds
    // the address exactly as long as it is below 2 to the power of 53.
    EXPECT_EQ(address, value(static_cast<double>(reinterpret_cast<uintptr_t>(&object))));
    EXPECT_EQ(One("ToUserData", {address}), value::Pointer(&object));
    // Far outside the range of an address, where a plain C++ conversion to an integer would be
    // undefined; the expected answer is a null pointer.
    EXPECT_EQ(One("ToUserData", {-1e300}), value::Pointer(nullptr));
}

TEST_F(StringTest, CompareStrOrdersTexts) {
    // Only the sign is checked, as the size of the number is no part of the expectation.
    EXPECT_LT(One("CompareStr", {"apple", "banana"}).number, 0);
    EXPECT_GT(One("CompareStr", {"b", "a"}).number, 0);
    EXPECT_EQ(One("CompareStr", {"Same", "Same"}).number, 0);
    EXPECT_EQ(One("CompareStr", {"ABC", "abc", FALSE}).number, 0);
    UTF8Mode = 0;
    // With case respected the texts must differ, but which one comes first is left open.
    EXPECT_NE(One("CompareStr", {"ABC", "abc", TRUE, 0}).number, 0);
    EXPECT_EQ(One("CompareStr", {"ABC", "abc", FALSE, 0}).number, 0);
}

}  // namespace
}  // namespace qv::strtest
