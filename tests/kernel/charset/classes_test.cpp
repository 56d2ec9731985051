/*
 * Checks the character class predicates, the Unicode ones against Python's unicodedata and the
 * Latin-1 ones against a table written out by hand. The Unicode test sends code points in hex to a
 * script, reads back pairs of code point and general category, and derives from the category what
 * each predicate must answer. Where a category settles membership in one direction only, the check
 * is an implication instead of an equality. White space and hex digits come from definitions kept
 * here, since the category alone does not decide them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "kernel/charset/charset.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

// The property White_Space: stable since long before any version we read.
const std::set<int> kWhiteSpace = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                   0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                   0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// The last three ranges are the fullwidth digits and the fullwidth letters A to F in both cases.
// Decimal digits of other scripts do not count: U+0661 has category Nd, so it must pass as a digit
// and fail as a hex digit.
bool IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// The general category of each code point of the input that Python's database has assigned.
const char kCategories[] = R"(
import sys, unicodedata
for line in open(sys.argv[1]):
    c = int(line, 16)
    category = unicodedata.category(chr(c))
    if category != 'Cn':
        print('%x' % c, category)
)";

TEST(UnicodeClasses, CategoryBasedClassesAgreeWithPython) {
    // Every code point below U+3000 and a sample of the rest.
    std::ostringstream input;
    // The hex format stays set on the stream, so both loops below write what the script parses in
    // base 16.
    input << std::hex;
    for (int c = 0; c < 0x3000; c++)
        input << c << "\n";
    // A fixed seed draws the same sample on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; i++)
        input << 0x3000 + rng() % (0x110000 - 0x3000) << "\n";
    int status;
    std::istringstream lines(oracle::RunPython(kCategories, input.str(), &status));
    ASSERT_EQ(status, 0);

    int checked = 0, failures = 0;
    std::string c, gc;
    // The script prints nothing for unassigned code points, so these are skipped here.
    while (lines >> c >> gc) {
        int cp = static_cast<int>(std::stoul(c, nullptr, 16));
        const char major = gc[0];
        bool space = kWhiteSpace.count(cp) > 0;
        bool graph = !space && std::string("LNPSZM").find(major) != std::string::npos;
        // The rows from "alpha" to "upper" have the form "member or not in the category" and want
        // true. For an Ll character, "lower" fails if the predicate returns 0; for other
        // categories it passes whatever the predicate says.
        const struct {
            const char *name;
            int got;
            bool want;
        } checks[] = {
            {"digit", IsDigitUnicode(cp), gc == "Nd"},
            {"control", IsCntrlUnicode(cp), gc == "Cc" || gc == "Cf" || gc == "Co"},
            {"punct", IsPunctUnicode(cp), major == 'P' || gc == "Sm" || gc == "Sc" || gc == "Sk"},
            {"space", IsSpaceUnicode(cp), space},
            {"graph", IsGraphUnicode(cp), graph},
            {"print", IsPrintUnicode(cp), cp == 0x20 || graph},
            {"xdigit", IsXDigitUnicode(cp), IsHexDigit(cp)},
            // Alphabetic holds every letter and letter number, and more; numbers count as alphanumeric.
            {"alpha", IsAlphaUnicode(cp) || !(major == 'L' || gc == "Nl"), true},
            {"alnum", IsAlnumUnicode(cp) || !(major == 'L' || major == 'N'), true},
            {"lower", IsLowerUnicode(cp) || gc != "Ll", true},
            {"upper", IsUpperUnicode(cp) || gc != "Lu", true},
            // Title-case letters are neither upper nor lower case.
            {"title", (IsLowerUnicode(cp) || IsUpperUnicode(cp)) && gc == "Lt", false},
        };
        for (const auto &check : checks) {
            checked++;
            // The counter rises only on a mismatch, and reporting stops after ten while counting
            // goes on.
            if ((check.got != 0) != check.want && ++failures <= 10)
                ADD_FAILURE() << check.name << " of U+" << c << " (" << gc << "): " << check.got;
        }
    }
    // Each code point adds twelve checks, so this needs at least 834 of them and stops an empty
    // answer from passing.
    EXPECT_GT(checked, 10000);
    EXPECT_EQ(failures, 0);
}

TEST(UnicodeClasses, OutsideTheCodeSpaceNothingIsAMember) {
    int (*const classes[])(int) = {IsAlphaUnicode, IsLowerUnicode,  IsUpperUnicode, IsCntrlUnicode,
                                   IsDigitUnicode, IsXDigitUnicode, IsPunctUnicode, IsSpaceUnicode,
                                   IsGraphUnicode, IsPrintUnicode,  IsAlnumUnicode};
    for (auto *is : classes)
        for (int c : {-1, INT_MIN, 0x110000, INT_MAX})
            EXPECT_EQ(is(c), 0) << c;
}

TEST(Latin1Classes, TablesAtTheirEdges) {
    // Case and alphabetic are separate answers here: 0xA6 is upper and 0xB5 lower, yet neither is
    // alphabetic. Members must return exactly 1, whereas the Unicode comparison above takes any
    // nonzero value.
    const struct {
        int c, graph, alpha, alnum, lower, upper;
    } cases[] = {
        {'a', 1, 1, 1, 1, 0},  {'Z', 1, 1, 1, 0, 1},   {'5', 1, 0, 1, 0, 0},  {' ', 0, 0, 0, 0, 0},
        {0x7F, 0, 0, 0, 0, 0}, {0xA0, 0, 0, 0, 0, 0},  {0xA1, 1, 0, 0, 0, 0}, {0xA6, 1, 0, 0, 0, 1},
        {0xA8, 1, 0, 0, 1, 0}, {0xB5, 1, 0, 0, 1, 0},  {0xBE, 1, 0, 0, 0, 1}, {0xC0, 1, 1, 1, 0, 1},
        {0xD7, 1, 0, 0, 0, 0}, {0xDE, 1, 1, 1, 0, 1},  {0xDF, 1, 1, 1, 1, 0}, {0xF7, 1, 0, 0, 0, 0},
        {0xFF, 1, 1, 1, 1, 0}, {0x100, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsGraphLatin1(c.c), c.graph) << c.c;
        EXPECT_EQ(IsAlphaLatin1(c.c), c.alpha) << c.c;
        EXPECT_EQ(IsAlnumLatin1(c.c), c.alnum) << c.c;
        EXPECT_EQ(IsLowerLatin1(c.c), c.lower) << c.c;
        EXPECT_EQ(IsUpperLatin1(c.c), c.upper) << c.c;
    }
}

}  // namespace
}  // namespace qv
