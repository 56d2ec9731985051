#include "kernel/os/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <thread>

#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "tests/kernel/os/taskprobe.h"

namespace qv {
namespace {

// A worker that starts, then waits on a signal until its owner asks it to quit.
struct workerdata {
    qvos_mutex *mutex;
    qvos_signalinfo *wake;
    void *seenuserdata;
    int loops;
    std::atomic<int> stopped;
    std::atomic<pid_t> tid;
    std::promise<void> inloop;  // set under the mutex as the loop is entered: the worker gives the mutex up
                                // only in its wait
};

void SignalledWorker(void *argument) {
    qvos_threadinfo *self = GetThreadFromArg(argument);
    InitThread();
    auto *data = static_cast<workerdata *>(GetThreadUserData(self));
    data->seenuserdata = data;
    data->tid = CurrentTid();
    ReportThreadStarted(self);
    LockMutex(data->mutex);
    while (!CheckThreadQuit(self)) {
        if (data->loops++ == 0) data->inloop.set_value();
        WaitSignal(data->wake, data->mutex);
    }
    UnlockMutex(data->mutex);
    ReportThreadResult(self, 0);
    data->stopped = 1;
    WaitThreadEnd(self);
}

TEST(WorkerThread, StartsWithHandshakeAndEndsOnRequest) {
    workerdata data{CreateMutex(), CreateSignal(), nullptr, 0, {0}, {0}, {}};
    ASSERT_TRUE(data.mutex && data.wake);

    qvos_threadinfo *worker = CreateThread("test worker", SignalledWorker, &data, 0);
    ASSERT_NE(worker, nullptr);
    // The handshake is over: the worker ran its set-up before CreateThread returned.
    EXPECT_EQ(data.seenuserdata, &data);
    EXPECT_NE(ThreadState(data.tid), 0) << "the worker is not running";

    // Once the worker is in its loop it waits on the signal: the quit request must wake it.
    data.inloop.get_future().wait();
    LockMutex(data.mutex);
    EXPECT_EQ(data.loops, 1);
    SignalThreadQuit(worker);
    SetSignal(data.wake);
    UnlockMutex(data.mutex);
    FreeThread(worker);

    EXPECT_EQ(data.stopped.load(), 1);
    EXPECT_EQ(data.loops, 1);
    EXPECT_TRUE(ThreadGone(data.tid));
    FreeSignal(data.wake);
    FreeMutex(data.mutex);
}

std::atomic<pid_t> FailedTid{0};

void FailsWithResult(void *argument) {
    FailedTid = CurrentTid();
    ReportThreadResult(GetThreadFromArg(argument), 1287);
}

void ReturnsWithoutReport(void *) {
    FailedTid = CurrentTid();
}

// A worker that fails and then waits to be released, as a worker ending normally would.
void FailsThenWaitsForEnd(void *argument) {
    FailedTid = CurrentTid();
    qvos_threadinfo *self = GetThreadFromArg(argument);
    ReportThreadResult(self, 1);
    WaitThreadEnd(self);
}

// Each failed start returns NULL after the worker has ended; its record and thread handle are freed (the
// leak checker watches that).
TEST(WorkerThread, FailedStartReturnsNothing) {
    const struct {
        const char *name;
        threadentryfunc entry;
    } cases[] = {
        {"reports a failure", FailsWithResult},
        {"returns without reporting", ReturnsWithoutReport},
        {"fails, then waits for the end", FailsThenWaitsForEnd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FailedTid = 0;
        EXPECT_EQ(CreateThread(c.name, c.entry, nullptr, 0), nullptr);
        ASSERT_NE(FailedTid.load(), 0);
        EXPECT_TRUE(ThreadGone(FailedTid));
    }
}

struct schedinfo {
    int policy;
    int priority;
};

void RecordSchedule(void *argument) {
    auto *out = static_cast<schedinfo *>(argument);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &out->policy, &param);
    out->priority = param.sched_priority;
}

// Priority 1000 asks for the top of the round-robin range; an unprivileged process is refused that and
// gets a default thread instead of no thread.
TEST(PriorityThread, RunsAtRoundRobinMaximumOrFallsBack) {
    schedinfo seen{-1, -1};
    qvos_thread *thread = CreatePriorityThread(RecordSchedule, &seen, 1000);
    ASSERT_NE(thread, nullptr);
    JoinThread(thread);
    if (seen.policy == SCHED_RR) {
        EXPECT_EQ(seen.priority, sched_get_priority_max(SCHED_RR));
    } else {
        EXPECT_EQ(seen.policy, SCHED_OTHER);
    }

    schedinfo plain{-1, -1};
    thread = CreatePriorityThread(RecordSchedule, &plain, 0);
    ASSERT_NE(thread, nullptr);
    JoinThread(thread);
    EXPECT_EQ(plain.policy, SCHED_OTHER);
    EXPECT_EQ(plain.priority, 0);
}

}  // namespace
}  // namespace qv
