// The built-in TrueType engine against freetype-py and fontTools (ftoracle.py): sizes, baselines, every
// glyph's coverage in six renderings to the byte, run advances and kerning.
#include "draw/fonts/inbuiltfont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "draw/fonts/fontengine.h"
#include "graphics/bitmap.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "system/os/chunkname.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

const char *const VERA = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";

uint32_t Crc32(const std::vector<uint8_t> &data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// Discovery sees an empty private configuration only.
struct inbuiltfonttest : ::testing::Test {
    static std::string dir;
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qvinbuilt.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        FILE *f = fopen((dir + "/fonts.conf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig>\n<cachedir>%s</cachedir>\n</fontconfig>\n",
                dir.c_str());
        fclose(f);
        setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    }
    static void TearDownTestSuite() { (void)system(("rm -rf '" + dir + "'").c_str()); }
    void SetUp() override {
        fontinfo *topaz;
        ASSERT_EQ(InitFontEngines(&topaz), 0);
    }
    void TearDown() override { CloseFontEngines(); }
};
std::string inbuiltfonttest::dir;

// The plane of one character drawn alone, as ftoracle.py lays it out.
uint32_t PlaneOf(fontinfo *font, uint32_t code, int32_t flags) {
    int32_t size = font->size, w = 3 * size + 20, h = 2 * size + 20, px = size / 2 + 4, py = 4;
    bool smooth = flags & FONTSTYLE_ANTIALIAS;
    bitmapinfo *target =
        smooth ? AllocAlphaBitMap(w, h, 1, nullptr, 0) : AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0);
    EXPECT_NE(target, nullptr);
    char text[4] = {char(code), 0};
    textcliprectinfo clip{0, 0, w, h};
    EXPECT_EQ(RenderFontText(font, target, nullptr, px, py, text, 1, flags, FONTENCODING_LATIN1, &clip, -1),
              0);
    planeinfo p = GetPlane(target);
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            bytes.push_back(smooth ? p.pixels[y * p.bytesperrow + x]
                                   : (p.pixels[y * p.bytesperrow + x / 8] >> (7 - x % 8)) & 1);
    smooth ? FreeAlphaBitMap(target) : FreeMaskBitMap(target);
    return Crc32(bytes);
}

// Compares a font opened from path at size with ftoracle.py: character size, baseline, every rendering of
// each character of text (in the oracle's order, so that plain renderings follow bold ones), the run's
// advance and the first pair's kerning.
void ExpectMatchesOracle(fontinfo *font, const std::string &path, int32_t size, const std::string &text) {
    EXPECT_EQ(font->kind, FONTKIND_INBUILT);
    EXPECT_EQ(font->height, size);
    EXPECT_EQ(font->baseheight, size);
    std::istringstream oracle(RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/ftoracle.py " +
                                         path + " " + std::to_string(size) + " '" + text + "'"));
    std::string word;
    int32_t charsize = 0, baseline = 0;
    oracle >> word >> charsize >> word >> baseline;
    EXPECT_EQ(GetInbuiltCharacterSize(font), charsize);
    EXPECT_EQ(font->baseline, baseline);
    for (char ch : text) {
        const int32_t flags[] = {FONTSTYLE_ANTIALIAS,
                                 FONTSTYLE_ANTIALIAS | FONTSTYLE_BOLD,
                                 FONTSTYLE_ANTIALIAS | FONTSTYLE_ITALIC,
                                 0,
                                 FONTSTYLE_BOLD,
                                 FONTSTYLE_ITALIC};
        for (int32_t f : flags) {
            std::string want;
            oracle >> want;
            char ours[16];
            snprintf(ours, sizeof ours, "%08x", PlaneOf(font, uint8_t(ch), f));
            EXPECT_EQ(ours, want) << "code " << int(uint8_t(ch)) << " flags " << f;
        }
    }
    int32_t advance = 0, kern = 0;
    oracle >> word >> advance >> word >> kern;
    textextentinfo e{};
    ASSERT_EQ(MeasureFontText(font, text.data(), int32_t(text.size()), 0, FONTENCODING_LATIN1, &e), 0);
    EXPECT_EQ(e.advance, advance);
    EXPECT_EQ(GetFontKerning(font, text.substr(0, 2).c_str(), FONTENCODING_LATIN1), kern);
}

TEST_F(inbuiltfonttest, MatchesFreeTypeGlyphByGlyph) {
    const std::string text = "AVWag@&%jy{}0Q\xE9\xDF\xC4";
    for (int32_t size : {8, 12, 20, 48}) {
        SCOPED_TRACE(size);
        fontinfo *font = nullptr;
        ASSERT_EQ(LoadFont("bitstream vera sans", size, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
        EXPECT_STREQ(font->name, "Bitstream Vera Sans");
        ExpectMatchesOracle(font, VERA, size, text);
        DisposeFont(font);
    }
}

// A face's own bitmaps (A and C; q is an outline), 1-bit and 8-bit: anti-aliased renderings give 1-bit
// glyphs full coverage, monochrome renderings set the bits of 8-bit glyphs whose level is at least half,
// bold grows a copy of the bitmap, and the plain renderings after a bold one, from the cache or not, are
// the face's bitmaps again.
TEST_F(inbuiltfonttest, EmbeddedBitmapStrike) {
    for (const char *depth : {"", "grey"}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/makestrikefont.py '" + dir +
                          "' " + depth)
                             .c_str()),
                  0);
        const std::string path = dir + (*depth ? "/greystrike.ttf" : "/strike.ttf");
        for (int32_t cache : {1, 0}) {
            SCOPED_TRACE(cache);
            fontinfo *font = nullptr;
            ASSERT_EQ(LoadFont(path.c_str(), 20, FONTENGINE_INBUILT, cache, 0, 0, &font), 0);
            ExpectMatchesOracle(font, path, 20, "ACAq");
            DisposeFont(font);
        }
    }
}

TEST_F(inbuiltfonttest, SpacesAndTheGlyphCache) {
    fontinfo *font = nullptr;
    ASSERT_EQ(LoadFont("Bitstream Vera Sans Mono", 16, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
    textextentinfo one{}, three{};
    ASSERT_EQ(MeasureFontText(font, " ", 1, FONTSTYLE_ANTIALIAS, 0, &one), 0);
    ASSERT_EQ(MeasureFontText(font, "   ", 3, FONTSTYLE_ANTIALIAS, 0, &three), 0);
    EXPECT_GT(one.advance, 0);
    EXPECT_EQ(three.advance, 3 * one.advance);
    EXPECT_EQ((std::vector<int32_t>{three.left, three.top, three.right, three.bottom}),
              (std::vector<int32_t>{0, 0, 0, 0}));
    // Measuring fills the cache; bold, italic and codes above 255 are not kept; a scale change empties it.
    ASSERT_EQ(MeasureFontText(font, "ab\xC4\x80", 4, FONTSTYLE_BOLD, FONTENCODING_UTF8, &one), 0);
    EXPECT_EQ(CountInbuiltCachedGlyphs(font), 1);
    ASSERT_EQ(MeasureFontText(font, "ab\xC4\x80", 4, 0, FONTENCODING_UTF8, &one), 0);
    EXPECT_EQ(CountInbuiltCachedGlyphs(font), 3);
    SetFontScale(font, 2.0, 1.5);
    EXPECT_EQ(CountInbuiltCachedGlyphs(font), 0);
    EXPECT_EQ(font->height, 24);
    ASSERT_EQ(MeasureFontText(font, "ab", 2, 0, 0, &three), 0);
    EXPECT_EQ(CountInbuiltCachedGlyphs(font), 2);
    SetFontScale(font, 1.0, 1.0);
    EXPECT_EQ(CountInbuiltCachedGlyphs(font), 0);
    DisposeFont(font);
}

// A measure grown a piece at a time gives what measuring the whole gives, at every cut: kerned pairs
// across the cut, UTF-8 sequences cut in two, a bad sequence that turns the whole text to one character a
// byte, styles, a shorter text, and a new scale.
TEST_F(inbuiltfonttest, GrowingMeasureMatchesTheWhole) {
    fontinfo *font = nullptr;
    ASSERT_EQ(LoadFont("bitstream vera sans", 16, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
    const std::string texts[] = {
        "AVAV To Wa. Yo, LT AWAY  fi\xC3\xA9\xC3\x9F\xC4\x80\xE2\x82\xAC end",
        "caf\xC3\xA9 ok \xC3 bad Y\xC3\xA9"
        "A",  // a lead byte before a space: read a byte a character
        "\xE9t\xE9 AV \xC4\xC5",
    };
    auto same = [](const textextentinfo &a, const textextentinfo &b) {
        return std::vector<int32_t>{a.advance, a.height, a.left, a.top, a.right, a.bottom} ==
               std::vector<int32_t>{b.advance, b.height, b.left, b.top, b.right, b.bottom};
    };
    for (const std::string &text : texts)
        for (int32_t encoding : {int32_t(FONTENCODING_LATIN1), int32_t(FONTENCODING_UTF8)})
            for (int32_t flags : {int32_t(0), int32_t(FONTSTYLE_ANTIALIAS),
                                  int32_t(FONTSTYLE_BOLD | FONTSTYLE_ANTIALIAS), int32_t(FONTSTYLE_ITALIC)})
                for (int32_t step : {1, 3, 7}) {
                    SCOPED_TRACE(text + " encoding " + std::to_string(encoding) + " flags " +
                                 std::to_string(flags) + " step " + std::to_string(step));
                    textmeasureinfo m;
                    StartTextMeasure(&m, flags, encoding);
                    for (int32_t n = 0; n <= int32_t(text.size()); n += step) {
                        textextentinfo grown{}, whole{};
                        ASSERT_EQ(MeasureMoreFontText(font, text.data(), n, &m, &grown), 0);
                        ASSERT_EQ(MeasureFontText(font, text.data(), n, flags, encoding, &whole), 0);
                        ASSERT_TRUE(same(grown, whole)) << n;
                        if (n == 20) {
                            // Shorter; then at a new scale, measured anew (the steps kept are the old
                            // scale's).
                            ASSERT_EQ(MeasureMoreFontText(font, text.data(), 5, &m, &grown), 0);
                            ASSERT_EQ(MeasureFontText(font, text.data(), 5, flags, encoding, &whole), 0);
                            ASSERT_TRUE(same(grown, whole));
                            SetFontScale(font, 1.5, 1.0);
                            StartTextMeasure(&m, flags, encoding);
                        }
                    }
                    SetFontScale(font, 1.0, 1.0);
                }
    DisposeFont(font);
}

TEST_F(inbuiltfonttest, Sources) {
    fontinfo *font = nullptr;
    // A path ending in ".ttf"; the serif face is named with its style.
    ASSERT_EQ(LoadFont("/usr/share/fonts/truetype/ttf-bitstream-vera/VeraBd.ttf", 10, FONTENGINE_INBUILT, 0,
                       0, 0, &font),
              0);
    EXPECT_STREQ(font->name, "Bitstream Vera Sans Bold");
    DisposeFont(font);
    font = nullptr;
    EXPECT_EQ(LoadFont("No Such Face", 10, FONTENGINE_INBUILT, 0, 0, 0, &font), ERR_OPENFONT);
    EXPECT_STREQ(GetErrorString(), "Cannot open font No Such Face with size 10!");
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(LoadFont("missing.ttf", 10, FONTENGINE_INBUILT, 0, 0, 0, &font), ERR_OPENFONT);
}

// A face inside another file, opened through a chunk name: the same face as the file of its own, also when
// the range claims more bytes than the host file holds.
TEST_F(inbuiltfonttest, FaceInsideAnotherFile) {
    FILE *vera = fopen(VERA, "rb");
    ASSERT_NE(vera, nullptr);
    std::string face;
    char block[4096];
    for (size_t n; (n = fread(block, 1, sizeof block, vera)) > 0;)
        face.append(block, n);
    fclose(vera);
    std::string host = dir + "/host.bin";
    FILE *out = fopen(host.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(std::string(1000, 'x').data(), 1, 1000, out);
    fwrite(face.data(), 1, face.size(), out);
    fclose(out);
    fontinfo *plain = nullptr;
    ASSERT_EQ(LoadFont(VERA, 16, FONTENGINE_INBUILT, 0, 0, 0, &plain), 0);
    for (uint64_t length : {uint64_t(face.size()), uint64_t(face.size()) + 5000}) {
        char name[2048];
        ASSERT_EQ(MakeChunkFileName("Vera.ttf", name, sizeof name, 1000, length, 0, host.c_str()), 1);
        fontinfo *font = nullptr;
        ASSERT_EQ(LoadFont(name, 16, FONTENGINE_INBUILT, 0, 0, 0, &font), 0) << length;
        EXPECT_STREQ(font->name, plain->name);
        for (uint32_t code : {'A', 'g', '&'})
            EXPECT_EQ(PlaneOf(font, code, FONTSTYLE_ANTIALIAS), PlaneOf(plain, code, FONTSTYLE_ANTIALIAS))
                << char(code) << " " << length;
        DisposeFont(font);
    }
    DisposeFont(plain);
}

}  // namespace
}  // namespace qv
