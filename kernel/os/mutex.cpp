/*
 * Wraps a recursive pthread mutex in a heap record, so that callers hold only an opaque pointer
 * that is good from CreateMutex until FreeMutex.
 */
#include "kernel/os/mutex.h"

#include <pthread.h>

#include "kernel/os/memory.h"

namespace qv {

struct qvos_mutex {
    pthread_mutex_t lock;
};

qvos_mutex *CreateMutex() {
    auto *mutex = static_cast<qvos_mutex *>(AllocateMemory(sizeof(qvos_mutex), 1));
    if (!mutex) return nullptr;
    pthread_mutexattr_t attr;
    int err = pthread_mutexattr_init(&attr);
    if (err == 0) {
        err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (err == 0) err = pthread_mutex_init(&mutex->lock, &attr);
        // The attributes matter only during pthread_mutex_init and do not affect the finished
        // mutex, so they go whether or not the steps above worked.
        pthread_mutexattr_destroy(&attr);
    }
    // A mutex that failed to initialise must never be handed out: locking it would be undefined.
    if (err != 0) {
        FreeMemory(mutex);
        return nullptr;
    }
    return mutex;
}

void FreeMutex(qvos_mutex *mutex) {
    if (!mutex) return;
    pthread_mutex_destroy(&mutex->lock);
    FreeMemory(mutex);
}

void LockMutex(qvos_mutex *mutex) {
    pthread_mutex_lock(&mutex->lock);
}

void UnlockMutex(qvos_mutex *mutex) {
    pthread_mutex_unlock(&mutex->lock);
}

}  // namespace qv
