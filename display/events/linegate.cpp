// The line hook's gate: a ticker thread raises it when the built-in pump is due, so that a script line on
// which no pump is due costs the interpreter one flag test instead of a call of the hook and a clock read.
#include "display/events/eventlib.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kernel/os/timeval.h"

namespace qv {

namespace {

// Raised at first: the first line pumps, as it always did.
std::atomic<uint8_t> LineGate{1};
// When the built-in pump is next due, on the monotonic clock in microseconds; 0 = at once.
std::atomic<uint64_t> NextPumpDue{0};

struct tickerinfo {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

tickerinfo *Ticker = nullptr;

// Raises the gate when the pump is due, not on a beat of its own: a beat that came a little before the pump's
// time would have the hook run on every line until then. After a raise it waits at least a period, so that
// a script held in one long command costs it no turns.
void Tick(tickerinfo *t) {
    std::unique_lock<std::mutex> hold(t->lock);
    uint64_t notbefore = 0;
    while (!t->stopping) {
        uint64_t now = GetMonotonicMicros();
        uint64_t due = std::max(NextPumpDue.load(std::memory_order_relaxed), notbefore);
        if (now >= due) {
            LineGate.store(1, std::memory_order_relaxed);
            notbefore = now + LINEGATE_PERIOD_MS * 1000u;
            due = notbefore;
        }
        t->wake.wait_for(hold, std::chrono::microseconds(due - now));
    }
}

}  // namespace

const std::atomic<uint8_t> *StartLineGate() {
    LineGate.store(1, std::memory_order_relaxed);
    NextPumpDue.store(0, std::memory_order_relaxed);
    if (!Ticker) {
        Ticker = new tickerinfo;
        Ticker->thread = std::thread(Tick, Ticker);
    }
    return &LineGate;
}

void StopLineGate() {
    if (!Ticker) return;
    {
        std::lock_guard<std::mutex> hold(Ticker->lock);
        Ticker->stopping = true;
    }
    Ticker->wake.notify_one();
    Ticker->thread.join();
    delete Ticker;
    Ticker = nullptr;
}

void ScheduleLineGate(uint64_t due) {
    NextPumpDue.store(due, std::memory_order_relaxed);
}

void RaiseLineGate() {
    LineGate.store(1, std::memory_order_relaxed);
}

void LowerLineGate() {
    LineGate.store(0, std::memory_order_relaxed);
}

}  // namespace qv
