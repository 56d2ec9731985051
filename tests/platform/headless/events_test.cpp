#include "platform/headless/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/vm/do.h"
#include "platform/shell/pump.h"
#include "tests/kernel/os/taskprobe.h"
#include "tests/support/timerevents.h"

namespace qv {
namespace {

constexpr int WAITBOUND = 10000;  // ms

uint64_t FakeMicros = 0;
uint64_t FakeClock() {
    return FakeMicros;
}

// Through the shell's pump and wait, over the headless event loop that the tests' timed waits install.
class HeadlessEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        SetShellPlatform(nullptr);
        InstallTestTimerEvents();
        SetShellClock(FakeClock);
        WaitEvents(nullptr, 0);
    }
    void TearDown() override {
        SetQuitRequest(0);
        SetWaitHook(nullptr, nullptr);
        SetShellClock(nullptr);
        SetShellPlatform(nullptr);
        TerminatePending = 0;
    }
};

// Wake-ups posted while nobody waits are not lost, and one wait consumes them all.
TEST_F(HeadlessEvents, WakeupsWaitForTheNextWait) {
    ForceEventLoopIteration();
    ForceEventLoopIteration();
    EXPECT_EQ(WaitEvents(nullptr, 0), 0);
    EXPECT_EQ(WaitEvents(nullptr, 0), 1) << "the time-out passes with nothing posted";
}

// Another thread wakes the main thread once it sleeps in the wait.
TEST_F(HeadlessEvents, AnyThreadWakesTheWait) {
    pid_t waiter = CurrentTid();
    std::atomic<bool> gaveup{false};
    std::thread poster([&] {
        PollUntil([&] { return ThreadState(waiter) == 'S' || gaveup; });
        ForceEventLoopIteration();
    });
    int result = WaitEvents(nullptr, WAITBOUND);
    gaveup = true;
    poster.join();
    EXPECT_EQ(result, 0);
}

// Without a display a quit request ends the program on the next full pass.
TEST_F(HeadlessEvents, QuitRequestStopsThePump) {
    int code = -1;
    EXPECT_EQ(HandleEvents(nullptr, &code), 0);
    SetQuitRequest(1);
    EXPECT_EQ(WaitEvents(nullptr, 0), 0) << "a quit request wakes the wait";
    FakeMicros += 10000;
    code = -1;
    EXPECT_EQ(HandleEvents(nullptr, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TerminatePending, 1);
    SetQuitRequest(0);
    TerminatePending = 0;
    FakeMicros += 10000;
    EXPECT_EQ(HandleEvents(nullptr, &code), 0);
}

void CountAndWake(void *data) {
    ++*static_cast<int *>(data);
    ForceEventLoopIteration();
}

// The hook runs on the waiting thread before each wait, so what it posts ends that wait.
TEST_F(HeadlessEvents, WaitHookRunsBeforeEachWait) {
    int calls = 0;
    SetWaitHook(CountAndWake, &calls);
    EXPECT_EQ(WaitEvents(nullptr, WAITBOUND), 0);
    EXPECT_EQ(WaitEvents(nullptr, WAITBOUND), 0);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace qv
