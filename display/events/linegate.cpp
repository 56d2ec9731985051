// The line hook's gate: a ticker thread raises it when the built-in pump is due, so that a script line on
// which no pump is due costs the interpreter one flag test instead of a call of the hook and a clock read.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "display/events/eventlib.h"
#include "kernel/os/timeval.h"

namespace qv {

namespace {

// Raised at first: the first line pumps, as it always did.
std::atomic<uint8_t> LineGate{1};
// When the built-in pump is next due, on the monotonic clock in microseconds; 0 = at once.
std::atomic<uint64_t> NextPumpDue{0};

// Lines the hook runs on before the ticker starts, and again after each wait that pumped events itself.
// Until then the gate stays up and the hook pumps by its own clock, as it would without a gate: a short run
// (an applet that draws and ends) starts no thread, and a script that polls between waits never has the
// ticker time a pump for the few lines it runs.
constexpr uint32_t UNTICKED_LINES = 256;

struct tickerinfo {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

tickerinfo *Ticker = nullptr;
// The script thread's own: whether a gate was started and not stopped, and the lines it let through.
bool GateStarted = false;
uint32_t UntickedLines = 0;
// Set by the ticker when the gate is up and nobody lowered it (the script waits in a command, or something
// keeps it up): it then sleeps until the hook lowers the gate.
std::atomic<bool> TickerIdle{false};

// Raises the gate when the pump is due, not on a beat of its own: a beat that came a little before the pump's
// time would have the hook run on every line until then. While the gate is up (raised, the script waits
// in a command, or something keeps it up) nothing is due: it sleeps until the hook lowers the gate, so
// that a script held in one command or in a wait costs it no turns.
void Tick(tickerinfo *t) {
    std::unique_lock<std::mutex> hold(t->lock);
    while (!t->stopping) {
        // The flag is set before the gate is looked at again and the hook lowers the gate before it looks
        // at the flag (both sequentially consistent), so one of the two sees the other.
        TickerIdle.store(true, std::memory_order_seq_cst);
        if (LineGate.load(std::memory_order_seq_cst)) {
            t->wake.wait(hold, [t] { return t->stopping || !TickerIdle.load(); });
            continue;
        }
        TickerIdle.store(false, std::memory_order_relaxed);
        uint64_t now = GetMonotonicMicros(), due = NextPumpDue.load(std::memory_order_relaxed);
        if (now >= due) {
            LineGate.store(1, std::memory_order_relaxed);
            continue;
        }
        t->wake.wait_for(hold, std::chrono::microseconds(due - now));
    }
}

void StartTicker() {
    auto *t = new tickerinfo;
    try {
        t->thread = std::thread(Tick, t);
    } catch (const std::system_error &) {
        // No thread: the gate stays up and the hook keeps pumping by its own clock.
        delete t;
        return;
    }
    Ticker = t;
}

}  // namespace

const std::atomic<uint8_t> *StartLineGate() {
    LineGate.store(1, std::memory_order_relaxed);
    NextPumpDue.store(0, std::memory_order_relaxed);
    GateStarted = true;
    UntickedLines = 0;
    return &LineGate;
}

void StopLineGate() {
    GateStarted = false;
    if (!Ticker) return;
    {
        std::lock_guard<std::mutex> hold(Ticker->lock);
        Ticker->stopping = true;
    }
    Ticker->wake.notify_one();
    Ticker->thread.join();
    delete Ticker;
    Ticker = nullptr;
    TickerIdle.store(false, std::memory_order_relaxed);
}

void ScheduleLineGate(uint64_t due) {
    NextPumpDue.store(due, std::memory_order_relaxed);
}

void RaiseLineGate() {
    LineGate.store(1, std::memory_order_relaxed);
}

void RestLineGate() {
    if (!GateStarted) return;
    LineGate.store(1, std::memory_order_relaxed);
    UntickedLines = 0;
}

void LowerLineGate() {
    if (GateStarted && UntickedLines < UNTICKED_LINES) {
        if (++UntickedLines < UNTICKED_LINES) return;
        if (!Ticker) StartTicker();
        if (!Ticker) {
            UntickedLines = 0;
            return;
        }
    }
    LineGate.store(0, std::memory_order_seq_cst);
    if (Ticker && TickerIdle.load(std::memory_order_seq_cst)) {
        {
            std::lock_guard<std::mutex> hold(Ticker->lock);
            TickerIdle.store(false, std::memory_order_relaxed);
        }
        Ticker->wake.notify_one();
    }
}

}  // namespace qv
