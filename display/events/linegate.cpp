// The line hook's gate: a ticker thread raises it every 10 ms, so that a script line on which no pump is due
// costs the interpreter one flag test instead of a call of the hook and a clock read.
#include "display/events/eventlib.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv {

namespace {

// Raised at first: the first line pumps, as it always did.
std::atomic<uint8_t> LineGate{1};

struct tickerinfo {
    std::mutex lock;
    std::condition_variable stop;
    bool stopping = false;
    std::thread thread;
};

tickerinfo *Ticker = nullptr;

void Tick(tickerinfo *t) {
    std::unique_lock<std::mutex> hold(t->lock);
    while (!t->stop.wait_for(hold, std::chrono::milliseconds(LINEGATE_PERIOD_MS), [t] { return t->stopping; }))
        LineGate.store(1, std::memory_order_relaxed);
}

}  // namespace

const std::atomic<uint8_t> *StartLineGate() {
    LineGate.store(1, std::memory_order_relaxed);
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
    Ticker->stop.notify_one();
    Ticker->thread.join();
    delete Ticker;
    Ticker = nullptr;
}

void RaiseLineGate() {
    LineGate.store(1, std::memory_order_relaxed);
}

void LowerLineGate() {
    LineGate.store(0, std::memory_order_relaxed);
}

}  // namespace qv
