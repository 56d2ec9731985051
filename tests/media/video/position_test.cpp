// The play time of a video with sound on the built-in output, cycle by cycle of the null sink on a media
// clock that moves with the cycles: it never steps back while the video plays, stands still while it is
// paused, never passes the end of its sound, and a new play does not read the time of the one before.
#include <algorithm>
#include <cmath>
#include <string>

#include "media/audio/builtinoutput.h"
#include "tests/media/video/videotest.h"

namespace qv {
namespace {

constexpr int32_t kCycle = 512;  // frames: 64 ms at 8000 Hz

class VideoPosition : public VideoBuiltinSoundTest {
  protected:
    // Runs cycles of the output with the media clock moving along, the main loop drawing, and the play
    // time read twice a cycle; until done() holds or cycles have run.
    template <typename F>
    std::vector<int32_t> PlayAlong(int32_t cycles, F done) {
        std::vector<int32_t> times;
        std::vector<float> block(2 * kCycle);
        videoengineinfo *e = Engine();
        for (int32_t i = 0; i < cycles && !done(); i++) {
            // The sound the cycle takes is decoded (nothing comes while paused).
            WaitUntil(
                [this, e] {
                    videoaudiobufferinfo *r = e->audiobuffer;
                    return e->audiostopped || e->hold ||
                           (r && !r->flushing.load() && r->ready[r->selector.load()].load() && BusLive());
                },
                1000);
            RunNullSinkCycle(block.data(), kCycle);
            for (int32_t half = 0; half < 2; half++) {
                VideoMicros += 32000;
                // The refresh thread waits on the real clock: woken, it shows what is due by now.
                WakeVideoRefresh(e);
                WaitUntil([e] { return e->hold || Due(e) > VideoNow(); }, 1000);
                DrawDisplayVideoFrames(display.get());
                TakeBlits();
                times.push_back(GetVideoPlayTime(handle));
                soundclock.push_back(int32_t(std::floor(CurrentAudioTime(e) * 1000.0)));
            }
        }
        return times;
    }
    // When the picture queued next is due; none queued: never.
    static double Due(videoengineinfo *e) {
        LockMutex(e->queuemutex);
        double at = e->picturecount > 0 ? e->pictures[e->readindex].displaytime : 1e300;
        UnlockMutex(e->queuemutex);
        return at;
    }
    std::vector<int32_t> PlayAlong(int32_t cycles) {
        return PlayAlong(cycles, [] { return false; });
    }
    // Plays on until the video has ended. The output drains the sound in a few cycles; the end is then for
    // the engine's threads to find, in real time: under load they may lag the output by any number of
    // cycles.
    std::vector<int32_t> PlayToEnd() {
        videoengineinfo *e = Engine();
        std::vector<int32_t> times = PlayAlong(200, [e] {
            videoaudiobufferinfo *r = e->audiobuffer;
            return e->ended.load() || (e->audioended.load() && r && e->endsilence >= VideoSoundDrainBytes(r));
        });
        WaitUntil([e] { return e->ended.load() != 0; });
        times.push_back(GetVideoPlayTime(handle));
        return times;
    }
    // The sound's clock (ms) at every reading of the play time: what paces the pictures.
    std::vector<int32_t> soundclock;
};

// 64 ms of mono sound a packet at 8000 Hz.
void SoundPackets(int32_t packets, int32_t pictures) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 1024;
    fakevideo::Settings.frameduration = 0.064;
    fakevideo::Settings.pts = fakevideo::Ramp(pictures, 0.064);
    fakevideo::Settings.audioframes = packets;
}

TEST_F(VideoPosition, APausedVideoStandsStillAndNeverStepsBack) {
    SoundPackets(40, 40);  // 2.56 s
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    std::vector<int32_t> playing = PlayAlong(10);
    WhileStepping([this] { PauseVideoHandle(handle); });
    ASSERT_TRUE(Engine()->hold);
    // What was queued for the output plays on (the chunk of 256 ms the converter plays and two queued),
    // then the time stands.
    soundclock.clear();
    std::vector<int32_t> paused = PlayAlong(20);
    EXPECT_EQ(StepBack(paused), "");
    // The sound's clock itself, which paces the pictures, as well as what the script reads.
    EXPECT_EQ(StepBack(soundclock), "");
    ASSERT_EQ(soundclock.size(), 40u);
    EXPECT_EQ(Runs(std::vector<int32_t>(soundclock.begin() + 24, soundclock.end())).size(), 1u);
    ASSERT_EQ(paused.size(), 40u);
    EXPECT_EQ(Runs(std::vector<int32_t>(paused.begin() + 24, paused.end())).size(), 1u)
        << paused[24] << " .. " << paused.back();
    EXPECT_LE(paused.back() - playing.back(), 768);
    WhileStepping([this] { ResumeVideoHandle(handle); });
    std::vector<int32_t> resumed = PlayAlong(10);
    EXPECT_EQ(StepBack(resumed), "");
    ASSERT_FALSE(resumed.empty());
    EXPECT_GE(resumed.front(), paused.back());
    EXPECT_GT(resumed.back(), paused.back());
}

// Pictures for 192 ms, sound for 640 ms: the time of the sound-only tail is the sound's, after a pause in
// it too, never below a seek's target, and the finished video stands at the sound's end.
TEST_F(VideoPosition, TheSoundOnlyTailKeepsTheSoundsTimeToItsEnd) {
    enum { THROUGH, PAUSE, SEEK };
    for (int32_t how : {THROUGH, PAUSE, SEEK}) {
        SCOPED_TRACE(how == THROUGH ? "played through" : how == PAUSE ? "paused in the tail" : "seek to 639");
        SoundPackets(10, 3);
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        videoengineinfo *e = Engine();
        std::vector<int32_t> times = PlayAlong(6);  // 384 ms: the pictures are over
        if (how == PAUSE) {
            WhileStepping([this] { PauseVideoHandle(handle); });
            ASSERT_TRUE(e->hold);
            std::vector<int32_t> paused = PlayAlong(12);
            times.insert(times.end(), paused.begin(), paused.end());
            WhileStepping([this] { ResumeVideoHandle(handle); });
        } else if (how == SEEK) {
            ASSERT_EQ(SeekVideoHandle(handle, 639, nullptr), 0);
            times.clear();
        }
        std::vector<int32_t> rest = PlayToEnd();
        times.insert(times.end(), rest.begin(), rest.end());
        ASSERT_TRUE(e->ended);
        EXPECT_EQ(StepBack(times), "");
        if (how == SEEK) {
            EXPECT_GE(*std::min_element(times.begin(), times.end()), 639);
        }
        EXPECT_LE(*std::max_element(times.begin(), times.end()), 640);
        EXPECT_EQ(GetVideoPlayTime(handle), 640);
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

// The last picture is decoded only after the sound has been heard to its end (a machine too slow for its
// pictures): until it is, the time stands at the sound's end, as the pictures have got no further.
TEST_F(VideoPosition, ALatePictureHoldsTheTimeAtTheSoundsEnd) {
    SoundPackets(10, 3);
    struct release {
        ~release() { fakevideo::HoldVideoPacket(-1); }
    } released;
    fakevideo::HoldVideoPacket(2);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    videoengineinfo *e = Engine();
    // The first two pictures are queued, to show as they are due; the last one's decode waits.
    ASSERT_TRUE(fakevideo::VideoHold.WaitStopped(true));
    // The sound is heard to its end, and the media clock goes on for 256 ms.
    std::vector<int32_t> times =
        PlayAlong(200, [e] { return e->audioended.load() && CurrentAudioTime(e) >= e->audioclock.load(); });
    std::vector<int32_t> after = PlayAlong(4);
    times.insert(times.end(), after.begin(), after.end());
    EXPECT_FALSE(e->ended);
    EXPECT_EQ(times.back(), 640);
    EXPECT_EQ(GetVideoPlayTime(handle), 640);
    fakevideo::HoldVideoPacket(-1);
    std::vector<int32_t> rest = PlayToEnd();
    times.insert(times.end(), rest.begin(), rest.end());
    ASSERT_TRUE(e->ended);
    EXPECT_EQ(StepBack(times), "");
    EXPECT_LE(*std::max_element(times.begin(), times.end()), 640);
    EXPECT_EQ(GetVideoPlayTime(handle), 640);
}

// Stopped and played again at once, before any sound of the new play is decoded: the time is the new
// play's start, not where the sound of the last play stood.
TEST_F(VideoPosition, APlayRightAfterAStopReadsItsOwnStart) {
    for (int32_t start : {0, 128}) {
        SCOPED_TRACE("start " + std::to_string(start));
        SoundPackets(20, 20);
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        std::vector<int32_t> first = PlayAlong(8);
        ASSERT_GT(first.back(), 256);
        StopVideoHandle(handle, display.get(), 1);
        // The file gives nothing for now: the new play's feed waits for its first packet.
        fakevideo::Settings.stallafter = start / 64 * 2;
        if (start) {
            ASSERT_EQ(SeekVideoHandle(handle, start, nullptr), 0);
        }
        ASSERT_EQ(Play(), 0);
        ASSERT_TRUE(WaitUntil([this] { return Engine()->audiobuffer.load() != nullptr; }));
        EXPECT_EQ(GetVideoPlayTime(handle), start);
        StopVideoHandle(handle, display.get(), 1);
        fakevideo::Settings.stallafter = -1;
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

}  // namespace
}  // namespace qv
