/*
 * Checks ReadPNG and the PNG writer against other programs as well as against each other. Source
 * pictures go to a temporary folder once, external tools make PNGs of many kinds from them, and
 * the pixels from Read are compared with Pillow's for the same file. Written files go through
 * pngcheck and back through Read. Further tests use damaged data, a lowered pixel limit, streams
 * that fill up and a path that cannot be created.
 */
#include "graphics/codecs/png.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "tests/graphics/codecs/codectest.h"
#include "tests/graphics/codecs/pictureoracle.h"

namespace qv::pngtest {
namespace {

using namespace codectest;

// Sizes start at 0 and error at -1, so a failed read that still stored a size, or a call that
// reported nothing, shows up.
struct decoded {
    int error = -1;
    int32_t width = 0, height = 0, alpha = -1;
    std::vector<uint32_t> pixels;
};

decoded Read(const bytes &file, int probe = 0) {
    decoded d;
    codecstream *s = MemoryStream(file);
    uint32_t *pixels = nullptr;
    d.error = ReadPNG(s, probe, &d.width, &d.height, &pixels, &d.alpha);
    CloseCodecStream(s);
    d.pixels = TakePixels(pixels, d.width, d.height);
    return d;
}

// A picture with many colours, and one with six (so that the tools make palettes of it).
void WriteSources() {
    static bool done = false;
    if (done) return;
    done = true;
    std::vector<uint32_t> busy, few;
    const uint32_t six[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF, 0x808080};
    for (int32_t y = 0; y < 19; y++)
        for (int32_t x = 0; x < 23; x++) {
            // Red and green alone give away x and y, as 22 * 11 and 18 * 13 stay below 256, so all
            // 437 pixels differ and no 256-colour palette can hold them. Pixel (0, 2) is 0x001A00,
            // the colour that the rgb-trns variant makes transparent.
            busy.push_back(uint32_t(x * 11) << 16 | uint32_t(y * 13) << 8 | (x * y * 5) % 256);
            few.push_back(six[(x / 3 + y / 2) % 6]);
        }
    WritePPM(TempPath("busy.ppm"), 23, 19, busy);
    WritePPM(TempPath("few.ppm"), 23, 19, few);
    // Grey levels 0..maxval for 1, 2 and 4 bits.
    for (int maxval : {1, 3, 15}) {
        // A row of 23 pixels takes 23, 46 or 92 bits at these depths and so ends inside a byte; a
        // reader has to drop the spare bits before the next row.
        std::string pgm = "P2\n23 19\n" + std::to_string(maxval) + "\n";
        for (int i = 0; i < 23 * 19; i++)
            pgm += std::to_string((i * 7 + i / 23) % (maxval + 1)) + " ";
        WriteFile(TempPath("grey" + std::to_string(maxval) + ".pgm"), bytes(pgm.begin(), pgm.end()));
    }
    // 16-bit RGBA whose low bytes differ from the high ones.
    std::string pam = "P7\nWIDTH 23\nHEIGHT 19\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    bytes b(pam.begin(), pam.end());
    for (int i = 0; i < 23 * 19; i++)
        for (int c = 0; c < 4; c++) {
            // The second pixel's red is 97, or 0x0061, so a reader that kept the low byte instead
            // of the high one would return 0x61 in place of 0.
            uint16_t v = uint16_t(i * 97 + c * 20011);
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        }
    WriteFile(TempPath("rgba16.pam"), b);
}

struct variant {
    const char *name;
    const char *command;  // makes OUT from the sources in DIR
    int32_t alpha;
};

// PNGs made by netpbm and ImageMagick, each read as Pillow reads it.
TEST(PNGRead, ReadsWhatNetpbmAndImageMagickWriteAsPillowDoes) {
    WriteSources();
    // The names are data too: "trns" in a name turns on the check of transparent pixels below, and
    // a first letter p selects the palette colour for it.
    const variant variants[] = {
        {"grey1", "pnmtopng DIR/grey1.pgm > OUT", 0},
        {"grey2", "pnmtopng DIR/grey3.pgm > OUT", 0},
        {"grey4", "/usr/bin/convert DIR/grey15.pgm -depth 4 PNG:OUT", 0},
        {"palette-trns", "/usr/bin/convert DIR/few.ppm -transparent '#0000FF' PNG8:OUT", 1},
        {"palette-interlaced", "pnmtopng -interlace DIR/few.ppm > OUT", 0},
        {"rgb-trns", "pnmtopng -transparent =rgb:00/1a/00 DIR/busy.ppm > OUT", 1},
        {"rgb-interlaced", "/usr/bin/convert DIR/busy.ppm -interlace PNG PNG24:OUT", 0},
        {"rgba16", "/usr/bin/convert DIR/rgba16.pam PNG64:OUT", 1},
        {"rgba16-interlaced", "/usr/bin/convert DIR/rgba16.pam -interlace PNG PNG64:OUT", 1},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        std::string out = TempPath(std::string(v.name) + ".png"), command = v.command;
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        for (size_t at; (at = command.find("DIR")) != std::string::npos;)
            command.replace(at, 3, TempDir());
        ASSERT_EQ(Shell(command), 0) << command;
        decoded d = Read(ReadFile(out));
        picture oracle = PillowDecode(out);
        ASSERT_EQ(d.error, 0);
        EXPECT_EQ(d.alpha, v.alpha);
        ASSERT_EQ(d.width, 23);
        ASSERT_EQ(oracle.width, 23);
        uint32_t mask = d.alpha ? 0xFFFFFFFF : 0x00FFFFFF;
        std::vector<uint32_t> expected = Words(oracle.pixels.data(), oracle.pixels.size(), mask);
        EXPECT_EQ(FirstDifference(d.pixels, expected), -1);
        if (!d.alpha) {
            EXPECT_EQ(Words(d.pixels.data(), d.pixels.size(), 0xFF000000), std::vector<uint32_t>(23 * 19));
        }
        std::vector<uint32_t> transparent;
        for (uint32_t c : d.pixels)
            if (c >> 24 == 0) transparent.push_back(c);
        if (std::string(v.name).find("trns") != std::string::npos) {
            EXPECT_FALSE(transparent.empty());
            // A transparent pixel has to keep its colour under alpha 0 and not be cleared to plain
            // 0.
            for (uint32_t c : transparent)
                EXPECT_EQ(c, v.name[0] == 'p' ? 0x0000FFu : 0x001A00u);
        }
        decoded probe = Read(ReadFile(out), 1);
        EXPECT_EQ(probe.error, 0);
        EXPECT_EQ(probe.alpha, v.alpha);
        EXPECT_TRUE(probe.pixels.empty());
    }
}

TEST(PNGRead, RefusesDamagedFilesAndPicturesAboveTheLimit) {
    WriteSources();
    std::string path = TempPath("damaged.png");
    ASSERT_EQ(Shell("pnmtopng '" + TempPath("busy.ppm") + "' > '" + path + "'"), 0);
    bytes good = ReadFile(path);
    ASSERT_EQ(Read(good).error, 0);
    bytes truncated(good.begin(), good.end() - 30), crc(good);
    // Signature and IHDR fill the first 33 bytes, so the flipped bit leaves the size readable. The
    // failure comes later, and the width must still be 0 then.
    crc[40] ^= 1;  // inside the first IDAT
    for (const bytes &b : {truncated, crc, bytes{0x89, 'P', 'N', 'G'}, bytes{}}) {
        decoded d = Read(b);
        EXPECT_EQ(d.error, ERR_LOADPICTURE2);
        EXPECT_EQ(d.width, 0) << "no output on failure";
    }
    // 23 * 18 = 414 lies just below the file's 437 pixels. The limit outlives the call, so it is
    // set back with 0, which restores the default that the checks below and later reads depend on.
    SetPicturePixelLimit(23 * 18);
    EXPECT_EQ(Read(good).error, ERR_LOADPICTURE2);
    SetPicturePixelLimit(0);
    // The default limit admits the pictures of today's largest cameras and panoramas (a 9000 x 8000
    // scan, a 100-megapixel photo) and refuses only what no memory holds: a full 65535 x 65535 header.
    EXPECT_TRUE(PictureSizeAllowed(9000, 8000));
    EXPECT_TRUE(PictureSizeAllowed(11648, 8736));
    EXPECT_TRUE(PictureSizeAllowed(16384, 16384));
    // The product is 4294836225, which would be -131071 in a signed 32-bit integer and pass as
    // small, so the check needs a wider or unsigned type.
    EXPECT_FALSE(PictureSizeAllowed(65535, 65535));
    EXPECT_FALSE(PictureSizeAllowed(0, 10));
}

std::vector<uint32_t> Busy(int32_t w, int32_t h) {
    std::vector<uint32_t> p;
    for (int32_t i = 0; i < w * h; i++)
        p.push_back(uint32_t(i * 2654435761u));
    return p;
}

// What we write passes pngcheck and reads back: RGB drops the alpha bytes, RGBA keeps them.
TEST(PNGWrite, WritesFilesThatPngcheckPassesAndThatReadBack) {
    const int32_t w = 31, h = 17;
    // Rows in memory lie 34 pixels apart while 31 belong to the picture, so a writer that ignored
    // the 136-byte row step would shift the rows after the first.
    std::vector<uint32_t> pixels = Busy(w + 3, h);
    for (int alpha : {0, 1}) {
        SCOPED_TRACE(alpha);
        std::string path = TempPath("written" + std::to_string(alpha) + ".png");
        pngwriteinfo job = {path.c_str(), pixels.data(), (w + 3) * 4, w, h, alpha, -1};
        ASSERT_EQ(WritePNG(&job), 0);
        EXPECT_EQ(job.error, 0);
        EXPECT_EQ(Shell("pngcheck -q '" + path + "'"), 0);
        decoded d = Read(ReadFile(path));
        ASSERT_EQ(d.error, 0);
        EXPECT_EQ(d.alpha, alpha);
        std::vector<uint32_t> expected;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                expected.push_back(pixels[size_t(y) * (w + 3) + x] & (alpha ? ~0u : 0xFFFFFFu));
        EXPECT_EQ(FirstDifference(d.pixels, expected), -1);
    }
    // Half-transparent red is the RGBA bytes 255, 0, 0, 128, as Pillow reads them.
    uint32_t red = 0x80FF0000;
    std::string path = TempPath("red.png");
    pngwriteinfo job = {path.c_str(), &red, 4, 1, 1, 1, -1};
    ASSERT_EQ(WritePNG(&job), 0);
    // Reading back with ReadPNG would miss a channel swap made alike in both directions; an
    // independent decoder shows it.
    picture oracle = PillowDecode(path);
    ASSERT_EQ(oracle.pixels.size(), 1u);
    EXPECT_EQ(oracle.pixels[0], 0x80FF0000u);
}

TEST(PNGWrite, ReportsAFullDiskAndAFileItCannotCreate) {
    std::vector<uint32_t> pixels = Busy(64, 64);
    // The signature takes 8 bytes and IHDR 25, so the writes run out of room at the very start,
    // right behind the signature, after the header, and amid the pixel data, which is 16384 bytes
    // before compression.
    for (size_t limit : {size_t(0), size_t(8), size_t(100), size_t(4000)}) {
        pngwriteinfo job = {nullptr, pixels.data(), 256, 64, 64, 1, -1};
        EXPECT_EQ(WritePNGStream(OpenMemoryCodecStream(nullptr, 0, limit), &job), ERR_WRITE) << limit;
        EXPECT_EQ(job.error, ERR_WRITE);
    }
    std::string missing = TempPath("no/such/folder.png");
    pngwriteinfo job = {missing.c_str(), pixels.data(), 256, 64, 64, 0, -1};
    EXPECT_EQ(WritePNG(&job), ERR_WRITEFILE);
    EXPECT_EQ(std::string(GetErrorString()), missing);
}

}  // namespace
}  // namespace qv::pngtest
