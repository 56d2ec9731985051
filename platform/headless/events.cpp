/*
 * Lets a thread sleep until another one posts a wake-up, which is counted under a mutex. A quit
 * request travels beside that count in an atomic flag: setting it posts a wake-up, and the next
 * pump takes the flag and tells the shell.
 */
#include "platform/headless/events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/shell/pump.h"

namespace qv {

namespace {

struct eventloopinfo {
    std::mutex lock;
    std::condition_variable woken;
    int pending = 0;  // wake-ups not yet consumed; under lock
    waithookfunc hook = nullptr;
    void *hookdata = nullptr;  // hook and its data: under lock
};

eventloopinfo &Loop() {
    static eventloopinfo loop;
    return loop;
}

std::atomic<int> QuitRequested{0};

}  // namespace

void HeadlessForceEventLoopIteration() {
    eventloopinfo &loop = Loop();
    {
        std::lock_guard<std::mutex> guard(loop.lock);
        loop.pending++;
    }
    loop.woken.notify_all();
}

int32_t HeadlessWaitEvents(int32_t timeout) {
    eventloopinfo &loop = Loop();
    std::unique_lock<std::mutex> guard(loop.lock);
    if (waithookfunc hook = loop.hook) {
        void *data = loop.hookdata;
        // The hook runs unlocked because it may post a wake-up or change the hook, and both take
        // this non-recursive mutex. A wake-up it posts ends the wait below at once.
        guard.unlock();
        hook(data);
        guard.lock();
    }
    auto ready = [&loop] { return loop.pending > 0; };
    if (timeout < 0) {
        loop.woken.wait(guard, ready);
    } else if (!loop.woken.wait_for(guard, std::chrono::milliseconds(timeout), ready)) {
        return 1;
    }
    // Three wake-ups posted before the wait end one wait, not three.
    loop.pending = 0;
    return 0;
}

void HeadlessPumpEvents() {
    // Once per request, as a user's quit comes once: every display gets one close request.
    if (QuitRequested.exchange(0, std::memory_order_acq_rel)) RequestApplicationQuit();
}

void SetQuitRequest(int on) {
    // The flag is stored before the wake-up, so the woken thread's pump finds it.
    QuitRequested.store(on ? 1 : 0, std::memory_order_release);
    if (on) HeadlessForceEventLoopIteration();
}

void SetWaitHook(waithookfunc hook, void *data) {
    eventloopinfo &loop = Loop();
    std::lock_guard<std::mutex> guard(loop.lock);
    loop.hook = hook;
    loop.hookdata = data;
}

}  // namespace qv
