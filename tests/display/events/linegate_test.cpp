// The line hook's gate: a short run lets every line through and starts no ticker thread; a longer one
// starts it, and the ticker raises the gate when the pump is due, also after it slept while the gate was up.
#include <chrono>
#include <thread>

#include "display/events/eventlib.h"
#include "kernel/os/timeval.h"
#include "tests/kernel/os/taskprobe.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
