// The text renderer: the tag language and the layout into runs on topaz (8-pixel cells, baseline 6),
// alignment and word wrap worked out by hand, the 1-bit rasteriser against pictures built here from the
// plain glyphs, and the font cache.
#include "draw/text/textrender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "draw/fonts/fontengine.h"
#include "draw/text/textinternal.h"
#include "draw/text/textlayers.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/registry.h"
#include "kernel/vm/vm.h"
#include "records/display.h"
#include "scene/layertransform.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

// A picture read back: W x H coverage (mask bit or alpha byte) and colours.
struct picture {
    int32_t w = 0, h = 0, xoffset = 0, yoffset = 0;
    std::vector<int32_t> cover;
    std::vector<uint32_t> rgb;
    bool hasalpha = false;
    int32_t At(int32_t x, int32_t y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : cover[size_t(y * w + x)];
    }
};

picture ReadPicture(const textoutputinfo &o) {
    picture p;
    p.w = o.width;
    p.h = o.height;
    p.xoffset = o.xoffset;
    p.yoffset = o.yoffset;
    p.hasalpha = o.alpha != nullptr;
    planeinfo plane = GetPlane(o.alpha ? o.alpha : o.mask);
    bitmaplockinfo lock{};
    EXPECT_TRUE(LockBitMapPixels(o.bitmap, LOCKF_READ, &lock));
    for (int32_t y = 0; y < p.h; y++)
        for (int32_t x = 0; x < p.w; x++) {
            p.cover.push_back(o.alpha ? plane.pixels[y * plane.bytesperrow + x]
                                      : (plane.pixels[y * plane.bytesperrow + x / 8] >> (7 - x % 8)) & 1);
            p.rgb.push_back(ReadLockedPixel(&lock, x, y) & 0xFFFFFF);
        }
    UnlockBitMapPixels(&lock);
    return p;
}

struct texttest : ::testing::Test {
    fontinfo *topaz = nullptr;
    vmstateinfo *vm = nullptr;
    void SetUp() override {
        ASSERT_EQ(InitFontEngines(&topaz), 0);
        vm = OpenVm();
        RegisterTextLayerTypes();
        const constantinfo rows[] = {{"RED", nullptr, 0xFF0000}, {"TITLE", "text", 0}, {nullptr, nullptr, 0}};
        RegisterConstants(vm, rows, 0);
    }
    void TearDown() override {
        CloseVm(vm);
        SetCurrentDisplay(nullptr);
        CloseFontCache();
        CloseFontEngines();
    }
    // Makes the display (layers on, its own output) and the BGPic record of that size current.
    static void DrawIntoLayers(displayarrayinfo &display, bgpicinfo &output, int32_t width, int32_t height) {
        display.layers = 1;
        display.outputkind = OUTPUT_DISPLAY;
        output.width = width;
        output.height = height;
        SetCurrentDisplay(&display);
        SetCurrentOutput(&output);
    }
    textiteminfo Item(const char *text) {
        textiteminfo item{};
        item.text = text;
        item.font = topaz;
        item.style = {TEXTSTYLE_NORMAL, 0xFFFFFF, 0x000000, 0x0000FF, 4, TEXTSHADOW_SOUTHEAST, 2};
        item.align = LEFT;
        return item;
    }
    // The runs as "text@x,y" with style bits and colour where they differ from plain white.
    std::string Runs(const textlayoutinfo &L) {
        std::string s;
        for (const textruninfo &r : L.runs) {
            if (!s.empty()) s += ' ';
            s += L.buffer.substr(size_t(r.start), size_t(r.length)) + "@" + std::to_string(r.x) + "," +
                 std::to_string(r.y);
            if (r.style.style != TEXTSTYLE_NORMAL) s += "/s" + std::to_string(r.style.style);
            if (r.style.colour != 0xFFFFFF) {
                char c[16];
                snprintf(c, sizeof c, "/c%06X", r.style.colour);
                s += c;
            }
        }
        return s;
    }
    int32_t Layout(textiteminfo &item, textlayoutinfo *L, int32_t raw = 0) {
        int32_t e = LayoutText(vm, &item, raw, 0, false, L);
        return e;
    }
    picture Render(textiteminfo item, int32_t *error = nullptr) {
        textoutputinfo out{};
        int32_t e = RenderText(vm, nullptr, nullptr, &item, TEXTKIND_OBJECT, 0, nullptr, nullptr, 0, &out);
        if (error) *error = e;
        EXPECT_EQ(item.wraptable, nullptr);  // a table recorded without a layer item is let go
        if (e) return {};
        picture p = ReadPicture(out);
        FreeTextOutput(&out);
        return p;
    }
};

TEST_F(texttest, TagsBecomeStyledRunsOrErrors) {
    struct row {
        const char *text;
        int32_t raw, error;
        const char *runs;
    };
    const row rows[] = {
        {"a[[b]]c", 0, 0, "a[b]c@0,0"},
        {"a]b", 0, ERR_TEXTSYNTAX, ""},
        {"a]b", 1, 0, "a]b@0,0"},
        {"[b]x", 1, 0, "[b]x@0,0"},
        {"[b]x[/b]y", 0, 0, "x@0,0/s3 y@8,0"},
        {"[b]x[ / B ]y", 0, 0, "x@0,0/s3 y@8,0"},
        {"[bold]x", 0, ERR_UNKTEXTFMT, ""},
        {"[q]x", 0, ERR_UNKTEXTFMT, ""},
        {"x[b", 0, ERR_SQBRACKETCLOSE, ""},
        {"[b x]y", 0, ERR_SQBRACKETCLOSE, ""},
        {"[color=$FF0000]a[color=$00FF00]b[/color]c[/color]d", 0, 0,
         "a@0,0/cFF0000 b@8,0/c00FF00 c@16,0/cFF0000 d@24,0"},
        {"[color=1]a[/color][/color]b", 0, ERR_TEXTSYNTAX, ""},
        {"[color]a", 0, ERR_TEXTARG, ""},
        {"[color=#RED]x", 0, 0, "x@0,0/cFF0000"},
        {"[color=#TITLE]x", 0, ERR_VALUEEXPECTED, ""},
        {"[color=\"1\"]x", 0, ERR_VALUEEXPECTED, ""},
        {"[color=0x80000000]x", 0, 0, "x@0,0/c80000000"},
        {"[shadow=0,65]x", 0, ERR_WRONGUSAGE, ""},
        {"[shadow=0,4,9]x", 0, 0, "x@0,0/s33"},
        {"[shadow]x", 0, 0, "x@0,0/s33"},
        {"[edge=0,9]x", 0, ERR_WRONGUSAGE, ""},
        {"[edge=0,8]x", 0, 0, "x@0,0/s65"},
        {"[i]a[/i]b c", 0, 0, "a@0,0/s5 b c@8,0"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        textiteminfo item = Item(r.text);
        textlayoutinfo L{};
        EXPECT_EQ(Layout(item, &L, r.raw), r.error);
        if (!r.error) {
            EXPECT_EQ(Runs(L), r.runs);
        }
        FreeTextItemTables(&item);
    }
}

TEST_F(texttest, ShadowAndEdgeValuesReachTheMargins) {
    textiteminfo item = Item("[shadow=$123456,5,9]x[edge=7,8]y");
    textlayoutinfo L{};
    ASSERT_EQ(Layout(item, &L), 0);
    ASSERT_EQ(L.runs.size(), 2u);
    const textruninfo &x = L.runs[0], &y = L.runs[1];
    EXPECT_EQ(x.style.shadowcolour, 0x123456u);
    EXPECT_EQ(x.style.shadowdir, 9);  // kept; drawn and measured as south-east
    EXPECT_EQ(x.metrics.effright, 5);
    EXPECT_EQ(x.metrics.effbottom, 5);
    EXPECT_EQ(x.metrics.efftop, 0);
    EXPECT_EQ(y.style.edgecolour, 7u);
    EXPECT_EQ(y.metrics.effleft, -8);
    EXPECT_EQ(y.metrics.effright, 8 + 5);
    FreeTextItemTables(&item);
}

TEST_F(texttest, AntialiasOnABitmapFontFailsBeforeDrawing) {
    textiteminfo item = Item("x");
    item.style.style |= TEXTSTYLE_ANTIALIAS;
    int32_t error = 0;
    Render(item, &error);
    EXPECT_EQ(error, ERR_ANTIALIAS);
    item = Item("a\xFF");
    item.encoding = 1;
    Render(item, &error);
    EXPECT_EQ(error, ERR_INVALIDUTF8);
}

TEST_F(texttest, WordWrapMovesWholeWordsAndRecordsThem) {
    struct row {
        const char *text;
        int32_t wrap;
        const char *runs;
        std::vector<int32_t> table;
    };
    const row rows[] = {
        // 32-pixel words: "cccc" would end at 112.
        {"aaaa bbbb cccc dddd", 100, "aaaa bbbb @0,0 cccc dddd@0,8", {2}},
        // An over-long word starts its own line and is not moved again; the next word cannot join it.
        {"xx yyyyyyyyyyyyyyy z", 100, "xx @0,0 yyyyyyyyyyyyyyy @0,8 z@0,16", {1, 2}},
        {"yyyyyyyyyyyyyyy", 100, "yyyyyyyyyyyyyyy@0,0", {}},
        // A style change inside the moved word splits its run at the word's start.
        {"aaaaaaaaaaaa b[b]cc", 100, "aaaaaaaaaaaa @0,0 b@0,8 cc@8,8/s3", {1}},
        {"aaaaaaaaaa[b]b bb[/b]c", 100, "aaaaaaaaaa@0,0 b @80,0/s3 bb@0,8/s3 c@16,8", {1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        textiteminfo item = Item(r.text);
        item.wrapwidth = r.wrap;
        textlayoutinfo L{};
        ASSERT_EQ(Layout(item, &L), 0);
        EXPECT_EQ(Runs(L), r.runs);
        EXPECT_EQ(std::vector<int32_t>(item.wraptable, item.wraptable + item.wrapcount), r.table);
        FreeTextItemTables(&item);
    }
    // The over-long word is cut at the wrap width.
    textiteminfo item = Item("yyyyyyyyyyyyyyy");
    item.wrapwidth = 100;
    picture p = Render(item);
    EXPECT_EQ(p.w, 100);
    // A given table forces its breaks, with no wrap width.
    int32_t table[] = {1, 3};
    item = Item("aa bb cc dd");
    item.wraptable = table;
    item.wrapcount = 2;
    textlayoutinfo L{};
    ASSERT_EQ(Layout(item, &L), 0);
    EXPECT_EQ(Runs(L), "aa @0,0 bb cc @0,8 dd@0,16");
}

TEST_F(texttest, AlignmentMovesLinesToTheRightColumn) {
    struct row {
        int32_t align;
        const char *text;
        int32_t wrap;
        const char *runs;
    };
    const row rows[] = {
        {RIGHT, "ab  \nabcd", 0, "ab@16,0 abcd@0,8"},
        {CENTER, "ab  \nabcd", 0, "ab@8,0 abcd@0,8"},
        {LEFT, "ab  \nabcd", 0, "ab  @0,0 abcd@0,8"},
        {LEFT, "[u]ab  [/u]\nabcd", 0, "ab@0,0/s9 abcd@0,8"},
        // A word longer than the wrap width keeps its start; the other lines align to the cut column.
        {RIGHT, "abcdefgh ab", 40, "abcdefgh@0,0 ab@24,8"},
        {CENTER, "abcdefgh ab", 40, "abcdefgh@0,0 ab@12,8"},
        // Justified: the first line is followed by another and ends on the right column; a line of one
        // word is never stretched.
        {JUSTIFIED, "aaaa bb cccccc dddddddd", 100, "aaaa@0,0 bb@48,0 cccccc@0,8 dddddddd@0,16"},
        // The last line is stretched only when its gaps grow by at most two spaces each.
        {JUSTIFIED, "aaaaaa\na b", 0, "aaaaaa@0,0 a@0,8 b@40,8"},
        {JUSTIFIED, "aaaaaaaaaa\na b", 0, "aaaaaaaaaa@0,0 a@0,8 b@16,8"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        textiteminfo item = Item(r.text);
        item.align = r.align;
        item.wrapwidth = r.wrap;
        textlayoutinfo L{};
        ASSERT_EQ(Layout(item, &L), 0);
        EXPECT_EQ(Runs(L), r.runs);
        FreeTextItemTables(&item);
    }
    // The widest line keeps its pixels: right-aligned one-line text equals left-aligned.
    textiteminfo left = Item("Wg"), right = Item("Wg");
    right.align = RIGHT;
    EXPECT_EQ(Render(left).cover, Render(right).cover);
    // So does an edged word cut at the wrap width: nothing of it is pushed out on the left.
    for (int32_t align : {RIGHT, CENTER}) {
        textiteminfo cut = Item("WWWWWW"), plain = Item("WWWWWW");
        cut.style.style = plain.style.style = TEXTSTYLE_EDGE;
        cut.wrapwidth = plain.wrapwidth = 20;
        cut.align = align;
        EXPECT_EQ(Render(cut).cover, Render(plain).cover) << align;
    }
}

// An anti-aliased line in the built-in TrueType engine is freetype-py's glyphs composed at the engine's
// pen steps (ftoracle.py), placed where the picture's offsets say.
TEST_F(texttest, AntialiasedLineMatchesFreeTypeComposition) {
    const int32_t size = 20;
    textiteminfo item = Item("Hello, World");
    ASSERT_EQ(OpenFontCached("bitstream vera sans", size, FONTENGINE_INBUILT, 1, 0, 0, &item.font), 0);
    item.style.style = TEXTSTYLE_NORMAL | TEXTSTYLE_ANTIALIAS;
    const picture p = Render(item);
    ASSERT_TRUE(p.hasalpha);
    std::istringstream oracle(RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/ftoracle.py "
                                         "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf " +
                                         std::to_string(size) + " 'Hello, World' compose"));
    std::string word;
    int32_t charsize = 0, baseline = 0, cw = 0, ch = 0;
    oracle >> word >> charsize >> word >> baseline >> cw >> ch;
    ASSERT_GT(cw, 0);
    int64_t expectedsum = 0, actualsum = 0, differing = 0;
    for (int32_t y = 0; y < ch; y++) {
        std::string row;
        oracle >> row;
        ASSERT_EQ(row.size(), size_t(2 * cw));
        for (int32_t x = 0; x < cw; x++) {
            const int32_t expected = std::stoi(row.substr(size_t(2 * x), 2), nullptr, 16);
            const int32_t actual = p.At(x - size - p.xoffset, y - p.yoffset);
            expectedsum += expected;
            differing += expected != actual;
        }
    }
    for (int32_t v : p.cover)
        actualsum += v;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(actualsum, expectedsum);  // nothing drawn outside the composed line
}

TEST_F(texttest, PrintJumpsToTabStopsAndMovesTheCursor) {
    displayarrayinfo display{};
    SetCurrentDisplay(&display);
    auto print = [&](const char *text, int32_t *error = nullptr) {
        textiteminfo item = Item(text);
        item.x = TEXT_ATCURSOR;
        item.cursorx = display.cursorx;
        item.cursory = display.cursory;
        item.leftmargin = 4;
        item.wrapwidth = 200;  // the right margin
        item.tabstops[0] = 24;
        item.tabstops[1] = 64;
        item.tabcount = 2;
        int32_t e = RenderText(vm, nullptr, nullptr, &item, TEXTKIND_PRINT, 0, nullptr, nullptr, 0, nullptr);
        if (error) *error = e;
        EXPECT_EQ(item.wraptable, nullptr);
        EXPECT_EQ(item.tabtable, nullptr);
    };
    display.cursorx = 4;
    print("ab");
    EXPECT_EQ(display.cursorx, 20);
    print("cd");
    EXPECT_EQ(display.cursorx, 36);
    EXPECT_EQ(display.cursory, 0);
    print("ef\ngh");
    EXPECT_EQ(display.cursorx, 4 + 16);
    EXPECT_EQ(display.cursory, 8);

    // Tabs: the next stop beyond the pen, none left: a new line.
    textiteminfo item = Item("a\tb\tc\td");
    item.leftmargin = 4;
    item.wrapwidth = 200;
    item.tabstops[0] = 24;
    item.tabstops[1] = 64;
    item.tabcount = 2;
    textlayoutinfo L{};
    ASSERT_EQ(LayoutText(vm, &item, 0, 0, true, &L), 0);
    EXPECT_EQ(Runs(L), "a@0,0 b@20,0 c@60,0 d@0,8");
    EXPECT_EQ(std::vector<int32_t>(item.tabtable, item.tabtable + item.tabtablecount),
              (std::vector<int32_t>{0, 1, -1}));
    FreeTextItemTables(&item);
    // Outside PRINT a tab is a space.
    item = Item("a\tb");
    textlayoutinfo T{};
    ASSERT_EQ(Layout(item, &T), 0);
    EXPECT_EQ(Runs(T), "a b@0,0");
    FreeTextItemTables(&item);
}

TEST_F(texttest, EmptyTextIsOneSpaceWide) {
    picture p = Render(Item(""));
    EXPECT_EQ(p.w, 8);
    EXPECT_EQ(p.h, 9);
    textiteminfo item = Item("");
    item.align = RIGHT;
    p = Render(item);
    EXPECT_EQ(p.w, 1);
    EXPECT_EQ(p.h, 8);
}

// Square dilation of a coverage picture by e, shifted by (dx, dy), onto a picture of size w x h whose
// origin lies (ox, oy) from the source's.
std::vector<int32_t> Dilate(const picture &src, int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t e,
                            int32_t dx, int32_t dy) {
    std::vector<int32_t> out(size_t(w * h), 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            for (int32_t j = -e; j <= e && !out[size_t(y * w + x)]; j++)
                for (int32_t i = -e; i <= e; i++)
                    if (src.At(x - ox - dx - i, y - oy - dy - j)) {
                        out[size_t(y * w + x)] = 1;
                        break;
                    }
    return out;
}

TEST_F(texttest, EdgeShadowBoldItalicAndTransparencyInOneBit) {
    picture plain = Render(Item("!"));
    int32_t columns = 0;
    for (int32_t x = 0; x < plain.w; x++) {
        bool any = false;
        for (int32_t y = 0; y < plain.h; y++)
            any |= plain.At(x, y) != 0;
        columns += any;
    }
    ASSERT_EQ(columns, 1);  // topaz "!" is one pixel wide

    // Edge 2: the glyph grown by two pixels on every side, the glyph itself in the text colour.
    textiteminfo item = Item("!");
    item.style.style |= TEXTSTYLE_EDGE;
    picture edged = Render(item);
    int32_t ox = plain.xoffset - edged.xoffset, oy = plain.yoffset - edged.yoffset;
    EXPECT_EQ(edged.xoffset, -2);
    std::vector<int32_t> ring = Dilate(plain, edged.w, edged.h, ox, oy, 2, 0, 0);
    EXPECT_EQ(edged.cover, ring);
    int32_t edgecolumns = 0;
    for (int32_t x = 0; x < edged.w; x++) {
        bool any = false;
        for (int32_t y = 0; y < edged.h; y++)
            any |= edged.At(x, y) != 0;
        edgecolumns += any;
    }
    EXPECT_EQ(edgecolumns, 5);
    for (int32_t y = 0; y < edged.h; y++)
        for (int32_t x = 0; x < edged.w; x++)
            if (edged.At(x, y)) {
                EXPECT_EQ(edged.rgb[size_t(y * edged.w + x)],
                          plain.At(x - ox, y - oy) ? 0xFFFFFFu : 0x0000FFu);
            }

    // With a south-east shadow of 4 the shadow is the outlined shape moved by (4, 4), under both.
    item.style.style |= TEXTSTYLE_SHADOW;
    item.style.shadowcolour = 0x00FF00;
    picture shadowed = Render(item);
    ASSERT_EQ(shadowed.w, edged.w + 4);
    std::vector<int32_t> moved = Dilate(plain, shadowed.w, shadowed.h, ox, oy, 2, 4, 4);
    std::vector<int32_t> outline = Dilate(plain, shadowed.w, shadowed.h, ox, oy, 2, 0, 0);
    for (int32_t y = 0; y < shadowed.h; y++)
        for (int32_t x = 0; x < shadowed.w; x++) {
            size_t k = size_t(y * shadowed.w + x);
            EXPECT_EQ(shadowed.cover[k], moved[k] | outline[k]);
            if (!shadowed.cover[k]) continue;
            uint32_t want = plain.At(x - ox, y - oy) ? 0xFFFFFF : outline[k] ? 0x0000FF : 0x00FF00;
            EXPECT_EQ(shadowed.rgb[k], want) << x << "," << y;
        }

    // Emulated bold is the glyph ORed one pixel to the right: one pixel wider.
    item = Item("!");
    item.style.style |= TEXTSTYLE_BOLD;
    picture bold = Render(item);
    EXPECT_EQ(bold.w, plain.w + 1);
    for (int32_t y = 0; y < bold.h; y++)
        for (int32_t x = 0; x < bold.w; x++)
            EXPECT_EQ(bold.At(x, y), plain.At(x, y) | plain.At(x - 1, y));

    // Italic: rows b - 1 and b - 2 stay, b - 3 and b - 4 move one right, row b one left (b = 6).
    item = Item("M");
    picture upright = Render(item);
    item.style.style |= TEXTSTYLE_ITALIC;
    picture slanted = Render(item);
    int32_t dx = upright.xoffset - slanted.xoffset;
    const int32_t shifts[8] = {2, 2, 1, 1, 0, 0, -1, -1};
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = -2; x < slanted.w; x++)
            EXPECT_EQ(slanted.At(x + dx + shifts[y], y), upright.At(x, y)) << "row " << y;

    // Transparency 128: an alpha plane holding 127 on text pixels and 0 elsewhere.
    item = Item("!");
    item.style.colour = 0x80FFFFFF;
    picture faint = Render(item);
    ASSERT_TRUE(faint.hasalpha);
    for (size_t k = 0; k < faint.cover.size(); k++)
        EXPECT_EQ(faint.cover[k], plain.cover[k] ? 127 : 0);
}

void WritePGM(const std::string &path, const picture &p) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P5 %d %d 255\n", p.w, p.h);
    for (int32_t v : p.cover)
        fputc(v, f);
    fclose(f);
}

picture ReadPGM(const std::string &path) {
    picture p;
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return p;
    EXPECT_EQ(fscanf(f, "P5 %d %d 255", &p.w, &p.h), 2);
    fgetc(f);
    for (int32_t k = 0; k < p.w * p.h; k++)
        p.cover.push_back(fgetc(f));
    fclose(f);
    return p;
}

TEST_F(texttest, AntialiasedTextAndSoftEdges) {
    fontinfo *vera = nullptr;
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 20, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    textiteminfo item = Item("Hello, World");
    item.font = vera;
    item.style.style |= TEXTSTYLE_ANTIALIAS;
    item.style.colour = 0xFFCC00;
    picture plain = Render(item);
    ASSERT_TRUE(plain.hasalpha);
    // The alpha is the engine's own coverage of the line, the pixels the colour wherever it is not 0.
    bitmapinfo *coverage = AllocAlphaBitMap(plain.w, plain.h, 1, nullptr, 0);
    ASSERT_EQ(RenderFontText(vera, coverage, nullptr, -plain.xoffset, 0, item.text,
                             int32_t(strlen(item.text)), FONTSTYLE_ANTIALIAS, 0, nullptr, -1),
              0);
    planeinfo c = GetPlane(coverage);
    int32_t inked = 0;
    for (int32_t y = 0; y < plain.h; y++)
        for (int32_t x = 0; x < plain.w; x++) {
            size_t k = size_t(y * plain.w + x);
            EXPECT_EQ(plain.cover[k], c.pixels[y * c.bytesperrow + x]);
            if (plain.cover[k]) {
                EXPECT_EQ(plain.rgb[k], 0xFFCC00u);
                inked++;
            }
        }
    FreeAlphaBitMap(coverage);
    EXPECT_GT(inked, 100);
    if (const char *dump = getenv("QV_TEXT_DUMP")) WritePGM(dump, plain);

    // Soft edges of sizes 8, 17 and 64 against the numpy reference; 64 reaches sums of over four million.
    char dir[] = "/tmp/qvsoftedge.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string base = dir;
    WritePGM(base + "/plain.pgm", plain);
    ASSERT_EQ(system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/text/softedge.py " + base +
                      "/plain.pgm " + base + " 8 17 64")
                         .c_str()),
              0);
    for (int32_t e : {8, 17, 64}) {
        SCOPED_TRACE(e);
        textiteminfo edged = item;
        edged.style.style |= TEXTSTYLE_EDGE;
        edged.style.edgesize = e;
        picture got = Render(edged);
        picture want = ReadPGM(base + "/edge" + std::to_string(e) + ".pgm");
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        EXPECT_EQ(got.cover, want.cover);
    }
    (void)system(("rm -rf '" + base + "'").c_str());
}

// The pixels of a brush (40 x 12 unless given) selected as the output after the text is drawn onto it.
std::vector<uint32_t> DrawOnBrush(vmstateinfo *vm, textiteminfo item, int32_t kind, uint32_t *background,
                                  int32_t *cursorx = nullptr, int32_t width = 40, int32_t height = 12) {
    displayarrayinfo display{};
    bgpicinfo output{};
    display.outputkind = OUTPUT_BRUSH;
    display.selectedbitmap = AllocPixelBitMap(width, height, 0, nullptr);
    bitmaplockinfo lock{};
    EXPECT_TRUE(LockBitMapPixels(display.selectedbitmap, 0, &lock));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            static_cast<uint32_t *>(lock.pixels)[y * lock.rowstride + x] = 0x102030;
    *background = ReadLockedPixel(&lock, 0, 0);
    UnlockBitMapPixels(&lock);
    output.width = width;
    output.height = height;
    display.cursorx = item.cursorx;
    SetCurrentDisplay(&display);
    SetCurrentOutput(&output);
    EXPECT_EQ(RenderText(vm, nullptr, nullptr, &item, kind, 0, nullptr, nullptr, 0, nullptr), 0);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    if (cursorx) *cursorx = display.cursorx;
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(LockBitMapPixels(display.selectedbitmap, LOCKF_READ, &lock));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            pixels.push_back(ReadLockedPixel(&lock, x, y));
    UnlockBitMapPixels(&lock);
    FreePixelBitMap(display.selectedbitmap);
    return pixels;
}

TEST_F(texttest, DirectAndGeneralPathsDrawTheSamePixels) {
    // Plain text takes the direct path; an empty tag sends the same text through the general path.
    textiteminfo direct = Item("Hi!"), general = Item("[b][/b]Hi!");
    direct.style.colour = general.style.colour = 0xFF0000;
    direct.x = general.x = 3;
    direct.y = general.y = 2;
    uint32_t background;
    std::vector<uint32_t> a = DrawOnBrush(vm, direct, TEXTKIND_OUT, &background);
    EXPECT_EQ(DrawOnBrush(vm, general, TEXTKIND_OUT, &background), a);
    // Both equal the text object's picture placed at (3, 2).
    direct.x = direct.y = 0;
    picture glyphs = Render(direct);
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 40; x++)
            EXPECT_EQ(a[size_t(y * 40 + x)], glyphs.At(x - 3, y - 2) ? 0xFF0000u : background)
                << x << "," << y;

    // PRINT at the cursor moves it the same way on both paths.
    direct = Item("ab");
    general = Item("[b][/b]ab");
    for (textiteminfo *item : {&direct, &general}) {
        item->x = TEXT_ATCURSOR;
        item->cursorx = 5;
        item->wrapwidth = 39;
    }
    int32_t cursor1 = 0, cursor2 = 0;
    a = DrawOnBrush(vm, direct, TEXTKIND_PRINT, &background, &cursor1);
    EXPECT_EQ(DrawOnBrush(vm, general, TEXTKIND_PRINT, &background, &cursor2), a);
    EXPECT_EQ(cursor1, 21);
    EXPECT_EQ(cursor2, 21);

    // Anti-aliased: the same blend within one step (letters whose boxes do not overlap: where they do,
    // the direct path blends each glyph in turn).
    fontinfo *vera = nullptr;
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 11, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    direct = Item("Hum");
    general = Item("[b][/b]Hum");
    for (textiteminfo *item : {&direct, &general}) {
        item->font = vera;
        item->style.style |= TEXTSTYLE_ANTIALIAS;
        item->style.colour = 0xFFE080;
        item->x = 2;
    }
    a = DrawOnBrush(vm, direct, TEXTKIND_OUT, &background);
    std::vector<uint32_t> b = DrawOnBrush(vm, general, TEXTKIND_OUT, &background);
    int32_t blended = 0;
    for (size_t k = 0; k < a.size(); k++) {
        for (int32_t shift : {0, 8, 16})
            EXPECT_LE(std::abs(int32_t(a[k] >> shift & 0xFF) - int32_t(b[k] >> shift & 0xFF)), 1) << k;
        blended += a[k] != background;
    }
    EXPECT_GT(blended, 20);
}

TEST_F(texttest, WrappedAntialiasedTextDrawnDirectlyKeepsThePicturesPixels) {
    // Wrapped lines are drawn straight onto the target: exactly the pixels of the composited picture, also
    // where glyphs of a line or of two lines meet, and cut at the brush's edges.
    fontinfo *vera = nullptr;
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 11, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    struct {
        const char *text;
        int32_t x, y, wrap;
    } cases[] = {{"The quick brown fox jumps over the lazy dog; AVA Wa fj", 2, 1, 70},
                 {"ffffffffffffff jjjjjjjj gjpqy T.Y. ]]brackets[[", -5, -4, 40},
                 {"words near the far corner of the brush", 80, 40, 110},
                 {"unbreakablewordlongerthanthewrap and more", 0, 0, 30}};
    for (const auto &c : cases) {
        std::string tagged = std::string("[b][/b]") + c.text;
        textiteminfo direct = Item(c.text), general = Item(tagged.c_str());
        for (textiteminfo *item : {&direct, &general}) {
            item->font = vera;
            item->style.style |= TEXTSTYLE_ANTIALIAS;
            item->style.colour = 0xFFE080;
            item->x = c.x;
            item->y = c.y;
            item->wrapwidth = c.wrap;
        }
        uint32_t background;
        std::vector<uint32_t> a = DrawOnBrush(vm, direct, TEXTKIND_OUT, &background, nullptr, 120, 60);
        EXPECT_EQ(DrawOnBrush(vm, general, TEXTKIND_OUT, &background, nullptr, 120, 60), a) << c.text;
        // The text reached a second line.
        EXPECT_TRUE(std::any_of(a.begin() + 120 * std::clamp(c.y + 16, 0, 59), a.end(), [&](uint32_t p) {
            return p != background;
        })) << c.text;
    }
}

TEST_F(texttest, WithLayersTheEdgeShadowAndTransparencyGoToTheLayer) {
    displayarrayinfo display{};
    bgpicinfo output{};
    DrawIntoLayers(display, output, 64, 32);
    textiteminfo item = Item("Hi");
    item.style.style |= TEXTSTYLE_EDGE | TEXTSTYLE_SHADOW;
    item.style.colour = 0x40FF0000;
    item.x = 5;
    item.y = 6;
    ASSERT_EQ(RenderText(vm, nullptr, nullptr, &item, TEXTKIND_OUT, 0, nullptr, nullptr, 0, nullptr), 0);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(CountLayers(&output), 1);
    const qvLayer *layer = output.layers.first;
    EXPECT_EQ(layer->type, LAYER_TEXTOUT);
    EXPECT_EQ(layer->border.on, 1);
    EXPECT_EQ(layer->border.size, 2);
    EXPECT_EQ(layer->shadow.on, 1);
    EXPECT_EQ(layer->transparency, 0x40);
    // The picture is the plain text: no edge or shadow margins, a mask rather than an alpha plane.
    const layeriteminfo *li = layer->base;
    EXPECT_EQ(li->drawnwidth, 16);
    EXPECT_EQ(li->x, 5);
    EXPECT_NE(li->mask, nullptr);
    EXPECT_EQ(li->alpha, nullptr);
    FreeAllLayers(vm, &output, 0);
}

// A text layer keeps its text: a new transform or display scale draws the glyphs again at that size rather
// than leaving the old picture.
TEST_F(texttest, TextLayersAreDrawnAgainForTheirTransformAndTheDisplayScale) {
    displayarrayinfo display{};
    bgpicinfo output{};
    DrawIntoLayers(display, output, 200, 100);
    for (int32_t kind : {TEXTKIND_OUT, TEXTKIND_PRINT}) {
        textiteminfo item = Item("Hi");
        item.x = 5;
        item.y = 6;
        ASSERT_EQ(RenderText(vm, nullptr, nullptr, &item, kind, 0, nullptr, nullptr, 0, nullptr), 0);
        qvLayer *layer = output.layers.last;
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->base->typedata, nullptr);
        const int32_t width = layer->base->drawnwidth, height = layer->base->drawnheight;
        ASSERT_GT(width, 0);

        layer->T.matrix.m[0] = layer->T.matrix.m[3] = 2;
        ASSERT_EQ(RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH), 0);
        ASSERT_NE(layer->current, layer->base);
        EXPECT_EQ(layer->current->drawnwidth, 2 * width) << kind;
        EXPECT_EQ(layer->current->drawnheight, 2 * height) << kind;
        ASSERT_NE(layer->current->bitmap, nullptr);
        EXPECT_EQ(layer->current->bitmap->width, 2 * width);

        // The display at half scale: the current item is drawn again from the text at the transform's
        // size times the display's.
        display.scalex = display.scaley = 0.5;
        ASSERT_EQ(RebuildLayerGraphics(vm, layer, REBUILD_DISPLAY | REBUILD_NOREFRESH), 0);
        EXPECT_EQ(layer->current->drawnwidth, width) << kind;
        EXPECT_NE(layer->current, layer->unscaled);
        EXPECT_EQ(layer->unscaled->drawnwidth, 2 * width);
        display.scalex = display.scaley = 1;
        FreeTextItemTables(&item);
    }
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    FreeAllLayers(vm, &output, 0);
}

TEST_F(texttest, ColourFontsPaintTheirOwnPixels) {
    char pattern[] = "/tmp/qvtextfonts.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    ASSERT_EQ(
        system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/makebitmapfonts.py " + dir).c_str()), 0);
    fontpathinfo path{nullptr, dir.data()};
    FontPathList = &path;
    fontinfo *colour = nullptr;
    ASSERT_EQ(OpenFontCached("colour", 2, FONTENGINE_NATIVE, 1, 0, 0, &colour), 0);
    FontPathList = nullptr;
    ASSERT_EQ(colour->kind, FONTKIND_COLOURBITMAP);
    textiteminfo item = Item("A");
    item.font = colour;
    picture plain = Render(item);
    // The glyph's plane bits 1111 / 1001 in the font's red, whatever the text colour.
    const int32_t bits[2][4] = {{1, 1, 1, 1}, {1, 0, 0, 1}};
    for (int32_t y = 0; y < 2; y++)
        for (int32_t x = 0; x < 4; x++) {
            EXPECT_EQ(plain.At(x, y), bits[y][x]) << x << "," << y;
            if (bits[y][x]) {
                EXPECT_EQ(plain.rgb[size_t(y * plain.w + x)], 0xFF0000u);
            }
        }
    // An edge of 1 around it in the edge colour.
    item.style.style |= TEXTSTYLE_EDGE;
    item.style.edgesize = 1;
    picture edged = Render(item);
    EXPECT_EQ(edged.cover, Dilate(plain, edged.w, edged.h, 1, 1, 1, 0, 0));
    for (int32_t y = 0; y < edged.h; y++)
        for (int32_t x = 0; x < edged.w; x++)
            if (edged.At(x, y)) {
                EXPECT_EQ(edged.rgb[size_t(y * edged.w + x)], plain.At(x - 1, y - 1) ? 0xFF0000u : 0x0000FFu);
            }
    (void)system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(texttest, AFontThatDoesNotScaleHasItsPictureScaled) {
    textiteminfo item = Item("ab");
    transforminfo T{};
    T.matrix.m[0] = T.matrix.m[3] = 2;
    T.scalex = T.scaley = 2;
    textoutputinfo out{};
    ASSERT_EQ(RenderText(vm, nullptr, nullptr, &item, TEXTKIND_OBJECT, 0, &T, nullptr,
                         RENDERTEXT_LAYERITEM | RENDERTEXT_RETURN, &out),
              0);
    picture plain = Render(Item("ab")), scaled = ReadPicture(out);
    EXPECT_EQ(scaled.w, 2 * plain.w);
    EXPECT_EQ(scaled.h, 2 * plain.h);
    for (int32_t y = 0; y < scaled.h; y++)
        for (int32_t x = 0; x < scaled.w; x++)
            EXPECT_EQ(scaled.At(x, y), plain.At(x / 2, y / 2)) << x << "," << y;
    FreeTextOutput(&out);
    FreeTextItemTables(&item);
}

TEST_F(texttest, FontCacheSharesRequests) {
    fontinfo *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 20, FONTENGINE_INBUILT, 1, 0, 0, &a), 0);
    ASSERT_EQ(OpenFontCached("bitstream vera SANS", 20, FONTENGINE_INBUILT, 1, 0, 0, &b), 0);
    EXPECT_EQ(a, b);
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 21, FONTENGINE_INBUILT, 1, 0, 0, &c), 0);
    EXPECT_NE(a, c);
    EXPECT_STREQ(a->requestedname, "Bitstream Vera Sans");
    // A reused font comes back at scale 1 x 1.
    SetFontScale(a, 2, 2);
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 20, FONTENGINE_INBUILT, 1, 0, 0, &b), 0);
    EXPECT_EQ(b->scalex, 1);
    EXPECT_EQ(b->height, b->baseheight);
    // The symbolic sans name opens the built-in engine whatever engine is asked for.
    ASSERT_EQ(OpenFontCached(":::default_sans", 20, FONTENGINE_NATIVE, 1, 0, 0, &b), 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(OpenFontCached(":::default_bitmap", 8, FONTENGINE_NATIVE, 1, 1, 0, &b), ERR_WRONGUSAGE);
    EXPECT_EQ(OpenFontCached("fonts/topaz.font", 8, FONTENGINE_NATIVE, 1, 0, 0, &b), ERR_FONTPATH);
    // ".font" is dropped; a name the built-in engine cannot open is retried and cached under engine 0.
    ASSERT_EQ(OpenFontCached("topaz.font", 8, FONTENGINE_NATIVE, 1, 0, 0, &b), 0);
    EXPECT_STREQ(b->requestedname, "topaz");
    ASSERT_EQ(OpenFontCached("topaz", 8, FONTENGINE_INBUILT, 1, 0, 0, &c), 0);
    EXPECT_EQ(c, b);
    EXPECT_EQ(c->kind, FONTKIND_BITMAP);
}

TEST_F(texttest, AScaledLayerKeepsItsLineBreaks) {
    fontinfo *vera = nullptr;
    ASSERT_EQ(OpenFontCached("Bitstream Vera Sans", 16, FONTENGINE_INBUILT, 1, 0, 0, &vera), 0);
    textiteminfo item = Item("one two three four five six seven eight");
    item.font = vera;
    item.wrapwidth = 120;
    textoutputinfo out{};
    ASSERT_EQ(RenderText(vm, nullptr, nullptr, &item, TEXTKIND_OBJECT, 0, nullptr, nullptr,
                         RENDERTEXT_LAYERITEM, &out),
              0);
    FreeTextOutput(&out);
    ASSERT_NE(item.wraptable, nullptr);
    std::vector<int32_t> recorded(item.wraptable, item.wraptable + item.wrapcount);
    EXPECT_FALSE(recorded.empty());
    // At twice the scale the replayed table gives the same breaks.
    textiteminfo copy = item;
    transforminfo T{};
    T.matrix.m[0] = T.matrix.m[3] = 2;
    T.scalex = T.scaley = 2;
    textlayoutinfo L{};
    ASSERT_EQ(
        RenderText(vm, nullptr, nullptr, &copy, TEXTKIND_OBJECT, 0, &T, nullptr, RENDERTEXT_LAYERITEM, &out),
        0);
    EXPECT_EQ(std::vector<int32_t>(copy.wraptable, copy.wraptable + copy.wrapcount), recorded);
    EXPECT_EQ(vera->scalex, 1);  // the font scale is reset
    FreeTextOutput(&out);
    FreeTextItemTables(&item);
}

}  // namespace
}  // namespace qv
