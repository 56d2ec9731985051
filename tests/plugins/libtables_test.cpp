// The library tables as a C plug-in uses them without linking the libraries: zlib output that Python
// inflates, a JPEG from cjpeg decoded to djpeg's pixels, and glyphs of the program's fonts rendered and
// stroked through the FreeType slots, against the font files read by FreeType directly.
#include <dlfcn.h>
#include <ft2build.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include "plugins/loader.h"
#include "tests/plugins/hostplugin.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

// File names are appended directly, so the closing slash is needed. The tests compare against the
// files found here, which must therefore be the same release of the fonts that the program
// carries.
const std::string VeraDir = "/usr/share/fonts/truetype/ttf-bitstream-vera/";

class HostLibraryTables : public HostPluginTest {
  protected:
    // A fatal failure inside Load only leaves Load; the macro makes SetUp return as well, and
    // gtest then skips the test body, which could not call any export.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Load("libs.qvp")); }
};

TEST_F(HostLibraryTables, ThePluginLinksNoneOfTheLibraries) {
    const std::string out = testfiles::TempPath("libs.undefined");
    testfiles::Shell("nm -D --undefined-only " + std::string(QV_TESTPLUGINS) + "/host/libs.qvp > " + out);
    const std::string undefined = testfiles::ReadFileString(out);
    // The control for the checks below: an empty or failed listing would contain none of the
    // library names either and would pass them all.
    EXPECT_NE(undefined.find("memcpy"), std::string::npos) << "nm listed nothing";
    // The search is for substrings, so "inflate" also catches names such as inflateInit_.
    for (const char *name : {"FT_", "deflate", "inflate", "jpeg_"})
        EXPECT_EQ(undefined.find(name), std::string::npos) << name;
}

TEST_F(HostLibraryTables, DeflatedDataInflatesInPython) {
    std::string input;
    // The number repeats every 97 lines and the extra byte every 256, so a whole line recurs only
    // after 97 * 256 = 24832 lines, beyond the 5000 made here. The bytes include zeros, so the
    // data must travel with its length, not as a C string.
    for (int i = 0; i < 5000; i++)
        input += "line " + std::to_string(i % 97) + char(i & 0xFF) + "\n";
    std::string packed(input.size() + 64, '\0');
    const int32_t length = Export<int32_t(const void *, uint32_t, void *, uint32_t)>("LibsDeflate")(
        input.data(), uint32_t(input.size()), packed.data(), uint32_t(packed.size()));
    ASSERT_GT(length, 0);
    // Stored blocks would be about as long as the input; less than half shows that the data was
    // really compressed.
    ASSERT_LT(size_t(length), input.size() / 2);
    const std::string in = testfiles::TempPath("libs.z"), raw = testfiles::TempPath("libs.raw");
    testfiles::WriteFile(in, testfiles::bytes(packed.begin(), packed.begin() + length));
    // zlib.decompress expects the zlib header and verifies the checksum. Raw deflate data or a
    // damaged stream raises an exception, and Python then exits with a status other than 0.
    ASSERT_EQ(testfiles::Shell("python3 -c 'import sys, zlib; open(sys.argv[2], \"wb\").write("
                               "zlib.decompress(open(sys.argv[1], \"rb\").read()))' " +
                               in + " " + raw),
              0);
    EXPECT_EQ(testfiles::ReadFileString(raw), input);
}

TEST_F(HostLibraryTables, AJpegFromCjpegDecodesToDjpegsPixels) {
    // A 21 x 13 gradient: sizes that are not multiples of the 8 x 8 blocks.
    const std::string ppm = testfiles::TempPath("libs.ppm"), jpg = testfiles::TempPath("libs.jpg"),
                      out = testfiles::TempPath("libs.out.ppm");
    std::string image = "P6\n21 13\n255\n";
    // The largest values are 20 * 12 = 240, 12 * 19 = 228 and 20 * 12 = 240, so no channel wraps
    // around and the picture stays smooth.
    for (int y = 0; y < 13; y++)
        for (int x = 0; x < 21; x++)
            image += {char(x * 12), char(y * 19), char((x * y) & 0xFF)};
    testfiles::WriteFile(ppm, testfiles::bytes(image.begin(), image.end()));
    ASSERT_EQ(
        testfiles::Shell("cjpeg -quality 80 " + ppm + " > " + jpg + " && djpeg -ppm " + jpg + " > " + out),
        0);
    const testfiles::bytes data = testfiles::ReadFile(jpg), expected = testfiles::ReadFile(out);
    std::vector<uint8_t> pixels(21 * 13 * 3);
    int32_t width = 0, height = 0;
    // The outer parentheses keep the commas of the template argument from splitting the macro's
    // arguments.
    ASSERT_EQ((Export<int32_t(const uint8_t *, uint32_t, uint8_t *, uint32_t, int32_t *, int32_t *)>(
                  "LibsDecodeJpeg")(data.data(), uint32_t(data.size()), pixels.data(),
                                    uint32_t(pixels.size()), &width, &height)),
              1);
    EXPECT_EQ(width, 21);
    EXPECT_EQ(height, 13);
    // The PPM header is skipped by comparing the last 21 * 13 * 3 = 819 bytes of the file. This
    // check comes first because a shorter file would put the start of that range before the data.
    ASSERT_GE(expected.size(), pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), expected.end() - long(pixels.size())));
}

// One grey byte per pixel, rows packed without padding, so that two images can be compared as
// plain vectors.
struct glyphimage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The oracle: FreeType itself on Debian's font file.
glyphimage RenderWithFreeType(const std::string &file, uint32_t code, int32_t pixelsize) {
    glyphimage image;
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    EXPECT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
    // A width of 0 tells FreeType to use the height for both directions.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelsize));
    FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_HINTING);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap &bitmap = face->glyph->bitmap;
    image.width = int32_t(bitmap.width);
    image.height = int32_t(bitmap.rows);
    // Rows lie pitch bytes apart, which can be more than the width, so each is copied on its own
    // without the padding.
    for (unsigned y = 0; y < bitmap.rows; y++)
        image.pixels.insert(image.pixels.end(), bitmap.buffer + y * bitmap.pitch,
                            bitmap.buffer + y * bitmap.pitch + bitmap.width);
    // The bitmap belongs to the face's glyph slot, so the pixels are copied before this. The face
    // goes before the library, which would otherwise free it first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return image;
}

TEST_F(HostLibraryTables, GlyphsOfTheProgramsFontsMatchTheFontFiles) {
    const fontdatainfo *fonts = Export<const fontdatainfo *()>("LibsFontData")();
    const struct {
        const char *file;
        const unsigned char *data;
        int32_t size;
    } files[] = {{"Vera.ttf", fonts->sans, fonts->sanssize},
                 {"VeraMono.ttf", fonts->mono, fonts->monosize},
                 {"VeraSe.ttf", fonts->serif, fonts->serifsize}};
    auto render = Export<int32_t(int32_t, uint32_t, int32_t, long, uint8_t *, int32_t, int32_t *, int32_t *)>(
        "LibsRenderGlyph");
    // The index picks the font in LibsRenderGlyph and the row in files, so both must keep the
    // order sans, mono, serif.
    for (int32_t font = 0; font < 3; font++) {
        SCOPED_TRACE(files[font].file);
        const testfiles::bytes expected = testfiles::ReadFile(VeraDir + files[font].file);
        // Fatal, because the memcmp below reads as many bytes as the file has and must not run
        // past a shorter built-in font.
        ASSERT_EQ(size_t(files[font].size), expected.size());
        EXPECT_EQ(std::memcmp(files[font].data, expected.data(), expected.size()), 0);

        const glyphimage oracle = RenderWithFreeType(VeraDir + files[font].file, 'g', 24);
        glyphimage image;
        image.pixels.resize(64 * 64);
        ASSERT_EQ(render(font, 'g', 24, 0, image.pixels.data(), 64 * 64, &image.width, &image.height), 1);
        // Cut to the size that the call reported, since the vector comparison below also compares
        // lengths.
        image.pixels.resize(size_t(image.width * image.height));
        EXPECT_EQ(image.width, oracle.width);
        EXPECT_EQ(image.height, oracle.height);
        EXPECT_EQ(image.pixels, oracle.pixels);
    }
}

TEST_F(HostLibraryTables, StrokerSlotsLeadToThePlayersStroker) {
    const auto *ft = static_cast<const ftbaseinfo *>(PluginApiTable.subtables[QVP_FTBASE]);
    for (const char *name : {"FT_Stroker_New", "FT_Stroker_Set", "FT_Stroker_Done", "FT_Glyph_Stroke"}) {
        // Looks up the library's own function in the running process. Each of the four is compared
        // with all four slots, so a library function in the wrong slot is noticed too.
        void *library = dlsym(RTLD_DEFAULT, name);
        for (const void *slot : {reinterpret_cast<const void *>(ft->FT_Stroker_New),
                                 reinterpret_cast<const void *>(ft->FT_Stroker_Set),
                                 reinterpret_cast<const void *>(ft->FT_Stroker_Done),
                                 reinterpret_cast<const void *>(ft->FT_Glyph_Stroke)})
            EXPECT_NE(slot, library) << name;
    }
    // A 60-pixel "l" of the sans font stroked with a 1-pixel radius and round caps and joins grows by the
    // radius on every side, and the middle of its stem, full before, is left empty by the stroke.
    auto render = Export<int32_t(int32_t, uint32_t, int32_t, long, uint8_t *, int32_t, int32_t *, int32_t *)>(
        "LibsRenderGlyph");
    std::vector<uint8_t> plain(96 * 96), stroked(96 * 96);
    int32_t pw = 0, ph = 0, sw = 0, sh = 0;
    ASSERT_EQ(render(0, 'l', 60, 0, plain.data(), 96 * 96, &pw, &ph), 1);
    // The stroke radius is in FreeType's 1/64 pixel units: 64 is one pixel, and the 0 above asks
    // for the plain glyph.
    ASSERT_EQ(render(0, 'l', 60, 64, stroked.data(), 96 * 96, &sw, &sh), 1);
    // One pixel on each side makes two in all; the tolerance of 1 allows for rounding to whole
    // pixels.
    EXPECT_NEAR(sw, pw + 2, 1);
    EXPECT_NEAR(sh, ph + 2, 1);
    // Row ph / 2 times the row length pw, plus half a row, is the centre of the packed image.
    EXPECT_EQ(plain[size_t(ph / 2 * pw + pw / 2)], 255);
    EXPECT_LT(stroked[size_t(sh / 2 * sw + sw / 2)], 64);
}

}  // namespace
}  // namespace qv
