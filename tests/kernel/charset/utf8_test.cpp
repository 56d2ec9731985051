/*
 * Tests UTF-8 validation, decoding, encoding, counting and stepping, first against Python's strict
 * decoder and then against tables of expected values. MakeCases builds byte strings, Hex turns
 * each into one line of input, and the script answers with one line per case, so cases and
 * verdicts are read in step. Well-formed text must decode to the oracle's code points and encode
 * back to its own bytes. Malformed text is rejected by the validator, but the decoders still give
 * a length and a value for it, which the tables pin down.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

// Writing bytes as hex lets NULs and newlines travel inside a line-based file. The loop variable
// is unsigned because a negative char would be widened to int and print as ffffffc3 instead of c3.
std::string Hex(const std::string &bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Byte strings around every rule of well-formed UTF-8, from a fixed seed.
std::vector<std::string> MakeCases() {
    // Overlong forms, surrogates, values above U+10FFFF, stray and truncated sequences and their edges.
    const char *crafted[] = {"",         "c080",     "c1bf",       "e08080", "e09fbf", "eda080", "edbfbf",
                             "f4908080", "f5808080", "f888808080", "80",     "bf",     "fe",     "ff",
                             "f09f9880", "f08fbfbf", "f48fbfbf",   "ed9fbf", "ee8080", "c280",   "dfbf",
                             "e282",     "f09f98",   "61c3",       "c3a9c3", "610062"};
    std::vector<std::string> cases;
    for (const char *hex : crafted) {
        std::string bytes;
        // Two hex digits make one byte, so "610062" becomes three bytes with a NUL in the middle.
        // The strings must have an even number of digits.
        for (size_t i = 0; hex[i]; i += 2)
            bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
        cases.push_back(bytes);
    }
    std::mt19937 rng(20240531);
    // Gives a value from 0 to n - 1, so n must not be 0.
    auto pick = [&](unsigned n) { return rng() % n; };
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                   0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    for (int i = 0; i < 1500; i++) {  // any bytes
        std::string s;
        for (unsigned n = pick(10); n > 0; n--)
            s += static_cast<char>(pick(256));
        cases.push_back(s);
    }
    // Uniformly random bytes seldom come close to a valid sequence; drawing from the edge values
    // alone hits the limits of the rules far more often.
    for (int i = 0; i < 1500; i++) {  // bytes at the edges of the rules
        std::string s;
        for (unsigned n = 1 + pick(8); n > 0; n--)
            s += static_cast<char>(edges[pick(sizeof edges)]);
        cases.push_back(s);
    }
    // Picking an upper bound first gives short encodings a fair share. A uniform draw below
    // 0x110000 would need four bytes about 94 percent of the time.
    const int tops[] = {0x80, 0x800, 0x10000, 0x110000};
    for (int i = 0; i < 1500; i++) {  // encoded code points (surrogates too), then truncated or damaged
        std::string s;
        for (unsigned n = 1 + pick(4); n > 0; n--) {
            char buffer[5];
            EncodeUTF8Char(buffer, static_cast<int>(pick(tops[pick(4)])));
            // U+0000 encodes as a single NUL, which would append nothing as a C string, so that
            // byte is added explicitly.
            s += buffer[0] ? buffer : std::string(1, '\0');
        }
        // A pick of 2 matches no case and leaves the string as encoded.
        switch (pick(3)) {
            case 0:
                // The new length runs from 0 to the full size, so the cut may empty the string,
                // split a character or change nothing.
                s.resize(pick(static_cast<unsigned>(s.size()) + 1));
                break;
            case 1:
                // At least one code point was encoded above, so the string is not empty and pick
                // gets a nonzero bound.
                s[pick(static_cast<unsigned>(s.size()))] = static_cast<char>(edges[pick(sizeof edges)]);
                break;
        }
        cases.push_back(s);
    }
    return cases;
}

// Strict decoding as Python does it: "1 count code points..." or "0 characters-before-the-error".
const char kStrictDecoder[] = R"(
import sys
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    try:
        text = data.decode('utf-8')
        print(1, len(text), *['%x' % ord(ch) for ch in text])
    except UnicodeDecodeError as error:
        print(0, len(data[:error.start].decode('utf-8')))
)";

TEST(UTF8, ValidationAndDecodingAgreeWithAStrictDecoder) {
    std::vector<std::string> cases = MakeCases();
    std::string input;
    for (const std::string &s : cases)
        input += Hex(s) + "\n";
    int status;
    std::istringstream verdicts(oracle::RunPython(kStrictDecoder, input, &status));
    ASSERT_EQ(status, 0);

    int failures = 0;
    for (const std::string &s : cases) {
        std::string line;
        // Each case takes exactly one line, in the order written; a missing line ends the test,
        // since later verdicts would no longer match their cases.
        ASSERT_TRUE(std::getline(verdicts, line)) << "the oracle gave fewer verdicts than there are cases";
        std::istringstream fields(line);
        int valid, count;
        fields >> valid >> count;
        std::vector<int> codepoints;
        std::string cp;
        while (fields >> cp)
            codepoints.push_back(static_cast<int>(std::stoul(cp, nullptr, 16)));

        std::vector<char> bytes(s.begin(), s.end());  // no NUL after them: a read past the end shows
        std::string got;
        int ourcount = -1, invalid = -1;
        int ourvalid = ValidateUTF8(bytes.data(), bytes.size(), &ourcount);
        int counted = CountUTF8CharsN(bytes.data(), bytes.size(), &invalid);
        // The two functions treat an error differently: ValidateUTF8 reports the characters before
        // it, CountUTF8CharsN returns 0 and sets the flag. For 61c3 the oracle prints "0 1", so
        // the expected values are ourvalid 0, ourcount 1, counted 0 and invalid 1.
        if (ourvalid != valid || ourcount != count || invalid != !valid || counted != (valid ? count : 0)) {
            if (++failures <= 10)
                ADD_FAILURE() << Hex(s) << ": oracle " << valid << " " << count << ", ours " << ourvalid
                              << " " << ourcount << ", counted " << counted << " invalid " << invalid;
            continue;
        }
        // The strict oracle has no code points to offer for malformed text;
        // MalformedBytesDecodeAsSingleBytes covers what the decoder does there.
        if (!valid) continue;

        // Well-formed text decodes to the oracle's code points and encodes back to the same bytes.
        std::vector<int> decoded, decodedat;
        std::string reencoded;
        const char *end = bytes.data() + bytes.size();
        for (const char *p = bytes.data(); p < end;) {
            int c;
            p += DecodeUTF8(p, end, &c);
            decoded.push_back(c);
            char buffer[5];
            int n = EncodeUTF8Char(buffer, c);
            // Appending by length keeps U+0000, which a C string append would drop.
            reencoded.append(buffer, n);
        }
        // DecodeUTF8At gets no end pointer, so it reads the NUL-terminated string instead of the
        // bare bytes, and it moves the index itself.
        for (int index = 0; index < static_cast<int>(s.size());)
            decodedat.push_back(DecodeUTF8At(s.c_str(), &index));
        if (decoded != codepoints || decodedat != codepoints || reencoded != s ||
            CountUTF8CharsRange(bytes.data(), end) != count ||
            CountCharsInBytes(bytes.data(), static_cast<int>(bytes.size())) != count) {
            if (++failures <= 10) ADD_FAILURE() << Hex(s) << ": decoding differs from the oracle";
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(UTF8, ValidatorOnTheStandardsExamples) {
    const struct {
        const char *bytes;
        int valid, count;
    } cases[] = {
        {"\xC0\x80", 0, 0},
        {"\xE0\x80\x80", 0, 0},
        {"\xED\xA0\x80", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\x80", 0, 0},
        {"ab\x80", 0, 2},
        {"\xF0\x9F\x98\x80", 1, 1},
        {"", 1, 0},
        {"a\xC3\xA9\xE2\x82\xAC", 1, 3},
    };
    for (const auto &c : cases) {
        int count = -1;
        EXPECT_EQ(ValidateUTF8(c.bytes, std::string(c.bytes).size(), &count), c.valid) << Hex(c.bytes);
        EXPECT_EQ(count, c.count) << Hex(c.bytes);
        // The count pointer may be null when only the verdict is wanted.
        EXPECT_EQ(ValidateUTF8(c.bytes, std::string(c.bytes).size(), nullptr), c.valid);
        int invalid = -1;
        EXPECT_EQ(CountUTF8Chars(c.bytes, &invalid), c.valid ? c.count : 0);
        EXPECT_EQ(invalid, !c.valid);
    }
    EXPECT_EQ(CountUTF8Chars("\xC0\x80", nullptr), 0);
}

TEST(UTF8, EncodeWritesOneToFourBytesAndANul) {
    // Surrogates are encoded like other three-byte values, as 0xD800 shows. Values below 0 or
    // above 0x10FFFF give length 0 and an empty string. For 0x20AC the bits split into 0010,
    // 000010 and 101100, which gives E2 82 AC.
    const struct {
        int c;
        const char *bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
        {-1, ""},
        {0x7FFFFFFF, ""},
    };
    for (const auto &c : cases) {
        // The filler makes a missing terminating NUL visible; the returned length does not include
        // that NUL.
        char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(EncodeUTF8Char(buffer, c.c), static_cast<int>(std::string(c.bytes).size())) << c.c;
        EXPECT_STREQ(buffer, c.bytes) << c.c;
    }
}

TEST(UTF8, EncodeCharFollowsTheEncoding) {
    // The switch is shared by the whole program. The checks below are EXPECT, which carries on
    // after a failure, so the last line still restores it; an ASSERT would return before that.
    int saved = UTF8Mode;
    char buffer[5];
    UTF8Mode = 1;
    EXPECT_EQ(EncodeChar(buffer, 0xE9), 2);
    EXPECT_STREQ(buffer, "\xC3\xA9");
    UTF8Mode = 0;
    EXPECT_EQ(EncodeChar(buffer, 0xE9), 1);
    EXPECT_STREQ(buffer, "\xE9");
    EXPECT_EQ(EncodeChar(buffer, 0x20AC), 1);  // only the low byte
    EXPECT_STREQ(buffer, "\xAC");
    UTF8Mode = saved;
}

TEST(UTF8, MalformedBytesDecodeAsSingleBytes) {
    // Length is the number of bytes consumed. In the five-byte row, 0x88 contributes 8, shifted
    // left by 18 bits, and the other bytes contribute 0, which makes 0x200000.
    const struct {
        std::string bytes;
        int length, c;
    } cases[] = {
        {"", 0, 0},
        {"\x80", 1, 0x80},
        {"\xC3", 1, 0xC3},      // lead byte at the end
        {"\303A", 1, 0xC3},     // no continuation byte
        {"\xE2\x82", 1, 0xE2},  // truncated
        {"\xE2\x82Z", 1, 0xE2},
        {"\xC0\x80", 2, 0},                     // overlong forms decode to their value
        {"\xED\xA0\x80", 3, 0xD800},            // and so do surrogates
        {"\xF8\x88\x80\x80\x80", 5, 0x200000},  // the old five- and six-byte forms
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0x7FFFFFFF},
        {"\xFE\x80", 1, 0xFE},
        {"\xFF", 1, 0xFF},
        {std::string("\0x", 2), 1, 0},
    };
    for (const auto &t : cases) {
        // An exact copy without a NUL makes a read beyond the end bound detectable by a memory
        // checker.
        std::vector<char> bytes(t.bytes.begin(), t.bytes.end());
        int c = -1;
        EXPECT_EQ(DecodeUTF8(bytes.data(), bytes.data() + bytes.size(), &c), t.length) << Hex(t.bytes);
        EXPECT_EQ(c, t.c) << Hex(t.bytes);
        // Skipping must move by the same length as decoding, including 0 for an empty range.
        EXPECT_EQ(SkipUTF8Char(bytes.data(), bytes.data() + bytes.size()), bytes.data() + t.length);
    }
    // The end bound cuts a sequence that the bytes would complete.
    const char e_acute[] = "\xC3\xA9";
    int c;
    EXPECT_EQ(DecodeUTF8(e_acute, e_acute + 1, &c), 1);
    EXPECT_EQ(c, 0xC3);
}

TEST(UTF8, DecodeAtStepsOverALeadByteAndItsContinuationBytes) {
    // Indexes are the positions after each step. In the second row C3 takes both continuation
    // bytes and the index goes to 3, then x moves it to 4. The run of five 0x80 shows a step
    // ending after a first byte and three continuation bytes, at 4, before the fifth is taken
    // alone.
    const struct {
        std::string text;
        std::vector<int> codepoints, indexes;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x61, 0xE9, 0x20AC, 0x1F600}, {1, 3, 6, 10}},
        {"\xC3\x80\x80x", {0xC3, 0x78}, {3, 4}},  // too many continuation bytes: the lead byte's value
        {"\x80\x80\x80\x80\x80", {0x80, 0x80}, {4, 5}},
        {"\xE2\202a", {0xE2, 0x61}, {2, 3}},
    };
    for (const auto &t : cases) {
        std::vector<int> codepoints, indexes;
        for (int index = 0; index < static_cast<int>(t.text.size());) {
            codepoints.push_back(DecodeUTF8At(t.text.c_str(), &index));
            indexes.push_back(index);
        }
        EXPECT_EQ(codepoints, t.codepoints) << Hex(t.text);
        EXPECT_EQ(indexes, t.indexes) << Hex(t.text);
    }
    // The index moves past the terminating NUL, so a caller has to compare it with the length, as
    // the loop above does.
    int index = 0;
    EXPECT_EQ(DecodeUTF8At("", &index), 0);
    EXPECT_EQ(index, 1);  // the NUL is a character of one byte like any other
}

TEST(UTF8, OffsetsAndCounts) {
    const char *text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
    // Once the four characters are used up, the offset stays at the end of the text, here 10.
    const int offsets[] = {0, 1, 3, 6, 10, 10, 10};
    for (int n = 0; n < 7; n++)
        EXPECT_EQ(GetUTF8Offset(text, n), offsets[n]) << n;
    EXPECT_EQ(GetUTF8Offset(text, -1), 0);
    // A character counts as soon as its first byte is inside the limit: with n = 4 the range ends
    // after E2, and the euro sign is already the third.
    const int starts[] = {0, 1, 2, 2, 3, 3, 3, 4, 4, 4, 4};  // characters starting in the first n bytes
    std::vector<char> bytes(text, text + 10);
    for (int n = 0; n <= 10; n++)
        EXPECT_EQ(CountCharsInBytes(bytes.data(), n), starts[n]) << n;
    EXPECT_EQ(CountCharsInBytes(bytes.data(), -3), 0);
    EXPECT_EQ(CountUTF8CharsRange(bytes.data(), bytes.data() + 10), 4);
    // Stray bytes count one each; a lead byte with its continuation bytes counts once.
    std::string stray = "\303A\x80\xC3\xA9";
    // The four are the lone C3, the A, the stray 80 and the complete C3 A9.
    EXPECT_EQ(CountUTF8CharsRange(stray.data(), stray.data() + stray.size()), 4);
}

TEST(UTF8, FindPrevGoesBackOverContinuationBytes) {
    const char text[] = "a\xC3\xA9";
    // text + 3 is the terminating NUL; going back passes A9 and stops at the lead byte C3.
    EXPECT_EQ(FindPrevUTF8Char(text, text + 3), text + 1);
    EXPECT_EQ(FindPrevUTF8Char(text, text + 1), text);
    EXPECT_EQ(FindPrevUTF8Char(text, text), text);
    const char stray[] = "\x80\x80\x80";
    // With no lead byte to be found, the search stops at the start of the text and does not go
    // before it.
    EXPECT_EQ(FindPrevUTF8Char(stray, stray + 3), stray);
    const char emoji[] = "\xF0\x9F\x98\x80z";
    EXPECT_EQ(FindPrevUTF8Char(emoji, emoji + 4), emoji);
    EXPECT_EQ(FindPrevUTF8Char(emoji, emoji + 5), emoji + 4);
}

}  // namespace
}  // namespace qv
