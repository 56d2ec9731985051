/*
 * Passes a one-shot flag from one thread to another through a condition variable. SetSignal raises
 * the flag under the pair's lock. A waiter takes that lock before it gives up the caller's mutex,
 * and clears the flag when it reports the signal.
 */
#include "kernel/os/signal.h"

#include <pthread.h>

#include <ctime>

#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/thread.h"
#include "kernel/os/timeval.h"

namespace qv {

// The flag lives under a lock of its own, so a signal can never be lost between the consumer's test and
// its wait, whether or not the producer holds the caller's mutex.
struct qvos_signalinfo {
    qvos_condlock pair;
    int flag;  // under pair.lock
};

qvos_signalinfo *CreateSignal() {
    auto *signal = static_cast<qvos_signalinfo *>(AllocateMemory(sizeof(qvos_signalinfo), 1));
    if (!signal) return nullptr;
    // Monotonic, to match the clock of the deadline WaitSignalTimed passes.
    if (InitCondLock(&signal->pair, 1) != 0) {
        FreeMemory(signal);
        return nullptr;
    }
    return signal;
}

void FreeSignal(qvos_signalinfo *signal) {
    if (!signal) return;
    DestroyCondLock(&signal->pair);
    FreeMemory(signal);
}

void SetSignal(qvos_signalinfo *signal) {
    pthread_mutex_lock(&signal->pair.lock);
    signal->flag = 1;
    pthread_cond_signal(&signal->pair.cond);
    pthread_mutex_unlock(&signal->pair.lock);
}

int WaitSignal(qvos_signalinfo *signal, qvos_mutex *mutex) {
    pthread_mutex_lock(&signal->pair.lock);
    UnlockMutex(mutex);
    while (!signal->flag)
        pthread_cond_wait(&signal->pair.cond, &signal->pair.lock);
    signal->flag = 0;
    // Dropped before the mutex is retaken: a producer calling SetSignal with that mutex held would
    // otherwise deadlock with this thread.
    pthread_mutex_unlock(&signal->pair.lock);
    LockMutex(mutex);
    return 0;
}

int WaitSignalTimed(int milliseconds, qvos_signalinfo *signal, qvos_mutex *mutex, qvos_threadinfo *thread) {
    const timespec deadline = MonotonicDeadline(milliseconds > 0 ? uint64_t(milliseconds) * 1000u : 0);
    pthread_mutex_lock(&signal->pair.lock);
    UnlockMutex(mutex);
    int timedout = 0;
    while (!signal->flag && !timedout && !(thread && CheckThreadQuit(thread)))
        timedout = pthread_cond_timedwait(&signal->pair.cond, &signal->pair.lock, &deadline) != 0;
    int result = 0;
    // Quit wins over a set flag and leaves it set. The flag, not timedout, decides the rest, so a
    // signal arriving just as time runs out still gives 2.
    if (thread && CheckThreadQuit(thread)) {
        result = 1;
    } else if (signal->flag) {
        signal->flag = 0;
        result = 2;
    }
    pthread_mutex_unlock(&signal->pair.lock);
    LockMutex(mutex);
    return result;
}

}  // namespace qv
