// The AVI writer checked by a small RIFF walker, by ffprobe and ffmpeg reading what it wrote, and by the
// anim library's own AVI reader.
#include "media/anim/aviwriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/codecs/codecfile.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "media/anim/avireader.h"
#include "system/streams/stream.h"
#include "tests/support/runcommand.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

std::string TempName(const char *name) {
    return testfiles::TempPath(name);
}

using testfiles::ReadFile;

// ffmpeg decodes the whole file without a word on standard error.
void ExpectFFmpegDecodes(const std::string &path) {
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    EXPECT_EQ(testfiles::Shell("ffmpeg -v quiet -i '" + path + "' -f null -"), 0);
}

uint32_t LE32(const std::vector<uint8_t> &d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

struct chunk {
    std::string id;
    size_t data;  // where the data begins
    uint32_t size;
};

// The chunks between begin and end, lists not entered; each padded to an even size.
std::vector<chunk> Chunks(const std::vector<uint8_t> &d, size_t begin, size_t end) {
    std::vector<chunk> out;
    for (size_t at = begin; at + 8 <= end;) {
        chunk c{std::string(d.begin() + long(at), d.begin() + long(at) + 4), at + 8, LE32(d, at + 4)};
        out.push_back(c);
        at += 8 + c.size + (c.size & 1);
    }
    return out;
}

// A frame of width x height whose colours change with n.
std::vector<uint32_t> Frame(int32_t width, int32_t height, int32_t n) {
    std::vector<uint32_t> p(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            p[size_t(y) * width + x] =
                0xFF000000u | uint32_t(x * 4 + n * 40) << 16 | uint32_t(y * 5) << 8 | 0x40;
    return p;
}

int32_t WriteFile(const std::string &path, int32_t fps, int32_t width, int32_t height, int32_t frames,
                  int64_t firstlimit = AVI_FIRSTRIFFLIMIT, int64_t limit = AVI_RIFFLIMIT) {
    aviwriterinfo *w = nullptr;
    if (int32_t error = CreateAVIWriter(path.c_str(), fps, width, height, 90, "title", &w)) return error;
    SetAVIRiffLimits(w, firstlimit, limit);
    for (int32_t n = 0; n < frames; n++) {
        const std::vector<uint32_t> p = Frame(width, height, n);
        if (int32_t error = WriteAVIFrame(w, p.data(), width * 4)) {
            FreeAVIWriter(w);
            return error;
        }
    }
    return FinishAVIWriter(w);
}

std::string Probe(const std::string &path, const char *stream, const char *entries, const char *extra = "") {
    return RunCommand("ffprobe -v error " + std::string(extra) + " -select_streams " + stream +
                      " -show_entries stream=" + entries + " -of csv=p=0 '" + path + "'");
}

TEST(AVIWriter, AShortFileHasTheLayoutAndReadsBackEverywhere) {
    const std::string path = TempName("short.avi");
    ASSERT_EQ(WriteFile(path, 25, 64, 48, 3), 0);
    const std::vector<uint8_t> d = ReadFile(path);
    const std::vector<chunk> top = Chunks(d, 0, d.size());
    ASSERT_EQ(top.size(), 1u);  // one RIFF
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 12), "AVI ");
    EXPECT_EQ(top[0].size, d.size() - 8);
    const std::vector<chunk> riff = Chunks(d, 12, d.size());
    ASSERT_EQ(riff.size(), 3u);  // hdrl, movi, idx1
    EXPECT_EQ(riff[1].id, "LIST");
    EXPECT_EQ(riff[2].id, "idx1");
    EXPECT_EQ(riff[2].size, 96u);  // 6 entries
    // avih: frames total at byte 16 of its data; the audio strh's length at byte 32.
    const size_t avih = riff[0].data + 4 + 8;
    EXPECT_EQ(LE32(d, avih + 16), 3u);
    const size_t strh = std::string(d.begin(), d.end()).find("strh");
    EXPECT_EQ(LE32(d, strh + 8 + 32), 5292u);  // 3 x 1764 samples
    // movi: one index pair, then three audio and video chunks; odd JPEGs are padded.
    const std::vector<chunk> movi = Chunks(d, riff[1].data + 4, riff[1].data + riff[1].size);
    std::string ids;
    for (const chunk &c : movi)
        ids += c.id + " ";
    EXPECT_EQ(ids, "ix00 ix01 00wb 01dc 00wb 01dc 00wb 01dc ");
    EXPECT_EQ(movi.back().data + movi.back().size + (movi.back().size & 1), riff[1].data + riff[1].size);
    for (size_t i = 2; i < movi.size(); i += 2)
        EXPECT_EQ(movi[i].size, 7056u);
    // What ffprobe and ffmpeg make of it.
    EXPECT_EQ(Probe(path, "v", "codec_name,width,height,r_frame_rate,nb_frames"), "mjpeg,64,48,25/1,3\n");
    EXPECT_EQ(Probe(path, "a", "codec_name,sample_rate,channels"), "pcm_s16le,44100,2\n");
    ExpectFFmpegDecodes(path);
    // The anim reader reads every frame back.
    int32_t w = 0, h = 0, n = 0;
    avireaderinfo *r = OpenAVIReader(OpenCodecFile(path.c_str(), STREAM_READ, nullptr), &w, &h, &n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(n, 3);
    for (int32_t i = 0; i < 3; i++) {
        uint32_t *pixels = ReadAVIFrame(r, i);
        ASSERT_NE(pixels, nullptr) << i;
        // Close to what was written (a JPEG of quality 90).
        const uint32_t want = Frame(64, 48, i)[10 * 64 + 10], got = pixels[10 * 64 + 10];
        EXPECT_NEAR(int(got >> 16 & 0xFF), int(want >> 16 & 0xFF), 12) << i;
        FreeMemory(pixels);
    }
    CloseAVIReader(r);
    unlink(path.c_str());
}

TEST(AVIWriter, TheAudioRateFollowsTheFrameRate) {
    struct ratecase {
        int32_t fps, rate, chunkbytes;
    } cases[] = {
        {25, 44100, 7056}, {24, 44088, 7348}, {1, 44100, 176400}, {7, 44100, 25200}, {43478, 43478, 4}};
    for (const ratecase &c : cases) {
        EXPECT_EQ(AVIAudioRate(c.fps), c.rate) << c.fps;
        const std::string path = TempName("rate.avi");
        ASSERT_EQ(WriteFile(path, c.fps, 8, 8, 1), 0);
        const std::vector<uint8_t> d = ReadFile(path);
        // The first chunk behind the index pair.
        const size_t wb = std::string(d.begin(), d.end()).find("ix01") + 16384;
        ASSERT_EQ(std::string(d.begin() + long(wb), d.begin() + long(wb) + 4), "00wb");
        EXPECT_EQ(LE32(d, wb + 4), uint32_t(c.chunkbytes)) << c.fps;
        for (size_t i = 0; i < size_t(c.chunkbytes); i++)
            ASSERT_EQ(d[wb + 8 + i], 0) << c.fps;  // silence
        // The fastest frame rate still has a sound stream others can read.
        if (c.fps == 43478) {
            EXPECT_EQ(Probe(path, "a", "sample_rate"), "43478\n");
        }
        unlink(path.c_str());
    }
    aviwriterinfo *w = nullptr;
    const std::string path = TempName("bad.avi");
    // Beyond 43,478 frames a second no sound rate up to 44,100 Hz fits a whole number of samples a frame.
    for (int32_t fps : {0, 43479, 1000000, 1000001})
        EXPECT_EQ(CreateAVIWriter(path.c_str(), fps, 8, 8, 90, "", &w), ERR_WRONGUSAGE) << fps;
    EXPECT_EQ(w, nullptr);
    unlink(path.c_str());
}

// A refused rate or size must not cost the file it would have replaced, nor leave an empty one behind,
// whether the writer opens the file itself or is handed a replacing stream.
TEST(AVIWriter, ARefusedRateOrSizeLeavesTheFileAlone) {
    struct refusal {
        int32_t fps, width, height;
    } cases[] = {{0, 8, 8}, {43479, 8, 8}, {2000000, 8, 8}, {25, 0, 8}, {25, 8, 70000}};
    const std::string kept = TempName("kept.avi"), missing = TempName("missing.avi");
    const testfiles::bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    for (const refusal &c : cases) {
        for (int stream = 0; stream < 2; stream++) {
            testfiles::WriteFile(kept, precious);
            unlink(missing.c_str());
            for (const std::string &path : {kept, missing}) {
                aviwriterinfo *w = nullptr;
                const int32_t error =
                    stream ? CreateAVIStreamWriter(
                                 OpenCodecFile(path.c_str(), STREAM_WRITE | STREAM_REPLACE, nullptr), c.fps,
                                 c.width, c.height, 90, "", &w)
                           : CreateAVIWriter(path.c_str(), c.fps, c.width, c.height, 90, "", &w);
                EXPECT_EQ(error, ERR_WRONGUSAGE) << c.fps << " " << c.width << "x" << c.height;
                EXPECT_EQ(w, nullptr);
            }
            EXPECT_EQ(ReadFile(kept), precious)
                << c.fps << " " << c.width << "x" << c.height << " " << stream;
            EXPECT_NE(access(missing.c_str(), F_OK), 0) << c.fps << " " << c.width << "x" << c.height;
        }
    }
    unlink(kept.c_str());
}

TEST(AVIWriter, IndexPeriodsRotateAfter2044Frames) {
    const std::string path = TempName("long.avi");
    ASSERT_EQ(WriteFile(path, 25, 8, 8, 2100), 0);
    const std::vector<uint8_t> d = ReadFile(path);
    const std::string text(d.begin(), d.end());
    ASSERT_EQ(Chunks(d, 0, d.size()).size(), 1u);
    // The video super index: 2 periods, the first of 2044 frames, the audio one of 2044 x 1764 samples.
    const size_t audioindx = text.find("indx"), videoindx = text.find("indx", audioindx + 4);
    EXPECT_EQ(LE32(d, videoindx + 8 + 4), 2u);
    EXPECT_EQ(LE32(d, videoindx + 8 + 24 + 12), 2044u);
    EXPECT_EQ(LE32(d, videoindx + 8 + 24 + 16 + 12), 56u);
    EXPECT_EQ(LE32(d, audioindx + 8 + 24 + 12), 2044u * 1764);
    // The first ix01 holds 2044 entries; the second pair stands right before frame 2045's chunks.
    const size_t ix01 = text.find("ix01");
    EXPECT_EQ(LE32(d, ix01 + 8 + 4), 2044u);
    const size_t second = text.find("ix00", ix01);
    ASSERT_NE(second, std::string::npos);
    const size_t offset = LE32(d, videoindx + 8 + 24 + 16);  // the second video entry's chunk
    EXPECT_EQ(offset, second + 16384);
    EXPECT_EQ(LE32(d, second + 16384 + 8 + 4), 56u);  // its ix01 holds the last 56 frames
    EXPECT_EQ(Probe(path, "v", "nb_read_frames", "-count_frames"), "2100\n");
    unlink(path.c_str());
}

TEST(AVIWriter, FurtherRIFFsAreCountedFrameForFrame) {
    const std::string path = TempName("avix.avi");
    // Frames of about 2 KB of JPEG and 7 KB of sound: a new RIFF every few frames.
    ASSERT_EQ(WriteFile(path, 25, 64, 48, 40, 40000, 60000), 0);
    const std::vector<uint8_t> d = ReadFile(path);
    const std::vector<chunk> top = Chunks(d, 0, d.size());
    ASSERT_GT(top.size(), 3u);
    for (size_t i = 1; i < top.size(); i++)
        EXPECT_EQ(std::string(d.begin() + long(top[i].data), d.begin() + long(top[i].data) + 4), "AVIX");
    EXPECT_EQ(Probe(path, "v", "nb_read_frames", "-count_frames"), "40\n");
    ExpectFFmpegDecodes(path);
    unlink(path.c_str());
}

// A frame that would need one period more than the super index holds writes nothing; the file still
// finishes with every frame before it.
TEST(AVIWriter, AFrameBeyondTheLastIndexPeriodIsRefused) {
    const std::string path = TempName("periods.avi");
    aviwriterinfo *w = nullptr;
    ASSERT_EQ(CreateAVIWriter(path.c_str(), 25, 16, 16, 90, "", &w), 0);
    SetAVIIndexLimits(w, 2, 2);
    std::vector<int32_t> results;
    for (int32_t n = 0; n < 6; n++) {
        const std::vector<uint32_t> p = Frame(16, 16, n);
        results.push_back(WriteAVIFrame(w, p.data(), 16 * 4));
    }
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0, ERR_SAVEANIM, ERR_SAVEANIM}));
    ASSERT_EQ(FinishAVIWriter(w), 0);
    EXPECT_EQ(Probe(path, "v", "nb_read_frames", "-count_frames"), "4\n");
    ExpectFFmpegDecodes(path);
    unlink(path.c_str());
}

TEST(AVIWriter, AFullDiskIsReported) {
    aviwriterinfo *w = nullptr;
    int32_t error = CreateAVIWriter("/dev/full", 25, 64, 48, 90, "", &w);
    for (int32_t n = 0; n < 3 && !error; n++) {
        const std::vector<uint32_t> p = Frame(64, 48, n);
        error = WriteAVIFrame(w, p.data(), 64 * 4);
    }
    if (w) error = error ? (FreeAVIWriter(w), error) : FinishAVIWriter(w);
    EXPECT_EQ(error, ERR_WRITE);
}

}  // namespace
}  // namespace qv
