/*
 * Checks the WAVE reader and writer against outside tools and against files built byte by byte.
 * For reading, sox or the small builders make a file in the temporary folder, ReadAll takes it
 * through the loader chain in portions, and the frames are compared with Python's or with the
 * bytes put in. For writing, the same data goes out in one call and through the streaming writer,
 * then is read back by Python, soxi and the reader itself. The remaining tests pin header fields,
 * padding, end reporting and error codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/wavefile.h"
#include "tests/media/sound/soundtest.h"

namespace qv {
namespace {

using namespace soundtest;

// Appends the n low bytes of v, lowest first: 0x1234 with n = 2 gives 34 12. n may be at most 4,
// since a shift by 32 is undefined.
void PutLE(bytes &b, uint32_t v, int n) {
    for (int i = 0; i < n; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The size field is written as given, not taken from data, so that a header can claim more than
// follows it. No pad byte is added for odd data.
void PutChunk(bytes &b, const char *id, uint32_t size, const bytes &data) {
    b.insert(b.end(), id, id + 4);
    PutLE(b, size, 4);
    b.insert(b.end(), data.begin(), data.end());
}

// The fields fill 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes and the rest up to size is zero, so a size
// below 16 would cut fields off. The byte rate is unsigned and wraps: rate 0xFFFFFFFF at 2 bytes a
// frame stores 0xFFFFFFFE.
bytes Fmt(int size, int tag, int channels, uint32_t frequency, int bits) {
    bytes f;
    PutLE(f, uint32_t(tag), 2);
    PutLE(f, uint32_t(channels), 2);
    PutLE(f, frequency, 4);
    PutLE(f, frequency * uint32_t(channels * bits / 8), 4);
    PutLE(f, uint32_t(channels * bits / 8), 2);
    PutLE(f, uint32_t(bits), 2);
    f.resize(size_t(size), 0);
    return f;
}

// A RIFF WAVE of the given chunks; the RIFF size is not checked by the reader.
bytes Riff(const bytes &chunks) {
    bytes b{'R', 'I', 'F', 'F'};
    // The RIFF size counts the four bytes of "WAVE" as well as the chunks.
    PutLE(b, uint32_t(chunks.size() + 4), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// The default datasize, 0xFFFFFFFF, stands for the real length of data; other values go into the
// header unchanged.
bytes Wave(const bytes &fmt, const bytes &data, uint32_t datasize = 0xFFFFFFFF) {
    bytes c;
    PutChunk(c, "fmt ", uint32_t(fmt.size()), fmt);
    PutChunk(c, "data", datasize == 0xFFFFFFFF ? uint32_t(data.size()) : datasize, data);
    return Riff(c);
}

// Files that sox writes, with and without an odd-sized "LIST" chunk before "data", read frame for frame
// as Python's wave module reads them.
TEST(WaveRead, ReadsWhatSoxWritesAsPythonWaveDoes) {
    struct variant {
        const char *name, *options;
        int channels, bits;
        bool list;
    } variants[] = {
        {"u8mono", "-c 1 -b 8 -e unsigned-integer", 1, 8, false},
        {"u8stereo", "-c 2 -b 8 -e unsigned-integer", 2, 8, false},
        {"s16mono", "-c 1 -b 16 -e signed-integer", 1, 16, false},
        {"s16stereo", "-c 2 -b 16 -e signed-integer", 2, 16, false},
        {"s16stereo-list", "-c 2 -b 16 -e signed-integer", 2, 16, true},
        {"u8mono-list", "-c 1 -b 8 -e unsigned-integer", 1, 8, true},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        std::string path = TempPath(std::string(v.name) + ".wav");
        ASSERT_EQ(Shell(std::string("sox -n -r 11025 ") + v.options + " '" + path +
                        "' synth 0.05 sine 440 sine 1230"),
                  0);
        if (v.list) {
            bytes b = ReadFile(path), list;
            // Byte 36 is 12 of RIFF header, 8 of chunk header and 16 of format. Were sox to write
            // a longer "fmt ", the insertion below would split a chunk, so the test stops here.
            ASSERT_EQ(std::memcmp(&b[36], "data", 4), 0);
            // Size 5 with six bytes present: the last is the pad byte, which a reader must skip to
            // find "data".
            PutChunk(list, "LIST", 5, {'I', 'N', 'F', 'O', 'x', 0});
            b.insert(b.begin() + 36, list.begin(), list.end());
            uint32_t riff = uint32_t(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24) + uint32_t(list.size());
            for (int i = 0; i < 4; i++)
                b[size_t(4 + i)] = uint8_t(riff >> (8 * i));  // Python's wave reads no further
            WriteFile(path, b);
        }
        bytes oracle = PythonWaveFrames(path);
        ASSERT_FALSE(oracle.empty());
        // 0.05 s at 11025 Hz is about 551 frames: one portion of 1000 takes them all, while
        // portions of 7 need many reads and end on a partial one.
        for (int step : {1000, 7}) {
            readresult r = ReadAll(path, "inbuilt", step);
            ASSERT_EQ(r.error, 0);
            EXPECT_EQ(r.kind, SOUNDKIND_WAVE);
            EXPECT_EQ(r.channels, v.channels);
            EXPECT_EQ(r.bits, v.bits);
            EXPECT_EQ(r.frequency, 11025);
            EXPECT_EQ(r.flags, v.bits == 16 ? SAMPLEFLAG_SIGNED : 0);
            // Gives 0 and 1 for 8-bit mono and stereo, 4 and 5 for 16-bit.
            EXPECT_EQ(r.pcmcode, v.bits == 16 ? 3 + v.channels : v.channels - 1);
            EXPECT_EQ(r.frames * v.channels * v.bits / 8, int(oracle.size()));
            EXPECT_EQ(r.pcm, oracle);
        }
    }
}

// What this driver reads and refuses; a refused file ends, with the built-in loaders alone, in
// ERR_OPENSOUND2 naming it. Crafted sizes and rates fail or are cut to the file.
TEST(WaveRead, OpensOrRefusesByFormatAndSurvivesCraftedSizes) {
    const bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    bytes dataFirst, noFmt, hugeList, topBit;
    {
        bytes c;
        PutChunk(c, "data", 8, data);
        PutChunk(c, "fmt ", 16, Fmt(16, 1, 1, 8000, 16));
        dataFirst = Riff(c);
    }
    {
        bytes c;
        PutChunk(c, "data", 8, data);
        noFmt = Riff(c);
    }
    {
        bytes c;
        PutChunk(c, "fmt ", 16, Fmt(16, 1, 1, 8000, 16));
        // The skip starts at byte 12 + 24 + 8 = 44. Added in 32 bits, 44 + 0xFFFFFFF0 wraps to 28,
        // back inside the file, instead of running past its end.
        PutChunk(c, "LIST", 0xFFFFFFF0, {});
        PutChunk(c, "data", 8, data);
        hugeList = Riff(c);
    }
    // As a signed 32-bit number this size is negative; the 8 bytes present must still give 4
    // frames.
    topBit = Wave(Fmt(16, 1, 1, 8000, 16), data, 0x80000010);
    bytes truncated = Wave(Fmt(16, 1, 2, 8000, 16), data, 1000);
    // 5 of the 8 claimed bytes remain, which is 2 whole 16-bit frames; the odd byte is dropped.
    bytes cut = Wave(Fmt(16, 1, 1, 8000, 16), data);
    cut.resize(cut.size() - 3);
    // Accepted and refused rows differ in as little as possible: format sizes 18 and 40 open where
    // 20 does not, and a 40-byte format opens with tag 1 but not with 0xFFFE.
    struct variant {
        const char *name;
        bytes file;
        int frames;  // -1: refused
    } variants[] = {
        {"fmt18", Wave(Fmt(18, 1, 1, 8000, 16), data), 4},
        {"fmt40", Wave(Fmt(40, 1, 2, 8000, 16), data), 2},
        {"fmt20", Wave(Fmt(20, 1, 1, 8000, 16), data), -1},
        {"float", Wave(Fmt(16, 3, 1, 8000, 32), data), -1},
        {"extensible", Wave(Fmt(40, 0xFFFE, 1, 8000, 16), data), -1},
        {"24bit", Wave(Fmt(16, 1, 1, 8000, 24), data), -1},
        {"3channels", Wave(Fmt(16, 1, 3, 8000, 16), data), -1},
        {"rate0", Wave(Fmt(16, 1, 1, 0, 16), data), -1},
        {"rate-max", Wave(Fmt(16, 1, 1, 0xFFFFFFFF, 16), data), -1},
        {"rate-1000001", Wave(Fmt(16, 1, 1, 1000001, 16), data), -1},
        {"data-first", dataFirst, -1},
        {"no-fmt", noFmt, -1},
        {"huge-list", hugeList, -1},
        {"no-data", Riff({'f', 'm', 't', ' ', 16, 0, 0, 0}), -1},
        {"top-bit-data", topBit, 4},
        {"truncated-data", truncated, 2},
        {"cut-data", cut, 2},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        std::string path = TempPath(std::string(v.name) + ".wav");
        WriteFile(path, v.file);
        // Emptied so that the path found below must have been set by this open.
        SetErrorString("");
        readresult r = ReadAll(path, "inbuilt", 3);
        if (v.frames < 0) {
            EXPECT_EQ(r.error, ERR_OPENSOUND2);
            EXPECT_STREQ(GetErrorString(), path.c_str());
            EXPECT_EQ(ReadAll(path, "default").error, ERR_OPENSOUND2);  // the platform step takes none yet
            continue;
        }
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.frames, v.frames);
        EXPECT_EQ(r.pcm, bytes(data.begin(), data.begin() + v.frames * r.channels * 2));
    }
}

// Five one-byte frames make each position visible in the value read. The end flag means that a
// read fell short: asking for 8 at frame 3 gives 2 and sets it, while asking for exactly the 5
// frames there are leaves it 0.
TEST(WaveRead, SeeksWithinTheFramesOnlyAndReportsTheEndTwice) {
    std::string path = TempPath("seek.wav");
    WriteFile(path, Wave(Fmt(16, 1, 1, 8000, 8), {10, 11, 12, 13, 14}));
    soundstreaminfo *s;
    ASSERT_EQ(OpenSoundStream(path.c_str(), "inbuilt", nullptr, 0, 0, &s, nullptr), 0);
    EXPECT_STREQ(GetSoundStreamFormatName(s), "RIFF WAVE");
    uint8_t buffer[8] = {};
    int end = -1;
    SeekSoundStream(s, 3);
    EXPECT_EQ(s->position, 3);
    SeekSoundStream(s, 5);  // the frame count: ignored
    EXPECT_EQ(s->position, 3);
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 8, &end), 2);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(buffer[0], 13);
    EXPECT_EQ(buffer[1], 14);
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 8, &end), 0);
    EXPECT_EQ(end, 1);
    SeekSoundStream(s, 0);
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 5, &end), 5);
    EXPECT_EQ(end, 0);
    CloseSoundStream(s);
}

// Each byte is widened before its shift, as a byte of 128 or more shifted by 24 would overflow an
// int. The caller ensures that four bytes exist at that offset.
uint32_t LE32At(const bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Written files read back in Python's wave as the data handed over, converted to the file's form, and
// soxi reports their channels, rate and length.
TEST(WaveWrite, WritesFilesThatPythonAndSoxRead) {
    bytes s16;
    // 602 samples climb by 211 and wrap once in 16 bits (i = 298 gives 32878, stored as -32658),
    // so both signs and many byte pairs occur.
    for (int i = 0; i < 2 * 301; i++)
        PutLE(s16, uint32_t(int16_t(i * 211 - 30000)), 2);
    bytes s16be(s16);
    for (size_t i = 0; i + 1 < s16be.size(); i += 2)
        std::swap(s16be[i], s16be[i + 1]);
    // WAVE keeps 8-bit samples unsigned, so signed ones move by 128 modulo 256: 0 becomes 128, 127
    // becomes 255, 128 (which is -128) becomes 0.
    bytes s8{0, 1, 127, 128, 255}, u8flipped{128, 129, 255, 0, 127};
    struct variant {
        const char *name;
        wavedatainfo format;
        bytes data, expected;
        int frames;
    } variants[] = {
        {"s16stereo", {2, 16, 22050, 0, 0}, s16, s16, 301},
        {"s16bemono", {1, 16, 8000, 1, 0}, s16be, s16, 602},
        {"s8mono", {1, 8, 11025, 0, 1}, s8, u8flipped, 5},
        {"u8mono", {1, 8, 11025, 0, 0}, s8, s8, 5},
    };
    for (const variant &v : variants) {
        for (int streamed : {0, 1}) {
            SCOPED_TRACE(std::string(v.name) + (streamed ? " streamed" : ""));
            std::string path = TempPath(std::string(v.name) + ".out.wav");
            if (streamed) {
                wavewriterinfo *w;
                ASSERT_EQ(OpenWaveWriter(path.c_str(), nullptr, &v.format, &w), 0);
                // The split ignores frame borders: 1204 stereo bytes divide at 602, in the middle
                // of a 4-byte frame, and 5 bytes divide into 2 and 3.
                size_t half = v.data.size() / 2;
                EXPECT_EQ(AppendWaveData(w, v.data.data(), uint32_t(half)), 0);
                EXPECT_EQ(AppendWaveData(w, v.data.data() + half, uint32_t(v.data.size() - half)), 0);
                ASSERT_EQ(CloseWaveWriter(w), 0);
            } else {
                ASSERT_EQ(WriteWaveFile(path.c_str(), nullptr, &v.format, v.data.data(), v.data.size()), 0);
            }
            bytes file = ReadFile(path);
            // Five data bytes after the 44-byte header make 49, padded to 52. The RIFF size covers
            // the padding (44), the data size does not (5).
            EXPECT_EQ(file.size() % 4, 0u);
            EXPECT_EQ(LE32At(file, 4), file.size() - 8);
            EXPECT_EQ(LE32At(file, 40), v.data.size());
            EXPECT_EQ(PythonWaveFrames(path), v.expected);
            std::string soxi = path + ".soxi";
            // Three calls append one number each, so the report for the stereo file reads 2,
            // 22050, 301 on separate lines.
            ASSERT_EQ(Shell("soxi -c '" + path + "' > '" + soxi + "' && soxi -r '" + path + "' >> '" + soxi +
                            "' && soxi -s '" + path + "' >> '" + soxi + "'"),
                      0);
            bytes report = ReadFile(soxi);
            EXPECT_EQ(std::string(report.begin(), report.end()), std::to_string(v.format.channels) + "\n" +
                                                                     std::to_string(v.format.frequency) +
                                                                     "\n" + std::to_string(v.frames) + "\n");
            readresult back = ReadAll(path);
            EXPECT_EQ(back.pcm, v.expected);
        }
    }
}

TEST(WaveWrite, PadsToFourBytesAndFailsCleanly) {
    std::string path = TempPath("three.wav");
    const uint8_t three[3] = {1, 2, 3};
    wavedatainfo u8{1, 8, 8000, 0, 0};
    ASSERT_EQ(WriteWaveFile(path.c_str(), nullptr, &u8, three, 3), 0);
    bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 48u);
    EXPECT_EQ(LE32At(file, 4), 40u);
    EXPECT_EQ(LE32At(file, 40), 3u);
    EXPECT_EQ(bytes(file.begin() + 44, file.end()), (bytes{1, 2, 3, 0}));
    // The length is given because the literal holds zero bytes; '(' is 40, the low byte of the
    // RIFF size.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 16), std::string("RIFF(\0\0\0WAVEfmt ", 16));

    ASSERT_EQ(WriteWaveFile(path.c_str(), nullptr, &u8, three, 0), 0);
    file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(LE32At(file, 4), 36u);
    EXPECT_EQ(LE32At(file, 40), 0u);

    // /dev/full can be opened but has no room for data, so the failure is ERR_WRITE. A file that
    // cannot be created gives ERR_WRITEFILE with its path as the error string.
    bytes big(100000, 7);
    EXPECT_EQ(WriteWaveFile("/dev/full", nullptr, &u8, big.data(), big.size()), ERR_WRITE);
    // Sizes the 32-bit fields cannot hold are refused before anything is read.
    EXPECT_EQ(WriteWaveFile(TempPath("huge.wav").c_str(), nullptr, &u8, three, 0xFFFFFFF0ull), ERR_WRITE);
    std::string missing = TempPath("no/such/folder.wav");
    EXPECT_EQ(WriteWaveFile(missing.c_str(), nullptr, &u8, three, 3), ERR_WRITEFILE);
    EXPECT_STREQ(GetErrorString(), missing.c_str());
    wavewriterinfo *w;
    ASSERT_EQ(OpenWaveWriter("/dev/full", nullptr, &u8, &w), 0);
    EXPECT_EQ(AppendWaveData(w, big.data(), uint32_t(big.size())), ERR_WRITE);
    // The close returns the error as well, so a caller that looks at nothing but the close still
    // learns that the file is incomplete.
    EXPECT_EQ(CloseWaveWriter(w), ERR_WRITE);
}

}  // namespace
}  // namespace qv
