// Threads for the whole program: plain joinable threads with an optional real-time priority, and worker
// threads with a start handshake, a quit request and an orderly join. Nothing here touches the VM.
#pragma once
#include <pthread.h>

#include <cstdint>

namespace qv {

using threadentryfunc = void (*)(void *argument);

struct qvos_thread;
struct qvos_threadinfo;

// Starts a joinable thread running entry(argument). Priority 0 uses the system's default attributes; any
// other asks for the round-robin real-time policy at min(priority, the policy's maximum) and falls back to
// the default when the system refuses it (unprivileged processes). NULL when no thread can be created.
qvos_thread *CreatePriorityThread(threadentryfunc entry, void *argument, int priority);
// Waits for the thread to end and frees its handle; NULL does nothing.
void JoinThread(qvos_thread *thread);

// Owner side of a worker. CreateThread starts entry(record) and waits until the worker reports that it
// started; a worker that reports a failure (or returns without reporting) is joined, its record freed, and
// the result is NULL, as it is when no memory or thread is available. Callers report ERR_THREAD.
// The name only labels the thread.
qvos_threadinfo *CreateThread(const char *name, threadentryfunc entry, void *userdata, int priority);
// Asks the worker to stop; it sees the request through CheckThreadQuit.
void SignalThreadQuit(qvos_threadinfo *record);
// Lets the worker end, joins it and frees the record; NULL does nothing.
void FreeThread(qvos_threadinfo *record);

// A mutex with its condition variable, as the worker, signal and timer records keep them (kernel/os only).
struct qvos_condlock {
    pthread_mutex_t lock;
    pthread_cond_t cond;
};
// 0 when both are ready; monotonic != 0 measures timed waits on the monotonic clock. On failure nothing is
// left to destroy.
int InitCondLock(qvos_condlock *pair, int monotonic);
void DestroyCondLock(qvos_condlock *pair);

// Worker side, called from the entry function.
qvos_threadinfo *GetThreadFromArg(void *argument);
// Per-thread start hook at the top of an entry; nothing to do on this platform.
void InitThread();
void *GetThreadUserData(qvos_threadinfo *record);
// Start handshake: success, or (result != 0) failure, after which the entry returns.
void ReportThreadStarted(qvos_threadinfo *record);
void ReportThreadResult(qvos_threadinfo *record, int32_t result);
// Non-zero once the owner has asked the worker to stop.
int CheckThreadQuit(qvos_threadinfo *record);
// Blocks until the owner is ready to join (FreeThread); a worker calls it before returning.
void WaitThreadEnd(qvos_threadinfo *record);

}  // namespace qv
