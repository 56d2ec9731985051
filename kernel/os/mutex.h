// Recursive mutexes: the owner may lock again, and each lock needs its own unlock. Callable from any thread.
#pragma once

namespace qv {

struct qvos_mutex;

// NULL when out of memory or when the system cannot set one up; callers report ERR_MEM or ERR_SEMAPHORE.
qvos_mutex *CreateMutex();
// Destroys and frees an unlocked mutex; NULL does nothing.
void FreeMutex(qvos_mutex *mutex);
// Blocks until the calling thread owns the mutex (at once when it owns it already).
void LockMutex(qvos_mutex *mutex);
// Releases one level of ownership.
void UnlockMutex(qvos_mutex *mutex);

}  // namespace qv
