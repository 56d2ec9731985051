// The font layer and the bitmap engine: fonts written by makebitmapfonts.py, the topaz strip against
// Pillow's reading of its source glyphs, and a fake platform engine behind the operation table.
#include "draw/fonts/fontengine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "draw/fonts/bitmapfont.h"
#include "graphics/bitmap.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "system/os/chunkname.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

// The fake platform engine: opens every name at size 9 and records what it was asked.
std::vector<std::string> NativeAsked;
int32_t FakeOpen(const char *name, int32_t size, int32_t, fontinfo *font) {
    NativeAsked.push_back(std::string(name) + "/" + std::to_string(size));
    if (size != 9) return 0;
    font->kind = FONTKIND_NATIVE;
    font->scalable = 1;
    return 1;
}
int32_t FakeClosed = 0;
void FakeClose(fontinfo *) {
    FakeClosed++;
}
int32_t FakeHasStyle() {
    return 1;
}

struct fontenginetest : ::testing::Test {
    static std::string dir;
    platformopsinfo fake{};
    fontpathinfo fontdir{nullptr, nullptr};
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qvbitmapfonts.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(
            system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/makebitmapfonts.py " + dir).c_str()),
            0);
    }
    static void TearDownTestSuite() { (void)system(("rm -rf '" + dir + "'").c_str()); }
    void SetUp() override {
        fake.OpenNativeFont = FakeOpen;
        fake.CloseNativeFont = FakeClose;
        fake.HasNativeFontStyle = FakeHasStyle;
        Platform = &fake;
        fontdir.path = dir.data();
        FontPathList = &fontdir;
        NativeAsked.clear();
        fontinfo *topaz;
        ASSERT_EQ(InitFontEngines(&topaz), 0);
    }
    void TearDown() override {
        CloseFontEngines();
        Platform = nullptr;
        FontPathList = nullptr;
    }
    fontinfo *Open(const std::string &name, int32_t size, int32_t *error = nullptr, int32_t usepoints = 0) {
        fontinfo *font = nullptr;
        int32_t e = LoadFont(name.c_str(), size, FONTENGINE_NATIVE, 1, usepoints, 0, &font);
        if (error) *error = e;
        return e ? nullptr : font;
    }
};
std::string fontenginetest::dir;

textextentinfo Measure(fontinfo *font, const char *text, int32_t encoding = FONTENCODING_LATIN1) {
    textextentinfo e{-99, -99, -99, -99, -99, -99};
    EXPECT_EQ(MeasureFontText(font, text, int32_t(strlen(text)), 0, encoding, &e), 0);
    return e;
}

void ExpectExtent(const textextentinfo &e, std::vector<int32_t> want) {
    EXPECT_EQ((std::vector<int32_t>{e.advance, e.height, e.left, e.top, e.right, e.bottom}), want);
}

TEST_F(fontenginetest, TopazIsTheSharedDefaultFont) {
    fontinfo *font = Open("TOPAZ", 8);
    ASSERT_EQ(font, DefaultFont);
    EXPECT_STREQ(font->name, "topaz");
    DisposeFont(font);  // never freed: measuring it still works
    ExpectExtent(Measure(DefaultFont, "ABC"), {24, 8, 0, -6, 23, 1});
    EXPECT_TRUE(NativeAsked.empty());
    // Scaling a bitmap font changes nothing, not even the factors.
    SetFontScale(font, 2.0, 3.0);
    EXPECT_EQ(font->scalex, 1.0);
    EXPECT_EQ(font->height, 8);
}

TEST_F(fontenginetest, TopazStripIsTheSourceGlyphsCellByCell) {
    std::string oracle = RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/topazoracle.py");
    std::string ours;
    char hex[3];
    for (int32_t cell = 0; cell < 95; cell++) {
        for (int32_t row = 0; row < 8; row++) {
            snprintf(hex, sizeof hex, "%02x", TopazStrip[row * 188 + cell]);
            ours += hex;
        }
        ours += "\n";
    }
    EXPECT_EQ(ours, oracle);
    // Locations: every one 8 wide; 128..159 share cell 96, 160 is the blank, 248 is "0", below 32 the last.
    uint32_t loc[225];
    GetTopazLocations(loc);
    for (uint32_t l : loc)
        EXPECT_EQ(l & 0xFFFF, 8u);
    EXPECT_EQ(loc[128 - 32] >> 16, 96u * 8);
    EXPECT_EQ(loc[159 - 32] >> 16, 96u * 8);
    EXPECT_EQ(loc[160 - 32] >> 16, 0u);
    EXPECT_EQ(loc[242 - 32], loc[210 - 32]);
    EXPECT_EQ(loc[244 - 32] >> 16, 178u * 8);
    EXPECT_EQ(loc[248 - 32], loc['0' - 32]);
    EXPECT_EQ(loc[255 - 32] >> 16, 186u * 8);
    EXPECT_EQ(loc[224] >> 16, 187u * 8);
}

// Topaz drawn as coverage into a mask: the glyph's strip bits at the pen; codes below 32 draw the last cell.
TEST_F(fontenginetest, TopazDrawsItsCellsIntoAMask) {
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 40, 10, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    const char text[] = {'A', 1, 0};
    ASSERT_EQ(RenderFontText(nullptr, mask, nullptr, 3, 1, text, 2, 0, 0, nullptr, -1), 0);
    planeinfo p = GetPlane(mask);
    auto bit = [&](int32_t x, int32_t y) { return (p.pixels[y * p.bytesperrow + x / 8] >> (7 - x % 8)) & 1; };
    auto strip = [](int32_t cell, int32_t x, int32_t y) {
        return (TopazStrip[y * 188 + cell] >> (7 - x)) & 1;
    };
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 40; x++) {
            int32_t want = 0;
            if (y >= 1 && y < 9 && x >= 3 && x < 11) want = strip('A' - 32, x - 3, y - 1);
            if (y >= 1 && y < 9 && x >= 11 && x < 19) want = strip(187, x - 11, y - 1);
            ASSERT_EQ(bit(x, y), want) << x << "," << y;
        }
    FreeMaskBitMap(mask);
}

TEST_F(fontenginetest, ProportionalFontWithKernAndSpace) {
    fontinfo *font = Open("prop", 4);  // "::incomplete" is passed over for the next entry
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, FONTKIND_BITMAP);
    EXPECT_EQ(font->antialiascapable, 0);
    ExpectExtent(Measure(font, "A"), {4, 4, -1, -3, 3, 0});
    // B: no kern, width 2, space 4; A after it starts at 3.
    ExpectExtent(Measure(font, "BA"), {8, 4, 0, -3, 7, 0});
    // UTF-8 text is converted first: é is outside A..B and takes the last entry (space 6).
    ExpectExtent(Measure(font, "\xC3\xA9", FONTENCODING_UTF8), {6, 4, 0, -3, 5, 0});
    DisposeFont(font);
}

TEST_F(fontenginetest, RefusedFontsReachThePlatformEngineOrFail) {
    struct row {
        std::string name;
        int32_t size;
    } rows[] = {{"outline", 8}, {"multi", 12}, {"badloc", 4}, {"badmod", 4}, {"hugecolour", 2}};
    for (const row &r : rows) {
        int32_t error;
        EXPECT_EQ(Open(r.name, r.size, &error), nullptr) << r.name;
        EXPECT_EQ(error, ERR_OPENFONT);
        EXPECT_EQ(std::string(GetErrorString()),
                  "Cannot open font " + r.name + " with size " + std::to_string(r.size) + "!");
    }
    EXPECT_EQ(NativeAsked.size(), 5u);
}

TEST_F(fontenginetest, EngineChoice) {
    // topaz at another size looks for a contents file, then asks the platform's engine.
    fontinfo *font = Open("topaz", 9);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, FONTKIND_NATIVE);
    EXPECT_EQ(FontHasNativeStyle(font, FONTSTYLE_BOLD), 1);
    EXPECT_EQ(FontHasNativeStyle(DefaultFont, FONTSTYLE_BOLD), 0);
    DisposeFont(font);
    EXPECT_EQ(FakeClosed, 1);
    EXPECT_EQ(NativeAsked, std::vector<std::string>{"topaz/9"});
    // With usepoints a bitmap font that exists is not opened; topaz 8 is still the default font.
    int32_t error;
    EXPECT_EQ(Open("prop", 4, &error, 1), nullptr);
    EXPECT_EQ(NativeAsked.back(), "prop/4");
    EXPECT_EQ(Open("topaz", 8, &error, 1), DefaultFont);
    // Engines other than 0 and 4.
    fontinfo *none = nullptr;
    EXPECT_EQ(LoadFont("Sans", 12, 3, 1, 0, 0, &none), ERR_OPENFONT);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(GetErrorString(), "Cannot open font Sans with size 12!");
}

TEST_F(fontenginetest, LinkedFontHeaders) {
    // A host file holding a bitmap contents file behind a header with bit 1 clear, and an outline font
    // header with a length that reaches past the chunk.
    std::string host = dir + "/host.bin";
    FILE *f = fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t bitmapheader[] = {0, 0, 0, 0, 0x0F, 0x03, 0, 0};  // flags 0, then an outline contents id
    const uint8_t outlineheader[] = {0, 0, 0, 6, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2};
    fwrite(bitmapheader, 1, sizeof bitmapheader, f);
    fwrite(outlineheader, 1, sizeof outlineheader, f);
    fclose(f);
    char bitmapname[2048], outlinename[2048];
    ASSERT_EQ(MakeChunkFileName("a.font", bitmapname, sizeof bitmapname, 0, 8, 0, host.c_str()), 1);
    ASSERT_EQ(MakeChunkFileName("b.ttf", outlinename, sizeof outlinename, 8, 10, 0, host.c_str()), 1);
    fontinfo *font = nullptr;
    // A bitmap header never reaches the platform's engine, even when the bitmap font is invalid.
    EXPECT_EQ(LoadFont(bitmapname, 9, FONTENGINE_NATIVE, 1, 0, 1, &font), ERR_OPENFONT);
    EXPECT_TRUE(NativeAsked.empty());
    EXPECT_EQ(LoadFont(outlinename, 9, FONTENGINE_NATIVE, 1, 0, 1, &font), ERR_READ);
    EXPECT_EQ(font, nullptr);
}

TEST_F(fontenginetest, FindBitmapFontFileOrder) {
    std::string a = dir + "/pa", b = dir + "/pb";
    ASSERT_EQ(system(("mkdir -p " + a + " " + b + " && touch " + b + "/times.font " + a + "/x.FONT").c_str()),
              0);
    std::vector<char> pa(a.begin(), a.end()), pb(b.begin(), b.end());
    pa.push_back(0);
    pb.push_back(0);
    fontpathinfo second{nullptr, pb.data()}, first{&second, pa.data()};
    FontPathList = &first;
    char path[1024];
    ASSERT_EQ(FindBitmapFontFile("times", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), b + "/times.font");
    ASSERT_EQ(FindBitmapFontFile("x.FONT", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), a + "/x.FONT");
    EXPECT_EQ(FindBitmapFontFile((b + "/times").c_str(), path, sizeof path), 0);  // absolute: not looked up
    EXPECT_EQ(FindBitmapFontFile("nothing", path, sizeof path), 0);
}

TEST_F(fontenginetest, ColourFontReadsThePickedPlane) {
    fontinfo *font = Open("colour", 2);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, FONTKIND_COLOURBITMAP);
    ASSERT_NE(font->colourstrip, nullptr);
    bitmapinfo *target = AllocPixelBitMap(8, 2, 0, nullptr);
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 8, 2, 1, nullptr, 0);
    ASSERT_EQ(RenderFontText(font, target, mask, 0, 0, "A", 1, 0, 0, nullptr, -1), 0);
    bitmaplockinfo lock{};
    ASSERT_TRUE(LockBitMapPixels(target, LOCKF_READ, &lock));
    planeinfo m = GetPlane(mask);
    // Plane bits 1111 / 1001: index 1 (red) where set; index 0 is transparent whatever the file says.
    const int32_t bits[2][4] = {{1, 1, 1, 1}, {1, 0, 0, 1}};
    for (int32_t y = 0; y < 2; y++)
        for (int32_t x = 0; x < 4; x++) {
            EXPECT_EQ((m.pixels[y * m.bytesperrow] >> (7 - x)) & 1, bits[y][x]) << x << "," << y;
            if (bits[y][x]) {
                EXPECT_EQ(ReadLockedPixel(&lock, x, y) & 0xFFFFFF, 0xFF0000u);
            }
        }
    UnlockBitMapPixels(&lock);
    FreePixelBitMap(target);
    FreeMaskBitMap(mask);
    DisposeFont(font);
}

TEST(DecodeCodepoints, Cases) {
    uint32_t buffer[4], *codes = nullptr;
    int32_t count = 0, owned = 0;
    ASSERT_EQ(DecodeCodepoints("A\xC3\xA9", 3, 1, buffer, sizeof buffer, &codes, &count, &owned), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(codes[0], 0x41u);
    EXPECT_EQ(codes[1], 0xE9u);
    EXPECT_EQ(owned, 0);
    // A longer text than the buffer holds gets its own array; four-byte sequences decode.
    ASSERT_EQ(DecodeCodepoints("ab\xF0\x9F\x98\x80", 6, 1, buffer, sizeof buffer, &codes, &count, &owned), 1);
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(codes[2], 0x1F600u);
    FreeCodepoints(codes);
    // Failures: a lead byte at the end, a stray continuation byte, a six-byte lead, a missing top bit,
    // and text that is not UTF-8 at all.
    for (const char *bad : {"A\xC3", "\x80", "\xFC\x80\x80\x80\x80\x80", "\xC3\x41"})
        EXPECT_EQ(
            DecodeCodepoints(bad, int32_t(strlen(bad)), 1, buffer, sizeof buffer, &codes, &count, &owned), 0)
            << bad;
    EXPECT_EQ(DecodeCodepoints("A", 1, 0, buffer, sizeof buffer, &codes, &count, &owned), 0);
}

}  // namespace
}  // namespace qv
