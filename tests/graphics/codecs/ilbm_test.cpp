/*
 * Checks the ILBM reader and writer in three ways: against netpbm's ppmtoilbm and ilbmtoppm run
 * through the shell, against small files assembled in memory, and by reading written files back.
 * Reading goes mostly through Read(), which turns one ReadILBM call into plain vectors and
 * releases what it allocated. MakeILBM builds uncompressed files from one pen or code per pixel.
 * Several tests then patch such files at fixed offsets, relying on BMHD coming first, so that its
 * data starts at byte 20 of the file. Random pictures use fixed seeds, so every run sees the same
 * pixels.
 */
#include "graphics/codecs/ilbm.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/codecs/ilbmplanes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv::ilbmtest {
namespace {

using namespace codectest;

// The starting values are ones no test expects: a transparency of -1 is a real answer (no
// transparent colour), so -9 shows that the reader left the output unwritten.
struct decoded {
    int error = -1;
    int32_t width = 0, height = 0, transparency = -9;
    std::vector<uint32_t> pixels, palette;
};

// A pen of -1 gives no pen colour. Modes 1 and 2 each set one of two separate ReadILBM flags and
// mode 0 sets neither, so the flags are never set together. The override array stays the caller's
// and is written to by the reader.
struct loadoptions {
    int32_t *override = nullptr;
    int32_t pen = -1;
    int mode = 0;
};

// The stream stays open after ReadILBM and is closed here. Pixels and palette are the caller's to
// free, so they are copied into vectors first. An output left null gives an empty vector, which is
// how tests see that a picture has no palette.
decoded Read(const bytes &file, loadoptions o = {}) {
    decoded d;
    uint32_t *pixels = nullptr, *palette = nullptr;
    codecstream *s = MemoryStream(file);
    d.error = ReadILBM(s, 0, o.override, o.pen, o.mode == 1, o.mode == 2, &d.transparency, &d.width,
                       &d.height, &pixels, &palette);
    CloseCodecStream(s);
    if (pixels) d.pixels = Words(pixels, size_t(d.width) * d.height);
    // The palette copy has 256 entries whatever the number of planes, so tests may index pens
    // beyond the file's CMAP.
    if (palette) d.palette = Words(palette, 256);
    FreeMemory(pixels);
    FreeMemory(palette);
    return d;
}

// Pixels are drawn from a palette made first, so the picture never has more than the given number
// of colours and fits the plane count forced on ppmtoilbm. The colour count must not be 0, as it
// is used as a divisor.
std::vector<uint32_t> RandomPicture(int width, int height, int colours, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> palette, px;
    for (int i = 0; i < colours; i++)
        palette.push_back(rng() & 0xFFFFFF);
    for (int i = 0; i < width * height; i++)
        px.push_back(palette[rng() % colours]);
    return px;
}

// ppmtoilbm with the given options makes the file; ilbmtoppm's reading of it is the reference.
TEST(ILBMReader, EqualsNetpbmOnItsOwnFiles) {
    // A width of 19 is no multiple of 16, so each plane row carries padding bits that must not
    // turn up as pixels.
    std::string ppm = TempPath("source.ppm"), mask = TempPath("mask.pbm");
    std::string maskbits = "P1 19 7\n";
    for (int i = 0; i < 19 * 7; i++)
        maskbits += (i * 7 % 5) ? "1 " : "0 ";
    WriteFile(mask, bytes(maskbits.begin(), maskbits.end()));
    // A colour count of 0 marks the 24-bit cases, which have no palette; their pictures are drawn
    // from as many random colours as there are pixels.
    struct {
        int colours;
        std::string options;
    } cases[] = {
        {2, "-fixplanes 1"},
        {4, "-fixplanes 2 -nocompress"},
        {8, "-fixplanes 3"},
        {16, "-fixplanes 4 -maskfile " + mask + " -mmethod maskplane"},
        {32, "-fixplanes 5 -nocompress -maskfile " + mask + " -mmethod maskplane"},
        {64, "-fixplanes 6"},
        {100, "-fixplanes 7 -nocompress"},
        {256, "-fixplanes 8"},
        {256, "-fixplanes 8 -maskfile " + mask + " -mmethod maskplane"},
        {0, "-24force"},
        {0, "-24force -nocompress"},
        {0, "-24force -maskfile " + mask + " -mmethod maskplane"},
    };
    for (auto &c : cases) {
        std::vector<uint32_t> px =
            RandomPicture(19, 7, c.colours ? c.colours : 19 * 7, unsigned(c.colours + 3));
        WritePPM(ppm, 19, 7, px);
        std::string iff = TempPath("netpbm.iff"), back = TempPath("netpbm.ppm");
        ASSERT_EQ(Shell("ppmtoilbm -quiet " + c.options + " " + ppm + " > " + iff), 0) << c.options;
        ASSERT_EQ(Shell("ilbmtoppm -quiet " + iff + " > " + back), 0) << c.options;
        picture reference = ReadPNM(back);
        // Netpbm must first reproduce the source picture, so that a mismatch further down can only
        // come from our reader.
        ASSERT_EQ(reference.pixels, px) << c.options;
        decoded d = Read(ReadFile(iff));
        ASSERT_EQ(d.error, 0) << c.options;
        EXPECT_EQ(d.width, 19);
        EXPECT_EQ(d.height, 7);
        EXPECT_EQ(d.pixels, reference.pixels) << c.options;
        // This holds for the mask plane cases too: a mask plane is skipped over and yields no
        // transparent colour.
        EXPECT_EQ(d.transparency, -1);
        EXPECT_EQ(d.palette.empty(), c.colours == 0) << "a palette copy only for palette pictures";
    }
}

// ilbmtoppm keeps a modified component's old low bits where we clear them: on palettes whose low bits are
// zero both give the same pictures.
TEST(ILBMReader, HAMEqualsNetpbmWhenThePaletteHasNoLowBits) {
    std::string ppm = TempPath("ham.ppm"), iff = TempPath("ham.iff"), back = TempPath("ham.back.ppm");
    WritePPM(ppm, 23, 9, RandomPicture(23, 9, 23 * 9, 5));
    for (int planes : {6, 8}) {
        ASSERT_EQ(
            Shell("ppmtoilbm -quiet -ham" + std::to_string(planes) + " -hammap grey " + ppm + " > " + iff),
            0);
        bytes file = ReadFile(iff);
        // Steps bytewise to the CMAP id. The data starts 8 bytes on, behind id and size, and the
        // low two bytes of the big-endian size are enough for a palette.
        size_t at = 0;
        while (at + 8 < file.size() &&
               std::string(file.begin() + long(at), file.begin() + long(at) + 4) != "CMAP")
            at++;
        ASSERT_LT(at + 8, file.size());
        size_t size = size_t(file[at + 6]) << 8 | file[at + 7];
        // HAM6 codes carry 4 bits of a component and HAM8 codes 6, so these masks keep just the
        // bits that a modifying code can replace.
        for (size_t i = 0; i < size; i++)
            file[at + 8 + i] &= planes == 6 ? 0xF0 : 0xFC;
        WriteFile(iff, file);
        ASSERT_EQ(Shell("ilbmtoppm -quiet " + iff + " > " + back), 0);
        decoded d = Read(file);
        ASSERT_EQ(d.error, 0);
        EXPECT_EQ(d.pixels, ReadPNM(back).pixels) << "HAM" << planes;
        EXPECT_TRUE(d.palette.empty());
    }
}

// ---- Hand-made pictures ----

void Put16(bytes &b, uint32_t v) {
    // Big-endian, as IFF needs. Bits above the low 16 are dropped, which Put32 relies on for its
    // second half.
    b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
}
void Put32(bytes &b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v);
}

// The size field holds the length without the pad byte: a CMAP of 3 colours says 9 but takes 10
// bytes, keeping the next chunk at an even offset.
void AddChunk(bytes &file, const char *id, const bytes &data) {
    file.insert(file.end(), id, id + 4);
    Put32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    if (data.size() & 1) file.push_back(0);
}

// The chunky vector holds one pen or HAM code per pixel, row by row, and must have at least width
// * height entries.
struct ilbmspec {
    int width, height, planes;
    std::vector<uint8_t> chunky;
    std::vector<uint32_t> palette;
    int masking = 0;
    uint32_t transparent = 0;
    uint32_t camg = 0;  // 0: no CAMG chunk
};

// An uncompressed ILBM of the chunky pixels.
bytes MakeILBM(const ilbmspec &s) {
    // The offsets inside BMHD matter to the tests that patch it: width at 0, height at 2, planes
    // at 8, masking at 9, compression at 10, transparent pen at 12.
    bytes bmhd;
    Put16(bmhd, uint32_t(s.width));
    Put16(bmhd, uint32_t(s.height));
    Put32(bmhd, 0);
    bmhd.insert(bmhd.end(), {uint8_t(s.planes), uint8_t(s.masking), 0, 0});
    Put16(bmhd, s.transparent);
    bmhd.insert(bmhd.end(), {1, 1});
    Put32(bmhd, 0);
    bytes cmap, body;
    for (uint32_t c : s.palette)
        cmap.insert(cmap.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    const int rb = ILBMRowBytes(s.width);
    // Planes are interleaved by row: all planes of row 0 come before row 1. The leftmost pixel is
    // the top bit, so pen 5 at x = 1 sets 0x40 in planes 0 and 2.
    for (int y = 0; y < s.height; y++)
        for (int p = 0; p < s.planes + (s.masking == 1); p++) {
            bytes row(size_t(rb), 0);
            for (int x = 0; x < s.width; x++)
                if (p == s.planes || s.chunky[size_t(y) * s.width + x] >> p & 1)
                    row[size_t(x) / 8] |= 0x80 >> (x % 8);
            body.insert(body.end(), row.begin(), row.end());
        }
    bytes form = {'I', 'L', 'B', 'M'};
    AddChunk(form, "BMHD", bmhd);
    if (s.camg) {
        bytes camg;
        Put32(camg, s.camg);
        AddChunk(form, "CAMG", camg);
    }
    AddChunk(form, "CMAP", cmap);
    AddChunk(form, "BODY", body);
    bytes file;
    AddChunk(file, "FORM", form);
    return file;
}

// Every row starts black; a code loads a palette entry or replaces one component's bits entirely.
TEST(ILBMReader, HoldAndModifyRules) {
    // The top two bits of a code choose: 0 palette, 1 blue, 2 red, 3 green. 0x2A sets red to 0xA0
    // on black, 0x15 then blue to 0x50, 0x33 green to 0x30, and 0x01 loads pen 1. The second row
    // begins with 0x3F and gives 0x00F000, which shows that nothing carries over from the row
    // above.
    ilbmspec ham6 = {
        5, 2, 6, {0x2A, 0x15, 0x33, 0x01, 0x2F, 0x3F, 0x00, 0x1C, 0x2E, 0x01}, {0x111111, 0x123456}};
    ham6.camg = 0x800;
    decoded d = Read(MakeILBM(ham6));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xA00000, 0xA00050, 0xA03050, 0x123456, 0xF03456,  //
                                               0x00F000, 0x111111, 0x1111C0, 0xE011C0, 0x123456}));
    // HAM8 has six value bits, placed at the top of the component: 0xBF is red 63, giving 0xFC,
    // and 0x41 is blue 1, giving 0x04.
    ilbmspec ham8 = {4, 1, 8, {0xBF, 0x41, 0xC2, 0x05}, std::vector<uint32_t>(64, 0x0F0F0F)};
    ham8.palette[5] = 0x7F7F7F;
    ham8.camg = 0x800;
    d = Read(MakeILBM(ham8));
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFC0000, 0xFC0004, 0xFC0804, 0x7F7F7F}));
}

TEST(ILBMReader, ExtraHalfBriteAndShortPalettes) {
    // The exclusive or makes the three components differ, so swapped components would show. Pen 3
    // becomes 0x2E2B24.
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 32; i++)
        palette.push_back((0x0F0F0F * (i % 16)) ^ (0x010203 * i));
    ilbmspec ehb = {4, 1, 6, {3, 35, 63, 31}, palette, 0, 0, 0x80};
    decoded d = Read(MakeILBM(ehb));
    ASSERT_EQ(d.error, 0);
    // Pens 32 to 63 are pens 0 to 31 at half brightness: 35 shows pen 3 as 0x171512. The mask
    // removes the bit that the shift moves from one component into the next.
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{palette[3], (palette[3] >> 1) & 0x7F7F7F,
                                               (palette[31] >> 1) & 0x7F7F7F, palette[31]}));
    ilbmspec five = {3, 1, 5, {31, 2, 1}, {0x102030, 0x405060}};  // the CMAP gives 2 of 32 pens
    d = Read(MakeILBM(five));
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0, 0, 0x405060}));
}

TEST(ILBMReader, PenColourAndTransparencyRules) {
    const std::vector<uint32_t> two = {0x112233, 0x445566};
    ilbmspec mono = {2, 1, 1, {0, 1}, two};
    // One plane, pen colour in mode 0: the pen other than the transparent index takes the colour.
    decoded d = Read(MakeILBM(mono), {nullptr, 0x00FF00, 0});
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0x112233, 0x00FF00}));
    // The transparent colour reported is that of pen 0, although the file's masking is 0.
    EXPECT_EQ(d.transparency, 0x112233);
    EXPECT_EQ(d.palette[1], 0x00FF00u);
    d = Read(MakeILBM(mono), {nullptr, -1, 1});
    EXPECT_EQ(d.pixels[1], 0xFFFFFFFFu) << "no pen colour in mode 1";
    // Masking 2 in mode 2: a colour that no pen holds marks the transparent pen.
    ilbmspec masked = {3, 1, 4, {0, 5, 1}, {0xA8A8A8, 0x000001, 0xA8A8B7}, 2, 5};
    d = Read(MakeILBM(masked), {nullptr, -1, 2});
    ASSERT_EQ(d.error, 0);
    // Pens 0 and 2 already hold 0xA8A8A8 and the value 15 above it, so the marker becomes the one
    // 30 above, 0xA8A8C6. Pen 5 takes it although the CMAP has only three entries.
    EXPECT_EQ(d.transparency, 0xA8A8A8 + 30);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xA8A8A8, 0xA8A8A8 + 30, 0x000001}));
    masked.palette = {0x000001};
    d = Read(MakeILBM(masked), {nullptr, -1, 1});
    // With black as the only CMAP colour, 0xA8A8A8 is free and is used as it is.
    EXPECT_EQ(d.transparency, 0xA8A8A8);
    // A transparent index beyond the palette is ignored instead of written past it.
    masked.transparent = 300;
    d = Read(MakeILBM(masked), {nullptr, -1, 2});
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.transparency, -1);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0x000001, 0, 0}));
}

TEST(ILBMReader, PaletteOverrideIsCompletedFromTheFile) {
    ilbmspec pic = {3, 1, 2, {0, 1, 2}, {0x010101, 0x020202, 0x030303}};
    int32_t override[256];
    for (int32_t &c : override)
        c = 0x777777;
    override[0] = 0x0000FF;
    // The first -1 ends the caller's entries: from there on the file's palette is used and written
    // back into the array. That is why pen 2 shows 0x030303 and not the 0x777777 set above.
    override[1] = -1;
    decoded d = Read(MakeILBM(pic), {override, -1, 0});
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0x0000FF, 0x020202, 0x030303}));
    EXPECT_EQ(override[1], 0x020202);
    EXPECT_EQ(override[255], 0) << "the file's entries beyond its CMAP are 0";
    EXPECT_EQ(d.transparency, -1);
}

TEST(ILBMReader, RefusesBrokenFiles) {
    ilbmspec good = {3, 2, 2, {0, 1, 2, 3, 2, 1}, {0, 0xFF, 0xFF00, 0xFF0000}};
    bytes file = MakeILBM(good);
    EXPECT_EQ(Read(file).error, 0);
    // Patches a fresh copy each time, so that each case has a single fault and the intact file
    // stays available.
    auto patched = [&](size_t at, uint8_t value) {
        bytes b = file;
        b[at] = value;
        return b;
    };
    const size_t bmhd = 20;  // behind "FORM", size, "ILBM", "BMHD", size
    struct {
        const char *what;
        bytes file;
    } cases[] = {
        {"width 0",
         [&] {
             bytes b = file;
             b[bmhd] = b[bmhd + 1] = 0;
             return b;
         }()},
        {"height 0",
         [&] {
             bytes b = file;
             b[bmhd + 2] = b[bmhd + 3] = 0;
             return b;
         }()},
        {"9 planes", patched(bmhd + 8, 9)},
        {"0 planes", patched(bmhd + 8, 0)},
        {"no BMHD", patched(12, 'X')},
        {"no CMAP",
         [&] {
             bytes b = file;
             // Renames the chunk id instead of removing the chunk, so all sizes and offsets stay
             // valid and only the palette is missing.
             for (size_t i = 0; i + 4 < b.size(); i++)
                 if (b[i] == 'C' && b[i + 1] == 'M') b[i] = 'X';
             return b;
         }()},
        {"short body", bytes(file.begin(), file.end() - 3)},
        {"above the picture limit",
         [&] {
             bytes b = file;
             b[bmhd] = b[bmhd + 1] = b[bmhd + 2] = b[bmhd + 3] = 0xFF;
             return b;
         }()},
    };
    // The short body is refused because it is uncompressed; a packed body that ends early is
    // filled up instead, as CompressionTwoAndShortPackedBodies checks.
    for (auto &c : cases)
        EXPECT_EQ(Read(c.file).error, ERR_LOADPICTURE2) << c.what;

    // Sizes are unsigned: 40000 pixels wide probes as such.
    bytes wide = file;
    // 40000 is 0x9C40, which would be negative as a signed 16-bit number. The body still fits a
    // width of 3 only, so success also shows that a probe does not need the pixel data.
    wide[bmhd] = 40000 >> 8, wide[bmhd + 1] = 40000 & 0xFF;
    int32_t w = 0, h = 0;
    codecstream *s = MemoryStream(wide);
    EXPECT_EQ(ReadILBM(s, 1, nullptr, -1, 0, 0, nullptr, &w, &h, nullptr, nullptr), 0);
    CloseCodecStream(s);
    EXPECT_EQ(w, 40000);
    EXPECT_EQ(h, 2);
}

// A compression byte other than 0 means ByteRun1; a body that ends early is completed with 0xFF bytes.
TEST(ILBMReader, CompressionTwoAndShortPackedBodies) {
    std::string ppm = TempPath("c2.ppm"), iff = TempPath("c2.iff");
    std::vector<uint32_t> px = RandomPicture(16, 4, 8, 9);
    WritePPM(ppm, 16, 4, px);
    ASSERT_EQ(Shell("ppmtoilbm -quiet -fixplanes 3 -compress " + ppm + " > " + iff), 0);
    bytes file = ReadFile(iff);
    // Makes sure that the file really is packed before the byte is changed; otherwise the test
    // would prove nothing about the value 2.
    ASSERT_EQ(file[20 + 10], 1);
    file[20 + 10] = 2;
    decoded d = Read(file);
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, px);

    // The body of one row of 16 pixels, 1 plane: a run of 2 bytes 0x0F ... then the file ends.
    ilbmspec pic = {16, 2, 1, std::vector<uint8_t>(32, 0), {0x000000, 0xFFFFFF}};
    bytes packed = MakeILBM(pic);
    packed[20 + 10] = 1;
    size_t body = packed.size() - 4;  // the 4 zero bytes of the two rows
    packed.resize(body);
    // 0xFF is -1, which repeats the next byte twice: row 0 becomes 0x0F 0x0F, with pixels 0 to 3
    // clear and 4 to 7 set. The BODY size still says 4, though only these 2 bytes follow.
    packed.insert(packed.end(), {0xFF, 0x0F});
    d = Read(packed);
    ASSERT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels[0], 0u);
    EXPECT_EQ(d.pixels[4], 0xFFFFFFu);
    EXPECT_EQ(d.pixels[31], 0xFFFFFFu) << "the missing row reads as 0xFF bytes";
}

// ---- Writing ----

TEST(ILBMWriter, NetpbmAndWeReadWrittenFilesBack) {
    // Both widths need padding: 1 pixel takes a 2-byte plane row and 37 pixels take 6 bytes.
    for (int width : {1, 37}) {
        std::vector<uint32_t> px = RandomPicture(width, 11, 11 * width, unsigned(width));
        for (uint32_t &p : px)
            p |= 0x5A000000;  // alpha is dropped
        std::string iff = TempPath("written.iff"), back = TempPath("written.ppm");
        ASSERT_EQ(WriteILBM(iff.c_str(), px.data(), width, 11), 0);
        ASSERT_EQ(Shell("ilbmtoppm -quiet " + iff + " > " + back), 0);
        for (uint32_t &p : px)
            p &= 0xFFFFFF;
        EXPECT_EQ(ReadPNM(back).pixels, px);
        decoded d = Read(ReadFile(iff));
        ASSERT_EQ(d.error, 0);
        EXPECT_EQ(d.pixels, px);
    }
}

TEST(ILBMWriter, OnePixelPictureLayout) {
    // Red 0xFF and blue 0x80 have nine set bits, so nine plane rows pack to 3 bytes and fifteen to
    // 2. That makes 57 bytes, an odd body that needs the pad byte.
    const uint32_t pixel = 0x00FF0080;
    std::string path = TempPath("one.iff");
    ASSERT_EQ(WriteILBM(path.c_str(), &pixel, 1, 1), 0);
    bytes file = ReadFile(path);
    ASSERT_GE(file.size(), 48u);
    // The header takes 48 bytes: 12 for FORM and ILBM, 28 for BMHD and 8 for the BODY id and size.
    // There is no CMAP, so the body size lies at 44.
    uint32_t bodysize = uint32_t(file[44]) << 24 | file[45] << 16 | file[46] << 8 | file[47];
    // 24 plane rows of 2 bytes: a set bit gives 0x80 0x00, a clear one 0x00 0x00; each packs to 2 or 3 bytes.
    EXPECT_GE(bodysize, 48u);
    EXPECT_LE(bodysize, 72u);
    EXPECT_EQ(file.size(), 48 + bodysize + (bodysize & 1));
    uint32_t formsize = uint32_t(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7];
    EXPECT_EQ(formsize, file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "ILBMBMHD");
    EXPECT_EQ(file[20 + 8], 24);
    EXPECT_EQ(file[20 + 10], 1);
}

TEST(ILBMWriter, PackByteRun1Rows) {
    // The buffer starts at the upper bound for the row length and is then cut to the length that
    // the packer returns.
    auto pack = [](const bytes &in) {
        bytes out(size_t(ByteRun1Bound(int32_t(in.size()))));
        out.resize(size_t(PackByteRun1Row(in.data(), int32_t(in.size()), out.data())));
        return out;
    };
    bytes equal(130, 7), alternating;
    for (int i = 0; i < 130; i++)
        alternating.push_back(uint8_t(i & 1));
    // A run holds at most 128 bytes: 0x81 is -127, meaning 128 copies, and 0xFF covers the
    // remaining 2. Literals have the same limit, with a control byte one below their count.
    EXPECT_EQ(pack(equal), (bytes{0x81, 7, 0xFF, 7}));
    bytes lit = pack(alternating);
    ASSERT_EQ(lit.size(), 1 + 128 + 1 + 2u);
    EXPECT_EQ(lit[0], 127);
    EXPECT_EQ(lit[129], 1);
    EXPECT_EQ(pack({1, 2, 2, 2, 3}), (bytes{0, 1, 0xFE, 2, 0, 3}));
    EXPECT_EQ(pack({5, 5, 6}), (bytes{0xFF, 5, 0, 6}));
    EXPECT_EQ(pack({9}), (bytes{0, 9}));
    // Rows of few values with runs of every length unpack to themselves within the bound.
    std::mt19937 rng(4);
    for (int n = 0; n < 300; n++) {
        bytes row;
        int length = 1 + int(rng() % 400);
        while (int(row.size()) < length)
            row.insert(row.end(), 1 + rng() % (rng() % 2 ? 3 : 140), uint8_t(rng() % 3));
        row.resize(size_t(length));
        bytes packed = pack(row);
        ASSERT_LE(packed.size(), size_t(ByteRun1Bound(length)));
        codecstream *s = MemoryStream(packed);
        bytes back(row.size());
        ASSERT_EQ(UnpackByteRun1Row(s, back.data(), int32_t(back.size())), 1);
        // The unpacker must stop right behind the row's last packed byte, because in a body the
        // next row starts there.
        EXPECT_EQ(GetCodecStreamPosition(s), int64_t(packed.size()));
        CloseCodecStream(s);
        ASSERT_EQ(back, row);
    }
}

TEST(ILBMWriter, RefusalsAndWriteErrors) {
    uint32_t pixels[4] = {};
    std::string big = TempPath("big.iff");
    // BMHD stores sizes in 16 bits, so 65535 is the largest width. The array has only four pixels,
    // so the refusal has to come before any of them are read.
    EXPECT_EQ(WriteILBM(big.c_str(), pixels, 65536, 1), ERR_OUTOFRANGE);
    EXPECT_EQ(WriteILBM(big.c_str(), pixels, 1, 0), ERR_BADDIMENSIONS);
    EXPECT_NE(Shell("test -e " + big), 0) << "nothing is created";
    // On Linux /dev/full can be opened but fails every write, which separates ERR_WRITE from the
    // ERR_WRITEFILE of a path that cannot be created.
    EXPECT_EQ(WriteILBM("/dev/full", pixels, 2, 2), ERR_WRITE);
    std::string missing = TempPath("no/such/folder.iff");
    EXPECT_EQ(WriteILBM(missing.c_str(), pixels, 2, 2), ERR_WRITEFILE);
    EXPECT_STREQ(GetErrorString(), missing.c_str());
    // A stream that takes only part of the body.
    for (size_t limit : {10, 60, 70}) {
        std::vector<uint32_t> px = RandomPicture(40, 10, 400, 1);
        EXPECT_EQ(WriteILBMStream(OpenMemoryCodecStream(nullptr, 0, limit), px.data(), 40, 10), ERR_WRITE)
            << limit;
    }
}

}  // namespace
}  // namespace qv::ilbmtest
