// The module table as the start routine and the shutdown walk it: inits in table order, frees in the
// shutdown's order, and a shutdown that copes with a start-up that failed anywhere.
#include "player/shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "tests/player/playertest.h"

namespace qv {
namespace {

using test::PlayerTest;
using test::PrintingMain;

std::string Calls;
int FailingInit = -1;  // the row whose init fails, -1 for none

// Recorders for every row: the row index is a template argument, so each row has functions of its own.
template <int N>
int InitRow(vmstateinfo *vm) {
    Calls += std::string(Calls.empty() ? "" : " ") + "init:" + ModuleTable[N].name;
    // Every init sees the global table pushed, and only that.
    EXPECT_EQ(GetStackTop(vm), 1);
    EXPECT_EQ(GetValueType(vm, 1), VT_TABLE);
    PushNumber(vm, N);  // left on the stack: the start routine empties it
    if (N == FailingInit) return ERR_MEM;
    SetStackTop(vm, 1);
    return ModuleTable[N].init ? ModuleTable[N].init(vm) : 0;  // the real library still starts
}

template <int N>
void FreeRow(vmstateinfo *vm) {
    Calls += std::string(" free:") + ModuleTable[N].name;
    if (ModuleTable[N].free) ModuleTable[N].free(vm);
}

void StopSound(vmstateinfo *) {
    Calls += " stop:sound";
}

template <int... N>
struct recordingtable {
    moduleinfo rows[MODULE_COUNT] = {{ModuleTable[N].name, InitRow<N>, FreeRow<N>,
                                      std::string_view(ModuleTable[N].name) == "sound" ? StopSound : nullptr,
                                      nullptr, nullptr}...};
};

template <int... N>
recordingtable<N...> MakeTable(std::integer_sequence<int, N...>) {
    return {};
}

class ModuleTableTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Calls.clear();
        FailingInit = -1;
        SetModuleTable(table.rows);
    }
    void TearDown() override {
        SetModuleTable(nullptr);
        PlayerTest::TearDown();
    }
    decltype(MakeTable(std::make_integer_sequence<int, MODULE_COUNT>())) table =
        MakeTable(std::make_integer_sequence<int, MODULE_COUNT>());
};

constexpr const char *InitOrder =
    "init:string init:math init:graphics init:draw init:moveobject init:dos init:event init:system "
    "init:layers init:text init:anim init:display init:sound init:brush init:bgpic init:transitionfx "
    "init:sprite init:memblock init:vectorgraphics init:icon init:serial init:network init:video init:arexx";
constexpr const char *FreeOrder =
    " stop:sound free:display free:network free:graphics free:draw free:icon free:brush free:bgpic "
    "free:video free:vectorgraphics free:sprite free:serial free:system free:text free:anim free:layers "
    "free:dos free:memblock free:event free:sound";

TEST_F(ModuleTableTest, InitsInTableOrderAndFreesInShutdownOrder) {
    std::string applet = MakeApplet("empty.qva", PrintingMain({}), "version 8 0\n");
    test::playerresult r = Run({"-QUIET", applet});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Calls, std::string(InitOrder) + FreeOrder);
}

TEST_F(ModuleTableTest, AFailingInitEndsTheStartUpAndEverythingIsStillFreed) {
    FailingInit = 3;  // draw
    std::string applet = MakeApplet("empty.qva", PrintingMain({}), "version 8 0\n");
    test::playerresult r = Run({"-QUIET", applet});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Error: Out of memory!\n");
    EXPECT_EQ(Calls, std::string("init:string init:math init:graphics init:draw") + FreeOrder);
}

TEST(Shutdown, CopesWithNothingMadeYet) {
    ShutdownPlayer(0, nullptr, nullptr, nullptr);
    ShutdownPlayer(ERR_ARGS, nullptr, nullptr, nullptr);
}

TEST(Shutdown, ConsoleReportFormat) {
    char line[256];
    FormatConsoleErrorReport("game.qvs", 12, "Oops!", line, sizeof line);
    EXPECT_STREQ(line, "game.qvs:12: Oops!\n");
    FormatConsoleErrorReport("---", -1, "Oops!", line, sizeof line);
    EXPECT_STREQ(line, "Error: Oops!\n");
    FormatConsoleErrorReport(nullptr, 0, "100% wrong", line, sizeof line);
    EXPECT_STREQ(line, "Error: 100% wrong\n");
}

}  // namespace
}  // namespace qv
