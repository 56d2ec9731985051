#include "kernel/os/timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <utility>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/do.h"
#include "platform/headless/events.h"
#include "platform/shell/pump.h"
#include "tests/kernel/os/taskprobe.h"
#include "tests/support/timerevents.h"

namespace qv {
namespace {

// The service's clock, moved by the tests; it starts far from 0 so that no deadline is near the origin.
std::atomic<uint64_t> FakeMicros{0};
uint64_t FakeClock() {
    return FakeMicros.load();
}

constexpr int WAITBOUND = 10000;  // ms; a firing that never comes fails the test instead of hanging it

qvidinfo Id(int32_t number) {
    return {number, nullptr};
}

using firing = std::pair<int32_t, int32_t>;  // kind, id number

class TimerService : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeMicros = 1000000000;
        SetTimerClock(FakeClock);
        InstallTestTimerEvents();
        SetQuitRequest(0);
        ASSERT_EQ(InitTimerLock(), 0);
        ASSERT_EQ(StartTimerThread(), 0);
        WaitEvents(nullptr, 0);  // drop wake-ups left by an earlier test
    }
    void TearDown() override {
        SetWaitHook(nullptr, nullptr);
        FreeTimerLock();
        SetTimerEvents(nullptr);
        SetTimerClock(nullptr);
        SetQuitRequest(0);
        TerminatePending = 0;  // the user's quit ended the program
    }

    // Moves the clock to start + ms and lets the thread fire what is due; a sentinel time-out due at that
    // moment makes sure a firing wakes the event loop, so the test knows the thread has looked.
    void AdvanceTo(int ms) {
        qvidinfo sentinel = Id(-1);
        uint64_t target = 1000000000 + static_cast<uint64_t>(ms) * 1000;
        ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &sentinel, static_cast<int>((target - FakeMicros) / 1000)),
                  0);
        FakeMicros = target;
        WakeTimerThread();
        ASSERT_EQ(WaitEvents(nullptr, WAITBOUND), 0) << "the timer thread did not wake the event loop";
    }

    // One walk of the dispatcher over the whole list; the sentinel's firing is left out.
    std::vector<firing> Collect() {
        std::vector<firing> fired;
        qvos_timerinfo *node = nullptr;
        do {
            int32_t kind;
            qvidinfo id{};
            node = GetNextFiredTimer(node, &kind, &id);
            if (kind != TIMER_NONE && id.number != -1) fired.emplace_back(kind, id.number);
        } while (node);
        return fired;
    }
};

const std::vector<firing> NONE;

// An interval of 500 ms left alone for 1600 ms missed three firings: the dispatcher sees one, and the
// next one keeps the interval's phase (at 2000 ms).
TEST_F(TimerService, MissedIntervalFiringsCoalesce) {
    qvidinfo id = Id(7);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDINTERVAL, &id, 500), 0);
    AdvanceTo(1600);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_INTERVAL, 7}}));
    EXPECT_EQ(Collect(), NONE) << "a collected firing was reported again";
    AdvanceTo(1999);
    EXPECT_EQ(Collect(), NONE);
    AdvanceTo(2000);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_INTERVAL, 7}}));
    EXPECT_NE(FindTimer(TIMER_INTERVAL, &id, nullptr), nullptr) << "an interval stays until removed";
}

TEST_F(TimerService, TimeoutFiresOnceAndLeavesTheList) {
    qvidinfo id = Id(3), other = Id(4);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &id, 100), 0);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &other, 300), 0);
    AdvanceTo(100);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_TIMEOUT, 3}}));
    EXPECT_EQ(FindTimer(TIMER_TIMEOUT, &id, nullptr), nullptr);
    AdvanceTo(1000);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_TIMEOUT, 4}}));
    EXPECT_EQ(Collect(), NONE);
}

// Changed at 250 ms to a period of 100 ms, the interval next fires at 350 ms: not at 300 (the old phase
// with the new period) and not at 500 (the old schedule).
TEST_F(TimerService, ChangingThePeriodRestartsTheSchedule) {
    qvidinfo id = Id(9), missing = Id(10);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDINTERVAL, &id, 500), 0);
    AdvanceTo(250);
    ASSERT_EQ(ControlTimer(TIMEROP_CHANGEINTERVAL, &id, 100), 0);
    EXPECT_EQ(ControlTimer(TIMEROP_CHANGEINTERVAL, &missing, 100), 0) << "no such interval is no error";
    AdvanceTo(349);
    EXPECT_EQ(Collect(), NONE);
    AdvanceTo(350);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_INTERVAL, 9}}));
    AdvanceTo(450);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_INTERVAL, 9}}));
}

TEST_F(TimerService, ControlResults) {
    qvidinfo id = Id(1);
    const struct {
        int operation, milliseconds, result;
    } cases[] = {
        {TIMEROP_ADDINTERVAL, 0, ERR_TIMER},      // a period of 0 would fire without end
        {TIMEROP_CHANGEINTERVAL, -5, ERR_TIMER},  // nothing is changed either
        {TIMEROP_REMOVEINTERVAL, 0, 0},           // removing what is not there
        {TIMEROP_REMOVETIMEOUT, 0, 0},
        {5, 100, 0},  // unknown operations do nothing
        {-1, 100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(ControlTimer(c.operation, &id, c.milliseconds), c.result);
    }
    int32_t kind;
    EXPECT_EQ(GetNextFiredTimer(nullptr, &kind, nullptr), nullptr);
    EXPECT_EQ(kind, TIMER_NONE);
}

// The dispatcher's cursor: FindTimer hands out the following node; once that node is gone, the walk ends
// instead of following freed memory.
TEST_F(TimerService, RemovedCursorEndsTheWalk) {
    qvidinfo a = Id(1), b = Id(2), c = Id(3);
    for (qvidinfo *id : {&a, &b, &c})
        ASSERT_EQ(ControlTimer(TIMEROP_ADDINTERVAL, id, 100), 0);
    qvos_timerinfo *next = nullptr;
    ASSERT_NE(FindTimer(TIMER_INTERVAL, &a, &next), nullptr);
    EXPECT_EQ(next, FindTimer(TIMER_INTERVAL, &b, nullptr));
    ASSERT_EQ(ControlTimer(TIMEROP_REMOVEINTERVAL, &b, 0), 0);
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &b, nullptr), nullptr);
    int32_t kind;
    EXPECT_EQ(GetNextFiredTimer(next, &kind, nullptr), nullptr);
    EXPECT_EQ(kind, TIMER_NONE);
    AdvanceTo(100);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_INTERVAL, 1}, {TIMER_INTERVAL, 3}}));
}

// The thread that last woke the event loop, recorded on the way to the headless loop.
std::atomic<pid_t> WakingTid{0};
void RecordWakingThread() {
    WakingTid = CurrentTid();
    ForceEventLoopIteration();
}

TEST_F(TimerService, StoppingEmptiesTheListAndJoinsTheThread) {
    timereventsinfo recording = {};
    recording.ForceEventLoopIteration = RecordWakingThread;
    SetTimerEvents(&recording);
    qvidinfo interval = Id(1), timeout = Id(2);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDINTERVAL, &interval, 100), 0);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &timeout, 100), 0);
    AdvanceTo(100);  // leave firings uncollected
    pid_t timerthread = WakingTid;
    ASSERT_NE(timerthread, 0);
    StopTimerThread();
    EXPECT_TRUE(ThreadGone(timerthread));
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &interval, nullptr), nullptr);
    EXPECT_EQ(FindTimer(TIMER_TIMEOUT, &timeout, nullptr), nullptr);
    EXPECT_EQ(Collect(), NONE);
    StopTimerThread();  // twice is harmless

    // Timers added while no thread runs fire once it starts again.
    InstallTestTimerEvents();
    ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &timeout, 50), 0);
    ASSERT_EQ(StartTimerThread(), 0);
    AdvanceTo(200);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_TIMEOUT, 2}}));
}

// Claims of the two slots share one 20 ms interval, which goes only when both are released.
TEST_F(TimerService, SoundPollIntervalIsShared) {
    const qvidinfo poll = {0, reinterpret_cast<void *>(1)};
    EXPECT_EQ(StartSoundPollTimer(nullptr, 2), ERR_WRONGUSAGE);
    ASSERT_EQ(StartSoundPollTimer(nullptr, 0), 0);
    ASSERT_EQ(StartSoundPollTimer(nullptr, 1), 0);
    AdvanceTo(20);
    EXPECT_EQ(Collect(), (std::vector<firing>{{TIMER_INTERVAL, 0}})) << "one interval for both slots";

    EXPECT_EQ(StopSoundPollTimer(nullptr, 0), 0);
    EXPECT_NE(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr);
    EXPECT_EQ(StopSoundPollTimer(nullptr, 0), 0) << "a slot released twice";
    EXPECT_NE(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr) << "the other claimant lost its interval";
    EXPECT_EQ(StopSoundPollTimer(nullptr, 1), 0);
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr);

    // An interval that cannot be created claims nothing: the next start creates it.
    FreeTimerLock();
    EXPECT_EQ(StartSoundPollTimer(nullptr, 0), ERR_TIMER);
    ASSERT_EQ(InitTimerLock(), 0);
    ASSERT_EQ(StartSoundPollTimer(nullptr, 0), 0);
    EXPECT_NE(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr);
    EXPECT_EQ(StopSoundPollTimer(nullptr, 0), 0);
}

// Hooks run by the headless event loop each time Sleep waits: the user's clock moves on, or the user quits.
void ClockMovesOneSecond(void *) {
    FakeMicros += 1000000;
    WakeTimerThread();
}
void UserQuits(void *) {
    SetQuitRequest(1);
}
// A wait that woke late: its time has passed and the user quit meanwhile.
void LateWithAQuit(void *) {
    ClockMovesOneSecond(nullptr);
    usleep(50000);  // the timer thread marks the sleeper done meanwhile
    SetQuitRequest(1);
}

TEST_F(TimerService, SleepEndsWhenTheTimePassesOrTheUserQuits) {
    SetWaitHook(ClockMovesOneSecond, nullptr);
    EXPECT_EQ(Sleep(nullptr, 1000), 0);
    SetWaitHook(UserQuits, nullptr);
    EXPECT_EQ(Sleep(nullptr, 1000), ERR_USERABORT);
    SetQuitRequest(0);
    // A quit that came while the wait overslept its time still ends it as a quit.
    SetWaitHook(LateWithAQuit, nullptr);
    EXPECT_EQ(Sleep(nullptr, 1000), ERR_USERABORT);
    SetWaitHook(nullptr, nullptr);

    StopTimerThread();
    EXPECT_EQ(Sleep(nullptr, 0), 0) << "a sleep of 0 needs no timer";
    EXPECT_EQ(Sleep(nullptr, 10), ERR_TIMER) << "nothing would end the wait";
}

// A run that times nothing starts no thread: the first timer starts it, and one added before the start
// has it start at once. (Counted relative to the running count: a sanitizer may start a thread of its own
// with the first.)
TEST(TimerThread, StartsWithTheFirstTimer) {
    InstallTestTimerEvents();
    ASSERT_EQ(InitTimerLock(), 0);
    int threads = CountThreads();
    ASSERT_EQ(StartTimerThread(), 0);
    EXPECT_EQ(CountThreads(), threads);
    qvidinfo id = Id(6);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &id, 1000), 0);
    int running = CountThreads();
    EXPECT_GT(running, threads);
    StopTimerThread();
    EXPECT_TRUE(PollUntil([running] { return CountThreads() == running - 1; }));

    ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &id, 1000), 0);
    EXPECT_EQ(CountThreads(), running - 1) << "not started: nothing runs yet";
    ASSERT_EQ(StartTimerThread(), 0);
    EXPECT_EQ(CountThreads(), running);
    FreeTimerLock();
    SetTimerEvents(nullptr);
}

// The system's clock: a 1 ms interval wakes the event loop on its own.
TEST(TimerThread, FiresOnTheSystemClock) {
    InstallTestTimerEvents();
    ASSERT_EQ(InitTimerLock(), 0);
    ASSERT_EQ(StartTimerThread(), 0);
    qvidinfo id = Id(5);
    ASSERT_EQ(ControlTimer(TIMEROP_ADDINTERVAL, &id, 1), 0);
    bool fired = false;
    for (int tries = 0; tries < 100 && !fired; tries++) {
        ASSERT_EQ(WaitEvents(nullptr, WAITBOUND), 0);
        int32_t kind;
        GetNextFiredTimer(nullptr, &kind, nullptr);
        fired = kind == TIMER_INTERVAL;
    }
    EXPECT_TRUE(fired);
    FreeTimerLock();
    SetTimerEvents(nullptr);
}

}  // namespace
}  // namespace qv
