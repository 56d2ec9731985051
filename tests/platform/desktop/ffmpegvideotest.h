// The platform video decoder's tests: fixtures made from ffmpeg's test sources in a folder of their own,
// the tools' answers about them, and a decode of a whole file through the decoder records.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/video/videoengine.h"
#include "platform/desktop/ffmpegvideo.h"

namespace qv::ffvideotest {

inline std::string Folder;

inline std::string RunCommand(const std::string &command) {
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

inline std::string Path(const char *name) {
    return Folder + "/" + name;
}

struct fixture {
    const char *name, *codecs;
};
// 2 seconds of a 160x120 test picture with a frame counter, 25 frames a second, and a 440 Hz tone.
inline const fixture Fixtures[] = {
    {"clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
    {"clip.webm", "-c:v libvpx -b:v 1M -c:a libvorbis"},
    {"clip.ts", "-c:v mpeg2video -q:v 2 -c:a mp2"},
};

// Red, green, blue and yellow, a second each.
inline constexpr const char *ColourSource =
    "color=red:s=160x120:r=25:d=1[a];color=green:s=160x120:r=25:d=1[b];color=blue:s=160x120:r=25:d=1[c];"
    "color=yellow:s=160x120:r=25:d=1[d];[a][b][c][d]concat=n=4:v=1:a=0[v]";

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
        // 4 seconds of MJPEG in AVI, 160x120 at 25 frames a second, one colour a second, with a tone and
        // without sound.
        const std::string colours =
            "ffmpeg -v error -y -filter_complex '" + std::string(ColourSource) +
            "' -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -map '[v]' -c:v mjpeg -q:v 3 ";
        ASSERT_EQ(std::system((colours + "-map 0:a -c:a pcm_s16le -ac 1 " + Path("colours.avi")).c_str()), 0);
        ASSERT_EQ(std::system((colours + Path("silentcolours.avi")).c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + Folder).c_str()); }
};

class FFmpegVideo : public testing::Test {
  protected:
    void TearDown() override { SetNativeVideoDecoder(nullptr); }
};

// ffprobe's word for the first video stream or the format.
inline double Probe(const std::string &file, const char *entry) {
    return std::atof(RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + std::string(entry) +
                                " -of default=nw=1:nk=1 " + file)
                         .c_str());
}

// The Y planes of every frame as ffmpeg decodes them.
inline std::vector<std::vector<uint8_t>> OracleLuma(const std::string &file, int width, int height) {
    std::string raw = RunCommand("ffmpeg -v error -i " + file + " -pix_fmt yuv420p -f rawvideo -");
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
inline decoded DecodeAll(void *handle, const videoopeninfo &info, size_t frames = 1000) {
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

// ffmpeg's RGB decode of frame n (counted from 0), 3 bytes a pixel; empty when there is no such frame.
inline std::string OracleFrame(const std::string &file, int32_t n) {
    return RunCommand("ffmpeg -v error -i " + file + " -vf 'select=eq(n\\," + std::to_string(n) +
                      ")' -frames:v 1 -pix_fmt rgb24 -f rawvideo -");
}

// The largest difference of a channel between 0xAARRGGBB words and ffmpeg's RGB bytes of the same size
// (the conversions to RGB round differently); 256 when the sizes differ.
inline int WordsDifference(const uint32_t *words, int32_t width, int32_t height, int32_t stride,
                           const std::string &rgb) {
    if (!words || rgb.size() != size_t(width) * size_t(height) * 3) return 256;
    int worst = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint32_t word = words[size_t(y) * stride + x];
            const char *theirs = rgb.data() + (size_t(y) * width + x) * 3;
            for (int c = 0; c < 3; c++)
                worst =
                    std::max(worst, std::abs(int((word >> (16 - 8 * c)) & 0xFF) - int(uint8_t(theirs[c]))));
        }
    return worst;
}

inline int MaxDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

}  // namespace qv::ffvideotest
