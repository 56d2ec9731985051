// The play time of real clips with sound in real time, through the null sink's own thread: clips made by
// ffmpeg (read by the platform decoder) and CDXL files with sound (the built-in reader). Only bounds are
// judged, never how long anything took: the time never steps back while a video plays, stands still while it
// is paused, and never passes the clip's duration; a finished video stands at the end of its sound.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/ffmpegvideo.h"
#include "tests/media/video/cdxlcraft.h"
#include "tests/media/video/videotest.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

std::string Folder;

class Clips : public testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/qvclipposXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        Folder = pattern;
        // slong.mkv: two seconds of pictures and four of a tone; t.mkv: three seconds of both.
        for (const auto &[name, pictures, tone] :
             {std::tuple{"slong.mkv", 2, 4}, std::tuple{"t.mkv", 3, 3}}) {
            const std::string make =
                "ffmpeg -v error -y -f lavfi -i color=c=gray:s=64x48:r=25:d=" + std::to_string(pictures) +
                " -f lavfi -i sine=f=440:sample_rate=48000:d=" + std::to_string(tone) +
                " -c:v mpeg4 -q:v 5 -c:a pcm_s16le " + Folder + "/" + name;
            ASSERT_EQ(std::system(make.c_str()), 0) << make;
        }
        // CDXL with sound: 36 chunks at 12 a second (3 s) and 6 (0.5 s); 75 chunks at 25 a second (3 s).
        craft twelve;
        twelve.size = 12800;
        twelve.soundbytes = 1000;
        testfiles::WriteFile(Folder + "/long.cdxl", Chunks(twelve, 36));
        testfiles::WriteFile(Folder + "/short.cdxl", Chunks(twelve, 6));
        // One colour a second (red, green, blue, yellow) for 4 s at 25 pictures a second: MJPEG in AVI with a
        // tone and without sound, and CDXL (the colour is the palette's first) with silent sound and without.
        const std::string colours =
            "ffmpeg -v error -y -f lavfi -i color=red:s=64x48:r=25:d=1 -f lavfi -i "
            "color=green:s=64x48:r=25:d=1 "
            "-f lavfi -i color=blue:s=64x48:r=25:d=1 -f lavfi -i color=yellow:s=64x48:r=25:d=1 -f lavfi -i "
            "sine=f=440:sample_rate=48000:d=4 -filter_complex '[0][1][2][3]concat=n=4:v=1:a=0[v]' -map '[v]' "
            "-c:v mjpeg -q:v 3 ";
        ASSERT_EQ(std::system((colours + "-map 4:a -c:a pcm_s16le " + Folder + "/colours.avi").c_str()), 0);
        ASSERT_EQ(std::system((colours + Folder + "/silentcolours.avi").c_str()), 0);
        for (const auto &[name, soundbytes] :
             {std::pair{"colours.cdxl", 480}, std::pair{"silentcolours.cdxl", 0}}) {
            std::vector<uint8_t> file;
            for (uint16_t colour : {0x0F00, 0x00F0, 0x000F, 0x0FF0}) {
                craft second;
                second.size = 6144;
                second.soundbytes = uint16_t(soundbytes);
                second.palette = {colour, 0x0123};
                std::vector<uint8_t> chunks = Chunks(second, 25);
                file.insert(file.end(), chunks.begin(), chunks.end());
            }
            testfiles::WriteFile(Folder + "/" + name, file);
        }
        craft fast;
        fast.size = 6144;
        fast.soundbytes = 480;
        testfiles::WriteFile(Folder + "/fast.cdxl", Chunks(fast, 75));
    }
    void TearDown() override { std::system(("rm -rf " + Folder).c_str()); }
};
testing::Environment *const Files = testing::AddGlobalTestEnvironment(new Clips);

class ClipPosition : public VideoBuiltinSoundTest {
  protected:
    ClipPosition() {
        sinkbyhand = 0;
        sinkrate = 48000;
    }
    void SetUp() override {
        VideoBuiltinSoundTest::SetUp();
        SetMediaClockSource(nullptr);
        SetNativeVideoDecoder(&FFmpegVideoDecoder);
        display->width = 64;
        display->height = 48;
    }
    // Opens a clip of the folder (0 or the error) and tells its duration.
    int32_t OpenClip(const std::string &name) {
        if (handle) {
            StopVideoHandle(handle, display.get(), 1);
            FreeVideoHandle(handle);
            handle = nullptr;
        }
        int32_t w, h, seekable;
        char temp[1024];
        const bool cdxl = name.size() > 5 && name.compare(name.size() - 5, 5, ".cdxl") == 0;
        return OpenVideoHandle((Folder + "/" + name).c_str(), cdxl ? nullptr : "native", nullptr, temp,
                               &handle, &w, &h, &duration, &seekable);
    }
    int32_t PlayClip() {
        return PlayVideoHandle(nullptr, handle, nullptr, display.get(), 0, 0, 64, 48, 64, 0, -1, nullptr);
    }
    // Reads the play time every step milliseconds, the main loop drawing meanwhile, for milliseconds or
    // until the video has ended.
    std::vector<int32_t> Read(int32_t milliseconds, int32_t step = 5) {
        std::vector<int32_t> times;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until && !Engine()->ended) {
            DrawDisplayVideoFrames(display.get());
            times.push_back(GetVideoPlayTime(handle));
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
        times.push_back(GetVideoPlayTime(handle));
        return times;
    }
    // Reads on until the video has ended (bounded: ten times the clip's length).
    std::vector<int32_t> ReadToTheEnd() {
        std::vector<int32_t> times = Read(10 * duration);
        EXPECT_TRUE(Engine()->ended);
        return times;
    }
    int32_t duration = 0;
};

// Played through, or from a seek to its last millisecond: the time never goes back (below the seek's target
// either), and the finished video stands at the end of its sound, all of which was heard.
TEST_F(ClipPosition, AFinishedVideoWithSoundStandsAtTheEndOfItsSound) {
    const struct {
        const char *name;
        bool seek;  // to the last millisecond, as soon as it plays
    } clips[] = {{"t.mkv", false},      {"slong.mkv", false}, {"long.cdxl", false},
                 {"short.cdxl", false}, {"t.mkv", true},      {"long.cdxl", true}};
    for (const auto &[name, seek] : clips) {
        SCOPED_TRACE(std::string(name) + (seek ? " from a seek" : ""));
        ASSERT_EQ(OpenClip(name), 0);
        ASSERT_GT(duration, 0);
        ASSERT_EQ(PlayClip(), 0);
        if (seek) {
            ASSERT_EQ(SeekVideoHandle(handle, duration - 1, nullptr), 0);
        }
        std::vector<int32_t> times = ReadToTheEnd();
        EXPECT_EQ(StepBack(times), "");
        if (seek) {
            EXPECT_GE(*std::min_element(times.begin(), times.end()), duration - 1);
        }
        EXPECT_LE(*std::max_element(times.begin(), times.end()), duration);
        EXPECT_EQ(GetVideoPlayTime(handle), duration);
    }
}

// slong.mkv: a pause or a seek after the last picture, where only the sound plays.
TEST_F(ClipPosition, ThePositionInTheSoundOnlyTailGoesOnToTheSoundsEnd) {
    for (bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "seek to 3000" : "pause and resume");
        ASSERT_EQ(OpenClip("slong.mkv"), 0);
        ASSERT_EQ(PlayClip(), 0);
        std::vector<int32_t> before = Read(2600);
        std::vector<int32_t> after;
        if (seek) {
            ASSERT_EQ(SeekVideoHandle(handle, 3000, nullptr), 0);
            // Once the sound from the target is heard.
            std::vector<int32_t> settling = Read(2000);
            auto there = std::find_if(settling.begin(), settling.end(), [](int32_t t) { return t >= 3000; });
            ASSERT_NE(there, settling.end());
            after.assign(there, settling.end());
        } else {
            PauseVideoHandle(handle);
            ASSERT_TRUE(Engine()->hold);
            before.push_back(GetVideoPlayTime(handle));
            std::vector<int32_t> paused = Read(500);
            before.insert(before.end(), paused.begin(), paused.end());
            ResumeVideoHandle(handle);
        }
        EXPECT_EQ(StepBack(before), "");
        std::vector<int32_t> rest = ReadToTheEnd();
        after.insert(after.end(), rest.begin(), rest.end());
        EXPECT_EQ(StepBack(after), "");
        const int32_t end = GetVideoPlayTime(handle);
        EXPECT_LE(end, 4000);
        EXPECT_GE(end, 3950);
    }
}

TEST_F(ClipPosition, APausedVideoWithSoundStandsStill) {
    for (const char *name : {"t.mkv", "fast.cdxl"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(OpenClip(name), 0);
        ASSERT_EQ(PlayClip(), 0);
        std::vector<int32_t> playing = Read(1500, 20);
        PauseVideoHandle(handle);
        ASSERT_TRUE(Engine()->hold);
        // The sound queued for the output plays on, then the time stands.
        std::vector<int32_t> paused = Read(1500, 20);
        EXPECT_EQ(StepBack(paused), "");
        std::vector<int32_t> last(paused.end() - std::min<size_t>(paused.size(), 25), paused.end());
        EXPECT_EQ(Runs(last).size(), 1u) << last.front() << " .. " << last.back();
        EXPECT_LE(paused.back() - playing.back(), 800);
        ResumeVideoHandle(handle);
        std::vector<int32_t> resumed = Read(300, 20);
        EXPECT_EQ(StepBack(resumed), "");
        EXPECT_GE(resumed.front(), paused.back());
    }
}

// A stop and a play at once: the new play reads its own start, and from there the time only goes on.
TEST_F(ClipPosition, APlayRightAfterAStopReadsNoTimeOfThePlayBefore) {
    for (const char *name : {"t.mkv", "long.cdxl"})
        for (int32_t start : {0, 500}) {
            SCOPED_TRACE(std::string(name) + ", start " + std::to_string(start));
            ASSERT_EQ(OpenClip(name), 0);
            ASSERT_EQ(PlayClip(), 0);
            Read(400);
            StopVideoHandle(handle, display.get(), 1);
            if (start) {
                ASSERT_EQ(SeekVideoHandle(handle, start, nullptr), 0);
            }
            ASSERT_EQ(PlayClip(), 0);
            std::vector<int32_t> times = Read(300, 2);
            // The new play's sound may have begun by the first reading, but no more than that.
            EXPECT_GE(times.front(), start);
            EXPECT_LT(times.front(), start + 100);
            EXPECT_EQ(StepBack(times), "");
        }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Seeks of a playing video on real clips in real time, one colour a second: every picture drawn after a seek
// is of its target's place, never of the place the video left, and the time reads the target from the seek
// on, on the platform decoder and the built-in reader, with sound and without.
class ClipSeeks : public ClipPosition {
  protected:
    // The second a picture's colour belongs to, -1 for none.
    static int32_t Second(uint32_t c) {
        const int32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        if (r > 150 && g < 100 && b < 100) return 0;
        if (g > 80 && r < 100 && b < 100) return 1;
        if (b > 150 && r < 100 && g < 100) return 2;
        if (r > 150 && g > 150 && b < 100) return 3;
        return -1;
    }
    // Draws as the main loop would for milliseconds or until the end: the seconds of the pictures drawn.
    // The play time read meanwhile goes into times.
    std::vector<int32_t> Look(int32_t milliseconds, std::vector<int32_t> *times = nullptr) {
        std::vector<int32_t> seconds;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            if (times) times->push_back(GetVideoPlayTime(handle));
            DrawDisplayVideoFrames(display.get());
            for (const blitrecord &b : TakeBlits())
                seconds.push_back(Second(b.first));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until && !Engine()->ended);
        return seconds;
    }
};

TEST_F(ClipSeeks, PicturesAfterASeekAreOfItsTarget) {
    // Seeks one after another, the last near the end; what is looked at after each keeps to its second.
    const struct {
        int32_t position, look;
        bool pause;  // right after the seek, for 200 ms
    } seeks[] = {{2500, 30, false},  {600, 30, false}, {3300, 30, false},  {1200, 30, false},
                 {2100, 700, false}, {1500, 30, true}, {3950, 3000, false}};
    for (const char *name : {"colours.avi", "silentcolours.avi", "colours.cdxl", "silentcolours.cdxl"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(OpenClip(name), 0);
        ASSERT_EQ(PlayClip(), 0);
        Look(300);
        for (const auto &[position, look, pause] : seeks) {
            SCOPED_TRACE(position);
            ASSERT_EQ(SeekVideoHandle(handle, position, nullptr), 0);
            std::vector<int32_t> seconds, times;
            if (pause) {
                PauseVideoHandle(handle);
                seconds = Look(200, &times);
                ResumeVideoHandle(handle);
            }
            std::vector<int32_t> more = Look(look, &times);
            seconds.insert(seconds.end(), more.begin(), more.end());
            for (int32_t second : seconds)
                EXPECT_EQ(second, position / 1000);
            // The time reads the target at once (the picture there, when a pause came after it landed) and
            // goes on from there.
            EXPECT_GE(times.front(), position);
            EXPECT_EQ(StepBack(times), "");
        }
        EXPECT_TRUE(Engine()->ended);
        EXPECT_GE(GetVideoPlayTime(handle), 3950);
        EXPECT_LE(GetVideoPlayTime(handle), duration);
    }
}

}  // namespace
}  // namespace qv
