#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "draw/library/drawlibrary.h"
#include "graphics/asyncdraw.h"
#include "graphics/clipregion.h"
#include "graphics/drawsettings.h"
#include "images/brushlib.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/errorslots.h"
#include "tests/draw/shapes/shapefixture.h"

namespace qv {
namespace {

using calltest::value;

class DrawCommands : public ShapeRender {
  protected:
    // Results of a getter: the count, the first value and the table fields asked for.
    std::vector<double> Getter(const char *name, std::initializer_list<const char *> keys, int *count) {
        std::vector<double> out;
        const int code = CallKeep(name, {});
        EXPECT_EQ(code, 0) << name;
        *count = GetStackTop(vm);
        out.push_back(GetNumberValue(vm, 1));
        for (const char *key : keys)
            out.push_back(*count >= 2 ? FieldNumber(2, key) : -1);
        SetStackTop(vm, 0);
        return out;
    }
};

// The constants, in the order they are registered, and as scripts find them.
TEST_F(DrawCommands, ConstantsInTheirOrder) {
    const std::pair<const char *, double> expected[] = {
        {"BLACK", 0x000000},  {"MAROON", 0x800000},  {"GREEN", 0x008000}, {"OLIVE", 0x808000},
        {"NAVY", 0x000080},   {"PURPLE", 0x800080},  {"TEAL", 0x008080},  {"GRAY", 0x808080},
        {"SILVER", 0xC0C0C0}, {"RED", 0xFF0000},     {"LIME", 0x00FF00},  {"YELLOW", 0xFFFF00},
        {"BLUE", 0x0000FF},   {"FUCHSIA", 0xFF00FF}, {"AQUA", 0x00FFFF},  {"WHITE", 0xFFFFFF},
        {"FILLNONE", 0},      {"FILLCOLOR", 1},      {"FILLGRADIENT", 2}, {"FILLTEXTURE", 3},
        {"BOX", 14},          {"LINE", 17},          {"CIRCLE", 15},      {"PLOT", 18},
        {"ELLIPSE", 16},      {"POLYGON", 27},       {"ARC", 31},
    };
    const constantinfo *rows = DrawLibraryConstants();
    size_t i = 0;
    for (; rows[i].name; i++) {
        ASSERT_LT(i, std::size(expected));
        EXPECT_STREQ(rows[i].name, expected[i].first);
        EXPECT_EQ(rows[i].number, expected[i].second) << rows[i].name;
        double found = -1;
        EXPECT_EQ(FindConstant(vm, rows[i].name, nullptr, &found), 1);
        EXPECT_EQ(found, expected[i].second);
    }
    EXPECT_EQ(i, std::size(expected));
}

// The style commands and their getters, one step after the other.
TEST_F(DrawCommands, StyleCommandsKeepTheirInvariants) {
    int n = 0;
    ASSERT_EQ(Call("SetLineWidth", {5}), 0);
    ASSERT_EQ(Call("SetFillStyle", {FILLNONE}), 0);
    EXPECT_EQ(One("GetLineWidth", {}), value(1));
    ASSERT_EQ(Call("SetFillStyle", {FILLNONE, 3}), 0);
    EXPECT_EQ(One("GetLineWidth", {}), value(3));
    EXPECT_EQ(Getter("GetFillStyle", {"thickness"}, &n), (std::vector<double>{0, 3}));
    EXPECT_EQ(Call("SetLineWidth", {0}), ERR_WRONGUSAGE);
    EXPECT_EQ(One("GetLineWidth", {}), value(3));

    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR}), 0);
    Getter("GetFillStyle", {}, &n);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(Call("SetFillStyle", {FILLTEXTURE, 7, 5, 6}), 0);
    EXPECT_EQ(Getter("GetFillStyle", {"brush", "x", "y"}, &n), (std::vector<double>{3, 7, 5, 6}));
    EXPECT_EQ(Call("SetFillStyle", {4}), ERR_WRONGUSAGE);
    EXPECT_EQ(GetDrawStyle()->fillstyle, FILLNONE);
    ASSERT_EQ(Call("SetFillStyle", {FILLGRADIENT, 0, 0xFF0000, 0x0000FF}), 0);
    EXPECT_EQ(Getter("GetFillStyle", {"type", "startcolor", "endcolor", "angle"}, &n),
              (std::vector<double>{2, 2, 0xFF0000, 0x0000FF, 0}));

    ASSERT_EQ(Call("SetFormStyle", {32, 0xFF0000, 100}), 0);
    EXPECT_EQ(Getter("GetFormStyle", {"shadowcolor", "shadowsize", "shadowdir"}, &n),
              (std::vector<double>{33, 0xFF0000, 64, 3}));
    ASSERT_EQ(Call("SetFormStyle", {32, 0, 4, 9}), 0);
    EXPECT_EQ(GetDrawStyle()->shadowdir, 3);
    ASSERT_EQ(Call("SetFormStyle", {64, 0x00FF00, 0}), 0);
    EXPECT_EQ(Getter("GetFormStyle", {"bordersize", "bordercolor"}, &n),
              (std::vector<double>{97, 1, 0x00FF00}));
    ASSERT_EQ(Call("SetFormStyle", {17}), 0);
    EXPECT_EQ(Getter("GetFormStyle", {}, &n), (std::vector<double>{1}));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Call("SetFormStyle", {16, 1}), ERR_TOOMANYARGS);
    EXPECT_EQ(GetDrawStyle()->formstyle, 1u);
    ASSERT_EQ(Call("SetFormStyle", {16}), 0);
    EXPECT_EQ(GetDrawStyle()->formstyle, 17u);
}

// Shape commands: their argument checks and what reaches the display.
TEST_F(DrawCommands, ShapeCommandsCheckTheirArguments) {
    struct errorcase {
        const char *name;
        std::vector<value> args;
        int code;
    } cases[] = {
        {"Circle", {0, 0, 0}, ERR_WRONGUSAGE},
        {"Ellipse", {0, 0, 5, -1}, ERR_WRONGUSAGE},
        {"Arc", {50, 50, 10, 10, 90, 90}, 0},
        {"Arc", {50, 50, 10, 10, -10, 90}, ERR_WRONGUSAGE},
        {"Arc", {50, 50, 0, 10, -10, 90}, ERR_WRONGUSAGE},
        {"Box", {0, 0, 0, 10}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, value::Array({0, 0, 10, 0, 5, 5}), 1}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, value::Array({0, 0, 10, 0, 5, 5}), 1000}, ERR_WRONGUSAGE},
        {"Polygon", {0, 0, value::Array({0, 0, 10, 0, 5}), 3}, ERR_NUMTABLEARG},
        {"Polygon", {0, 0, value::Array({0, 0, 10, "x", 5, 5}), 3}, ERR_NUMTABLEARG},
        {"Polygon", {0, 0, value::Array({0, 0, 10, std::nan(""), 5, 5}), 3}, ERR_NUMTABLEARG},
        {"Polygon",
         {0, 0, value::Array({0, 0, std::numeric_limits<double>::infinity(), 0, 5, 5}), 3},
         ERR_NUMTABLEARG},
        {"Polygon", {0, 0, 5, 3}, ERR_TABEXPECTED},
        {"Line", {0, 0, 10}, ERR_MISSINGPARAMTR},
        {"Box", {0, 0, 1, 1, 0, 0, 0, 0}, ERR_TOOMANYARGS},
        {"ReadPixel", {-1, 0}, ERR_PIXELRANGE},
        {"ReadPixel", {kW, 0}, ERR_PIXELRANGE},
        {"Plot", {-1, 0, 0xFFFFFF}, 0},
        {"Plot", {0, kH, 0xFFFFFF}, 0},
    };
    Clear();
    for (const errorcase &c : cases) {
        SetErrorString("");
        EXPECT_EQ(Call(c.name, c.args), c.code) << c.name << " " << c.args.size();
        if (c.code == ERR_NUMTABLEARG) {
            EXPECT_STREQ(GetErrorString(), "polygon");
        }
    }
    for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
            ASSERT_EQ(Pixel(x, y), 0u) << x << "," << y;
}

// Corner levels are clamped to 0..100; a circle's position is the corner of its bounding square.
TEST_F(DrawCommands, ShapesLandWhereTheirArgumentsSay) {
    auto box = [&](int level) {
        Clear();
        EXPECT_EQ(Call("Box", {10, 10, 60, 40, 0xFFFFFF, level}), 0);
        return Window(0, 0, 80, 60);
    };
    EXPECT_EQ(box(150), box(100));
    EXPECT_EQ(box(-5), box(0));
    EXPECT_NE(box(50), box(0));

    Clear();
    ASSERT_EQ(Call("Circle", {0, 0, 10, 0xFFFFFF}), 0);
    for (auto [x, y] : {std::pair{10, 0}, {0, 10}, {20, 10}, {10, 20}})
        EXPECT_EQ(Pixel(x, y), 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(Pixel(21, 10), 0u);
    EXPECT_EQ(Pixel(10, 21), 0u);

    Clear();
    ASSERT_EQ(Call("Line", {5, 100, 60, 100, 0xFFFFFF, value::Table({{"thickness", 5}})}), 0);
    EXPECT_EQ(Pixel(30, 98), 0xFFFFFFu);
    EXPECT_EQ(Pixel(30, 102), 0xFFFFFFu);
    EXPECT_EQ(Pixel(30, 104), 0u);
    // A rotation after the thickness turns the line about its anchor (the box's corner by default).
    Clear();
    ASSERT_EQ(Call("Line", {100, 100, 140, 100, 0xFFFFFF, 1, 90}), 0);
    EXPECT_EQ(Pixel(100, 60) | Pixel(100, 140), 0xFFFFFFu);
    EXPECT_EQ(Pixel(100, 120) | Pixel(100, 80), 0xFFFFFFu);
    EXPECT_EQ(Pixel(120, 100), 0u);
}

// An opaque shape covers its own shadow: where they overlap the pixel is the shape's colour exactly, with
// and without layers, smoothed or not.
TEST_F(DrawCommands, OpaqueShapesCoverTheirShadowExactly) {
    ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR}), 0);
    for (int32_t layers : {0, 1}) {
        display->layers = layers;
        for (int32_t smooth : {0, int32_t{FORMSTYLE_ANTIALIAS}}) {
            ASSERT_EQ(Call("SetFormStyle", {1}), 0);
            ASSERT_EQ(Call("SetFormStyle", {int32_t{FORMSTYLE_SHADOW}, 0x0000FF, 5, 3}), 0);
            if (smooth) {
                ASSERT_EQ(Call("SetFormStyle", {smooth}), 0);
            }
            Clear();
            ASSERT_EQ(Call("Box", {10, 10, 40, 30, 0xFF0000}), 0);
            ASSERT_EQ(Call("Circle", {100, 10, 20, 0xFF0000}), 0);
            const std::string what = std::to_string(layers) + "/" + std::to_string(smooth);
            EXPECT_EQ(Pixel(45, 35), 0xFF0000u) << what;      // over the shadow's inner part
            EXPECT_EQ(Pixel(120, 30), 0xFF0000u) << what;     // the circle's middle
            EXPECT_EQ(Pixel(130, 40), 0xFF0000u) << what;     // inside, over the shadow
            EXPECT_EQ(Pixel(52, 42) & 0xFFFF00, 0u) << what;  // the shadow beside the box
            EXPECT_NE(Pixel(52, 42), 0u) << what;
            FreeLayers();
        }
    }
    display->layers = 0;
}

// A gradient of a style the renderer does not know fills shapes black on every route: straight into the
// display, through a shape bitmap (a shadow, smoothing) and through a polygon's fill bitmap.
TEST_F(DrawCommands, GradientsOfAnUnknownStyleFillBlack) {
    ASSERT_EQ(Call("SetFillStyle", {FILLGRADIENT, 7, 0x00FF00, 0xFFFF00}), 0);
    for (int32_t form : {0, int32_t{FORMSTYLE_SHADOW}, int32_t{FORMSTYLE_ANTIALIAS}}) {
        ASSERT_EQ(Call("SetFormStyle", {1}), 0);
        if (form == FORMSTYLE_SHADOW) {
            ASSERT_EQ(Call("SetFormStyle", {form, 0x0000FF, 5, 3}), 0);
        } else if (form) {
            ASSERT_EQ(Call("SetFormStyle", {form}), 0);
        }
        FillBitMapRect(display->windowbitmap, 0, 0, kW, kH, 0xFFFFFF);
        FillBitMapRect(display->displaybitmap, 0, 0, kW, kH, 0xFFFFFF);
        ASSERT_EQ(Call("Box", {10, 10, 60, 40}), 0);
        ASSERT_EQ(Call("Circle", {100, 10, 20}), 0);
        for (auto [x, y] : {std::pair{12, 12}, {40, 30}, {67, 47}, {120, 30}})
            EXPECT_EQ(Pixel(x, y), 0u) << form << " at " << x << "," << y;
        EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu) << form;
    }
}

// Polygon points come back closed, relative to their box.
TEST_F(DrawCommands, PolygonPointsAreClosedAndRelative) {
    Push(value::Array({12, 7, 40.4, 9, 20, 30.6}));
    int32_t count = 0, w = 0, h = 0, minx = 0, miny = 0;
    double *points = nullptr;
    ASSERT_EQ(ReadPolygonPoints(vm, 1, 3, &count, &points, &w, &h, &minx, &miny), 0);
    ASSERT_EQ(count, 4);
    const double expected[] = {0, 0, 28.4, 2, 8, 23.6, 0, 0};
    for (int i = 0; i < 8; i++)
        EXPECT_DOUBLE_EQ(points[i], expected[i]) << i;
    EXPECT_EQ(w, 29);
    EXPECT_EQ(h, 25);
    EXPECT_EQ(minx, 12);
    EXPECT_EQ(miny, 7);
    FreeMemory(points);
    SetStackTop(vm, 0);
    // Read to the first missing x: a closed outline keeps its count; 1,000 points are too many.
    Push(value::Array({0, 0, 5, 0, 5, 5, 0, 0}));
    ASSERT_EQ(ReadPolygonPoints(vm, 1, 0, &count, &points, &w, &h, &minx, &miny), 0);
    EXPECT_EQ(count, 4);
    FreeMemory(points);
    SetStackTop(vm, 0);
    value many = value::Array({});
    for (int i = 0; i < 2000; i++)
        many.fields.emplace_back(value(i), value(i % 7));
    Push(many);
    EXPECT_EQ(ReadPolygonPoints(vm, 1, 0, &count, &points, &w, &h, &minx, &miny), ERR_INTERNAL);
    SetStackTop(vm, 0);
}

// Plot and ReadPixel honour the output and the clip region; both are refused or limited with layers.
TEST_F(DrawCommands, PixelsOnTheDisplayAndTheClipRegion) {
    Clear();
    ASSERT_EQ(Call("Plot", {5, 6, 0x123456}), 0);
    EXPECT_EQ(One("ReadPixel", {5, 6}), value(0x123456));
    EXPECT_EQ(Pixel(5, 6), 0x123456u);
    ASSERT_EQ(Call("Plot", {5, 6, double(0x80FFFFFFu)}), 0);
    EXPECT_EQ(One("ReadPixel", {5, 6}), value(0x8798A9));  // tinted at 127 / 256

    clipregioninfo clip{};
    clip.x = 10, clip.y = 10, clip.width = 20, clip.height = 20;
    CurrentOutput()->clipregion = &clip;
    EXPECT_EQ(Call("Plot", {5, 6, 0xFFFFFF}), 0);
    EXPECT_EQ(Call("ReadPixel", {5, 6}), ERR_PIXELRANGE);
    EXPECT_EQ(Call("Plot", {12, 12, 0xFFFFFF}), 0);
    EXPECT_EQ(One("ReadPixel", {12, 12}), value(0xFFFFFF));
    CurrentOutput()->clipregion = nullptr;
    EXPECT_EQ(Pixel(5, 6), 0x8798A9u);

    display->layers = 1;
    EXPECT_EQ(Call("Plot", {1, 1, 0xFFFFFF}), ERR_LAYERSUPPORT2);
    display->layers = 0;
}

// Cls removes every layer, unless an asynchronous drawing uses one of them; then it removes none.
TEST_F(DrawCommands, ClsRemovesLayersUnlessOneIsInUse) {
    display->layers = 1;
    ASSERT_EQ(Call("Box", {10, 10, 20, 20, 0xFF0000}), 0);
    ASSERT_EQ(Call("Line", {0, 0, 50, 50, 0x00FF00}), 0);
    ASSERT_EQ(Layers().size(), 2u);
    static const void *busy;
    busy = Layers()[1];
    asyncdrawinfo user{};
    user.query = [](int32_t message, void *argument, void *) -> intptr_t {
        if (message == ADQ_DRAWNOBJECT) *static_cast<const void **>(argument) = busy;
        return 0;
    };
    AsyncDrawList = &user;
    EXPECT_EQ(Call("Cls", {}), ERR_REMADLAYER);
    AsyncDrawList = nullptr;
    EXPECT_EQ(Layers().size(), 2u);
    EXPECT_EQ(Call("Cls", {}), 0);
    EXPECT_TRUE(Layers().empty());
    display->layers = 0;
}

// Cls on a selected brush fills it with the colour.
TEST_F(DrawCommands, ClsAndPixelsOnASelectedBrush) {
    InitLibrary(InitBrushLibrary);
    ASSERT_EQ(Call("CreateBrush", {1, 8, 6, 0x0000FF}), 0);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(Call("Cls", {0x00FF00}), 0);
    EXPECT_EQ(One("ReadPixel", {7, 5}), value(0x00FF00));
    ASSERT_EQ(Call("Plot", {2, 3, 0xFF0000}), 0);
    EXPECT_EQ(One("ReadPixel", {2, 3}), value(0xFF0000));
    EXPECT_EQ(Call("ReadPixel", {8, 0}), ERR_PIXELRANGE);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    FreeBrushLibrary(vm);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A texture fill tiles its brush from the style's offset over the shape's box and only inside the shape;
// a linear gradient at 90 degrees runs from its start colour at the box's left side to its end colour at
// the right, and stays inside the shape.
TEST_F(DrawCommands, TextureAndGradientFillsCoverTheShape) {
    InitLibrary(InitBrushLibrary);
    // A 4 x 2 brush: column i has red 40 i, row j green 100 j.
    value pixels = value::Array({});
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 4; i++)
            pixels.fields.emplace_back(value(j * 4 + i),
                                       value(double(0xFF000000u | (40 * i) << 16 | (100 * j) << 8)));
    ASSERT_EQ(Call("RGBArrayToBrush", {5, pixels, 4, 2, -1}), 0);
    auto tile = [](int32_t i, int32_t j) { return uint32_t((40 * (i & 3)) << 16 | (100 * (j & 1)) << 8); };

    Clear();
    ASSERT_EQ(Call("SetFillStyle", {FILLTEXTURE, 5, 1, 1}), 0);
    ASSERT_EQ(Call("Box", {10, 20, 9, 5}), 0);
    for (int32_t y = 20; y < 25; y++)
        for (int32_t x = 10; x < 19; x++)
            ASSERT_EQ(Pixel(x, y), tile(x - 10 + 1, y - 20 + 1)) << x << "," << y;
    EXPECT_EQ(Pixel(19, 20), 0u);
    EXPECT_EQ(Pixel(10, 25), 0u);
    // Inside a circle only: the corners of its box stay black, its centre is textured.
    Clear();
    ASSERT_EQ(Call("Circle", {100, 100, 10}), 0);
    EXPECT_EQ(Pixel(100, 100), 0u);
    EXPECT_EQ(Pixel(110, 110), tile(11, 11));
    EXPECT_EQ(Pixel(119, 110), tile(20, 11));

    Clear();
    ASSERT_EQ(Call("SetFillStyle", {FILLGRADIENT, 2, 0xFF0000, 0x0000FF, 90}), 0);
    ASSERT_EQ(Call("Box", {10, 10, 101, 20}), 0);
    auto near = [](uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int32_t((a >> s) & 0xFF) - int32_t((b >> s) & 0xFF)) > 3) return false;
        return true;
    };
    EXPECT_TRUE(near(Pixel(10, 15), 0xFF0000)) << std::hex << Pixel(10, 15);
    EXPECT_TRUE(near(Pixel(110, 15), 0x0000FF)) << std::hex << Pixel(110, 15);
    EXPECT_TRUE(near(Pixel(60, 15), 0x7F0080)) << std::hex << Pixel(60, 15);
    for (int32_t x = 11; x <= 110; x++)
        ASSERT_LE(Pixel(x, 12) >> 16, Pixel(x - 1, 12) >> 16) << x;  // red falls from left to right
    EXPECT_EQ(Pixel(111, 15), 0u);
    Clear();
    ASSERT_EQ(Call("Ellipse", {10, 40, 50, 10}), 0);
    EXPECT_EQ(Pixel(10, 40), 0u);
    EXPECT_TRUE(near(Pixel(60, 50), 0x7F0080)) << std::hex << Pixel(60, 50);
    FreeBrushLibrary(vm);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// In mask mode the commands write mask bits with the mask mode, in alpha mode alpha values with the alpha
// intensity; ReadPixel reads them back.
TEST_F(DrawCommands, MaskAndAlphaTargetsTakeTheModeAndTheIntensity) {
    InitLibrary(InitBrushLibrary);
    ASSERT_EQ(Call("CreateBrush", {2, 10, 8, 0, value::Table({{"mask", 1}})}), 0);
    ASSERT_EQ(Call("CreateBrush", {3, 10, 8, 0, value::Table({{"alphachannel", 1}})}), 0);
    const drawsettingsinfo saved = DrawSettings;
    ASSERT_EQ(Call("SelectMask", {2}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKVISIBLE}), 0);
    ASSERT_EQ(Call("Cls", {}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
    ASSERT_EQ(Call("Plot", {1, 1}), 0);
    ASSERT_EQ(Call("Line", {0, 5, 9, 5}), 0);
    for (auto [x, y, bit] : {std::tuple{1, 1, 0}, {2, 1, 1}, {0, 5, 0}, {9, 5, 0}, {4, 6, 1}})
        EXPECT_EQ(One("ReadPixel", {x, y}), value(bit)) << x << "," << y;
    ASSERT_EQ(Call("EndSelect", {}), 0);

    ASSERT_EQ(Call("SelectAlphaChannel", {3}), 0);
    ASSERT_EQ(Call("SetAlphaIntensity", {40}), 0);
    ASSERT_EQ(Call("Cls", {}), 0);
    ASSERT_EQ(Call("SetAlphaIntensity", {200}), 0);
    ASSERT_EQ(Call("Plot", {1, 1}), 0);
    ASSERT_EQ(Call("Line", {0, 5, 9, 5}), 0);
    for (auto [x, y, a] : {std::tuple{1, 1, 200}, {2, 1, 40}, {0, 5, 200}, {9, 5, 200}, {4, 6, 40}})
        EXPECT_EQ(One("ReadPixel", {x, y}), value(a)) << x << "," << y;
    ASSERT_EQ(Call("EndSelect", {}), 0);
    DrawSettings = saved;
    FreeBrushLibrary(vm);
}

}  // namespace
}  // namespace qv
