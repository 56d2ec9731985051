// The asynchronous event queue: audio, video and child-program threads append small records, the
// dispatcher takes them out on the script thread in the order they came. Posting never waits on script
// code: the lock is held only while one record is linked or unlinked.
#include <cstdint>
#include <limits>
#include <mutex>

#include "display/events/eventlib.h"
#include "display/events/platformpump.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

struct asynceventinfo {
    asynceventinfo *next;
    int32_t type;
    qvidinfo object;
    int32_t value1, value2;
};

std::mutex AsyncEventLock;
asynceventinfo *AsyncEventQueue = nullptr;  // oldest first; under the lock
asynceventinfo *AsyncEventTail = nullptr;

int32_t Saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

void PostAsyncEvent(int32_t type, const qvidinfo *object, int32_t length, int32_t starts, int32_t extra,
                    int wake) {
    auto *e = static_cast<asynceventinfo *>(AllocateMemory(sizeof(asynceventinfo), 1));
    if (e) {
        e->type = type;
        if (object) e->object = *object;
        // Long sounds played many times overflow 32 bits: the time is worked out wide and clamped.
        int64_t time = (static_cast<int64_t>(starts) - 1) * length;
        if (type == ASYNC_SAMPLEEND) time += extra;
        e->value1 = Saturate(time);
        e->value2 = starts;
        std::lock_guard<std::mutex> hold(AsyncEventLock);
        if (AsyncEventTail)
            AsyncEventTail->next = e;
        else
            AsyncEventQueue = e;
        AsyncEventTail = e;
    }
    if (wake) WakePlatformEventLoop();
}

int PopAsyncEvent(int32_t *type, qvidinfo *object, int32_t *value1, int32_t *value2) {
    asynceventinfo *e;
    {
        std::lock_guard<std::mutex> hold(AsyncEventLock);
        e = AsyncEventQueue;
        if (!e) return 0;
        AsyncEventQueue = e->next;
        if (!AsyncEventQueue) AsyncEventTail = nullptr;
    }
    *type = e->type;
    *object = e->object;
    *value1 = e->value1;
    *value2 = e->value2;
    FreeMemory(e);
    return 1;
}

void FreeAsyncEvents(vmstateinfo *) {
    // Run records belong to the dos library's list, which frees them at its own shutdown.
    std::lock_guard<std::mutex> hold(AsyncEventLock);
    while (asynceventinfo *e = AsyncEventQueue) {
        AsyncEventQueue = e->next;
        FreeMemory(e);
    }
    AsyncEventTail = nullptr;
}

}  // namespace qv
