// Eval: values and errors of expressions, variables, and nesting that ends in an error instead of a
// native stack overflow.
#include "system/string/eval.h"

#include <cmath>
#include <string>

#include "kernel/errorcodes.h"
#include "tests/system/string/strtest.h"

namespace qv::strtest {
namespace {

// One expression with its expected code; result is compared just when code is 0.
struct evalcase {
    const char *text;
    double result;
    int code;
};

const evalcase CASES[] = {
    {"1 + 2 * 3", 7, 0},
    {"(1 + 2) * 3", 9, 0},
    {"2 ^ 3 ^ 2", 512, 0},
    {"-2 ^ 2", -4, 0},
    {"2 ^ -1", 0.5, 0},
    {"10 - 4 - 3", 3, 0},
    {"7 \\ 2", 3, 0},
    {"-7 % 3", -1, 0},
    {"-7 \\ 2", -3, 0},
    {"-2147483648 \\ -1", 2147483648.0, 0},
    {"7 / 0", 0, ERR_ZERODIVISION},
    {"7 \\ 0.5", 0, ERR_ZERODIVISION},
    {"7 % 0", 0, ERR_ZERODIVISION},
    {"1 << 4", 16, 0},
    {"1<<4", 0, ERR_VALUEEXPECTED},
    {"1 << 36", 16, 0},
    {"-16 >> 2", -4, 0},
    {"$80000000 >> 4", 0x08000000, 0},
    {"-1 << 1", -2, 0},
    {"$FF & 15", 15, 0},
    {"$F0 | 15", 255, 0},
    {"12 ~ 10", 6, 0},
    {"~0", 4294967295.0, 0},
    {"~-1", 0, 0},
    {"not 0 and 5", 5, 0},
    {"NOT 3", 0, 0},
    {"0 or 0", 0, 0},
    {"0 or 7", 7, 0},
    {"3 and 0", 0, 0},
    {"1 < 2", 1, 0},
    {"2 <= 2", 1, 0},
    {"2 >= 3", 0, 0},
    {"2 > 1 = 1", 1, 0},
    {"1 <> 2", 1, 0},
    {"1 = 1", 1, 0},
    {"1 + 2 < 4", 1, 0},
    {"\t0x10 + 1", 17, 0},
    {"1.5e2", 150, 0},
    {"3 4", 0, ERR_SYNTAXERROR},
    {"3)", 0, ERR_SYNTAXERROR},
    {"(3", 0, ERR_UNMPARENTHESES},
    {"*", 0, ERR_VALUEEXPECTED},
    {"", 0, ERR_VALUEEXPECTED},
    {"1 +", 0, ERR_VALUEEXPECTED},
    {"1 .. 2", 0, ERR_WRONGOPCST},
    {"$", 0, ERR_SYNTAXERROR},
    {"x", 0, ERR_VALUEEXPECTED},
};

TEST_F(StringTest, EvalGivesValuesAndErrors) {
    for (const evalcase &c : CASES) {
        std::vector<value> r;
        int code = Call("Eval", {c.text}, &r);
        ASSERT_EQ(code, c.code) << c.text;
        if (code == 0) {
            EXPECT_EQ(r, std::vector<value>{c.result}) << c.text;
        }
    }
}

class EvalVariables : public StringTest {
  protected:
    // Eval of text with the options table {variables = {{name = ..., value = ...}, ...}}; a nil name
    // leaves the field out.
    int EvalWith(const char *text, const std::vector<std::pair<value, value>> &variables, double *result) {
        // The entries are finished first, then put into the list under the keys 0, 1, 2 and so on.
        std::vector<value> entries;
        for (const auto &[name, number] : variables)
            entries.push_back(name.type == VT_NIL ? value::Table({{"value", number}})
                                                  : value::Table({{"name", name}, {"value", number}}));
        value list = value::Array({});
        for (size_t i = 0; i < entries.size(); i++)
            list.fields.emplace_back(value(static_cast<int>(i)), entries[i]);
        std::vector<value> results;
        int code = Call("Eval", {text, value::Table({{"variables", list}})}, &results);
        // On an error *result keeps its old value, so callers must check the code first.
        if (code == 0) *result = results.at(0).number;
        return code;
    }
};

TEST_F(EvalVariables, NamesAreCaseInsensitiveWords) {
    double r = 0;
    ASSERT_EQ(EvalWith("X * y", {{"x", 2}, {"y", 10}}, &r), 0);
    EXPECT_EQ(r, 20);
    // The longest word is taken as the name: "xy" is 10, not x followed by y, so the result is 10
    // - 2 = 8.
    ASSERT_EQ(EvalWith("xy - x", {{"x", 2}, {"xy", 10}}, &r), 0);
    EXPECT_EQ(r, 8);
    // The name begins with the operator "and", which must not be split off.
    ASSERT_EQ(EvalWith("android + 1", {{"android", 4}}, &r), 0);
    EXPECT_EQ(r, 5);
    ASSERT_EQ(EvalWith("_a!$ * 2", {{"_a!$", 3}}, &r), 0);
    EXPECT_EQ(r, 6);
    // The expression uses no variable in these calls, so the codes come from checking the list
    // itself: a leading digit, a missing name, 65 characters and an embedded zero byte are
    // refused, while 64 characters pass.
    EXPECT_EQ(EvalWith("1", {{"1x", 2}}, &r), ERR_WRONGUSAGE);
    EXPECT_EQ(EvalWith("1", {{value::Nil(), 2}}, &r), ERR_WRONGUSAGE);
    EXPECT_EQ(EvalWith("1", {{std::string(65, 'a'), 2}}, &r), ERR_WRONGUSAGE);
    ASSERT_EQ(EvalWith("1", {{std::string(64, 'a'), 2}}, &r), 0);
    EXPECT_EQ(EvalWith("1", {{std::string("a\0b", 3), 2}}, &r), ERR_WRONGUSAGE);
    EXPECT_EQ(EvalWith("x", {{"x", "abc"}}, &r), ERR_NUMTABLEARG);
    ASSERT_EQ(EvalWith("1", {}, &r), 0);
}

// Each text nests through a different construct: parentheses, signs, "not", and the right-grouping
// power operator. Every one of them must count toward the depth limit, or its 25000 or more levels
// could exhaust the native stack.
TEST(Evaluator, DeepNestingFailsWithStackError) {
    const int n = 100000;
    std::string parens = std::string(n, '(') + "1" + std::string(n, ')');
    std::string minus = std::string(n, '-') + "1";
    std::string nots;
    for (int i = 0; i < n / 4; i++)
        nots += "not ";
    nots += "1";
    std::string powers = "2";
    for (int i = 0; i < n; i++)
        powers += "^1";
    for (const std::string &text : {parens, minus, nots, powers}) {
        double r;
        EXPECT_EQ(EvaluateExpression(text.c_str(), text.size(), nullptr, nullptr, &r), ERR_STACK);
    }
    // A long flat chain needs no depth.
    std::string sum = "1";
    for (int i = 0; i < n; i++)
        sum += "+1";
    double r = 0;
    ASSERT_EQ(EvaluateExpression(sum.c_str(), sum.size(), nullptr, nullptr, &r), 0);
    // The leading 1 plus 100000 more ones gives 100001.
    EXPECT_EQ(r, n + 1);
    // Nesting up to the limit works.
    const int depth = EVAL_MAXDEPTH - 1;
    std::string deep = std::string(depth, '(') + "1" + std::string(depth, ')');
    EXPECT_EQ(EvaluateExpression(deep.c_str(), deep.size(), nullptr, nullptr, &r), 0);
}

TEST(Evaluator, TheWholeTextIsUsed) {
    // The explicit length 4 keeps the zero byte and what follows. An evaluator that stopped at the
    // zero byte would see "1" and succeed.
    const std::string text("1\0+2", 4);
    double r;
    EXPECT_EQ(EvaluateExpression(text.c_str(), text.size(), nullptr, nullptr, &r), ERR_SYNTAXERROR);
}

}  // namespace
}  // namespace qv::strtest
