/*
 * Keeps input events in one singly linked list, oldest first, behind a recursive mutex whose
 * pointer is also the sign that a queue exists. PostEvent stamps an event and appends it,
 * FetchEvent reads by position without unlinking, and FreeEvents takes entries off the front.
 * PurgeOldEvents counts the expired entries and leaves their removal to FreeEvents. InitEventQueue
 * has to run before posts are accepted. At the end FreeEventQueue empties the list while the mutex
 * still exists, and FreeEventQueueMutex comes after it.
 */
#include "kernel/eventqueue.h"

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"

namespace qv {

std::atomic<int32_t> EventTimeout{60000};

namespace {

// Atomic because a poster must load the pointer before it can hold any lock; NULL makes PostEvent
// refuse.
std::atomic<qvos_mutex *> QueueMutex{nullptr};
std::atomic<const eventqueueopsinfo *> QueueOps{nullptr};
std::atomic<const eventclockinfo *> QueueClock{nullptr};
queuedeventinfo *Head;  // under the queue mutex
bool QueueOn;           // under the queue mutex

void FreeBuiltinEventData(vmstateinfo *, int32_t type, void *data) {
    // Type 31 is still freed here, type 32 is not: blocks from EVENT_PLUGIN upwards are left to
    // installed ops.
    if (type < EVENT_PLUGIN) FreeMemory(data);
}

constexpr eventqueueopsinfo BuiltinOps = {FreeBuiltinEventData};
constexpr eventclockinfo SystemClock = {GetMonotonicMicros, GetTimeSeconds};

const eventqueueopsinfo &Ops() {
    const eventqueueopsinfo *ops = QueueOps.load(std::memory_order_acquire);
    return ops ? *ops : BuiltinOps;
}

const eventclockinfo &Clock() {
    const eventclockinfo *clock = QueueClock.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock;
}

// The seconds are widened before multiplying, since a 32-bit product would overflow after about
// 4294 seconds. 5 s and 250000 µs give 5250000.
uint64_t StampMicros(const qvos_timeval &time) {
    return static_cast<uint64_t>(time.seconds) * 1000000u + time.microseconds;
}

}  // namespace

void SetEventQueueOps(const eventqueueopsinfo *ops) {
    QueueOps.store(ops, std::memory_order_release);
}

void SetEventQueueClock(const eventclockinfo *clock) {
    QueueClock.store(clock, std::memory_order_release);
}

int InitEventQueue() {
    qvos_mutex *mutex = QueueMutex.load(std::memory_order_acquire);
    // A later call reuses the existing mutex and merely switches the queue on again, so threads
    // that already loaded the pointer keep a valid one.
    if (!mutex) {
        mutex = CreateMutex();
        if (!mutex) return ERR_SEMAPHORE;
        QueueMutex.store(mutex, std::memory_order_release);
    }
    LockMutex(mutex);
    QueueOn = true;
    UnlockMutex(mutex);
    return 0;
}

void FreeEventQueue(vmstateinfo *vm) {
    qvos_mutex *mutex = QueueMutex.load(std::memory_order_acquire);
    if (!mutex) return;
    LockMutex(mutex);
    // Emptying and switching off happen under one lock, so no other thread can post in between and
    // leave an event behind. Lock is 0 because the mutex is already held.
    FreeEvents(vm, -1, 0);
    QueueOn = false;
    UnlockMutex(mutex);
}

void FreeEventQueueMutex() {
    FreeMutex(QueueMutex.exchange(nullptr, std::memory_order_acq_rel));
}

int PostEvent(displayarrayinfo *display, int32_t type, int32_t value1, int32_t value2, int32_t value3,
              void *data) {
    qvos_mutex *mutex = QueueMutex.load(std::memory_order_acquire);
    if (!mutex) return 0;
    LockMutex(mutex);
    if (!QueueOn) {
        UnlockMutex(mutex);
        return 0;
    }
    // The walk does two jobs: it ends on the NULL link where the new event goes (Head itself when
    // the list is empty), and on the way it turns older resizes of the same display into
    // EVENT_NONE. Those entries stay linked, so the positions of other events do not shift.
    queuedeventinfo **link = &Head;
    for (; *link; link = &(*link)->next) {
        queuedeventinfo *queued = *link;
        if (type == EVENT_RESIZE && queued->type == EVENT_RESIZE && queued->display == display)
            queued->type = EVENT_NONE;
    }
    auto *event = static_cast<queuedeventinfo *>(AllocateMemory(sizeof(queuedeventinfo), 1));
    if (!event) {
        UnlockMutex(mutex);
        return -1;
    }
    event->type = type;
    event->value1 = value1;
    event->value2 = value2;
    event->value3 = value3;
    event->display = display;
    event->data = data;
    const eventclockinfo &clock = Clock();
    event->seconds = clock.Seconds();
    // Split into whole seconds and the rest: 12345678 µs becomes 12 s and 345678 µs.
    uint64_t now = clock.MonotonicMicros();
    event->time.seconds = static_cast<uint32_t>(now / 1000000u);
    event->time.microseconds = static_cast<uint32_t>(now % 1000000u);
    *link = event;
    UnlockMutex(mutex);
    return 1;
}

void LockEventQueue() {
    if (qvos_mutex *mutex = QueueMutex.load(std::memory_order_acquire)) LockMutex(mutex);
}

void UnlockEventQueue() {
    if (qvos_mutex *mutex = QueueMutex.load(std::memory_order_acquire)) UnlockMutex(mutex);
}

int FetchEvent(vmstateinfo *, int n, inputeventinfo *event, int takedata) {
    if (n < 0) return 0;
    // The caller holds the mutex across its walk; taking it again (it is recursive) keeps a careless
    // caller from reading the list while another thread appends.
    LockEventQueue();
    queuedeventinfo *queued = Head;
    for (int i = 0; queued && i < n; i++)
        queued = queued->next;
    if (!queued) {
        UnlockEventQueue();
        return 0;
    }
    event->display = queued->display;
    event->type = queued->type;
    event->data = queued->data;
    // With the pointer cleared, FreeEvents skips the data callback for this entry, so the block is
    // not freed a second time.
    if (takedata) queued->data = nullptr;
    event->seconds = queued->seconds;
    event->time = queued->time;
    // Only the slots that belong to the type are written; the record's other slots keep what the
    // caller had in them.
    switch (queued->type) {
        case 1:
        case 2:
        case 16:  // mouse buttons
            event->x = queued->value1;
            event->y = queued->value2;
            event->state = queued->value3;
            break;
        case 14:
        case 22:  // drop and touch
            event->x = queued->value1;
            event->y = queued->value2;
            break;
        case 3:
        case 28:
        case 29:  // keys and text input
            event->state = queued->value1;
            event->code = queued->value2;
            event->code2 = queued->value3;
            break;
        case 26:  // menu item
            event->state = queued->value3;
            break;
        default:
            break;
    }
    UnlockEventQueue();
    // The result doubles as the next position to ask for, so a walk can feed it back in until it
    // gets 0.
    return n + 1;
}

void FreeEvents(vmstateinfo *vm, int count, int lock) {
    if (count < -1) return;
    if (lock) LockEventQueue();
    const eventqueueopsinfo &ops = Ops();
    // count + 1 computed unsigned so that INT32_MAX cannot overflow; -1 frees all.
    uint64_t left = count == -1 ? UINT64_MAX : static_cast<uint64_t>(count) + 1;
    for (; left > 0 && Head; left--) {
        queuedeventinfo *event = Head;
        // The event leaves the list before its data is freed, so a callback that uses the queue
        // finds a consistent list without it.
        Head = event->next;
        if (event->data) ops.FreeEventData(vm, event->type, event->data);
        FreeMemory(event);
    }
    if (lock) UnlockEventQueue();
}

void PurgeOldEvents(vmstateinfo *vm) {
    qvos_mutex *mutex = QueueMutex.load(std::memory_order_acquire);
    int32_t timeout = EventTimeout.load(std::memory_order_relaxed);
    if (!mutex || timeout < 0) return;
    LockMutex(mutex);
    uint64_t now = Clock().MonotonicMicros();
    int old = 0;
    for (queuedeventinfo *event = Head; event; event = event->next) {
        uint64_t stamp = StampMicros(event->time);
        // A stamp that is not in the past counts as age 0, as the unsigned difference would
        // otherwise wrap to a huge age. Whole milliseconds are compared: with a time-out of 60000,
        // an age of 60000999 µs is 60000 ms and the event stays.
        uint64_t age = now > stamp ? (now - stamp) / 1000u : 0;
        // Events are queued in order of arrival, so the first one young enough ends the search.
        if (age <= static_cast<uint64_t>(timeout)) break;
        old++;
    }
    // FreeEvents frees one more than its count: three old events are passed as 2.
    if (old > 0) FreeEvents(vm, old - 1, 0);
    UnlockMutex(mutex);
}

void ClearEventDisplay(displayarrayinfo *display) {
    LockEventQueue();
    for (queuedeventinfo *event = Head; event; event = event->next)
        if (event->display == display) event->display = nullptr;
    UnlockEventQueue();
}

}  // namespace qv
