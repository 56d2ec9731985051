#include "kernel/os/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/os/mutex.h"
#include "tests/kernel/os/taskprobe.h"

namespace qv {
namespace {

// A signal set before the wait makes the wait return at once and is used up by it: a second wait blocks
// until the next SetSignal.
TEST(Signal, SetBeforeWaitCountsOnce) {
    qvos_mutex *mutex = CreateMutex();
    qvos_signalinfo *signal = CreateSignal();
    ASSERT_TRUE(mutex && signal);

    SetSignal(signal);
    LockMutex(mutex);
    EXPECT_EQ(WaitSignal(signal, mutex), 0);
    UnlockMutex(mutex);

    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        tid = CurrentTid();
        LockMutex(mutex);
        WaitSignal(signal, mutex);
        returned = true;
        UnlockMutex(mutex);
    });
    while (tid == 0)
        std::this_thread::yield();
    // The waiter asleep in the kernel with its wait not over: the flag was cleared by the first wait.
    for (char state = 0; state != 'S';) {
        ASSERT_FALSE(returned) << "the second wait did not block";
        state = ThreadState(tid);
        ASSERT_NE(state, 0) << "the kernel does not show thread states";
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned);

    // The producer signals under the consumer's mutex, as the audio and video threads do.
    LockMutex(mutex);
    SetSignal(signal);
    UnlockMutex(mutex);
    waiter.join();
    EXPECT_TRUE(returned);
    FreeSignal(signal);
    FreeMutex(mutex);
}

}  // namespace
}  // namespace qv
