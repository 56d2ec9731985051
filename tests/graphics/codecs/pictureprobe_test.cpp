/*
 * Builds small picture files in memory, byte by byte, and checks what ProbePictureHeader reports
 * for them. Put appends numbers or text, Segment and PNGChunk wrap data, and the format builders
 * put headers together from these. Probe runs one file through a memory stream and collects the
 * outputs in a probed struct, whose starting values show which outputs the call left alone. One
 * test walks a table of expected results, one feeds in lengths and offsets that lie, and one calls
 * SniffPictureKind on bare leading bytes.
 */
#include "graphics/codecs/pictureprobe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/codecs/pictureformat.h"
#include "kernel/errorcodes.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv {
namespace {

using namespace codectest;

// An output that the probe does not store keeps its starting value. For transparency that is -7,
// because 0 and 1 are both real results; orientation starts at 0, which is also the result
// expected for files that carry none.
struct probed {
    int error = -1;
    int32_t kind = -1, width = -1, height = -1, alpha = -1, transparency = -7, orientation = 0;
};

probed Probe(const bytes &file) {
    probed p;
    codecstream *s = MemoryStream(file);
    p.error = ProbePictureHeader(s, &p.kind, &p.width, &p.height, &p.alpha, &p.transparency, &p.orientation);
    CloseCodecStream(s);
    return p;
}

// Appends the low n bytes of v, least significant first if little is set. For v = 0x1234 and n = 2
// the big-endian shifts are 8 and 0 and give 12 34, the little-endian ones 34 12. n must not
// exceed 4, as shifting a uint32_t by 32 or more is undefined.
void Put(bytes &b, uint32_t v, int n, bool little) {
    for (int i = 0; i < n; i++)
        b.push_back(uint8_t(v >> (8 * (little ? i : n - 1 - i))));
}

void Put(bytes &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
}

bytes Cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ifdentry {
    uint16_t tag, type;
    uint32_t value;
};

// A TIFF header and its first IFD, the IFD right behind the header.
bytes TIFF(bool little, const std::vector<ifdentry> &entries) {
    bytes b;
    Put(b, little ? "II" : "MM");
    Put(b, 42, 2, little);
    Put(b, 8, 4, little);
    Put(b, uint32_t(entries.size()), 2, little);
    // Entries go out in the given order, 12 bytes apiece, with nothing behind the last. The
    // crafted-length test relies on that when it cuts off 12 bytes to lose exactly one entry.
    for (const ifdentry &e : entries) {
        Put(b, e.tag, 2, little);
        Put(b, e.type, 2, little);
        Put(b, 1, 4, little);
        if (e.type == 3) {
            // A SHORT fills the first two bytes of the four-byte value field in either byte order.
            // Value 6 in big-endian order is 00 06 00 00, which would be 393216 if it were read as
            // a LONG.
            Put(b, e.value, 2, little);
            Put(b, 0, 2, little);
        } else {
            Put(b, e.value, 4, little);
        }
    }
    return b;
}

bytes Segment(uint8_t marker, const bytes &data) {
    bytes b = {0xFF, marker};
    // The length counts its own two bytes but not the marker: 14 bytes of data give 16. Data
    // beyond 65533 bytes would not fit.
    Put(b, uint32_t(data.size() + 2), 2, false);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The orientation comes second, behind an image width of 5, so the walk has to step over one entry
// to reach it, and the 5 must not become the picture's width. The identifier takes 6 bytes, which
// puts the IFD offset at byte 10 and the entry count at byte 14.
bytes Exif(bool little, uint32_t orientation, uint16_t type = 3) {
    bytes b;
    Put(b, std::string("Exif\0\0", 6));
    bytes t = TIFF(little, {{0x100, 3, 5}, {0x112, type, orientation}});
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// SOI, the segments, a frame header for width x height, and a little more.
bytes JPEG(const std::vector<bytes> &segments, uint16_t width = 40, uint16_t height = 30) {
    bytes b = {0xFF, 0xD8};
    for (const bytes &s : segments)
        b.insert(b.end(), s.begin(), s.end());
    bytes frame = {8};
    Put(frame, height, 2, false);
    Put(frame, width, 2, false);
    frame.insert(frame.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    bytes sof = Segment(0xC0, frame);
    b.insert(b.end(), sof.begin(), sof.end());
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// length is passed apart from data so that a chunk can claim more bytes than it holds.
bytes PNGChunk(const std::string &type, const bytes &data, uint32_t length) {
    bytes b;
    Put(b, length, 4, false);
    Put(b, type);
    b.insert(b.end(), data.begin(), data.end());
    Put(b, 0, 4, false);  // CRC: the probe does not check it
    return b;
}

bytes PNG(uint8_t colourtype, const std::vector<bytes> &chunks) {
    bytes b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, ihdr;
    Put(ihdr, 70000, 4, false);
    Put(ihdr, 3, 4, false);
    ihdr.insert(ihdr.end(), {8, colourtype, 0, 0, 0});
    bytes h = PNGChunk("IHDR", ihdr, 13);
    b.insert(b.end(), h.begin(), h.end());
    for (const bytes &c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    bytes end = PNGChunk("IEND", {}, 0);
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

bytes GIF(bool globaltable, const bytes &extensions) {
    bytes b;
    Put(b, "GIF89a");
    Put(b, 300, 2, true);
    Put(b, 200, 2, true);
    // 0x81 announces a global colour table with size bits 1, which means 2 << 1 = 4 colours of 3
    // bytes, hence the 12 filler bytes that a probe has to skip to reach the extensions.
    b.insert(b.end(), {uint8_t(globaltable ? 0x81 : 0), 0, 0});
    if (globaltable) b.insert(b.end(), 12, 0x55);
    b.insert(b.end(), extensions.begin(), extensions.end());
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0, 0x3B});
    return b;
}

bytes ILBM(uint8_t masking) {
    bytes b, bmhd;
    Put(bmhd, 320, 2, false);
    Put(bmhd, 256, 2, false);
    bmhd.insert(bmhd.end(), {0, 0, 0, 0, 5, masking, 0, 0, 0, 0, 10, 11});
    Put(bmhd, 320, 2, false);
    Put(bmhd, 256, 2, false);
    Put(b, "FORM");
    Put(b, 4 + 8 + 20, 4, false);
    Put(b, "ILBMBMHD");
    Put(b, 20, 4, false);
    b.insert(b.end(), bmhd.begin(), bmhd.end());
    return b;
}

bytes BMP(int32_t width, int32_t height) {
    bytes b;
    Put(b, "BM");
    // Width belongs at offset 18, and the skipped bytes stay zero. A negative height keeps its bit
    // pattern in the cast, so -17 is written as EF FF FF FF.
    b.resize(18);
    Put(b, uint32_t(width), 4, true);
    Put(b, uint32_t(height), 4, true);
    b.resize(54);
    return b;
}

struct probecase {
    const char *name;
    bytes file;
    int error;
    int32_t kind, width, height, alpha, transparency, orientation;
};

// Must equal the starting value of probed::transparency, as it stands for a probe that stored
// nothing there.
constexpr int32_t UNTOUCHED = -7;

TEST(PictureProbe, ReadsEachFormatsHeader) {
    bytes tRNS = PNGChunk("tRNS", {0, 0, 0, 0, 0, 0}, 6), text = PNGChunk("tEXt", bytes(2000, 'x'), 2000);
    bytes gce = {0x21, 0xF9, 4, 0x01, 0, 0, 3, 0}, comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};
    bytes app0 = Segment(0xE0, bytes(14, 'J'));
    // Orientations 5, 6 and 8 lay the picture on its side, so a 40 x 30 frame is expected as 30 x
    // 40, while 9 is passed on and leaves the size alone. ILBM counts as transparent for masking 2
    // but not for masking 1. The TIFF without a height fails with alpha already set to 0, where
    // the other failures keep -1.
    const probecase cases[] = {
        {"png rgb", PNG(2, {}), 0, IMGFMT_PNG, 70000, 3, 0, UNTOUCHED, 0},
        {"png rgba", PNG(6, {}), 0, IMGFMT_PNG, 70000, 3, 1, UNTOUCHED, 0},
        {"png grey alpha", PNG(4, {}), 0, IMGFMT_PNG, 70000, 3, 1, UNTOUCHED, 0},
        // tRNS far behind the first 1024 bytes still counts; RGB and grey with tRNS decode with alpha too.
        {"png palette trns", PNG(3, {text, tRNS}), 0, IMGFMT_PNG, 70000, 3, 1, UNTOUCHED, 0},
        {"png rgb trns", PNG(2, {tRNS}), 0, IMGFMT_PNG, 70000, 3, 1, UNTOUCHED, 0},
        {"png grey trns", PNG(0, {tRNS}), 0, IMGFMT_PNG, 70000, 3, 1, UNTOUCHED, 0},
        {"png trns after IEND", PNG(3, {PNGChunk("IEND", {}, 0), tRNS}), 0, IMGFMT_PNG, 70000, 3, 0,
         UNTOUCHED, 0},
        // A chunk length that points far beyond the file ends the walk.
        {"png huge chunk", PNG(3, {PNGChunk("zzzz", {}, 0xFFFFFFF0), tRNS}), 0, IMGFMT_PNG, 70000, 3, 0,
         UNTOUCHED, 0},
        {"png no IHDR", {0x89, 'P', 'N', 'G'}, ERR_LOADPICTURE2, -1, -1, -1, -1, UNTOUCHED, 0},
        {"ilbm masking 2", ILBM(2), 0, IMGFMT_ILBM, 320, 256, 0, 1, 0},
        {"ilbm masking 1", ILBM(1), 0, IMGFMT_ILBM, 320, 256, 0, 0, 0},
        {"gif transparent", GIF(true, gce), 0, IMGFMT_GIF, 300, 200, 0, 1, 0},
        {"gif after a comment", GIF(false, Cat(comment, gce)), 0, IMGFMT_GIF, 300, 200, 0, 1, 0},
        {"gif opaque control", GIF(false, bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0}), 0, IMGFMT_GIF, 300, 200, 0, 0,
         0},
        {"gif no control", GIF(true, {}), 0, IMGFMT_GIF, 300, 200, 0, UNTOUCHED, 0},
        {"bmp", BMP(31, 17), 0, IMGFMT_BMP, 31, 17, 0, UNTOUCHED, 0},
        {"bmp top-down", BMP(31, -17), 0, IMGFMT_BMP, 31, 17, 0, UNTOUCHED, 0},
        // Entries honour their type: LONG sizes are read whole in either byte order.
        {"tiff MM long", TIFF(false, {{256, 4, 70000}, {257, 3, 600}, {262, 3, 2}, {277, 3, 4}}), 0,
         IMGFMT_TIFF, 70000, 600, 1, UNTOUCHED, 0},
        {"tiff II short", TIFF(true, {{257, 3, 99}, {256, 3, 1200}, {262, 3, 2}, {277, 3, 3}}), 0,
         IMGFMT_TIFF, 1200, 99, 0, UNTOUCHED, 0},
        {"tiff no height", TIFF(true, {{256, 3, 1200}}), ERR_LOADPICTURE2, -1, -1, -1, 0, UNTOUCHED, 0},
        {"jpeg", JPEG({app0}), 0, IMGFMT_JPEG, 40, 30, 0, UNTOUCHED, 0},
        {"jpeg exif 6 II", JPEG({app0, Segment(0xE1, Exif(true, 6))}), 0, IMGFMT_JPEG, 30, 40, 0, UNTOUCHED,
         6},
        {"jpeg exif 8 MM", JPEG({Segment(0xE1, Exif(false, 8))}), 0, IMGFMT_JPEG, 30, 40, 0, UNTOUCHED, 8},
        {"jpeg exif 5 long", JPEG({Segment(0xE1, Exif(false, 5, 4))}), 0, IMGFMT_JPEG, 30, 40, 0, UNTOUCHED,
         5},
        {"jpeg exif 9", JPEG({Segment(0xE1, Exif(true, 9))}), 0, IMGFMT_JPEG, 40, 30, 0, UNTOUCHED, 9},
        {"jpeg xmp app1", JPEG({Segment(0xE1, bytes(40, 'x'))}), 0, IMGFMT_JPEG, 40, 30, 0, UNTOUCHED, 0},
        // Frame header right behind SOI, and fill bytes before a marker.
        {"jpeg frame first", JPEG({}), 0, IMGFMT_JPEG, 40, 30, 0, UNTOUCHED, 0},
        {"jpeg fill bytes", JPEG({bytes{0xFF, 0xFF, 0xFF}, app0}), 0, IMGFMT_JPEG, 40, 30, 0, UNTOUCHED, 0},
        {"not a picture", bytes(64, 'x'), ERR_LOADPICTURE2, -1, -1, -1, -1, UNTOUCHED, 0},
        {"empty", {}, ERR_LOADPICTURE2, -1, -1, -1, -1, UNTOUCHED, 0},
    };
    for (const probecase &c : cases) {
        SCOPED_TRACE(c.name);
        probed p = Probe(c.file);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.alpha, c.alpha);
        EXPECT_EQ(p.transparency, c.transparency);
        EXPECT_EQ(p.orientation, c.orientation);
    }
}

// Crafted lengths and offsets: every walk ends, and nothing outside an EXIF segment is taken for its IFD.
TEST(PictureProbe, EndsEveryWalkOnCraftedLengthsAndOffsets) {
    bytes exif = Exif(true, 6);
    bytes outside = exif;
    outside[6 + 4] = 0xF0;  // IFD offset far behind the segment
    bytes hugecount = exif;
    hugecount[6 + 8] = 0x00, hugecount[6 + 9] = 0x80;  // 32768 entries: a negative count
    // A segment length includes its own two bytes, so 0 and 1 are impossible and 2 means no data.
    // A walk that trusted 0 or 1 could step back into the length field and find no end.
    for (uint16_t length : {0, 1, 2}) {
        bytes b = {0xFF, 0xD8, 0xFF, 0xE0, uint8_t(length >> 8), uint8_t(length)};
        b.insert(b.end(), 2000, 0x00);
        probed p = Probe(b);
        EXPECT_EQ(p.error, ERR_LOADPICTURE2) << length;
        bytes e = {0xFF, 0xD8, 0xFF, 0xE1, 0, uint8_t(length)};
        e.insert(e.end(), exif.begin(), exif.end());
        EXPECT_EQ(Probe(e).error, ERR_LOADPICTURE2) << length;
    }
    probed p = Probe(JPEG({Segment(0xE1, outside)}));
    EXPECT_EQ(p.error, 0);
    EXPECT_EQ(p.orientation, 0);
    EXPECT_EQ(p.width, 40);
    p = Probe(JPEG({Segment(0xE1, hugecount)}));
    EXPECT_EQ(p.orientation, 0);
    // An EXIF segment shorter than its IFD: the entries outside it are not read.
    bytes cut(exif.begin(), exif.end() - 12);
    // The count still says 2 although the orientation entry is gone, so reading on would take the
    // frame header's bytes for an entry.
    p = Probe(JPEG({Segment(0xE1, cut)}));
    EXPECT_EQ(p.orientation, 0);
}

TEST(PictureProbe, SniffsMagicsOnly) {
    auto sniff = [](std::string head) {
        // SniffPictureKind gets a pointer without a length, so short heads are padded with zeros
        // to SNIFFSIZE bytes.
        head.resize(SNIFFSIZE);
        return SniffPictureKind(reinterpret_cast<const uint8_t *>(head.data()));
    };
    EXPECT_EQ(sniff("FORM\1\2\3\4ILBM"), IMGFMT_ILBM);
    EXPECT_EQ(sniff("FORM\1\2\3\4ANIM"), IMGFMT_UNKNOWN);
    EXPECT_EQ(sniff("\x89PNG"), IMGFMT_PNG);
    EXPECT_EQ(sniff("\xFF\xD8"), IMGFMT_JPEG);
    EXPECT_EQ(sniff("BM"), IMGFMT_BMP);
    EXPECT_EQ(sniff(std::string("II\x2A\0", 4)), IMGFMT_TIFF);
    EXPECT_EQ(sniff(std::string("MM\0\x2A", 4)), IMGFMT_TIFF);
    EXPECT_EQ(sniff("GIF87a"), IMGFMT_GIF);
    EXPECT_EQ(sniff("GIF88a"), IMGFMT_UNKNOWN);
    EXPECT_EQ(sniff(""), IMGFMT_UNKNOWN);
}

}  // namespace
}  // namespace qv
