/*
 * Checks the JPEG decoder against Pillow's pixels and the encoder against djpeg's, with malformed,
 * truncated and oversized input beside them. Decode sends bytes through the header probe and then
 * the decoder on one stream, Encode runs one encoder job, and both copy the result into vectors
 * before the library's buffers are freed. Decoded words have 0 in their top byte, so Pillow's
 * words are masked before they are compared. The pixel limit is shared by all decodes in the
 * process, so the test that lowers it must set it to 0 again.
 */
#include "graphics/codecs/jpeg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/codecs/picturelimit.h"
#include "graphics/codecs/pictureprobe.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "tests/graphics/codecs/codectest.h"
#include "tests/graphics/codecs/pictureoracle.h"

namespace qv::jpegtest {
namespace {

using namespace codectest;

struct decoded {
    int error = -1;
    int32_t width = 0, height = 0;
    int32_t orientation = 0;
    std::vector<uint32_t> pixels;
};

// The way the dispatcher decodes: the header probe finds the orientation, the decoder turns by it.
decoded Decode(const bytes &file, int probe = 0) {
    decoded d;
    // These only take the probe's outputs. Just the orientation is kept, so the size a test sees
    // is the decoder's own and not the probe's.
    int32_t kind, w, h, alpha, transparency;
    codecstream *s = MemoryStream(file);
    ProbePictureHeader(s, &kind, &w, &h, &alpha, &transparency, &d.orientation);
    // The probe has read from this same stream, so the decoder needs it back at the first byte.
    SeekCodecStream(s, 0, 1);
    // If the decoder delivers no picture this stays null, and TakePixels then returns an empty
    // vector instead of reading width x height words.
    uint32_t *pixels = nullptr;
    d.error = DecodeJPEG(s, probe, d.orientation, &d.width, &d.height, &pixels);
    CloseCodecStream(s);
    d.pixels = TakePixels(pixels, d.width, d.height);
    return d;
}

std::vector<uint32_t> RGB(const std::vector<uint32_t> &words) {
    // Works on a copy, so the oracle's words stay intact. For example 0xFF102030 becomes
    // 0x00102030, the form in which the decoder delivers that colour.
    std::vector<uint32_t> v(words);
    for (uint32_t &w : v)
        w &= 0xFFFFFF;
    return v;
}

// Every EXIF orientation, plus none (0) and one outside 1-8, against Pillow's decode with its EXIF transpose.
TEST(JPEGDecode, EqualsPillowWithItsEXIFTransposeForEveryOrientation) {
    for (int orientation : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(orientation);
        std::string path = PillowJPEG("orient" + std::to_string(orientation), 40, 30, orientation, "rgb");
        decoded d = Decode(ReadFile(path));
        picture oracle = PillowDecode(path, true);
        ASSERT_EQ(d.error, 0);
        // The probe must pass on even the 9 as it stands; the size check below then shows that the
        // decoder does not turn such a picture.
        EXPECT_EQ(d.orientation, orientation);
        ASSERT_EQ(d.width, oracle.width);
        ASSERT_EQ(d.height, oracle.height);
        // Orientations 5 to 8 swap the sides, so 40 x 30 comes out as 30 x 40. The fixed numbers
        // hold the size down even if the oracle were to go wrong.
        EXPECT_EQ(d.width, orientation >= 5 && orientation <= 8 ? 30 : 40);
        EXPECT_EQ(FirstDifference(d.pixels, RGB(oracle.pixels)), -1) << "alpha bytes 0, colours Pillow's";
    }
}

TEST(JPEGDecode, GreyAndProgressiveEqualPillow) {
    for (const char *kind : {"grey", "progressive"}) {
        SCOPED_TRACE(kind);
        // Neither side is a multiple of 8 (33 = 4 * 8 + 1, 21 = 2 * 8 + 5), so blocks cut off at
        // the right and bottom edges are covered too. Orientation 3 is a half turn and keeps the
        // size.
        std::string path = PillowJPEG(std::string("kind-") + kind, 33, 21, 3, kind);
        decoded d = Decode(ReadFile(path));
        picture oracle = PillowDecode(path, true);
        ASSERT_EQ(d.error, 0);
        EXPECT_EQ(FirstDifference(d.pixels, RGB(oracle.pixels)), -1);
        if (std::string(kind) == "grey") {
            // The last shift has no mask, so it also demands a top byte of 0: 0x00808080 passes,
            // while 0xFF808080 would compare 0x80 with 0xFF80.
            for (uint32_t c : d.pixels)
                ASSERT_TRUE((c & 0xFF) == (c >> 8 & 0xFF) && (c & 0xFF) == (c >> 16));
        }
    }
}

// The samples Pillow reports (it always reads CMYK inverted, as Adobe writes it) through the conversion
// formula: with the Adobe marker our samples are Pillow's, without it they are the stored bytes, inverted
// against Pillow's. The pictures turn like every other.
TEST(JPEGDecode, ConvertsCMYKWithAndWithoutTheAdobeMarkerAndTurnsIt) {
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe);
        std::string path =
            PillowJPEG(adobe ? "cmyk" : "cmyk-noadobe", 40, 30, 6, adobe ? "cmyk" : "cmyk-noadobe");
        decoded d = Decode(ReadFile(path));
        picture oracle = PillowDecode(path, true, true);
        ASSERT_EQ(d.error, 0);
        ASSERT_EQ(d.width, 30);
        ASSERT_EQ(d.height, 40);
        ASSERT_EQ(oracle.width, 30);
        std::vector<uint32_t> expected;
        for (uint32_t s : oracle.pixels) {
            uint32_t c = s >> 24, m = s >> 16 & 0xFF, y = s >> 8 & 0xFF, k = s & 0xFF;
            if (!adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Each colour is (255 - ink) * (255 - black) / 255, rounded down: ink 55 and black 100
            // give 200 * 155 / 255 = 121. The comparison is exact, so a decoder that rounds to
            // nearest would give 122 and fail.
            expected.push_back((255 - c) * (255 - k) / 255 << 16 | (255 - m) * (255 - k) / 255 << 8 |
                               (255 - y) * (255 - k) / 255);
        }
        EXPECT_EQ(FirstDifference(d.pixels, expected), -1);
        decoded probed = Decode(ReadFile(path), 1);
        EXPECT_EQ(probed.error, 0);
        EXPECT_EQ(probed.width, 30) << "the probe and the decoder agree";
        EXPECT_EQ(probed.height, 40);
    }
}

TEST(JPEGDecode, DecodesATruncatedFileAsFarAsItGoes) {
    // Orientation 0 leaves the rows in file order, so what the cut removes from the end of the
    // file is missing at the bottom of the picture.
    bytes whole = ReadFile(PillowJPEG("truncated", 96, 96, 0, "rgb"));
    decoded full = Decode(whole);
    ASSERT_EQ(full.error, 0);
    bytes cut(whole.begin(), whole.begin() + long(whole.size() * 6 / 10));
    decoded part = Decode(cut);
    ASSERT_EQ(part.error, 0);
    ASSERT_EQ(part.width, 96);
    ASSERT_EQ(part.height, 96);
    // The first 16 rows lie well inside the data that is there.
    EXPECT_TRUE(std::equal(full.pixels.begin(), full.pixels.begin() + 96 * 16, part.pixels.begin()));
    // Both vectors hold 96 * 96 words, so the difference must lie in the pixels. Without it the
    // cut would have removed nothing that matters.
    EXPECT_NE(full.pixels, part.pixels);
}

TEST(JPEGDecode, RefusesWhatIsNoJPEGAndPicturesAboveTheLimit) {
    bytes file = ReadFile(PillowJPEG("limit", 64, 64, 0, "rgb"));
    // In turn: no bytes at all, a start marker alone, a frame header whose length of 2 covers just
    // the length field itself and so holds no size, and 100 bytes without any JPEG marker.
    std::vector<bytes> bad = {{}, {0xFF, 0xD8}, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02}, bytes(100, 0x55)};
    for (const bytes &b : bad)
        EXPECT_EQ(Decode(b).error, ERR_LOADPICTURE2) << b.size();
    // The limit is 4032 pixels and the picture has 4096, so it is too large by a single row.
    SetPicturePixelLimit(64 * 63);
    EXPECT_EQ(Decode(file).error, ERR_LOADPICTURE2);
    decoded probe = Decode(file, 1);
    EXPECT_EQ(probe.error, 0) << "a probe only measures";
    // The limit outlives this test, so it has to be lifted here for the tests that follow; the
    // same file must then decode again.
    SetPicturePixelLimit(0);
    EXPECT_EQ(Decode(file).error, 0);
}

struct encoded {
    int error;
    bytes data;
};

encoded Encode(const void *pixels, int32_t stride, int32_t width, int32_t height, int32_t quality,
               int32_t order) {
    jpegencodeinfo job = {};
    job.pixels = pixels;
    job.stride = stride;
    job.width = width;
    job.height = height;
    job.quality = quality;
    job.byteorder = order;
    EncodeJPEG(&job);
    encoded e{job.error, {}};
    // A refused job may leave no result, and the returned data then stays empty. The bytes are
    // copied here because job.data points at the result's own data, which is released below.
    if (job.result) {
        EXPECT_EQ(job.data, job.result->data);
        EXPECT_EQ(job.size, job.result->size);
        e.data.assign(job.data, job.data + job.size);
    }
    FreeJPEGBuffer(job.result);
    return e;
}

// djpeg (the same library's command-line decoder) reads what we write; our decoder reads it the same.
TEST(JPEGEncode, WritesJPEGsThatDjpegReadsAsWeDo) {
    // Rows are 40 words apart but only 37 are picture. The three left over keep 0xDEADBEEF, so an
    // encoder that ignored the stride would draw them into the picture.
    const int32_t w = 37, h = 23, stride = 40;
    std::vector<uint32_t> pixels(size_t(stride) * h, 0xDEADBEEF);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            pixels[size_t(y) * stride + x] = uint32_t(x * 7) << 16 | uint32_t(y * 11) << 8 | (x * y) % 256;
    encoded e = Encode(pixels.data(), stride * 4, w, h, 85, 0);
    ASSERT_EQ(e.error, 0);
    std::string path = TempPath("encoded.jpg");
    WriteFile(path, e.data);
    ASSERT_EQ(Shell("djpeg -pnm '" + path + "' > '" + path + ".ppm'"), 0);
    picture reference = ReadPNM(path + ".ppm");
    decoded d = Decode(e.data);
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(reference.width, w);
    EXPECT_EQ(FirstDifference(d.pixels, reference.pixels), -1);

    // A 1 x 1 picture at quality 100 outgrows its 3-byte starting block.
    uint32_t one = 0x00336699;
    e = Encode(&one, 4, 1, 1, 100, 0);
    ASSERT_EQ(e.error, 0);
    EXPECT_GT(e.data.size(), 100u);
    // A JPEG begins with the marker FF D8 and ends with FF D9; the last byte shows that the end
    // was still written after the buffer had grown.
    EXPECT_EQ(e.data[0], 0xFF);
    EXPECT_EQ(e.data[e.data.size() - 1], 0xD9);
    WriteFile(path, e.data);
    EXPECT_EQ(Shell("djpeg -pnm '" + path + "' > /dev/null 2>&1"), 0);
}

TEST(JPEGEncode, TakesBothByteOrdersAndRefusesPicturesWithoutPixels) {
    // Bytes A, R, G, B in memory against words 0xAARRGGBB: both say red 0x10, green 0x20, blue 0x30.
    std::vector<uint8_t> argb(16 * 16 * 4);
    std::vector<uint32_t> words(16 * 16, 0xFF102030);
    for (size_t i = 0; i < argb.size(); i += 4)
        memcpy(&argb[i], "\xFF\x10\x20\x30", 4);
    for (int order : {0, 1}) {
        // The cast gives both arms of the conditional a common type, which uint8_t and uint32_t
        // pointers lack. The stride of 64 is 16 pixels of 4 bytes.
        encoded e =
            Encode(order ? static_cast<const void *>(argb.data()) : words.data(), 64, 16, 16, 100, order);
        ASSERT_EQ(e.error, 0);
        decoded d = Decode(e.data);
        for (uint32_t c : d.pixels) {
            // Even a flat colour may move by one step, as JPEG converts to luma and chroma and
            // back with rounding.
            ASSERT_NEAR(int(c >> 16), 0x10, 1);
            ASSERT_NEAR(int(c >> 8 & 0xFF), 0x20, 1);
            ASSERT_NEAR(int(c & 0xFF), 0x30, 1);
        }
    }
    // No pixels, no width, a negative height and too great a width all give the same error. The
    // words hold only 256 pixels, so the last job has to be refused before a row is read.
    EXPECT_EQ(Encode(nullptr, 4, 1, 1, 90, 0).error, ERR_MEM);
    EXPECT_EQ(Encode(words.data(), 4, 0, 1, 90, 0).error, ERR_MEM);
    EXPECT_EQ(Encode(words.data(), 4, 1, -1, 90, 0).error, ERR_MEM);
    EXPECT_EQ(Encode(words.data(), 4, 70000, 1, 90, 0).error, ERR_MEM)
        << "beyond libjpeg's size, not enough pixels";
}

}  // namespace
}  // namespace qv::jpegtest
