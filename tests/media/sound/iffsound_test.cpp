/*
 * Checks the reader of IFF sound files, 8SVX and 16SV, through the same stream interface for three
 * sources of input: files sox writes, files a Python script generates, and files assembled byte by
 * byte here. Each accepted file is read to its end and its PCM compared byte for byte with a
 * reference. The hand-built ones come from nested calls, where Chunk output is passed to IFF as
 * the tail of the file, and may state sizes that disagree with their contents.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/errorcodes.h"
#include "tests/media/sound/soundtest.h"

namespace qv {
namespace {

using namespace soundtest;

// 8SVX files that sox writes decode to the samples sox decodes from them.
TEST(IFFSound, Reads8SVXAsSoxDecodesIt) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::string path = TempPath("sox" + std::to_string(channels) + ".8svx"), raw = path + ".raw";
        // The two tones differ, so in the stereo file swapped or wrongly interleaved channels
        // would not match the reference.
        ASSERT_EQ(Shell("sox -n -r 8000 -c " + std::to_string(channels) + " -e signed-integer -b 8 '" + path +
                        "' synth 0.05 sine 440 sine 1230 && sox '" + path + "' -t s8 '" + raw + "'"),
                  0);
        bytes oracle = ReadFile(raw);
        // 0.05 s at 8000 Hz is 400 frames of one byte per channel; this also catches an empty
        // reference, which would prove nothing.
        ASSERT_EQ(oracle.size(), size_t(400 * channels));
        // 1000 exceeds the 400 frames, while 7 leaves a remainder of 1 (57 x 7 = 399).
        for (int step : {1000, 7}) {
            readresult r = ReadAll(path, "inbuilt", step);
            ASSERT_EQ(r.error, 0);
            EXPECT_EQ(r.kind, SOUNDKIND_8SVX);
            EXPECT_EQ(r.channels, channels);
            EXPECT_EQ(r.frequency, 8000);
            EXPECT_EQ(r.flags, SAMPLEFLAG_SIGNED);
            EXPECT_EQ(r.pcmcode, channels == 2 ? PCM_S8_STEREO : PCM_S8_MONO);
            EXPECT_EQ(r.pcm, oracle);
        }
    }
}

// 16SV files and the odd cases a generator wrote decode to the samples it wrote beside them.
TEST(IFFSound, ReadsGeneratedFilesAsTheGeneratorWroteThem) {
    // Has to come first: the script writes both the .iff files and the .raw references that the
    // loop reads.
    ASSERT_EQ(Shell("/usr/bin/python3 '" + SourcePath("iffsound_fixtures.py") + "' '" + TempDir() + "'"), 0);
    struct variant {
        const char *name;
        int kind, channels, frames;
    } variants[] = {
        {"16sv-mono", SOUNDKIND_16SV, 1, 101},  {"16sv-stereo", SOUNDKIND_16SV, 2, 50},
        {"8svx-chan2", SOUNDKIND_8SVX, 1, 100}, {"8svx-chan4", SOUNDKIND_8SVX, 1, 100},
        {"8svx-names", SOUNDKIND_8SVX, 1, 33},  {"8svx-stereo-odd", SOUNDKIND_8SVX, 2, 20},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        std::string path = TempPath(std::string(v.name) + ".iff");
        bytes expected = ReadFile(TempPath(std::string(v.name) + ".raw"));
        for (int step : {1000, 3}) {
            readresult r = ReadAll(path, "inbuilt", step);
            ASSERT_EQ(r.error, 0);
            EXPECT_EQ(r.kind, v.kind);
            EXPECT_EQ(r.channels, v.channels);
            EXPECT_EQ(r.frames, v.frames);
            if (v.kind == SOUNDKIND_16SV) {
                // 16-bit data stays in the file's big-endian order, so the .raw reference must
                // hold big-endian samples too.
                EXPECT_EQ(r.flags, SAMPLEFLAG_SIGNED | SAMPLEFLAG_BIGENDIAN);
            }
            EXPECT_EQ(r.pcm, expected);
        }
    }
    soundstreaminfo *s;
    ASSERT_EQ(OpenSoundStream(TempPath("16sv-stereo.iff").c_str(), "inbuilt", nullptr, 0, 0, &s, nullptr), 0);
    EXPECT_STREQ(GetSoundStreamFormatName(s), "IFF 16SV");
    int16_t buffer[2 * 60];
    int end = -1;
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 0, &end), 0);
    EXPECT_EQ(s->deinterleave, nullptr);  // a read of nothing allocates nothing
    SeekSoundStream(s, 45);
    // The file has 50 frames, so from frame 45 only 5 of the 60 asked for are left.
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 60, &end), 5);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 60, &end), 0);
    EXPECT_EQ(end, 1);
    CloseSoundStream(s);
}

// IFF stores its chunk sizes with the high byte first, whatever the byte order of the machine.
bytes BE(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Gives 40 bytes before the chunks: 12 of FORM header, 8 of VHDR header and 20 of VHDR data. A
// vhdrsize other than 20 changes only the stated size, not the data. The FORM size stays 0, also
// in the variants that must be accepted.
bytes IFF(uint32_t vhdrsize, uint16_t rate, uint8_t compression, const bytes &chunks) {
    bytes b{'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X', 'V', 'H', 'D', 'R'};
    for (uint8_t c : BE(vhdrsize))
        b.push_back(c);
    b.resize(32, 0);
    b.insert(b.end(), {uint8_t(rate >> 8), uint8_t(rate), 1, compression, 0, 1, 0, 0});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// The size is written as given and not checked against data, which lets a caller state a false
// one. No pad byte is added, so data of odd length would need its own.
bytes Chunk(const char *id, uint32_t size, const bytes &data) {
    bytes b(id, id + 4);
    for (uint8_t c : BE(size))
        b.push_back(c);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Crafted headers fail; BODY sizes are cut to what the file holds.
TEST(IFFSound, RefusesBadHeadersAndCutsBodiesToTheFile) {
    const bytes body{1, 2, 3, 4, 5, 6};
    // The chunk's data starts at offset 48, and 48 + 0xFFFFFFF0 wraps to 32 in 32 bits, back
    // inside the file.
    bytes huge = Chunk("ANNO", 0xFFFFFFF0, {});
    huge.insert(huge.end(), body.begin(), body.end());
    struct variant {
        const char *name;
        bytes file;
        int frames;  // -1: refused
    } variants[] = {
        {"good", IFF(20, 8000, 0, Chunk("BODY", 6, body)), 6},
        {"vhdr21", IFF(21, 8000, 0, Chunk("BODY", 6, body)), -1},
        {"compressed", IFF(20, 8000, 1, Chunk("BODY", 6, body)), -1},
        {"rate0", IFF(20, 0, 0, Chunk("BODY", 6, body)), -1},
        {"huge-chunk", IFF(20, 8000, 0, huge), -1},
        {"no-body", IFF(20, 8000, 0, Chunk("NAME", 2, {'a', 'b'})), -1},
        {"header-only", IFF(20, 8000, 0, {}), -1},
        {"truncated-body", IFF(20, 8000, 0, Chunk("BODY", 1000, body)), 6},
        {"top-bit-body", IFF(20, 8000, 0, Chunk("BODY", 0x80000000, body)), 6},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        std::string path = TempPath(std::string(v.name) + ".8svx");
        WriteFile(path, v.file);
        readresult r = ReadAll(path, "inbuilt", 4);
        if (v.frames < 0) {
            EXPECT_EQ(r.error, ERR_OPENSOUND2);
            continue;
        }
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.frames, v.frames);
        // The accepted variants all carry the same six bytes, so a cut BODY must yield exactly
        // these.
        EXPECT_EQ(r.pcm, body);
    }
}

}  // namespace
}  // namespace qv
