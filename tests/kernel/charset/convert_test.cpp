#include <gtest/gtest.h>

#include <string>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

// Takes ownership of a converted string.
std::string Take(char *s) {
    EXPECT_NE(s, nullptr);
    std::string result = s ? s : "";
    FreeMemory(s);
    return result;
}

TEST(Convert, EveryLatin1ByteMatchesIconvBothWays) {
    std::string latin1;
    for (int b = 1; b < 256; b++)
        latin1 += static_cast<char>(b);  // byte 0 ends the string
    oracle::TempFile input(latin1);
    int status;
    std::string expected = oracle::RunCommand("iconv -f ISO-8859-1 -t UTF-8 " + input.Path(), &status);
    ASSERT_EQ(status, 0);

    EXPECT_EQ(Take(ConvertToUTF8(latin1.c_str())), expected);
    std::string buffer(2 * latin1.size() + 1, 'x');
    EXPECT_EQ(ConvertToUTF8Buf(latin1.c_str(), buffer.data()), expected.size());
    EXPECT_EQ(std::string(buffer.c_str()), expected);

    EXPECT_EQ(Take(ConvertToLatin1(expected.c_str())), latin1);
    EXPECT_EQ(ConvertToLatin1Buf(expected.c_str(), buffer.data()), latin1.size());
    EXPECT_EQ(std::string(buffer.c_str()), latin1);

    char *converted = ConvertStringEncoding(latin1.c_str(), 0, 1);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(std::string(converted), expected);
    FreeConvertedString(converted);
    converted = ConvertStringEncoding(expected.c_str(), 1, 0);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(std::string(converted), latin1);
    FreeConvertedString(converted);
}

TEST(Convert, UTF8ToLatin1ReplacesWhatItCannotHold) {
    const struct {
        const char *utf8, *latin1;
    } cases[] = {
        {"\xC3\xA9", "\xE9"},
        {"\xC2\xA9", "\xA9"},
        {"a\u20ACb", "a?b"},          // euro sign: one '?', then what follows
        {"\xF0\x9F\x98\x80!", "?!"},  // outside the BMP
        {"\xC4\x80", "?"},            // U+0100: a two-byte character outside ISO-8859-1
        {"\x80\x80x", "?x"},          // stray continuation bytes
        {"\303A", "?A"},              // lead byte without its continuation byte
        {"ab\xC3", "ab?"},            // lead byte at the end
        {"\xC1\x81", "?"},            // overlong 'A' is no ISO-8859-1 character
        {"\xE2\x82", "?"},            // truncated sequence
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Take(ConvertToLatin1(c.utf8)), c.latin1) << c.utf8;
        // The result is never longer than the input, so a buffer of the input's size holds it.
        std::string buffer(std::string(c.utf8).size() + 1, 'x');
        ConvertToLatin1Buf(c.utf8, buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.latin1);
    }
}

TEST(Convert, CountedFormStopsAtTheCount) {
    const char text[] = {'\xC3', '\xA9', 'z', '\xC3', '\xA9'};  // no NUL: ASan catches a read past the end
    char buffer[8];
    EXPECT_EQ(ConvertToLatin1BufN(text, buffer, 1), 1u);
    EXPECT_STREQ(buffer, "?");  // the count cuts the character
    EXPECT_EQ(ConvertToLatin1BufN(text, buffer, 3), 2u);
    EXPECT_STREQ(buffer, "\xE9z");
    EXPECT_EQ(ConvertToLatin1BufN(text, buffer, sizeof text), 3u);
    EXPECT_STREQ(buffer, "\xE9z\xE9");
}

TEST(Convert, PluginFormConvertsOnlyBetweenTheTwoEncodings) {
    EXPECT_EQ(ConvertStringEncoding("abc", 0, 0), nullptr);
    EXPECT_EQ(ConvertStringEncoding("abc", 1, 1), nullptr);
    EXPECT_EQ(ConvertStringEncoding("abc", 2, 1), nullptr);
    EXPECT_EQ(ConvertStringEncoding(nullptr, 0, 1), nullptr);
    FreeConvertedString(nullptr);
}

}  // namespace
}  // namespace qv
