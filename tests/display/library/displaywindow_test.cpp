// Opening and closing display windows on the headless back end: screen-mode switches and their restore
// behind fades, the presentation mode, full screens on other monitors, the pointer over a new window, and
// the mode requesters answered through the back end's scripted requesters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/displayrecords.h"
#include "kernel/errorcodes.h"
#include "tests/support/fakeadapter.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::T;
using lines = std::vector<std::string>;

// Builds one scripted reply for the back end's requesters. The error defaults to 0, so the rows
// below name a code only where the requester itself is to fail.
headlessanswerinfo Answer(int32_t choice, int32_t error = 0) {
    headlessanswerinfo answer;
    answer.choice = choice;
    answer.error = error;
    return answer;
}

// Adds a log that is read and emptied in one step, so a comparison sees only the lines since the
// last TakeLog or ClearWindowLog and can demand an exact list.
class DisplayWindows : public Displays {
  protected:
    // The log since the last call, and cleared.
    lines TakeLog() {
        lines log = WindowLog();
        ClearWindowLog();
        return log;
    }
};

// The exact order matters: the fade out comes before the mode switch, the black backfill window
// opens before the display's own, and the fade in is last, so no half-made screen is seen. On the
// 1920x1080 monitor the 640x480 window is centred at (1920-640)/2 = 640 and (1080-480)/2 = 300.
TEST_F(DisplayWindows, AFullScreenSwitchesTheModeBehindAFadeAndGivesItBackOnClose) {
    ASSERT_EQ(
        Call("createdisplay", nullptr, 1.0, T({{"title", "F"}, {"mode", "fullscreen"}, {"hidepointer", 1}})),
        0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(d->fullscreen, 1);
    // Black around the window, and no pointer over either.
    EXPECT_EQ(TakeLog(),
              (lines{"FadeOutDisplay 1 wait 1", "SetPresentationMode 2",
                     "SwitchToBestDisplayMode \"F\" -100000,-100000 640x480 monitor 1 to 640x480x0 "
                     "options 3",
                     "CreateDisplayWindow \"Quarvelle\" 0,0 1920x1080 picture 1920x1080 flags 0x80015",
                     "HideDisplayPointer \"Quarvelle\" 0,0 1920x1080",
                     "CreateDisplayWindow \"F\" 640,300 640x480 picture 640x480 flags 0x15",
                     "HideDisplayPointer \"F\" 640,300 640x480", "FadeInDisplay 1 wait 1"}));
    // Closing undoes the opening in reverse: the display's window goes first, then the backfill's,
    // and only then is the monitor's mode restored, all between one fade out and one fade in.
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    EXPECT_EQ(d->fullscreen, 0);
    EXPECT_EQ(TakeLog(),
              (lines{"FadeOutDisplay 2 wait 1", "DestroyDisplayWindow \"F\" 640,300 640x480",
                     "DestroyDisplayWindow \"Quarvelle\" 0,0 1920x1080",
                     "RestoreDisplayMode \"F\" 640,300 640x480 monitor 1", "FadeInDisplay 2 wait 1"}));
}

// Scaled to the whole monitor, a full screen keeps the monitor's mode; given a size, it switches to it.
TEST_F(DisplayWindows, AFullScreenFittedToTheMonitorTakesTheMonitorsSize) {
    struct row {
        double width, height;
        const char *mode;
    } rows[] = {{0, 0, "to 1920x1080x0"}, {800, 600, "to 800x600x0"}};
    for (const row &r : rows) {
        ASSERT_EQ(Call("createdisplay", nullptr, 1.0,
                       T({{"title", "S"}, {"mode", "fullscreen"}, {"scalemode", 1}, {"fitscale", 1}})),
                  0);
        // Looked up again in each round, because the display of the round before was freed.
        displayarrayinfo *d = Find(1);
        // Written straight into the record between creating and opening. With 0 x 0 the switch
        // goes to the monitor's own 1920x1080; with 800 x 600 it goes to that size.
        d->mode.scrwidth = int32_t(r.width), d->mode.scrheight = int32_t(r.height);
        ClearWindowLog();
        ASSERT_EQ(Call("opendisplay", nullptr, 1.0, 1.0), 0);
        // Only the switch line counts here. It must begin with the call's name and contain the
        // expected size; window and fade lines are passed over.
        bool switched = false;
        for (const std::string &line : WindowLog())
            switched = switched || (line.rfind("SwitchToBestDisplayMode", 0) == 0 &&
                                    line.find(r.mode) != std::string::npos);
        EXPECT_TRUE(switched) << r.mode;
        ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);
    }
}

// A refused switch has changed nothing, so the log must show no window, no backfill and no
// RestoreDisplayMode. The fade in is still required, or the screen would stay dark after the
// failed command.
TEST_F(DisplayWindows, ARefusedModeSwitchLeavesTheDisplayClosedAndTheScreenFadedIn) {
    SetHeadlessSwitchFails(1);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", "F"}, {"mode", "fullscreen"}})), 0);
    EXPECT_EQ(Call("opendisplay", nullptr, 1.0), ERR_SCREEN);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(d->state, DISPSTATE_CLOSED);
    EXPECT_EQ(d->fullscreen, 0);
    EXPECT_EQ(TakeLog(),
              (lines{"FadeOutDisplay 1 wait 1", "SetPresentationMode 2",
                     "SwitchToBestDisplayMode \"F\" -100000,-100000 640x480 monitor 1 to 640x480x0 "
                     "options 3 refused",
                     "FadeInDisplay 1 wait 1"}));
}

// A failure after the switch gives the mode back: here the display's monitor went away meanwhile.
TEST_F(DisplayWindows, AFailureAfterTheSwitchGivesTheModeBack) {
    // Monitor 2 stands to the right of monitor 1, from x 1920. Both calls below pass this same
    // array and differ only in the count.
    const monitornodeinfo monitors[] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1280, 1024}};
    SetHeadlessMonitors(monitors, 2);
    ASSERT_EQ(
        Call("createdisplay", nullptr, 1.0, T({{"title", "G"}, {"mode", "fullscreen"}, {"monitor", 2}})), 0);
    // Lowering the count to 1 takes monitor 2 away after CreateDisplay has accepted it, so the
    // error comes up only while the display opens.
    SetHeadlessMonitors(monitors, 1);
    EXPECT_EQ(Call("opendisplay", nullptr, 1.0), ERR_GETMONITORINFO);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(d->state, DISPSTATE_CLOSED);
    EXPECT_EQ(d->fullscreen, 0);
    const lines log = TakeLog();
    // Guards the arithmetic below: with fewer than three lines, size() - 3 would wrap around and
    // end() - 2 could point before the start.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].rfind("SwitchToBestDisplayMode \"G\"", 0), 0u);
    // The mode is restored before the screen fades in again, and no line about a window stands
    // between the switch and the restore.
    EXPECT_EQ(
        lines(log.end() - 2, log.end()),
        (lines{"RestoreDisplayMode \"G\" -100000,-100000 640x480 monitor 2", "FadeInDisplay 1 wait 1"}));
}

TEST_F(DisplayWindows, FullScreensOnOtherMonitorsKeepTheirPlaceWhileAModeChanges) {
    const monitornodeinfo monitors[] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1280, 1024}};
    SetHeadlessMonitors(monitors, 2);
    ASSERT_EQ(
        Call("createdisplay", nullptr, 2.0, T({{"title", "B"}, {"mode", "fullscreen"}, {"monitor", 2}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    displayarrayinfo *b = Find(2);
    // The width leaves (1280-640)/2 = 320 on each side, counted from the monitor's left edge at
    // 1920; the height leaves (1024-480)/2 = 272.
    EXPECT_EQ(b->x, 1920 + 320);  // centred on monitor 2
    EXPECT_EQ(b->y, 272);
    ClearWindowLog();
    // Display 1 goes full screen on monitor 1; display 2's monitor may move meanwhile.
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", "A"}, {"mode", "fullscreen"}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    EXPECT_EQ(b->x, 1920 + 320);
    EXPECT_EQ(b->y, 272);
    // Display 2 and its backfill display move back, after display 1's window opened.
    lines log = TakeLog();
    ASSERT_GE(log.size(), 4u);
    // Only the tail is compared. The windows on monitor 2 are put back at the coordinates they
    // had, the display's before its backfill's, and still ahead of the fade in.
    EXPECT_EQ(lines(log.end() - 4, log.end()),
              (lines{"CreateDisplayWindow \"A\" 640,300 640x480 picture 640x480 flags 0x5",
                     "MoveResizeDisplayWindow \"B\" 2240,272 640x480",
                     "MoveResizeDisplayWindow \"Quarvelle\" 1920,0 1280x1024", "FadeInDisplay 2 wait 1"}));

    // Moving display 1 to the other monitor gives monitor 1 its mode back and switches monitor 2.
    ASSERT_EQ(Call("closedisplay", nullptr, 2.0), 0);
    ClearWindowLog();
    // ChangeDisplayMode takes no display id and works on the current display, so display 1 is made
    // current first.
    SetCurrentDisplay(Find(1));
    ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0, 640.0, 480.0, T({{"monitor", 2}})), 0);
    displayarrayinfo *a = Find(1);
    // The record counts monitors from 0 while the script and the log count from 1, so the script's
    // monitor 2 is stored as 1.
    EXPECT_EQ(a->monitor, 1);
    EXPECT_EQ(a->restoremonitor, 0);
    // Two fades are nested. The inner one, 5, ends as soon as monitor 1 has its mode back; the
    // outer one, 4, lasts until the new windows stand on monitor 2.
    EXPECT_EQ(TakeLog(),
              (lines{"FadeOutDisplay 4 wait 1", "FadeOutDisplay 5 wait 1",
                     "DestroyDisplayWindow \"A\" -100000,-100000 640x480",
                     "DestroyDisplayWindow \"Quarvelle\" 0,0 1920x1080",
                     "RestoreDisplayMode \"A\" -100000,-100000 640x480 monitor 1", "FadeInDisplay 5 wait 1",
                     "SwitchToBestDisplayMode \"A\" -100000,-100000 640x480 monitor 2 to 640x480x0 "
                     "options 3",
                     "CreateDisplayWindow \"Quarvelle\" 1920,0 1280x1024 picture 1280x1024 flags 0x80015",
                     "HideDisplayPointer \"Quarvelle\" 1920,0 1280x1024",
                     "CreateDisplayWindow \"A\" 2240,272 640x480 picture 640x480 flags 0x5",
                     "FadeInDisplay 4 wait 1"}));
}

TEST_F(DisplayWindows, ThePointerOverANewWindowFollowsTheDisplay) {
    // Hidden by the script, hidden over a full screen that asks for it, else shown (unchanged: no log).
    struct row {
        const char *mode;
        int hidepointer, pointerhidden;
        bool hides;
    } rows[] = {{"windowed", 0, 0, false},
                {"windowed", 1, 0, false},
                {"windowed", 0, 1, true},
                {"fakefullscreen", 1, 0, true},
                {"fakefullscreen", 0, 0, false}};
    for (const row &r : rows) {
        ASSERT_EQ(Call("createdisplay", nullptr, 5.0,
                       T({{"title", "P"}, {"mode", r.mode}, {"hidepointer", r.hidepointer}})),
                  0);
        displayarrayinfo *d = Find(5);
        // Set in the record before the opening, since the new window takes its pointer state from
        // there. In the third row this alone hides the pointer, without the hidepointer option.
        d->pointerhidden = r.pointerhidden;
        ASSERT_EQ(Call("opendisplay", nullptr, 5.0, 1.0), 0);
        const headlesspointerinfo *shown = HeadlessPointer(d);
        // A null result means the back end has no pointer record for this display, which counts as
        // not hidden.
        EXPECT_EQ(shown && !shown->visible, r.hides) << r.mode << " " << r.hidepointer << r.pointerhidden;
        ASSERT_EQ(Call("freedisplay", nullptr, 5.0), 0);
    }
}

// The first requester numbers its buttons from 1, left to right, with the last one, Cancel, as 0.
// The mode list counts from 0 and is cancelled by -1. So the answers 3 and then 2 choose the
// manual selection and then the list's third entry, 1024x768.
TEST_F(DisplayWindows, TheModeRequestersAreAnsweredThroughThePlatformsRequesters) {
    // Given out of order on purpose, so that the list shown later proves the sorting.
    SetHeadlessModes({{800, 600, {}}, {640, 480, {}}, {1024, 768, {}}});
    // Nothing queued: cancelled at once.
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", "Q"}, {"mode", "ask"}})), 0);
    EXPECT_EQ(Call("opendisplay", nullptr, 1.0), ERR_USERABORT);
    EXPECT_EQ(Find(1)->state, DISPSTATE_CLOSED);
    ASSERT_EQ(HeadlessRequests().size(), 1u);
    EXPECT_EQ(HeadlessRequests()[0],
              "system \"Q\" \"Please select desired display mode!\" "
              "\"Full screen (best fit)|Windowed|Full screen (manual select)|Cancel\" icon 4");
    // Cancelling must clear this as well, although the opening failed.
    EXPECT_EQ(Find(1)->requesteropen, 0);

    // The answers are used up in order, one for each requester. A scrwidth of 0 means the row does
    // not check the mode's width.
    struct row {
        std::vector<headlessanswerinfo> answers;
        int error, fullscreen, scrwidth;
    } rows[] = {
        {{Answer(2)}, 0, 0, 0},                          // windowed
        {{Answer(1)}, 0, 1, 640},                        // full screen at the window's size
        {{Answer(3), Answer(2)}, 0, 1, 1024},            // the third mode of the list, sorted
        {{Answer(3), Answer(-1)}, ERR_USERABORT, 0, 0},  // the list cancelled
        {{Answer(0)}, ERR_USERABORT, 0, 0},              // Cancel
        {{Answer(1, ERR_MEM)}, ERR_MEM, 0, 0},           // the requester fails
    };
    for (const row &r : rows) {
        // Drops the requests of the round before, so the count checked below belongs to this row
        // alone.
        ResetHeadlessRequesters();
        for (const headlessanswerinfo &a : r.answers)
            QueueHeadlessAnswer(a);
        // Display 1 still exists from the round before; creating it again under the same id is
        // accepted, and the pointer has to be looked up anew.
        ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", "Q"}, {"mode", "ask"}})), 0);
        displayarrayinfo *d = Find(1);
        EXPECT_EQ(Call("opendisplay", nullptr, 1.0, 1.0), r.error) << r.answers[0].choice;
        EXPECT_EQ(d->fullscreen, r.fullscreen) << r.answers[0].choice;
        if (r.scrwidth) {
            EXPECT_EQ(d->mode.scrwidth, r.scrwidth) << r.answers[0].choice;
        }
        EXPECT_EQ(HeadlessRequests().size(), r.answers.size());
        // The list offers the modes sorted, the first that holds the window preselected.
        if (r.answers.size() == 2) {
            // The window is 640x480, so the first sorted mode already holds it and entry 0 is
            // preselected.
            EXPECT_EQ(
                HeadlessRequests().back(),
                "list \"Q\" \"Please select desired display mode!\" \"640x480\" \"800x600\" \"1024x768\" "
                "initial 0");
        }
        // Rows that were cancelled or failed leave the display closed, so only an opened one is
        // closed here.
        if (d->state != DISPSTATE_CLOSED) {
            ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
        }
    }
}

TEST_F(DisplayWindows, ShutdownGivesModesBackBehindOneFade) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", "F"}, {"mode", "fullscreen"}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    ClearWindowLog();
    // Called with the full screen still open: the shutdown itself must close the windows and
    // restore the mode, in the same order as CloseDisplay.
    FreeDisplayLibrary(vm);
    EXPECT_EQ(TakeLog(),
              (lines{"FadeOutDisplay 2 wait 1", "DestroyDisplayWindow \"F\" 640,300 640x480",
                     "DestroyDisplayWindow \"Quarvelle\" 0,0 1920x1080",
                     "RestoreDisplayMode \"F\" 640,300 640x480 monitor 1", "FadeInDisplay 2 wait 1"}));
    // Started again for the fixture's own shutdown.
    PushStackValue(vm, VM_GLOBALS_INDEX);
    // Takes the globals table pushed just above; the stack is emptied afterwards.
    ASSERT_EQ(InitDisplayLibrary(vm), 0);
    SetStackTop(vm, 0);
}

// With a display adapter the adapter makes, places, names and closes the window; the platform is not asked.
TEST_F(DisplayWindows, AnAdapterOpensMovesAndClosesTheWindow) {
    // Static because its address is installed; it is filled again by assignment, since a static's
    // initializer would run only once.
    static displayadapterinfo adapter;
    adapter = MakeFakeDisplayAdapter();
    FakeState = fakeadapterstate{};
    InstallDisplayAdapter(&adapter);
    // A failed ASSERT returns from the test at once, so a destructor removes the adapter on each
    // way out.
    struct uninstall {
        ~uninstall() { UninstallDisplayAdapter(); }
    } uninstaller;
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0,
                   T({{"title", "A"}, {"width", 320}, {"height", 200}, {"sizeable", 1}, {"x", 10}, {"y", 20}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0, 1.0), 0);
    displayarrayinfo *d = Find(2);
    // The display's window handle is the one the adapter returned, here the address of the fake's
    // own state.
    EXPECT_EQ(d->window, static_cast<void *>(&FakeState));
    EXPECT_EQ(d->adapterfullrefresh, 1);
    EXPECT_EQ(d->bordertop, 20);
    EXPECT_EQ(d->borderwidth, 4);
    // Flags 2: sizeable; tags 1 and 2 the picture's size, 3 to 5 addresses, 6 the monitor, 12 smoothscale.
    ASSERT_GE(FakeState.log.size(), 2u);
    EXPECT_EQ(FakeState.log[0], "borders 2");
    EXPECT_EQ(FakeState.log[1], "open \"A\" 10,20 320x200 flags 2 tags 1=320 2=200 3 4 5 6=0 12=0");
    FakeState.log.clear();
    scripttable::Push(vm, T({{"title", "B"}, {"x", 30}}));
    // The stack's top is the index of the table just pushed.
    ASSERT_EQ(ApplyDisplayAttributes(vm, GetStackTop(vm), d, 1), 0);
    SetStackTop(vm, 0);
    // The table names x but neither y nor a size, so y stays at 20 and the size is passed as 0x0.
    EXPECT_EQ(FakeState.log, (lines{"sizemove 30,20 0x0 0", "title \"B\""}));
    FakeState.log.clear();
    FakeState.closeerror = ERR_WINDOW;
    EXPECT_EQ(Call("closedisplay", nullptr, 2.0), ERR_WINDOW);
    // A close the adapter refuses leaves the display open, so the script can try again; the log
    // below therefore holds two close calls.
    EXPECT_EQ(d->state, DISPSTATE_OPEN);
    FakeState.closeerror = 0;
    ASSERT_EQ(Call("closedisplay", nullptr, 2.0), 0);
    EXPECT_EQ(FakeState.log, (lines{"close", "close"}));
    EXPECT_EQ(d->window, nullptr);
    // A window the adapter cannot make leaves the display closed.
    FakeState.failopen = true;
    EXPECT_EQ(Call("opendisplay", nullptr, 2.0, 1.0), ERR_WINDOW);
    EXPECT_EQ(d->state, DISPSTATE_CLOSED);
    // The log was not taken earlier in this test, so this covers the whole opening, moving and
    // closing above: a single platform line fails it.
    for (const std::string &line : TakeLog())
        ADD_FAILURE() << "the platform was asked: " << line;
    ASSERT_EQ(Call("freedisplay", nullptr, 2.0), 0);
}

}  // namespace
}  // namespace qv
