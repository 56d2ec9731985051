#include "platform/headless/nullaudio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

namespace {

using clockinfo = std::chrono::steady_clock;

// Frames of one cycle of the device's thread: about 10 ms at 48000 Hz, a sound card's usual period.
constexpr int32_t kCycleFrames = 512;
// A thread that fell further behind than this many cycles (a long hold of the cycle lock) starts its
// timing afresh instead of catching up in a burst.
constexpr int64_t kLateCycles = 8;

struct nullsinkinfo {
    std::recursive_mutex cycle;
    audiorenderfunc render = nullptr;  // under the cycle lock
    void *user = nullptr;
    bool open = false;
    int32_t rate = 48000;
    int32_t byhand = 0;
    // Written under both locks (cycle first), read under either.
    bool running = false;
    // The device's thread and what wakes it, under the state lock.
    std::mutex state;
    std::condition_variable changed;
    std::thread device;
    bool quit = false;
    uint64_t starts = 0;  // counts the starts, so that the thread restarts its timing after each
    ~nullsinkinfo();
};

std::atomic<nullsinktapfunc> Tap{nullptr};

nullsinkinfo &Null() {
    static nullsinkinfo sink;
    return sink;
}

// The device's thread: one cycle every kCycleFrames / rate seconds while the device runs.
void DeviceThread(int32_t rate) {
    nullsinkinfo &n = Null();
    std::vector<float> buffer(2 * size_t(kCycleFrames));
    const auto period = std::chrono::duration_cast<clockinfo::duration>(
        std::chrono::duration<double>(double(kCycleFrames) / rate));
    uint64_t seen = 0;
    clockinfo::time_point next{};
    std::unique_lock<std::mutex> hold(n.state);
    for (;;) {
        n.changed.wait(hold, [&] { return n.quit || n.running; });
        if (n.quit) return;
        if (seen != n.starts) seen = n.starts, next = clockinfo::now();
        hold.unlock();
        {
            std::lock_guard<std::recursive_mutex> cycle(n.cycle);
            const auto taken = clockinfo::now();
            if (n.running && n.render) {
                n.render(n.user, buffer.data(), kCycleFrames);
                if (nullsinktapfunc tap = Tap.load(std::memory_order_acquire))
                    tap(buffer.data(), kCycleFrames,
                        uint64_t(
                            std::chrono::duration_cast<std::chrono::microseconds>(taken.time_since_epoch())
                                .count()));
            }
        }
        next += period;
        const auto now = clockinfo::now();
        if (now - next > kLateCycles * period) next = now;
        hold.lock();
        n.changed.wait_until(hold, next, [&] { return n.quit || seen != n.starts; });
    }
}

void StopDevice(nullsinkinfo &n) {
    {
        std::lock_guard<std::mutex> hold(n.state);
        n.quit = true;
    }
    n.changed.notify_all();
    if (n.device.joinable()) n.device.join();
    std::lock_guard<std::mutex> hold(n.state);
    n.quit = false;
}

void SetRunning(nullsinkinfo &n, bool running) {
    std::lock_guard<std::recursive_mutex> cycle(n.cycle);
    {
        std::lock_guard<std::mutex> hold(n.state);
        n.running = running;
        if (running) n.starts++;
    }
    n.changed.notify_all();
}

nullsinkinfo::~nullsinkinfo() {
    // A program that ends without closing its device.
    StopDevice(*this);
}

void NullClose();

int32_t NullOpen(int32_t, audiorenderfunc render, void *user, int32_t *obtained) {
    nullsinkinfo &n = Null();
    StopDevice(n);
    int32_t rate, byhand;
    {
        std::lock_guard<std::recursive_mutex> hold(n.cycle);
        n.render = render;
        n.user = user;
        n.open = true;
        rate = *obtained = n.rate;
        byhand = n.byhand;
    }
    SetRunning(n, false);
    if (byhand) return 0;
    try {
        n.device = std::thread(DeviceThread, rate);
    } catch (const std::system_error &) {
        NullClose();
        return -1;
    }
    return 0;
}

void NullClose() {
    nullsinkinfo &n = Null();
    SetRunning(n, false);
    StopDevice(n);
    std::lock_guard<std::recursive_mutex> hold(n.cycle);
    n.open = false;
    n.render = nullptr;
}

void NullStart() {
    SetRunning(Null(), true);
}

void NullStop() {
    SetRunning(Null(), false);
}

void NullLock() {
    Null().cycle.lock();
}

void NullUnlock() {
    Null().cycle.unlock();
}

// A cycle is heard as it is taken, frame after frame in real time: the device keeps no buffer of its own.
int32_t NullDeviceFrames() {
    return 0;
}

}  // namespace

const audiosinkopsinfo NullAudioSink = {"null",   NullOpen, NullClose,  NullStart,
                                        NullStop, NullLock, NullUnlock, NullDeviceFrames};

void SetNullSinkRate(int32_t rate) {
    std::lock_guard<std::recursive_mutex> hold(Null().cycle);
    Null().rate = rate;
}

void SetNullSinkDrivenByHand(int32_t byhand) {
    std::lock_guard<std::recursive_mutex> hold(Null().cycle);
    Null().byhand = byhand;
}

void SetNullSinkTap(nullsinktapfunc tap) {
    Tap.store(tap, std::memory_order_release);
}

int32_t RunNullSinkCycle(float *out, int32_t frames) {
    nullsinkinfo &n = Null();
    std::lock_guard<std::recursive_mutex> hold(n.cycle);
    if (!n.open || !n.running || !n.render) {
        std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        return 0;
    }
    n.render(n.user, out, frames);
    return 1;
}

}  // namespace qv
