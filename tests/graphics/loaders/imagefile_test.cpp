/*
 * Saves small made-up pictures and checks the results with independent readers such as Pillow,
 * netpbm and djpeg. Most tests build a pixel vector, pass it through Write to a temporary file,
 * decode that file and let FirstDifference compare the two, where -1 means equal. Formats the
 * library does not write itself go to a fake plug-in, whose save function leaves the request in
 * file-level variables that a test must read before the next save. The remaining tests cover
 * failing writes, colour mixing and where a saved bitmap's alpha comes from.
 */
#include "graphics/loaders/imagefile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/codecs/pictureformat.h"
#include "graphics/kernels/pixelformat.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "system/streams/pluginrecord.h"
#include "tests/graphics/codecs/pictureoracle.h"
#include "tests/support/loadedplugins.h"
#include "tests/system/streams/fakeadapter.h"

namespace qv {
namespace {

using namespace codectest;

// A picture whose every pixel differs, with alpha bytes that vary too.
std::vector<uint32_t> Busy(int32_t width, int32_t height) {
    // Red grows with the column and green with the row, which keeps the pixels distinct while
    // neither side exceeds 255. For a width of 2 and a height of 1, the pixel at x = 1 has alpha
    // 37, red 255 / 2 = 127 and no green or blue: 0x257F0000.
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            px.push_back(uint32_t((x * 37 + y) & 0xFF) << 24 | uint32_t(x * 255 / width) << 16 |
                         uint32_t(y * 255 / height) << 8 | uint32_t((x * y * 7) & 0xFF));
    return px;
}

// The vector is taken by value, so the caller's pixels keep their alpha and can still be compared
// with a file that stores it.
std::vector<uint32_t> Opaque(std::vector<uint32_t> px) {
    for (uint32_t &p : px)
        p |= 0xFF000000;
    return px;
}

// The parameter order differs from WriteImageFile's, which takes the transparent colour before the
// alpha flag. Quality is fixed at 90, a number the JPEG test repeats for cjpeg. The vector must
// hold width x height pixels, as its size is not passed on.
int Write(int32_t format, const std::vector<uint32_t> &px, int32_t width, int32_t height,
          const std::string &path, int32_t alpha = 0, int32_t colours = 256, int32_t transparent = -1) {
    return WriteImageFile(format, px.data(), width, height, path.c_str(), transparent, alpha, 90, colours, 0);
}

TEST(ImageFile, BMPRowsArePaddedAndPillowReadsThem) {
    // File size = (3 x width + width mod 4) x height + 54.
    struct row {
        int32_t width, height;
        size_t size;
    } rows[] = {{1, 1, 58}, {2, 1, 62}, {3, 1, 66}, {4, 1, 66}, {5, 3, 54 + 16 * 3}, {17, 9, 54 + 52 * 9}};
    // The padding brings each row to a multiple of 4 bytes: 5 pixels take 15 + 1 = 16, and 17
    // pixels take 51 + 1 = 52. The widths cover each remainder of 4.
    for (const row &r : rows) {
        std::string path = TempPath("pad" + std::to_string(r.width) + ".bmp");
        std::vector<uint32_t> px = Busy(r.width, r.height);
        ASSERT_EQ(Write(IMGFMT_BMP, px, r.width, r.height, path, 1), 0);
        bytes file = ReadFile(path);
        ASSERT_EQ(file.size(), r.size) << r.width;
        EXPECT_EQ(file[0], 'B');
        // The file size is stored in bytes 2 to 5 with the lowest byte first, so it is put
        // together by hand, whatever the byte order of the machine.
        EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, int(r.size));
        picture p = PillowDecode(path);
        ASSERT_EQ(p.width, r.width);
        ASSERT_EQ(p.height, r.height);
        EXPECT_EQ(FirstDifference(p.pixels, Opaque(px)), -1) << r.width;  // the alpha byte is not stored
    }
}

TEST(ImageFile, BMPTooLargeForItsSizeFieldIsRefused) {
    // A single pixel backs the huge dimensions, so a writer that touched the pixels before
    // checking the size would run off the buffer. The product is 0x60000000 x 3 = 0x120000000,
    // more than 32 bits hold.
    std::vector<uint32_t> px(1);
    std::string path = TempPath("huge.bmp");
    // 3 x 0x20000000 bytes a row x 3 rows is past 4 GiB: refused before any pixel is read.
    EXPECT_EQ(WriteImageFile(IMGFMT_BMP, px.data(), 0x20000000, 3, path.c_str(), -1, 0, 90, 256, 0),
              ERR_OUTOFRANGE);
    EXPECT_TRUE(ReadFile(path).empty());
}

TEST(ImageFile, PNGKeepsAlphaOnlyWhenAsked) {
    std::vector<uint32_t> px = Busy(13, 7);
    std::string with = TempPath("alpha.png"), without = TempPath("opaque.png");
    // The same pixels are written twice and only the alpha flag differs, so a difference between
    // the two files comes from the flag alone.
    ASSERT_EQ(Write(IMGFMT_PNG, px, 13, 7, with, 1), 0);
    ASSERT_EQ(Write(IMGFMT_PNG, px, 13, 7, without, 0), 0);
    EXPECT_EQ(FirstDifference(PillowDecode(with).pixels, px), -1);
    EXPECT_EQ(FirstDifference(PillowDecode(without).pixels, Opaque(px)), -1);
}

TEST(ImageFile, ILBMReadsBackEqualInNetpbm) {
    // At most 256 colours: the ILBM writer keeps them in a palette.
    std::vector<uint32_t> px;
    // This gives 66 distinct colours, few enough for the palette. The largest product, 65 *
    // 0x030507, stays below 0x1000000, so nothing carries into the alpha byte.
    for (int i = 0; i < 11 * 6; i++)
        px.push_back(0xFF000000 | uint32_t(i * 0x030507));
    std::string path = TempPath("pic.ilbm"), ppm = TempPath("pic.ppm");
    ASSERT_EQ(Write(IMGFMT_ILBM, px, 11, 6, path), 0);
    ASSERT_EQ(Shell("ilbmtoppm '" + path + "' > '" + ppm + "' 2>/dev/null"), 0);
    picture p = ReadPNM(ppm);
    ASSERT_EQ(p.width, 11);
    // A PPM file has no alpha, so the expected words are limited to their colour bytes with
    // 0xFFFFFF.
    EXPECT_EQ(FirstDifference(p.pixels, Words(px.data(), px.size(), 0xFFFFFF)), -1);
}

TEST(ImageFile, JPEGStaysCloseToThePixelsAndEqualsLibjpegsOwnEncoding) {
    std::vector<uint32_t> px;
    // JPEG is lossy, so the picture is a smooth gradient that it can keep closely. No channel
    // leaves its byte: red ends at 47 * 5 = 235, green at 31 * 7 = 217, and blue runs from 97 to
    // 175.
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 48; x++)
            px.push_back(0xFF000000 | uint32_t(x * 5) << 16 | uint32_t(y * 7) << 8 | uint32_t(128 + x - y));
    std::string path = TempPath("pic.jpg"), ppm = TempPath("jpg.ppm");
    ASSERT_EQ(Write(IMGFMT_JPEG, px, 48, 32, path), 0);
    ASSERT_EQ(Shell("djpeg -pnm '" + path + "' > '" + ppm + "'"), 0);
    picture p = ReadPNM(ppm);
    ASSERT_EQ(p.pixels.size(), px.size());
    long total = 0;
    int worst = 0;
    // Shifts 0, 8 and 16 visit blue, green and red and leave out alpha, which a JPEG does not
    // store. The average is taken over 48 x 32 x 3 = 4608 values, and the worst single error has a
    // limit of its own, as an average would hide it.
    for (size_t i = 0; i < px.size(); i++)
        for (int shift = 0; shift <= 16; shift += 8) {
            int d = std::abs(int((p.pixels[i] >> shift) & 0xFF) - int((px[i] >> shift) & 0xFF));
            total += d;
            worst = std::max(worst, d);
        }
    EXPECT_LT(double(total) / double(px.size() * 3), 2.0);
    EXPECT_LT(worst, 16);

    // Byte for byte what libjpeg's own encoder writes for the same pixels at the same quality.
    std::string ref = TempPath("ref.ppm"), refjpg = TempPath("ref.jpg");
    {
        // The inner block closes the stream, and so flushes the file, before cjpeg reads it.
        std::ofstream out(ref, std::ios::binary);
        out << "P6\n48 32\n255\n";
        // The binary PPM wants red, green and blue as single bytes; the casts to char keep the low
        // byte of each shifted value and drop alpha.
        for (uint32_t c : px)
            out << char(c >> 16) << char(c >> 8) << char(c);
    }
    ASSERT_EQ(Shell("cjpeg -quality 90 '" + ref + "' > '" + refjpg + "'"), 0);
    EXPECT_EQ(Shell("cmp -s '" + path + "' '" + refjpg + "'"), 0);
}

TEST(ImageFile, GIFIsExactUpToTheColourCountAndKeepsTheTransparentColour) {
    std::vector<uint32_t> px;
    const uint32_t colours[] = {0xFF102030, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080};
    // As 7 mod 6 is 1, the index simply cycles through the six colours. Six fit in the palette of
    // 8 asked for below, so no colour may be changed.
    for (int i = 0; i < 9 * 5; i++)
        px.push_back(colours[(i * 7) % 6]);
    std::string path = TempPath("pic.gif");
    ASSERT_EQ(Write(IMGFMT_GIF, px, 9, 5, path, 0, 8, 0x0000FF), 0);
    picture p = PillowDecode(path);
    ASSERT_EQ(p.pixels.size(), px.size());
    for (size_t i = 0; i < px.size(); i++) {
        // For the transparent colour only the alpha is checked, since the colour behind a
        // transparent pixel does not matter. The others must match exactly, including their alpha
        // of 255.
        if (px[i] == 0xFF0000FF)
            EXPECT_EQ(p.pixels[i] >> 24, 0u) << i;  // the transparent colour
        else
            EXPECT_EQ(p.pixels[i], px[i]) << i;
    }
}

// A fake saver plug-in: one format taking ARGB pixels, one taking palette indices.
saveimageinfo Saved;
std::string SavedName;
std::vector<uint32_t> SavedPalette;  // the request's palette (all 256 entries) lives only during the call
// Zero makes FakeSave report failure, which the library has to turn into ERR_SAVEIMAGE.
int SaveResult = 1;

int FakeSave(const char *name, const saveimageinfo *request) {
    // This copies the structure but not what its pointers lead to. After the call the pixels
    // pointer may be compared but not read, and the palette is available only through
    // SavedPalette, which stays empty when the request has none.
    Saved = *request;
    SavedName = name;
    SavedPalette.clear();
    if (request->palette) SavedPalette.assign(request->palette, request->palette + 256);
    return SaveResult;
}

TEST(ImageFile, OtherFormatsGoToTheSaverPluginThatListsThem) {
    // The entry with a null name ends the table. The first format's flags ask for ARGB pixels,
    // while the second sets none and so receives palette indices.
    static saverformatrecord formats[] = {{1 | 4, 100, "argb"}, {0, 101, "pens"}, {0, 0, nullptr}};
    plugininfo saver{};
    saver.modulename = "fakesaver";
    saver.capabilities = PLUGINCAPS_SAVEIMAGE;
    saver.imagesaverformats = formats;
    saver.SaveImage = reinterpret_cast<pluginentry>(FakeSave);
    // A plug-in that offers saving without a format table or a saving function is passed over.
    plugininfo broken{};
    broken.modulename = "broken";
    broken.capabilities = PLUGINCAPS_SAVEIMAGE;
    broken.imagesaverformats = formats;
    // The broken plug-in stands first and lists the same formats, so the search meets it before
    // the working one and has to go on past it.
    SetLoadedPlugins({&broken, &saver});
    std::vector<uint32_t> px = {0x80FF0000, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF};
    EXPECT_EQ(Write(102, px, 2, 2, "x.out"), ERR_UNKNOWNIMGOUT);
    ASSERT_EQ(Write(100, px, 2, 2, "argb.out", 1), 0);
    EXPECT_EQ(SavedName, "argb.out");
    // The plug-in gets the caller's own buffer, not a copy. A row of 2 ARGB pixels takes 2 x 4 = 8
    // bytes, against 2 bytes for the palette indices further down.
    EXPECT_EQ(Saved.pixels, px.data());
    EXPECT_EQ(Saved.bytesperrow, 8);
    EXPECT_EQ(Saved.transparency, 1);
    EXPECT_EQ(Saved.format, 100);
    ASSERT_EQ(Write(101, px, 2, 2, "pens.out", 0, 16, 0x0000FF), 0);
    EXPECT_EQ(Saved.quantised, 1);
    EXPECT_EQ(Saved.bytesperrow, 2);
    EXPECT_EQ(Saved.transparency, 2);
    // The index is checked against both ends before it is used as a subscript. The entry is
    // compared without its top byte, as the transparent colour was given as plain RGB.
    ASSERT_GE(Saved.transparentindex, 0);
    ASSERT_LT(size_t(Saved.transparentindex), SavedPalette.size());
    EXPECT_EQ(SavedPalette[size_t(Saved.transparentindex)] & 0xFFFFFF, 0x0000FFu);
    for (size_t i = size_t(Saved.colours); i < SavedPalette.size(); i++)
        ASSERT_EQ(SavedPalette[i], 0u) << "entry " << i << " after the picture's colours";
    SaveResult = 0;
    EXPECT_EQ(Write(100, px, 2, 2, "fails.out"), ERR_SAVEIMAGE);
    // A disabled plug-in is treated as if it were not loaded, so the error is the one for an
    // unknown format and not a failed save.
    saver.disabled = 1;
    EXPECT_EQ(Write(100, px, 2, 2, "off.out"), ERR_UNKNOWNIMGOUT);
    // The plug-in records are locals of this test, so the list must let go of them before they are
    // destroyed.
    SetLoadedPlugins({});
}

TEST(ImageFile, UnwritableFilesAndBadSizesFail) {
    std::vector<uint32_t> px(4, 0xFFFFFFFF);
    std::string path = TempPath("no/such/folder/x.bmp");
    // The error text is emptied first, so the path found afterwards can only come from this
    // failure.
    SetErrorString("");
    EXPECT_EQ(Write(IMGFMT_BMP, px, 2, 2, path), ERR_WRITEFILE);
    EXPECT_EQ(std::string(GetErrorString()), path);
    EXPECT_EQ(Write(IMGFMT_JPEG, px, 2, 2, path), ERR_WRITEFILE);
    EXPECT_EQ(Write(IMGFMT_PNG, px, 0, 2, TempPath("empty.png")), ERR_BADDIMENSIONS);
    // A disk that fills: in the BMP header the short write is told by the position (ERR_MEM), in the
    // rows by the write itself (ERR_WRITE).
    test::fakeadapter disk("disk");
    test::UseAdapters({&disk});
    // The whole file takes 54 + 2 x (6 + 2) = 70 bytes. A limit of 20 therefore ends inside the
    // header, 60 inside the rows, and SIZE_MAX lets the write finish.
    const std::pair<size_t, int> fills[] = {{20, ERR_MEM}, {60, ERR_WRITE}, {SIZE_MAX, 0}};
    for (auto [limit, code] : fills) {
        // Without this, the bytes of the previous, cut-off attempt would still be there and upset
        // the final size check.
        disk.content.clear();
        disk.writelimit = limit;
        EXPECT_EQ(Write(IMGFMT_BMP, px, 2, 2, "fake:x.bmp"), code) << limit;
    }
    EXPECT_EQ(disk.content.size(), 70u);
    test::UseAdapters({});
}

TEST(ImageFile, AlphaChannelFromPixelsAndColourMixing) {
    std::vector<uint32_t> px = {0x00000000, 0x7F000000, 0xFF000000, 0x10FFFFFF, 0x20000000, 0x30000000};
    // With a stride of 3, the rows start at px[0] and px[3]; px[2] and px[5] lie outside the
    // rectangle and must be skipped. That is why the second row is expected to begin with 0x10 and
    // not 0xFF.
    bitmapinfo *alpha = CreateAlphaFromARGB(px.data(), 2, 2, 3);  // a stride wider than the rectangle
    ASSERT_NE(alpha, nullptr);
    bitmaplockinfo lock{};
    ASSERT_TRUE(LockBitMapPixels(alpha, LOCKF_READ, &lock));
    auto *a = static_cast<uint8_t *>(lock.pixels);
    EXPECT_EQ(a[0], 0x00);
    EXPECT_EQ(a[1], 0x7F);
    EXPECT_EQ(a[lock.rowstride], 0x10);
    EXPECT_EQ(a[lock.rowstride + 1], 0x20);
    UnlockBitMapPixels(&lock);
    FreeAlphaBitMap(alpha);
    // The weight runs from 0 for the first colour to 256 for the second, and the top byte is
    // ignored. At 128 each channel is halved and rounded down: 255 x 128 >> 8 = 127, 0x80 gives
    // 0x40 and 0x40 gives 0x20.
    EXPECT_EQ(MixColors(0xFF000000, 0x00FFFFFF, 0), 0x000000u);
    EXPECT_EQ(MixColors(0x000000, 0xFFFFFF, 256), 0xFFFFFFu);
    EXPECT_EQ(MixColors(0x000000, 0xFF8040, 128), 0x7F4020u);
    EXPECT_EQ(MixColors(0xFF0000, 0x000000, 128), 0x7F0000u);  // -255 x 128 >> 8 rounds down to -128
    // Weights far outside 0-256 keep each channel's product exact and its low byte.
    EXPECT_EQ(MixColors(0x000000, 0x0000FF, (1 << 24) + 128), 0x00007Fu);  // 255 x weight passes 2^31
    // -255 x -2^31 >> 8 is 255 x 2^23, whose low byte is 0, so red stays at 0xFF.
    EXPECT_EQ(MixColors(0xFF0000, 0x000000, INT32_MIN), 0xFF0000u);
}

TEST(ImageFile, WritePNGImageKeepsAlphaOnlyWhenAsked) {
    std::vector<uint32_t> px = Busy(9, 4);
    std::string with = TempPath("icon-alpha.png"), without = TempPath("icon-opaque.png");
    ASSERT_EQ(WritePNGImage(with.c_str(), px.data(), 9, 4, 1), 0);
    ASSERT_EQ(WritePNGImage(without.c_str(), px.data(), 9, 4, 0), 0);
    picture p = PillowDecode(with);
    EXPECT_EQ(p.width, 9);
    EXPECT_EQ(FirstDifference(p.pixels, px), -1);
    EXPECT_EQ(FirstDifference(PillowDecode(without).pixels, Opaque(px)), -1);
    std::string nowhere = TempPath("no/such/folder/icon.png");
    SetErrorString("");
    EXPECT_EQ(WritePNGImage(nowhere.c_str(), px.data(), 9, 4, 1), ERR_WRITEFILE);
    EXPECT_EQ(std::string(GetErrorString()), nowhere);
    // The path is writable here, so a height of 0 is the only thing that can cause the error.
    EXPECT_EQ(WritePNGImage(with.c_str(), px.data(), 9, 0, 1), ERR_BADDIMENSIONS);
}

// A bitmap holding the pixels with their alpha bytes, whatever the buffers' format.
bitmapinfo *BitmapOf(const std::vector<uint32_t> &px, int32_t width, int32_t height, int32_t flags) {
    bitmapinfo *bitmap = AllocPixelBitMap(width, height, flags, nullptr);
    bitmaplockinfo lock{};
    if (!bitmap || !LockBitMapPixels(bitmap, 0, &lock) || lock.bytesperpixel != 4) return bitmap;
    // rowstride counts pixels here, since it indexes uint32_t elements, and may exceed the width,
    // while px is packed. RGBToPixel converts to the order the locked buffer reports.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            static_cast<uint32_t *>(lock.pixels)[y * lock.rowstride + x] =
                RGBToPixel(px[size_t(y * width + x)], lock.pixelformat, 1);
    UnlockBitMapPixels(&lock);
    return bitmap;
}

TEST(ImageFile, SavedBitmapsTakeTheirAlphaFromTheReaderOrTheAlphaChannel) {
    const int32_t w = 7, h = 5;
    std::vector<uint32_t> px = Busy(w, h);
    bitmapinfo *transparent = BitmapOf(px, w, h, BMF_TRANSPARENT), *plain = BitmapOf(px, w, h, 0);
    // The alpha channel comes from the same pixels as the bitmaps, so a save that combines it with
    // the plain bitmap must give back px exactly.
    bitmapinfo *alpha = CreateAlphaFromARGB(px.data(), w, h, w);
    ASSERT_TRUE(transparent && plain && alpha);
    struct row {
        const char *what;
        bitmapinfo *bitmap, *alpha;
        int32_t usereader;
        std::vector<uint32_t> expected;
    } rows[] = {
        {"reader, transparent bitmap", transparent, nullptr, 1, px},
        {"reader, opaque bitmap", plain, nullptr, 1, Opaque(px)},
        {"reader, planes not used", plain, alpha, 1, Opaque(px)},
        {"alpha channel", plain, alpha, 0, px},
        {"neither", transparent, nullptr, 0, Opaque(px)},
    };
    // With usereader set, the bitmap's own kind decides: a transparent one keeps its alpha, and a
    // plain one is saved opaque even when an alpha channel is passed. With it clear, only the
    // separate channel counts, so the transparent bitmap alone comes out opaque.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string path = TempPath("saved.png");
        ASSERT_EQ(SaveBitMap(IMGFMT_PNG, r.bitmap, w, h, path.c_str(), nullptr, -1, r.alpha, 90, 256, 0,
                             r.usereader),
                  0);
        picture p = PillowDecode(path);
        EXPECT_EQ(p.width, w);
        EXPECT_EQ(FirstDifference(p.pixels, r.expected), -1);
    }
    // The reader refuses a rectangle larger than the bitmap; nothing is written.
    std::string path = TempPath("toolarge.png");
    // One column too many is enough to be refused, and the empty read below shows that no partial
    // file stays behind.
    EXPECT_EQ(SaveBitMap(IMGFMT_PNG, plain, w + 1, h, path.c_str(), nullptr, -1, nullptr, 90, 256, 0, 1),
              ERR_WRONGUSAGE);
    EXPECT_TRUE(ReadFile(path).empty());
    FreePixelBitMap(transparent);
    FreePixelBitMap(plain);
    FreeAlphaBitMap(alpha);
}

}  // namespace
}  // namespace qv
