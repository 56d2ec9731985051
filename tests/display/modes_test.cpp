/*
 * Tests the list of screen modes, the script commands that change the mode or describe modes and
 * monitors, and the rule for when a display may toggle its mode. Everything runs on the headless
 * platform, with a fake adapter installed where a test wants one. The fixture makes one open,
 * windowed 640x480 display current and registers the commands as globals, so tests can call them
 * as a script would. No window is opened: a recorder takes the opener's place and keeps the flags
 * it was given.
 */
#include "display/modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/displaylist.h"
#include "graphics/displayrecords.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/screens.h"
#include "platform/headless/windows.h"
#include "tests/support/calltest.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

using calltest::value;

int Reopened = 0;
// Returns 0 so that the calling command carries on as if the window had been opened.
int32_t RecordReopen(vmstateinfo *, displayarrayinfo *, int32_t flags) {
    Reopened = flags;
    return 0;
}

class Modes : public calltest::CallTest {
  protected:
    displayarrayinfo display{};

    void SetUp() override {
        CallTest::SetUp();
        // FakeState is shared by the tests, so modes set by an earlier one must not carry over.
        FakeState = fakeadapterstate{};
        ASSERT_EQ(InitDisplayRecords(), 0);
        SetPlatformOps(HeadlessPlatform.ops);
        SetDisplayWindowOpener(RecordReopen);
        Reopened = 0;
        display.width = 640;
        display.height = 480;
        display.state = DISPSTATE_OPEN;
        display.mode.mode = DISPMODE_WINDOWED;
        // The commands get no display argument; they work on the current one, which is why tests
        // can check the result in this member.
        SetCurrentDisplay(&display);
        PushStackValue(vm, VM_GLOBALS_INDEX);
        struct command {
            const char *name;
            int (*function)(vmstateinfo *);
        };
        // Globals are stored lower-cased.
        for (const command &c :
             {command{"changedisplaymode", ChangeDisplayMode}, command{"getdisplaymodes", GetDisplayModes},
              command{"getmonitors", GetMonitors}}) {
            PushString(vm, c.name);
            PushNativeClosure(vm, c.function, 0);
            // With name and function pushed on top, the globals table is third from the top in
            // each round.
            SetTableValueRaw(vm, -3);
        }
        SetStackTop(vm, 0);
    }
    void TearDown() override {
        UninstallDisplayAdapter();
        SetDisplayWindowOpener(nullptr);
        ResetHeadlessScreens();
        SetHeadlessMonitors(nullptr, 0);
        SetPlatformOps(nullptr);
        FreeDisplayRecords();
        CallTest::TearDown();
        EXPECT_EQ(FakeState.livetexts, 0) << "mode arrays not given back";
    }
    // The list belongs to the caller and is freed here. A failure becomes the single entry
    // "error", so one comparison covers both outcomes.
    std::vector<std::string> ListedModes() {
        screenmodeinfo *list = nullptr;
        int32_t count = 0;
        std::vector<std::string> sizes;
        if (GetDisplayModeList(&display, &list, &count) != 0) return {"error"};
        for (int32_t i = 0; i < count; i++)
            sizes.push_back(std::to_string(list[i].width) + "x" + std::to_string(list[i].height));
        FreeMemory(list);
        return sizes;
    }
};

TEST_F(Modes, ModesAreSortedByWidthThenHeightFromTheAdapterOrThePlatform) {
    // 800x600 is given twice but expected once, and 800x480 must move ahead of it because equal
    // widths are ordered by height.
    SetHeadlessModes({{800, 600, {}}, {640, 480, {}}, {800, 600, {}}, {800, 480, {}}});
    EXPECT_EQ(ListedModes(), (std::vector<std::string>{"640x480", "800x480", "800x600"}));

    displayadapterinfo adapter = MakeFakeDisplayAdapter();
    adapter.flags = ADAPTERF_MONITORINFO;
    InstallDisplayAdapter(&adapter);
    FakeState.modes = {{800, 600, 32}, {640, 480, 32}, {800, 480, 32}};
    EXPECT_EQ(ListedModes(), (std::vector<std::string>{"640x480", "800x480", "800x600"}));
    // The headless modes are still set, so the error shows that an empty adapter list does not
    // fall back on them.
    FakeState.modes.clear();
    EXPECT_EQ(ListedModes(), (std::vector<std::string>{"error"}));
}

TEST_F(Modes, CommandsCheckTheirArgumentsBeforeChangingAnything) {
    EXPECT_EQ(Call("ChangeDisplayMode", {2, 320, 200}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ChangeDisplayMode", {3}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ChangeDisplayMode", {2, 800, 600, value::Table({{"monitor", 2}})}), ERR_MONITORRANGE);
    EXPECT_EQ(display.mode.mode, DISPMODE_WINDOWED);
    EXPECT_EQ(Reopened, 0);
    EXPECT_EQ(Call("ChangeDisplayMode", {1}), 0);
    EXPECT_EQ(Reopened, 0) << "already windowed";
    EXPECT_EQ(Call("ChangeDisplayMode", {2, 800, 600}), 0);
    EXPECT_EQ(Reopened, 4);
    // Packs both sizes into one number: 800 * 10000 + 600 = 8000600.
    EXPECT_EQ(display.mode.scrwidth * 10000 + display.mode.scrheight, 8000600);
    // The same call gave ERR_WRONGUSAGE while the display was open, so the closed state is checked
    // before the argument.
    display.state = DISPSTATE_CLOSED;
    EXPECT_EQ(Call("ChangeDisplayMode", {3}), ERR_CLOSEDDISPLAY);

    // With one monitor, 1 is the only valid number: 0 and 2 both fail.
    EXPECT_EQ(Call("GetDisplayModes", {0}), ERR_MONITORRANGE);
    EXPECT_EQ(Call("GetDisplayModes", {2}), ERR_MONITORRANGE);
    std::vector<value> results;
    ASSERT_EQ(Call("GetDisplayModes", {}, &results), 0);
    EXPECT_EQ(results.at(0), value::Array({value::Table({{"width", 1920}, {"height", 1080}})}));
    monitornodeinfo two[] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1280, 1024}};
    SetHeadlessMonitors(two, 2);
    ASSERT_EQ(Call("GetMonitors", {}, &results), 0);
    EXPECT_EQ(results.at(0),
              value::Array({value::Table({{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}),
                            value::Table({{"x", 1920}, {"y", 0}, {"width", 1280}, {"height", 1024}})}));
}

TEST_F(Modes, NoToggleOntoAMonitorThatAnotherDisplayFillsFullScreen) {
    displayarrayinfo other{};
    other.fullscreen = 1;
    other.width = other.height = 100;
    display.width = display.height = 100;
    LinkDisplay(&display);
    LinkDisplay(&other);
    EXPECT_EQ(CanSwitchDisplayMode(&display), 0);
    // Both displays started on monitor 0; moving the other one away frees it for the toggle.
    other.monitor = 1;
    EXPECT_EQ(CanSwitchDisplayMode(&display), 1);
    // This refuses the toggle by itself, as the monitor is still free.
    display.backfilldisplay = 1;
    EXPECT_EQ(CanSwitchDisplayMode(&display), 0);
    // The other display is a local, so it must leave the list before it goes out of scope.
    UnlinkDisplay(&other);
    UnlinkDisplay(&display);
}

}  // namespace
}  // namespace qv
