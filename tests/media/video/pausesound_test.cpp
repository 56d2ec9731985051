// The sound of a video paused while its sound feed is busy: nothing is made up while the video is held, so
// the sound goes on where it stopped and the rest of it (after a seek, the seek's flush marker first) still
// reaches an output that took nothing meanwhile, and the video ends. A seek while paused leaves the sound
// decoder to the feed, and the sound decoded before it is not heard.
#include <algorithm>
#include <string>

#include "media/audio/builtinoutput.h"
#include "tests/media/video/videotest.h"

namespace qv {
namespace {

class VideoPauseSound : public VideoBuiltinSoundTest {
  protected:
    void TearDown() override {
        fakevideo::HoldSoundPacket(-1);  // a failed test must not leave the feed waiting in the decoder
        VideoBuiltinSoundTest::TearDown();
    }
};

TEST_F(VideoPauseSound, APauseWhileTheFeedDecodesLosesNoSoundAndTheVideoEnds) {
    struct variant {
        const char *name;
        bool pause;
        int32_t seek;  // ms, -1 none
        std::vector<std::pair<int32_t, int32_t>> chunk;
    } variants[] = {
        // Three packets of 256 samples (1000, 1100, 1200), then the silence after the sound's end.
        {"pause and resume", true, -1, {{1000, 256}, {1100, 256}, {1200, 256}, {0, 1280}}},
        // The sound at 40 ms: the packet decoded before the seek is stale, paused or not.
        {"pause, seek and resume", true, 40, {{1200, 256}, {0, 1792}}},
        {"seek while playing", false, 40, {{1200, 256}, {0, 1792}}},
    };
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 512;
    fakevideo::Settings.pts = fakevideo::Ramp(3, 0.02);
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        fakevideo::HoldSoundPacket(0);
        fakevideo::TakeLog();
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        // The output takes nothing: only the two chunks of the video's sound buffer can be filled.
        ASSERT_TRUE(fakevideo::SoundHold.WaitStopped(true));
        videoengineinfo *e = Engine();
        if (v.pause) {
            WhileStepping([this] { PauseVideoHandle(handle); });
            ASSERT_TRUE(e->hold);
        }
        if (v.seek >= 0) {
            // The feed is still inside the sound decoder: the seek must leave the decoder to it.
            WhileStepping([this, &v] { EXPECT_EQ(SeekVideoHandle(handle, v.seek, nullptr), 0); });
            EXPECT_TRUE(fakevideo::SoundHold.Stopped());
        }
        // The feed goes on with the first packet (while the video is held).
        fakevideo::HoldSoundPacket(-1);
        ASSERT_TRUE(fakevideo::SoundHold.WaitStopped(false));
        if (v.pause) WhileStepping([this] { ResumeVideoHandle(handle); });
        DrawUntil([e] { return e->ended.load() != 0; });
        EXPECT_TRUE(e->ended);
        EXPECT_FALSE(QueueHolds(&e->audioqueue));
        EXPECT_EQ(e->audioflush, 0);
        // The seek's flush marker flushed the sound decoder after the resume, from the feed.
        std::vector<std::string> log = fakevideo::TakeLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "FlushAudio while decoding sound"), 0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "FlushAudio"), v.seek >= 0 ? 1 : 0);
        videoaudiobufferinfo *r = e->audiobuffer;
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->ready[0].load(std::memory_order_acquire));
        EXPECT_EQ(Runs(std::vector<uint8_t>(r->data, r->data + r->capacity / 2)), v.chunk);
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

}  // namespace
}  // namespace qv
