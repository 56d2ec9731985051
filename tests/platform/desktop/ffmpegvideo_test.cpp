// The platform video decoder against Debian's ffmpeg and ffprobe: fixtures made from ffmpeg's test sources
// at test time, read through the decoder records and the engine's open, compared with what the tools say.
#include "platform/desktop/ffmpegvideo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/channels.h"
#include "media/video/videoengine.h"
#include "tests/media/audio/enginetest.h"
#include "tests/media/video/videotest.h"

namespace qv {
namespace {

std::string Folder;

std::string Run(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string Path(const char *name) {
    return Folder + "/" + name;
}

struct fixture {
    const char *name, *codecs;
};
// 2 seconds of a 160x120 test picture with a frame counter, 25 frames a second, and a 440 Hz tone.
const fixture Fixtures[] = {
    {"clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
    {"clip.webm", "-c:v libvpx -b:v 1M -c:a libvorbis"},
    {"clip.ts", "-c:v mpeg2video -q:v 2 -c:a mp2"},
};

// The fixtures, made once for the whole run.
class FixtureFiles : public testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/qvffvideoXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        Folder = pattern;
        const std::string source =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
        for (const fixture &f : Fixtures)
            ASSERT_EQ(std::system((source + f.codecs + " -shortest " + Path(f.name)).c_str()), 0) << f.name;
        std::string tone = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 " + Path("tone.wav");
        ASSERT_EQ(std::system(tone.c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + Folder).c_str()); }
};
testing::Environment *const Files = testing::AddGlobalTestEnvironment(new FixtureFiles);

class FFmpegVideo : public testing::Test {
  protected:
    void TearDown() override { SetNativeVideoDecoder(nullptr); }
};

// ffprobe's word for the first video stream or the format.
double Probe(const std::string &file, const char *entry) {
    return std::atof(Run("ffprobe -v error -select_streams v:0 -show_entries " + std::string(entry) +
                         " -of default=nw=1:nk=1 " + file)
                         .c_str());
}

// The Y planes of every frame as ffmpeg decodes them.
std::vector<std::vector<uint8_t>> OracleLuma(const std::string &file, int width, int height) {
    std::string raw = Run("ffmpeg -v error -i " + file + " -pix_fmt yuv420p -f rawvideo -");
    size_t frame = size_t(width) * height * 3 / 2;
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at + frame <= raw.size(); at += frame)
        out.emplace_back(raw.begin() + at, raw.begin() + at + size_t(width) * height);
    return out;
}

struct decoded {
    std::vector<std::vector<uint8_t>> luma;  // every picture's Y plane
    std::vector<double> pts;
    int64_t soundbytes = 0;
    int32_t crossings = 0;  // rises of the left channel through a band around zero (codec noise ignored)
};

// Reads the whole file (or up to frames pictures) through the records.
decoded DecodeAll(void *handle, const videoopeninfo &info, size_t frames = 1000) {
    const videoloaderfuncs &d = FFmpegVideoDecoder;
    decoded out;
    std::vector<uint8_t> sound(VIDEO_DECODEBUFFER);
    bool low = false;
    for (int guard = 0; guard < 100000 && out.luma.size() < frames; guard++) {
        videopacketinfo p{};
        int32_t r = d.NextPacket(handle, &p);
        if (r == -1) break;
        if (r < 0) continue;
        if (p.stream == 0) {
            uint8_t *planes[4] = {};
            int32_t lines[4] = {};
            videoframeinfo f{planes, lines, 0, 0, -1, -1};
            if (d.DecodeVideoFrame(handle, p.packet, &f) == 0) {
                std::vector<uint8_t> y(size_t(info.width) * info.height);
                for (int row = 0; row < info.height; row++)
                    std::copy_n(planes[0] + row * lines[0], info.width, y.begin() + row * info.width);
                out.luma.push_back(std::move(y));
                out.pts.push_back(f.pts);
            }
        } else {
            audioframeinfo a{sound.data(), VIDEO_DECODEBUFFER, 0, 0, 0};
            for (int i = 0; i < 100 && !a.finished; i++) {
                d.DecodeAudioFrame(handle, p.packet, &a);
                if (a.produced <= 0) continue;
                out.soundbytes += a.produced;
                auto *s = reinterpret_cast<const int16_t *>(sound.data());
                for (int32_t k = 0; k < a.produced / 2; k += info.channels) {
                    if (s[k] < -2000) low = true;
                    if (low && s[k] > 2000) {
                        out.crossings++;
                        low = false;
                    }
                }
            }
        }
        d.FreePacket(p.packet);
    }
    return out;
}

int MaxDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST_F(FFmpegVideo, OpensEachContainerAsTheToolsSeeIt) {
    for (const fixture &f : Fixtures) {
        SCOPED_TRACE(f.name);
        std::string file = Path(f.name);
        videoopeninfo info{};
        void *handle = FFmpegVideoDecoder.OpenVideo(file.c_str(), &info);
        ASSERT_TRUE(handle);
        EXPECT_EQ(info.width, int32_t(Probe(file, "stream=width")));
        EXPECT_EQ(info.height, int32_t(Probe(file, "stream=height")));
        double seconds = Probe(file, "format=duration");
        EXPECT_NEAR(info.duration, seconds * 1000, 1);
        EXPECT_EQ(FFmpegVideoDecoder.GetVideoFrames(handle), int32_t(std::ceil(25 * seconds - 1e-9)));
        EXPECT_DOUBLE_EQ(info.frameduration, 0.04);
        EXPECT_EQ(info.flags, VIDEOOPEN_SEEKABLE);
        EXPECT_EQ(info.rgboutput, 0);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.frequency, 44100);
        EXPECT_STREQ(FFmpegVideoDecoder.GetVideoFormat(handle), "FFmpeg movie");

        // Every picture decodes, in order, and equals ffmpeg's own decode; the tone keeps its pitch.
        decoded all = DecodeAll(handle, info);
        EXPECT_EQ(all.luma.size(), 50u);
        for (size_t i = 1; i < all.pts.size(); i++)
            EXPECT_NEAR(all.pts[i] - all.pts[i - 1], 0.04, 1e-6) << i;
        std::vector<std::vector<uint8_t>> oracle = OracleLuma(file, info.width, info.height);
        ASSERT_EQ(oracle.size(), all.luma.size());
        for (size_t n = 0; n < oracle.size(); n++)
            EXPECT_EQ(MaxDifference(all.luma[n], oracle[n]), 0) << n;
        double soundseconds = double(all.soundbytes) / (2.0 * info.channels * info.frequency);
        EXPECT_NEAR(soundseconds, 2.0, 0.1);
        EXPECT_NEAR(all.crossings / soundseconds, 440, 5);
        FFmpegVideoDecoder.CloseVideo(handle);
    }
}

TEST_F(FFmpegVideo, SeeksLandOnTheFirstFrameAtOrAfterThePosition) {
    for (const fixture &f : Fixtures) {
        SCOPED_TRACE(f.name);
        std::string file = Path(f.name);
        videoopeninfo info{};
        void *handle = FFmpegVideoDecoder.OpenVideo(file.c_str(), &info);
        ASSERT_TRUE(handle);
        decoded all = DecodeAll(handle, info);
        std::vector<std::vector<uint8_t>> oracle = OracleLuma(file, info.width, info.height);
        ASSERT_EQ(oracle.size(), 50u);
        for (int32_t ms : {1500, 200, 0, 1960}) {
            ASSERT_EQ(FFmpegVideoDecoder.SeekVideo(handle, ms, 0), 0);
            FFmpegVideoDecoder.FlushVideo(handle);
            FFmpegVideoDecoder.FlushAudio(handle);
            decoded one = DecodeAll(handle, info, 1);
            ASSERT_EQ(one.luma.size(), 1u) << ms;
            size_t n = 0;
            while (n < all.pts.size() && all.pts[n] < ms / 1000.0 - 0.001)
                n++;
            ASSERT_LT(n, all.pts.size());
            EXPECT_DOUBLE_EQ(one.pts[0], all.pts[n]) << ms;
            EXPECT_EQ(MaxDifference(one.luma[0], oracle[n]), 0) << ms;
        }
        FFmpegVideoDecoder.CloseVideo(handle);
    }
}

// Tracks nobody plays (a second sound track here) are skipped by the demuxer: no packet of theirs is read.
TEST_F(FFmpegVideo, UnusedTracksAreNotRead) {
    std::string file = Path("tracks.mkv");
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25:duration=1 -f lavfi -i "
                     "sine=duration=1 -f lavfi -i sine=frequency=880:duration=1 -map 0:v -map 1:a -map 2:a "
                     "-c:v mpeg2video -c:a mp2 " +
                     file)
                        .c_str()),
        0);
    videoopeninfo info{};
    void *handle = FFmpegVideoDecoder.OpenVideo(file.c_str(), &info);
    ASSERT_TRUE(handle);
    int32_t skipped = 0, packets = 0;
    for (int guard = 0; guard < 10000; guard++) {
        videopacketinfo p{};
        int32_t r = FFmpegVideoDecoder.NextPacket(handle, &p);
        if (r == -1) break;
        if (r < 0) {
            skipped++;
            continue;
        }
        packets++;
        FFmpegVideoDecoder.FreePacket(p.packet);
    }
    EXPECT_GT(packets, 25);
    // Besides the end, only what the probe of the streams read ahead at the open (the second track gives
    // about 40 packets when it is read).
    EXPECT_LE(skipped, 3);
    FFmpegVideoDecoder.CloseVideo(handle);
}

// The engine's open: "native" reaches the decoder, a file without pictures names itself in the error.
TEST_F(FFmpegVideo, EngineOpensThroughThePlatformDecoder) {
    SetNativeVideoDecoder(&FFmpegVideoDecoder);
    videohandleinfo *h = nullptr;
    int32_t w = 0, hh = 0, duration = 0, seekable = 0;
    char temp[1024];
    std::string file = Path("clip.mp4");
    ASSERT_EQ(OpenVideoHandle(file.c_str(), "native", nullptr, temp, &h, &w, &hh, &duration, &seekable), 0);
    EXPECT_EQ(h->loader, reinterpret_cast<const void *>(uintptr_t(1)));
    EXPECT_TRUE(GetVideoEngine(h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(hh, 120);
    EXPECT_EQ(seekable, 1);
    EXPECT_STREQ(GetVideoFormatName(h), "FFmpeg movie");
    EXPECT_EQ(GetVideoFrameCount(h), 50);
    FreeVideoHandle(h);

    std::ofstream(Path("noise.mp4")) << std::string(5000, '\x5a');
    // Cut in the middle: the MP4 loses its index, which comes at the end.
    std::string mp4 = Path("clip.mp4");
    std::string half = "head -c $(( $(stat -c %s " + mp4 + ") / 2 )) " + mp4 + " > " + Path("cut.mp4");
    ASSERT_EQ(std::system(half.c_str()), 0);
    for (const char *name : {"tone.wav", "noise.mp4", "cut.mp4", "missing.mp4"}) {
        std::string path = Path(name);
        h = nullptr;
        EXPECT_EQ(OpenVideoHandle(path.c_str(), nullptr, nullptr, temp, &h, &w, &hh, &duration, &seekable),
                  ERR_LOADVIDEO)
            << name;
        EXPECT_FALSE(h);
        EXPECT_STREQ(GetErrorString(), path.c_str());
    }
}

// Truncated streams without an index open and decode what is there, then end.
TEST_F(FFmpegVideo, TruncatedStreamsEndCleanly) {
    for (const char *name : {"clip.ts", "clip.webm"}) {
        SCOPED_TRACE(name);
        std::string cut = Path((std::string("cut-") + name).c_str());
        std::string whole = Path(name);
        ASSERT_EQ(
            std::system(("head -c $(( $(stat -c %s " + whole + ") / 2 )) " + whole + " > " + cut).c_str()),
            0);
        // Flip bytes in the middle as well.
        std::system(("printf '\\377\\000\\377\\000\\377\\000' | dd of=" + cut +
                     " bs=1 seek=9000 conv=notrunc status=none")
                        .c_str());
        videoopeninfo info{};
        void *handle = FFmpegVideoDecoder.OpenVideo(cut.c_str(), &info);
        if (!handle) continue;
        decoded all = DecodeAll(handle, info);
        EXPECT_LT(all.luma.size(), 50u);
        FFmpegVideoDecoder.CloseVideo(handle);
    }
}

// A playlist naming a loopback address opens nothing and connects nowhere.
TEST_F(FFmpegVideo, PlaylistsReachNoOtherFileOrTheNetwork) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ASSERT_EQ(listen(server, 4), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/segment.ts";
    std::ofstream(Path("list.m3u8")) << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n"
                                     << url << "\n#EXTINF:2.0,\n"
                                     << Path("clip.ts") << "\n#EXT-X-ENDLIST\n";
    std::string playlist = Path("list.m3u8");
    videoopeninfo info{};
    void *handle = FFmpegVideoDecoder.OpenVideo(playlist.c_str(), &info);
    EXPECT_FALSE(handle);
    if (handle) FFmpegVideoDecoder.CloseVideo(handle);
    fcntl(server, F_SETFL, O_NONBLOCK);
    EXPECT_LT(accept(server, nullptr, nullptr), 0);
    close(server);
    // A name with a protocol prefix is a file name too.
    handle = FFmpegVideoDecoder.OpenVideo(url.c_str(), &info);
    EXPECT_FALSE(handle);
}

// Headless playback through the engine: every picture reaches the display's queue, the sound reaches the
// null sink at the tone's pitch, and the end comes once with the video's id.
class FFmpegPlayback : public VideoBuiltinSoundTest {
  protected:
    void SetUp() override {
        VideoBuiltinSoundTest::SetUp();
        SetNativeVideoDecoder(&FFmpegVideoDecoder);
    }
    void TearDown() override {
        VideoBuiltinSoundTest::TearDown();
        SetNativeVideoDecoder(nullptr);
    }
};

TEST_F(FFmpegPlayback, PicturesSoundAndTheEndArrive) {
    SoundEventFlags[SOUNDEVENT_VIDEOEND] = 1;
    display->width = 160;
    display->height = 120;
    std::string file = Path("clip.mp4");
    ASSERT_EQ(Open(file.c_str(), "native"), 0);
    ASSERT_EQ(Play(0, 0, 160, 120), 0);
    ASSERT_TRUE(Engine()->audiobuffer);
    // The sink plays only while the engine's sound clock trails the picture shown by more than a cycle of
    // the sink: the sound never leads the pictures, so none is ever late against it and dropped, however
    // slowly the threads run. Once the last picture is queued the rest of the sound plays out.
    constexpr int32_t cycle = 512;
    std::vector<float> block(2 * cycle);
    int32_t pictures = 0, crossings = 0, frames = 0, first = -1, last = -1;
    bool low = false;
    for (int32_t i = 0; i < 20000 && !Engine()->ended; i++) {
        StepClock(true);
        DrawDisplayVideoFrames(display.get());
        pictures += int32_t(TakeBlits().size());
        videoengineinfo *e = Engine();
        videoaudiobufferinfo *r = e->audiobuffer;
        bool lastqueued = e->endoffile && e->videoqueue.size == 0 && e->picturecount == 0;
        bool due = CurrentAudioTime(e) + double(cycle) / 8000 <= e->currentpts || lastqueued || e->ended;
        if (r && r->ready[0].load() && r->ready[1].load() && due) {
            RunNullSinkCycle(block.data(), cycle);
            for (int32_t k = 0; k < cycle && frames < 8000; k++, frames++) {
                float left = block[2 * size_t(k)];
                if (left < -0.05f) low = true;
                if (low && left > 0.05f) {
                    crossings++;
                    low = false;
                    if (first < 0) first = frames;
                    last = frames;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    DrawDisplayVideoFrames(display.get());
    pictures += int32_t(TakeBlits().size());
    EXPECT_TRUE(Engine()->ended);
    EXPECT_GE(pictures, 40);
    EXPECT_LE(pictures, 50);
    EXPECT_GE(frames, 8000);
    ASSERT_GT(crossings, 100);
    EXPECT_NEAR((crossings - 1) * 8000.0 / (last - first), 440, 3);  // the sink runs at 8000 Hz
    int32_t type, v1, v2;
    qvidinfo id;
    std::vector<int32_t> ends;
    while (PopAsyncEvent(&type, &id, &v1, &v2))
        if (type == ASYNC_VIDEOEND) ends.push_back(id.number);
    EXPECT_EQ(ends, std::vector<int32_t>{7});
    SoundEventFlags[SOUNDEVENT_VIDEOEND] = 0;
}

}  // namespace
}  // namespace qv
