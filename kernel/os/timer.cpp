#include "kernel/os/timer.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/thread.h"
#include "kernel/os/timeval.h"

namespace qv {

struct qvos_timerinfo {
    qvos_timerinfo *next;
    int32_t kind;
    qvidinfo id;
    int32_t fired;
    uint64_t deadline;  // monotonic microseconds; UINT64_MAX once a time-out has fired
    uint64_t period;    // microseconds, intervals only
};

namespace {

constexpr uint64_t NEVER = UINT64_MAX;
constexpr int SOUNDPOLLPERIOD = 20;
constexpr int TIMERTHREADPRIORITY = 100;

// A waiting Sleep: lives on its caller's stack, linked into the service while it waits.
struct sleeperinfo {
    sleeperinfo *next;
    uint64_t deadline;
    std::atomic<int> done;
};

struct timerserviceinfo {
    qvos_condlock pair;  // the timer list lock (guards everything below but thread) and the thread's wake-up
    qvos_timerinfo *head;
    sleeperinfo *sleepers;
    qvos_threadinfo *thread;  // script thread only
    int32_t wanted;           // started and not stopped: the thread runs once there is something to time
};

timerserviceinfo *Service;
std::atomic<const timereventsinfo *> Events{nullptr};
std::atomic<timerclockfunc> Clock{nullptr};
int SoundPollSlots[2];
const qvidinfo SoundPollId = {0, reinterpret_cast<void *>(1)};

uint64_t Now() {
    timerclockfunc clock = Clock.load(std::memory_order_acquire);
    return clock ? clock() : GetMonotonicMicros();
}

uint64_t MillisToMicros(int milliseconds) {
    return milliseconds > 0 ? static_cast<uint64_t>(milliseconds) * 1000u : 0;
}

bool SameId(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

// Takes a record out of a singly linked list; nothing when it is not there.
template <typename T>
void Unlink(T **head, T *record) {
    for (T **link = head; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

qvos_timerinfo *FindLocked(timerserviceinfo *s, int32_t kind, const qvidinfo &id) {
    for (qvos_timerinfo *node = s->head; node; node = node->next)
        if (node->kind == kind && SameId(node->id, id)) return node;
    return nullptr;
}

// Marks what is due at now and re-arms it; returns true when anything fired. next gets the earliest
// deadline still ahead. An interval that missed several periods fires once and keeps its phase.
bool FireDueTimers(timerserviceinfo *s, uint64_t now, uint64_t *next) {
    bool fired = false;
    *next = NEVER;
    for (qvos_timerinfo *node = s->head; node; node = node->next) {
        if (node->deadline <= now) {
            node->fired = 1;
            fired = true;
            if (node->kind == TIMER_INTERVAL) {
                uint64_t missed = (now - node->deadline) / node->period;
                node->deadline += (missed + 1) * node->period;
            } else {
                node->deadline = NEVER;
            }
        }
        if (node->deadline < *next) *next = node->deadline;
    }
    for (sleeperinfo **link = &s->sleepers; *link;) {
        sleeperinfo *sleeper = *link;
        if (sleeper->deadline <= now) {
            *link = sleeper->next;
            sleeper->done.store(1, std::memory_order_release);
            fired = true;
            continue;
        }
        if (sleeper->deadline < *next) *next = sleeper->deadline;
        link = &sleeper->next;
    }
    return fired;
}

// Waits (lock held) until the deadline on the service clock or a wake-up. The clock may be injected, so
// the wait is measured on the system's monotonic clock from the distance left.
void WaitForDeadline(timerserviceinfo *s, uint64_t now, uint64_t deadline) {
    if (deadline == NEVER) {
        pthread_cond_wait(&s->pair.cond, &s->pair.lock);
        return;
    }
    const timespec until = MonotonicDeadline(deadline - now);
    pthread_cond_timedwait(&s->pair.cond, &s->pair.lock, &until);
}

void WakeEventLoop() {
    const timereventsinfo *events = Events.load(std::memory_order_acquire);
    if (events && events->ForceEventLoopIteration) events->ForceEventLoopIteration();
}

void RunTimerThread(void *argument) {
    qvos_threadinfo *self = GetThreadFromArg(argument);
    InitThread();
    auto *s = static_cast<timerserviceinfo *>(GetThreadUserData(self));
    ReportThreadStarted(self);
    pthread_mutex_lock(&s->pair.lock);
    while (!CheckThreadQuit(self)) {
        uint64_t now = Now(), next;
        if (FireDueTimers(s, now, &next)) {
            // Never call out while holding the list lock.
            pthread_mutex_unlock(&s->pair.lock);
            WakeEventLoop();
            pthread_mutex_lock(&s->pair.lock);
            continue;
        }
        WaitForDeadline(s, now, next);
    }
    pthread_mutex_unlock(&s->pair.lock);
    WaitThreadEnd(self);
}

}  // namespace

void SetTimerEvents(const timereventsinfo *events) {
    Events.store(events, std::memory_order_release);
}

void SetTimerClock(timerclockfunc clock) {
    Clock.store(clock, std::memory_order_release);
}

void WakeTimerThread() {
    timerserviceinfo *s = Service;
    if (!s) return;
    pthread_mutex_lock(&s->pair.lock);
    pthread_cond_broadcast(&s->pair.cond);
    pthread_mutex_unlock(&s->pair.lock);
}

int InitTimerLock() {
    if (Service) return 0;
    auto *s = static_cast<timerserviceinfo *>(AllocateMemory(sizeof(timerserviceinfo), 1));
    if (!s) return ERR_SEMAPHORE;
    if (InitCondLock(&s->pair, 1) != 0) {
        FreeMemory(s);
        return ERR_SEMAPHORE;
    }
    Service = s;
    return 0;
}

void FreeTimerLock() {
    timerserviceinfo *s = Service;
    if (!s) return;
    StopTimerThread();
    Service = nullptr;
    DestroyCondLock(&s->pair);
    FreeMemory(s);
}

namespace {

// The thread of a started service, made when the first timer or wait needs it: a run that times nothing
// starts none. Script thread only.
int RunWantedThread(timerserviceinfo *s) {
    if (!s->wanted || s->thread) return 0;
    s->thread = CreateThread("Quarvelle timer", RunTimerThread, s, TIMERTHREADPRIORITY);
    return s->thread ? 0 : ERR_THREAD;
}

}  // namespace

int StartTimerThread() {
    timerserviceinfo *s = Service;
    if (!s) return ERR_TIMER;
    s->wanted = 1;
    // Timers added before the start fire once it runs.
    pthread_mutex_lock(&s->pair.lock);
    bool waiting = s->head != nullptr;
    pthread_mutex_unlock(&s->pair.lock);
    return waiting ? RunWantedThread(s) : 0;
}

void StopTimerThread() {
    timerserviceinfo *s = Service;
    if (!s) return;
    s->wanted = 0;
    if (s->thread) {
        SignalThreadQuit(s->thread);
        WakeTimerThread();
        FreeThread(s->thread);
        s->thread = nullptr;
    }
    FreeTimers();
}

int ControlTimer(int operation, const qvidinfo *id, int milliseconds) {
    if (operation < TIMEROP_ADDINTERVAL || operation > TIMEROP_CHANGEINTERVAL) return 0;
    timerserviceinfo *s = Service;
    if (!s) return ERR_TIMER;
    bool periodic = operation == TIMEROP_ADDINTERVAL || operation == TIMEROP_CHANGEINTERVAL;
    if (periodic && milliseconds < 1) return ERR_TIMER;  // a period of 0 would fire without end
    uint64_t t = MillisToMicros(milliseconds);

    if (operation == TIMEROP_ADDINTERVAL || operation == TIMEROP_ADDTIMEOUT) {
        if (int error = RunWantedThread(s)) return error;
        auto *node = static_cast<qvos_timerinfo *>(AllocateMemory(sizeof(qvos_timerinfo), 1));
        if (!node) return ERR_MEM;
        node->kind = operation == TIMEROP_ADDINTERVAL ? TIMER_INTERVAL : TIMER_TIMEOUT;
        node->id = *id;
        node->period = t;
        pthread_mutex_lock(&s->pair.lock);
        node->deadline = Now() + t;
        qvos_timerinfo **link = &s->head;
        while (*link)
            link = &(*link)->next;
        *link = node;
        pthread_cond_broadcast(&s->pair.cond);
        pthread_mutex_unlock(&s->pair.lock);
        return 0;
    }

    pthread_mutex_lock(&s->pair.lock);
    if (operation == TIMEROP_CHANGEINTERVAL) {
        if (qvos_timerinfo *node = FindLocked(s, TIMER_INTERVAL, *id)) {
            node->period = t;
            node->deadline = Now() + t;
            pthread_cond_broadcast(&s->pair.cond);
        }
    } else {
        int32_t kind = operation == TIMEROP_REMOVEINTERVAL ? TIMER_INTERVAL : TIMER_TIMEOUT;
        if (qvos_timerinfo *node = FindLocked(s, kind, *id)) {
            Unlink(&s->head, node);
            FreeMemory(node);
        }
    }
    pthread_mutex_unlock(&s->pair.lock);
    return 0;
}

qvos_timerinfo *FindTimer(int32_t kind, const qvidinfo *id, qvos_timerinfo **next) {
    timerserviceinfo *s = Service;
    qvos_timerinfo *node = nullptr;
    if (s) {
        pthread_mutex_lock(&s->pair.lock);
        node = FindLocked(s, kind, *id);
        if (next) *next = node ? node->next : nullptr;
        pthread_mutex_unlock(&s->pair.lock);
    } else if (next) {
        *next = nullptr;
    }
    return node;
}

qvos_timerinfo *GetNextFiredTimer(qvos_timerinfo *node, int32_t *kind, qvidinfo *id) {
    *kind = TIMER_NONE;
    timerserviceinfo *s = Service;
    if (!s) return nullptr;
    qvos_timerinfo *successor = nullptr;
    pthread_mutex_lock(&s->pair.lock);
    qvos_timerinfo *current = s->head;
    if (node) {
        // The cursor may have been removed since it was handed out: never follow a freed node.
        while (current && current != node)
            current = current->next;
    }
    if (current) {
        successor = current->next;
        if (current->fired) {
            *kind = current->kind;
            if (id) *id = current->id;
            current->fired = 0;
            if (current->kind == TIMER_TIMEOUT) {
                Unlink(&s->head, current);
                FreeMemory(current);
            }
        }
    }
    pthread_mutex_unlock(&s->pair.lock);
    return successor;
}

void FreeTimers() {
    timerserviceinfo *s = Service;
    if (!s) return;
    pthread_mutex_lock(&s->pair.lock);
    while (qvos_timerinfo *node = s->head) {
        s->head = node->next;
        FreeMemory(node);
    }
    pthread_mutex_unlock(&s->pair.lock);
}

int StartSoundPollTimer(vmstateinfo *vm, int slot) {
    if (slot != 0 && slot != 1) return ERR_WRONGUSAGE;
    if (!SoundPollSlots[0] && !SoundPollSlots[1]) {
        const timereventsinfo *events = Events.load(std::memory_order_acquire);
        if (!events || !events->CreateInterval) return ERR_TIMER;
        int err = events->CreateInterval(vm, &SoundPollId, SOUNDPOLLPERIOD, 1);
        if (err != 0) return err;
    }
    SoundPollSlots[slot] = 1;
    return 0;
}

int StopSoundPollTimer(vmstateinfo *vm, int slot) {
    if (slot != 0 && slot != 1) return ERR_WRONGUSAGE;
    // Releasing a slot that holds no claim must not delete the interval of the other claimant.
    if (!SoundPollSlots[slot]) return 0;
    SoundPollSlots[slot] = 0;
    if (SoundPollSlots[0] || SoundPollSlots[1]) return 0;
    const timereventsinfo *events = Events.load(std::memory_order_acquire);
    if (!events || !events->DeleteInterval) return ERR_TIMER;
    return events->DeleteInterval(vm, &SoundPollId);
}

namespace {
std::atomic<delayfunction> Delay{nullptr};
}  // namespace

void SetScriptDelay(delayfunction delay) {
    Delay.store(delay, std::memory_order_release);
}

int ScriptDelay(vmstateinfo *vm, int milliseconds) {
    if (milliseconds <= 0) return 0;
    const delayfunction delay = Delay.load(std::memory_order_acquire);
    return delay ? delay(vm, milliseconds) : Sleep(vm, milliseconds);
}

int PollScriptEvents(vmstateinfo *vm) {
    const timereventsinfo *events = Events.load(std::memory_order_acquire);
    if (!events || !events->ProcessPendingEvents) return 0;
    int code = 0;
    if (events->ProcessPendingEvents(vm, 2, &code)) return code != 0 ? code : ERR_USERABORT;
    return 0;
}

int Sleep(vmstateinfo *vm, int milliseconds) {
    if (milliseconds <= 0) return 0;
    timerserviceinfo *s = Service;
    const timereventsinfo *events = Events.load(std::memory_order_acquire);
    // Without a running timer thread nothing would ever end the wait.
    if (!s || !(s->thread || s->wanted) || !events || !events->WaitForPlatformEvent ||
        !events->ProcessPendingEvents)
        return ERR_TIMER;
    if (int error = RunWantedThread(s)) return error;

    sleeperinfo sleeper{};
    pthread_mutex_lock(&s->pair.lock);
    sleeper.deadline = Now() + MillisToMicros(milliseconds);
    sleeper.next = s->sleepers;
    s->sleepers = &sleeper;
    pthread_cond_broadcast(&s->pair.cond);
    pthread_mutex_unlock(&s->pair.lock);

    int result = 0;
    for (;;) {
        int err = events->WaitForPlatformEvent(vm, 0, -1, nullptr);
        if (err != 0) {
            result = err;
            break;
        }
        // Events first: when the wait woke late (a busy machine), a quit that came meanwhile ends it as
        // it would have on time, rather than losing to the deadline that passed too.
        int code = 0;
        if (events->ProcessPendingEvents(vm, 2, &code)) {
            result = code != 0 ? code : ERR_USERABORT;
            break;
        }
        if (sleeper.done.load(std::memory_order_acquire)) break;
    }

    pthread_mutex_lock(&s->pair.lock);
    Unlink(&s->sleepers, &sleeper);  // still linked when the wait ended early
    pthread_mutex_unlock(&s->pair.lock);
    return result;
}

void SleepThread(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec left = {static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

}  // namespace qv
