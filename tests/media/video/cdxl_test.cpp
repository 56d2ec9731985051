// The CDXL reader: frames of generated files against ffmpeg's decode (palette pictures) or numpy's (HAM),
// the timing taken from the chunk size, the sound packets, seeking, and the files it must refuse.
#include "media/video/cdxl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/video/videoengine.h"
#include "system/streams/stream.h"
#include "tests/media/video/cdxlcraft.h"
#include "tests/media/video/videodata.h"

namespace qv {
namespace {

// A file that cannot be opened gives an empty vector, which then fails the comparison in the
// caller.
std::vector<uint8_t> ReadData(const std::string &name) {
    std::ifstream f(VideoDataPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// An opened reader over a file or over bytes in memory.
struct reader {
    explicit reader(const std::string &path) { Open(path.c_str()); }
    // The bytes are copied into the reader because the descriptor points at them for as long as
    // the handle is open. For the same reason a reader must not be copied: the copy's descriptor
    // would point into the first one's data, and both would close the same handle.
    explicit reader(const std::vector<uint8_t> &bytes) : data(bytes) {
        MakeMemoryFileName(&desc, data.data(), data.size());
        // OpenVideo takes one kind of name, so the address of the descriptor is passed in place of
        // a path.
        Open(reinterpret_cast<const char *>(&desc));
    }
    ~reader() {
        // The handle is null when the file was refused, which several tests expect.
        if (handle) funcs->CloseVideo(handle);
    }
    void Open(const char *name) {
        std::memset(&info, 0, sizeof info);
        info.filesize = -2;
        handle = funcs->OpenVideo(name, &info);
    }
    // The next packet's stream and pts; the pixels of a video packet as 0xRRGGBB, the samples of a sound
    // packet. -1 at the end.
    int32_t Next(double *pts, std::vector<uint32_t> *pixels, std::vector<int16_t> *samples) {
        // Takes one packet, decodes it by its stream and frees it before returning, so no packet
        // outlives a call. The vector of the other kind is left as it was, and pts is left alone
        // at the end.
        videopacketinfo packet{};
        int32_t result = funcs->NextPacket(handle, &packet);
        if (result < 0) return result;
        *pts = packet.pts;
        if (packet.stream == 0) {
            std::vector<uint8_t> plane(size_t(info.width) * info.height * 4 + 64);
            uint8_t *planes[4] = {plane.data(), nullptr, nullptr, nullptr};
            // The line sizes start at zero and none of the frame's starting values is -1, so the
            // checks after the call pass only on what the decoder stored.
            int32_t lines[4] = {};
            videoframeinfo frame{planes, lines, 9, 9, 0, 0};
            EXPECT_EQ(funcs->DecodeVideoFrame(handle, packet.packet, &frame), 0);
            EXPECT_EQ(lines[0], info.width * 4);
            EXPECT_EQ(frame.pts, -1.0);
            EXPECT_EQ(frame.dts, packet.pts);
            pixels->clear();
            // Pixels are stepped through without regard to rows, which holds because the line size
            // was just checked to be width * 4, with no padding.
            for (int32_t i = 0; i < info.width * info.height; i++) {
                const uint8_t *p = plane.data() + 4 * i;
                EXPECT_EQ(p[0], 0);  // the bytes A, R, G, B
                pixels->push_back(uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            }
        } else {
            // VIDEO_DECODEBUFFER and produced count bytes, hence the halving to 16-bit samples.
            std::vector<int16_t> buffer(VIDEO_DECODEBUFFER / 2);
            audioframeinfo frame{buffer.data(), VIDEO_DECODEBUFFER, 0, 0, 0};
            funcs->DecodeAudioFrame(handle, packet.packet, &frame);
            EXPECT_EQ(frame.finished, 1);
            samples->assign(buffer.begin(), buffer.begin() + frame.produced / 2);
        }
        funcs->FreePacket(packet.packet);
        return packet.stream;
    }
    const videoloaderfuncs *funcs = GetCDXLReader();
    std::vector<uint8_t> data;
    memfiledescinfo desc{};
    videoopeninfo info{};
    void *handle = nullptr;
};

TEST(CDXLReader, FramesEqualTheIndependentDecode) {
    for (const char *name :
         {"pal1.cdxl", "pal2.cdxl", "pal3.cdxl", "pal4.cdxl", "pal5.cdxl", "pal6.cdxl", "pal7.cdxl",
          "pal8.cdxl", "ham6.cdxl", "ham8.cdxl", "sound.cdxl", "big.cdxl", "widepal.cdxl"}) {
        SCOPED_TRACE(name);
        reader r(VideoDataPath(name));
        ASSERT_NE(r.handle, nullptr);
        EXPECT_EQ(r.info.width, 20);
        EXPECT_EQ(r.info.height, 6);
        EXPECT_EQ(r.info.rgboutput, 1);
        EXPECT_EQ(r.info.flags & VIDEOOPEN_SEEKABLE, VIDEOOPEN_SEEKABLE);
        std::vector<uint8_t> reference = ReadData(std::string(name) + ".rgb");
        size_t offset = 0;
        int32_t frames = 0, kind;
        double pts;
        std::vector<uint32_t> pixels;
        std::vector<int16_t> samples;
        while ((kind = r.Next(&pts, &pixels, &samples)) >= 0) {
            if (kind != 0) continue;
            // Stops before the reference is overrun if the reader gives too many frames. A frame
            // takes 20 * 6 * 3 = 360 bytes of it.
            ASSERT_LE(offset + pixels.size() * 3, reference.size());
            for (size_t i = 0; i < pixels.size(); i++, offset += 3) {
                uint32_t want = uint32_t(reference[offset]) << 16 | uint32_t(reference[offset + 1]) << 8 |
                                reference[offset + 2];
                ASSERT_EQ(pixels[i], want) << "frame " << frames << " pixel " << i;
            }
            frames++;
        }
        // Reaching the exact end of the reference also catches frames that are missing, which the
        // comparison inside the loop cannot see.
        EXPECT_EQ(offset, reference.size());
        EXPECT_EQ(frames, r.funcs->GetVideoFrames(r.handle));
    }
}

// The frame rate is a constant divided by the chunk size, and the other values follow from it.
// sound.cdxl: 12 a second, so 3 frames last 250 ms and 1066 samples a chunk make 12792 Hz.
// big.cdxl: 614,400 / 40,001 is about 15.36, so 2 frames last 130 ms and 512 samples a chunk make
// 7864 Hz, both cut to whole numbers. pal1.cdxl: 2 frames at 150 last 13 ms.
TEST(CDXLReader, TimingComesFromTheChunkSize) {
    struct variant {
        const char *name;
        int32_t frames, duration, frequency;
        double fps;
    } variants[] = {
        {"sound.cdxl", 3, 250, 1066 * 12, 12.0},  // 153,600 / 12,800
        {"big.cdxl", 2, int32_t(2 / (614400.0 / 40001) * 1000), 512 * 614400 / 40001, 614400.0 / 40001},
        {"pal1.cdxl", 2, int32_t(2 / 150.0 * 1000), 0, 150.0},  // 1,024-byte chunks
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        reader r(VideoDataPath(v.name));
        ASSERT_NE(r.handle, nullptr);
        EXPECT_EQ(r.funcs->GetVideoFrames(r.handle), v.frames);
        EXPECT_STREQ(r.funcs->GetVideoFormat(r.handle), "CDXL");
        EXPECT_EQ(r.info.duration, v.duration);
        EXPECT_EQ(r.info.frequency, v.frequency);
        EXPECT_EQ(r.info.channels, v.frequency ? 1 : 0);
        EXPECT_EQ(r.info.seekbybytes, 0);
        // A chunk with sound gives its video packet, then its sound packet at the same time.
        std::vector<int32_t> kinds;
        std::vector<double> times;
        double pts;
        std::vector<uint32_t> pixels;
        std::vector<int16_t> samples;
        for (int32_t kind; (kind = r.Next(&pts, &pixels, &samples)) >= 0;) {
            kinds.push_back(kind);
            times.push_back(pts);
        }
        for (size_t i = 0; i < kinds.size(); i++) {
            int32_t perchunk = v.frequency ? 2 : 1;
            EXPECT_EQ(kinds[i], int32_t(i) % perchunk) << i;
            // The division drops the remainder, so both packets of a chunk share a time: packets 2
            // and 3 of sound.cdxl both come at 1/12 s.
            EXPECT_DOUBLE_EQ(times[i], double(i / perchunk) / v.fps) << i;
        }
        EXPECT_EQ(kinds.size(), size_t(v.frames * (v.frequency ? 2 : 1)));
    }
}

TEST(CDXLReader, SoundBytesBecomeTheHighBytesOfSamples) {
    reader r(VideoDataPath("sound.cdxl"));
    double pts;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> samples;
    ASSERT_EQ(r.Next(&pts, &pixels, &samples), 0);
    ASSERT_EQ(r.Next(&pts, &pixels, &samples), 1);
    // One sample for each byte of the block. A byte is moved up by 8 bits, so 0x80 becomes 0x8000,
    // negative as an int16_t, which is why the first check casts it.
    ASSERT_EQ(samples.size(), 1066u);
    // The generator starts every sound block with the bytes 0x80, 0x7F, 0x00, 0x01.
    EXPECT_EQ(uint16_t(samples[0]), 0x8000);
    EXPECT_EQ(samples[1], 0x7F00);
    EXPECT_EQ(samples[2], 0);
    EXPECT_EQ(samples[3], 0x0100);
}

TEST(CDXLReader, SeeksLandOnFramesAndPastTheEndOnTheLast) {
    reader r(VideoDataPath("sound.cdxl"));  // 3 frames at 12 a second
    double pts;
    std::vector<uint32_t> first, pixels;
    std::vector<int16_t> samples;
    ASSERT_EQ(r.Next(&pts, &first, &samples), 0);
    ASSERT_EQ(r.Next(&pts, &pixels, &samples), 1);
    // The frame is ms * 12 / 1000 rounded down: 83 gives 0.996 and so frame 0, 84 gives 1.008 and
    // so frame 1. The time far past the end is held to the last frame, 2.
    struct variant {
        int64_t ms;
        int32_t frame;
    } variants[] = {{90, 1}, {1000000, 2}, {0, 0}, {83, 0}, {84, 1}};
    for (const variant &v : variants) {
        // A seek between the video and the sound packet drops the pending sound.
        ASSERT_EQ(r.Next(&pts, &pixels, &samples), 0);
        EXPECT_EQ(r.funcs->SeekVideo(r.handle, v.ms, 0), 0);
        ASSERT_EQ(r.Next(&pts, &pixels, &samples), 0) << v.ms;
        EXPECT_DOUBLE_EQ(pts, v.frame / 12.0) << v.ms;
        // The sound must be the one of the chunk sought, directly after its picture, with nothing
        // left over from before the seek.
        ASSERT_EQ(r.Next(&pts, &pixels, &samples), 1);
        // The sound packet read in between did not touch pixels, so they still hold the picture
        // found by the seek.
        if (v.frame == 0) {
            EXPECT_EQ(pixels, first);
        }
        // Back to the start, so that the next round again has a video packet to read first, even
        // after a seek to the last frame.
        r.funcs->SeekVideo(r.handle, 0, 0);
    }
}

TEST(CDXLReader, PaletteWordsExpandAndMissingEntriesAreBlack) {
    craft c;
    std::vector<uint8_t> bytes = Chunks(c, 2);
    reader r(bytes);
    ASSERT_NE(r.handle, nullptr);
    double pts;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> samples;
    ASSERT_EQ(r.Next(&pts, &pixels, &samples), 0);
    // Each 4-bit part is doubled into a byte: F gives FF, 8 gives 88, 0 gives 00.
    EXPECT_EQ(pixels[0], 0xFF8800u);  // 0x0F80, every bit-plane byte 0
    // Eight planes of all ones point at entry 255, which a one-word palette does not give.
    c.planes = 8;
    c.fill = 0xFF;
    c.palettebytes = 2;
    // The one entry is white, so a reader that fell back to entry 0 for a missing index would show
    // white instead of black.
    c.palette = {0x0FFF};
    reader black(Chunks(c, 2));
    ASSERT_NE(black.handle, nullptr);
    ASSERT_EQ(black.Next(&pts, &pixels, &samples), 0);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(black.Next(&pts, &pixels, &samples), 0);
    EXPECT_EQ(black.Next(&pts, &pixels, &samples), -1);
}

// Each row changes as little as it can from a default craft, so a refusal points at the named
// property. The one-chunk row is entirely default: a file needs a second chunk to be accepted.
TEST(CDXLReader, RefusesFilesThatDoNotDescribeAPlayableChunk) {
    struct variant {
        const char *name;
        craft c;
        int chunks;
    } variants[] = {
        {"one chunk", {}, 1},
        {"type 2", {.type = 2}, 2},
        {"chunk size 0", {.sizefield = 0x80000000u}, 2},  // replaced below
        {"chunk size below the header", {.size = 31}, 4},
        {"no bit-planes", {.planes = 0}, 2},
        {"nine bit-planes", {.planes = 9}, 2},
        {"planes beyond the chunk", {.planes = 8, .size = 100, .height = 10}, 2},
        {"sound beyond the chunk", {.soundbytes = 200}, 2},
        {"width 0", {.width = 0}, 2},
    };
    for (variant &v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<uint8_t> bytes = Chunks(v.c, v.chunks);
        if (std::string(v.name) == "chunk size 0") {
            bytes = Chunks(craft{}, 2);
            // The size is a 4-byte field at offset 2 of each 200-byte chunk; it is cleared in both
            // so that they still agree with each other.
            for (size_t at : {size_t(2), size_t(200 + 2)})
                std::memset(bytes.data() + at, 0, 4);
        }
        reader r(bytes);
        EXPECT_EQ(r.handle, nullptr);
    }
    // The second chunk must have the first one's size.
    std::vector<uint8_t> bytes = Chunks(craft{}, 2);
    // Offset 5 is the lowest byte of the big-endian size: 200 is 0xC8, so the second chunk now
    // claims 201.
    bytes[200 + 5] = 0xC9;
    EXPECT_EQ(reader(bytes).handle, nullptr);
    EXPECT_EQ(reader(VideoDataPath("missing.cdxl")).handle, nullptr);
}

// An incomplete chunk counts neither as a frame nor as packets: two chunks give picture, sound,
// picture, sound, then -1, with no picture from the piece that is left.
TEST(CDXLReader, AShortLastChunkEndsThePackets) {
    craft c;
    c.soundbytes = 20;
    std::vector<uint8_t> bytes = Chunks(c, 3);
    bytes.resize(bytes.size() - 150);  // the third chunk's header and part of its planes
    reader r(bytes);
    ASSERT_NE(r.handle, nullptr);
    EXPECT_EQ(r.funcs->GetVideoFrames(r.handle), 2);
    double pts;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> samples;
    for (int32_t want : {0, 1, 0, 1, -1})
        EXPECT_EQ(r.Next(&pts, &pixels, &samples), want);
}

// Goes through the engine's own open call instead of the reader's function table, so it shows that
// "inbuilt" reaches this reader and that its size, duration and sound channel arrive in the
// engine.
TEST(CDXLReader, IsTheEnginesBuiltInDecoder) {
    videohandleinfo *handle = nullptr;
    int32_t w, h, duration, seekable;
    char temp[1024];
    ASSERT_EQ(OpenVideoHandle(VideoDataPath("sound.cdxl").c_str(), "inbuilt", nullptr, temp, &handle, &w, &h,
                              &duration, &seekable),
              0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(duration, 250);
    EXPECT_EQ(seekable, 1);
    EXPECT_STREQ(GetVideoFormatName(handle), "CDXL");
    EXPECT_EQ(GetVideoFrameCount(handle), 3);
    EXPECT_EQ(GetVideoEngine(handle)->channels, 1);
    FreeVideoHandle(handle);
}

}  // namespace
}  // namespace qv
