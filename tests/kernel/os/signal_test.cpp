#include "kernel/os/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "kernel/os/mutex.h"
#include "kernel/os/thread.h"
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

    std::promise<pid_t> started;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        started.set_value(CurrentTid());
        LockMutex(mutex);
        WaitSignal(signal, mutex);
        returned = true;
        UnlockMutex(mutex);
    });
    pid_t tid = started.get_future().get();
    // The waiter asleep in the kernel with its wait not over: the flag was cleared by the first wait.
    char state = 0;
    EXPECT_TRUE(PollUntil([&] { return returned || (state = ThreadState(tid)) == 'S' || state == 0; }));
    EXPECT_NE(state, 0) << "the kernel does not show thread states";
    EXPECT_FALSE(returned) << "the second wait did not block";

    // The producer signals under the consumer's mutex, as the audio and video threads do.
    LockMutex(mutex);
    SetSignal(signal);
    UnlockMutex(mutex);
    waiter.join();
    EXPECT_TRUE(returned);
    FreeSignal(signal);
    FreeMutex(mutex);
}

// The timed wait tells a set signal (used up), a quit request of the waiting worker and a time-out apart,
// and gives the caller's mutex back in each case.
TEST(Signal, TimedWaitTellsSignalQuitAndTimeOut) {
    qvos_mutex *mutex = CreateMutex();
    qvos_signalinfo *signal = CreateSignal();
    ASSERT_TRUE(mutex && signal);
    LockMutex(mutex);
    SetSignal(signal);
    EXPECT_EQ(WaitSignalTimed(10000, signal, mutex, nullptr), 2);
    EXPECT_EQ(WaitSignalTimed(5, signal, mutex, nullptr), 0);
    EXPECT_EQ(WaitSignalTimed(0, signal, mutex, nullptr), 0);
    UnlockMutex(mutex);

    struct probe {
        qvos_signalinfo *signal;
        qvos_mutex *mutex;
        std::atomic<int> result{-1};
    } p{signal, mutex};
    qvos_threadinfo *worker = CreateThread(
        "timed waiter",
        [](void *argument) {
            qvos_threadinfo *self = GetThreadFromArg(argument);
            auto *q = static_cast<probe *>(GetThreadUserData(self));
            ReportThreadStarted(self);
            LockMutex(q->mutex);
            q->result = WaitSignalTimed(60000, q->signal, q->mutex, self);
            UnlockMutex(q->mutex);
            WaitThreadEnd(self);
        },
        &p, 0);
    ASSERT_NE(worker, nullptr);
    SignalThreadQuit(worker);
    LockMutex(mutex);
    SetSignal(signal);
    UnlockMutex(mutex);
    FreeThread(worker);
    EXPECT_EQ(p.result, 1);
    FreeSignal(signal);
    FreeMutex(mutex);
}

}  // namespace
}  // namespace qv
