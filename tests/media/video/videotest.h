// The video engine under test: the fake decoder registered as a video plug-in, a display record that is
// only a size and a frame queue, and a blit table that records what reaches the display (the frame number
// read from each bitmap's red byte).
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/displaydispatch.h"
#include "kernel/hooks.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timeval.h"
#include "media/audio/engine.h"
#include "media/audio/mixer.h"
#include "media/video/videointernal.h"
#include "platform/headless/nullaudio.h"
#include "records/display.h"
#include "tests/media/video/fakevideo.h"
#include "tests/support/loadedplugins.h"

namespace qv {

struct blitrecord {
    int32_t x, y, width, height;
    uint32_t first;  // 0xRRGGBB of the bitmap's first pixel
};
inline std::mutex BlitMutex;
inline std::vector<blitrecord> Blits;

inline int32_t RecordBlit(bitmapinfo *source, int32_t, int32_t, displayarrayinfo *, int32_t tx, int32_t ty,
                          int32_t width, int32_t height, int32_t, int32_t, int32_t, bitmapinfo *,
                          bitmapinfo *, const blitextrainfo *) {
    bitmaplockinfo lock{};
    uint32_t first = 0;
    if (LockBitMapPixels(source, LOCKF_READ, &lock)) {
        first = ReadLockedPixel(&lock, 0, 0);
        UnlockBitMapPixels(&lock);
    }
    std::lock_guard<std::mutex> hold(BlitMutex);
    Blits.push_back({tx, ty, width, height, first});
    return 0;
}
inline const displaydispatchopsinfo RecordingOps{RecordBlit, nullptr};

inline std::vector<blitrecord> TakeBlits() {
    std::lock_guard<std::mutex> hold(BlitMutex);
    std::vector<blitrecord> out;
    out.swap(Blits);
    return out;
}

// Runs of equal samples: {value, length}.
inline std::vector<std::pair<int32_t, int32_t>> Runs(const std::vector<int32_t> &samples) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t s : samples) {
        if (!runs.empty() && runs.back().first == s)
            runs.back().second++;
        else
            runs.push_back({s, 1});
    }
    return runs;
}

// Runs of equal 16-bit little-endian samples in PCM bytes.
inline std::vector<std::pair<int32_t, int32_t>> Runs(const std::vector<uint8_t> &pcm) {
    std::vector<int32_t> samples;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        samples.push_back(int16_t(pcm[i] | pcm[i + 1] << 8));
    return Runs(samples);
}

// The first reading lower than the one before it, as "earlier -> later at read n" ("" when none).
inline std::string StepBack(const std::vector<int32_t> &times) {
    for (size_t i = 1; i < times.size(); i++)
        if (times[i] < times[i - 1])
            return std::to_string(times[i - 1]) + " -> " + std::to_string(times[i]) + " at read " +
                   std::to_string(i);
    return "";
}

// Packets or a flush marker wait in the queue (read under its mutex: the playback threads may still run).
inline bool QueueHolds(videopacketqueue *q) {
    LockMutex(q->mutex);
    bool holds = q->first != nullptr;
    UnlockMutex(q->mutex);
    return holds;
}

// The media clock of the tests: it moves only when a test moves it.
inline std::atomic<uint64_t> VideoMicros{50000000};
inline uint64_t VideoClock() {
    return VideoMicros.load();
}

// Waits (bounded, in real time) until a playback thread has caught up.
template <typename F>
bool WaitUntil(F done, int32_t milliseconds = 5000) {
    for (int32_t i = 0; i < milliseconds && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

class VideoTest : public testing::Test {
  protected:
    void SetUp() override {
        fakevideo::Settings = {};
        fakevideo::Settings.pts = fakevideo::Ramp(6, 0.02);
        fakevideo::HoldSoundPacket(-1);
        fakevideo::HoldVideoPacket(-1);
        fakevideo::TakeLog();
        plugin.modulename = "fakevideo";
        plugin.capabilities = PLUGINCAPS_VIDEO;
        *VideoLoaderFuncs(&plugin) = fakevideo::Funcs;
        SetLoadedPlugins({&plugin});
        ASSERT_EQ(AddPluginToCapability(&plugin, PLUGINCAPS_VIDEO), 0);
        SetDisplayDispatchOps(&RecordingOps);
        display = std::make_unique<displayarrayinfo>();
        display->width = 6;
        display->height = 4;
        TakeBlits();
        VideoMicros = 50000000;
        SetMediaClockSource(VideoClock);
    }
    void TearDown() override {
        if (handle) {
            StopVideoHandle(handle, display.get(), 1);
            FreeVideoHandle(handle);
        }
        DrawDisplayVideoFrames(display.get());
        FreeMutex(static_cast<qvos_mutex *>(display->framemutex));
        SetDisplayDispatchOps(nullptr);
        SetLoadedPlugins({});
        FreeCapabilityLists();
        SetNativeVideoDecoder(nullptr);
        SetBuiltinVideoReader(nullptr);
        SetMediaClockSource(nullptr);
    }
    // Opens "clip.fake" (or name) with the fake decoder; 0 or the error.
    int32_t Open(const char *name = "clip.fake", const char *loaders = nullptr,
                 const char *adapter = nullptr) {
        int32_t w, h, duration, seekable;
        char temp[1024];
        return OpenVideoHandle(name, loaders, adapter, temp, &handle, &w, &h, &duration, &seekable);
    }
    videoengineinfo *Engine() { return GetVideoEngine(handle); }
    int32_t Play(int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0) {
        qvidinfo id{7, nullptr};
        return PlayVideoHandle(nullptr, handle, &id, display.get(), x, y,
                               width ? width : fakevideo::Settings.width,
                               height ? height : fakevideo::Settings.height, 64, 0, -1, nullptr);
    }
    // A frame waits in the display's queue.
    bool FramesWaiting() {
        if (!display->framemutex) return false;
        LockMutex(static_cast<qvos_mutex *>(display->framemutex));
        bool waiting = display->frames != nullptr;
        UnlockMutex(static_cast<qvos_mutex *>(display->framemutex));
        return waiting;
    }
    // Steps the clock picture by picture until one after pts was output; false when none comes.
    bool StepUntilShownAfter(double pts) {
        return WaitUntil([this, pts] { return Engine()->currentpts > pts || (StepClock(), false); });
    }
    // Moves the clock to the display time of the picture due next, if one is queued: every picture is then
    // shown exactly when it is due, however slowly the threads run.
    // With drawn set it waits until the frame shown last was drawn, so no frame replaces another unseen.
    void StepClock(bool drawn = false) {
        videoengineinfo *e = Engine();
        if (drawn && FramesWaiting()) return;
        LockMutex(e->queuemutex);
        if (e->picturecount > 0) {
            const double time = e->pictures[e->readindex].displaytime;
            auto due = uint64_t(std::ceil(time * 1e6));
            // The engine reads the clock as microseconds / 1e6, which may round below the display time.
            while (double(due) / 1000000.0 < time)
                due++;
            if (due > VideoMicros) VideoMicros = due;
        }
        UnlockMutex(e->queuemutex);
    }
    // Runs a call that waits for the playback threads while another thread steps the clock.
    template <typename F>
    void WhileStepping(F call) {
        std::atomic<bool> running{true};
        std::thread stepper([this, &running] {
            while (running) {
                StepClock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        call();
        running = false;
        stepper.join();
    }
    // Draws the queued frames as the main loop would until done() holds, stepping the clock; the frame
    // numbers drawn.
    template <typename F>
    std::vector<int32_t> DrawUntil(F done) {
        std::vector<int32_t> shown;
        for (int32_t i = 0; i < 5000 && !done(); i++) {
            StepClock(true);
            DrawDisplayVideoFrames(display.get());
            for (const blitrecord &b : TakeBlits())
                shown.push_back(int32_t(b.first >> 16));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DrawDisplayVideoFrames(display.get());
        for (const blitrecord &b : TakeBlits())
            shown.push_back(int32_t(b.first >> 16));
        return shown;
    }
    plugininfo plugin{};
    std::unique_ptr<displayarrayinfo> display;
    videohandleinfo *handle = nullptr;
};

// A video whose sound plays through the engine's built-in output on the null sink, at 8000 frames a second
// in cycles the test runs, unless a test asks for the sink's own thread and another rate.
class VideoBuiltinSoundTest : public VideoTest {
  protected:
    int32_t sinkbyhand = 1, sinkrate = 8000;
    void SetUp() override {
        VideoTest::SetUp();
        SetAudioSink(&NullAudioSink);
        SetNullSinkDrivenByHand(sinkbyhand);
        SetNullSinkRate(sinkrate);
        ASSERT_EQ(CreateSoundLocks(), 0);
        ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
    }
    void TearDown() override {
        if (handle) StopVideoHandle(handle, display.get(), 1);
        CloseAudioEngine();
        FreeSoundLocks();
        SetAudioSink(nullptr);
        SetNullSinkRate(48000);
        VideoTest::TearDown();
    }
    // The channel's input is on the mixer: the feed marks its first chunk ready before it installs it.
    bool BusLive() {
        LockMixerCycle();
        bool live = BusRenderCallbackInCycle(uint32_t(Engine()->audioindex)) != nullptr;
        UnlockMixerCycle();
        return live;
    }
    // Left channel of frames frames of the mix as 16-bit values, waiting for the feed before each cycle
    // (a paused video's feed fills nothing: the output plays silence meanwhile; after a seek it waits until
    // the feed has dropped the sound from before).
    std::vector<int32_t> Mix(int32_t frames) {
        std::vector<int32_t> out;
        std::vector<float> block(2 * 512);
        for (int32_t done = 0; done < frames; done += 512) {
            EXPECT_TRUE(WaitUntil([this] {
                videoaudiobufferinfo *r = Engine()->audiobuffer;
                return Engine()->audiostopped || Engine()->hold ||
                       (r && !r->flushing.load() && r->ready[r->selector.load()].load() && BusLive());
            }));
            RunNullSinkCycle(block.data(), 512);
            for (int32_t i = 0; i < 512; i++)
                out.push_back(int32_t(std::lround(block[2 * size_t(i)] * 32768.0f)));
        }
        return out;
    }
};

}  // namespace qv
