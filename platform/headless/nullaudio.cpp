#include "platform/headless/nullaudio.h"

#include <cstring>
#include <mutex>

namespace qv {

namespace {

struct nullsinkinfo {
    std::recursive_mutex cycle;
    audiorenderfunc render = nullptr;  // under the cycle lock
    void *user = nullptr;
    bool open = false, running = false;
    int32_t rate = 48000;
};

nullsinkinfo &Null() {
    static nullsinkinfo sink;
    return sink;
}

int32_t NullOpen(int32_t, audiorenderfunc render, void *user, int32_t *obtained) {
    nullsinkinfo &n = Null();
    std::lock_guard<std::recursive_mutex> hold(n.cycle);
    n.render = render;
    n.user = user;
    n.open = true;
    n.running = false;
    *obtained = n.rate;
    return 0;
}

void NullClose() {
    nullsinkinfo &n = Null();
    std::lock_guard<std::recursive_mutex> hold(n.cycle);
    n.open = n.running = false;
    n.render = nullptr;
}

void NullStart() {
    std::lock_guard<std::recursive_mutex> hold(Null().cycle);
    Null().running = true;
}

void NullStop() {
    std::lock_guard<std::recursive_mutex> hold(Null().cycle);
    Null().running = false;
}

void NullLock() {
    Null().cycle.lock();
}

void NullUnlock() {
    Null().cycle.unlock();
}

}  // namespace

const audiosinkopsinfo NullAudioSink = {"null",   NullOpen, NullClose, NullStart,
                                        NullStop, NullLock, NullUnlock};

void SetNullSinkRate(int32_t rate) {
    std::lock_guard<std::recursive_mutex> hold(Null().cycle);
    Null().rate = rate;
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
