// A picture and its sound: a 60-frame clip made by ffmpeg, black with a white flash and a 1 kHz beep at the
// same moments, played through the platform decoder. The flash is timed where the display draws it, the
// beep where the output plays it: through the null sink (its thread says when it took each buffer) and
// through SDL's disk driver (the file it writes, watched as it grows); numpy finds the beeps.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/builtinoutput.h"
#include "platform/desktop/ffmpegvideo.h"
#include "platform/desktop/sdlaudio.h"
#include "tests/media/audio/enginetest.h"
#include "tests/media/video/videotest.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

constexpr int32_t kRate = 48000;

std::string Folder;

// 3 seconds at 60 frames a second, 64x48, mono sound at 48000 Hz: at 0.5 s into each second three white
// frames and 50 ms of a 1 kHz tone, black and silence otherwise.
class Clip : public testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/qvavsyncXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        Folder = pattern;
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x48:r=60:d=3,drawbox=c=white:t=fill:"
            "enable='between(mod(t\\,1)\\,0.5\\,0.54)'\" -f lavfi -i "
            "\"aevalsrc='if(between(mod(t\\,1)\\,0.5\\,"
            "0.55)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=3\" -c:v mpeg4 -q:v 2 -c:a pcm_s16le " +
            Folder + "/clip.mkv";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + Folder).c_str()); }
};
testing::Environment *const Files = testing::AddGlobalTestEnvironment(new Clip);

// What the display drew: when (monotonic microseconds) and whether the picture was the flash.
struct drawn {
    uint64_t micros;
    bool white;
};
std::mutex DrawMutex;
std::vector<drawn> Draws;

int32_t RecordDraw(bitmapinfo *source, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                   int32_t ty, int32_t width, int32_t height, int32_t a, int32_t b, int32_t c,
                   bitmapinfo *mask, bitmapinfo *alpha, const blitextrainfo *extra) {
    const uint64_t now = GetMonotonicMicros();
    RecordBlit(source, sx, sy, display, tx, ty, width, height, a, b, c, mask, alpha, extra);
    std::lock_guard<std::mutex> hold(DrawMutex);
    for (const blitrecord &r : TakeBlits())
        Draws.push_back({now, ((r.first >> 16) & 0xff) > 128});
    return 0;
}
const displaydispatchopsinfo DrawOps{RecordDraw, nullptr};

// The null sink's buffers as its thread took them.
std::mutex TapMutex;
std::vector<float> Tapped;
std::vector<uint64_t> TapTimes;  // per buffer
int32_t TapFrames = 0;

void Tap(const float *samples, int32_t frames, uint64_t micros) {
    std::lock_guard<std::mutex> hold(TapMutex);
    Tapped.insert(Tapped.end(), samples, samples + 2 * size_t(frames));
    TapTimes.push_back(micros);
    TapFrames = frames;
}

// The frames where beeps begin in a raw float stereo file, as numpy finds them.
std::vector<int64_t> Onsets(const std::string &file) {
    std::vector<int64_t> out;
    std::string text = RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/media/video/onsets.py " + file +
                                  " " + std::to_string(kRate));
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(std::atoll(text.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return out;
}

struct offsets {
    std::vector<double> ms;  // picture - sound, one per flash that met its beep
    double mean = 0, median = 0, low = 0, high = 0;
};

// Pairs each flash (the first white picture after a dark one) with the beep nearest to it.
offsets Pair(const std::vector<uint64_t> &flashes, const std::vector<double> &beeps) {
    offsets o;
    for (uint64_t f : flashes) {
        double best = 1e9;
        for (double b : beeps)
            if (std::fabs(double(f) - b) < std::fabs(best)) best = double(f) - b;
        if (std::fabs(best) < 400000) o.ms.push_back(best / 1000.0);
    }
    if (o.ms.empty()) return o;
    o.low = *std::min_element(o.ms.begin(), o.ms.end());
    o.high = *std::max_element(o.ms.begin(), o.ms.end());
    for (double v : o.ms)
        o.mean += v / double(o.ms.size());
    std::vector<double> sorted = o.ms;
    std::sort(sorted.begin(), sorted.end());
    o.median = sorted[sorted.size() / 2];
    return o;
}

class AVSync : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        SetDisplayDispatchOps(&DrawOps);
        SetNativeVideoDecoder(&FFmpegVideoDecoder);
        display->width = 64;
        display->height = 48;
        std::lock_guard<std::mutex> hold(DrawMutex);
        Draws.clear();
    }
    void TearDown() override {
        if (handle) StopVideoHandle(handle, display.get(), 1);
        CloseAudioEngine();
        FreeSoundLocks();
        SetAudioSink(nullptr);
        SetNullSinkDrivenByHand(0);
        SetNullSinkTap(nullptr);
        VideoTest::TearDown();
    }
    void OpenSound(const audiosinkopsinfo *sink) {
        SetAudioSink(sink);
        ASSERT_EQ(CreateSoundLocks(), 0);
        ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
        ASSERT_EQ(Open((Folder + "/clip.mkv").c_str(), "native"), 0);
    }
    // Plays in real time to the end, drawing as a main loop that looks every millisecond.
    void PlayToTheEnd() {
        SetMediaClockSource(nullptr);
        ASSERT_EQ(Play(0, 0, 64, 48), 0);
        ASSERT_TRUE(Engine()->audiobuffer);
        for (int32_t i = 0; i < 20000 && !Engine()->ended; i++) {
            DrawDisplayVideoFrames(display.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DrawDisplayVideoFrames(display.get());
        EXPECT_TRUE(Engine()->ended);
    }
    std::vector<uint64_t> Flashes() {
        std::lock_guard<std::mutex> hold(DrawMutex);
        std::vector<uint64_t> out;
        for (size_t i = 0; i < Draws.size(); i++)
            if (Draws[i].white && (i == 0 || !Draws[i - 1].white)) out.push_back(Draws[i].micros);
        return out;
    }
    size_t Shown() {
        std::lock_guard<std::mutex> hold(DrawMutex);
        return Draws.size();
    }
    // Where the clock took off only the decoded sound not handed out, the picture came about 100 ms early.
    // A loaded machine draws late, and an output whose thread is held up stalls the sound while the two
    // pictures queued are shown on time: one pair may be off by that stall, so the median is judged, within
    // 45 ms.
    void Judge(const offsets &o, const char *output) {
        std::printf(
            "%s: %zu flashes met their beeps, offset picture - sound mean %.1f ms, median %.1f, range "
            "%.1f to %.1f; %zu of 180 pictures shown\n",
            output, o.ms.size(), o.mean, o.median, o.low, o.high, Shown());
        ASSERT_FALSE(o.ms.empty());
        EXPECT_NEAR(o.median, 0, 45);
    }
};

TEST_F(AVSync, APictureMeetsItsSoundThroughTheNullSink) {
    SetNullSinkRate(kRate);
    SetNullSinkTap(Tap);
    {
        std::lock_guard<std::mutex> hold(TapMutex);
        Tapped.clear();
        TapTimes.clear();
    }
    OpenSound(&NullAudioSink);
    PlayToTheEnd();
    SetNullSinkTap(nullptr);
    std::string raw = Folder + "/null.raw";
    std::vector<double> beeps;
    {
        std::lock_guard<std::mutex> hold(TapMutex);
        FILE *f = std::fopen(raw.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(Tapped.data(), sizeof(float), Tapped.size(), f);
        std::fclose(f);
        for (int64_t onset : Onsets(raw)) {
            size_t buffer = size_t(onset / TapFrames);
            if (buffer < TapTimes.size())
                beeps.push_back(double(TapTimes[buffer]) + double(onset % TapFrames) * 1e6 / kRate);
        }
    }
    Judge(Pair(Flashes(), beeps), "null sink");
}

// Polls a growing file's size every millisecond: when each size was first seen.
struct growth {
    std::vector<std::pair<uint64_t, off_t>> seen;
    std::atomic<bool> running{true};
    std::thread watcher;
    explicit growth(const std::string &path)
        : watcher([this, path] {
              off_t last = -1;
              while (running) {
                  struct stat st;
                  if (stat(path.c_str(), &st) == 0 && st.st_size != last) {
                      last = st.st_size;
                      seen.push_back({GetMonotonicMicros(), st.st_size});
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          }) {}
    void Stop() {
        running = false;
        if (watcher.joinable()) watcher.join();
    }
    ~growth() { Stop(); }
    // When the byte at offset was written (the first size seen that holds it).
    double WrittenAt(int64_t offset) const {
        for (const auto &s : seen)
            if (s.second > offset) return double(s.first);
        return -1;
    }
};

TEST_F(AVSync, APictureMeetsItsSoundThroughSDLsDiskDriver) {
    const std::string raw = Folder + "/sdl.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    growth file(raw);
    OpenSound(&SdlAudioSink);
    PlayToTheEnd();
    // Closed, the driver has written all it was given.
    StopVideoHandle(handle, display.get(), 1);
    CloseAudioEngine();
    file.Stop();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    // The driver writes each 1024-frame buffer at once and plays it from then on.
    constexpr int64_t kBuffer = 1024, kFrameBytes = 8;
    std::vector<double> beeps;
    for (int64_t onset : Onsets(raw)) {
        double written = file.WrittenAt((onset / kBuffer + 1) * kBuffer * kFrameBytes - 1);
        if (written >= 0) beeps.push_back(written + double(onset % kBuffer) * 1e6 / kRate);
    }
    Judge(Pair(Flashes(), beeps), "SDL disk driver");
}

// The 60-frame clip on the output's own clock: the null sink's cycles are run by hand on a media clock that
// moves only from one due moment (a cycle's or a picture's) to the next, once the threads have done what was
// due before. However slowly they run, no picture is then late against the sound unless the sound clock
// jumps ahead of it.
TEST_F(AVSync, ASixtyFrameVideoWithSoundShowsItsFrames) {
    SetNullSinkDrivenByHand(1);
    SetNullSinkRate(kRate);
    OpenSound(&NullAudioSink);
    ASSERT_EQ(Play(0, 0, 64, 48), 0);
    videoengineinfo *e = Engine();
    constexpr int32_t kCycle = 512;
    std::vector<float> block(2 * kCycle);
    const uint64_t start = VideoMicros;
    int64_t cycles = 0;
    auto bus = [e] {
        LockMixerCycle();
        bool live = BusRenderCallbackInCycle(uint32_t(e->audioindex)) != nullptr;
        UnlockMixerCycle();
        return live;
    };
    auto due = [e] {
        LockMutex(e->queuemutex);
        double at = e->picturecount > 0 ? e->pictures[e->readindex].displaytime : 1e300;
        UnlockMutex(e->queuemutex);
        return at;
    };
    for (int32_t i = 0; i < 20000 && !e->ended; i++) {
        // Settled: the picture queue is full (or the pictures have ended), nothing is due, and the sound the
        // next cycle takes is decoded.
        WaitUntil(
            [&] {
                videoaudiobufferinfo *r = e->audiobuffer;
                bool pictures = e->picturecount == 2 || (e->endoffile && e->videoqueue.size == 0);
                bool sound = e->audioended || (r && r->ready[r->selector.load()].load() && bus());
                return e->ended || (pictures && sound && due() > VideoNow());
            },
            500);
        DrawDisplayVideoFrames(display.get());
        const uint64_t cycleat = start + uint64_t(cycles * kCycle * 1000000 / kRate);
        const double picture = due();
        const uint64_t pictureat = picture < 1e300 ? uint64_t(std::ceil(picture * 1e6)) : UINT64_MAX;
        VideoMicros = std::max<uint64_t>(VideoMicros, std::min(cycleat, pictureat));
        if (VideoMicros >= cycleat) {
            RunNullSinkCycle(block.data(), kCycle);
            cycles++;
        }
    }
    DrawDisplayVideoFrames(display.get());
    EXPECT_TRUE(e->ended);
    std::printf("on the output's clock: %zu of 180 pictures shown\n", Shown());
    EXPECT_GE(Shown(), 171u);  // at most 5% unshown
}

}  // namespace
}  // namespace qv
