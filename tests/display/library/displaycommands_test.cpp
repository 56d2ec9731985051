// The commands that change a live display: size, title, place, visibility, attributes, which display is
// current and which window is in front, as the headless window log shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/adapterdispatch.h"
#include "kernel/errorcodes.h"
#include "platform/shell/pump.h"
#include "tests/display/library/displayfixture.h"
#include "tests/platform/queuedevents.h"

namespace qv {
namespace {

using scripttable::L;
using scripttable::T;

class DisplayCommands : public Displays {
  protected:
    // Display n of 640 x 480 at 10, 20, opened unless closed.
    displayarrayinfo *Make(double n, bool open = true) {
        EXPECT_EQ(
            Call("createdisplay", nullptr, n, T({{"width", 640}, {"height", 480}, {"x", 10}, {"y", 20}})), 0);
        if (open) {
            EXPECT_EQ(Call("opendisplay", nullptr, n), 0);
        }
        ClearWindowLog();
        return Find(static_cast<int32_t>(n));
    }
    // The log lines that start with call.
    std::vector<std::string> Logged(const std::string &call) {
        std::vector<std::string> lines;
        for (const std::string &line : WindowLog())
            if (line.rfind(call + " ", 0) == 0) lines.push_back(line);
        return lines;
    }
};

TEST_F(DisplayCommands, ChangeDisplaySizeTakesPercentagesOfThePicture) {
    displayarrayinfo *d = Make(1);
    ASSERT_EQ(Call("changedisplaysize", nullptr, "50%", "50%"), 0);
    EXPECT_EQ(d->width, 320);
    EXPECT_EQ(d->height, 240);
    EXPECT_EQ(d->shownbgpic->basewidth, 320);
    EXPECT_EQ(Logged("SizeMoveDisplay").size(), 1u);
    // A position in the options keeps x; a closed display changes its record only.
    ASSERT_EQ(Call("changedisplaysize", nullptr, 200.0, 100.0, T({{"x", 100000}, {"y", 5}})), 0);
    EXPECT_EQ(d->height, 100);
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    ClearWindowLog();
    ASSERT_EQ(Call("changedisplaysize", nullptr, 64.0, 48.0, 1.0), 0);
    EXPECT_EQ(d->width, 64);
    EXPECT_EQ(d->height, 48);
    EXPECT_TRUE(WindowLog().empty());
}

TEST_F(DisplayCommands, HideAndShowNeedTheRightState) {
    displayarrayinfo *d = Make(1);
    EXPECT_EQ(Call("showdisplay", nullptr), ERR_WRONGUSAGE) << "visible already";
    ASSERT_EQ(Call("hidedisplay", nullptr), 0);
    EXPECT_EQ(d->state, DISPSTATE_MINIMIZED);
    EXPECT_EQ(Call("hidedisplay", nullptr, 1.0), ERR_WRONGUSAGE) << "hidden already";
    ASSERT_EQ(Call("showdisplay", nullptr), 0);
    EXPECT_EQ(d->state, DISPSTATE_OPEN);
    EXPECT_EQ(Logged("HideDisplay").size(), 1u);
    EXPECT_EQ(Logged("ShowDisplay").size(), 1u);
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    EXPECT_EQ(Call("hidedisplay", nullptr), ERR_WRONGUSAGE) << "closed";
}

// HideDisplay and ShowDisplay tell the script what a desktop's window system tells of a window the program
// minimises and restores: HideWindow with the keys gone, ShowWindow with them back. A full screen stays on
// the screen with the keys, and nothing is said of it.
TEST_F(DisplayCommands, HideAndShowSayWhatTheWindowDid) {
    RegisterGetAttribute();
    ASSERT_EQ(InitEventQueue(), 0);
    auto types = [] {
        std::vector<int32_t> out;
        for (const postedevent &e : TakePostedEvents())
            out.push_back(std::get<0>(e));
        return out;
    };
    const struct {
        const char *how;
        double id;
        int32_t full;
        std::vector<int32_t> hidden, shown;
        const char *activehidden;
    } cases[] = {
        {"windowed", 1, 0, {9, 6}, {10, 8}, "0"},
        {"full screen", 2, 1, {}, {}, "1"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("createdisplay", nullptr, c.id, T({{"active", 1}})), 0);
        ASSERT_EQ(Call("opendisplay", nullptr, c.id), 0);
        if (c.full) {
            ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0), 0);
        }
        ASSERT_EQ(Find(int32_t(c.id))->fullscreen, c.full) << c.how;
        types();
        ASSERT_EQ(Call("hidedisplay", nullptr), 0);
        EXPECT_EQ(types(), c.hidden) << c.how;
        EXPECT_EQ(AttributeText(c.id, 41), c.activehidden) << c.how << ": ATTRACTIVE";
        ASSERT_EQ(Call("showdisplay", nullptr), 0);
        EXPECT_EQ(types(), c.shown) << c.how;
        EXPECT_EQ(AttributeText(c.id, 41), "1") << c.how << ": ATTRACTIVE";
    }
    FreeEventQueue(vm);
}

// The screen saver is kept away while a "disableblanker" display is on the screen: a window that closes
// gives it back when the only other such display is minimised, and that one takes it again when restored;
// one that closes while another is shown leaves it away.
TEST_F(DisplayCommands, TheBlankerGoesWithTheLastDisplayOnTheScreen) {
    static constexpr shellservicesinfo services = {[] { return DisplayList; }, nullptr, nullptr, nullptr,
                                                   nullptr};
    SetShellServices(&services);
    SetShellPlatform(HeadlessPlatform.ops);
    for (double n : {1.0, 2.0, 3.0})
        ASSERT_EQ(Call("createdisplay", nullptr, n, T({{"disableblanker", 1}})), 0);
    auto blanker = [] {
        std::vector<std::string> lines;
        for (const std::string &line : WindowLog())
            if (line.find("InhibitScreenSaver") != std::string::npos) lines.push_back(line);
        ClearWindowLog();
        return lines;
    };
    const std::vector<std::string> inhibit{"InhibitScreenSaver"}, uninhibit{"UnInhibitScreenSaver"}, none;
    const struct {
        const char *command;
        double display;
        std::vector<std::string> told;
    } steps[] = {
        {"opendisplay", 1, inhibit},    {"opendisplay", 2, none},       {"hidedisplay", 0, none},
        {"closedisplay", 1, uninhibit}, {"showdisplay", 0, inhibit},    {"opendisplay", 3, none},
        {"closedisplay", 3, none},      {"closedisplay", 2, uninhibit},
    };
    for (const auto &step : steps) {
        // HideDisplay and ShowDisplay (display 0 here) act on the current display, the one opened last.
        const int error =
            step.display ? Call(step.command, nullptr, step.display) : Call(step.command, nullptr);
        ASSERT_EQ(error, 0) << step.command << " " << step.display;
        EXPECT_EQ(blanker(), step.told) << step.command << " " << step.display;
    }
    SetShellPlatform(nullptr);
    SetShellServices(nullptr);
}

TEST_F(DisplayCommands, MoveDisplayMovesOnlyAShownWindow) {
    displayarrayinfo *d = Make(1);
    ASSERT_EQ(Call("movedisplay", nullptr, 30.0, 40.0), 0);
    EXPECT_EQ(Logged("MoveResizeDisplayWindow"),
              std::vector<std::string>{"MoveResizeDisplayWindow \"Quarvelle\" 30,40 640x480"});
    ASSERT_EQ(Call("hidedisplay", nullptr), 0);
    ClearWindowLog();
    ASSERT_EQ(Call("movedisplay", nullptr, 50.0, -100000.0), 0);  // CENTER on the 1920 x 1080 monitor
    EXPECT_EQ(d->x, 50);
    EXPECT_EQ(d->y, 300);
    EXPECT_TRUE(Logged("MoveResizeDisplayWindow").empty());
    // KEEPPOSITION keeps that coordinate where it is.
    ASSERT_EQ(Call("movedisplay", nullptr, 100000.0, 70.0), 0);
    EXPECT_EQ(d->x, 50);
    EXPECT_EQ(d->y, 70);
    ASSERT_EQ(Call("movedisplay", nullptr, 60.0, 100000.0), 0);
    EXPECT_EQ(d->x, 60);
    EXPECT_EQ(d->y, 70);
    // So does a coordinate not given (200000).
    ASSERT_EQ(Call("movedisplay", nullptr, 200000.0, 80.0), 0);
    EXPECT_EQ(d->x, 60);
    EXPECT_EQ(d->y, 80);
}

// In an attribute table KEEPPOSITION keeps a coordinate, and one not given (200000) stays while the window
// keeps that side's length, else it is centred on the 1920 x 1080 monitor, as it is on another monitor. A
// display made or opened with positions not given comes up centred.
TEST_F(DisplayCommands, AttributesKeepOrCentreAPositionNotGiven) {
    displayarrayinfo *d = Make(1);
    const struct {
        scripttable::value table;
        int32_t x, y;
    } steps[] = {
        {T({{"x", 200000}, {"y", 200000}}), 10, 20},
        {T({{"x", 100000}, {"y", 30}}), 10, 30},
        {T({{"width", 320}, {"x", 200000}, {"y", 200000}}), 800, 30},
        {T({{"height", 240}, {"x", 100000}, {"y", 200000}}), 800, 420},
        {T({{"x", 5}, {"y", 6}}), 5, 6},
        {T({{"monitor", 1}, {"x", 200000}, {"y", 7}}), 800, 7},
    };
    for (const auto &step : steps) {
        ClearWindowLog();
        ASSERT_EQ(Call("setdisplayattributes", nullptr, step.table), 0);
        EXPECT_EQ(d->x, step.x);
        EXPECT_EQ(d->y, step.y);
        const std::vector<std::string> moves = Logged("MoveResizeDisplayWindow");
        if (&step == &steps[0]) {
            EXPECT_TRUE(moves.empty());
        }
        const std::string place = " " + std::to_string(step.x) + "," + std::to_string(step.y) + " ";
        for (const std::string &move : moves) {
            EXPECT_NE(move.find(place), std::string::npos) << move;
        }
    }
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0,
                   T({{"width", 200}, {"height", 100}, {"x", 200000}, {"y", 100000}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0, T({{"x", 200000}, {"y", 100000}})), 0);
    EXPECT_EQ(Find(2)->x, 860);
    EXPECT_EQ(Find(2)->y, 490);
}

TEST_F(DisplayCommands, SetTitleReachesTheWindow) {
    Make(1);
    ASSERT_EQ(Call("settitle", nullptr, "Hello"), 0);
    EXPECT_EQ(Logged("SetDisplayTitle"), std::vector<std::string>{"SetDisplayTitle \"Hello\" 10,20 640x480"});
}

TEST_F(DisplayCommands, SelectingAndActivatingDisplays) {
    displayarrayinfo *one = Make(1), *two = Make(2);
    ASSERT_EQ(Call("selectdisplay", nullptr, 1.0, 1.0), 0);
    ASSERT_EQ(CurrentDisplay(), one);
    // Selecting the current display leaves even its output selection alone.
    one->outputkind = OUTPUT_BGPIC;
    ASSERT_EQ(Call("selectdisplay", nullptr, 1.0), 0);
    EXPECT_EQ(one->outputkind, OUTPUT_BGPIC);
    one->outputkind = OUTPUT_DISPLAY;
    ASSERT_EQ(Call("selectdisplay", nullptr, 2.0), 0);
    EXPECT_EQ(CurrentDisplay(), two);
    EXPECT_EQ(Logged("FocusDisplayWindow").size(), 1u);
    ASSERT_EQ(Call("selectdisplay", nullptr, 1.0, 1.0), 0);  // noactivate
    EXPECT_EQ(CurrentDisplay(), one);
    EXPECT_EQ(Logged("FocusDisplayWindow").size(), 1u);
    ClearWindowLog();
    ASSERT_EQ(Call("activatedisplay", nullptr, 2.0, 1.0), 0);  // nofocus
    EXPECT_EQ(Logged("ActivateDisplayWindow").size(), 1u);
    EXPECT_EQ(CurrentDisplay(), one) << "activating does not select";
    Make(3, false);
    EXPECT_EQ(Call("activatedisplay", nullptr, 3.0), ERR_CLOSEDDISPLAY);
    EXPECT_EQ(Call("selectdisplay", nullptr, 9.0), ERR_FINDDISPLAY);
}

TEST_F(DisplayCommands, ScreenCommandsAreRefusedWhateverTheirArguments) {
    for (const char *name :
         {"getpubscreens", "showscreen", "hidescreen", "setscreentitle", "getfrontscreen", "setsubtitle"})
        EXPECT_EQ(Call(name, nullptr, T({}), L({1, 2, 3}), "x", 1.0, 2.0), ERR_UNSUPPORTEDFEAT) << name;
}

TEST_F(DisplayCommands, AttributesMoveTheDisplayToAnotherMonitor) {
    monitornodeinfo monitors[2] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1280, 1024}};
    SetHeadlessMonitors(monitors, 2);
    displayarrayinfo *d = Make(1);
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"monitor", 2}})), 0);
    EXPECT_EQ(d->monitor, 1);
    EXPECT_EQ(d->x, 1920 + (1280 - 640) / 2);
    EXPECT_EQ(d->y, (1024 - 480) / 2);
    EXPECT_EQ(Logged("MoveResizeDisplayWindow").size(), 1u);
    EXPECT_EQ(Call("setdisplayattributes", nullptr, 1.0), ERR_TABEXPECTED);
}

}  // namespace
}  // namespace qv
