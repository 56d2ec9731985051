// The sound of a seek: the first sound heard after it is from its target, paused or playing, also when the
// output takes nothing meanwhile (the null sink); and a seek posted in the instant the video ends.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "tests/media/video/cdxlcraft.h"
#include "tests/media/video/videotest.h"
#include "tests/support/holdpoint.h"
#include "tests/support/runcommand.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

class VideoSeekSound : public VideoBuiltinSoundTest {
  protected:
    void Pause() {
        WhileStepping([this] { PauseVideoHandle(handle); });
        ASSERT_TRUE(Engine()->hold);
    }
    void Seek(int32_t position) {
        WhileStepping([this, position] { EXPECT_EQ(SeekVideoHandle(handle, position, nullptr), 0); });
    }
    void Close() {
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
};

// A CDXL of 24 frames at 12 a second whose sound (12,000 Hz, signed 8-bit) is a tone of 500 Hz for the first
// second and of 1,500 Hz for the second.
std::string TwoToneVideo() {
    std::string path = testfiles::TempPath("twotone.cdxl");
    craft c;
    c.size = 12800;  // 12 frames a second
    c.soundbytes = 1000;
    const size_t soundat = 32 + c.palettebytes + size_t((c.width + 15) / 16 * 2) * c.height * c.planes;
    testfiles::bytes file;
    for (int32_t frame = 0, n = 0; frame < 24; frame++) {
        std::vector<uint8_t> chunk = Chunk(c);
        double frequency = frame < 12 ? 500 : 1500;
        for (int32_t i = 0; i < c.soundbytes; i++, n++)
            chunk[soundat + size_t(i)] =
                uint8_t(int8_t(std::lround(100 * std::sin(2 * M_PI * frequency * n / 12000))));
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    testfiles::WriteFile(path, file);
    return path;
}

// The tone the oracle hears in each loud stretch of 32 ms of the mix (8,000 frames a second).
std::vector<int32_t> TonesHeard(const std::vector<int32_t> &mix, const std::string &name) {
    std::string path = testfiles::TempPath(name + ".raw");
    testfiles::bytes raw;
    for (int32_t s : mix) {
        int32_t v = std::clamp(s, -32768, 32767);
        raw.push_back(uint8_t(v));
        raw.push_back(uint8_t(v >> 8));
    }
    testfiles::WriteFile(path, raw);
    std::istringstream out(RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/media/video/tones.py '" +
                                      path + "' 8000 500 1500"));
    std::vector<int32_t> tones;
    for (int32_t f; out >> f;)
        tones.push_back(f);
    return tones;
}

TEST_F(VideoSeekSound, TheFirstSoundAfterASeekIsFromItsTarget) {
    const std::string path = TwoToneVideo();
    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "paused" : "playing");
        ASSERT_EQ(Open(path.c_str()), 0);
        ASSERT_EQ(Play(), 0);
        std::vector<int32_t> before = Mix(2048);
        if (pause) {
            Pause();
            // What was queued before the pause may still play, before the seek.
            std::vector<int32_t> more = Mix(1024);
            before.insert(before.end(), more.begin(), more.end());
        }
        Seek(1500);
        if (pause) WhileStepping([this] { ResumeVideoHandle(handle); });
        std::vector<int32_t> after = Mix(4096);
        std::vector<int32_t> early = TonesHeard(before, "before"), late = TonesHeard(after, "after");
        // The oracle hears the first tone before the seek, and only the second one after it (at most two
        // chunks of the first one came first, 340 ms, before the queued sound was dropped).
        ASSERT_GE(early.size(), 4u);
        EXPECT_EQ(early, std::vector<int32_t>(early.size(), 500));
        ASSERT_GE(late.size(), 8u);
        EXPECT_EQ(late, std::vector<int32_t>(late.size(), 1500));
        Close();
    }
}

// Nothing is mixed: the feed fills both chunks of the video's sound buffer and waits for an output that
// never takes them. A seek still goes through: its stale sound is dropped, its flush marker reaches the feed,
// the video plays from the target and ends.
TEST_F(VideoSeekSound, ASeekGoesThroughWhileTheOutputTakesNothing) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 2048;  // 1024 samples a packet: two packets fill a chunk
    fakevideo::Settings.frameduration = 0.128;
    fakevideo::Settings.pts = fakevideo::Ramp(6, 0.128);
    for (bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "paused" : "playing");
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        videoengineinfo *e = Engine();
        ASSERT_TRUE(WaitUntil([e] {
            videoaudiobufferinfo *r = e->audiobuffer;
            return r && r->ready[0].load() && r->ready[1].load();
        }));
        if (pause) Pause();
        TakeBlits();
        Seek(512);
        if (pause) {
            std::vector<blitrecord> blits = TakeBlits();
            ASSERT_EQ(blits.size(), 1u);
            EXPECT_EQ(blits[0].first >> 16, 4u);  // the frame at the target, at once
            WhileStepping([this] { ResumeVideoHandle(handle); });
        }
        std::vector<int32_t> shown = DrawUntil([e] { return e->ended.load() != 0; });
        EXPECT_TRUE(e->ended);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), 5);
        EXPECT_FALSE(QueueHolds(&e->audioqueue));
        EXPECT_EQ(e->audioflush, 0);
        // The chunk the output takes next holds the sound of frames 4 and 5.
        videoaudiobufferinfo *r = e->audiobuffer;
        int32_t next = r->selector.load();
        ASSERT_TRUE(r->ready[next].load());
        const uint8_t *chunk = r->data + next * r->capacity / 2;
        EXPECT_EQ(Runs(std::vector<uint8_t>(chunk, chunk + r->capacity / 2)),
                  (std::vector<std::pair<int32_t, int32_t>>{{1400, 1024}, {1500, 1024}}));
        Close();
    }
}

// The refresh thread held where it decides that the video has ended while the script posts a seek, and the
// decoder kept from taking the request until that decision was made.
std::atomic<bool> RefreshArmed{false};  // the next end check stops at RefreshHold
holdpoint RefreshHold;
std::atomic<int32_t> EndChecks{0};
holdpoint DecoderGate;
void HoldAtTheEnd(videoengineinfo *, int32_t point) {
    if (point == VIDEOSEAM_SEEK) {
        DecoderGate.Pass();
        return;
    }
    EndChecks++;
    if (RefreshArmed.exchange(false)) RefreshHold.Pass();
}
std::atomic<int32_t> EndsReported{0};
void CountEnds(videohandleinfo *, int32_t state) {
    if (state == 4) EndsReported++;
}

class VideoEndSeek : public VideoSeekSound {
  protected:
    void SetUp() override {
        VideoSeekSound::SetUp();
        SetVideoTestSeam(HoldAtTheEnd);
        SetVideoStateKeeper(CountEnds);
    }
    void TearDown() override {
        // A failed test must not leave a thread held.
        RefreshArmed = false;
        RefreshHold.Release();
        DecoderGate.Release();
        VideoSeekSound::TearDown();
        SetVideoTestSeam(nullptr);
        SetVideoStateKeeper(nullptr);
    }
};

TEST_F(VideoEndSeek, ASeekPostedAsTheVideoEndsPlaysFromItsTarget) {
    for (int32_t channels : {0, 1}) {
        SCOPED_TRACE(channels ? "with sound" : "silent");
        fakevideo::Settings.channels = channels;  // 160 samples a frame: all of it fits in one chunk
        RefreshHold.Hold();
        RefreshArmed = true;
        DecoderGate.Hold();
        EndsReported = 0;
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        videoengineinfo *e = Engine();
        // With sound a picture may be replaced unseen while the sound runs ahead: the silent video shows
        // every one.
        auto playedto = [channels](const std::vector<int32_t> &shown, int32_t from) {
            std::vector<int32_t> every;
            for (int32_t k = from; k < 6; k++)
                every.push_back(k);
            if (!channels) return shown == every;
            return !shown.empty() && *std::min_element(shown.begin(), shown.end()) >= from &&
                   shown.back() == 5;
        };
        std::vector<int32_t> shown = DrawUntil([] { return RefreshHold.Stopped(); });
        EXPECT_PRED2(playedto, shown, 0);
        ASSERT_TRUE(RefreshHold.Stopped());
        EXPECT_EQ(SeekVideoHandle(handle, 40, nullptr), 0);
        const int32_t checks = EndChecks;
        RefreshHold.Release();
        // The next end check starts once the refresh thread has decided on this one.
        ASSERT_TRUE(WaitUntil([e, checks] { return e->ended || EndChecks > checks; }));
        EXPECT_FALSE(e->ended);
        DecoderGate.Release();
        shown = DrawUntil([e] { return e->ended.load() != 0; });
        EXPECT_PRED2(playedto, shown, 2);
        EXPECT_TRUE(e->ended);
        EXPECT_EQ(EndsReported, 1);
        EXPECT_FALSE(QueueHolds(&e->videoqueue));  // the flush marker was taken
        EXPECT_EQ(e->seekstate, 0);
        // The clock at the end: the last picture's time, or with sound the end of its sound when the feed,
        // waiting on an output that takes nothing here, has not yet found the sound queue's end.
        const int32_t endtime = GetVideoPlayTime(handle);
        EXPECT_TRUE(endtime == 100 || (channels && endtime == 120)) << endtime;
        if (channels) {
            EXPECT_FALSE(QueueHolds(&e->audioqueue));
            EXPECT_EQ(e->audioflush, 0);
            videoaudiobufferinfo *r = e->audiobuffer;
            const uint8_t *chunk = r->data + r->selector.load() * r->capacity / 2;
            EXPECT_EQ(Runs(std::vector<uint8_t>(chunk, chunk + 8)),
                      (std::vector<std::pair<int32_t, int32_t>>{{1200, 4}}));
        }
        Close();
    }
}

}  // namespace
}  // namespace qv
