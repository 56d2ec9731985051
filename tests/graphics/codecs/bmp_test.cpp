/*
 * Checks ReadBMP against two sources of truth: what bmptopnm makes of files written by netpbm and
 * ImageMagick, and pixel lists worked out by hand for files built byte by byte. A hand-made case
 * starts as a bmpfile description, MakeBMP turns it into bytes, and Read runs the decoder on a
 * memory stream and gathers error, size and pixels in a decoded. The expected lists run top line
 * first while the file data is stored bottom line first, so the two appear in opposite order.
 */
#include "graphics/codecs/bmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/errorcodes.h"
#include "tests/graphics/codecs/codectest.h"
#include "tests/graphics/codecs/pictureoracle.h"

namespace qv::bmptest {
namespace {

using namespace codectest;

struct decoded {
    // Starts at a value that is not the success code 0, so a result that was not filled in cannot
    // pass for a decoded picture.
    int error = -1;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Runs one decode from start to end. ReadBMP does not take the stream over, so it is closed here,
// whatever the error was. A probe other than 0 asks for the header's size without a picture.
decoded Read(const bytes &file, int probe = 0) {
    decoded d;
    codecstream *s = MemoryStream(file);
    uint32_t *pixels = nullptr;
    d.error = ReadBMP(s, probe, &d.width, &d.height, &pixels);
    CloseCodecStream(s);
    d.pixels = TakePixels(pixels, d.width, d.height);
    return d;
}

// A bitmap file made by hand: the 40 header bytes, headersize - 40 zero bytes (or the bit-field masks),
// the palette, then the data.
struct bmpfile {
    int32_t width, height;
    uint16_t bits;
    uint32_t compression = 0;
    std::vector<uint32_t> palette = {};  // 0x00RRGGBB
    bytes data = {};
    uint32_t headersize = 40;
    uint32_t colorsused = 0;
    // Wider than the 32-bit field it fills, so that -1 can mean the real size while a value such
    // as 0xFFFFFFF0 can still be asked for.
    int64_t filesize = -1;  // -1: the real size
    std::vector<uint32_t> masks = {};
};

// Appends the low n bytes of v, lowest first: 2835 is 0x0B13, so with n = 4 it becomes 13 0B 00
// 00.
void PutLE(bytes &b, uint32_t v, int n) {
    for (int i = 0; i < n; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

bytes MakeBMP(const bmpfile &f) {
    bytes b = {'B', 'M'};
    // The space really written after the 14-byte file header. It holds at least the 40 fixed bytes
    // and the masks, even when headersize claims less: a headersize of 12 is stored as 12, but 40
    // bytes follow. With a headersize of 124 and three masks it is 124, as 40 + 12 fit inside.
    uint32_t header = std::max<uint32_t>(f.headersize, 40 + 4 * uint32_t(f.masks.size()));
    // Where the pixel data starts: 300 palette entries behind a 56-byte header give 14 + 56 + 1200
    // = 1270.
    uint32_t offset = 14 + header + 4 * uint32_t(f.palette.size());
    uint32_t size = f.filesize >= 0 ? uint32_t(f.filesize) : offset + uint32_t(f.data.size());
    PutLE(b, size, 4);
    PutLE(b, 0, 4);
    PutLE(b, offset, 4);
    PutLE(b, f.headersize, 4);
    PutLE(b, uint32_t(f.width), 4);
    PutLE(b, uint32_t(f.height), 4);
    PutLE(b, 1, 2);
    PutLE(b, f.bits, 2);
    PutLE(b, f.compression, 4);
    PutLE(b, uint32_t(f.data.size()), 4);
    PutLE(b, 2835, 4);
    PutLE(b, 2835, 4);
    PutLE(b, f.colorsused, 4);
    PutLE(b, 0, 4);
    for (uint32_t m : f.masks)
        PutLE(b, m, 4);
    // Pads with zeros up to the palette. The masks already lie at byte 54, and header has room for
    // them, so this can lengthen the buffer but cannot cut it.
    b.resize(14 + header);
    for (uint32_t c : f.palette)
        PutLE(b, c, 4);
    b.insert(b.end(), f.data.begin(), f.data.end());
    return b;
}

// The product wraps at 32 bits and its low 24 bits are kept. The multiplier is odd, so the colours
// stay distinct for every n used here. Entry i does not depend on n, which makes Colours(256) the
// start of Colours(300).
std::vector<uint32_t> Colours(int n) {
    std::vector<uint32_t> c;
    for (int i = 0; i < n; i++)
        c.push_back(uint32_t(i * 2654435761u) & 0xFFFFFF);
    return c;
}

// A picture of width x height using the first n colours: runs on the left half, busy on the right.
std::string WritePPMOf(const std::string &name, int32_t width, int32_t height, int n) {
    std::vector<uint32_t> colours = Colours(n), pixels;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            pixels.push_back(colours[size_t(x < width / 2 ? x / 4 + y : x * 7 + y) % size_t(n)]);
    std::string path = TempPath(name + ".ppm");
    WritePPM(path, width, height, pixels);
    return path;
}

struct fixture {
    const char *name;
    int32_t width, height, colours;
    const char *command;               // makes OUT from IN
    // All 0 for pictures that must match the reference exactly.
    int redbits, greenbits, bluebits;  // 16-bit pictures: compared at their fields' precision
};

TEST(BMPRead, ReadsWhatNetpbmAndImageMagickWriteAsBmptopnmDoes) {
    const fixture fixtures[] = {
        {"bpp1", 10, 7, 2, "ppmtobmp -bpp 1 IN > OUT", 0, 0, 0},
        {"bpp4", 13, 5, 16, "ppmtobmp -bpp 4 IN > OUT", 0, 0, 0},
        {"bpp8", 9, 6, 200, "ppmtobmp -bpp 8 IN > OUT", 0, 0, 0},
        {"bpp24", 3, 4, 12, "ppmtobmp -bpp 24 IN > OUT", 0, 0, 0},
        // ImageMagick's RLE8 rows run to a multiple of 4 pixels, which bmptopnm refuses for other widths.
        {"rle8", 36, 11, 6, "/usr/bin/convert IN -type Palette -compress RLE BMP3:OUT", 0, 0, 0},
        {"v5palette", 21, 8, 30, "/usr/bin/convert IN -type Palette -compress None BMP:OUT", 0, 0, 0},
        {"rgb565", 11, 9, 40, "/usr/bin/convert IN -define bmp:subtype=RGB565 BMP:OUT", 5, 6, 5},
        {"rgb555", 11, 9, 40, "/usr/bin/convert IN -define bmp:subtype=RGB555 BMP:OUT", 5, 5, 5},
    };
    for (const fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        std::string in = WritePPMOf(f.name, f.width, f.height, f.colours),
                    out = TempPath(std::string(f.name) + ".bmp");
        std::string command = f.command;
        // Just the first match is replaced, so a command names IN and OUT once each, with no
        // earlier capitals that spell them. The quotes keep a path with spaces in one piece for
        // the shell.
        command.replace(command.find("IN"), 2, "'" + in + "'");
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        ASSERT_EQ(Shell(command), 0) << command;
        ASSERT_EQ(Shell("bmptopnm '" + out + "' > '" + out + ".ppm' 2>/dev/null"), 0);
        picture reference = ReadPNM(out + ".ppm");
        decoded d = Read(ReadFile(out));
        ASSERT_EQ(d.error, 0);
        ASSERT_EQ(d.width, f.width);
        ASSERT_EQ(d.height, f.height);
        std::vector<uint32_t> expected = reference.pixels;
        // Brings the reference down to the field's precision and up again the way ReadBMP does. A
        // 5-bit 20 may arrive as 165: 165 * 31 / 255 rounds back to 20, and 20 << 3 gives 160.
        if (f.redbits) {
            // bmptopnm scales each field to 0-255; we widen it by shifting.
            for (uint32_t &c : expected) {
                uint32_t out = 0;
                const int bits[] = {f.redbits, f.greenbits, f.bluebits};
                for (int k = 0; k < 3; k++) {
                    uint32_t max = (1u << bits[k]) - 1, b = c >> (16 - 8 * k) & 0xFF;
                    uint32_t v = uint32_t(std::lround(b * double(max) / 255));
                    out |= v << (8 - bits[k]) << (16 - 8 * k);
                }
                c = out;
            }
        }
        EXPECT_EQ(FirstDifference(d.pixels, expected), -1);
    }
}

TEST(BMPRead, ReadsSixteenBitsWithoutBitFieldsAsFiveFiveFive) {
    bmpfile f = {4, 1, 16};
    // The little-endian words 0xF800, 0x7FFF, 0x001F and 0x03E0. As 5-5-5 the top bit of 0xF800 is
    // dropped, which leaves red 30 and so 0xF0.
    f.data = {0x00, 0xF8, 0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03};
    decoded d = Read(MakeBMP(f));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xF00000, 0xF8F8F8, 0x0000F8, 0x00F800}));
    // With bit fields the masks count, wherever the header ends.
    f.compression = 3;
    f.masks = {0xF800, 0x07E0, 0x001F};
    // The masks now sit inside the header, at byte 54, and the pixels start at 14 + 124 = 138.
    // Read as 5-6-5, 0x7FFF has red 15 (0x78) and green 63 (0xFC), and 0x03E0 has green 31 (0x7C).
    f.headersize = 124;
    d = Read(MakeBMP(f));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xF80000, 0x78FCF8, 0x0000F8, 0x007C00}));
}

// One 8-bit file row per picture line, bottom line first, each padded to 4 bytes.
bytes Rows8(std::initializer_list<std::vector<uint8_t>> rows) {
    bytes b;
    for (const auto &r : rows) {
        b.insert(b.end(), r.begin(), r.end());
        // Rounds the whole buffer, not the row, up to a multiple of 4. This works because each
        // earlier row already ended on one: two rows of 2 bytes take the size from 2 to 4, then
        // from 6 to 8.
        b.resize((b.size() + 3) & ~size_t(3));
    }
    return b;
}

TEST(BMPRead, TakesThePaletteBehindTheHeaderAndAtMost256Colours) {
    bmpfile f = {2, 2, 8};
    // Puts 16 zero bytes between the 40 known header bytes and the palette. A reader that looked
    // for the palette at byte 54 would find four black entries first and have all colours shifted.
    f.headersize = 56;
    f.palette = Colours(300);
    f.colorsused = 300;
    f.data = Rows8({{0, 1}, {255, 2}});
    decoded d = Read(MakeBMP(f));
    ASSERT_EQ(d.error, 0);
    std::vector<uint32_t> c = Colours(256);
    // The row {0, 1} comes first in the file and is therefore the bottom line. Index 255 reaches
    // the last palette entry that counts, and the pixels are found behind all 300 stored ones.
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{c[255], c[2], c[0], c[1]}));
}

TEST(BMPRead, RefusesWhatItDoesNotDecodeSoThePlatformCanTry) {
    bmpfile plain = {2, 2, 24};
    // Two lines of 2 pixels: 6 bytes each, padded to 8. Each variant below departs from this
    // picture in its header fields alone.
    plain.data = bytes(16, 0x40);
    bmpfile topdown = plain, wide = plain, zero = plain, core = plain, rle4 = plain, rle24 = plain;
    topdown.height = -2;
    wide.bits = 32;
    zero.width = 0;
    core.headersize = 12;
    rle4.bits = 4;
    rle4.compression = 2;
    rle24.compression = 1;
    for (const bmpfile &f : {topdown, wide, zero, core, rle4, rle24})
        EXPECT_EQ(Read(MakeBMP(f)).error, ERR_LOADPICTURE2) << f.bits << " " << f.width << "x" << f.height;
    decoded probe = Read(MakeBMP(topdown), 1);
    EXPECT_EQ(probe.error, 0);
    EXPECT_EQ(probe.height, -2) << "the probe reports the header as it stands";
    // A file that ends inside the signature is a read error, while a complete but wrong signature
    // is a format that is not decoded.
    EXPECT_EQ(Read({'B'}).error, ERR_READ);
    EXPECT_EQ(Read({'B', 'A', 0, 0}).error, ERR_LOADPICTURE2);
}

TEST(BMPRead, FillsWhatATruncatedFileLacksWithOnes) {
    bmpfile f = {3, 2, 24};
    f.data = bytes(12, 0x10);  // the bottom line and its padding
    f.data.push_back(0x20);    // one byte of the top line
    decoded d = Read(MakeBMP(f));
    ASSERT_EQ(d.error, 0);
    // The lone 0x20 is the blue byte of the first top pixel, since blue is stored first. Its green
    // and red are missing and become 0xFF, hence 0xFFFF20.
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFFFF20, 0xFFFFFF, 0xFFFFFF, 0x101010, 0x101010, 0x101010}));
}

struct rlecase {
    const char *name;
    bytes data;
    std::vector<uint8_t> indices;  // the picture's lines top to bottom
    // 0 stands for the real size here and is turned into the -1 of bmpfile in the loop below.
    int64_t filesize = 0;
};

// Data comes in byte pairs: a count and an index, or 0 and a code for end of line (0), end of
// bitmap (1), delta (2) or an absolute run (3 and up). In the delta case 0 2 2 2 moves two right
// and two up from the bottom left, so the run 2 1 lands at the end of the second line from the
// top. In the huge case an absolute run of 5 has one byte left, and that one pixel is still set.
TEST(BMPRead, DecodesRLE8RunsDeltasAndEndsAndStopsAtTheEndOfTheData) {
    const rlecase cases[] = {
        {"runs and end of line",
         {3, 1, 1, 2, 0, 0, 2, 3, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 1, 1, 1, 2}},
        // An absolute run of 3 has a pad byte, one of 4 has none.
        {"absolute runs",
         {0, 3, 1, 2, 3, 99, 0, 0, 0, 4, 4, 5, 6, 7, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 7, 1, 2, 3, 0}},
        {"delta", {0, 2, 2, 2, 2, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"end of bitmap halfway", {4, 3, 0, 1, 4, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3}},
        {"no end", {4, 3, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 3, 3, 3, 3}},
        // The header says the file is huge; decoding ends with the data all the same.
        {"huge file size",
         {2, 1, 0, 0, 0, 5, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0},
         0xFFFFFFF0},
        // A long run is clipped to the line.
        {"clipped", {200, 2, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
    };
    // Entry 0 is not black, so pixels the data skips have to come out as palette entry 0 and not
    // as plain zeros.
    const std::vector<uint32_t> palette = {0xABCDEF, 0x111111, 0x222222, 0x333333,
                                           0x444444, 0x555555, 0x666666, 0x777777};
    for (const rlecase &c : cases) {
        SCOPED_TRACE(c.name);
        bmpfile f = {4, 4, 8, 1};
        f.palette = palette;
        f.data = c.data;
        f.filesize = c.filesize ? c.filesize : -1;
        decoded d = Read(MakeBMP(f));
        ASSERT_EQ(d.error, 0);
        std::vector<uint32_t> expected;
        for (uint8_t i : c.indices)
            expected.push_back(palette[i]);
        EXPECT_EQ(d.pixels, expected);
    }
}

}  // namespace
}  // namespace qv::bmptest
