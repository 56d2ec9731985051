// Error texts of a running applet: the script line the VM records when it raises, with the source of the
// failing function as the debug interface tells it, select the applet's include entry, whose file and line
// the error texts show; a chunk no entry holds gives "---" and -1.
#include <cstring>
#include <string>

#include "kernel/errors.h"
#include "kernel/vm/debug.h"
#include "kernel/vm/host.h"
#include "tests/kernel/vm/exec_test.h"

namespace qv {
namespace {

// The report the raise path records: the failing function's source, read from the stack while it is there.
std::string Source;

void FindSource(vmstateinfo *vm) {
    vmdebuginfo r = {};
    Source = "?";
    if (GetStackLevel(vm, 0, &r) && GetDebugInfo(vm, "S", &r)) Source = r.source;
}

// Lines 1-10 of the compiled applet came from main.qvs, 11-30 from lib.qvs (its line 101 on); @other.qvs is
// another chunk.
const errorincludeinfo Includes[] = {
    {1, 10, 0, "main.qvs", "@game.qvs"},
    {11, 30, 100, "lib.qvs", "@game.qvs"},
    {1, 50, 0, "other.qvs", "@other.qvs"},
};

int GetInclude(const void *, int index, errorincludeinfo *out) {
    if (index < 0 || index >= static_cast<int>(std::size(Includes))) return 0;
    *out = Includes[index];
    return 1;
}

void ReadContext(vmstateinfo *, errorcontextinfo *out) {
    *out = {":none:", 0, 1, CurrentErrorLine, "----", Source.c_str(), GetInclude, nullptr};
}

class DebugReportTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        VmHost.finderrorfunction = FindSource;
        SetErrorContextSource(ReadContext);
    }
    void TearDown() override {
        SetErrorContextSource(nullptr);
        ExecTest::TearDown();
    }
    // Runs text, which fails; the requester's text for the error.
    std::string Report(const std::string &text) {
        int code = Run(text);
        EXPECT_NE(code, 0);
        char message[256], report[ERRORREQUESTER_SIZE];
        GetErrorText(code, message, sizeof message);
        BuildErrorRequesterText(vm, message, 0, report, sizeof report);
        return report;
    }
};

TEST_F(DebugReportTest, ErrorsShowTheIncludedFileAndItsLine) {
    const char *failing = R"(
    .line 14
        GETGLOBAL 0 "Player"
        GETTABLE 1 0 "x"
        RETURN 0 1 0
    )";
    struct row {
        const char *source, *report;
    } rows[] = {
        {"@game.qvs", "Table Player{} not found!\nFile: lib.qvs (current line: 104)"},
        {"@other.qvs", "Table Player{} not found!\nFile: other.qvs (current line: 14)"},
        {"@elsewhere.qvs", "Table Player{} not found!\nFile: --- (current line: -1)"},
        {"=inline", "Table Player{} not found!\nFile: --- (current line: -1)"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.source);
        EXPECT_EQ(Report(std::string(".source \"") + r.source + "\"" + failing), r.report);
        EXPECT_EQ(CurrentErrorLine, 14);
    }
}

// The line is the one of the function that failed; a nested function without a source of its own is in
// its parent's chunk.
TEST_F(DebugReportTest, NestedFunctionsReportTheirOwnLine) {
    EXPECT_EQ(Report(R"(
        .source "@game.qvs"
    .line 3
        CLOSURE 0 f
        CALL 0 1 1
        RETURN 0 1 0
    .function f
        .linedefined 5
    .line 7
        GETGLOBAL 0 "missing"
        CALL 0 1 1
        RETURN 0 1 0
    .end
    )"),
              "Function missing() not found!\nFile: main.qvs (current line: 7)");
    // Without line information the line is 0, outside every entry.
    EXPECT_EQ(Report(".source \"@game.qvs\"\nGETGLOBAL 0 \"missing\"\nCALL 0 1 1\nRETURN 0 1 0"),
              "Function missing() not found!\nFile: --- (current line: -1)");
    EXPECT_EQ(CurrentErrorLine, 0);
}

}  // namespace
}  // namespace qv
