// The pattern commands: items, sets, repetitions, captures, anchors, balanced pairs, frontiers and back
// references in both encodings, the errors of malformed patterns, the depth budget, iteration and
// substitution.
#include "system/string/pattern.h"

#include <string>

#include "kernel/errorcodes.h"
#include "tests/system/string/strtest.h"

namespace qv::strtest {
namespace {

// One character in UTF-8 but two bytes, so positions after it differ by one between the encodings.
const std::string UTF8ALPHA = "\xCE\xB1";

// PatternFindStrDirect results: first, last, captures...; or {-1}; or an error code.
struct findcase {
    // utf8 and latin1 hold the expected results of the same search in the two encodings; start is
    // where the search begins.
    std::string text, pattern;
    std::vector<value> utf8;
    std::vector<value> latin1;
    int start = 0;
};

// First and last count from 0 and last is included, but a position capture counts from 1: "()c" in
// "abcdef" gives 2, 2 and 3. An empty match ends one before it starts, hence {0, -1} and {3, 2}.
// With "%bxy" on "axbxyyc", the x at 1 opens, the x at 3 nests, and the y at 5 closes the pair. In
// ISO-8859-1 a set holding the two-byte character matches either byte, so the match starts at its
// second byte, 1.
const std::vector<findcase> &FindCases() {
    static const std::vector<findcase> cases = {
        {"hello world", "%a+", {0, 4}, {0, 4}},
        {UTF8ALPHA + "abc", "%a+", {0, 3}, {0, 0}},  // 0xCE is a letter in ISO-8859-1, 0xB1 is not
        {UTF8ALPHA + "abc", ".", {0, 0}, {0, 0}},
        {UTF8ALPHA + "abc", "..", {0, 1}, {0, 1}},
        {"ax", "^x", {-1}, {-1}},
        {"xax", "x$", {2, 2}, {2, 2}},
        {"xa", "x$", {-1}, {-1}},
        {"abcdef", "()c", {2, 2, 3}, {2, 2, 3}},
        {UTF8ALPHA + "bc", "()c", {2, 2, 3}, {3, 3, 4}},
        {"axbxyyc", "%bxy", {1, 5}, {1, 5}},
        {"axbxc", "%bxy", {-1}, {-1}},
        {"THE (quick) fox", "%f[%a]%a+", {0, 2}, {0, 2}},
        {"THE (quick) fox", "%f[%a]%a+", {5, 9}, {5, 9}, 1},
        {"hello", "(h)(e)", {0, 1, "h", "e"}, {0, 1, "h", "e"}},
        {"key = value", "(%w+)%s*=%s*(%w+)", {0, 10, "key", "value"}, {0, 10, "key", "value"}},
        {"abab", "(ab)%1", {0, 3, "ab"}, {0, 3, "ab"}},
        {"aaab", "a-b", {0, 3}, {0, 3}},
        {"aaab", "a*", {0, 2}, {0, 2}},
        {"b", "a*", {0, -1}, {0, -1}},
        {"aaab", "a+b", {0, 3}, {0, 3}},
        {"ab", "a?b", {0, 1}, {0, 1}},
        {"xyz", "[^x]+", {1, 2}, {1, 2}},
        {"a]b", "[]]", {1, 1}, {1, 1}},
        {"a-b", "[%-]", {1, 1}, {1, 1}},
        {"hello42", "[a-f%d]+", {1, 1}, {1, 1}},
        {"x42y", "%d+", {1, 2}, {1, 2}},
        {"x42y", "%D+", {0, 0}, {0, 0}},
        {std::string("a\0b", 3), "%z", {1, 1}, {1, 1}},
        {"a.b", "%.", {1, 1}, {1, 1}},
        {UTF8ALPHA + "x", "[" + UTF8ALPHA + "]x", {0, 1}, {1, 2}},
        {"abc", "b", {-1}, {-1}, 2},
        {"abc", "", {3, 2}, {3, 2}, 3},
    };
    return cases;
}

class PatternTest : public StringTest {
  protected:
    std::vector<std::vector<value>> Iterate(const std::string &text, const char *pattern, int utf8 = 1);
};

TEST_F(PatternTest, FindDirectGivesPositionsAndCapturesInBothEncodings) {
    for (int utf8 : {1, 0}) {
        for (const findcase &c : FindCases()) {
            std::vector<value> r;
            ASSERT_EQ(Call("PatternFindStrDirect", {c.text, c.pattern, c.start, utf8}, &r), 0)
                << c.pattern << " on " << c.text;
            EXPECT_EQ(r, utf8 ? c.utf8 : c.latin1) << c.pattern << " on " << c.text << " utf8 " << utf8;
        }
    }
}

TEST_F(PatternTest, FindShortGivesCapturesOrTheMatch) {
    std::vector<value> r;
    // The search starts at the space at 5 and moves on to "world"; without captures the whole
    // match is returned.
    ASSERT_EQ(Call("PatternFindStrShort", {"hello world", "%a+", 5}, &r), 0);
    EXPECT_EQ(r, (std::vector<value>{"world"}));
    ASSERT_EQ(Call("PatternFindStrShort", {"k=v", "(%w)=(%w)"}, &r), 0);
    EXPECT_EQ(r, (std::vector<value>{"k", "v"}));
    ASSERT_EQ(Call("PatternFindStrShort", {"abc", "x"}, &r), 0);
    EXPECT_EQ(r, (std::vector<value>{-1}));
    // A start beyond the end of the text, 4 for a length of 3, is a usage error rather than a
    // failed search. A start equal to the length is still allowed, as the last find case shows.
    EXPECT_EQ(Call("PatternFindStrShort", {"abc", "a", 4}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("PatternFindStrShort", {"abc", "a", -1}), ERR_WRONGUSAGE);
}

TEST_F(PatternTest, MalformedPatternsFailWithTheirCodes) {
    // One more capture than the 32 that the depth test below shows to work.
    const std::string thirtythree = [] {
        std::string p;
        for (int i = 0; i < 33; i++)
            p += "()";
        return p;
    }();
    struct row {
        const char *text;
        std::string pattern;
        int code;
    };
    // The last two rows fail for different reasons: "(a)%2" refers to a capture that does not
    // exist, and "(a%1)" to one that is still open.
    const row rows[] = {
        {"abc", "a%", ERR_MALFORMPAT1},    {"abc", "[abc", ERR_MALFORMPAT2},
        {"abc", "[a%", ERR_MALFORMPAT2},   {"abc", thirtythree, ERR_TOOMANYCAPTURES},
        {"abc", "a)", ERR_INVPATCAP},      {"abc", "%b", ERR_UNBALANCEDPAT},
        {"abc", "%bx", ERR_UNBALANCEDPAT}, {"abc", "%fa", ERR_MISSINGOPBRACK},
        {"abc", "%f", ERR_MISSINGOPBRACK}, {"aa", "(a)%2", ERR_INVCAPIDX},
        {"aa", "(a%1)", ERR_INVCAPIDX},
    };
    for (const row &r : rows)
        EXPECT_EQ(Call("PatternFindStrDirect", {r.text, r.pattern}), r.code) << r.pattern;
    EXPECT_EQ(Message(ERR_COMPLEXPATTERN), "Pattern too complex!");
}

TEST_F(PatternTest, TheDepthBudgetEndsDeepPatterns) {
    // Each "x?" that takes a character goes one step deeper for the rest of the pattern, so n
    // items need about n nested steps.
    auto items = [](int n) {
        std::string p;
        for (int i = 0; i < n; i++)
            p += "x?";
        return p;
    };
    // Long enough for all 201 items to take a character, so the depth and not the subject decides
    // the outcome.
    const std::string subject(201, 'x');
    EXPECT_EQ(Call("PatternFindStrDirect", {subject, items(201)}), ERR_COMPLEXPATTERN);
    std::vector<value> r;
    ASSERT_EQ(Call("PatternFindStrDirect", {subject, items(199)}, &r), 0);
    // 199 items take 199 characters, positions 0 to 198.
    EXPECT_EQ(r, (std::vector<value>{0, 198}));
    // Captures spend the budget too; the native stack never sees more than 200 nested steps.
    std::string nested;
    for (int i = 0; i < 32; i++)
        nested += "(";
    for (int i = 0; i < 32; i++)
        nested += ")";
    // The 32 opening and 32 closing steps stay well under the budget, and all the captures are
    // empty at the start of the text.
    ASSERT_EQ(Call("PatternFindStrShort", {"x", nested}, &r), 0);
    EXPECT_EQ(r.size(), 32u);
}

// PatternFindStr's iterator for text and pattern, called until it gives nothing: each call's results.
std::vector<std::vector<value>> PatternTest::Iterate(const std::string &text, const char *pattern, int utf8) {
    std::vector<std::vector<value>> calls;
    // Leaves the iterator in stack slot 1, where it stays for the whole loop.
    EXPECT_EQ(CallKeep("PatternFindStr", {text, pattern, utf8}), 0);
    // The bound ends the loop should the iterator never finish, for instance by repeating an empty
    // match at one place.
    for (int guard = 0; guard < 100; guard++) {
        // Drops the previous call's results but keeps the iterator. The call uses up the function
        // it is given, so a copy is pushed; it takes no arguments, because the iterator remembers
        // its own position.
        SetStackTop(vm, 1);
        PushStackValue(vm, 1);
        EXPECT_EQ(CallProtected(vm, 0, -1, 0), 0);
        // Just the iterator is left, so this call gave nothing and the matches are over.
        if (GetStackTop(vm) == 1) break;
        std::vector<value> results;
        for (int i = 2; i <= GetStackTop(vm); i++)
            results.push_back(Read(i));
        calls.push_back(results);
    }
    return calls;
}

TEST_F(PatternTest, FindStrIteratesOverMatches) {
    using calls = std::vector<std::vector<value>>;
    EXPECT_EQ(Iterate("one two", "%a+"), (calls{{"one"}, {"two"}}));
    // A pattern with captures yields these at each step instead of the whole match.
    EXPECT_EQ(Iterate("a=1, b=2", "(%w+)=(%w+)"), (calls{{"a", "1"}, {"b", "2"}}));
    // '^' is an ordinary character here.
    EXPECT_EQ(Iterate("a^b^", "^"), (calls{{"^"}, {"^"}}));
    // Empty matches move on by one character: in UTF-8 never into the middle of one.
    EXPECT_EQ(Iterate(UTF8ALPHA + "b", "()", 1), (calls{{1}, {2}, {3}}));
    // The same text gives one more empty match here: before each of its three bytes and at the
    // end, against two characters and the end in UTF-8.
    EXPECT_EQ(Iterate(UTF8ALPHA + "b", "()", 0), (calls{{1}, {2}, {3}, {4}}));
}

TEST_F(PatternTest, ReplaceSubstitutesTextTablesAndFunctions) {
    // The result is the new text and the number of replacements; a nil max leaves the argument out
    // of the call.
    struct row {
        std::string text, pattern, replacement;
        std::vector<value> result;
        value max = value::Nil();
    };
    // "%0" is the whole match, and so is "%1" when the pattern has no captures; "%%" is a plain
    // percent sign. An empty pattern matches before each character and at the end, so "abc" gets 4
    // replacements. A leading '^' anchors here, unlike in PatternFindStr, so just the first "a" of
    // "aaa" changes. In "()b" the capture is the position 2, which is inserted as text.
    const row rows[] = {
        {"hello world", "(%w+)", "%1 %1", {"hello hello world world", 2}},
        {"abc", "", "-", {"-a-b-c-", 4}},
        {"hello world", "o", "0", {"hell0 world", 1}, 1},
        {"hello", "l+", "%0%0", {"hellllo", 1}},
        {"hello", "%w+", "<%1>", {"<hello>", 1}},
        {"50", "%d+", "%%", {"%", 1}},
        {"aaa", "^a", "b", {"baa", 1}},
        {"abc", "()b", "%1", {"a2c", 1}},
        {UTF8ALPHA + UTF8ALPHA, "", "-", {"-" + UTF8ALPHA + "-" + UTF8ALPHA + "-", 3}},
    };
    for (const row &r : rows) {
        std::vector<value> result;
        std::vector<value> args = {r.text, r.pattern, r.replacement};
        if (r.max.type != VT_NIL) args.push_back(r.max);
        ASSERT_EQ(Call("PatternReplaceStr", args, &result), 0) << r.pattern;
        EXPECT_EQ(result, r.result) << r.pattern;
    }
    // After '%' a replacement needs a digit or another '%'; a letter or the end of the text is an
    // error. "%2" is well formed, but the pattern has no second capture.
    EXPECT_EQ(Call("PatternReplaceStr", {"hello world", "(%w+)", "%x"}), ERR_ESCREPLACE);
    EXPECT_EQ(Call("PatternReplaceStr", {"hello", "l", "%"}), ERR_ESCREPLACE);
    EXPECT_EQ(Call("PatternReplaceStr", {"hello", "l", "%2"}), ERR_INVCAPIDX);
    EXPECT_EQ(Call("PatternReplaceStr", {"hello", "l", value::Nil()}), ERR_WRONGUSAGE);
    // In ISO-8859-1 an empty pattern steps over bytes.
    std::vector<value> result;
    ASSERT_EQ(Call("PatternReplaceStr", {UTF8ALPHA, "", "-", 9, 0}, &result), 0);
    EXPECT_EQ(result, (std::vector<value>{"-\xCE-\xB1-", 3}));

    // A table: the value under the first capture; nil keeps the match.
    ASSERT_EQ(
        Call("PatternReplaceStr", {"$name is $age", "%$(%w+)", value::Table({{"name", "Ann"}})}, &result), 0);
    // "age" is not in the table, so its text stays, yet the match still counts: 2, not 1.
    EXPECT_EQ(result, (std::vector<value>{"Ann is $age", 2}));

    // A function: called with the captures; a number result is used, a table result fails.
    SetStackTop(vm, 0);
    PushCommand("PatternReplaceStr");
    PushString(vm, "a1b22");
    PushString(vm, "%d+");
    PushCommand("StrLen");
    ASSERT_EQ(CallProtected(vm, 3, -1, 0), 0);
    // StrLen turns "1" into 1 and "22" into 2.
    EXPECT_EQ(Read(1), value("a1b2"));
    SetStackTop(vm, 0);
    PushCommand("PatternReplaceStr");
    PushString(vm, "a1");
    PushString(vm, "%d");
    // Its result is a table, which cannot be inserted as text.
    PushCommand("StrToArray");
    EXPECT_EQ(CallProtected(vm, 3, -1, 0), ERR_INVREPLACE);
}

// The matcher alone, without the VM: a failure stops the search and leaves its code.
TEST(PatternMatcher, StopsAtTheFirstError) {
    const std::string subject = "aaa";
    // The pattern ends with the capture still open. The matcher accepts this, and the error
    // appears when the capture is read.
    const std::string pattern = "a(";
    matchstateinfo ms;
    InitMatchState(&ms, subject.data(), subject.size(), pattern.data(), pattern.size(), 0);
    const char *start;
    EXPECT_NE(FindPatternMatch(&ms, subject.data(), pattern.data(), 0, &start), nullptr);
    capturevalueinfo value;
    EXPECT_EQ(GetCaptureValue(&ms, 0, start, start + 1, &value), ERR_UNFINISHEDCAPTURE);
    const std::string bad = "a[";
    // Set up again, since the state is bound to one pattern and carries the error of its last
    // search.
    InitMatchState(&ms, subject.data(), subject.size(), bad.data(), bad.size(), 0);
    EXPECT_EQ(FindPatternMatch(&ms, subject.data(), bad.data(), 0, &start), nullptr);
    // A null result alone could also mean that nothing matched, so the code in the state tells the
    // two apart.
    EXPECT_EQ(ms.error, ERR_MALFORMPAT2);
}

}  // namespace
}  // namespace qv::strtest
