// FormatStr against the C library's printf with the same (fixed, test-made) formats as the oracle, and
// the conversions FormatStr refuses.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "kernel/errorcodes.h"
#include "tests/system/string/strtest.h"

namespace qv::strtest {
namespace {

// The attribute lets the compiler check literal formats against their arguments. The formats below
// come from arrays, so the warning about non-literal ones is switched off around the tests that
// use them.
std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char *format, ...) {
    char out[2048];
    va_list args;
    va_start(args, format);
    // The return value is the length the full text needs, even when out is too small, so formats
    // must stay below 2048 characters. The longest real used here, the largest double with
    // "%99.99f", takes 309 digits, a point and 99 decimals: 409 characters.
    int n = std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return std::string(out, static_cast<size_t>(n));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

TEST_F(StringTest, FormatStrMatchesPrintfForIntegers) {
    const char *signedformats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%.0d", "%i", "%+08d"};
    const char *unsignedformats[] = {"%u", "%o",  "%#o",    "%x",      "%#x",
                                     "%X", "%#X", "%08.3x", "%-#10x|", "%.0x"};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the sign is applied.
    const int values[] = {0, 1, -1, 42, -2147483647 - 1, 2147483647, 255};
    for (int v : values) {
        for (const char *f : signedformats)
            EXPECT_EQ(One("FormatStr", {f, v}), value(Printf(f, v))) << f << " " << v;
        // FormatStr gets the signed number while printf needs the cast, so FormatStr has to wrap
        // negatives itself: -1 with "%u" must give 4294967295.
        for (const char *f : unsignedformats)
            EXPECT_EQ(One("FormatStr", {f, v}), value(Printf(f, static_cast<unsigned>(v)))) << f << " " << v;
    }
    for (const char *f : {"%c", "%3c", "%-3c|"})
        EXPECT_EQ(One("FormatStr", {f, 65}), value(Printf(f, 65))) << f;
}

TEST_F(StringTest, FormatStrMatchesPrintfForReals) {
    const char *formats[] = {"%f",      "%.0f",  "%#.0f",   "%10.3f", "%-10.3f|", "%+f",    "% f",
                             "%010.2f", "%e",    "%.0e",    "%#.0e",  "%E",       "%12.4e", "%g",
                             "%G",      "%.0g",  "%#g",     "%#.3g",  "%.10g",    "%-12g|", "%+.3g",
                             "%.14g",   "%012g", "%99.99f", "%#.0g",  "%.99e",    "%99.2g"};
    const double inf = std::numeric_limits<double>::infinity();
    // The values include ties such as 0.5 and 2.5, which "%.0f" rounds to the even 0 and 2, a
    // negative zero whose sign must show, the largest double, and the infinities and NaN, which
    // have no digits to pad with zeros.
    const double values[] = {0,           -0.0,        1,        -1.5,   3.14159,
                             1e-5,        123456789.0, 1e20,     1e-300, 1.7976931348623157e308,
                             0.0001,      0.00001234,  100000,   1e6,    9.9999995,
                             0.5,         2.5,         999999.5, inf,    -inf,
                             std::nan("")};
    for (double v : values)
        for (const char *f : formats) {
            // glibc drops the zeros of "%#g" when rounding reaches the next power of ten; C keeps them.
            if (v == 999999.5 && std::string(f) == "%#g") continue;
            EXPECT_EQ(One("FormatStr", {f, v}), value(Printf(f, v))) << f << " " << v;
        }
    // The pair skipped above, with the expected text written out: six significant digits, zeros
    // kept.
    EXPECT_EQ(One("FormatStr", {"%#g", 999999.5}), value("1.00000e+06"));
}

TEST_F(StringTest, FormatStrMatchesPrintfForStrings) {
    const std::string hundred(100, 'x');
    for (const char *f : {"%s", "%10s", "%-10s|", "%.2s", "%5.1s", "%.0s"})
        for (const char *s : {"", "abc", "hello world"})
            EXPECT_EQ(One("FormatStr", {f, s}), value(Printf(f, s))) << f << " " << s;
    // A plain "%s" has no length limit, while a precision of 99 drops the last of the 100
    // characters.
    EXPECT_EQ(One("FormatStr", {"[%s]", hundred}), value("[" + hundred + "]"));
    EXPECT_EQ(One("FormatStr", {"[%.99s]", hundred}), value("[" + hundred.substr(0, 99) + "]"));
    EXPECT_EQ(One("FormatStr", {"%s=%d", "n", 5}), value("n=5"));
    EXPECT_EQ(One("FormatStr", {"%s", 1.5}), value("1.5"));
}

#pragma GCC diagnostic pop

TEST_F(StringTest, FormatStrQuotesAndRefusesBadConversions) {
    // Quotes and backslashes get a backslash, a newline becomes a backslash before a real newline,
    // and a zero byte becomes \000. The length 9 is needed to carry the text past that byte.
    EXPECT_EQ(One("FormatStr", {"%q", std::string("a\"b\\c\nd\0e", 9)}),
              value(std::string("\"a\\\"b\\\\c\\\nd\\000e\"")));
    EXPECT_EQ(One("FormatStr", {"100%%"}), value("100%"));
    // Two digits are the most that width and precision may have: 99 is accepted here, and 100 is
    // refused below.
    EXPECT_EQ(One("FormatStr", {"%99.99d", 1}).text.size(), 99u);
    // The refused forms are a conversion cut off at the end, three-digit widths or precisions, an
    // unknown letter, an overlong run of flags, a length modifier and a width taken from an
    // argument.
    const char *bad[] = {"%",   "abc%", "%100d", "%1.100f", "%.123f", "%k", "%-+ #0-+ #0-+ #0-+ #05d",
                         "%ld", "%*d"};
    for (const char *f : bad)
        EXPECT_EQ(Call("FormatStr", {f, 1}), ERR_WRONGUSAGE) << f;
    // The longest conversion that is allowed: twenty characters.
    EXPECT_EQ(Call("FormatStr", {"%-+ #0-+ #0-+ #0-+d", 1}), 0);
}

}  // namespace
}  // namespace qv::strtest
