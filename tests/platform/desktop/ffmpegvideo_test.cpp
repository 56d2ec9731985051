// The platform video decoder against Debian's ffmpeg and ffprobe: fixtures made from ffmpeg's test sources
// at test time, read through the decoder records and the engine's open, compared with what the tools say.
#include "platform/desktop/ffmpegvideo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/channels.h"
#include "media/video/videoengine.h"
#include "scene/layerstack.h"
#include "scene/sceneops.h"
#include "tests/media/audio/enginetest.h"
#include "tests/media/video/videotest.h"
#include "tests/platform/desktop/ffmpegvideotest.h"

namespace qv {
namespace {

using namespace ffvideotest;

testing::Environment *const Files = testing::AddGlobalTestEnvironment(new FixtureFiles);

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

// Grabs: frame n (mode 0) and the time in milliseconds (mode 1) give ffmpeg's picture at that time, as
// 0xAARRGGBB words at the natural size; past the end no frame comes.
TEST_F(FFmpegVideo, GrabsGiveTheToolsPictureAtTheirTime) {
    std::string file = Path("clip.mp4");
    videoopeninfo info{};
    void *handle = FFmpegVideoDecoder.OpenVideo(file.c_str(), &info);
    ASSERT_TRUE(handle);
    struct variant {
        int32_t position, mode;
        const char *seconds;  // for ffmpeg -ss
    } variants[] = {{12, 0, "0.48"}, {1500, 1, "1.5"}, {0, 1, "0"}, {49, 0, "1.96"}, {700, 7, "0"}};
    for (const variant &v : variants) {
        SCOPED_TRACE(std::to_string(v.position) + " mode " + std::to_string(v.mode));
        uint32_t *pixels = nullptr;
        int32_t width = 0, height = 0, stride = 0;
        ASSERT_EQ(GrabFFmpegVideoFrame(handle, v.position, v.mode, &pixels, &width, &height, &stride), 0);
        ASSERT_EQ(width, 160);
        ASSERT_EQ(height, 120);
        ASSERT_EQ(stride, 160);
        std::string rgb = RunCommand("ffmpeg -v error -ss " + std::string(v.seconds) + " -i " + file +
                                     " -frames:v 1 -pix_fmt rgb24 -f rawvideo -");
        ASSERT_EQ(rgb.size(), size_t(160 * 120 * 3));
        int worst = 0;
        for (size_t i = 0; i < size_t(160 * 120); i++) {
            uint32_t word = pixels[i];
            EXPECT_EQ(word >> 24, 0xFFu) << i;
            for (int c = 0; c < 3; c++)
                worst = std::max(worst,
                                 std::abs(int((word >> (16 - 8 * c)) & 0xFF) - int(uint8_t(rgb[i * 3 + c]))));
        }
        EXPECT_LE(worst, 6);
    }
    uint32_t *pixels = nullptr;
    int32_t width, height, stride;
    EXPECT_EQ(GrabFFmpegVideoFrame(handle, 5000, 1, &pixels, &width, &height, &stride), ERR_FRAMEGRABBER);
    FFmpegVideoDecoder.CloseVideo(handle);
}

// The last frames grab like the others, through the engine as GetVideoFrame grabs them: by number, the
// frames the codec holds back until the end of the file (H.264 with B-frames, MPEG-2's reordering) come
// out of it; by time, a position inside the last frame's interval gives that frame. Past the last frame
// there is none, and the grab after that starts over.
TEST_F(FFmpegVideo, GrabsReachTheLastFrames) {
    SetNativeVideoDecoder(&FFmpegVideoDecoder);
    // MPEG-4 part 2 without B-frames or sound: the file lasts until the end of its last frame.
    std::string plain = Path("plain.mp4");
    ASSERT_EQ(
        std::system(
            ("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v mpeg4 " + plain)
                .c_str()),
        0);
    // An MPEG program stream with B-frames: its demuxer notes every picture it passes as a place to seek to.
    std::string program = Path("program.mpg");
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
                     "sine=duration=2 -c:v mpeg2video -q:v 2 -g 10 -bf 2 -c:a mp2 -f vob -shortest " +
                     program)
                        .c_str()),
        0);
    struct grab {
        int32_t position, mode, frame;  // frame -1: none
    };
    struct clip {
        const char *name;
        std::vector<grab> grabs;
    } clips[] = {
        {"clip.mp4", {{48, 0, 48}, {49, 0, 49}, {1980, 1, 49}, {1999, 1, 49}, {50, 0, -1}, {49, 0, 49}}},
        // Its pictures start at 11 ms, its sound before; the seek back must not land past its key frame.
        {"clip.ts", {{49, 0, 49}, {2010, 1, 49}, {1000, 1, 25}}},
        {"program.mpg", {{1990, 1, 49}, {1000, 1, 25}, {1500, 1, 38}}},  // the same start as clip.ts
        {"plain.mp4", {{1999, 1, 49}, {1980, 1, 49}, {49, 0, 49}, {1960, 1, 49}, {1940, 1, 49}}},
    };
    for (const clip &c : clips) {
        std::string file = Path(c.name);
        videohandleinfo *h = nullptr;
        int32_t w = 0, hh = 0, duration = 0, seekable = 0;
        char temp[1024];
        ASSERT_EQ(OpenVideoHandle(file.c_str(), "native", nullptr, temp, &h, &w, &hh, &duration, &seekable),
                  0);
        for (const grab &g : c.grabs) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(g.position) + " mode " +
                         std::to_string(g.mode));
            ASSERT_LT(g.mode == 1 ? g.position : 0, duration);
            uint32_t *pixels = nullptr;
            int32_t width = 0, height = 0, stride = 0;
            int32_t error = GrabVideoFrame(h, g.position, g.mode, 15, 0, &pixels, &width, &height, &stride);
            if (g.frame < 0) {
                EXPECT_EQ(error, ERR_VIDEOFRAME);
                continue;
            }
            EXPECT_EQ(error, 0);
            if (error) continue;
            EXPECT_LE(WordsDifference(pixels, width, height, stride, OracleFrame(file, g.frame)), 6);
        }
        FreeVideoHandle(h);
    }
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
    // A file that is there but no decoder reads is no video; one that is not there is a read error.
    for (auto [name, want] : {std::pair{"tone.wav", ERR_LOADVIDEO},
                              {"noise.mp4", ERR_LOADVIDEO},
                              {"cut.mp4", ERR_LOADVIDEO},
                              {"missing.mp4", ERR_READFILE}}) {
        std::string path = Path(name);
        h = nullptr;
        EXPECT_EQ(OpenVideoHandle(path.c_str(), nullptr, nullptr, temp, &h, &w, &hh, &duration, &seekable),
                  want)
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
        display->width = 160;
        display->height = 120;
    }
    void TearDown() override {
        VideoBuiltinSoundTest::TearDown();
        SetNativeVideoDecoder(nullptr);
    }
    // What the sink heard since the play began: 8000 frames a second.
    struct heard {
        int32_t crossings = 0, frames = 0, first = -1, last = -1;
        bool low = false;
    } sound;
    int32_t pictures = 0;
    // Plays the video until done() or the end: the pictures come when due. The sink plays only while the
    // engine's sound clock trails the picture shown by more than a cycle of the sink: the sound never leads
    // the pictures, so none is ever late against it and dropped, however slowly the threads run. Once the
    // last picture is queued the rest of the sound plays out.
    template <typename F>
    void Drive(F done) {
        constexpr int32_t cycle = 512;
        std::vector<float> block(2 * cycle);
        for (int32_t i = 0; i < 20000 && !Engine()->ended && !done(); i++) {
            StepClock(true);
            Draw();
            videoengineinfo *e = Engine();
            videoaudiobufferinfo *r = e->audiobuffer;
            bool lastqueued = e->endoffile && e->videoqueue.size == 0 && e->picturecount == 0;
            bool due = CurrentAudioTime(e) + double(cycle) / 8000 <= e->currentpts || lastqueued || e->ended;
            // Both chunks, or after a seek the one the feed fills ahead.
            bool ready = r && (r->parked >= 0 ? r->ready[r->selector.load()].load()
                                              : r->ready[0].load() && r->ready[1].load());
            if (ready && due) {
                RunNullSinkCycle(block.data(), cycle);
                Listen(block);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        Draw();
    }
    void Draw() {
        DrawDisplayVideoFrames(display.get());
        std::vector<blitrecord> blits = TakeBlits();
        pictures += int32_t(blits.size());
        for (const blitrecord &b : blits)
            Note(b.first);
        // A video in a layer replaces the layer by one showing each new frame.
        auto *layer = static_cast<qvLayer *>(Engine()->layertarget.load());
        if (layer && layer != shownlayer) {
            shownlayer = layer;
            bitmaplockinfo lock{};
            if (LockBitMapPixels(layer->base->bitmap, LOCKF_READ, &lock)) {
                Note(ReadLockedPixel(&lock, 0, 0));
                UnlockBitMapPixels(&lock);
            }
        }
    }
    // A picture that reached the display or the layer: its colour 0xRRGGBB, the pts shown then, the play
    // time read then and whether a seek's sound was still being flushed.
    struct seenpicture {
        uint32_t colour;
        double pts;
        int32_t position;
        bool flushing;
    };
    std::vector<seenpicture> seen;
    const qvLayer *shownlayer = nullptr;
    void Note(uint32_t colour) {
        videoengineinfo *e = Engine();
        const bool flushing = e->seekrequest || e->audioflush;
        seen.push_back({colour & 0xFFFFFF, e->currentpts, GetVideoPlayTime(handle), flushing});
    }
    void Listen(const std::vector<float> &block) {
        for (size_t k = 0; k < block.size() / 2 && sound.frames < 8000; k++, sound.frames++) {
            float left = block[2 * k];
            if (left < -0.05f) sound.low = true;
            if (sound.low && left > 0.05f) {
                sound.crossings++;
                sound.low = false;
                if (sound.first < 0) sound.first = sound.frames;
                sound.last = sound.frames;
            }
        }
    }
    // The largest difference of a channel between the picture shown last and ffmpeg's RGB decode of frame n.
    int32_t LastPictureDifference(const std::string &file, int32_t n) {
        std::string rgb = OracleFrame(file, n);
        videoengineinfo *e = Engine();
        const videopictureinfo &p = e->pictures[e->lastshown];
        if (rgb.size() != size_t(160 * 120 * 3) || !p.buffer) return 256;
        int32_t worst = 0;
        for (int32_t y = 0; y < 120; y++)
            for (int32_t x = 0; x < 160; x++) {
                const auto *ours = reinterpret_cast<const uint8_t *>(p.buffer + size_t(y) * p.stride + x);
                const auto *theirs =
                    reinterpret_cast<const uint8_t *>(rgb.data()) + (size_t(y) * 160 + x) * 3;
                for (int32_t c = 0; c < 3; c++)
                    worst = std::max(worst, std::abs(int32_t(ours[c + 1]) - int32_t(theirs[c])));
            }
        return worst;
    }
};

TEST_F(FFmpegPlayback, PicturesSoundAndTheEndArrive) {
    SoundEventFlags[SOUNDEVENT_VIDEOEND] = 1;
    std::string file = Path("clip.mp4");
    ASSERT_EQ(Open(file.c_str(), "native"), 0);
    ASSERT_EQ(Play(0, 0, 160, 120), 0);
    ASSERT_TRUE(Engine()->audiobuffer);
    Drive([] { return false; });
    EXPECT_TRUE(Engine()->ended);
    EXPECT_GE(pictures, 40);
    EXPECT_LE(pictures, 50);
    EXPECT_GE(sound.frames, 8000);
    ASSERT_GT(sound.crossings, 100);
    EXPECT_NEAR((sound.crossings - 1) * 8000.0 / (sound.last - sound.first), 440,
                3);  // the sink runs at 8000 Hz
    // The picture left on the display is the last one, as ffmpeg decodes it (the conversions to RGB round
    // differently).
    EXPECT_NEAR(Engine()->currentpts, 1.96, 1e-6);
    EXPECT_LE(LastPictureDifference(file, 49), 6);
    int32_t type, v1, v2;
    qvidinfo id;
    std::vector<int32_t> ends;
    while (PopAsyncEvent(&type, &id, &v1, &v2))
        if (type == ASYNC_VIDEOEND) ends.push_back(id.number);
    EXPECT_EQ(ends, std::vector<int32_t>{7});
    SoundEventFlags[SOUNDEVENT_VIDEOEND] = 0;
}

// Sound past or before the length the container gives is not played time. AAC sound ends with the padding
// of its last frame past that length (mp4 with the first frame's priming skipped, Matroska with it kept).
// Opus sound starts with a pre-skip the decoder drops and ends inside a padded packet: Matroska stamps the
// pre-skip before zero (so the pictures stood that much late against the file's length), Ogg counts it in
// the sound's length. The records decode the sound that was encoded, the clip lasts what its tracks last,
// and a finished clip reads no more than its duration, the end of its sound at least.
TEST_F(FFmpegPlayback, SoundPastTheDurationReadsNoFurther) {
    const std::string x264 = "-c:v libx264 -pix_fmt yuv420p";
    const struct {
        const char *name;
        std::string video, audio;
        int rate;         // of the sine encoded
        double pictures;  // seconds of video encoded
        double sound;     // seconds of sine encoded
        double heard;     // seconds of sound decoded; 0: the container's length
        double length;    // the clip's duration in seconds; 0: the container's
    } cases[] = {
        {"aac.mp4", x264, "-c:a aac", 44100, 2.2, 2.3, 0, 0},
        {"aac.mkv", x264, "-c:a aac", 44100, 2.2, 2.3, 0, 0},
        {"opus.webm", "-c:v libvpx-vp9 -deadline realtime", "-c:a libopus", 48000, 1, 1, 1, 0},
        {"opus.ogv", "-c:v libtheora", "-c:a libopus", 48000, 1, 1, 1, 1},
        {"opus.mp4", x264, "-c:a libopus", 48000, 1, 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(c.name);
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=" +
                               std::to_string(c.pictures) + " -f lavfi -i sine=frequency=440:duration=" +
                               std::to_string(c.sound) + ":sample_rate=" + std::to_string(c.rate) + " " +
                               c.video + " " + c.audio + " " + file)
                                  .c_str()),
                  0);
        const double container = Probe(file, "format=duration");
        const double heard = c.heard > 0 ? c.heard : container;
        videoopeninfo info{};
        void *decoder = FFmpegVideoDecoder.OpenVideo(file.c_str(), &info);
        ASSERT_TRUE(decoder);
        const decoded all = DecodeAll(decoder, info);
        FFmpegVideoDecoder.CloseVideo(decoder);
        EXPECT_NEAR(double(all.soundbytes) / (2.0 * info.channels * info.frequency), heard, 0.001);
        // No picture is shown past the clip's length: the last one ends within it.
        ASSERT_FALSE(all.pts.empty());
        EXPECT_LE(all.pts.back() + info.frameduration, info.duration / 1000.0 + 0.0005);
        // Played through, and from a seek to the last millisecond.
        for (bool seek : {false, true}) {
            SCOPED_TRACE(seek ? "from a seek" : "played through");
            if (handle) {
                StopVideoHandle(handle, display.get(), 1);
                FreeVideoHandle(handle);
                handle = nullptr;
            }
            ASSERT_EQ(Open(file.c_str(), "native"), 0);
            const int32_t duration = Engine()->duration;
            EXPECT_NEAR(duration, (c.length > 0 ? c.length : container) * 1000, 1);
            ASSERT_EQ(Play(0, 0, 160, 120), 0);
            if (seek) {
                Drive([this] { return Engine()->currentpts >= 0.2; });
                ASSERT_EQ(SeekVideoHandle(handle, duration - 1, nullptr), 0);
            }
            int32_t most = 0;
            Drive([this, &most] {
                most = std::max(most, GetVideoPlayTime(handle));
                return false;
            });
            ASSERT_TRUE(Engine()->ended);
            EXPECT_LE(most, duration);
            EXPECT_LE(GetVideoPlayTime(handle), duration);
            EXPECT_GE(GetVideoPlayTime(handle), std::min<int32_t>(duration, int32_t(heard * 1000 + 1e-6)));
        }
    }
}

// A seek while playing: the play time reads the position within a frame once the seek has landed, and the
// pictures go on from there in step with the sound. The playing video spends the seek: after a stop the
// next play starts from the beginning.
TEST_F(FFmpegPlayback, SeeksAndStopsMoveThePlayTime) {
    std::string file = Path("clip.mp4");
    ASSERT_EQ(Open(file.c_str(), "native"), 0);
    ASSERT_EQ(Play(0, 0, 160, 120), 0);
    Drive([this] { return Engine()->currentpts >= 0.4; });
    ASSERT_EQ(SeekVideoHandle(handle, 1500, nullptr), 0);
    // The first picture after the seek is the first frame at or after the position (the clock stands still
    // until the loop moves it); then the sound is flushed too.
    Drive([this] { return Engine()->seekstate == 0; });
    // The refresh thread runs on its own: by the time the drive sees the seek done it may have shown the
    // next frame as well.
    const double landed = Engine()->currentpts;
    const auto landedat = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::fabs(landed - 1.52) < 1e-6 || std::fabs(landed - 1.56) < 1e-6) << landed;
    // Playing goes on in real time from the frame it landed on while the sound is flushed: on a loaded
    // machine that takes a while, and the play time may be ahead of that frame by as much.
    Drive([this] { return Engine()->audioflush == 0; });
    const double playtime = GetVideoPlayTime(handle);
    const double since =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - landedat).count();
    EXPECT_GE(playtime, 1500 - 40);
    EXPECT_LE(playtime, landed * 1000 + 40 + since);
    Drive([this] { return Engine()->currentpts >= 1.8; });
    // The sound goes on with the pictures: its clock and theirs stay within three frames (two, and one
    // more that a loaded machine's scheduling may add).
    EXPECT_NEAR(CurrentAudioTime(Engine()), Engine()->currentpts, 0.12);

    StopVideoHandle(handle, display.get(), 1);
    pictures = 0;
    sound = {};
    ASSERT_EQ(Play(0, 0, 160, 120), 0);
    Drive([this] { return pictures > 0; });
    ASSERT_GT(pictures, 0);
    // At the beginning (on a busy machine the first pictures may come late and be passed over), not at the
    // position of the earlier seek.
    EXPECT_LT(Engine()->currentpts, 0.2);
    EXPECT_LT(GetVideoPlayTime(handle), 1500 - 40);
}

// A transport stream has no index: seeks while playing and a seek back after one near the end show the
// frame at the position, decoded from the key frame before it. Its pictures start at 11 ms.
TEST_F(FFmpegPlayback, SeeksInAStreamWithoutIndexShowTheirFrame) {
    std::string file = Path("clip.ts");
    ASSERT_EQ(Open(file.c_str(), "native"), 0);
    ASSERT_EQ(Play(0, 0, 160, 120), 0);
    Drive([this] { return Engine()->currentpts >= 0.2; });
    ASSERT_EQ(SeekVideoHandle(handle, 1500, nullptr), 0);
    Drive([this] { return Engine()->seekstate == 0; });
    // The refresh thread may have shown the next frame as well; it goes on playing, so the time tells: a
    // landing past the key frame would skip to the next one.
    const int32_t landed = int32_t(std::lround((Engine()->currentpts - 0.011) / 0.04));
    EXPECT_TRUE(landed == 38 || landed == 39) << Engine()->currentpts;
    ASSERT_EQ(SeekVideoHandle(handle, 2010, nullptr), 0);
    Drive([] { return false; });
    ASSERT_TRUE(Engine()->ended);
    ASSERT_EQ(SeekVideoHandle(handle, 1000, nullptr), 0);
    Draw();
    EXPECT_NEAR(Engine()->currentpts, 1.011, 1e-3);
    EXPECT_LE(LastPictureDifference(file, 25), 6);
}

// A seek made while paused shows the frame at the position at once, and whatever comes next goes on from
// there: the pictures of the old place never come back. ffmpeg's decode of the clip tells each second's
// colour.
class FFmpegPausedSeek : public FFmpegPlayback {
  protected:
    void SetUp() override {
        FFmpegPlayback::SetUp();
        InstallSceneOps();
        bgpic.width = bgpic.basewidth = 200;
        bgpic.height = bgpic.baseheight = 150;
        BGPicList = &bgpic;
        for (int32_t n = 0; n < 4; n++) {
            const std::string rgb = OracleFrame(Path("colours.avi"), 25 * n);
            ASSERT_EQ(rgb.size(), size_t(160 * 120 * 3));
            colours[n] = uint32_t(uint8_t(rgb[0])) << 16 | uint32_t(uint8_t(rgb[1])) << 8 | uint8_t(rgb[2]);
        }
    }
    void TearDown() override {
        if (handle) StopVideoHandle(handle, display.get(), 1);
        FreeAllLayers(nullptr, &bgpic, 0);
        BGPicList = nullptr;
        SetLayerOps(nullptr);
        FFmpegPlayback::TearDown();
    }
    // The second of the clip a colour belongs to (the conversions to RGB round differently), -1 for none.
    int32_t Second(uint32_t colour) const {
        for (int32_t n = 0; n < 4; n++) {
            int32_t worst = 0;
            for (int32_t shift : {16, 8, 0})
                worst = std::max(
                    worst, std::abs(int32_t(colour >> shift & 0xFF) - int32_t(colours[n] >> shift & 0xFF)));
            if (worst <= 8) return n;
        }
        return -1;
    }
    // Plays the clip on the display or into a new layer: 0 or the error. Each frame replaces the layer, so
    // a later play goes into the one that shows the video then.
    int32_t PlayClip(bool inlayer) {
        if (inlayer && !Engine()->layertarget) {
            qvLayer *layer = nullptr;
            if (int32_t error = AddLayer(nullptr, &bgpic, LAYER_VIDEO, &id, 0, 0, 160, 120, nullptr, nullptr,
                                         AllocPixelBitMap(160, 120, 0, nullptr), nullptr, nullptr, nullptr,
                                         -1, 0, &layer))
                return error;
            Engine()->layertarget = layer;
        }
        shownlayer = static_cast<qvLayer *>(Engine()->layertarget.load());
        return PlayVideoHandle(nullptr, handle, &id, display.get(), 0, 0, 160, 120, 64, 0, -1,
                               Engine()->layertarget);
    }
    // A seek to position while paused: the frame there shows at once and stays, however the clock moves,
    // and the play time reads the position.
    void SeekPaused(int32_t position) {
        Draw();  // what the pause put on screen
        seen.clear();
        ASSERT_EQ(SeekVideoHandle(handle, position, nullptr), 0);
        Draw();
        ASSERT_FALSE(seen.empty());
        WhileStepping([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        Draw();
        for (const seenpicture &p : seen)
            EXPECT_EQ(Second(p.colour), position / 1000) << p.pts;
        EXPECT_NEAR(Engine()->currentpts, position / 1000.0, 0.04);
        EXPECT_EQ(GetVideoPlayTime(handle), position);
    }
    // The pictures since the resume from position: the first is the frame there, each is the frame of its
    // time (or the one before, shown as the clock moved on), and the play time follows them (standing at
    // the position until the old sound is flushed) and never steps back.
    void ExpectGoingOnFrom(int32_t position) {
        ASSERT_FALSE(seen.empty());
        std::vector<int32_t> positions;
        for (const seenpicture &p : seen)
            positions.push_back(p.position);
        EXPECT_EQ(StepBack(positions), "");
        EXPECT_NEAR(seen.front().pts, position / 1000.0, 0.04);
        EXPECT_EQ(Second(seen.front().colour), position / 1000);
        for (const seenpicture &p : seen) {
            const int32_t s = Second(p.colour);
            EXPECT_TRUE(s == int32_t(p.pts) || s == int32_t(p.pts - 0.04)) << p.pts << ": second " << s;
            if (!(p.flushing && p.position == position)) {
                EXPECT_NEAR(p.position, p.pts * 1000, 300) << p.pts;
            }
        }
    }
    bgpicinfo bgpic{};
    uint32_t colours[4] = {};
    const qvidinfo id{7, nullptr};
};

// Every control after a paused seek, on the display and in a layer, with sound and without.
TEST_F(FFmpegPausedSeek, EveryControlGoesOnFromThePosition) {
    enum control { RESUME, SEEKAGAIN, STOP, PLAY, PAUSE };
    const char *const names[] = {"resume", "seek again", "stop", "play", "resume and pause"};
    for (const char *name : {"colours.avi", "silentcolours.avi"})
        for (bool inlayer : {false, true})
            for (control c : {RESUME, SEEKAGAIN, STOP, PLAY, PAUSE}) {
                SCOPED_TRACE(std::string(name) + (inlayer ? ", layer, " : ", display, ") + names[c]);
                if (handle) {
                    StopVideoHandle(handle, display.get(), 1);
                    FreeVideoHandle(handle);
                    handle = nullptr;
                }
                FreeAllLayers(nullptr, &bgpic, 0);
                ASSERT_EQ(Open(Path(name).c_str(), "native"), 0);
                ASSERT_EQ(PlayClip(inlayer), 0);
                Drive([this] { return Engine()->currentpts >= 0.2; });
                ASSERT_EQ(SeekVideoHandle(handle, 2500, nullptr), 0);
                Drive([this] { return Engine()->seekstate == 0 && Engine()->currentpts >= 2.6; });
                WhileStepping([this] { PauseVideoHandle(handle); });
                ASSERT_TRUE(Engine()->hold);
                SeekPaused(1200);
                const int32_t position = c == SEEKAGAIN ? 3200 : 1200;
                if (c == SEEKAGAIN) SeekPaused(position);
                if (c == STOP || c == PLAY) {
                    // A seek the playing video made is spent: a new play starts at the beginning.
                    if (c == STOP) {
                        StopVideoHandle(handle, display.get(), 0);
                        EXPECT_EQ(GetVideoPlayTime(handle), 1200);
                    }
                    seen.clear();
                    ASSERT_EQ(PlayClip(inlayer), 0);
                    Drive([this] { return !seen.empty() && Engine()->currentpts >= 0.3; });
                    ASSERT_FALSE(seen.empty());
                    for (const seenpicture &p : seen) {
                        EXPECT_EQ(Second(p.colour), 0) << p.pts;
                        EXPECT_LT(p.position, 1000) << p.pts;
                    }
                    continue;
                }
                seen.clear();
                ResumeVideoHandle(handle);
                const double until = position / 1000.0 + (c == PAUSE ? 0.4 : 0.6);
                Drive([this, until] { return Engine()->currentpts >= until; });
                ExpectGoingOnFrom(position);
                if (c == PAUSE) {
                    // The pause holds a picture from there.
                    seen.clear();
                    shownlayer = nullptr;
                    WhileStepping([this] { PauseVideoHandle(handle); });
                    Draw();
                    ASSERT_FALSE(seen.empty());
                    EXPECT_EQ(Second(seen.back().colour), 1);
                    const double held = Engine()->currentpts;
                    EXPECT_GE(held, until);
                    EXPECT_LT(held, 2.0);
                    EXPECT_NEAR(GetVideoPlayTime(handle), held * 1000, 300);
                }
            }
}

}  // namespace
}  // namespace qv
