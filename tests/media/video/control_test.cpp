// Stop, pause, resume, seek and resize of a playing, paused, finished or stopped video.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/errorcodes.h"
#include "media/audio/engine.h"
#include "media/audio/mixer.h"
#include "platform/headless/nullaudio.h"
#include "tests/media/video/videotest.h"

namespace qv {
namespace {

int32_t Red(uint32_t pixel) {
    return int32_t(pixel >> 16);
}

class VideoControl : public VideoTest {
  protected:
    // Plays until the frame with pts at least seconds was shown.
    void PlayUntil(double seconds) {
        ASSERT_TRUE(WaitUntil([this, seconds] {
            if (Engine()->currentpts >= seconds - 1e-9 && Engine()->lastshowntime > 0) return true;
            StepClock();
            DrawDisplayVideoFrames(display.get());
            return false;
        }));
        DrawDisplayVideoFrames(display.get());
        TakeBlits();
    }
    std::vector<int32_t> BlitFrames() {
        std::vector<int32_t> frames;
        for (const blitrecord &b : TakeBlits())
            frames.push_back(Red(b.first));
        return frames;
    }
    // The frames drawn from the pause on, as the main loop draws them.
    std::vector<int32_t> Pause() {
        WhileStepping([this] { PauseVideoHandle(handle); });
        videoengineinfo *e = Engine();
        EXPECT_TRUE(e->hold && e->holdserver && e->holdrefresh && e->holddecoder);
        DrawDisplayVideoFrames(display.get());
        return BlitFrames();
    }
};

TEST_F(VideoControl, SeekingAStoppedVideoOnlyStoresTheStart) {
    ASSERT_EQ(Open(), 0);
    fakevideo::TakeLog();
    EXPECT_EQ(SeekVideoHandle(handle, 60, nullptr), 0);
    EXPECT_EQ(GetVideoPlayTime(handle), 60);
    EXPECT_TRUE(fakevideo::TakeLog().empty());
    ASSERT_EQ(Play(), 0);
    std::vector<std::string> log = fakevideo::TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Seek 60 ms");
    EXPECT_EQ(DrawUntil([this] { return Engine()->ended.load() != 0; }), (std::vector<int32_t>{3, 4, 5}));
}

TEST_F(VideoControl, SeekingAPausedVideoShowsTheFrameAndGoesOnThereAfterResume) {
    fakevideo::Settings.pts = fakevideo::Ramp(12, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    PlayUntil(0.02);
    Pause();
    EXPECT_EQ(SeekVideoHandle(handle, 160, nullptr), 0);
    EXPECT_EQ(BlitFrames(), std::vector<int32_t>{8});  // drawn at once
    EXPECT_EQ(GetVideoPlayTime(handle), 160);
    ResumeVideoHandle(handle);
    std::vector<int32_t> shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 8);
    EXPECT_EQ(shown.back(), 11);
}

TEST_F(VideoControl, SeekingAFinishedVideoShowsTheFrameAndMovesTheEnd) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    DrawUntil([this] { return Engine()->ended.load() != 0; });
    EXPECT_EQ(SeekVideoHandle(handle, 40, nullptr), 0);
    EXPECT_EQ(BlitFrames(), std::vector<int32_t>{2});
    EXPECT_EQ(GetVideoPlayTime(handle), 40);
    ASSERT_NE(Engine()->savedframe, nullptr);
}

// The frame of a seek in a finished or paused video is read at once: a reader that never gives it again ends
// the seek with the reader's error (-2: it could not allocate) instead of holding the script thread for ever.
TEST_F(VideoControl, SeekingWhereTheReaderKeepsFailingReportsItsError) {
    fakevideo::Settings.stallms = 0;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    DrawUntil([this] { return Engine()->ended.load() != 0; });
    TakeBlits();
    fakevideo::Settings.stallafter = 2;  // frame 2's packet
    EXPECT_EQ(SeekVideoHandle(handle, 40, nullptr), ERR_MEM);
    EXPECT_TRUE(BlitFrames().empty());
    fakevideo::Settings.stallafter = -1;  // the source gives again
    EXPECT_EQ(SeekVideoHandle(handle, 40, nullptr), 0);
    EXPECT_EQ(BlitFrames(), std::vector<int32_t>{2});
}

TEST_F(VideoControl, ASecondSeekWaitsUntilTheFirstWasShown) {
    fakevideo::Settings.pts = fakevideo::Ramp(50, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    PlayUntil(0.02);
    fakevideo::TakeLog();
    EXPECT_EQ(SeekVideoHandle(handle, 400, nullptr), 0);
    EXPECT_EQ(Engine()->audioflush, 0);  // a silent video has no sound feed to clear it
    WhileStepping([this] { EXPECT_EQ(SeekVideoHandle(handle, 600, nullptr), 0); });
    std::vector<std::string> log = fakevideo::TakeLog();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0], "Seek 400 ms");
    std::vector<int32_t> shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 49);
}

TEST_F(VideoControl, PausingAfterThePicturesEndedReturns) {
    struct variant {
        const char *name;
        int32_t channels, audioframes, waitforend;
    } variants[] = {
        {"finished", 0, -1, 1},
        {"in a longer sound track", 1, 200, 0},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        fakevideo::Settings.channels = v.channels;
        fakevideo::Settings.audioframes = v.audioframes;
        fakevideo::Settings.pts = fakevideo::Ramp(3, 0.02);
        ASSERT_EQ(Open(), 0);
        if (v.channels) {
            SetMediaClockSource(nullptr);  // the sound goes to the null sink, which nobody drives
            SetAudioSink(&NullAudioSink);
            ASSERT_EQ(CreateSoundLocks(), 0);
        }
        ASSERT_EQ(Play(), 0);
        if (v.waitforend)
            DrawUntil([this] { return Engine()->ended.load() != 0; });
        else
            ASSERT_TRUE(
                WaitUntil([this] { return Engine()->endoffile && !QueueHolds(&Engine()->videoqueue); }));
        Pause();
        ResumeVideoHandle(handle);
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
        if (v.channels) {
            CloseAudioEngine();
            FreeSoundLocks();
            SetAudioSink(nullptr);
            SetMediaClockSource(VideoClock);
        }
    }
}

TEST_F(VideoControl, ResizingAPausedOrFinishedVideoRedrawsItsLastFrame) {
    for (int32_t finished : {0, 1}) {
        SCOPED_TRACE(finished ? "finished" : "paused");
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        int32_t held;
        if (finished) {
            DrawUntil([this] { return Engine()->ended.load() != 0; });
            held = 5;
        } else {
            PlayUntil(0.02);
            Pause();
            held = reinterpret_cast<uint8_t *>(Engine()->holdbuffer)[1];  // the frame the pause kept
        }
        ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 4, 3, 0), 0);
        videoengineinfo *e = Engine();
        ASSERT_EQ(e->outputwidth, 4);
        const auto *px = reinterpret_cast<const uint8_t *>(e->pictures[e->lastshown].buffer);
        EXPECT_EQ(px[1], held);
        EXPECT_EQ(px[4 + 2], 2);          // column 1 of 4 is column 2 of 8
        EXPECT_EQ(px[4 * 4 * 2 + 3], 4);  // row 2 of 3 is row 4 of 6
        RedrawHeldVideoFrame(e);
        std::vector<blitrecord> blits = TakeBlits();
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ(blits[0].width, 4);
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

// The copy a finished video redraws from is its last picture: a resize made while it was paused, or one to a
// size smaller than the source before a seek copies the whole source frame, leaves nothing stale or too
// small.
TEST_F(VideoControl, AFinishedVideoRedrawsItsOwnLastFrameAfterEarlierResizes) {
    for (int32_t seek : {0, 1}) {
        SCOPED_TRACE(seek ? "shrunk while playing, then a seek" : "resized while paused");
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        PlayUntil(0.02);
        if (seek) {
            WhileStepping(
                [this] { ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 2, 1, 0), 0); });
        } else {
            Pause();
            ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 4, 3, 0), 0);
            WhileStepping([this] { ResumeVideoHandle(handle); });
        }
        DrawUntil([this] { return Engine()->ended.load() != 0; });
        ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 6, 4, 0), 0);
        videoengineinfo *e = Engine();
        // (A slow machine may drop every frame after the shrink: only the paused case is sure to show 5.)
        if (!seek) {
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(e->pictures[e->lastshown].buffer)[1], 5);
        } else {
            EXPECT_EQ(SeekVideoHandle(handle, 40, nullptr), 0);
            EXPECT_EQ(BlitFrames(), std::vector<int32_t>{2});
            ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 8, 6, 0), 0);
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(e->pictures[e->lastshown].buffer)[1], 2);
        }
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

// The pause lets the threads run on to a frame they hold: that frame is the one left on screen, so a resize
// or a redraw while paused does not step the picture, and the resume goes on with the frame after it.
TEST_F(VideoControl, APausedVideoKeepsTheFrameOnScreenThroughAResize) {
    fakevideo::Settings.pts = fakevideo::Ramp(12, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    std::vector<int32_t> shown = DrawUntil([this] { return Engine()->currentpts >= 0.04 - 1e-9; });
    for (int32_t frame : Pause())
        shown.push_back(frame);
    ASSERT_FALSE(shown.empty());
    const int32_t onscreen = shown.back();
    ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 4, 3, 0), 0);
    RedrawHeldVideoFrame(Engine());
    EXPECT_EQ(BlitFrames(), std::vector<int32_t>{onscreen});
    ResumeVideoHandle(handle);
    shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), onscreen + 1);
}

TEST_F(VideoControl, ResizingAPlayingVideoFlushesItsPictures) {
    fakevideo::Settings.pts = fakevideo::Ramp(20, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    PlayUntil(0.04);
    // The video server may wait for a picture to become due while it holds the decode mutex.
    WhileStepping([this] { ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 1, 1, 4, 3, 1), 0); });
    DrawUntil([this] { return Engine()->ended.load() != 0; });
    EXPECT_EQ(Engine()->outputwidth, 4);
    EXPECT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 1 << 15, 1 << 15, 0), ERR_MEM);
}

// Paused, the refresh thread sleeps until the resume (it reads the clock each time it wakes); the resume's
// wake-up is no resize request, so a resize afterwards still flushes and finishes.
std::atomic<int32_t> ClockReads{0};
uint64_t CountingClock() {
    ClockReads++;
    return VideoClock();
}

// Times the threads of this process other than the caller gave up the processor of their own accord (each
// wait that ended), as the kernel counts them.
int64_t OtherThreadsWaits() {
    int64_t total = 0;
    const std::string self = std::to_string(gettid());
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
    }
    return total;
}

TEST_F(VideoControl, APausedVideoSleepsUntilTheResume) {
    fakevideo::Settings.pts = fakevideo::Ramp(20, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    PlayUntil(0.04);
    Pause();
    SetMediaClockSource(CountingClock);
    ClockReads = 0;
    const int64_t waits = OtherThreadsWaits();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(ClockReads.load(), 2);
    // Nothing is due while paused: the video's threads sleep until the resume (a poll every 10 ms would
    // wake them 20 times each meanwhile).
    EXPECT_LE(OtherThreadsWaits() - waits, 3);
    SetMediaClockSource(VideoClock);
    ResumeVideoHandle(handle);
    WhileStepping([this] { ASSERT_EQ(SetVideoHandleFrame(handle, display.get(), 1, 1, 4, 3, 1), 0); });
    std::vector<int32_t> shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 19);
    EXPECT_EQ(Engine()->outputwidth, 4);
}

}  // namespace
}  // namespace qv
