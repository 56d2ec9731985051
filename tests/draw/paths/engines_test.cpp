// Paths and engines: what a plug-in engine is handed (the request records byte for byte, with the origin
// pairs of its convention), engines of the foreign convention, and text in paths with its font handles.
#include <cstring>
#include <string>
#include <vector>

#include "draw/paths/pathrender.h"
#include "draw/text/textlib.h"
#include "draw/text/textsettings.h"
#include "draw/vector/vectorengine.h"
#include "images/brushlib.h"
#include "kernel/eventqueue.h"
#include "kernel/hooks.h"
#include "records/fontinfo.h"
#include "system/string/encoding.h"
#include "system/string/stringlib.h"
#include "tests/draw/paths/pathfixture.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

using calltest::value;

// A plug-in engine that records what it is handed. Its extents are those of the square (10, 10)-(20, 20)
// moved by the request's offset; it draws full coverage.
struct fakeengine {
    static inline std::vector<std::vector<uint8_t>> extents, draws;
    static inline std::vector<enginestyleinfo> styles;  // of the extents requests
    static inline int fonts = 0;
    static inline char face;

    static void Extents(pathextentsinfo *r) {
        extents.emplace_back(reinterpret_cast<uint8_t *>(r), reinterpret_cast<uint8_t *>(r) + 80);
        styles.push_back(*r->style);
        r->minx = 10 + r->tx, r->miny = 10 + r->ty, r->maxx = 20 + r->tx, r->maxy = 20 + r->ty;
    }
    static int32_t Draw(drawpathinfo *r) {
        draws.emplace_back(reinterpret_cast<uint8_t *>(r), reinterpret_cast<uint8_t *>(r) + 96);
        for (int32_t y = 0; y < r->drawheight; y++)
            std::memset(r->buffer + static_cast<size_t>(y) * r->modulo, 255,
                        static_cast<size_t>(r->drawwidth));
        return 1;
    }
    static void *Font(void *) {
        fonts++;
        return &face;
    }
};

template <typename T>
T At(const std::vector<uint8_t> &bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

class Engines : public PathTest {
  protected:
    void SetUp() override {
        PathTest::SetUp();
        fake = {};
        fake.name = "Fake Vector Engine";
        fake.modulename = "fake";
        fake.capabilities = PLUGINCAPS_VECTOR;
        *VectorEngineFuncs(&fake) = {fakeengine::Extents, fakeengine::Draw, nullptr, nullptr,
                                     fakeengine::Font,    nullptr,          nullptr, nullptr};
        SetLoadedPlugins({&fake});
        fakeengine::extents.clear(), fakeengine::draws.clear(), fakeengine::styles.clear();
        fakeengine::fonts = 0;
    }
    void TearDown() override {
        SetLoadedPlugins({});
        PathTest::TearDown();
    }
    plugininfo fake;
};

TEST_F(Engines, PluginEnginesGetTheRequestRecordsOfTheirConvention) {
    VectorStyle.linejoin = JOINROUND, VectorStyle.linecap = CAPSQUARE, VectorStyle.miterlimit = 3;
    GetDrawStyle()->formstyle = FORMSTYLE_ANTIALIAS;
    MakeSquare(1);
    for (uint32_t convention : {0u, 1u}) {
        SetPluginCapabilityFlags(&fake, PLUGINCAPS_VECTOR, convention);
        ASSERT_EQ(Call("SetVectorEngine", {"FAKE"}), 0);
        EXPECT_EQ(CurrentVectorEngine, &fake);
        fakeengine::extents.clear(), fakeengine::draws.clear(), fakeengine::styles.clear();
        Clear();
        // Turned a quarter about the square's corner: the pivot is the fill extents' lower corner (10, 10).
        ASSERT_EQ(Call("DrawPath", {1, 100, 50, 0xFFFFFF, value::Table({{"rotate", 90}})}), 0);
        ASSERT_FALSE(fakeengine::extents.empty());
        const std::vector<uint8_t> &e = fakeengine::extents[0];
        const enginestyleinfo *style = &fakeengine::styles[0];
        EXPECT_EQ(style->join, JOINROUND);
        EXPECT_EQ(style->cap, CAPSQUARE);
        EXPECT_EQ(style->antialias, 1);
        EXPECT_EQ(style->miterlimit, 3);
        EXPECT_EQ(At<int32_t>(e, 16), 1);  // filled
        EXPECT_EQ(At<int32_t>(e, 20), 1);
        ASSERT_EQ(fakeengine::draws.size(), 1u);
        const std::vector<uint8_t> &d = fakeengine::draws[0];
        EXPECT_EQ(At<int32_t>(d, 16), 1);
        EXPECT_EQ(At<int32_t>(d, 24), 0);
        EXPECT_GE(At<int32_t>(d, 40), 10);  // modulo
        EXPECT_EQ(At<int32_t>(d, 44), 10);
        EXPECT_EQ(At<int32_t>(d, 48), 10);
        const std::vector<double> origins = {At<double>(d, 56), At<double>(d, 64), At<double>(d, 72),
                                             At<double>(d, 80)};
        if (convention)
            EXPECT_EQ(origins, (std::vector<double>{0, 0, 10, 10}));
        else
            EXPECT_EQ(origins, (std::vector<double>{10, 10, 0, 0}));
        EXPECT_EQ(LitBounds(), (bounds{110, 60, 119, 69}));
    }
    // Untransformed, both conventions hand (0, 0) and the extents' lower corner.
    for (uint32_t convention : {0u, 1u}) {
        SetPluginCapabilityFlags(&fake, PLUGINCAPS_VECTOR, convention);
        fakeengine::draws.clear();
        ASSERT_EQ(Call("DrawPath", {1, 100, 50, 0xFFFFFF}), 0);
        ASSERT_EQ(fakeengine::draws.size(), 1u);
        const std::vector<uint8_t> &d = fakeengine::draws[0];
        EXPECT_EQ(
            (std::vector<double>{At<double>(d, 56), At<double>(d, 64), At<double>(d, 72), At<double>(d, 80)}),
            (std::vector<double>{0, 0, 10, 10}));
    }
}

// A name finds the plug-in file with or without its ".qvp", in any case; other plug-ins are not engines.
TEST_F(Engines, EnginesAreFoundByFileName) {
    for (const char *listed : {"fake.qvp", "Fake"})
        for (const char *asked : {"FAKE", "fake.QVP"}) {
            fake.modulename = listed;
            CurrentVectorEngine = nullptr;
            EXPECT_EQ(Call("SetVectorEngine", {asked}), 0) << listed << " " << asked;
            EXPECT_EQ(CurrentVectorEngine, &fake);
        }
    EXPECT_EQ(Call("SetVectorEngine", {"fak"}), ERR_FINDPLUGIN);
    fake.capabilities = 4;
    EXPECT_EQ(Call("SetVectorEngine", {"fake"}), ERR_FINDPLUGIN);
}

TEST_F(Engines, ForeignEnginesAreNeverCalled) {
    fake.convention = 2;
    MakeSquare(1);
    ASSERT_EQ(Call("SetVectorEngine", {"fake.QVP"}), 0);
    EXPECT_EQ(Call("DrawPath", {1, 100, 50, 0xFFFFFF}), ERR_EMPTYPATH);
    std::vector<value> e;
    ASSERT_EQ(Call("GetPathExtents", {1}, &e), 0);
    EXPECT_EQ(e, (std::vector<value>{0, 0, 0, 0}));
    EXPECT_TRUE(fakeengine::extents.empty());
    EXPECT_TRUE(fakeengine::draws.empty());
    EXPECT_EQ(LitBounds(), (bounds{-1, -1, -1, -1}));
}

// A vector brush of two real paths, anti-aliased, drawn again at twice its size: its summed coverage is
// that of the shapes' areas at twice the size within 1 %.
TEST_F(PathTest, VectorBrushesOfPathsScaleByRedrawing) {
    InitLibrary(InitBrushLibrary);
    GetDrawStyle()->formstyle = FORMSTYLE_ANTIALIAS;  // paths keep the style they were started with
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 10, 10}), 0);
    ASSERT_EQ(Call("StartPath", {2}), 0);
    ASSERT_EQ(Call("AddCircleToPath", {2, 8, 8, 8}), 0);
    ASSERT_EQ(Call("ClosePath", {2}), 0);
    const value table = value::Array({value::Table({{"id", 1}, {"x", 0}, {"y", 0}, {"color", 0xFFFFFF}}),
                                      value::Table({{"id", 2}, {"x", 30}, {"y", 0}, {"color", 0xFFFFFF}})});
    EXPECT_EQ(Call("PathToBrush", {1, value::Array({1})}), ERR_TABEXPECTED3);
    EXPECT_EQ(Call("PathToBrush", {1, value::Array({value::Table({{"x", 1}})})}), ERR_MISSINGFIELD);
    EXPECT_EQ(Call("PathToBrush", {1, value::Array({})}), ERR_EMPTYTABLE);
    EXPECT_EQ(Call("PathToBrush", {1, value::Array({value::Table({{"id", 5}})})}), ERR_FINDPATH);
    ASSERT_EQ(Call("PathToBrush", {1, table}), 0);
    ASSERT_EQ(Call("FreePath", {1}), 0);  // the brush keeps its own copies
    ASSERT_EQ(Call("ScaleBrush", {1, 92, 32}), 0);
    std::vector<value> words;
    ASSERT_EQ(Call("BrushToRGBArray", {1}, &words), 0);
    ASSERT_EQ(words.size(), 1u);
    ASSERT_EQ(words[0].fields.size(), 92u * 32u);
    double ours = 0;
    for (const auto &[key, word] : words[0].fields)
        ours += static_cast<double>(static_cast<uint32_t>(word.number) >> 24);
    const double theirs = 4 * (100 + 64 * 3.141592653589793) * 255;
    EXPECT_NEAR(ours, theirs, theirs / 100);
    FreeBrushLibrary(vm);
}

// Paths away from the origin: the brush holds each path's picture from its own corner on, at the entry's
// place, also when it is drawn again at another size.
TEST_F(PathTest, VectorBrushesHoldPathsAwayFromTheOriginWhole) {
    InitLibrary(InitBrushLibrary);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 5, 3, 10, 4}), 0);
    const value table = value::Array({value::Table({{"id", 1}, {"x", 0}, {"y", 0}, {"color", 0xFFFFFF}}),
                                      value::Table({{"id", 1}, {"x", 12}, {"y", 0}, {"color", 0xFFFFFF}})});
    ASSERT_EQ(Call("PathToBrush", {1, table}), 0);
    // Columns covered, row by row, as "#" and ".".
    auto covered = [&](int32_t width, int32_t height) {
        std::vector<value> words;
        EXPECT_EQ(Call("BrushToRGBArray", {1}, &words), 0);
        std::string rows;
        if (words.size() != 1 || words[0].fields.size() != size_t(width * height)) return rows;
        for (int32_t i = 0; i < width * height; i++) {
            const auto word = static_cast<uint32_t>(words[0].fields[size_t(i)].second.number);
            rows += (word >> 24) == 255 ? '#' : (word >> 24) == 0 ? '.' : '?';
            if (i % width == width - 1) rows += '\n';
        }
        return rows;
    };
    std::string row = std::string(10, '#') + ".." + std::string(10, '#') + "\n", picture;
    for (int i = 0; i < 4; i++) picture += row;
    EXPECT_EQ(covered(22, 4), picture);
    ASSERT_EQ(Call("ScaleBrush", {1, 44, 8}), 0);
    row = std::string(20, '#') + "...." + std::string(20, '#') + "\n", picture.clear();
    for (int i = 0; i < 8; i++) picture += row;
    EXPECT_EQ(covered(44, 8), picture);
    FreeBrushLibrary(vm);
}

class TextPaths : public Engines {
  protected:
    void SetUp() override {
        Engines::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        InitLibrary(InitStringLibrary);
        InitLibrary(InitTextLibrary);
        ASSERT_EQ(OpenDefaultFont(vm), 0);
        ResetDefaultStringEncoding();
    }
    void TearDown() override {
        FreeVectorGraphicsLibrary(vm);
        FreeTextLibrary(vm);
        FreeEventQueue(vm);
        Engines::TearDown();
    }
    // Path id: a MoveTo to (10, 40) and the text.
    void MakeText(int id, const char *text) {
        ASSERT_EQ(Call("StartPath", {id}), 0);
        ASSERT_EQ(Call("MoveTo", {id, 10, 40}), 0);
        ASSERT_EQ(Call("AddTextToPath", {id, text}), 0);
    }
    uint64_t TextHandle(int id) {
        vectorpathinfo *path = nullptr;
        const qvidinfo q{id, nullptr};
        EXPECT_EQ(FindPath(&q, &path), 0);
        uint64_t h = 0;
        std::memcpy(&h, path->buffer + 24 + 4, sizeof h);  // the Text command follows the 24-byte MoveTo
        return h;
    }
};

TEST_F(TextPaths, TextNeedsTheInbuiltFontEngine) {
    ASSERT_EQ(Call("SetFont", {":::default_bitmap", 8}), 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    EXPECT_EQ(Call("AddTextToPath", {1, "Hi"}), ERR_VFONTTYPE);
    ASSERT_EQ(Call("SetFont", {":::default_sans", 30}), 0);
    EXPECT_EQ(Call("AddTextToPath", {1, "Hi", value::Table({{"encoding", 5}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(One("IsPathEmpty", {1}), value(1));
}

// Drawn text against the glyphs python3-freetype renders from the same Vera at the same size: the summed
// coverage agrees within 1 %.
TEST_F(TextPaths, DrawnTextMatchesFreeType) {
    ASSERT_EQ(Call("SetFont", {":::default_sans", 30}), 0);
    GetDrawStyle()->formstyle = FORMSTYLE_ANTIALIAS;
    MakeText(1, "Hg\xc3\xa9");
    ASSERT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    long ours = 0;
    for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
            ours += (Pixel(x, y) >> 8) & 0xFF;
    const std::string script =
        "import freetype\n"
        "f=freetype.Face('/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf')\n"
        "f.set_char_size(0,30*64,72,72)\n"
        "s=0\n"
        "for ch in 'Hg\\u00e9':\n"
        " f.load_glyph(f.get_char_index(ch),freetype.FT_LOAD_NO_BITMAP)\n"
        " f.glyph.render(freetype.FT_RENDER_MODE_NORMAL)\n"
        " s+=sum(f.glyph.bitmap.buffer)\n"
        "print(s)\n";
    const long theirs = std::stol(RunCommand("/usr/bin/python3 -c \"" + script + "\""));
    EXPECT_GT(theirs, 10000);
    EXPECT_LE(std::labs(ours - theirs), theirs / 100) << "ours " << ours << ", freetype " << theirs;
}

// A Text command keeps the handle of the engine it was made for; drawing with another engine gets that
// engine's handle for the same font once and reuses it. A handle of a freed font is refused.
TEST_F(TextPaths, HandlesFollowTheEngineAndRefuseFreedFonts) {
    ASSERT_EQ(Call("SetFont", {":::default_sans", 30}), 0);
    MakeText(1, "A");
    const uint64_t inbuilt = TextHandle(1);
    EXPECT_NE(inbuilt, 0u);
    SetPluginCapabilityFlags(&fake, PLUGINCAPS_VECTOR, 1);
    ASSERT_EQ(Call("SetVectorEngine", {"fake"}), 0);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
        EXPECT_EQ(TextHandle(1), reinterpret_cast<uintptr_t>(&fakeengine::face));
        EXPECT_EQ(fakeengine::fonts, 1);
    }
    ASSERT_EQ(Call("SetVectorEngine", {"default"}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(TextHandle(1), inbuilt);

    CloseFontCache();
    EXPECT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), ERR_VFONT);
    EXPECT_EQ(Call("GetPathExtents", {1}), ERR_VFONT);
    EXPECT_EQ(Call("NormalizePath", {1}), ERR_VFONT);
}

}  // namespace
}  // namespace qv
