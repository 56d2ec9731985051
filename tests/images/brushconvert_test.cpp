#include "images/brushconvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "draw/paths/pathrender.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/planes.h"
#include "graphics/sprites.h"
#include "images/bgpic.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "images/iconcommands.h"
#include "images/icons.h"
#include "images/mediarecords.h"
#include "images/vectorbrush.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/objecttypes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// Paths as the tests' path finder knows them: a filled rectangle of a size, what the renderer below draws.
struct testpathinfo {
    int32_t width, height;
};
constexpr testpathinfo TestPaths[] = {{50, 8}, {30, 4}, {4, 2}};

// The renderer's calls, with their matrices.
struct rendercallinfo {
    double matrix[4];
    int32_t width, height;
    void *engine;
};
std::vector<rendercallinfo> RenderCalls;
int EngineMarker;

int32_t FindTestPath(const qvidinfo *id, const uint8_t **commands, int32_t *length, const void **style) {
    if (id->handle || id->number < 1 || id->number > 3) {
        SetErrorNumber(id->number);
        return ERR_FINDPATH;
    }
    *commands = reinterpret_cast<const uint8_t *>(&TestPaths[id->number - 1]);
    *length = sizeof(testpathinfo);
    *style = &TestPaths[id->number - 1];
    return 0;
}
void *CopyTestStyle(const void *style) {
    void *copy = AllocateMemory(sizeof(testpathinfo), 0);
    if (copy) std::memcpy(copy, style, sizeof(testpathinfo));
    return copy;
}
void FreeTestStyle(void *style) {
    FreeMemory(style);
}
void *TestEngine() {
    return &EngineMarker;
}
// Fills the box of the path's rectangle under the matrix with the colour, exactly: what a path renderer
// gives for a rectangle on whole pixels.
int32_t RenderTestPath(vmstateinfo *, int32_t, int32_t, uint32_t colour, const void *,
                       const uint8_t *commands, int32_t length, void *engine, const double m[4],
                       pathrenderinfo *out) {
    testpathinfo path;
    if (length != sizeof path) return ERR_WRONGUSAGE;
    std::memcpy(&path, commands, sizeof path);
    const auto w =
        static_cast<int32_t>(std::lround(std::fabs(m[0]) * path.width + std::fabs(m[2]) * path.height));
    const auto h =
        static_cast<int32_t>(std::lround(std::fabs(m[1]) * path.width + std::fabs(m[3]) * path.height));
    RenderCalls.push_back({{m[0], m[1], m[2], m[3]}, w, h, engine});
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFF000000u | colour);
    *out = {};
    if (int error = CreateBitMapFromARGB(pixels.data(), -1, w, h, w * 4, ARGBF_ALPHA, &out->bitmap, nullptr,
                                         &out->alpha))
        return error;
    out->width = w, out->height = h;
    return 0;
}
constexpr brushsourceopsinfo TestSources = {nullptr,    FindTestPath,   CopyTestStyle,       FreeTestStyle,
                                            TestEngine, RenderTestPath, TransformPointBounds};

// The vector-graphics library's command, as it will register it.
constexpr commandinfo PathCommands[] = {{"PathToBrush", PathToBrushCommand}, {nullptr, nullptr}};
int InitPathCommands(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, PathCommands, 0);
    return 0;
}

bitmapinfo *Picture(const std::vector<uint32_t> &pixels, int32_t width, int32_t height) {
    bitmapinfo *bitmap = nullptr;
    EXPECT_EQ(CreateBitMapFromARGB(pixels.data(), -1, width, height, width * 4, 0, &bitmap, nullptr, nullptr),
              0);
    return bitmap;
}

class BrushConversions : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        ASSERT_EQ(InitDisplayRecords(), 0);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitIconLibrary);
        InitLibrary(InitPathCommands);
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        SetBrushSourceOps(&TestSources);
        RenderCalls.clear();
    }
    void TearDown() override {
        FreeIconLibrary(vm);
        FreeBrushLibrary(vm);
        FreeBGPicLibrary(vm);
        SetBrushSourceOps(nullptr);
        AnimList = nullptr;
        SpriteList = nullptr;
        FreeObjectTypes();
        FreeDisplayRecords();
        CallTest::TearDown();
    }

    // Width x height pixels, each different, with varying alpha.
    static std::vector<uint32_t> Pixels(int32_t width, int32_t height, uint32_t seed) {
        std::vector<uint32_t> words;
        for (int32_t i = 0; i < width * height; i++)
            words.push_back(((seed * 0x9E3779B9u + uint32_t(i) * 0x01030507u) & 0xFFFFFF) |
                            uint32_t(i * 37 % 256) << 24);
        return words;
    }
    void Brush(int32_t number, int32_t width, int32_t height, uint32_t seed) {
        value table = value::Array({});
        int i = 0;
        for (uint32_t w : Pixels(width, height, seed))
            table.fields.emplace_back(value(i++), value(double(w)));
        ASSERT_EQ(Call("RGBArrayToBrush", {number, table, width, height, 30}), 0);
    }
    std::vector<uint32_t> Array(const value &id) {
        std::vector<value> results;
        EXPECT_EQ(Call("BrushToRGBArray", {id}, &results), 0);
        std::vector<uint32_t> words;
        if (results.empty()) return words;
        for (const auto &[key, item] : results[0].fields)
            words.push_back(uint32_t(item.number));
        return words;
    }
    brushinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        brushinfo *b = nullptr;
        EXPECT_EQ(FindBrushRecord(vm, &id, &b, 0), 0) << number;
        return b;
    }
    // A path entry of a PathToBrush table.
    static value Path(int32_t id, int32_t x, int32_t y = 0, double colour = 0xFF0000) {
        return value::Table({{"id", id}, {"x", x}, {"y", y}, {"color", colour}});
    }
    // Row y of the brush's alpha bytes.
    std::vector<int> AlphaRow(int32_t number, int32_t y) {
        std::vector<int> row;
        const std::vector<uint32_t> words = Array(number);
        const int32_t width = Find(number)->width;
        for (int32_t x = 0; x < width; x++)
            row.push_back(int(words[size_t(y) * size_t(width) + size_t(x)] >> 24));
        return row;
    }
};

// Brushes, BGPics, icon entries and their selected pictures, anim and sprite frames become brushes of the
// same pixels; Nil gives a new automatic id.
TEST_F(BrushConversions, ObjectsBecomeBrushesOfTheirPixels) {
    Brush(1, 5, 3, 1);
    Brush(2, 5, 3, 2);
    const std::vector<uint32_t> one = Array(1), two = Array(2);
    ASSERT_EQ(Call("BrushToBGPic", {1, 7}), 0);
    ASSERT_EQ(Call("CreateIcon", {9, value::Array({value::Table({{"image", 1}, {"selimage", 2}})})}), 0);

    ASSERT_EQ(Call("ConvertToBrush", {BGPIC, 7, 10}), 0);
    EXPECT_EQ(Array(10), one);
    ASSERT_EQ(Call("ConvertToBrush", {BRUSH, 2, 11}), 0);
    EXPECT_EQ(Array(11), two);
    ASSERT_EQ(Call("ConvertToBrush", {ICON, 9, 12, 1}), 0);
    EXPECT_EQ(Array(12), one);
    ASSERT_EQ(Call("ConvertToBrush", {ICON, 9, 13, 1, 1}), 0);
    EXPECT_EQ(Array(13), two);
    ASSERT_EQ(Call("GetBrushLink", {14, BRUSH, 1}), 0);
    EXPECT_EQ(Array(14), one);
    // Converting again into a used id replaces that brush.
    ASSERT_EQ(Call("ConvertToBrush", {BRUSH, 1, 11}), 0);
    EXPECT_EQ(Array(11), one);

    std::vector<value> results;
    ASSERT_EQ(Call("ConvertToBrush", {BRUSH, 1, value::Nil()}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, VT_LIGHTUSERDATA);
    EXPECT_EQ(Array(results[0]), one);

    // An anim read from disk hands out a copy of its frame, which the conversion frees.
    const std::vector<uint32_t> frame1(6, 0xFF102030u), frame2(6, 0xFF405060u);
    animframeinfo frames[2] = {{Picture(frame1, 3, 2), nullptr, nullptr, 0},
                               {Picture(frame2, 3, 2), nullptr, nullptr, 0}};
    animinfo anim{};
    anim.header.type = ANIM;
    anim.header.id = {4, nullptr};
    anim.width = anim.sourcewidth = 3, anim.height = anim.sourceheight = 2;
    anim.framecount = 2, anim.frames = frames, anim.fromdisk = 1;
    LinkIndexedObject(ObjectListKey(&AnimList), &anim);
    ASSERT_EQ(Call("ConvertToBrush", {CONVERT_ANIM, 4, 15, 2}), 0);
    EXPECT_EQ(Array(15), frame2);

    bitmapinfo *spriteimages[1] = {frames[0].image}, *spritemasks[1] = {}, *spritealphas[1] = {};
    spriteinfo sprite{};
    sprite.header.type = SPRITE;
    sprite.header.id = {6, nullptr};
    sprite.width = 3, sprite.height = 2, sprite.framecount = 1;
    sprite.images = spriteimages, sprite.masks = spritemasks, sprite.alphas = spritealphas;
    LinkIndexedObject(ObjectListKey(&SpriteList), &sprite);
    EXPECT_EQ(Call("GetBrushLink", {16, CONVERT_SPRITE, 6}), 0);
    EXPECT_EQ(Array(16), frame1);
    UnlinkIndexedObject(ObjectListKey(&AnimList), &anim);
    UnlinkIndexedObject(ObjectListKey(&SpriteList), &sprite);
    FreePixelBitMap(frames[0].image);
    FreePixelBitMap(frames[1].image);
}

// What the conversions refuse, and that a refused conversion leaves no brush (but frees the target id).
TEST_F(BrushConversions, RefusedConversions) {
    Brush(1, 4, 4, 1);
    ASSERT_EQ(Call("CreateIcon", {9, value::Array({value::Table({{"image", 1}})})}), 0);
    animinfo anim{};
    anim.header.type = ANIM;
    anim.header.id = {4, nullptr};
    anim.width = anim.sourcewidth = anim.height = anim.sourceheight = 4;
    LinkIndexedObject(ObjectListKey(&AnimList), &anim);
    // kept: the target brush 2 survives (refused before it is freed).
    const struct {
        std::vector<value> args;
        int error;
        bool kept;
    } cases[] = {
        {{BRUSH, 2, 2}, ERR_WRONGUSAGE, true},
        {{BRUSH, 5, 2}, ERR_FINDBRUSH, false},
        {{BGPIC, 5, 2}, ERR_FINDBGPIC, false},
        {{CONVERT_ANIM, 4, 2, 0}, ERR_ANIMFRAME, false},
        {{CONVERT_ANIM, 4, 2, 1}, ERR_ANIMFRAME, false},  // an anim of no frames
        {{CONVERT_SPRITE, 6, 2}, ERR_FINDSPRITE, false},
        {{CONVERT_TEXTOBJECT, 3, 2}, ERR_FINDTEXTOBJECT, false},
        {{CONVERT_LAYER, 1, 2}, ERR_NOLAYERS, true},  // no display shows layers
        {{ICON, 9, 2, 2}, ERR_ICONENTRY, false},
        {{ICON, 9, 2, 1, 1}, ERR_WRONGUSAGE, false},  // the entry has no selected picture
        {{ICON, 8, 2}, ERR_FINDICON, false},
        {{5, 1, 2}, ERR_WRONGUSAGE, false},
    };
    for (const auto &c : cases) {
        Brush(2, 1, 1, 3);
        EXPECT_EQ(Call("ConvertToBrush", c.args), c.error) << c.args[0] << " " << c.args[1];
        qvidinfo two{2, nullptr};
        brushinfo *b = nullptr;
        EXPECT_EQ(FindBrushRecord(vm, &two, &b, 0), c.kept ? 0 : ERR_FINDBRUSH)
            << c.args[0] << " " << c.args[1];
    }
    EXPECT_EQ(Call("RasterizeBrush", {1}), ERR_WRONGUSAGE);
    UnlinkIndexedObject(ObjectListKey(&AnimList), &anim);
}

// A vector brush of paths: its size from the paths' places (a special position resolved against it),
// drawn again from the paths when it is scaled, and an ordinary raster brush once rasterised.
TEST_F(BrushConversions, VectorBrushesDrawTheirPathsAgain) {
    ASSERT_EQ(Call("ConvertToBrush", {CONVERT_VECTORPATH, value::Nil(), 1,
                                      value::Array({Path(1, 10), Path(2, RIGHT, 0, 0x0000FF)})}),
              0);
    brushinfo *b = Find(1);
    ASSERT_EQ(b->kind, BRUSHKIND_VECTOR);
    EXPECT_EQ(std::vector<int32_t>({b->width, b->height}), std::vector<int32_t>({60, 8}));
    auto *items = static_cast<vectorbrushiteminfo *>(b->vectoritems);
    ASSERT_NE(items, nullptr);
    ASSERT_NE(items->next, nullptr);
    EXPECT_EQ(items->next->x, 30);
    ASSERT_EQ(RenderCalls.size(), 2u);
    EXPECT_EQ(RenderCalls[0].engine, &EngineMarker);
    // Row 0: nothing left of the first path, the second drawn over it from x = 30.
    const std::vector<uint32_t> words = Array(1);
    EXPECT_EQ(words[9] >> 24, 0u);
    EXPECT_EQ(words[10], 0xFFFF0000u);
    EXPECT_EQ(words[29], 0xFFFF0000u);
    EXPECT_EQ(words[30], 0xFF0000FFu);
    EXPECT_EQ(words[60 * 5 + 30], 0xFFFF0000u);  // below the shorter second path

    // Twice the size: both paths drawn again at the doubled matrix, the edges on whole pixels.
    RenderCalls.clear();
    ASSERT_EQ(Call("ScaleBrush", {1, 120, 16}), 0);
    b = Find(1);
    EXPECT_EQ(std::vector<int32_t>({b->width, b->height, b->transformed}),
              std::vector<int32_t>({120, 16, 1}));
    ASSERT_EQ(RenderCalls.size(), 2u);
    for (const rendercallinfo &call : RenderCalls)
        EXPECT_EQ(std::vector<double>(call.matrix, call.matrix + 4), std::vector<double>({2, 0, 0, 2}));
    std::vector<int> row = AlphaRow(1, 15);
    EXPECT_EQ(std::vector<int>(row.begin() + 18, row.begin() + 22), std::vector<int>({0, 0, 255, 255}));
    EXPECT_EQ(Array(1)[60], 0xFF0000FFu);

    // A copy shares the paths; it can still draw them after the original is gone.
    ASSERT_EQ(Call("CopyBrush", {1, 2}), 0);
    ASSERT_EQ(Call("FreeBrush", {1}), 0);
    ASSERT_EQ(Call("ScaleBrush", {2, 60, 8}), 0);
    EXPECT_EQ(Find(2)->width, 60);

    // Rasterised, it is enlarged from its bitmap.
    ASSERT_EQ(Call("RasterizeBrush", {2}), 0);
    EXPECT_EQ(Find(2)->kind, BRUSHKIND_RASTER);
    RenderCalls.clear();
    ASSERT_EQ(Call("ScaleBrush", {2, 120, 16}), 0);
    EXPECT_TRUE(RenderCalls.empty());
    EXPECT_EQ(Find(2)->width, 120);
    EXPECT_EQ(Call("RasterizeBrush", {2}), ERR_WRONGUSAGE);
}

// A vector brush brought back to its own size and no turn after a scale or a turn is its paths as first
// drawn, not a corner of the scaled or turned picture, and no error.
TEST_F(BrushConversions, VectorBrushesComeBackFromTransforms) {
    ASSERT_EQ(Call("PathToBrush", {1, value::Array({Path(1, 10), Path(2, RIGHT, 0, 0x0000FF)})}), 0);
    const std::vector<uint32_t> natural = Array(1);
    const struct {
        const char *name;
        std::vector<value> args;
    } away[] = {{"ScaleBrush", {1, 120, 16}},
                {"ScaleBrush", {1, 30, 4}},
                {"RotateBrush", {1, 90}},
                {"TransformBrush", {1, 0.5, 0.5, -0.5, 0.5}}},
      back[] = {{"ScaleBrush", {1, 60, 8}}, {"TransformBrush", {1, 1, 0, 0, 1}}, {"RotateBrush", {1, 0}}};
    for (const auto &a : away)
        for (const auto &b : back) {
            ASSERT_EQ(Call(a.name, a.args), 0) << a.name;
            ASSERT_EQ(Call(b.name, b.args), 0) << a.name << " then " << b.name;
            EXPECT_EQ(Array(1), natural) << a.name << " then " << b.name;
        }
}

// A BGPic of a vector brush drawn again at another size keeps it transparent where no path reaches.
TEST_F(BrushConversions, ScaledVectorBGPicsKeepTheirTransparency) {
    ASSERT_EQ(Call("PathToBrush", {1, value::Array({Path(1, 10)})}), 0);
    ASSERT_EQ(Call("BrushToBGPic", {1, 2}), 0);
    ASSERT_EQ(Call("ScaleBGPic", {2, 120, 16}), 0);
    qvidinfo two{2, nullptr};
    bgpicinfo *b = nullptr;
    ASSERT_EQ(FindBGPic(vm, &two, &b, 0), 0);
    ASSERT_NE(b->basealpha, nullptr);
    EXPECT_EQ(b->alpha, b->basealpha);
    const planeinfo alpha = GetPlane(b->basealpha);
    for (int32_t y : {0, 15})
        EXPECT_EQ(std::vector<int>(alpha.pixels + y * alpha.bytesperrow + 18,
                                   alpha.pixels + y * alpha.bytesperrow + 22),
                  std::vector<int>({0, 0, 255, 255}))
            << y;
}

// A vector brush drawn again at a turn is black where no path reaches, never what the memory held before
// (freed brushes of a known colour are left behind first).
TEST_F(BrushConversions, VectorBrushesDrawnAgainAreBlackWhereNoPathReaches) {
    ASSERT_EQ(Call("PathToBrush", {1, value::Array({Path(1, 10), Path(2, RIGHT, 0, 0x0000FF)})}), 0);
    for (int32_t size = 40; size <= 120; size += 8) {
        ASSERT_EQ(Call("CreateBrush", {9, size, size / 2, 0xABCDEF}), 0);
        ASSERT_EQ(Call("FreeBrush", {9}), 0);
    }
    ASSERT_EQ(Call("RotateBrush", {1, 33}), 0);
    int32_t uncovered = 0;
    for (uint32_t word : Array(1))
        if (!(word >> 24)) {
            uncovered++;
            ASSERT_EQ(word, 0u);
        }
    EXPECT_GT(uncovered, 0);
}

// A colour's transparency byte thins the path's coverage; a special y is resolved like x.
TEST_F(BrushConversions, PathColourTransparencyAndSpecialY) {
    ASSERT_EQ(Call("GetBrushLink", {1, CONVERT_VECTORPATH,
                                    value::Array({Path(1, 0), Path(3, 0, BOTTOM, double(0x80112233u))})}),
              0);
    brushinfo *b = Find(1);
    EXPECT_EQ(static_cast<vectorbrushiteminfo *>(b->vectoritems)->next->y, 6);
    const std::vector<uint32_t> words = Array(1);
    EXPECT_EQ(words[0], 0xFF000000u | 0xFF0000u);
    // 0x80 transparency over the opaque first path: the colour blended about half way, still opaque.
    const uint32_t blended = words[50 * 7];
    EXPECT_EQ(blended >> 24, 255u);
    EXPECT_NEAR(int((blended >> 16) & 0xFF), (0xFF * 0x80 + 0x11 * 0x7F) / 255, 2);
}

// A path placed beyond 100000 pixels lands where it was put.
TEST_F(BrushConversions, FarPathsLandWhereTheyArePut) {
    ASSERT_EQ(Call("PathToBrush", {1, value::Array({Path(3, 100005)})}), 0);
    brushinfo *b = Find(1);
    ASSERT_EQ(b->width, 100009);
    const planeinfo alpha = GetPlane(b->alpha);
    EXPECT_EQ(std::vector<int>(alpha.pixels + 100003, alpha.pixels + 100009),
              std::vector<int>({0, 0, 255, 255, 255, 255}));
}

// The path table's errors; nothing is left of a table that fails in a later entry.
TEST_F(BrushConversions, PathTableErrors) {
    const struct {
        value table;
        int error;
    } cases[] = {
        {value::Array({}), ERR_EMPTYTABLE},
        {value::Array({value::Table({{"x", 1}})}), ERR_MISSINGFIELD},
        {value::Array({Path(1, 0), 5}), ERR_TABEXPECTED3},
        {value::Array({Path(1, 0), Path(7, 0)}), ERR_FINDPATH},
        {value(3), ERR_TABEXPECTED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call("ConvertToBrush", {CONVERT_VECTORPATH, 0, 1, c.table}), c.error) << c.error;
    EXPECT_EQ(Call("ConvertToBrush", {CONVERT_VECTORPATH, 0, 1, value::Array({value::Table({{"x", 1}})})}),
              ERR_MISSINGFIELD);
    EXPECT_STREQ(GetErrorString(), "id");
    EXPECT_EQ(Call("PathToBrush", {1, value::Array({})}), ERR_EMPTYTABLE);
    EXPECT_EQ(BrushList, nullptr);

    std::vector<value> results;
    ASSERT_EQ(Call("PathToBrush", {value::Nil(), value::Array({Path(3, 2, 1)})}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_NE(BrushList, nullptr);
    EXPECT_EQ(std::vector<int32_t>({BrushList->kind, BrushList->width, BrushList->height}),
              std::vector<int32_t>({BRUSHKIND_VECTOR, 6, 3}));
}

}  // namespace
}  // namespace qv
