// The program-wide queue of input events (window, mouse, keyboard, wheel, drop and text input). Any thread
// posts under the queue's recursive mutex, each event stamped with its arrival; the event library drains it
// on the script thread. Events nobody fetches are dropped after the event time-out.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/os/timeval.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;

// Event types the queue itself treats specially; the others are the posters' numbering.
enum : int32_t {
    EVENT_NONE = 0,     // a neutralised entry that consumers skip
    EVENT_RESIZE = 5,   // only the newest resize of a display stays live
    EVENT_PLUGIN = 32,  // plug-in types from here: their data is freed by the plug-in's callback
};

struct queuedeventinfo {
    queuedeventinfo *next;  // the next (younger) event
    int32_t type;
    int32_t value1, value2, value3;  // mouse events: x, y and the button state
    qvos_timeval time;               // arrival on the monotonic clock: purging measures ages from it
    double seconds;                  // arrival on the wall clock, handed to consumers
    displayarrayinfo *display;       // NULL when the event belongs to no display (or its display was freed)
    void *data;                      // owned by the event and freed with it
};

// The slots of the event library's event record that FetchEvent fills.
struct inputeventinfo {
    displayarrayinfo *display;
    int32_t type;
    void *data;
    double seconds;
    int32_t x, y, state, code, code2;
    qvos_timeval time;  // arrival on the monotonic clock, as queued
};

// What the queue needs of the libraries above it; they install it. NULL restores the built-in behaviour:
// data of types below EVENT_PLUGIN is freed with FreeMemory.
struct eventqueueopsinfo {
    // Frees the data block of a dropped event by its type (never called with NULL data).
    void (*FreeEventData)(vmstateinfo *vm, int32_t type, void *data);
};
void SetEventQueueOps(const eventqueueopsinfo *ops);

// The clocks that stamp events; tests replace them. NULL restores the system's.
struct eventclockinfo {
    uint64_t (*MonotonicMicros)();
    double (*Seconds)();
};
void SetEventQueueClock(const eventclockinfo *clock);

// Milliseconds after which unfetched events are dropped; negative (-1) keeps them for ever.
extern std::atomic<int32_t> EventTimeout;

// Creates the queue mutex (once) and switches the queue on; 0 or ERR_SEMAPHORE.
int InitEventQueue();
// Frees every queued event with its data and switches the queue off: later posts are refused.
void FreeEventQueue(vmstateinfo *vm);
// At shutdown, once no thread posts any more: frees the mutex.
void FreeEventQueueMutex();

// Appends an event, stamped now; safe from any thread. 1 when queued, 0 when refused (no queue, or queue
// off: the poster keeps its data), -1 when out of memory. Every display's resizes are queued, scaled
// displays' too: the script is told the window's size whatever the picture's.
int PostEvent(displayarrayinfo *display, int32_t type, int32_t value1, int32_t value2, int32_t value3,
              void *data);
// The event library holds the queue mutex across a FetchEvent walk and the FreeEvents that follows.
void LockEventQueue();
void UnlockEventQueue();
// Copies the event at position n (0 = oldest) into the record and returns n + 1, or 0 when there are
// fewer events. With takedata the data block passes to the caller and is no longer freed with the event.
int FetchEvent(vmstateinfo *vm, int n, inputeventinfo *event, int takedata);
// Frees the oldest count + 1 events, or all for -1; lock != 0 takes the mutex, else the caller holds it.
void FreeEvents(vmstateinfo *vm, int count, int lock);
// Drops the events older than EventTimeout.
void PurgeOldEvents(vmstateinfo *vm);
// Detaches the queued events of a display that is about to be freed (their display becomes NULL).
void ClearEventDisplay(displayarrayinfo *display);

}  // namespace qv
