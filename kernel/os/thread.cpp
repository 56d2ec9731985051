/*
 * Starts and joins pthreads at two levels. CreatePriorityThread and JoinThread handle a bare
 * thread; CreateThread builds a worker on top of them, with RunWorker as the entry and a shared
 * record as its argument. The owner sleeps in CreateThread until started is set, by a report from
 * the worker or by RunWorker once the entry has returned. Later the owner may ask for a stop
 * through the atomic quit flag, and FreeThread sets end, joins the worker and only then destroys
 * the record.
 */
#include "kernel/os/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <new>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

struct qvos_thread {
    pthread_t id;
    threadentryfunc entry;
    void *argument;
};

struct qvos_threadinfo {
    qvos_thread *thread;
    qvos_condlock start;  // started (worker to owner) and end (owner to worker)
    threadentryfunc entry;
    void *userdata;
    int32_t result;   // under start.lock
    int32_t started;  // under start.lock
    int32_t end;      // under start.lock
    std::atomic<int32_t> quit;
};

static void *RunThread(void *p) {
    auto *thread = static_cast<qvos_thread *>(p);
    thread->entry(thread->argument);
    return nullptr;
}

// Round-robin real-time scheduling; non-zero when the system refuses it.
static int StartRealtimeThread(qvos_thread *thread, int priority) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    int lo = sched_get_priority_min(SCHED_RR), hi = sched_get_priority_max(SCHED_RR);
    sched_param param{};
    // Clamped at both ends: on Linux, where the range is 1 to 99, 100 becomes 99 and -5 becomes 1.
    param.sched_priority = priority < lo ? lo : priority > hi ? hi : priority;
    // Without this the new thread would inherit its creator's scheduling, and the policy and
    // priority set below would be ignored.
    int err = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    if (err == 0) err = pthread_attr_setschedpolicy(&attr, SCHED_RR);
    if (err == 0) err = pthread_attr_setschedparam(&attr, &param);
    if (err == 0) err = pthread_create(&thread->id, &attr, RunThread, thread);
    pthread_attr_destroy(&attr);
    return err;
}

qvos_thread *CreatePriorityThread(threadentryfunc entry, void *argument, int priority) {
    auto *thread = static_cast<qvos_thread *>(AllocateMemory(sizeof(qvos_thread), 1));
    if (!thread) return nullptr;
    // Filled in before the thread exists, since RunThread may read them before pthread_create
    // returns.
    thread->entry = entry;
    thread->argument = argument;
    int err = priority != 0 ? StartRealtimeThread(thread, priority) : -1;
    if (err != 0) err = pthread_create(&thread->id, nullptr, RunThread, thread);
    if (err != 0) {
        FreeMemory(thread);
        return nullptr;
    }
    return thread;
}

void JoinThread(qvos_thread *thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    FreeMemory(thread);
}

int InitCondLock(qvos_condlock *pair, int monotonic) {
    pthread_condattr_t attr;
    int conderr = pthread_condattr_init(&attr);
    if (conderr == 0) {
        if (monotonic) conderr = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        if (conderr == 0) conderr = pthread_cond_init(&pair->cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    int lockerr = pthread_mutex_init(&pair->lock, nullptr);
    if (lockerr == 0 && conderr == 0) return 0;
    // At most one of the two is ready here; it is undone so that the caller need only free the
    // storage.
    if (lockerr == 0) pthread_mutex_destroy(&pair->lock);
    if (conderr == 0) pthread_cond_destroy(&pair->cond);
    return -1;
}

void DestroyCondLock(qvos_condlock *pair) {
    pthread_cond_destroy(&pair->cond);
    pthread_mutex_destroy(&pair->lock);
}

static void DestroyThreadRecord(qvos_threadinfo *record) {
    DestroyCondLock(&record->start);
    record->~qvos_threadinfo();
    FreeMemory(record);
}

// Runs the worker's entry. An entry that returns without reporting its start would leave the owner waiting
// for ever: count that as a failed start.
static void RunWorker(void *p) {
    auto *record = static_cast<qvos_threadinfo *>(p);
    record->entry(record);
    pthread_mutex_lock(&record->start.lock);
    if (!record->started) {
        if (record->result == 0) record->result = ERR_THREAD;
        record->started = 1;
        pthread_cond_broadcast(&record->start.cond);
    }
    pthread_mutex_unlock(&record->start.lock);
}

qvos_threadinfo *CreateThread(const char *, threadentryfunc entry, void *userdata, int priority) {
    void *block = AllocateMemory(sizeof(qvos_threadinfo), 1);
    if (!block) return nullptr;
    auto *record = new (block) qvos_threadinfo{};
    record->entry = entry;
    record->userdata = userdata;
    if (InitCondLock(&record->start, 0) != 0) {
        // DestroyThreadRecord would be wrong here, as it also destroys the pair that was never set
        // up.
        record->~qvos_threadinfo();
        FreeMemory(record);
        return nullptr;
    }
    record->thread = CreatePriorityThread(RunWorker, record, priority);
    if (!record->thread) {
        DestroyThreadRecord(record);
        return nullptr;
    }
    pthread_mutex_lock(&record->start.lock);
    // The same condition also announces end, so the wait loops on started instead of trusting a
    // wake-up.
    while (!record->started)
        pthread_cond_wait(&record->start.cond, &record->start.lock);
    int32_t result = record->result;
    pthread_mutex_unlock(&record->start.lock);
    if (result != 0) {
        FreeThread(record);  // also releases a failed worker that waits for the end
        return nullptr;
    }
    return record;
}

void SignalThreadQuit(qvos_threadinfo *record) {
    // Wakes nobody: a worker blocked on a condition of its own sees the request only after the
    // owner wakes it as well.
    record->quit.store(1, std::memory_order_release);
}

void FreeThread(qvos_threadinfo *record) {
    if (!record) return;
    pthread_mutex_lock(&record->start.lock);
    // Must come before the join, since a worker in WaitThreadEnd returns only once end is set.
    // This does not set quit, so a worker looping on CheckThreadQuit needs SignalThreadQuit first.
    record->end = 1;
    pthread_cond_broadcast(&record->start.cond);
    pthread_mutex_unlock(&record->start.lock);
    JoinThread(record->thread);
    // RunWorker still uses start.lock after the entry returns, so the record has to outlive the
    // join.
    DestroyThreadRecord(record);
}

qvos_threadinfo *GetThreadFromArg(void *argument) {
    return static_cast<qvos_threadinfo *>(argument);
}

void InitThread() {}

void *GetThreadUserData(qvos_threadinfo *record) {
    return record->userdata;
}

void ReportThreadStarted(qvos_threadinfo *record) {
    pthread_mutex_lock(&record->start.lock);
    record->started = 1;
    pthread_cond_broadcast(&record->start.cond);
    pthread_mutex_unlock(&record->start.lock);
}

void ReportThreadResult(qvos_threadinfo *record, int32_t result) {
    pthread_mutex_lock(&record->start.lock);
    record->result = result;
    // A result of 0 is stored but does not release the owner; ReportThreadStarted does that. An
    // entry that reports only 0 and returns is turned into ERR_THREAD by RunWorker.
    if (result != 0) {
        record->started = 1;
        pthread_cond_broadcast(&record->start.cond);
    }
    pthread_mutex_unlock(&record->start.lock);
}

int CheckThreadQuit(qvos_threadinfo *record) {
    return record->quit.load(std::memory_order_acquire);
}

void WaitThreadEnd(qvos_threadinfo *record) {
    pthread_mutex_lock(&record->start.lock);
    while (!record->end)
        pthread_cond_wait(&record->start.cond, &record->start.lock);
    pthread_mutex_unlock(&record->start.lock);
}

}  // namespace qv
