// The shell's event pump over a counting back end: the 10 ms throttle, the quit keys and close requests,
// and the full-screen toggle and resize that window callbacks leave for the next full pass.
#include "platform/shell/pump.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/vm/do.h"
#include "platform/shell/input.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"
#include "tests/platform/queuedevents.h"

namespace qv {
namespace {

uint64_t FakeMicros = 0;
uint64_t FakeClock() {
    return FakeMicros;
}

int Pumps = 0;
void CountPump() {
    Pumps++;
}
std::vector<int32_t> WaitTimeouts;

const platformopsinfo CountingOps = [] {
    platformopsinfo ops{};
    ops.PumpPlatformEvents = CountPump;
    ops.WaitEvents = [](int32_t timeout) {
        WaitTimeouts.push_back(timeout);
        return int32_t{0};
    };
    return ops;
}();

displayarrayinfo *Displays = nullptr;
std::vector<int32_t> Reopens;  // the mode asked for at each reopen
int32_t ReopenError = 0;
std::vector<std::pair<int32_t, int32_t>> Resizes;

const shellservicesinfo Services = {
    [] { return Displays; },
    [](vmstateinfo *, displayarrayinfo *d) {
        Reopens.push_back(d->mode.mode);
        return ReopenError;
    },
    [](vmstateinfo *, displayarrayinfo *, int32_t w, int32_t h, int32_t) {
        Resizes.push_back({w, h});
        return int32_t{0};
    },
    nullptr,
    nullptr,
};

class ShellPump : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(InitEventQueue(), 0);
        SetShellPlatform(&CountingOps);
        SetShellServices(&Services);
        SetShellClock(FakeClock);
        for (evtfuncinfo &e : display.events)
            e = {-1, -1};
        display.width = 320, display.height = 200;
        ASSERT_EQ(CreateWindowRecord(nullptr, &display), 0);
        Displays = nullptr;
        Pumps = 0;
    }
    void TearDown() override {
        FreeWindowRecord(&display);
        FreeEventQueue(nullptr);
        SetShellPlatform(nullptr);
        SetShellServices(nullptr);
        SetShellClock(nullptr);
        TerminatePending = 0;
        EscapeQuitEnabled = LeftMouseQuitEnabled = 0;
        Reopens.clear();
        Resizes.clear();
        WaitTimeouts.clear();
        ReopenError = 0;
    }
    // A full pass: the clock moves past the throttle first.
    int Pass(int *code = nullptr) {
        FakeMicros += 10000;
        int ignored = 0;
        return HandleEvents(nullptr, code ? code : &ignored);
    }
    platformwindowinfo *Record() { return WindowRecord(&display); }
    // A left press and its release, as a quick click's events come in one burst.
    static void Click(displayarrayinfo *d) {
        pointerinputinfo p{};
        MouseButtonInput(d, MOUSEBUTTON_LEFT, 1, &p);
        MouseButtonInput(d, MOUSEBUTTON_LEFT, 0, &p);
    }

    displayarrayinfo display{};
};

TEST_F(ShellPump, SecondCallWithinTenMillisecondsDoesNothing) {
    Displays = &display;
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Pumps, 1);
    Record()->resizepending = 1;  // a resize waits for the throttle
    FakeMicros += 9999;
    int code = -1;
    EXPECT_EQ(HandleEvents(nullptr, &code), 0);
    EXPECT_EQ(Pumps, 1) << "pumped within the throttle";
    EXPECT_TRUE(Resizes.empty()) << "resized within the throttle";
    FakeMicros += 1;
    EXPECT_EQ(HandleEvents(nullptr, &code), 0);
    EXPECT_EQ(Pumps, 2);
    EXPECT_EQ(Resizes.size(), 1u);
}

// A close request, a quit key or click, or the full-screen toggle left by a wait's pump just after a full
// pass (a quick click's or key's events in one burst): the wait does not block on it, and the next call acts
// on it at once, before the dispatcher delivers what the same burst posted.
TEST_F(ShellPump, CloseRequestsQuitKeysAndTheToggleDoNotWaitForTheThrottle) {
    Displays = &display;
    struct urgentcase {
        const char *what;
        void (*leave)(platformwindowinfo *w, displayarrayinfo *d);
        int ends;
        size_t reopens;
    };
    const urgentcase cases[] = {
        {"close request", [](platformwindowinfo *, displayarrayinfo *d) { PostWindowCloseRequest(d); }, 1, 0},
        {"Ctrl-C", [](platformwindowinfo *w, displayarrayinfo *) { w->ctrlcpressed = 1; }, 1, 0},
        {"left click with LeftMouseQuit",
         [](platformwindowinfo *, displayarrayinfo *d) {
             LeftMouseQuitEnabled = 1;
             Click(d);
         },
         1, 0},
        {"full-screen toggle", [](platformwindowinfo *w, displayarrayinfo *) { w->pendingfullscreen = 1; }, 0,
         1},
    };
    for (const urgentcase &c : cases) {
        TerminatePending = 0;
        Reopens.clear();
        WaitTimeouts.clear();
        EXPECT_EQ(Pass(), 0) << c.what;
        int pumps = Pumps;
        c.leave(Record(), &display);
        FakeMicros += 1000;
        WaitEvents(nullptr, -1);
        EXPECT_EQ(WaitTimeouts, std::vector<int32_t>{0}) << c.what << ": the wait blocked";
        int code = -1;
        EXPECT_EQ(HandleEvents(nullptr, &code), c.ends) << c.what;
        EXPECT_EQ(Pumps, pumps + 1) << c.what;
        EXPECT_EQ(Reopens.size(), c.reopens) << c.what;
        EXPECT_EQ(Record()->pendingfullscreen, -1) << c.what;
        WaitTimeouts.clear();
        WaitEvents(nullptr, -1);
        EXPECT_EQ(WaitTimeouts, std::vector<int32_t>{-1}) << c.what << ": nothing left, the wait blocks";
    }
}

TEST_F(ShellPump, CloseRequestEndsTheProgramOnlyWithoutAHandler) {
    Displays = &display;
    PostWindowCloseRequest(&display);
    display.closehandler = 1;  // a closewindow handler: the script decides
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(TerminatePending, 0);
    EXPECT_EQ(QueuedEventTypes(), std::vector<int32_t>{7});
    EXPECT_EQ(Record()->closerequested, 0) << "the flag is cleared by the pass";
    display.closehandler = 0;
    PostWindowCloseRequest(&display);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(TerminatePending, 1);
}

TEST_F(ShellPump, QuitKeys) {
    Displays = &display;
    struct keycase {
        int32_t ctrlc, escape, escapequit, click, leftquit, ends;
    };
    // A click made while its switch was off does not end the program once the switch is turned on.
    for (keycase k : {keycase{1, 0, 0, 0, 0, 1},
                      {0, 1, 0, 0, 0, 0},
                      {0, 1, 1, 0, 0, 1},
                      {0, 0, 1, 0, 0, 0},
                      {0, 0, 0, 1, 0, 0},
                      {0, 0, 0, 0, 1, 0}}) {
        TerminatePending = 0;
        EscapeQuitEnabled = k.escapequit;
        LeftMouseQuitEnabled = k.leftquit;
        Record()->ctrlcpressed = k.ctrlc;
        Record()->escapepressed = k.escape;
        if (k.click) Click(&display);
        EXPECT_EQ(Pass(), k.ends) << "Ctrl-C " << k.ctrlc << " Escape " << k.escape << " quit "
                                  << k.escapequit << " click " << k.click << " quit " << k.leftquit;
        EXPECT_EQ(Record()->escapepressed, 0);
    }
}

TEST_F(ShellPump, TerminatePendingWithoutADisplayStillEnds) {
    TerminatePending = 1;
    EXPECT_EQ(Pass(), 1);
    TerminatePending = 0;
    RequestApplicationQuit();  // the user quits with no display open
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(TerminatePending, 1);
}

TEST_F(ShellPump, FullScreenToggleAndResizeWaitForTheNextFullPass) {
    Displays = &display;
    EXPECT_EQ(Pass(), 0);
    Record()->pendingfullscreen = 1;
    Record()->resizepending = 1;
    EXPECT_TRUE(Reopens.empty()) << "reopened in the key callback";
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Reopens, std::vector<int32_t>{DISPMODE_FULLSCREEN});
    EXPECT_EQ(display.mode.scrwidth, 320);
    EXPECT_EQ(Resizes, (std::vector<std::pair<int32_t, int32_t>>{{320, 200}}));
    EXPECT_EQ(Record()->pendingfullscreen, -1);
    EXPECT_EQ(Record()->resizepending, 0);

    // A failed reopen is reported and the toggle stays pending.
    ReopenError = ERR_WINDOW;
    Record()->pendingfullscreen = 0;
    int code = 0;
    EXPECT_EQ(Pass(&code), 1);
    EXPECT_EQ(code, ERR_WINDOW);
    EXPECT_EQ(Record()->pendingfullscreen, 0);
    EXPECT_EQ(Reopens.back(), DISPMODE_WINDOWED);
}

TEST_F(ShellPump, HappeningsBecomeEvents) {
    display.state = DISPSTATE_OPEN;
    display.keystates[65] = 1;
    PostWindowMinimised(&display, 1);
    EXPECT_EQ(display.state, DISPSTATE_MINIMIZED);
    PostWindowMinimised(&display, 0);
    PostWindowFocus(&display, 0);
    EXPECT_EQ(display.keystates[65], 0) << "a key held while the focus went stays pressed";
    PostWindowFocus(&display, 1);
    EXPECT_EQ(QueuedEventTypes(), (std::vector<int32_t>{9, 10, 6, 8}));
    EXPECT_EQ(display.state, DISPSTATE_OPEN);
}

// Hiding the application hides its shown displays; showing it again shows only those it hid.
TEST_F(ShellPump, ApplicationHideAndShow) {
    displayarrayinfo minimised{};
    ASSERT_EQ(CreateWindowRecord(nullptr, &minimised), 0);
    display.next = &minimised;
    Displays = &display;
    display.state = DISPSTATE_OPEN;
    minimised.state = DISPSTATE_MINIMIZED;
    ApplicationHidden(1);
    EXPECT_EQ(display.state, DISPSTATE_MINIMIZED);
    ApplicationHidden(0);
    EXPECT_EQ(display.state, DISPSTATE_OPEN);
    EXPECT_EQ(minimised.state, DISPSTATE_MINIMIZED) << "shown though the user minimised it";
    EXPECT_EQ(QueuedEventTypes(), (std::vector<int32_t>{9, 10}));
    FreeWindowRecord(&minimised);
}

}  // namespace
}  // namespace qv
