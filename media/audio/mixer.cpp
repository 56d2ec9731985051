/*
 * Mixes the channel inputs into one float stereo stream and keeps the clock that tells how much of
 * it has been heard. The sink calls MixerRender, which stamps the request and cuts it into cycles;
 * RenderCycle pulls the bus callbacks, scales their output by BusGains and adds it up. All calls
 * share the one Mixer record, which exists from a successful OpenMixer to CloseMixer; outside that
 * time the setters do nothing and the queries give 0 or NULL. A sink has to be set before
 * OpenMixer. Callbacks and the notification change under the sink's cycle lock, while gain, pan
 * and channel count are atomics that need no lock.
 */
#include "media/audio/mixer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"

namespace qv {

namespace {

constexpr int32_t kMixerRate = 48000;
constexpr int32_t kMaxCycle = 1024;  // longer sink requests run as several cycles
constexpr float kHalfPi = 1.57079632679489661923f;

struct mixerbusinfo {
    busrendercallbackinfo callback{};  // under the cycle lock
    std::atomic<float> gain{1.0f};
    std::atomic<float> pan{0.5f};
    std::atomic<int32_t> channels{2};
};

struct mixerinfo {
    const audiosinkopsinfo *sink = nullptr;
    mixerbusinfo *buses = nullptr;
    int32_t buscount = 0;
    int32_t rate = 0;
    std::atomic<int32_t> running{0};
    rendernotifyfunc notify = nullptr;  // under the cycle lock
    void *notifyuser = nullptr;
    // Render thread: frames rendered before the cycle and at its end.
    int64_t rendered = 0, cycleend = 0;
    // The sink's last request: the frame it starts at, its length and when (media clock, microseconds).
    clockstampinfo request;
    // Scratch shared by the buses in turn and not cleared between them: a callback must fill both
    // sides for the requested frames or set RENDERACTION_OUTPUTISSILENCE, or the previous bus's
    // sound is mixed again.
    float left[kMaxCycle], right[kMaxCycle];
};

const audiosinkopsinfo *Sink = nullptr;
mixerinfo *Mixer = nullptr;

void BusGains(const mixerbusinfo &b, float *gl, float *gr) {
    float g = b.gain.load(std::memory_order_relaxed), p = b.pan.load(std::memory_order_relaxed);
    if (b.channels.load(std::memory_order_relaxed) == 1) {
        *gl = g * std::cos(p * kHalfPi);
        *gr = g * std::sin(p * kHalfPi);
    } else {
        *gl = g * std::fmin(1.0f, 2.0f * (1.0f - p));
        *gr = g * std::fmin(1.0f, 2.0f * p);
    }
}

void RenderCycle(mixerinfo *m, float *out, int32_t frames) {
    std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    // Set before the notification and the callbacks run, since MixerCycleEndFrame reads it from
    // inside them.
    m->cycleend = m->rendered + frames;
    if (m->notify) m->notify(m->notifyuser, RENDERACTION_PRERENDER);
    for (int32_t i = 0; i < m->buscount; i++) {
        mixerbusinfo &b = m->buses[i];
        // Tested after the pre-render notification, so a bus removed there is already silent in
        // this cycle.
        if (!b.callback.proc) continue;
        uint32_t flags = 0;
        mixerbufferlist list{m->left, m->right};
        b.callback.proc(b.callback.user, &flags, static_cast<uint32_t>(i), static_cast<uint32_t>(frames),
                        &list);
        if (flags & RENDERACTION_OUTPUTISSILENCE) continue;
        float gl, gr;
        BusGains(b, &gl, &gr);
        for (int32_t f = 0; f < frames; f++) {
            out[2 * f] += m->left[f] * gl;
            out[2 * f + 1] += m->right[f] * gr;
        }
    }
    if (m->notify) m->notify(m->notifyuser, RENDERACTION_POSTRENDER);
    m->rendered = m->cycleend;
    // Written as compares, not fmin/fmax (library calls without fast math), so the loop vectorises; the
    // results are theirs, NaN included (it becomes 1).
    for (int32_t f = 0; f < 2 * frames; f++) {
        float v = out[f] < 1.0f ? out[f] : 1.0f;
        out[f] = v > -1.0f ? v : -1.0f;
    }
}

void MixerRender(void *user, float *out, int32_t frames) {
    auto *m = static_cast<mixerinfo *>(user);
    // The sink asks when it takes the frames: from now on they play.
    StoreClockStamp(&m->request, double(m->rendered), double(frames), double(GetMediaClockMicros()));
    // A request of 2500 frames runs as cycles of 1024, 1024 and 452, all under the one stamp
    // above.
    while (frames > 0) {
        int32_t n = frames < kMaxCycle ? frames : kMaxCycle;
        RenderCycle(m, out, n);
        out += 2 * n;
        frames -= n;
    }
}

mixerbusinfo *Bus(int32_t bus) {
    return Mixer && bus >= 0 && bus < Mixer->buscount ? &Mixer->buses[bus] : nullptr;
}

}  // namespace

// Sequentially consistent throughout (no fences, which the thread sanitizer does not follow): the values
// are read between two equal even counts only when no write came in between.
void StoreClockStamp(clockstampinfo *stamp, double a, double b, double c, double d) {
    uint32_t s = stamp->sequence.load();
    // The count is odd while the values change. It is raised by plain load and store, so a stamp
    // may have only one writing thread.
    stamp->sequence.store(s + 1);
    stamp->values[0].store(a);
    stamp->values[1].store(b);
    stamp->values[2].store(c);
    stamp->values[3].store(d);
    stamp->sequence.store(s + 2);
}

void LoadClockStamp(const clockstampinfo *stamp, double *a, double *b, double *c, double *d) {
    for (;;) {
        uint32_t s = stamp->sequence.load();
        if (s & 1) continue;
        *a = stamp->values[0].load();
        *b = stamp->values[1].load();
        *c = stamp->values[2].load();
        const double fourth = stamp->values[3].load();
        if (d) *d = fourth;
        if (stamp->sequence.load() == s) return;
    }
}

// For example, with a request starting at frame 48000, 480 frames in the device and 5 ms gone at
// 48000 Hz, the result is 48000 - 480 + 240 = 47760. The cap at the request's end also holds the
// clock at 0 or below before the first request, when the stamp is all zeros. Just after the start
// the result can be negative, while the device still holds more than has played.
double MixerHeardFrames() {
    mixerinfo *m = Mixer;
    if (!m) return 0;
    double start, frames, micros;
    LoadClockStamp(&m->request, &start, &frames, &micros);
    const double device = m->sink->DeviceFrames ? m->sink->DeviceFrames() : 0;
    const double elapsed = (double(GetMediaClockMicros()) - micros) / 1e6 * m->rate;
    const double heard = start - device + (elapsed > 0 ? elapsed : 0);
    return heard < start + frames ? heard : start + frames;
}

int64_t MixerCycleEndFrame() {
    return Mixer ? Mixer->cycleend : 0;
}

void SetAudioSink(const audiosinkopsinfo *sink) {
    Sink = sink;
}

const audiosinkopsinfo *GetAudioSink() {
    return Sink;
}

int32_t OpenMixer(int32_t buses) {
    // An open mixer stays as it is, even when another bus count is asked for.
    if (Mixer) return 0;
    if (!Sink || buses < 0) return -1;
    auto *m = static_cast<mixerinfo *>(AllocateMemory(sizeof(mixerinfo), 1));
    if (!m) return -1;
    new (m) mixerinfo();
    m->sink = Sink;
    m->buscount = buses;
    m->buses = static_cast<mixerbusinfo *>(AllocateMemory(sizeof(mixerbusinfo) * (buses ? buses : 1), 1));
    if (!m->buses) {
        m->~mixerinfo();
        FreeMemory(m);
        return -1;
    }
    for (int32_t i = 0; i < buses; i++)
        new (&m->buses[i]) mixerbusinfo();
    int32_t obtained = 0;
    if (m->sink->Open(kMixerRate, MixerRender, m, &obtained) != 0 || obtained <= 0) {
        FreeMemory(m->buses);
        m->~mixerinfo();
        FreeMemory(m);
        return -1;
    }
    m->rate = obtained;
    // Published only once the rate is known and before the sink starts, because StartMixer works
    // through Mixer.
    Mixer = m;
    StartMixer();
    return 0;
}

void CloseMixer() {
    mixerinfo *m = Mixer;
    if (!m) return;
    // The sink closes first because its render callback works on this record and its buses.
    m->sink->Close();
    Mixer = nullptr;
    FreeMemory(m->buses);
    m->~mixerinfo();
    FreeMemory(m);
}

int32_t MixerIsOpen() {
    return Mixer != nullptr;
}

int32_t MixerRate() {
    return Mixer ? Mixer->rate : 0;
}

void StartMixer() {
    if (!Mixer) return;
    Mixer->running.store(1);
    Mixer->sink->Start();
}

void StopMixer() {
    if (!Mixer) return;
    Mixer->sink->Stop();
    Mixer->running.store(0);
}

int32_t MixerRunning() {
    return Mixer && Mixer->running.load();
}

void LockMixerCycle() {
    if (Mixer) Mixer->sink->LockCycle();
}

void UnlockMixerCycle() {
    if (Mixer) Mixer->sink->UnlockCycle();
}

int32_t SetBusRenderCallback(int32_t bus, const busrendercallbackinfo *callback) {
    mixerbusinfo *b = Bus(bus);
    if (!b) return -1;
    LockMixerCycle();
    // Proc and user change together under the lock, so a cycle can't pair a new proc with an old
    // user.
    b->callback = callback ? *callback : busrendercallbackinfo{};
    UnlockMixerCycle();
    return 0;
}

void RemoveBusRenderCallbackInCycle(uint32_t bus) {
    if (mixerbusinfo *b = Bus(static_cast<int32_t>(bus))) b->callback = busrendercallbackinfo{};
}

const busrendercallbackinfo *BusRenderCallbackInCycle(uint32_t bus) {
    mixerbusinfo *b = Bus(static_cast<int32_t>(bus));
    return b && b->callback.proc ? &b->callback : nullptr;
}

int32_t MixerBusCount() {
    return Mixer ? Mixer->buscount : 0;
}

void SetMixerRenderNotify(rendernotifyfunc notify, void *user) {
    if (!Mixer) return;
    LockMixerCycle();
    Mixer->notify = notify;
    Mixer->notifyuser = user;
    UnlockMixerCycle();
}

void SetBusGain(int32_t bus, float gain) {
    if (mixerbusinfo *b = Bus(bus)) b->gain.store(gain, std::memory_order_relaxed);
}

void SetBusPan(int32_t bus, float pan) {
    if (mixerbusinfo *b = Bus(bus)) b->pan.store(pan, std::memory_order_relaxed);
}

void SetBusChannels(int32_t bus, int32_t channels) {
    if (mixerbusinfo *b = Bus(bus)) b->channels.store(channels, std::memory_order_relaxed);
}

}  // namespace qv
