// One-shot signals between a producer and a consumer thread (audio and video): a flag and a condition.
#pragma once

namespace qv {

struct qvos_mutex;
struct qvos_threadinfo;
struct qvos_signalinfo;

// A signal with its flag clear; NULL when out of memory.
qvos_signalinfo *CreateSignal();
// Destroys and frees a signal nobody waits on; NULL does nothing.
void FreeSignal(qvos_signalinfo *signal);
// Sets the flag and wakes one waiter. A signal set before the wait counts.
void SetSignal(qvos_signalinfo *signal);
// Called with the caller's mutex held (once): releases it while waiting until the flag is set, clears the
// flag, takes the mutex again and returns 0.
int WaitSignal(qvos_signalinfo *signal, qvos_mutex *mutex);
// As WaitSignal, but for at most milliseconds (monotonic) and watching a worker's quit request (thread may
// be NULL): 1 quit requested (the owner sets the signal after asking), 2 the signal came (its flag is
// cleared), 0 the time ran out.
int WaitSignalTimed(int milliseconds, qvos_signalinfo *signal, qvos_mutex *mutex, qvos_threadinfo *thread);

}  // namespace qv
