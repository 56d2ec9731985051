// The console: printing values through the global tostring, and reading lines from standard input.
#include <cstdio>
#include <string>

#include "kernel/charset/charset.h"
#include "kernel/registry.h"
#include "tests/system/sysfixture.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

TEST_F(SystemTest, PrintCommandsJoinTheTextsOfTheirValuesWithBlanks) {
    struct {
        const char *what;
        std::string script;
        int nodebug;
        const char *printed;
    } cases[] = {
        {"three values", CallText(0, "debugprint", {"#1", "\"a%b\"", "nil"}), 0, "1 a%b Nil\n"},
        {"no line end",
         CallText(0, "debugprintnr", {"\"x\"", "#2.5"}) + CallText(0, "consoleprintnr", {"\"y\""}), 0,
         "x 2.5y"},
        {"empty console line", CallText(0, "consoleprint", {}), 0, "\n"},
        {"format-like text", CallText(0, "consoleprint", {"\"%s %d %n\""}), 0, "%s %d %n\n"},
        {"no debug output",
         CallText(0, "debugstr", {"\"hidden\""}) + CallText(0, "debugprintnr", {"#1"}) +
             CallText(0, "consoleprint", {"\"shown\""}),
         1, "shown\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NoDebug = c.nodebug;
        EXPECT_EQ(Run(c.script), 0);
        EXPECT_EQ(out, c.printed);
    }
    EXPECT_EQ(Run(CallText(0, "debugprint", {})), ERR_MISSINGPARAMTR);
}

// A native "__tostring" handler that answers by the value's field "answer": a number is an error code,
// anything else the result.
int ToStringByField(vmstateinfo *vm) {
    PushString(vm, "answer");
    GetTableValueRaw(vm, 1);
    if (GetValueType(vm, -1) == VT_NUMBER) return static_cast<int>(GetNumberValue(vm, -1));
    return 1;
}

// Sets the global obj to a table whose "__tostring" answers with answer (pushed by the caller).
void MakeObject(vmstateinfo *vm) {
    PushNewTable(vm);
    InsertStackValue(vm, -2);
    PushString(vm, "answer");
    InsertStackValue(vm, -2);
    SetTableValueRaw(vm, -3);
    PushNewTable(vm);
    PushString(vm, "__tostring");
    PushNativeClosure(vm, ToStringByField, 0);
    SetTableValueRaw(vm, -3);
    SetValueMetatable(vm, -2);
    PushString(vm, "obj");
    InsertStackValue(vm, -2);
    SetTableValue(vm, VM_GLOBALS_INDEX);
}

TEST_F(SystemTest, PrintUsesTheToStringMetamethodAndPassesItsErrorOn) {
    PushString(vm, "<object 50%>");
    MakeObject(vm);
    EXPECT_EQ(Run(CallText(0, "consoleprint", {"\"is\"", "@obj"})), 0);
    EXPECT_EQ(out, "is <object 50%>\n");

    PushNumber(vm, ERR_WRONGUSAGE);
    MakeObject(vm);
    EXPECT_EQ(Run(CallText(0, "debugprint", {"\"is\"", "@obj"}) + CallText(0, "consoleprint", {"\"after\""})),
              ERR_WRONGUSAGE);
    EXPECT_EQ(out, "");

    // A text is what the print commands need; a table from "__tostring" is the script's fault.
    PushNewTable(vm);
    MakeObject(vm);
    EXPECT_EQ(Run(CallText(0, "consoleprint", {"@obj"})), ERR_STRCALLBACK);
    EXPECT_EQ(out, "");
}

// Standard input replaced by a file of the given bytes for one test.
class ConsoleInputTest : public SystemTest {
  protected:
    void Input(const std::string &bytes) {
        test::WriteFile(dir / "input", bytes);
        ASSERT_NE(std::freopen((dir / "input").c_str(), "rb", stdin), nullptr);
    }
    void TearDown() override {
        std::freopen("/dev/null", "rb", stdin);
        UTF8Mode = 1;
        SystemTest::TearDown();
    }
    // Runs n prompts and returns what each read, between brackets.
    std::string Prompts(const std::string &command, const std::string &prompt, int n) {
        std::string script;
        for (int i = 0; i < n; i++)
            script += CallText(0, command, {prompt}, 1) + CallText(1, "consolewrap", {"R0"});
        EXPECT_EQ(Run(script), 0);
        return out;
    }
    void SetUp() override {
        SystemTest::SetUp();
        // consolewrap(s) prints [s] on a line of its own.
        ASSERT_EQ(LoadAsm(vm, R"(
.function wrap
    .params 1
    GETGLOBAL 1 "consoleprint"
    LOADCONST 2 "["
    MOVE 3 0 0
    LOADCONST 4 "]"
    CONCAT 2 2 4
    CALL 1 2 1
    RETURN 0 1 0
.end
CLOSURE 0 wrap
SETGLOBAL 0 "consolewrap"
RETURN 0 1 0
)"),
                  0);
        ASSERT_EQ(CallProtected(vm, 0, 0, 0), 0);
    }
    test::TempDir dir;
};

TEST_F(ConsoleInputTest, ReadsOneLineWithoutItsLineEnd) {
    Input("first line\r\nsecond\n\nlast without end");
    EXPECT_EQ(Prompts("consoleprompt", "\"Name (50%): \"", 5),
              "Name (50%): [first line]\nName (50%): [second]\nName (50%): []\n"
              "Name (50%): [last without end]\nName (50%): []\n");
}

TEST_F(ConsoleInputTest, CutsALongLineAndLeavesTheRestForTheNextRead) {
    std::string line(20000, 'x');
    line[16382] = 'A';
    line[16383] = 'B';
    Input(line + "\nnext\n");
    EXPECT_EQ(Prompts("consoleprompt", "\"\"", 3),
              "[" + line.substr(0, 16383) + "]\n[" + line.substr(16383) + "]\n[next]\n");
}

TEST_F(ConsoleInputTest, DebugPromptReadsNothingWithNoDebug) {
    Input("kept\n");
    NoDebug = 1;
    EXPECT_EQ(Prompts("debugprompt", "\"ask: \"", 1), "[]\n");
    NoDebug = 0;
    EXPECT_EQ(Prompts("debugprompt", "\"ask: \"", 1), "ask: [kept]\n");
}

TEST_F(ConsoleInputTest, ConvertsTheLineToIsoLatin1InThatMode) {
    Input("caf\xC3\xA9\n");
    UTF8Mode = 0;
    std::string script = CallText(0, "consoleprompt", {"\"\""}, 1) + "SETGLOBAL 0 \"line\"\n";
    EXPECT_EQ(Run(script), 0);
    PushString(vm, "line");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    EXPECT_EQ(std::string(GetStringValue(vm, -1)), "caf\xE9");
}

}  // namespace
}  // namespace qv
