#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "kernel/charset/charset.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

// Runs a test body in one encoding and puts the program-wide switch back afterwards.
class Encoding : public ::testing::Test {
  protected:
    void TearDown() override { UTF8Mode = saved_; }
    void Use(int utf8) { UTF8Mode = utf8; }

  private:
    int saved_ = UTF8Mode;
};

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Python's own case mappings of every assigned code point that it maps to a single code point; where
// they are full mappings of more than one character the simple mapping is not Python's to give.
const char kCaseMappings[] = R"(
import sys, unicodedata
for c in range(0x110000):
    ch = chr(c)
    if unicodedata.category(ch) == 'Cn':
        continue
    out = [ch.lower(), ch.upper(), ch.casefold()]
    if any(len(m) == 1 and m != ch for m in out):
        print('%x' % c, *['%x' % ord(m) if len(m) == 1 else '-' for m in out])
)";

TEST(CaseMapping, AgreesWithPythonWhereItMapsOneToOne) {
    int status;
    std::istringstream lines(oracle::RunPython(kCaseMappings, "", &status));
    ASSERT_EQ(status, 0);
    int (*const maps[])(int) = {ToLowerUnicode, ToUpperUnicode, FoldCaseUnicode};
    const char *names[] = {"lower", "upper", "fold"};
    int checked = 0, failures = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string c, mapped;
        fields >> c;
        int cp = static_cast<int>(std::stoul(c, nullptr, 16));
        for (int k = 0; k < 3 && fields >> mapped; k++) {
            if (mapped == "-") continue;
            checked++;
            int expected = static_cast<int>(std::stoul(mapped, nullptr, 16));
            if (maps[k](cp) != expected && ++failures <= 10)
                ADD_FAILURE() << names[k] << " of U+" << c << ": " << std::hex << maps[k](cp) << ", expected "
                              << expected;
        }
    }
    EXPECT_GT(checked, 2000);
    EXPECT_EQ(failures, 0);
}

TEST(CaseMapping, UnicodeEdgeCases) {
    EXPECT_EQ(ToUpperUnicode(0xB5), 0x39C);    // micro sign
    EXPECT_EQ(FoldCaseUnicode(0x1E9E), 0xDF);  // capital sharp s folds to sharp s
    EXPECT_EQ(FoldCaseUnicode(0xDF), 0xDF);    // simple folding does not expand it
    EXPECT_EQ(ToUpperUnicode(0xDF), 0xDF);
    EXPECT_EQ(ToLowerUnicode(0x130), 0x69);
    EXPECT_EQ(FoldCaseUnicode(0x3C2), 0x3C3);  // final sigma
    EXPECT_EQ(ToUpperUnicode(0xFF), 0x178);
    for (int c : {-1, INT_MIN, 0x110000, INT_MAX}) {
        EXPECT_EQ(ToLowerUnicode(c), c);
        EXPECT_EQ(ToUpperUnicode(c), c);
        EXPECT_EQ(FoldCaseUnicode(c), c);
    }
}

TEST(CaseMapping, Latin1Tables) {
    const struct {
        int c, lower, upper;
    } cases[] = {
        {'A', 'a', 'A'},    {'z', 'z', 'Z'},    {0xC9, 0xE9, 0xC9}, {0xE9, 0xE9, 0xC9},    {0xD7, 0xD7, 0xD7},
        {0xF7, 0xF7, 0xF7}, {0xDE, 0xDE, 0xDE}, {0xFE, 0xFE, 0xFE}, {0xFF, 0xFF, 0xFF},    {0xDF, 0xDF, 0xDF},
        {0xDD, 0xFD, 0xDD}, {0xFD, 0xFD, 0xDD}, {0xB5, 0xB5, 0xB5}, {0x100, 0x100, 0x100}, {-1, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToLowerLatin1(c.c), c.lower) << c.c;
        EXPECT_EQ(ToUpperLatin1(c.c), c.upper) << c.c;
    }
}

TEST_F(Encoding, CharacterMappingFollowsTheEncoding) {
    Use(1);
    EXPECT_EQ(ToUpperChar(0xFF), 0x178);
    EXPECT_EQ(ToLowerChar(0x178), 0xFF);
    EXPECT_EQ(ToUpperChar(0xFE), 0xDE);
    EXPECT_EQ(IsAlphaChar(0x3B1), 1);
    EXPECT_EQ(IsAlnumChar(0x661), 1);  // Arabic-Indic digit one
    EXPECT_EQ(IsGraphChar(0x20AC), 1);
    Use(0);
    EXPECT_EQ(ToUpperChar(0xFF), 0xFF);
    EXPECT_EQ(ToLowerChar(0x178), 0x178);
    EXPECT_EQ(ToUpperChar(0xFE), 0xFE);
    EXPECT_EQ(IsAlphaChar(0x3B1), 0);
    EXPECT_EQ(IsAlnumChar(0x661), 0);
    EXPECT_EQ(IsGraphChar(0xA0), 0);
    EXPECT_EQ(IsGraphChar(0xA1), 1);
}

TEST_F(Encoding, StringsChangeInPlaceWithoutChangingLength) {
    const struct {
        int utf8;
        const char *text, *lower, *upper;
    } cases[] = {
        {1, "Stra\u00DFe", "stra\u00DFe", "STRA\u00DFE"},  // sharp s has no simple upper case
        {1, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
        {1, "\xC5\xBF", "\xC5\xBF", "\xC5\xBF"},              // long s: its upper case S is shorter
        {1, "\u023AB", "\u023Ab", "\u023AB"},                 // U+023A: its lower case is longer
        {1, "\xE1\xBA\x9E", "\xE1\xBA\x9E", "\xE1\xBA\x9E"},  // U+1E9E: its lower case is shorter
        {1, "\xCE\xA3\xCF\x83", "\xCF\x83\xCF\x83", "\xCE\xA3\xCE\xA3"},
        {1, "\303a\xE9\x80", "\303a\xE9\x80", "\303A\xE9\x80"},  // malformed bytes stay
        {0, "\xC9t\xE9 \xFF", "\xE9t\xE9 \xFF", "\xC9T\xC9 \xFF"},
        {0, "\xDE\xFE", "\xDE\xFE", "\xDE\xFE"},
    };
    for (const auto &c : cases) {
        Use(c.utf8);
        std::string s = c.text;
        EXPECT_EQ(LowerString(s.data()), s.data());
        EXPECT_EQ(s, c.lower) << c.text;
        s = c.text;
        UpperString(s.data());
        EXPECT_EQ(s, c.upper) << c.text;
    }
}

// ASCII bytes of a UTF-8 string map without the tables: every one must map as its code point does there,
// alone and between multi-byte characters.
TEST_F(Encoding, AsciiBytesOfUTF8StringsMapAsTheirCodePoints) {
    Use(1);
    char *(*const strings[])(char *) = {LowerString, UpperString};
    int (*const points[])(int) = {ToLowerUnicode, ToUpperUnicode};
    for (int k = 0; k < 2; k++) {
        for (int c = 1; c < 0x80; c++) {
            std::string s = std::string("\xC3\x89") + static_cast<char>(c) + "\xC3\xA9";
            strings[k](s.data());
            EXPECT_EQ(static_cast<unsigned char>(s[2]), points[k](c)) << k << " " << c;
            EXPECT_EQ(s.substr(0, 2), k ? "\xC3\x89" : "\xC3\xA9");
            EXPECT_EQ(s.substr(3), k ? "\xC3\x89" : "\xC3\xA9");
        }
    }
}

TEST_F(Encoding, NoCaseComparisonInBothEncodings) {
    const struct {
        int utf8;
        const char *a, *b;
        int sign;
    } cases[] = {
        {1, "Stra\u00DFe", "STRASSE", 1},                                // simple folding keeps the sharp s
        {1, "Stra\u00DFe", "STRA\u1E9EE", 0},                            // capital sharp s folds to it
        {1, "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", 0},  // umlauts
        {1, "\xCF\x82", "\xCE\xA3", 0},                                  // final sigma and capital sigma
        {1, "k", "\xE2\x84\xAA", 0},                                     // Kelvin sign
        {1, "Ok!", "o\xE2\x84\xAA!", 0},                                // ... after ASCII, before ASCII
        {1, "abc", "ABD", -1},
        {1, "abc", "AB", 1},
        {1, "", "", 0},
        {1, "Z", "a", 1},  // folded: z sorts after a
        {0, "\xC4\xD6", "\xE4\xF6", 0},
        {0, "\xDE", "\xFE", -1},  // thorn has no case pair in the tables
        {0, "abc", "ABD", -1},
        {0, "\xE9", "a", 1},  // bytes compare unsigned
        {0, "ab", "AB\xE9", -1},
    };
    for (const auto &c : cases) {
        Use(c.utf8);
        EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.sign) << c.utf8 << " " << c.a << " " << c.b;
        EXPECT_EQ(Sign(CompareNoCase(c.b, c.a)), -c.sign) << c.utf8 << " " << c.a << " " << c.b;
        EXPECT_EQ(Sign(CompareNoCaseN(c.a, c.b, 1000)), c.sign);
    }
    // Every pair of ASCII characters compares as the tables fold them.
    Use(1);
    for (int x = 1; x < 0x80; x++)
        for (int y = 1; y < 0x80; y++) {
            const char a[2] = {char(x), 0}, b[2] = {char(y), 0};
            ASSERT_EQ(Sign(CompareNoCase(a, b)), Sign(FoldCaseUnicode(x) - FoldCaseUnicode(y))) << x << " " << y;
        }
    Use(0);
    EXPECT_EQ(CompareLatin1NoCase("\xE9", "a"), 0xC9 - 'A');
    EXPECT_EQ(CompareNoCaseN("HelloX", "helloY", 5), 0);
    EXPECT_LT(CompareNoCaseN("HelloX", "helloY", 6), 0);
    Use(1);
    EXPECT_EQ(CompareNoCaseN("HelloX", "helloY", 5), 0);
    EXPECT_LT(CompareNoCaseN("HelloX", "helloY", 6), 0);
    EXPECT_EQ(CompareUTF8NoCaseN("\xC3\x89x", "\xC3\xA9y", 2), 0);
    EXPECT_EQ(CompareUTF8NoCaseLen("a\0\xC3\x89", "A\0\xC3\xA9", 4), 0);  // NUL bytes are content
    EXPECT_EQ(CompareUTF8NoCaseLen("a\0b", "A\0c", 3), -1);
    const char *s = "same";
    EXPECT_EQ(CompareUTF8NoCaseRange(s, s + 4, s, s + 4), 0);
    EXPECT_EQ(CompareUTF8NoCaseRange(s, s + 2, s, s + 4), -1);  // the range that ends first sorts first
}

TEST_F(Encoding, StringOrder) {
    const std::string longa = std::string(600, 'a') + "\xC3\xA9X",
                      longA = std::string(600, 'A') + "\xC3\x89x";
    const struct {
        int utf8;
        const char *a, *b;
        int casesensitive, sign;
    } cases[] = {
        {1, "a", "b", 1, -1},
        {1, "a", "b", 0, -1},
        {1, "Hello", "hELLO", 0, 0},
        {1, "\xC3\xA4pfel", "\xC3\x84PFEL", 0, 0},
        {1, "abc", "ABD", 0, -1},
        {1, longa.c_str(), longA.c_str(), 0, 0},  // longer than the stack buffer for the folded copies
        {1, "", "", 1, 0},
        {0, "\xE9", "\xC9", 0, 0},
        {0, "\xE9", "\xC9", 1, 1},
        {0, "a", "\xE9", 1, -1},  // unsigned bytes
        {0, "abc", "ABD", 0, -1},
    };
    for (const auto &c : cases) {
        Use(c.utf8);
        EXPECT_EQ(Sign(CompareStrings(c.a, c.b, c.casesensitive)), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(Sign(CompareStrings(c.b, c.a, c.casesensitive)), -c.sign) << c.a << " " << c.b;
    }
    Use(1);
    EXPECT_NE(CompareStrings("Hello", "hELLO", 1), 0);
    const char *s = "x";
    EXPECT_EQ(CompareStrings(s, s, 1), 0);
}

}  // namespace
}  // namespace qv
