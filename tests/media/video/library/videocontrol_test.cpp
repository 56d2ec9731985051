// The control commands in every state of a video, as a script sees them: the error, the state, the position,
// the frame on screen, and where the next play starts. The video is the fake decoder's (frame k has pts
// k x 20 ms, byte position k x 100 and red byte k) on a media clock that moves only when the test moves it,
// so every frame is shown exactly when it is due.
#include <cmath>
#include <functional>

#include "kernel/attributes.h"
#include "kernel/hooks.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timeval.h"
#include "tests/media/video/fakevideo.h"
#include "tests/media/video/library/videolibtest.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

using namespace videolibtest;

std::atomic<uint64_t> ClockMicros{50000000};
uint64_t SteppedClock() {
    return ClockMicros.load();
}

constexpr int32_t VIDEOTYPE = 50;
constexpr int32_t kFrameMs = 20;
constexpr int32_t kNone = -1;  // no frame of the video on screen
// kHeld + n: n frames after the frame the pause held; the pause runs on to a frame of its choosing.
constexpr int32_t kHeld = 1 << 20;

class VideoControlStates : public VideoLayers {
  protected:
    void SetUp() override {
        VideoLayers::SetUp();
        fakevideo::Settings = {};
        fakevideo::Settings.pts = fakevideo::Ramp(20, kFrameMs / 1000.0);
        fakevideo::Settings.frameduration = kFrameMs / 1000.0;
        plugin.modulename = "fakevideo";
        plugin.capabilities = PLUGINCAPS_VIDEO;
        *VideoLoaderFuncs(&plugin) = fakevideo::Funcs;
        SetLoadedPlugins({&plugin});
        ASSERT_EQ(AddPluginToCapability(&plugin, PLUGINCAPS_VIDEO), 0);
        ClockMicros = 50000000;
        SetMediaClockSource(SteppedClock);
    }
    void TearDown() override {
        FreeVideoLibrary(vm);
        SetLoadedPlugins({});
        FreeCapabilityLists();
        SetMediaClockSource(nullptr);
        VideoLayers::TearDown();
    }
    videoengineinfo *Engine() { return GetVideoEngine(Video(1)->player); }
    // Moves the clock to the display time of the picture due next, if one is queued; with drawn only once
    // the frame shown before it was drawn (the queue mutex orders the two: a picture shown has its frame
    // queued first).
    void StepClock(bool drawn = true) {
        videoengineinfo *e = Engine();
        displayarrayinfo *d = CurrentDisplay();
        LockMutex(e->queuemutex);
        LockMutex(static_cast<qvos_mutex *>(d->framemutex));
        const bool waiting = drawn && d->frames != nullptr;
        UnlockMutex(static_cast<qvos_mutex *>(d->framemutex));
        if (e->picturecount > 0 && !waiting) {
            const double time = e->pictures[e->readindex].displaytime;
            auto due = uint64_t(std::ceil(time * 1e6));
            // The clock is read as micros / 1e6, which may round below the time.
            while (double(due) / 1e6 < time)
                due++;
            if (due > ClockMicros) ClockMicros = due;
        }
        UnlockMutex(e->queuemutex);
    }
    // The frame the video shows on the display at 2, 3 (its pixel 1, 1: red k, green and blue 1), or in
    // its layer; kNone when it shows none.
    int32_t Shown() {
        uint32_t p = layered ? LayerPixel(Layer(0), 1, 1) : Pixel(3, 4);
        return (p & 0xFFFF) == 0x0101 ? int32_t(p >> 16) : kNone;
    }
    // Draws what the video shows, stepping the clock, until done() holds; false when it never does.
    bool StepUntil(const std::function<bool()> &done) {
        for (int32_t i = 0; i < 5000; i++) {
            DrawDisplayVideoFrames(CurrentDisplay());
            if (done()) return true;
            StepClock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A playing video: steps until frame (or a later one) is on screen.
    bool StepToFrame(int32_t frame) {
        return StepUntil([&] {
            const int32_t shown = Shown();
            return shown >= frame && shown == std::lround(Engine()->currentpts * 1000 / kFrameMs);
        });
    }
    int32_t Position() { return int32_t(Number("GetAttribute", {VIDEOTYPE, 1, ATTRNUM_POSITION})); }
    // Runs a command; a pause waits for the playback threads while another thread steps the clock.
    int32_t Run(const char *command, const std::vector<value> &args) {
        if (std::string(command) != "PauseVideo") return Call(command, args);
        std::atomic<bool> running{true};
        std::thread stepper([&] {
            while (running) {
                StepClock(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int32_t error = Call(command, args);
        running = false;
        stepper.join();
        return error;
    }
    // Where playback starts again: the video is stopped unless it is, and played (a frame layer through
    // PlayLayer). The first frame it shows.
    int32_t Replay() {
        if (Video(1)->state != VIDEOSTATE_STOPPED) {
            EXPECT_EQ(Call("StopVideo", {1}), 0);
        }
        EXPECT_EQ(layered ? Call("PlayLayer", {1}) : Call("PlayVideo", {1, 2, 3}), 0);
        // The first frame shown since the play (its byte position is 100 x its number).
        StepUntil(
            [&] { return Engine()->currentposition >= 0 && Shown() == Engine()->currentposition / 100; });
        return Shown();
    }
    plugininfo plugin{};
    bool layered = false;  // the video shows in layer 1
    int32_t held = kNone;
};

TEST_F(VideoControlStates, EveryCommandInEveryState) {
    struct videostate {
        const char *name;
        std::function<void()> enter;
    };
    const videostate neverplayed{"never played", [] {}};
    // From a playing video: the pause, after the frame played to; the end.
    auto pause = [&](const videostate &from) {
        from.enter();
        ASSERT_EQ(Run("PauseVideo", {1}), 0);
        held = Shown();
        ASSERT_GE(held, 5);
    };
    auto finish = [&](const videostate &from) {
        from.enter();
        ASSERT_TRUE(StepUntil([&] { return Video(1)->state == VIDEOSTATE_FINISHED; }));
    };
    const videostate playing{"playing at frame 5", [&] {
                                 ASSERT_EQ(Call("PlayVideo", {1, 2, 3}), 0);
                                 ASSERT_TRUE(StepUntil([&] { return Shown() == 5; }));
                             }};
    const videostate paused{"paused after frame 5", [&] { pause(playing); }};
    const videostate finished{"finished", [&] { finish(playing); }};
    const videostate stopped{"stopped at frame 5", [&] {
                                 playing.enter();
                                 ASSERT_EQ(Call("StopVideo", {1}), 0);
                             }};
    // A seek the playing video carried out, then its end.
    const videostate seeked{"playing after a seek", [&] {
                                playing.enter();
                                ASSERT_EQ(Call("SeekVideo", {1, 10 * kFrameMs}), 0);
                            }};
    const videostate seekedfinished{"finished after a seek while playing", [&] { finish(seeked); }};
    // A video played into a layer of its own.
    const videostate layerplaying{
        "a layer playing at frame 5", [&] {
            layered = true;
            ASSERT_EQ(Call("EnableLayers", {}), 0);
            ASSERT_EQ(Call("PlayVideo", {1, 0, 0, value::Table({{"uselayer", 1}})}), 0);
            ASSERT_TRUE(StepUntil([&] { return Shown() == 5; }));
        }};
    const videostate layerpaused{"a layer paused after frame 5", [&] { pause(layerplaying); }};
    const videostate layerfinished{"a layer finished", [&] { finish(layerplaying); }};
    // A stopped video layer that shows the first frame.
    const videostate frame{"temporary (a stopped layer)", [&] {
                               layered = true;
                               ASSERT_EQ(Call("EnableLayers", {}), 0);
                               ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), 0);
                           }};
    struct row {
        const videostate &from;
        const char *command;
        std::vector<value> args;
        int32_t error, state;
        int32_t position;  // in frames (of kFrameMs)
        int32_t shown;     // the frame on screen afterwards (a video left playing: its next one)
        int32_t replay;    // the first frame of the next play
    };
    const row rows[] = {
        {neverplayed, "PlayVideo", {1, 2, 3}, 0, VIDEOSTATE_PLAYING, 0, 0, 0},
        {neverplayed, "StopVideo", {1}, ERR_VIDSTOPPED, VIDEOSTATE_STOPPED, 0, kNone, 0},
        {neverplayed, "PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_STOPPED, 0, kNone, 0},
        {neverplayed, "ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_STOPPED, 0, kNone, 0},
        {neverplayed, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_STOPPED, 10, kNone, 10},

        {playing, "PlayVideo", {1}, ERR_VIDPLAYING, VIDEOSTATE_PLAYING, 6, 6, 0},
        {playing, "StopVideo", {1}, 0, VIDEOSTATE_STOPPED, 5, kNone, 0},
        {playing, "PauseVideo", {1}, 0, VIDEOSTATE_PAUSED, kHeld, kHeld, 0},
        {playing, "ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_PLAYING, 6, 6, 0},
        // The playing video carries the seek out: the next play, after a stop, starts from the beginning.
        {playing, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_PLAYING, 10, 10, 0},

        {paused, "PlayVideo", {1}, ERR_VIDPAUSED, VIDEOSTATE_PAUSED, kHeld, kHeld, 0},
        {paused, "StopVideo", {1}, 0, VIDEOSTATE_STOPPED, kHeld, kNone, 0},
        {paused, "PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_PAUSED, kHeld, kHeld, 0},
        {paused, "ResumeVideo", {1}, 0, VIDEOSTATE_PLAYING, kHeld + 1, kHeld + 1, 0},
        // A paused video seeks for its resume only.
        {paused, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_PAUSED, 10, 10, 0},

        {finished, "PlayVideo", {1}, 0, VIDEOSTATE_PLAYING, 0, 0, 0},
        {finished, "StopVideo", {1}, 0, VIDEOSTATE_STOPPED, 19, kNone, 0},
        {finished, "PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_FINISHED, 19, 19, 0},
        {finished, "ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_FINISHED, 19, 19, 0},
        {finished, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_FINISHED, 10, 10, 10},

        {stopped, "PlayVideo", {1}, 0, VIDEOSTATE_PLAYING, 0, 0, 0},
        {stopped, "StopVideo", {1}, ERR_VIDSTOPPED, VIDEOSTATE_STOPPED, 5, kNone, 0},
        {stopped, "PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_STOPPED, 5, kNone, 0},
        {stopped, "ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_STOPPED, 5, kNone, 0},
        {stopped, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_STOPPED, 10, kNone, 10},

        {seekedfinished, "PlayVideo", {1}, 0, VIDEOSTATE_PLAYING, 0, 0, 0},
        {seekedfinished, "StopVideo", {1}, 0, VIDEOSTATE_STOPPED, 19, kNone, 0},

        // A seek on a layer that does not play shows its frame in the layer at once.
        {layerpaused, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_PAUSED, 10, 10, 0},
        {layerfinished, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_FINISHED, 10, 10, 10},

        // The frame layer keeps the decoder behind its frame: its play goes on with the next one.
        {frame, "PlayVideo", {1}, ERR_DBVIDEOLAYER, VIDEOSTATE_STOPPED, 0, 0, 1},
        {frame, "StopVideo", {1}, ERR_VIDSTOPPED, VIDEOSTATE_STOPPED, 0, 0, 1},
        {frame, "PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_STOPPED, 0, 0, 1},
        {frame, "ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_STOPPED, 0, 0, 1},
        {frame, "SeekVideo", {1, 10 * kFrameMs}, 0, VIDEOSTATE_STOPPED, 10, 10, 10},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.from.name) + ": " + r.command);
        ASSERT_EQ(Call("OpenVideo", {1, "clip.fake"}), 0);
        layered = false;
        held = kNone;
        r.from.enter();
        if (HasFatalFailure()) return;
        EXPECT_EQ(Run(r.command, r.args), r.error);
        EXPECT_EQ(Video(1)->state, r.state);
        DrawDisplayVideoFrames(CurrentDisplay());
        if (r.state == VIDEOSTATE_PAUSED && held == kNone) held = Shown();
        const int32_t shown = r.shown >= kHeld / 2 ? held + r.shown - kHeld : r.shown;
        if (r.state == VIDEOSTATE_PLAYING) {
            EXPECT_TRUE(StepToFrame(shown));
        }
        EXPECT_EQ(Shown(), shown);
        const int32_t position = r.position >= kHeld / 2 ? held + r.position - kHeld : r.position;
        EXPECT_NEAR(Position(), position * kFrameMs, 1);
        EXPECT_EQ(Replay(), r.replay);
        // The next row starts from a new video (and no layer).
        if (layered) {
            ASSERT_EQ(Call("RemoveLayer", {1}), 0);
            ASSERT_EQ(Call("DisableLayers", {}), 0);
        }
        ASSERT_EQ(Call("CloseVideo", {1}), 0);
    }
}

}  // namespace
}  // namespace qv
