// The number reader of the options and user constants.
#include "kernel/options.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/errorcodes.h"

namespace qv {
namespace {

// Checks the number reader against a table of literals: each row gives a text, the expected error
// code and, on success, the expected value and length. One loop parses every row and compares all
// three, or on an error checks that the outputs kept their earlier contents.
struct numbercase {
    const char *text;
    int error;
    double value;
    // Characters consumed, counting sign and prefix: "-12.5|x" gives 5, stopping before the '|'.
    int used;
};

TEST(ParseNumberLiteral, ReadsEveryFormAndStopsAfterIt) {
    const numbercase cases[] = {
        {"640", 0, 640, 3},
        {"-12.5|x", 0, -12.5, 5},
        {".5", 0, 0.5, 2},
        {"1e3", 0, 1000, 3},
        {"0x1F", 0, 31, 4},
        {"0XfFfFfFfF", 0, 4294967295.0, 10},  // hexadecimal is unsigned 32-bit
        {"-0x10", 0, -16, 5},
        {"$FF0000", 0, 0xFF0000, 7},
        {"$-10", 0, -16, 4},  // a '-' after '$' negates
        {"-$-10", 0, 16, 5},  // ... and twice gives the value back
        {"%1011", 0, 11, 5},
        {"%1111111111111111111111111111111111111111111111111111111111111111", 0, 18446744073709551615.0, 65},
        {"12abc", 0, 12, 2},
        {"0x", ERR_SYNTAXERROR, 0, 0},
        {"$", ERR_SYNTAXERROR, 0, 0},
        {"$G", ERR_SYNTAXERROR, 0, 0},
        {"%2", ERR_SYNTAXERROR, 0, 0},
        {"0x100000000", ERR_SYNTAXERROR, 0, 0},  // wider than 32 bits: refused, not wrapped
        {"%11111111111111111111111111111111111111111111111111111111111111111", ERR_SYNTAXERROR, 0, 0},
        {"", ERR_VALUEEXPECTED, 0, 0},
        {"-", ERR_VALUEEXPECTED, 0, 0},
        {".", ERR_VALUEEXPECTED, 0, 0},
        {"abc", ERR_VALUEEXPECTED, 0, 0},
        {" 1", ERR_VALUEEXPECTED, 0, 0},
    };
    for (const numbercase &c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -99, so a write to either output shows up.
        double value = -99;
        int used = -99;
        EXPECT_EQ(ParseNumberLiteral(c.text, &value, &used), c.error);
        if (c.error == 0) {
            // Compared exactly: 64 binary ones exceed a double's precision, and both sides must
            // round to 2^64.
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(used, c.used);
        } else {
            EXPECT_EQ(value, -99);  // outputs untouched on failure
            EXPECT_EQ(used, -99);
        }
    }
    // Both outputs may be null when only the error code is wanted.
    EXPECT_EQ(ParseNumberLiteral("7", nullptr, nullptr), 0);
}

}  // namespace
}  // namespace qv
