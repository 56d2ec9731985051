// The native font engine under a private fontconfig configuration over chosen DejaVu files: fontconfig's
// own fc-match, the files' hhea tables and Pillow as the oracles.
#include "platform/desktop/nativefont.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "kernel/os/memory.h"
#include "system/os/chunkname.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

// Tests opening, measuring, rendering and scaling of native fonts by comparing results with
// outside tools and with a second path through the same engine. A global environment builds a
// private font folder and points fontconfig at it before the first test runs, so the engine and
// the child processes see the same faces. Each test opens fonts through an owning record, renders
// into a plane that frees its bitmap, and compares bytes or extents. The scratch folder is shared
// by all tests, and the engine is released before that folder is removed.
const char *const DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// Trailing newlines and spaces are cut so that the output compares directly with a path or parses
// as a number. Output that is empty stays empty, and the callers' own assertions then fail on it.
std::string Run(const std::string &command) {
    std::string out = RunCommand(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// A folder with chosen files and a configuration that knows only them. DejaVu Serif has no italic here.
struct privatefonts : ::testing::Environment {
    std::string dir;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qvfonts.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(system(("mkdir -p " + dir + "/fonts " + dir + "/cache").c_str()), 0);
        for (const char *f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                              "DejaVuSans-BoldOblique.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"})
            ASSERT_EQ(system(("cp " + std::string(DEJAVU) + f + " " + dir + "/fonts/").c_str()), 0) << f;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // configuration is complete on disk before anything reads it.
        std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << dir
                                           << "/fonts</dir>\n<cachedir>" << dir << "/cache</cachedir>\n"
                                           << "</fontconfig>\n";
        // This must come before fontconfig is first used in the process, since it loads its
        // configuration once. Child processes inherit the variable, which is why fc-match answers
        // from the same private folder. The last argument replaces a value that is already set.
        setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    }
    void TearDown() override {
        // The engine goes first, while the font files and the cache folder it was set up with
        // still exist.
        FreeNativeFontEngine();
        (void)system(("rm -rf '" + dir + "'").c_str());
    }
};
// Registering during static initialisation gets SetUp run before the first test. GoogleTest owns
// the object and deletes it, so this pointer is only for reading dir and must not be freed.
privatefonts *Fonts = static_cast<privatefonts *>(::testing::AddGlobalTestEnvironment(new privatefonts));

// The pattern stands in single quotes for the shell, so it must not contain one itself. The answer
// is the full path of the best match, which fontconfig gives even when no family of that name
// exists.
std::string FcMatch(const std::string &pattern) {
    return Run("fc-match -f '%{file}' '" + pattern + "'");
}

// QV_SOURCE_DIR is a string literal joined at compile time, so the script is found whatever the
// working directory is. Callers quote their own arguments inside args.
std::string Oracle(const std::string &args) {
    return Run("/usr/bin/python3 '" QV_SOURCE_DIR "/tests/platform/desktop/fontoracle.py' " + args);
}

// A font record owned by the test.
struct font {
    // The record is zeroed before opening, and usepoints must be set before OpenNativeFont because
    // it decides how the size is read. The destructor closes only what was opened, so a test may
    // construct a font that is expected to fail.
    fontinfo info{};
    int32_t opened = 0;
    font(const std::string &name, int32_t size, int32_t usepoints = 0) {
        info.usepoints = usepoints;
        opened = OpenNativeFont(name.c_str(), size, 0, &info);
    }
    ~font() {
        if (opened) CloseNativeFont(&info);
    }
    // The length passed on is in bytes, not characters. A failed measurement is reported but does
    // not stop the test, and the caller then gets whatever the call left in the zeroed extent.
    textextentinfo Extent(const std::string &text, int32_t flags = 0) {
        textextentinfo e{};
        EXPECT_EQ(GetNativeTextExtent(&info, text.data(), int32_t(text.size()), flags, 0, &e), 0);
        return e;
    }
    double Size() {
        double size = 0;
        int32_t builds, derived;
        GetNativeFontState(&info, &size, &builds, &derived);
        return size;
    }
};

// A ":::chunk" name for the whole file inside a larger host file, as fonts linked into an applet are.
std::string LinkedFont(const std::string &file) {
    // The host file is 100 zero bytes followed by the font, so the chunk starts at offset 100 and
    // its length is the font's file size. Every call overwrites the same applet.bin, so a font
    // opened from an earlier name should be closed before the next call.
    std::string host = Fonts->dir + "/applet.bin";
    EXPECT_EQ(
        system(("head -c 100 /dev/zero > '" + host + "' && cat '" + file + "' >> '" + host + "'").c_str()),
        0);
    // Opening at the end makes tellg return the file size without reading the contents.
    std::ifstream f(file, std::ios::binary | std::ios::ate);
    char name[2048];
    EXPECT_EQ(MakeChunkFileName("linked.ttf", name, sizeof name, 100, uint64_t(f.tellg()), 0, host.c_str()),
              1);
    return name;
}

// Coverage of an alpha plane as rows of bytes.
struct plane {
    bitmapinfo *bitmap;
    int32_t width, height;
    plane(int32_t w, int32_t h) : bitmap(AllocAlphaBitMap(w, h, 1, nullptr, 0)), width(w), height(h) {}
    ~plane() { FreeAlphaBitMap(bitmap); }
    // Rows are copied without their stride padding, so pixel (x, y) is at y * width + x in the
    // result, and two planes of equal size compare with a plain ==.
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> v;
        auto *p = reinterpret_cast<uint8_t *>(QueryBitMapAttr(bitmap, BMATTR_ALPHAMEMORY));
        long stride = QueryBitMapAttr(bitmap, BMATTR_PLANEBYTESPERROW);
        for (int32_t y = 0; y < height; y++)
            v.insert(v.end(), p + y * stride, p + y * stride + width);
        return v;
    }
};

// The default clip is 1048576 pixels each way, far larger than the planes used here, so by default
// only the target's own edges limit the text. A failure comes back as a nonzero result for the
// caller to assert on.
int32_t Render(font &f, plane &p, int32_t x, int32_t y, const std::string &text, int32_t flags,
               textcliprectinfo clip = {0, 0, 1 << 20, 1 << 20}) {
    return RenderNativeText(&f.info, p.bitmap, x, y, text.data(), int32_t(text.size()), flags, -1, &clip);
}

TEST(NativeFont, PicksTheFilesFontconfigNamesForFamilyAndStyle) {
    const std::string text = "Quarvelle AVAW fij";
    // Point mode keeps the size at exactly 24 for each file. Fitting to the line height could
    // choose different sizes for faces with different metrics, and the extents would then not be
    // comparable.
    font plain("DejaVu Sans", 24, 1);
    ASSERT_EQ(plain.opened, 1);
    EXPECT_EQ(plain.info.kind, FONTKIND_NATIVE);
    EXPECT_STREQ(plain.info.name, "DejaVu Sans");
    struct style {
        const char *suffix;
        int32_t flags;
    };
    // Each style measures as the file fc-match names for it, opened on its own at the same size.
    for (const style &s : {style{"", 0}, style{":bold", FONTSTYLE_BOLD}, style{":italic", FONTSTYLE_ITALIC},
                           style{":bold:italic", FONTSTYLE_BOLD | FONTSTYLE_ITALIC}}) {
        SCOPED_TRACE(s.suffix);
        std::string file = FcMatch(std::string("DejaVu Sans") + s.suffix);
        // A match outside the private folder would mean that the configuration was not picked up,
        // and the comparison below would test some system font.
        ASSERT_NE(file.find(Fonts->dir), std::string::npos) << file;
        // The single file is measured without style flags, because the style is already in its
        // outlines; the family font has to reach the same numbers through its flags.
        font alone(LinkedFont(file), 24, 1);
        ASSERT_EQ(alone.opened, 1);
        ASSERT_EQ(alone.Size(), plain.Size());
        textextentinfo a = plain.Extent(text, s.flags), b = alone.Extent(text);
        EXPECT_EQ(a.advance, b.advance);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.bottom, b.bottom);
    }
    // Bold and italic faces differ from the plain one.
    EXPECT_NE(plain.Extent(text, FONTSTYLE_BOLD).advance, plain.Extent(text).advance);
    // Italic is checked by the right edge of its ink, because slanted letters can reach further
    // right while their advances stay the same.
    EXPECT_NE(plain.Extent(text, FONTSTYLE_ITALIC).right, plain.Extent(text).right);
    // A family without an italic face renders plain.
    font serif("DejaVu Serif", 24);
    ASSERT_EQ(serif.opened, 1);
    // Confirms the premise first: fontconfig itself falls back to the upright file here, so the
    // two renderings below should match byte for byte.
    EXPECT_EQ(FcMatch("DejaVu Serif:italic"), Fonts->dir + "/fonts/DejaVuSerif.ttf");
    plane a(400, 40), b(400, 40);
    ASSERT_EQ(Render(serif, a, 2, 2, text, FONTSTYLE_ITALIC | FONTSTYLE_ANTIALIAS), 0);
    ASSERT_EQ(Render(serif, b, 2, 2, text, FONTSTYLE_ANTIALIAS), 0);
    EXPECT_EQ(a.Bytes(), b.Bytes());
}

// Only a family an installed face has opens, in any letter case; fontconfig's best match for any other
// name (a file name, a family that is not there) is some other face, which does not stand in.
TEST(NativeFont, OpensOnlyFamiliesThatAreInstalled) {
    struct row {
        const char *name;
        int32_t opened;
    };
    // The refused names include near misses: DejaVuSans.ttf is a file in the folder but no family
    // name, and DejaVu is only the beginning of one.
    for (const row &r : {row{"dejavu SANS", 1}, row{"DejaVu Serif", 1}, row{"NoSuchFontXYZ", 0},
                         row{"missing.ttf", 0}, row{"DejaVuSans.ttf", 0}, row{"DejaVu", 0}}) {
        font f(r.name, 20);
        EXPECT_EQ(f.opened, r.opened) << r.name;
    }
}

TEST(NativeFont, FitsTheSizeToTheLineHeightUnlessPointsAreAsked) {
    // Zero and negative sizes are refused, as is a chunk name whose host file does not exist. The
    // temporaries never opened anything, so their destructors close nothing.
    EXPECT_EQ(font("DejaVu Sans", 0).opened, 0);
    EXPECT_EQ(font("DejaVu Sans", -3).opened, 0);
    EXPECT_EQ(font(":::chunk0:10*missing.ttf?/nonexistent/applet", 20).opened, 0);
    std::string file = FcMatch("DejaVu Sans");
    for (int32_t size : {20, 13, 7}) {
        SCOPED_TRACE(size);
        for (int32_t usepoints : {0, 1}) {
            font f("DejaVu Sans", size, usepoints);
            ASSERT_EQ(f.opened, 1);
            double chosen = 0;
            int32_t height = 0, ascent = 0;
            // An equals sign before the size asks the script for that exact size, as in =20; a
            // bare 20 asks for the size whose line height fits 20 pixels. The answer is three
            // numbers: size, height and ascent.
            std::string want = Oracle("fit '" + file + "' " + (usepoints ? "=" : "") + std::to_string(size));
            // Requiring three converted fields turns a script error or empty output into a failure
            // that shows the text received.
            ASSERT_EQ(sscanf(want.c_str(), "%lf %d %d", &chosen, &height, &ascent), 3) << want;
            EXPECT_EQ(f.Size(), chosen) << usepoints;
            EXPECT_EQ(f.info.height, height);
            EXPECT_EQ(f.info.baseheight, height);
            EXPECT_EQ(f.info.baseline, ascent);
            EXPECT_EQ(f.info.basebaseline, ascent);
            EXPECT_EQ(f.info.size, size);
            if (usepoints)
                EXPECT_EQ(chosen, size);
            else
                EXPECT_LE(height, size);
        }
    }
    // The advance of a line within a pixel of Pillow's for the same file and size.
    font f("DejaVu Sans", 20, 1);
    // The texts cover ordinary letters, pairs that fonts commonly kern, and a long run of one
    // narrow letter. In such a run a small rounding error per glyph adds up: a quarter pixel lost
    // on each of 20 letters would be 5 pixels, well outside the tolerance of 1.
    for (const char *text : {"Quarvelle Player", "AVAWAY Te To", "iiiiiiiiiiiiiiiiiiii"}) {
        double pillow = atof(Oracle("length '" + file + "' 20 '" + text + "'").c_str());
        EXPECT_NEAR(f.Extent(text).advance, pillow, 1.0) << text;
    }
}

TEST(NativeFont, RendersCoverageInsideItsBounds) {
    font f("DejaVu Sans", 24);
    ASSERT_EQ(f.opened, 1);
    const std::string text = "Quarvelle fij";
    // The casts give every element the type int32_t, since a braced list in a range-for has to
    // deduce a single type.
    for (int32_t flags :
         {int32_t(0), int32_t(FONTSTYLE_ANTIALIAS), FONTSTYLE_UNDERLINED | FONTSTYLE_ANTIALIAS,
          int32_t(FONTSTYLE_BOLD), FONTSTYLE_ITALIC | FONTSTYLE_ANTIALIAS}) {
        SCOPED_TRACE(flags);
        plane p(300, 60);
        const int32_t x = 7, y = 9;
        ASSERT_EQ(Render(f, p, x, y, text, flags), 0);
        textextentinfo e = f.Extent(text, flags);
        EXPECT_EQ(e.height, f.info.height);
        std::vector<uint8_t> bytes = p.Bytes();
        int partial = 0, ink = 0;
        for (int32_t j = 0; j < p.height; j++)
            for (int32_t i = 0; i < p.width; i++) {
                uint8_t v = bytes[size_t(j) * p.width + i];
                if (!v) continue;
                ink++;
                partial += v != 255;
                // Extents are measured from the pen position on the baseline, while the plane
                // counts from its top left corner. With x = 7 and y = 9, the pixel in column 17 on
                // row 9 + baseline becomes (10, 0). Right and bottom are exclusive.
                int32_t bx = i - x, by = j - y - f.info.baseline;
                ASSERT_TRUE(bx >= e.left && bx < e.right && by >= e.top && by < e.bottom)
                    << i << "," << j << " outside " << e.left << " " << e.top << " " << e.right << " "
                    << e.bottom;
            }
        EXPECT_GT(ink, 100);
        // Partial coverage must appear with anti-aliasing and must be absent without it, where a
        // pixel is either 0 or 255.
        if (flags & FONTSTYLE_ANTIALIAS)
            EXPECT_GT(partial, 0);
        else
            EXPECT_EQ(partial, 0);
    }
    // The underline is ink below the baseline where the plain text ("ace" has no descender) has none.
    textextentinfo plain = f.Extent("ace"), underlined = f.Extent("ace", FONTSTYLE_UNDERLINED);
    // One row below the baseline is allowed, because round letters commonly overshoot it slightly.
    // The underline has to reach further down but still stay inside the line box.
    EXPECT_LE(plain.bottom, 1);
    EXPECT_GT(underlined.bottom, 1);
    EXPECT_LE(underlined.bottom, f.info.height - f.info.baseline);
    plane p(100, 40);
    ASSERT_EQ(Render(f, p, 0, 0, "ace", FONTSTYLE_UNDERLINED), 0);
    std::vector<uint8_t> bytes = p.Bytes();
    // Bottom is exclusive, so the last inked row is one less: a baseline of 20 and a bottom of 3
    // give row 22. The text starts at the origin and is not anti-aliased, so a pixel under the
    // first letter must be exactly 255.
    int32_t row = f.info.baseline + underlined.bottom - 1;
    EXPECT_EQ(bytes[size_t(row) * 100 + 3], 255);
}

TEST(NativeFont, ClipsToTheRectangleAndTheTarget) {
    font f("DejaVu Sans", 24);
    ASSERT_EQ(f.opened, 1);
    plane whole(200, 40), clipped(200, 40), missed(200, 40), edge(30, 10);
    ASSERT_EQ(Render(f, whole, 5, 3, "Quarvelle", FONTSTYLE_ANTIALIAS), 0);
    // The clip is x, y, width and height, not two corners: {20, 10, 30, 12} covers columns 20 to
    // 49 and rows 10 to 21. Clipping must not shift the glyphs, so the inside has to equal the
    // unclipped rendering.
    ASSERT_EQ(Render(f, clipped, 5, 3, "Quarvelle", FONTSTYLE_ANTIALIAS, {20, 10, 30, 12}), 0);
    std::vector<uint8_t> w = whole.Bytes(), c = clipped.Bytes();
    for (int32_t j = 0; j < 40; j++)
        for (int32_t i = 0; i < 200; i++) {
            bool inside = i >= 20 && i < 50 && j >= 10 && j < 22;
            ASSERT_EQ(c[size_t(j) * 200 + i], inside ? w[size_t(j) * 200 + i] : 0) << i << "," << j;
        }
    // A clip beyond the end of the text is not an error: the call returns 0 and the plane stays
    // empty.
    EXPECT_EQ(Render(f, missed, 5, 3, "Quarvelle", FONTSTYLE_ANTIALIAS, {150, 0, 40, 40}), 0);
    EXPECT_EQ(missed.Bytes(), std::vector<uint8_t>(200 * 40, 0));
    // With the clip at the plane's origin the coverage goes straight into the plane: the same result as the
    // copy through a buffer, placed at (x, y), replacing what the line box covered before.
    plane direct(200, 40), copied(200, 40);
    // The fill value makes an untouched pixel (0x77) distinguishable from one overwritten with
    // zero coverage.
    for (plane *q : {&direct, &copied})
        memset(reinterpret_cast<void *>(QueryBitMapAttr(q->bitmap, BMATTR_ALPHAMEMORY)), 0x77,
               size_t(QueryBitMapAttr(q->bitmap, BMATTR_PLANEBYTESPERROW)) * 40);
    ASSERT_EQ(Render(f, direct, 5, 3, "Quarvelle fij", FONTSTYLE_ANTIALIAS, {0, 0, 200, 40}), 0);
    // This clip leaves out only row 0 and column 0. The line box starts at (5, 3) and touches
    // neither, so both routes must produce identical planes.
    ASSERT_EQ(Render(f, copied, 5, 3, "Quarvelle fij", FONTSTYLE_ANTIALIAS, {1, 1, 199, 39}), 0);
    EXPECT_EQ(direct.Bytes(), copied.Bytes());
    EXPECT_EQ(direct.Bytes()[0], 0x77) << "outside the line box";
    // Text running off a small target and placed at negative positions stays inside it.
    EXPECT_EQ(Render(f, edge, -6, -4, "Quarvelle", FONTSTYLE_ANTIALIAS), 0);
    // A 1-bit mask takes every covered pixel, anti-aliased or not.
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 200, 40, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASKMEMORY));
    long stride = QueryBitMapAttr(mask, BMATTR_BYTESPERROW);
    textcliprectinfo all = {0, 0, 200, 40};
    for (int32_t flags : {int32_t(0), int32_t(FONTSTYLE_ANTIALIAS)}) {
        SCOPED_TRACE(flags);
        // Cleared for each pass, so that bits from the previous flags cannot count as ink of this
        // one.
        memset(bits, 0, size_t(stride) * 40);
        ASSERT_EQ(RenderNativeText(&f.info, mask, 5, 3, "Quarvelle", 9, flags, -1, &all), 0);
        plane coverage(200, 40);
        ASSERT_EQ(Render(f, coverage, 5, 3, "Quarvelle", flags), 0);
        std::vector<uint8_t> a = coverage.Bytes();
        // Mask pixels are packed with the leftmost in the highest bit: column 10 is in byte 1,
        // shifted right by 5. A bit must be set wherever coverage is not zero, however faint.
        for (int32_t j = 0; j < 40; j++)
            for (int32_t i = 0; i < 200; i++)
                ASSERT_EQ((bits[j * stride + i / 8] >> (7 - i % 8)) & 1, a[size_t(j) * 200 + i] ? 1 : 0)
                    << i << "," << j;
    }
    FreeMaskBitMap(mask);
    // A colour is blended onto a pixel bitmap through the coverage: full coverage gives the colour, none
    // leaves the pixel, partial coverage mixes the two.
    bitmapinfo *pixels = AllocPixelBitMap(200, 40, 0, nullptr);
    ASSERT_NE(pixels, nullptr);
    // The pixels are read before drawing, so the comparison does not depend on what a new bitmap
    // contains. Both arrays belong to the test and are released with FreeMemory.
    uint32_t *before = ReadBitMapARGB(pixels, 0, 0, 200, 40, LOCKF_READ);
    ASSERT_EQ(RenderNativeText(&f.info, pixels, 5, 3, "Quarvelle", 9, FONTSTYLE_ANTIALIAS, 0xFF8000, &all),
              0);
    uint32_t *after = ReadBitMapARGB(pixels, 0, 0, 200, 40, LOCKF_READ);
    plane coverage(200, 40);
    ASSERT_EQ(Render(f, coverage, 5, 3, "Quarvelle", FONTSTYLE_ANTIALIAS), 0);
    std::vector<uint8_t> a = coverage.Bytes();
    for (size_t i = 0; i < a.size(); i++) {
        // The top byte is masked off, so only the three colour channels are compared.
        uint32_t was = before[i] & 0xFFFFFF, now = after[i] & 0xFFFFFF;
        if (a[i] == 0) {
            ASSERT_EQ(now, was) << i;
        } else if (a[i] == 255) {
            ASSERT_EQ(now, 0xFF8000u) << i;
        }
    }
    FreeMemory(before);
    FreeMemory(after);
    FreePixelBitMap(pixels);
}

TEST(NativeFont, RebuildsOnceWhenTheScaleChanges) {
    font f("DejaVu Sans", 20);
    ASSERT_EQ(f.opened, 1);
    double size;
    int32_t builds, derived;
    int32_t advance = f.Extent("Quarvelle").advance;
    f.Extent("Quarvelle", FONTSTYLE_BOLD);
    f.Extent("Quarvelle", FONTSTYLE_ITALIC);
    GetNativeFontState(&f.info, &size, &builds, &derived);
    // Three measurements in three styles cost one build; bold and italic each add one derived
    // face.
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(derived, 2);
    // The scale is written into the record first, and the call then makes the engine take it up.
    f.info.scalex = 2.0;
    SetNativeFontScale(&f.info);
    EXPECT_NEAR(f.Extent("Quarvelle").advance, 2 * advance, 1);
    GetNativeFontState(&f.info, &size, &builds, &derived);
    EXPECT_EQ(builds, 2);
    // The faces derived at the old scale are gone, and the plain measurement in between did not
    // need new ones.
    EXPECT_EQ(derived, 0);
    plane p(400, 40);
    ASSERT_EQ(Render(f, p, 0, 0, "Quarvelle", FONTSTYLE_ANTIALIAS), 0);
    GetNativeFontState(&f.info, &size, &builds, &derived);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(HasNativeFontStyle(), 1);
    EXPECT_EQ(GetNativeFontKerning(&f.info, "AV"), 0);
}

TEST(NativeFont, LinkedFontFileRendersLikeTheFamily) {
    // Both fonts are fitted to a line height of 22, so equal height and baseline also show that
    // the fit reads the same metrics from inside a host file as from the font file itself.
    font named("DejaVu Sans", 22), linked(LinkedFont(FcMatch("DejaVu Sans")), 22);
    ASSERT_EQ(named.opened, 1);
    ASSERT_EQ(linked.opened, 1);
    EXPECT_EQ(linked.info.height, named.info.height);
    EXPECT_EQ(linked.info.baseline, named.info.baseline);
    for (int32_t flags : {int32_t(FONTSTYLE_ANTIALIAS), int32_t(FONTSTYLE_UNDERLINED)}) {
        plane a(300, 40), b(300, 40);
        ASSERT_EQ(Render(named, a, 3, 4, "Quarvelle Player", flags), 0);
        ASSERT_EQ(Render(linked, b, 3, 4, "Quarvelle Player", flags), 0);
        EXPECT_EQ(a.Bytes(), b.Bytes()) << flags;
    }
}

}  // namespace
}  // namespace qv
