// The line hook's gate: a short run lets every line through and starts no ticker thread; a longer one
// starts it, and the ticker raises the gate when the pump is due, also after it slept while the gate was up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "display/events/eventlib.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "tests/display/events/eventfixture.h"
#include "tests/kernel/os/taskprobe.h"

namespace qv {
namespace {

// The gate rises within ten seconds: a gate that never rises fails instead of hanging.
bool GateRises(const std::atomic<uint8_t> *gate) {
    return PollUntil([gate] { return gate->load() != 0; });
}

TEST(LineGate, AShortRunStartsNoTickerAndALongOneIsTickedOnTime) {
    int threads = CountThreads();
    const std::atomic<uint8_t> *gate = StartLineGate();
    // The first pump is due well after the loop below: a ticker that started cannot have raised the gate
    // again meanwhile.
    ScheduleLineGate(GetMonotonicMicros() + 200000);
    int lowered = 0;
    while (gate->load() && lowered < 100000) {
        LowerLineGate();
        lowered++;
        if (gate->load()) {
            EXPECT_EQ(CountThreads(), threads) << "no ticker while the gate stays up";
        }
    }
    ASSERT_EQ(gate->load(), 0) << "the gate never went down";
    EXPECT_GT(lowered, 100) << "a short run's lines all pass the gate";
    int running = CountThreads();
    EXPECT_GT(running, threads) << "the ticker runs from the first lowered gate on";

    ASSERT_TRUE(GateRises(gate)) << "a due pump raises the gate";
    // Left up for several periods (the script waits in a command): the ticker sleeps until the hook lowers
    // the gate, and is then on time for the next pump again.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * LINEGATE_PERIOD_MS));
    LowerLineGate();
    ScheduleLineGate(GetMonotonicMicros() + 1000);
    EXPECT_TRUE(GateRises(gate)) << "the ticker woke for the lowered gate";

    StopLineGate();
    EXPECT_TRUE(PollUntil([running] { return CountThreads() == running - 1; }));
    LowerLineGate();
}

std::vector<pid_t> Threads() {
    std::vector<pid_t> tids;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') tids.push_back(pid_t(std::atoi(e->d_name)));
        closedir(d);
    }
    return tids;
}

// The times a thread gave up the processor of its own accord (each wait that ended), as the kernel counts
// them.
long Waits(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
    long count = -1;
    if (FILE *f = std::fopen(path, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0) count = std::atol(line + 24);
        std::fclose(f);
    }
    return count;
}

class LineGateWaits : public EventTest {
  public:
    void SetUp() override {
        EventTest::SetUp();
        ASSERT_EQ(InitTimerLock(), 0);
        ASSERT_EQ(StartTimerThread(), 0);
    }
    void TearDown() override {
        StopLineGate();
        FreeTimerLists(vm);
        FreeTimerLock();
        EventTest::TearDown();
    }
    // A script line as the VM runs it: the hook only while the gate is up.
    void Line() {
        int code = 0;
        if (gate->load()) EventLineHook(vm, nullptr, &code);
        ASSERT_EQ(code, 0);
    }
    const std::atomic<uint8_t> *gate = nullptr;
};

// A script that computed for a while (the ticker runs) and then polls between waits, as a loop asking
// whether a video still plays does: the waits pump events themselves, so nothing is due for the ticker
// meanwhile and it sleeps; a pump every 10 ms would wake it twice per wait.
TEST_F(LineGateWaits, TheTickerSleepsWhileTheScriptPollsBetweenWaits) {
    std::vector<pid_t> before = Threads();
    gate = StartLineGate();
    uint64_t until = GetMonotonicMicros() + 30000;
    while (GetMonotonicMicros() < until)
        Line();
    pid_t ticker = 0;
    for (pid_t tid : Threads())
        if (std::find(before.begin(), before.end(), tid) == before.end()) ticker = tid;
    ASSERT_NE(ticker, 0) << "a computing script has a ticker";

    const long waits = Waits(ticker);
    for (int turn = 0; turn < 10; turn++) {
        for (int line = 0; line < 4; line++)
            Line();
        ASSERT_EQ(Sleep(vm, 20), 0);
    }
    // A ticker pumping every 10 ms would wait about 20 times here; a few more than none come from a
    // loaded machine (a lock the script thread held for a moment counts as a wait too).
    EXPECT_LE(Waits(ticker) - waits, 6);

    // Computing again for 100 ms, the script is pumped by the ticker again once its first lines passed.
    until = GetMonotonicMicros() + 100000;
    int raised = 0;
    for (int line = 0; GetMonotonicMicros() < until; line++) {
        raised += line >= 1000 && gate->load();
        Line();
    }
    EXPECT_GE(raised, 3);
}

}  // namespace
}  // namespace qv
