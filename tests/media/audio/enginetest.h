// The audio engine under test: a fake audio adapter that logs every call and pulls a channel's fill
// callback in fixed blocks when a test says so, a media clock the test steps, and the events the channels
// posted.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/events/eventlib.h"
#include "kernel/os/timeval.h"
#include "media/audio/engine.h"
#include "media/sound/soundstream.h"
#include "platform/headless/nullaudio.h"
#include "tests/media/sound/soundtest.h"

namespace qv {

inline std::atomic<uint64_t> FakeMicros{5000000};
inline uint64_t FakeClock() {
    return FakeMicros.load();
}

struct fakechannel {
    int32_t pcmcode, frequency, volume;
    audiofillfunc fill;
    void *slot;
    bool freed = false;
};

struct fakeadapter {
    audioadapterinfo record{};
    std::mutex mutex;
    std::vector<std::string> log;
    std::deque<fakechannel> channels;  // addresses stay put
    bool refuse = false;

    void Log(std::string line) {
        std::lock_guard<std::mutex> hold(mutex);
        log.push_back(std::move(line));
    }
    std::vector<std::string> TakeLog() {
        std::lock_guard<std::mutex> hold(mutex);
        return std::exchange(log, {});
    }
};
inline fakeadapter *Fake = nullptr;

inline void *FakeOpenAudio(intptr_t, intptr_t) {
    Fake->Log("OpenAudio");
    return Fake;
}
inline void FakeCloseAudio(void *) {
    Fake->Log("CloseAudio");
}
inline void *FakeAllocChannel(void *, int32_t code, int32_t frequency, int32_t volume, audiofillfunc fill,
                              intptr_t, void *slot, intptr_t) {
    Fake->Log("Alloc " + std::to_string(code) + " " + std::to_string(frequency) + " " +
              std::to_string(volume));
    if (Fake->refuse) return nullptr;
    std::lock_guard<std::mutex> hold(Fake->mutex);
    Fake->channels.push_back({code, frequency, volume, fill, slot});
    return &Fake->channels.back();
}
// Like a device, it returns once the channel's fill callback is not running and will not run again.
inline void FakeFreeChannel(void *, void *channel) {
    std::lock_guard<std::mutex> hold(Fake->mutex);
    Fake->log.push_back("Free");
    static_cast<fakechannel *>(channel)->freed = true;
}
inline int32_t FakeSetAttributes(void *, void *, const audiotaginfo *tags) {
    std::string line = "Set";
    for (; tags->tag; tags++)
        line += " " + std::to_string(tags->tag) + "=" + std::to_string(tags->value);
    Fake->Log(line);
    return 0;
}

// Pulls frames from a channel in blocks as a device does: the bytes written, in order.
inline soundtest::bytes Pull(fakechannel *channel, int32_t framesize, int32_t frames, int32_t block = 1000) {
    soundtest::bytes out;
    std::vector<uint8_t> buffer(size_t(block) * framesize);
    for (int32_t done = 0; done < frames; done += block) {
        int32_t n = std::min(block, frames - done);
        int32_t got = channel->fill(nullptr, nullptr, buffer.data(), n, channel->slot);
        out.insert(out.end(), buffer.begin(), buffer.begin() + size_t(got) * framesize);
    }
    return out;
}

// Where two byte strings first differ (their common length when one is a prefix of the other), with both
// sizes: what a failed comparison of long PCM should say.
inline std::string FirstDifference(const soundtest::bytes &a, const soundtest::bytes &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    if (i == a.size() && i == b.size()) return "equal";
    return "differ at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
}

// The events the channels posted: type, value1, value2.
inline std::vector<std::array<int32_t, 3>> TakeEvents() {
    std::vector<std::array<int32_t, 3>> events;
    int32_t type, v1, v2;
    qvidinfo id;
    while (PopAsyncEvent(&type, &id, &v1, &v2))
        events.push_back({type, v1, v2});
    return events;
}

// Waits (bounded) until a worker thread has caught up.
template <typename F>
bool WaitFor(F done) {
    for (int i = 0; i < 4000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class AdapterEngineTest : public testing::Test {
  protected:
    void SetUp() override {
        SetMediaClockSource(FakeClock);
        ASSERT_EQ(CreateSoundLocks(), 0);
        Fake = new fakeadapter;
        Fake->record = {
            nullptr,          2048, 8, 0, 0, FakeOpenAudio, FakeCloseAudio, FakeAllocChannel, FakeFreeChannel,
            FakeSetAttributes};
        AudioAdapter = &Fake->record;
        ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
        Fake->TakeLog();
        for (auto &f : SoundEventFlags)
            f.store(1);
    }
    void TearDown() override {
        CloseAudioEngine();
        AudioAdapter = nullptr;
        delete Fake;
        Fake = nullptr;
        FreeSoundLocks();
        FreeAsyncEvents(nullptr);
        for (auto &f : SoundEventFlags)
            f.store(0);
        SetMediaClockSource(nullptr);
    }
    static fakechannel *Channel(size_t n) {
        std::lock_guard<std::mutex> hold(Fake->mutex);
        return n < Fake->channels.size() ? &Fake->channels[n] : nullptr;
    }
    // A stream music's server thread has filled every half it was asked for.
    static bool ServerIdle(int32_t index) {
        audiochannelinfo *s = &AudioChannels[index];
        return WaitFor([s] { return s->halvesfilled.load() >= s->halvesasked.load(); });
    }
};

// The engine on the built-in output over the null sink at 8000 Hz.
class BuiltinEngineTest : public testing::Test {
  protected:
    void SetUp() override {
        SetMediaClockSource(FakeClock);
        SetAudioSink(&NullAudioSink);
        SetNullSinkDrivenByHand(1);
        SetNullSinkRate(8000);
        ASSERT_EQ(CreateSoundLocks(), 0);
        ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
        for (auto &f : SoundEventFlags)
            f.store(1);
    }
    void TearDown() override {
        CloseAudioEngine();
        FreeSoundLocks();
        FreeAsyncEvents(nullptr);
        for (auto &f : SoundEventFlags)
            f.store(0);
        SetAudioSink(nullptr);
        SetNullSinkRate(48000);
        SetMediaClockSource(nullptr);
    }
    // Cycles of the null sink, each followed by the main loop's housekeeping, letting a music's decoder
    // thread catch up after each.
    static std::vector<float> Mix(int32_t frames, int32_t cycle = 500) {
        std::vector<float> out(2 * size_t(frames));
        for (int32_t done = 0; done < frames; done += cycle) {
            RunNullSinkCycle(out.data() + 2 * done, std::min(cycle, frames - done));
            RunAudioHousekeeping();
            for (int32_t i = 0; i < AudioChannelCount; i++) {
                audiochannelinfo *s = &AudioChannels[i];
                if (s->type.load() != CHANNEL_MUSIC || !s->decoderthread) continue;
                EXPECT_TRUE(WaitFor([s] {
                    return s->renderhalf.load() != s->decoderhalf.load() || s->endstate.load() != 0;
                }));
            }
        }
        return out;
    }
};

}  // namespace qv
