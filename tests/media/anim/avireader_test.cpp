// The AVI reader on files written by ffmpeg and on variants derived from them (makeavi.py): raw frames
// against ffmpeg's decode, motion-JPEG frames against Pillow's decode of the same JPEG data.
#include "media/anim/avireader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/os/memory.h"

namespace qv {
namespace {

std::vector<uint8_t> Fixture(const std::string &name) {
    std::ifstream f(std::string(QV_SOURCE_DIR) + "/tests/media/anim/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A memory stream that counts its moves backwards, to see whether a read went back to rescan.
struct countedstream {
    codecstream *inner;
    int seeks;
};
codecstreamops CountedOps = {
    [](void *h, void *b, int n) { return ReadCodecBytes(static_cast<countedstream *>(h)->inner, b, n); },
    [](void *, const void *, int) { return 0; },
    [](void *h, int64_t o, int m) {
        auto *c = static_cast<countedstream *>(h);
        if ((m == 0 && o < 0) || (m == 1 && o < GetCodecStreamPosition(c->inner))) c->seeks++;
        return SeekCodecStream(c->inner, o, m);
    },
    [](void *h) { return GetCodecStreamSize(static_cast<countedstream *>(h)->inner); },
    [](void *h) { return CloseCodecStream(static_cast<countedstream *>(h)->inner); },
};

struct openavi {
    avireaderinfo *reader = nullptr;
    int32_t width = 0, height = 0, frames = 0;
    countedstream counter{};
    explicit openavi(const std::string &name) {
        std::vector<uint8_t> data = Fixture(name);
        EXPECT_FALSE(data.empty()) << name;
        counter.inner = OpenMemoryCodecStream(data.data(), data.size(), data.size());
        auto *s = static_cast<codecstream *>(AllocateMemory(sizeof(codecstream), 1));
        *s = {&CountedOps, &counter};
        reader = OpenAVIReader(s, &width, &height, &frames);
    }
    ~openavi() { CloseAVIReader(reader); }
};

// Frame n of a reference file of R, G, B bytes, as opaque 0xAARRGGBB pixels.
std::vector<uint32_t> Reference(const std::string &name, int32_t n, int32_t width, int32_t height) {
    std::vector<uint8_t> rgb = Fixture(name);
    size_t count = size_t(width) * size_t(height);
    std::vector<uint32_t> out(count);
    const uint8_t *p = rgb.data() + size_t(n) * count * 3;
    for (size_t i = 0; i < count; i++, p += 3)
        out[i] = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
    return out;
}

void ExpectFrame(avireaderinfo *r, int32_t n, const std::vector<uint32_t> &want, const std::string &what) {
    uint32_t *got = ReadAVIFrame(r, n);
    ASSERT_NE(got, nullptr) << what << " frame " << n;
    EXPECT_EQ(std::vector<uint32_t>(got, got + want.size()), want) << what << " frame " << n;
    FreeMemory(got);
}

TEST(AVIReader, FramesEqualTheReferenceDecodeInEveryLayout) {
    struct layout {
        const char *file, *reference;
        int indexed;
        int32_t width = 32, frames = 3, height = 24;
    };
    const layout cases[] = {
        {"raw.avi", "raw.rgb", 1},                 // ffmpeg, uncompressed bgr24 (a top-down DIB)
        {"raw_bottomup.avi", "raw.rgb", 1},        // the same stored bottom row first
        {"mjpeg.avi", "mjpeg.rgb", 1},             // ffmpeg, motion JPEG with a sound stream
        {"mjpeg_abs.avi", "mjpeg.rgb", 1},         // idx1 offsets from the start of the file
        {"mjpeg_noidx.avi", "mjpeg.rgb", 0},       // found by scanning
        {"mjpeg_rec.avi", "mjpeg.rgb", 0},         // chunks in "rec " lists
        {"mjpeg_recidx.avi", "mjpeg.rgb", 1},      // the same with an index that skips the lists
        {"mjpeg_nodht.avi", "mjpeg.rgb", 1},       // no Huffman tables in the frames
        {"mjpeg8.avi", "mjpeg8.rgb", 1, 8, 2, 8},  // JPEG chunks larger than a raw 8 x 8 frame
    };
    for (const layout &c : cases) {
        openavi a(c.file);
        ASSERT_NE(a.reader, nullptr) << c.file;
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        EXPECT_EQ(a.frames, c.frames);
        EXPECT_EQ(IsAVIIndexed(a.reader), c.indexed) << c.file;
        // Out of order first, then in order, then the first again after the wrap.
        for (int32_t n : {2, 0, 1, 2, 0, 1})
            if (n < c.frames) ExpectFrame(a.reader, n, Reference(c.reference, n, c.width, c.height), c.file);
        EXPECT_EQ(ReadAVIFrame(a.reader, c.frames), nullptr);
        EXPECT_EQ(ReadAVIFrame(a.reader, -1), nullptr);
    }
}

TEST(AVIReader, SequentialReadsAndTheWrapToFrameZeroNeverSeek) {
    for (const char *file : {"mjpeg.avi", "mjpeg_noidx.avi"}) {
        openavi a(file);
        ASSERT_NE(a.reader, nullptr);
        ExpectFrame(a.reader, 0, Reference("mjpeg.rgb", 0, 32, 24), file);
        ExpectFrame(a.reader, 1, Reference("mjpeg.rgb", 1, 32, 24), file);
        int before = a.counter.seeks;
        ExpectFrame(a.reader, 2, Reference("mjpeg.rgb", 2, 32, 24), file);
        // The wrap after the last frame moves to the movi list once; frame 0 then continues there.
        EXPECT_EQ(a.counter.seeks, before + 1) << file;
        ExpectFrame(a.reader, 0, Reference("mjpeg.rgb", 0, 32, 24), file);
        EXPECT_EQ(a.counter.seeks, before + 1) << file;
    }
}

TEST(AVIReader, MalformedFilesFailCleanly) {
    // Not anims at all.
    for (const char *file : {"streams17.avi",  // a stream count above the 16 slots
                             "strh17.avi",     // more stream headers than slots
                             "dib16.avi",      // a 16-bit DIB
                             "wave.avi"})      // RIFF of another form
        EXPECT_EQ(openavi(file).reader, nullptr) << file;
    // A top-bit header list size is walked past like any list.
    {
        openavi a("hugelist.avi");
        ASSERT_NE(a.reader, nullptr);
        for (int32_t n : {0, 1, 2})
            ExpectFrame(a.reader, n, Reference("mjpeg.rgb", n, 32, 24), "hugelist");
    }
    // An index longer than the one frame the header announces keeps only that frame's entry.
    {
        openavi a("longidx.avi");
        ASSERT_NE(a.reader, nullptr);
        EXPECT_EQ(a.frames, 1);
        ExpectFrame(a.reader, 0, Reference("mjpeg.rgb", 0, 32, 24), "longidx");
        EXPECT_EQ(ReadAVIFrame(a.reader, 1), nullptr);
    }
    // Frames fail, in any order, when their chunk claims more than the file holds (the scan cannot pass
    // it), when a raw chunk is one byte short, and when the JPEGs are larger than the 4 x 4 the headers
    // announce.
    for (const char *file : {"hugechunk.avi", "rawshort.avi", "smallframe.avi"}) {
        openavi a(file);
        ASSERT_NE(a.reader, nullptr) << file;
        for (int32_t n : {0, 1, 2, 0})
            EXPECT_EQ(ReadAVIFrame(a.reader, n), nullptr) << file << " " << n;
    }
}

// A motion-JPEG chunk that outgrows a raw frame once the tables are inserted gets a larger buffer, and
// decodes; one that claims more than the file holds gets none.
TEST(AVIReader, JPEGLargerThanARawFrameGrowsTheBuffer) {
    const std::vector<uint8_t> original = Fixture("mjpeg_nodht.avi");
    // 32 x 24 x 3 = 2304 bytes of raw frame: pad the first frame's chunk to 2000 bytes (2420 with the
    // tables) by growing its declared size over the chunks behind it; the JPEG ends before the padding.
    size_t movi = std::string(original.begin(), original.end()).find("movi");
    size_t first = std::string(original.begin(), original.end()).find("00dc", movi);
    ASSERT_NE(first, std::string::npos);
    for (uint32_t size : {uint32_t(2000), uint32_t(original.size())}) {
        std::vector<uint8_t> data = original;
        std::memcpy(&data[first + 4], &size, 4);
        codecstream *s = OpenMemoryCodecStream(data.data(), data.size(), data.size());
        int32_t w, h, n;
        avireaderinfo *r = OpenAVIReader(s, &w, &h, &n);
        ASSERT_NE(r, nullptr);
        if (size == 2000)
            ExpectFrame(r, 0, Reference("mjpeg.rgb", 0, 32, 24), "padded");
        else
            EXPECT_EQ(ReadAVIFrame(r, 0), nullptr);
        CloseAVIReader(r);
    }
}

}  // namespace
}  // namespace qv
