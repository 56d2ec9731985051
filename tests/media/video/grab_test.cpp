// Frame grabs and dumps of stopped CDXL videos: the pixels against the fixtures' independent decode, how
// much the decoder is asked to do, and the files a dump writes, read back by pngcheck, Pillow and Python's
// wave module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/codecs/pictureformat.h"
#include "kernel/errorcodes.h"
#include "media/video/cdxl.h"
#include "media/video/videoengine.h"
#include "tests/media/video/videodata.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

std::atomic<int32_t> Packets{0}, Seeks{0};
// The reads that fail before the reader reads again, with the code they fail with (-1 and up: none).
std::atomic<int32_t> FailingReads{0}, FailWith{0};

int32_t CountingNext(void *handle, videopacketinfo *packet) {
    Packets++;
    if (FailWith < -1 && FailingReads > 0) {
        FailingReads--;
        return FailWith;
    }
    return GetCDXLReader()->NextPacket(handle, packet);
}
int32_t CountingSeek(void *handle, int64_t position, int32_t bybytes) {
    Seeks++;
    return GetCDXLReader()->SeekVideo(handle, position, bybytes);
}

// Frame n of a fixture's reference as 0xRRGGBB values.
std::vector<uint32_t> ReferenceFrame(const std::string &name, int32_t n, int32_t pixels) {
    testfiles::bytes all = testfiles::ReadFile(VideoDataPath(name + ".rgb"));
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < pixels; i++) {
        const uint8_t *p = all.data() + (size_t(n) * pixels + i) * 3;
        out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return out;
}

class VideoGrab : public testing::Test {
  protected:
    void SetUp() override {
        counting = *GetCDXLReader();
        counting.NextPacket = CountingNext;
        counting.SeekVideo = CountingSeek;
        SetBuiltinVideoReader(&counting);
    }
    void TearDown() override {
        FailWith = 0;
        FreeVideoHandle(handle);
        SetBuiltinVideoReader(nullptr);
    }
    void Open(const std::string &name) {
        int32_t w, h, duration, seekable;
        char temp[1024];
        ASSERT_EQ(OpenVideoHandle(VideoDataPath(name).c_str(), "inbuilt", nullptr, temp, &handle, &w, &h,
                                  &duration, &seekable),
                  0);
    }
    // The grabbed picture as 0xRRGGBB values (the alpha byte must be 0).
    std::vector<uint32_t> Grab(int32_t position, int32_t mode, int32_t *error, int32_t frames = 1) {
        uint32_t *pixels = nullptr;
        int32_t width = 0, height = 0, stride = 0;
        *error = GrabVideoFrame(handle, position, mode, frames, 0, &pixels, &width, &height, &stride);
        std::vector<uint32_t> out;
        if (*error) return out;
        EXPECT_EQ(width, 20);
        EXPECT_EQ(height, 6);
        EXPECT_EQ(stride, 20);
        for (int32_t i = 0; i < width * height; i++)
            out.push_back(pixels[i] & 0xFFFFFF);
        return out;
    }
    videoloaderfuncs counting{};
    videohandleinfo *handle = nullptr;
};

TEST_F(VideoGrab, FramesByNumberDecodeOnlyWhatTheyMust) {
    Open("sound.cdxl");  // three frames, each followed by its sound packet
    struct step {
        int32_t frame, packets, seeks;  // decoder calls the grab may make
    } steps[] = {
        {0, 1, 0},  // the first packet is frame 0
        {0, 0, 0},  // the same frame again: nothing decoded
        {2, 4, 0},  // on from frame 0: sound, frame 1, sound, frame 2
        {1, 3, 1},  // an earlier frame rewinds and decodes from the start
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.frame);
        Packets = Seeks = 0;
        int32_t error;
        std::vector<uint32_t> got = Grab(s.frame, 0, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(got, ReferenceFrame("sound.cdxl", s.frame, 120));
        EXPECT_EQ(Packets, s.packets);
        EXPECT_EQ(Seeks, s.seeks);
    }
    int32_t error;
    Grab(3, 0, &error);
    EXPECT_EQ(error, ERR_VIDEOFRAME);
    // Grabbing leaves the decoder away from the start: the next play rewinds first.
    EXPECT_EQ(GetVideoEngine(handle)->rewindneeded, 1);
}

TEST_F(VideoGrab, FramesByTimeSeekFirst) {
    Open("sound.cdxl");  // 12 frames a second
    int32_t error;
    EXPECT_EQ(Grab(90, 1, &error), ReferenceFrame("sound.cdxl", 1, 120));
    EXPECT_EQ(Grab(0, 1, &error), ReferenceFrame("sound.cdxl", 0, 120));
    // Decoding on after an exact seek stops at the frame shown at the time, not frames later.
    for (int32_t frames : {2, 15}) {
        Packets = 0;
        EXPECT_EQ(Grab(90, 1, &error, frames), ReferenceFrame("sound.cdxl", 1, 120));
        EXPECT_EQ(Packets, 3);  // frame 1, its sound, frame 2 (which starts after 90 ms)
    }
    // The last frame lasts to the end: the file ends before a later one comes.
    EXPECT_EQ(Grab(249, 1, &error, 15), ReferenceFrame("sound.cdxl", 2, 120));
    // A frame number after a grab by time counts from the start again.
    EXPECT_EQ(Grab(0, 0, &error), ReferenceFrame("sound.cdxl", 0, 120));
}

TEST_F(VideoGrab, DumpWritesEveryFrameAndTheSound) {
    Open("oddsound.cdxl");  // three frames of 101 sound bytes: 606 bytes of data, padded by 2
    std::string prefix = testfiles::TempPath("dump");
    ASSERT_EQ(DumpVideoObject(nullptr, handle, nullptr, 0, 0, prefix.c_str(), IMGFMT_PNG, "png"), 0);
    for (int32_t n = 0; n < 3; n++) {
        std::string png = prefix + std::to_string(n) + ".png";
        EXPECT_EQ(testfiles::Shell("pngcheck -q '" + png + "' >/dev/null"), 0) << png;
        std::string raw = png + ".rgb";
        ASSERT_EQ(testfiles::Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                   "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB')"
                                   ".tobytes())\" '" +
                                   png + "' '" + raw + "'"),
                  0);
        testfiles::bytes reference = testfiles::ReadFile(VideoDataPath("oddsound.cdxl.rgb"));
        EXPECT_EQ(testfiles::ReadFile(raw),
                  testfiles::bytes(reference.begin() + n * 360, reference.begin() + (n + 1) * 360));
    }
    struct stat info {};
    EXPECT_NE(stat((prefix + "3.png").c_str(), &info), 0);
    // wave reads the data size (without the padding); the RIFF size counts the padding.
    std::string out = testfiles::TempPath("dump.txt");
    ASSERT_EQ(testfiles::Shell("/usr/bin/python3 -c \"import sys, wave, struct; w = wave.open(sys.argv[1]); "
                               "d = open(sys.argv[1], 'rb').read(); "
                               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                               "struct.unpack('<I', d[4:8])[0], len(d), list(w.readframes(2)))\" '" +
                               prefix + ".wav' > '" + out + "'"),
              0);
    // 101 bytes a chunk at 150 chunks a second; the first samples are 0x8000 and 0x7F00.
    EXPECT_EQ(testfiles::ReadFileString(out), "1 2 15150 303 644 652 [0, 128, 0, 127]\n");
}

TEST_F(VideoGrab, DumpStopsAtAPictureItCannotWrite) {
    Open("pal2.cdxl");
    std::string prefix = testfiles::TempPath("blocked");
    // A directory where the second picture goes: no writer, root included, can make that file. (A run
    // repeated in one process finds it from the run before.)
    rmdir((prefix + "1.bmp").c_str());
    ASSERT_EQ(mkdir((prefix + "1.bmp").c_str(), 0755), 0);
    int32_t error = DumpVideoObject(nullptr, handle, nullptr, 0, 0, prefix.c_str(), IMGFMT_BMP, "bmp");
    EXPECT_NE(error, 0);
    struct stat info {};
    EXPECT_EQ(stat((prefix + "0.bmp").c_str(), &info), 0);
    // Without a prefix the dump only decodes (and shows) the frames.
    EXPECT_EQ(DumpVideoObject(nullptr, handle, nullptr, 0, 0, nullptr, IMGFMT_BMP, "bmp"), 0);
    // The decoder was left at the end: a grab after the dump starts over.
    int32_t grabbed;
    EXPECT_EQ(Grab(0, 0, &grabbed), ReferenceFrame("pal2.cdxl", 0, 120));
}

// A reader that keeps failing ends the dump and the grabs (ERR_MEM when it could not allocate); failures
// that stop are tried past, as a decoder's "nothing read this time" at the end of its file.
TEST_F(VideoGrab, DumpAndGrabsEndWhenTheReaderKeepsFailing) {
    Open("pal2.cdxl");
    struct failure {
        int32_t code, reads, error;
    } cases[] = {{-2, 1 << 30, ERR_MEM}, {-3, 1 << 30, ERR_READ}, {-2, 3, 0}, {-3, 3, 0}};
    for (const failure &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " x" + std::to_string(c.reads));
        FailWith = c.code;
        FailingReads = c.reads;
        Packets = 0;
        EXPECT_EQ(DumpVideoObject(nullptr, handle, nullptr, 0, 0, nullptr, IMGFMT_BMP, "bmp"), c.error);
        EXPECT_LT(Packets, 2000);
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE(mode);
            FailingReads = c.reads;
            Packets = 0;
            int32_t error;
            std::vector<uint32_t> got = Grab(mode == 0 ? 1 : 0, mode, &error);
            EXPECT_EQ(error, c.error);
            if (!c.error) {
                EXPECT_EQ(got, ReferenceFrame("pal2.cdxl", mode == 0 ? 1 : 0, 120));
            }
            EXPECT_LT(Packets, 2000);
        }
    }
}

}  // namespace
}  // namespace qv
