// Constants from outside the script: the SETCONSTANTS list.
#include <gtest/gtest.h>

#include <string>

#include "kernel/registry.h"
#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

using UserConstantsTest = AppletTest;

// The user constant's value as text: "number N", "text T", or "none".
std::string UserConstant(vmstateinfo *vm, const char *name) {
    // A text constant is told from a number by the text pointer, which stays null for a number.
    // The number is printed with six decimals, so 640 becomes "number 640.000000".
    const char *text = nullptr;
    double number = 0;
    if (!FindConstantIn(vm, name, &text, &number, "userconstants")) return "none";
    return text ? "text " + std::string(text) : "number " + std::to_string(number);
}

TEST_F(UserConstantsTest, NamesNumbersAndBracketedTexts) {
    // A name without a value counts as 1, and a doubled bracket inside a text stands for a single
    // one: [A [[b]] c] gives "A [b] c".
    ASSERT_EQ(SetUserConstants(vm, "MYWIDTH=640|DEBUG|TITLE=[A [[b]] c]"), 0);
    EXPECT_EQ(UserConstant(vm, "mywidth"), "number 640.000000");
    EXPECT_EQ(UserConstant(vm, "debug"), "number 1.000000");
    EXPECT_EQ(UserConstant(vm, "title"), "text A [b] c");

    // Blanks around names and values are dropped, $FF0000 is hexadecimal for 16711680, and a bar
    // inside brackets belongs to the text instead of starting a new entry.
    ASSERT_EQ(SetUserConstants(vm, " \tcol = $FF0000\t| _x$!1 = -0x10 | T2=[] | E = [a|b] "), 0);
    EXPECT_EQ(UserConstant(vm, "col"), "number 16711680.000000");
    EXPECT_EQ(UserConstant(vm, "_x$!1"), "number -16.000000");
    EXPECT_EQ(UserConstant(vm, "t2"), "text ");
    EXPECT_EQ(UserConstant(vm, "e"), "text a|b");
}

TEST_F(UserConstantsTest, ANameThatIsTakenIsRefusedByName) {
    // The entry with a null name ends the table.
    const constantinfo builtin[] = {{"BLACK", nullptr, 0}, {nullptr, nullptr, 0}};
    RegisterConstants(vm, builtin, 0);
    // The message must show the name as the list spells it, "Black", not as the table does.
    EXPECT_EQ(SetUserConstants(vm, "Black=1"), ERR_CSTDOUBLEDEF);
    EXPECT_EQ(ErrorText(ERR_CSTDOUBLEDEF), "Constant #Black was already declared!");
    EXPECT_EQ(UserConstant(vm, "black"), "none");
    // A user constant takes its name too, in the same list or a later one.
    EXPECT_EQ(SetUserConstants(vm, "A=1|a=2"), ERR_CSTDOUBLEDEF);
    // The list failed at its second entry, but the first one stays declared.
    EXPECT_EQ(UserConstant(vm, "a"), "number 1.000000");
    EXPECT_EQ(SetUserConstants(vm, "A"), ERR_CSTDOUBLEDEF);
}

TEST_F(UserConstantsTest, MalformedListsAreRefused) {
    struct listcase {
        const char *text;
        int error;
    };
    // A name may have 63 characters at most. Both strings must outlive the table, which keeps
    // pointers into them.
    const std::string longest(63, 'n'), toolong(64, 'n');
    const listcase cases[] = {
        {"", ERR_ARGS},
        {"A=1|", ERR_ARGS},
        {"A=1|  ", ERR_ARGS},
        {"|A", ERR_ARGS},
        {"A||B", ERR_ARGS},
        {"1A", ERR_ARGS},
        {"A B", ERR_ARGS},
        {"A=1 2", ERR_ARGS},
        {"A=1x", ERR_ARGS},
        {"A=[text", ERR_ARGS},
        {"A=[a[b]", ERR_ARGS},
        {"A=[a]]", ERR_ARGS},
        {"A=[a] b", ERR_ARGS},
        {"A=", ERR_VALUEEXPECTED},
        {"A=zz", ERR_VALUEEXPECTED},
        {"A=0x", ERR_SYNTAXERROR},
        {toolong.c_str(), ERR_ARGS},
        {longest.c_str(), 0},
    };
    for (const listcase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SetUserConstants(vm, c.text), c.error);
    }
    // The last row was accepted, so its name now stands for 1.
    EXPECT_EQ(UserConstant(vm, longest.c_str()), "number 1.000000");
}

}  // namespace
}  // namespace qv::test
