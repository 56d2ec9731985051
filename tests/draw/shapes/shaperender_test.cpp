#include "draw/shapes/shaperender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/shapes/drawlib.h"
#include "graphics/clipregion.h"
#include "graphics/drawsettings.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/planes.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "scene/layeritems.h"
#include "scene/layertransform.h"
#include "system/system/library.h"
#include "tests/draw/shapes/fillpolyoracle.h"
#include "tests/draw/shapes/shapefixture.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

// Filled shapes through outline polygons land on the display exactly where OpenCV fills the outline that
// BuildShapePoints gives, placed at the shape's position; anti-aliased ones by OpenCV's anti-aliased fill
// of the outline moved by (2, 2), to within one level of rounding.
TEST_F(ShapeRender, PolygonPathMatchesOpenCVFillOfTheOutline) {
    style.fillstyle = FILLCOLOR;
    double triangle[] = {0, 0, 40, 10, 12, 30, 0, 0};
    struct shapecase {
        int32_t type, w, h, level, start, end, aa;
    } cases[] = {
        {SHAPE_ELLIPSE, 41, 25, 0, 0, 360, 0}, {SHAPE_ARC, 41, 41, 0, 30, 250, 0},
        {SHAPE_BOX, 50, 30, 40, 0, 0, 0},      {SHAPE_POLYGON, 41, 31, 0, 0, 0, 0},
        {SHAPE_CIRCLE, 31, 31, 0, 0, 360, 1},  {SHAPE_POLYGON, 41, 31, 0, 0, 0, 1},
    };
    const int32_t X = 10, Y = 7;
    std::vector<std::vector<int32_t>> requests;
    std::vector<std::string> drawn;
    LegacyLineBasedShapes = 1;  // anti-aliased curves go through outline polygons too
    for (const shapecase &c : cases) {
        Clear();
        style.formstyle = c.aa ? FORMSTYLE_ANTIALIAS : FORMSTYLE_NORMAL;
        shapeinfo r{};
        r.type = c.type, r.width = c.w, r.height = c.h, r.start = c.start, r.end = c.end, r.clockwise = 1;
        r.style = &style, r.transform = &transform, r.points = triangle, r.count = 4;
        for (int32_t &l : r.levels)
            l = c.level;
        int32_t points[2 * kShapePointCapacity];
        const int32_t n = BuildShapePoints(&r, c.w, c.h, points);
        const int32_t skip = c.type == SHAPE_ARC ? 2 : 0;
        requests.push_back({80, 60, c.aa ? 16 : 8});
        for (int32_t i = skip; i < n; i++)
            requests.back().insert(requests.back().end(), {points[2 * i] + X, points[2 * i + 1] + Y});
        int32_t error = 0;
        if (c.type == SHAPE_BOX)
            error = Box(X, Y, c.w, c.h, 0xFFFFFF, c.level);
        else if (c.type == SHAPE_ARC)
            error = DrawArcShape(vm, nullptr, 0, &style, X, Y, c.w / 2, c.h / 2, c.start, c.end, 0xFFFFFF, 1,
                                 &transform, &options, 0);
        else if (c.type == SHAPE_POLYGON)
            error = DrawPolygonShape(vm, nullptr, 0, &style, X, Y, c.w, c.h, triangle, 4, 0xFFFFFF,
                                     &transform, &options, 0);
        else
            error = DrawEllipseShape(vm, nullptr, 0, &style, c.type, X, Y, c.w / 2, c.h / 2, 0xFFFFFF,
                                     &transform, &options, 0);
        ASSERT_EQ(error, 0) << c.type;
        drawn.push_back(Window(0, 0, 80, 60));
    }
    LegacyLineBasedShapes = 0;
    const std::vector<std::string> expected = FillPolyOracle(requests);
    ASSERT_EQ(expected.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); i++) {
        if (!cases[i].aa) {
            EXPECT_EQ(drawn[i], expected[i]) << "case " << i;
            continue;
        }
        const int32_t worst = WorstLevelDifference(drawn[i], expected[i]);
        EXPECT_LE(worst, 1) << "case " << i;
    }
}

TEST_F(ShapeRender, BuildersRefuseBadSizesAndAnglesAndDrawNothingForEmptyArcs) {
    style.fillstyle = FILLCOLOR;
    EXPECT_EQ(Box(0, 0, 0, 10, 0xFFFFFF), ERR_WRONGUSAGE);
    EXPECT_EQ(Box(0, 0, 10, -1, 0xFFFFFF), ERR_WRONGUSAGE);
    EXPECT_EQ(
        DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, 0, 0, 0, 0, 0xFFFFFF, &transform, &options, 0),
        ERR_WRONGUSAGE);
    EXPECT_EQ(DrawArcShape(vm, nullptr, 0, &style, 0, 0, 5, 5, -1, 20, 0, 1, &transform, &options, 0),
              ERR_WRONGUSAGE);
    Clear();
    const std::string before = Window(0, 0, 40, 40);
    EXPECT_EQ(
        DrawArcShape(vm, nullptr, 0, &style, 5, 5, 10, 10, 45, 45, 0xFFFFFF, 1, &transform, &options, 0), 0);
    EXPECT_EQ(Window(0, 0, 40, 40), before);
    // Sizes no bitmap holds fail cleanly, whatever the path.
    EXPECT_EQ(Box(0, 0, 2147483647, 2147483647, 0xFFFFFF), ERR_BITMAP);
    style.formstyle = FORMSTYLE_ANTIALIAS | FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
    const int32_t huge = Box(0, 0, 30000, 30000, 0xFFFFFF, 50);
    EXPECT_TRUE(huge == 0 || huge == ERR_BITMAP) << huge;
    for (int32_t radius : {40000, 2147483647})
        EXPECT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, 0, 0, radius, radius, 0xFFFFFF,
                                   &transform, &options, 0),
                  ERR_BITMAP);
    // Angles far beyond a turn are reduced without overflow.
    EXPECT_EQ(DrawArcShape(vm, nullptr, 0, &style, 5, 5, 10, 10, 2147483646, 2147483647, 0xFFFFFF, 0,
                           &transform, &options, 0),
              0);
    style.fillstyle = FILLNONE, style.linewidth = 2147483647;
    EXPECT_NE(Box(0, 0, 20, 20, 0xFFFFFF), 0);
    // A texture fill whose brush does not exist fails with the lookup's error and draws nothing.
    style.fillstyle = FILLTEXTURE, style.linewidth = 1, style.formstyle = FORMSTYLE_NORMAL;
    style.texture = qvidinfo{77, nullptr};
    EXPECT_EQ(Box(5, 5, 20, 20, 0xFFFFFF), ERR_FINDBRUSH);
    EXPECT_EQ(Window(0, 0, 40, 40), before);
}

// Shapes placed at the ends of the coordinate range, where the anti-aliasing margin, a thick outline's
// half width or the anchor would move them past it, draw nothing and succeed.
TEST_F(ShapeRender, ShapesAtTheEndsOfTheCoordinateRangeDrawNothing) {
    Clear();
    const std::string before = Window(0, 0, 40, 40);
    const int32_t low = INT32_MIN, high = INT32_MAX - 30;
    struct edgecase {
        int32_t fill, form, linewidth;
        double anchor;
    };
    for (const edgecase &c : {edgecase{FILLCOLOR, FORMSTYLE_ANTIALIAS, 1, 0}, {FILLNONE, FORMSTYLE_NORMAL, 5, 0},
                              {FILLNONE, FORMSTYLE_ANTIALIAS, 3, 0}, {FILLCOLOR, FORMSTYLE_NORMAL, 1, 0.5}}) {
        style.fillstyle = c.fill, style.formstyle = c.form, style.linewidth = c.linewidth;
        transform.anchorx = transform.anchory = c.anchor;
        for (int32_t place : {low, high}) {
            EXPECT_EQ(Box(place, place, 20, 20, 0xFFFFFF), 0) << place;
            EXPECT_EQ(Box(place, place, 20, 20, 0xFFFFFF, 40), 0) << place;
            EXPECT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, place, place, 8, 8, 0xFFFFFF,
                                       &transform, &options, 0),
                      0)
                << place;
        }
    }
    transform.anchorx = transform.anchory = 0;
    EXPECT_EQ(Window(0, 0, 40, 40), before);
}

TEST_F(ShapeRender, PlacementEdgeAndShadowWithLayersOff) {
    style.fillstyle = FILLCOLOR;
    transform.anchorx = transform.anchory = 0.5;
    Clear();
    ASSERT_EQ(Box(200, 100, 100, 50, 0x00FF00), 0);
    EXPECT_EQ(Pixel(150, 75), 0x00FF00u);
    EXPECT_EQ(Pixel(149, 75), 0u);
    EXPECT_EQ(Pixel(150, 74), 0u);
    EXPECT_EQ(Pixel(249, 124), 0x00FF00u);
    EXPECT_EQ(Pixel(250, 124), 0u);
    transform.anchorx = transform.anchory = 0;

    // Edge of 2 around the box, shadow of 4 to the south-east of the edge.
    Clear();
    style.formstyle = FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
    style.bordersize = 2, style.bordercolor = 0x0000FF, style.shadowsize = 4, style.shadowcolor = 0x404040;
    ASSERT_EQ(Box(20, 20, 10, 10, 0xFF0000), 0);
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(18, 18), 0x0000FFu);
    EXPECT_EQ(Pixel(31, 31), 0x0000FFu);
    EXPECT_EQ(Pixel(35, 35), 0x404040u);
    EXPECT_EQ(Pixel(36, 36), 0u);
    EXPECT_EQ(Pixel(17, 17), 0u);

    // Unfilled: edge and shadow do nothing; the outline is 1 pixel wide.
    Clear();
    style.fillstyle = FILLNONE;
    ASSERT_EQ(Box(20, 20, 10, 10, 0xFF0000), 0);
    EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(29, 29), 0xFF0000u);
    EXPECT_EQ(Pixel(21, 21), 0u);
    EXPECT_EQ(Pixel(18, 18), 0u);
    EXPECT_EQ(Pixel(33, 33), 0u);
}

// Plain boxes go straight onto the window and the display bitmap; the bitmap path gives the same pixels,
// also for boxes that the output cuts on its sides.
TEST_F(ShapeRender, DirectRouteAndBitmapPathAgree) {
    std::string results[2][2];
    for (int32_t route : {1, 0}) {
        PlainRectDirectRoute = route;
        Clear();
        style.fillstyle = FILLCOLOR;
        ASSERT_EQ(Box(-5, 3, 20, 10, 0x00FF00), 0);
        ASSERT_EQ(Box(310, 230, 30, 30, 0x0000FF), 0);
        style.fillstyle = FILLNONE;
        ASSERT_EQ(Box(4, -3, 12, 9, 0xFF0000), 0);
        ASSERT_EQ(Box(30, 20, 1, 6, 0xFFFFFF), 0);
        ASSERT_EQ(Box(300, 20, 40, 6, 0xFF00FF), 0);
        // Outlines seen through a clip region one pixel wide or high: a column keeps only the top and
        // bottom pixels of the outline, a row only its side pixels.
        clipregioninfo column{}, row{};
        column.x = 105, column.y = 0, column.width = 1, column.height = kH;
        row.x = 0, row.y = 104, row.width = kW, row.height = 1;
        CurrentOutput()->clipregion = &column;
        ASSERT_EQ(Box(100, 100, 12, 9, 0x00FFFF), 0);
        CurrentOutput()->clipregion = &row;
        ASSERT_EQ(Box(140, 100, 12, 9, 0x00FFFF), 0);
        CurrentOutput()->clipregion = nullptr;
        for (int32_t k = 0; k < 2; k++) {
            bitmapinfo *bitmap = k ? display->displaybitmap : display->windowbitmap;
            for (int32_t y = 0; y < kH; y++)
                for (int32_t x = 0; x < kW; x++)
                    results[route][k] += std::to_string(ReadBitMapPixel(bitmap, x, y, 0) & 0xFFFFFF) + ",";
        }
    }
    PlainRectDirectRoute = 1;
    EXPECT_EQ(results[1][0], results[0][0]);
    EXPECT_EQ(results[1][1], results[0][1]);
    EXPECT_EQ(Pixel(0, 3), 0x00FF00u);
    EXPECT_EQ(Pixel(4, 0), 0xFF0000u);  // the outline's top row is cut away, its sides stay
    EXPECT_EQ(Pixel(5, 0), 0u);
    EXPECT_EQ(std::vector<uint32_t>({Pixel(105, 100), Pixel(105, 101), Pixel(105, 107), Pixel(105, 108)}),
              std::vector<uint32_t>({0x00FFFF, 0, 0, 0x00FFFF}));
    EXPECT_EQ(std::vector<uint32_t>({Pixel(140, 104), Pixel(141, 104), Pixel(150, 104), Pixel(151, 104)}),
              std::vector<uint32_t>({0x00FFFF, 0, 0, 0x00FFFF}));
}

// Into a selected brush, its mask or its alpha channel, the direct route gives what the bitmap path's blit
// gives: shadow, edge and box rectangles cut at the brush's sides, tinted boxes and outlines, gradients,
// the mask modes and the alpha intensity (and the combo selection, which takes the bitmap path).
TEST_F(ShapeRender, DirectRouteIntoSelectedTargetsAgreesWithTheBitmapPath) {
    InitLibrary(InitBrushLibrary);
    const drawsettingsinfo saved = DrawSettings;
    enum { BRUSH, COMBO, MASKMODE, ALPHAMODE };
    // The texture: a 3 x 2 brush whose column i has red 80 i and row j green 120 j.
    calltest::value tile = calltest::value::Array({});
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            tile.fields.emplace_back(calltest::value(j * 3 + i),
                                     calltest::value(double(0xFF000000u | (80 * i) << 16 | (120 * j) << 8)));
    ASSERT_EQ(Call("RGBArrayToBrush", {5, tile, 3, 2, -1}), 0);
    struct selectcase {
        int select, fill, form, maskmode, intensity;
        uint32_t colour;
        int32_t x, y, w, h;
    } cases[] = {
        {BRUSH, FILLCOLOR, FORMSTYLE_EDGE | FORMSTYLE_SHADOW, 0, -1, 0xFF0000, -3, 4, 20, 12},
        {BRUSH, FILLCOLOR, FORMSTYLE_NORMAL, 0, -1, 0x80FF0000u, 30, 20, 20, 20},
        {BRUSH, FILLNONE, FORMSTYLE_NORMAL, 0, -1, 0x60FFFFFFu, -2, 3, 12, 9},
        {BRUSH, FILLGRADIENT, FORMSTYLE_SHADOW, 0, -1, 0xFF0000, 5, 5, 21, 8},
        {BRUSH, FILLTEXTURE, FORMSTYLE_EDGE, 0, -1, 0, 25, 3, 21, 8},
        {BRUSH, FILLTEXTURE, FORMSTYLE_NORMAL, 0, -1, 0, -2, 3, 21, 8},
        {COMBO, FILLCOLOR, FORMSTYLE_EDGE | FORMSTYLE_SHADOW, 0, -1, 0x0000FF, 30, 2, 16, 30},
        {MASKMODE, FILLCOLOR, FORMSTYLE_EDGE, MASKXOR, -1, 0, 6, -2, 10, 10},
        {MASKMODE, FILLCOLOR, FORMSTYLE_SHADOW, MASKXOR, -1, 0, 4, 4, 12, 12},
        {MASKMODE, FILLNONE, FORMSTYLE_NORMAL, MASKINVISIBLE, -1, 0, 4, 4, 12, 12},
        {MASKMODE, FILLNONE, FORMSTYLE_NORMAL, MASKVANILLACOPY, -1, 0, 4, 4, 12, 12},
        {ALPHAMODE, FILLCOLOR, FORMSTYLE_EDGE | FORMSTYLE_SHADOW, 0, 90, 0, 4, 4, 12, 12},
        {ALPHAMODE, FILLNONE, FORMSTYLE_NORMAL, 0, -1, 0, -4, 4, 12, 40},
        {ALPHAMODE, FILLCOLOR, FORMSTYLE_NORMAL, 0, -1, 0x40000000u, 4, 4, 12, 12},
    };
    for (size_t n = 0; n < std::size(cases); n++) {
        const selectcase &c = cases[n];
        std::string results[2];
        for (int32_t route : {1, 0}) {
            PlainRectDirectRoute = route;
            const char *plane = c.select == MASKMODE ? "mask" : "alphachannel";
            ASSERT_EQ(Call("CreateBrush", {1, 40, 30, 0x102030, calltest::value::Table({{plane, 1}})}), 0);
            // Something below the box: a diagonal the box partly covers.
            ASSERT_EQ(Call("SelectBrush", {1}), 0);
            ASSERT_EQ(Call("Line", {0, 0, 39, 29, 0xA0A0A0}), 0);
            ASSERT_EQ(Call("EndSelect", {}), 0);
            if (c.select == MASKMODE)
                ASSERT_EQ(Call("SelectMask", {1}), 0);
            else if (c.select == ALPHAMODE)
                ASSERT_EQ(Call("SelectAlphaChannel", {1}), 0);
            else
                ASSERT_EQ(Call("SelectBrush", {1, c.select == COMBO ? SELMODE_COMBO : SELMODE_NORMAL}), 0);
            ASSERT_EQ(Call("SetMaskMode", {c.maskmode}), 0);
            ASSERT_EQ(Call("SetAlphaIntensity", {c.intensity}), 0);
            if (c.fill == FILLGRADIENT) {
                ASSERT_EQ(Call("SetFillStyle", {FILLGRADIENT, 2, 0xFF0000, 0xFF, 90}), 0);
            } else if (c.fill == FILLTEXTURE) {
                ASSERT_EQ(Call("SetFillStyle", {FILLTEXTURE, 5, 1, 1}), 0);
            }
            style = *GetDrawStyle();
            style.fillstyle = c.fill, style.formstyle = c.form;
            style.bordersize = 2, style.bordercolor = 0x0000FF, style.shadowsize = 3,
            style.shadowcolor = 0x404040;
            ASSERT_EQ(Box(c.x, c.y, c.w, c.h, c.colour), 0) << n;
            std::string &out = results[route];
            for (int32_t y = 0; y < 30; y++)
                for (int32_t x = 0; x < 40; x++) {
                    if (display->selectedbitmap)
                        out += std::to_string(ReadBitMapPixel(display->selectedbitmap, x, y, 0) & 0xFFFFFF);
                    if (display->selectedmask)
                        out += ReadBitMapPixel(display->selectedmask, x, y, 1) ? "m" : "-";
                    if (bitmapinfo *alpha = display->selectedalpha) {
                        const planeinfo p = GetPlane(alpha);
                        out += "a" + std::to_string(p.pixels[static_cast<size_t>(y) * p.bytesperrow + x]);
                    }
                    out += ",";
                }
            ASSERT_EQ(Call("EndSelect", {}), 0);
            ASSERT_EQ(Call("FreeBrush", {1}), 0);
            ASSERT_EQ(Call("SetFillStyle", {FILLCOLOR}), 0);
        }
        EXPECT_EQ(results[1], results[0]) << "case " << n;
    }
    PlainRectDirectRoute = 1;
    DrawSettings = saved;
    FreeBrushLibrary(vm);
}

// A texture fill whose brush is gone fails in both routes as the bitmap path fails, before anything is
// drawn: neither the edge goes into a selected brush nor the box into a selected mask.
TEST_F(ShapeRender, BoxesWithAMissingTextureDrawNothingIntoASelection) {
    InitLibrary(InitBrushLibrary);
    const drawsettingsinfo saved = DrawSettings;
    style.fillstyle = FILLTEXTURE, style.formstyle = FORMSTYLE_EDGE;
    style.bordersize = 2, style.bordercolor = 0x0000FF;
    style.texture = qvidinfo{77, nullptr};
    for (const char *select : {"SelectBrush", "SelectMask"}) {
        for (int32_t route : {1, 0}) {
            PlainRectDirectRoute = route;
            ASSERT_EQ(Call("CreateBrush", {1, 20, 20, 0x102030, calltest::value::Table({{"mask", 1}})}), 0);
            ASSERT_EQ(Call(select, {1}), 0);
            ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
            EXPECT_EQ(Box(2, 2, 10, 10, 0xFF0000), ERR_FINDBRUSH) << select << route;
            if (display->selectedbitmap) {
                EXPECT_EQ(ReadBitMapPixel(display->selectedbitmap, 2, 2, 0) & 0xFFFFFF, 0x102030u) << route;
            }
            if (display->selectedmask) {
                EXPECT_NE(ReadBitMapPixel(display->selectedmask, 6, 6, 1), 0u) << route;
            }
            ASSERT_EQ(Call("EndSelect", {}), 0);
            ASSERT_EQ(Call("FreeBrush", {1}), 0);
        }
    }
    PlainRectDirectRoute = 1;
    DrawSettings = saved;
    FreeBrushLibrary(vm);
}

TEST_F(ShapeRender, WithLayersTheFormStyleBecomesTheLayersOptions) {
    display->layers = 1;
    // An unfilled box of line width 5: a border of 2 in its colour around a 1-pixel outline.
    style.fillstyle = FILLNONE, style.linewidth = 5;
    ASSERT_EQ(Box(10, 10, 20, 20, 0x123456), 0);
    ASSERT_EQ(Layers().size(), 1u);
    const qvLayer *layer = Layers()[0];
    const layeriteminfo *item = layer->base;
    EXPECT_EQ(layer->border.on, 1);
    EXPECT_EQ(layer->border.size, 2);
    EXPECT_EQ(layer->border.color & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(item->basewidth, 20);
    EXPECT_EQ(ReadBitMapPixel(item->bitmap, 0, 0, 0) & 0xFFFFFF, 0x123456u);
    ASSERT_NE(item->mask, nullptr);
    EXPECT_EQ(ReadBitMapPixel(item->mask, 0, 0, 1), 1u);
    EXPECT_EQ(ReadBitMapPixel(item->mask, 1, 1, 1), 0u);
    FreeLayers();

    // A filled box with a shadow: the layer's shadow option, no shadow pixels in its bitmaps.
    GetDefaultDisplayOptions(&options);
    style.fillstyle = FILLCOLOR, style.linewidth = 1, style.formstyle = FORMSTYLE_SHADOW;
    ASSERT_EQ(Box(10, 10, 20, 20, 0xFF0000), 0);
    ASSERT_EQ(Layers().size(), 1u);
    layer = Layers()[0];
    EXPECT_EQ(layer->shadow.on, 1);
    EXPECT_EQ(layer->shadow.size, style.shadowsize);
    EXPECT_EQ(layer->base->basewidth, 20);
    EXPECT_EQ(layer->base->baseheight, 20);
    FreeLayers();

    // A red box of transparency 0x80: an opaque red layer of transparency 0x80.
    GetDefaultDisplayOptions(&options);
    style.formstyle = FORMSTYLE_NORMAL;
    ASSERT_EQ(Box(10, 10, 20, 20, 0x80FF0000), 0);
    ASSERT_EQ(Layers().size(), 1u);
    layer = Layers()[0];
    EXPECT_EQ(layer->transparency, 0x80);
    EXPECT_EQ(layer->base->alpha, nullptr);
    EXPECT_EQ(ReadBitMapPixel(layer->base->bitmap, 5, 5, 0) & 0xFFFFFF, 0xFF0000u);
    FreeLayers();
    display->layers = 0;
}

// A shape layer keeps its shape: a new transform or display scale draws it again for the new size, as the
// same box drawn at that scale straight onto the display, rather than stretching the first picture.
TEST_F(ShapeRender, ShapeLayersAreDrawnAgainForTheirTransformAndTheDisplayScale) {
    style.fillstyle = FILLNONE, style.linewidth = 1;
    // The covered pixels inside their bounding box, as rows of '#' and '.'.
    auto pattern = [](auto covered, int32_t w, int32_t h) {
        int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                if (covered(x, y))
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        std::string out;
        for (int32_t y = y0; y <= y1; y++, out += '\n')
            for (int32_t x = x0; x <= x1; x++)
                out += covered(x, y) ? '#' : '.';
        return out;
    };
    auto direct = [&](double scale) {
        Clear();
        transform.matrix = {{scale, 0, 0, scale}};
        EXPECT_EQ(Box(10, 10, 20, 20, 0x00FF00), 0);
        GetDefaultTransform(&transform);
        return pattern(
            [&](int32_t x, int32_t y) { return ReadBitMapPixel(display->windowbitmap, x, y, 0) != 0; }, kW,
            kH);
    };
    auto drawn = [&](const layeriteminfo *item) {
        EXPECT_NE(item->mask, nullptr);
        if (!item->mask) return std::string();
        return pattern([&](int32_t x, int32_t y) { return ReadBitMapPixel(item->mask, x, y, 1) != 0; },
                       item->drawnwidth, item->drawnheight);
    };
    const std::string twice = direct(2), thrice = direct(3);
    ASSERT_NE(twice, thrice);

    display->layers = 1;
    ASSERT_EQ(Box(10, 10, 20, 20, 0x00FF00), 0);
    ASSERT_EQ(Layers().size(), 1u);
    qvLayer *layer = Layers()[0];
    layer->T.matrix = {{2, 0, 0, 2}};
    ASSERT_EQ(RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH), 0);
    ASSERT_NE(layer->current, layer->base);
    EXPECT_EQ(drawn(layer->current), twice);
    EXPECT_NE(layer->current->typedata, layer->base->typedata);  // each item owns its copy

    display->layerscaled = 1, display->scalex = display->scaley = 1.5;
    display->scaledwidth = kW * 3 / 2, display->scaledheight = kH * 3 / 2;
    ASSERT_EQ(RebuildStackForDisplay(vm, display, display->shownbgpic), 0);
    EXPECT_EQ(drawn(layer->current), thrice);
    EXPECT_EQ(ReadBitMapPixel(layer->current->bitmap, 0, layer->current->drawnheight / 2, 0) & 0xFFFFFF,
              0x00FF00u);
    display->layerscaled = 0, display->scalex = display->scaley = 1;
    display->layers = 0;
}

// On a display scaled in layer mode a shape layer is drawn again where the same shape drawn at that scale
// straight onto the display lies: the margins between the script's point and the picture (anti-aliasing,
// edge) scale with it.
TEST_F(ShapeRender, ShapeLayersOnAScaledDisplayLandWhereTheScaledShapeLies) {
    struct box {
        int32_t x0, y0, x1, y1;
        bool operator==(const box &) const = default;
    };
    // Where the pixels of at least half coverage lie, in display coordinates.
    auto bounds = [](auto covered, int32_t w, int32_t h, int32_t dx, int32_t dy) {
        box b{w, h, -1, -1};
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                if (covered(x, y))
                    b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
        return box{b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
    };
    auto onwindow = [&] {
        return bounds([&](int32_t x, int32_t y) { return (Pixel(x, y) >> 8 & 0xFF) >= 128; }, kW, kH, 0, 0);
    };
    struct shapecase {
        const char *name;
        int32_t formstyle;
        bool options;  // without layer options the edge stays in the shape's own picture
    };
    for (const shapecase c :
         {shapecase{"anti-aliased", FORMSTYLE_ANTIALIAS, true},
          shapecase{"anti-aliased with its edge", FORMSTYLE_ANTIALIAS | FORMSTYLE_EDGE, false},
          shapecase{"with its edge", FORMSTYLE_EDGE, false}}) {
        SCOPED_TRACE(c.name);
        style = *GetDrawStyle();
        style.fillstyle = FILLCOLOR, style.formstyle = c.formstyle, style.bordersize = 3;
        style.bordercolor = 0x000000;
        Clear();
        transform.matrix = {{2, 0, 0, 2}};
        ASSERT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, 80, 60, 10, 10, 0xFFFFFF, &transform,
                                   nullptr, 0),
                  0);
        GetDefaultTransform(&transform);
        const box want = onwindow();
        ASSERT_GT(want.x1, want.x0);

        display->layers = 1;
        ASSERT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, 40, 30, 10, 10, 0xFFFFFF, &transform,
                                   c.options ? &options : nullptr, 0),
                  0);
        ASSERT_EQ(Layers().size(), 1u);
        qvLayer *layer = Layers()[0];
        display->layerscaled = 1, display->scalex = display->scaley = 2;
        display->scaledwidth = kW * 2, display->scaledheight = kH * 2;
        ASSERT_EQ(RebuildStackForDisplay(vm, display, display->shownbgpic), 0);
        const layeriteminfo *item = layer->current;
        ASSERT_NE(item, layer->base);
        // The picture's white pixels (the edge is black), opaque at least half.
        const box got = bounds(
            [&](int32_t x, int32_t y) {
                if ((ReadBitMapPixel(item->bitmap, x, y, 0) >> 8 & 0xFF) < 128) return false;
                if (item->alpha) {
                    const planeinfo p = GetPlane(item->alpha);
                    return p.pixels[size_t(y) * p.bytesperrow + x] >= 128;
                }
                return !item->mask || ReadBitMapPixel(item->mask, x, y, 1) != 0;
            },
            item->drawnwidth, item->drawnheight, item->drawnx, item->drawny);
        EXPECT_EQ(std::vector<int32_t>({got.x0, got.y0, got.x1, got.y1}),
                  std::vector<int32_t>({want.x0, want.y0, want.x1, want.y1}));
        display->layerscaled = 0, display->scalex = display->scaley = 1;
        display->layers = 0;
        FreeLayers();
        GetDefaultDisplayOptions(&options);
    }
}

// A turned plain picture's border is the outline of a turned box grown by the border size: it lies where
// the picture path's border of the same picture lies (whose blurred edge it sharpens), covers the whole
// body and is solid.
TEST_F(ShapeRender, TurnedPlainPicturesGetTheBoxOutlineAsBorder) {
    display->layers = 1;
    transforminfo turned{};
    GetDefaultTransform(&turned);
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    turned.matrix = {{c, s, -s, c}};
    bitmapinfo *picture = AllocPixelBitMap(40, 20, 0, nullptr);
    FillBitMapRect(picture, 0, 0, 40, 20, 0x00FF00);
    const qvidinfo id{1, nullptr};
    qvLayer *layer = nullptr;
    ASSERT_EQ(AddLayer(vm, display->shownbgpic, LAYER_BRUSH, &id, 60, 50, 40, 20, &turned, nullptr, picture,
                       nullptr, nullptr, nullptr, -1, ADDLAYER_HIDDEN, &layer),
              0);
    layer->border = {1, 0x0000FF, 3, 0};
    layeriteminfo *item = layer->current;
    // The border's covered pixels in display coordinates, and the picture path's (alpha at least half).
    auto covered = [&] {
        std::set<std::pair<int32_t, int32_t>> out;
        FreeLayerBorderCache(layer);
        BuildLayerBorder(vm, layer, item);
        EXPECT_NE(item->borderbitmap, nullptr);
        if (!item->borderbitmap) return out;
        const int32_t dx = item->drawnx - item->borderx, dy = item->drawny - item->bordery;
        for (int32_t y = 0; y < item->borderheight; y++)
            for (int32_t x = 0; x < item->borderwidth; x++) {
                bool on = true;
                if (item->borderalpha) {
                    const planeinfo p = GetPlane(item->borderalpha);
                    on = p.pixels[size_t(y) * p.bytesperrow + x] >= 128;
                } else if (item->bordermask) {
                    on = ReadBitMapPixel(item->bordermask, x, y, 1) != 0;
                }
                if (on) out.insert({x + dx, y + dy});
            }
        return out;
    };
    const auto box = covered();
    EXPECT_EQ(ReadBitMapPixel(item->borderbitmap, item->borderwidth / 2, item->borderheight / 2, 0),
              0x0000FFu);
    RegisterBoxBorder(nullptr);
    const auto picturepath = covered();
    RegisterBoxBorder(DrawBoxBorder);
    ASSERT_FALSE(box.empty());
    // Both are rings of about the same place: their centres within a pixel. The picture path's ring (its
    // edge blurred) is as thick as the turn makes the border at the left, a pixel more than the box's
    // outline here: at most a tenth of the box's pixels lie outside it, and it adds at most a fifth.
    auto centre = [](const std::set<std::pair<int32_t, int32_t>> &c) {
        double sx = 0, sy = 0;
        for (const auto &p : c)
            sx += p.first, sy += p.second;
        return std::pair<double, double>(sx / double(c.size()), sy / double(c.size()));
    };
    EXPECT_NEAR(centre(box).first, centre(picturepath).first, 1.0);
    EXPECT_NEAR(centre(box).second, centre(picturepath).second, 1.0);
    size_t outside = 0, wider = 0;
    for (const auto &p : box)
        outside += !picturepath.count(p);
    for (const auto &p : picturepath)
        wider += !box.count(p);
    EXPECT_LE(outside * 10, box.size()) << outside << " of " << box.size();
    EXPECT_LE(wider * 5, box.size()) << wider << " of " << box.size();
    // Every pixel of the body lies on the border.
    ASSERT_NE(item->mask, nullptr);
    for (int32_t y = 0; y < item->drawnheight; y++)
        for (int32_t x = 0; x < item->drawnwidth; x++)
            if (ReadBitMapPixel(item->mask, x, y, 1)) {
                EXPECT_TRUE(box.count({item->drawnx + x, item->drawny + y})) << x << "," << y;
            }
    FreeLayers();
    display->layers = 0;
}

// Without layer options a colour's transparency stays in the layer's own alpha plane, and drawing the
// layer again for a new transform keeps it.
TEST_F(ShapeRender, ShapeLayerRedrawKeepsTheColoursTransparency) {
    auto alphaat = [](const bitmapinfo *plane, int32_t x, int32_t y) {
        const planeinfo p = GetPlane(plane);
        return p.pixels[size_t(y) * p.bytesperrow + x];
    };
    style.fillstyle = FILLCOLOR;
    display->layers = 1;
    int32_t levels[4] = {};
    ASSERT_EQ(
        DrawBoxShape(vm, nullptr, 0, &style, 10, 10, 20, 20, 0x80FF0000, levels, &transform, nullptr, 0), 0);
    ASSERT_EQ(Layers().size(), 1u);
    qvLayer *layer = Layers()[0];
    ASSERT_NE(layer->base->alpha, nullptr);
    EXPECT_EQ(alphaat(layer->base->alpha, 5, 5), 0x7F);
    layer->T.matrix = {{2, 0, 0, 2}};
    ASSERT_EQ(RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH), 0);
    ASSERT_NE(layer->current, layer->base);
    ASSERT_NE(layer->current->alpha, nullptr);
    EXPECT_EQ(alphaat(layer->current->alpha, 10, 10), 0x7F);
    FreeLayers();
    display->layers = 0;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Anti-aliased curves take the coverage path: a white circle on black sums to its area, and rounded boxes,
// arcs and turned boxes with edges and shadows draw inside their bitmaps. With QV_SHAPE_SNAPSHOT set the
// window is written there as a PPM to look at.
TEST_F(ShapeRender, CoveragePathAndShowcase) {
    Clear();
    style.fillstyle = FILLCOLOR, style.formstyle = FORMSTYLE_ANTIALIAS;
    ASSERT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, 10, 10, 40, 40, 0xFFFFFF, &transform,
                               &options, 0),
              0);
    int64_t sum = 0;
    for (int32_t y = 0; y < 100; y++)
        for (int32_t x = 0; x < 100; x++)
            sum += (Pixel(x, y) >> 8) & 0xFF;
    const double area = 3.14159265358979 * 40 * 40;
    EXPECT_NEAR(double(sum) / 255, area, 0.01 * area);
    EXPECT_EQ(Pixel(50, 50), 0xFFFFFFu);

    style.formstyle = FORMSTYLE_ANTIALIAS | FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
    style.bordercolor = 0x0093DD, style.shadowcolor = 0x80000000;
    EXPECT_EQ(Box(110, 10, 90, 60, 0xFFCC00, 30), 0);
    EXPECT_EQ(
        DrawArcShape(vm, nullptr, 0, &style, 210, 10, 40, 30, 0, 270, 0x00CC44, 1, &transform, &options, 0),
        0);
    double star[] = {30, 0, 39, 22, 60, 22, 43, 36, 50, 58, 30, 45, 10, 58, 17, 36, 0, 22, 21, 22, 30, 0};
    style.formstyle = FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
    EXPECT_EQ(DrawPolygonShape(vm, nullptr, 0, &style, 20, 120, 61, 59, star, 11, 0xCC2222, &transform,
                               &options, 0),
              0);
    MakeTransformMatrix(&transform.matrix, 0, 0, 60, 40, 1, 1, 30);
    transform.anchorx = transform.anchory = 0.5;
    style.formstyle = FORMSTYLE_ANTIALIAS;
    EXPECT_EQ(Box(160, 160, 60, 40, 0x8844FF), 0);
    style.fillstyle = FILLNONE, style.linewidth = 3, style.formstyle = FORMSTYLE_NORMAL;
    SetIdentityMatrix(&transform.matrix);
    EXPECT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_ELLIPSE, 240, 130, 30, 20, 0xFFFFFF, &transform,
                               &options, 0),
              0);
    // The box's inside has its colour (within the blend's rounding) and its corner, cut by the rounding,
    // does not; the turned box has left its unturned corner.
    const uint32_t inside = Pixel(150, 40);
    EXPECT_NEAR(int(inside >> 16), 0xFF, 3);
    EXPECT_NEAR(int((inside >> 8) & 0xFF), 0xCC, 3);
    EXPECT_EQ(inside & 0xFF, 0u);
    EXPECT_LT((Pixel(110, 10) >> 8) & 0xFF, 0x40u);
    EXPECT_EQ(Pixel(160, 160), 0x8844FFu);
    EXPECT_EQ(Pixel(131, 141), 0u);
    if (const char *path = std::getenv("QV_SHAPE_SNAPSHOT")) {
        FILE *f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
        for (int32_t y = 0; y < kH; y++)
            for (int32_t x = 0; x < kW; x++) {
                const uint32_t p = Pixel(x, y);
                const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                std::fwrite(rgb, 1, 3, f);
            }
        std::fclose(f);
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A transparent outline tints every pixel of its sides once, corners included; a one-pixel-high
// rectangle is a single row.
TEST(DrawRectOutline, TintsEachPixelOnce) {
    bitmapinfo *bitmap = AllocPixelBitMap(12, 8, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    FillBitMapRect(bitmap, 0, 0, 12, 8, 0);
    DrawRectOutline(bitmap, nullptr, nullptr, 1, 1, 10, 6, 0, 0xFFFFFF, 0x80, 255, MASKVISIBLE);
    DrawRectOutline(bitmap, nullptr, nullptr, 0, 7, 12, 1, 0, 0xFFFFFF, 0x80, 255, MASKVISIBLE);
    const uint32_t once = ReadBitMapPixel(bitmap, 1, 1, 0);
    EXPECT_NE(once, 0u);
    EXPECT_NE(once, 0xFFFFFFu);
    for (auto [x, y] : {std::pair{10, 1}, {10, 6}, {1, 6}, {5, 1}, {1, 3}, {10, 4}, {5, 6}, {0, 7}, {11, 7}})
        EXPECT_EQ(ReadBitMapPixel(bitmap, x, y, 0), once) << x << "," << y;
    EXPECT_EQ(ReadBitMapPixel(bitmap, 5, 3, 0), 0u);
    // Clipped sides are left out.
    FillBitMapRect(bitmap, 0, 0, 12, 8, 0);
    DrawRectOutline(bitmap, nullptr, nullptr, 1, 1, 10, 6, RECTSIDE_TOP | RECTSIDE_LEFT, 0xFFFFFF, 0, 255,
                    MASKVISIBLE);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 5, 1, 0), 0u);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 1, 3, 0), 0u);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 10, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(ReadBitMapPixel(bitmap, 5, 6, 0), 0xFFFFFFu);
    FreePixelBitMap(bitmap);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Anti-aliased curves on the coverage path match cairo's fill of the same ellipse: a circle, and an ellipse
// whose edge (in the shape's colour) grows its radii by the edge size. Summed coverage within 1 %, no pixel
// more than 32 levels apart.
TEST_F(ShapeRender, CoveragePathMatchesCairo) {
    style.fillstyle = FILLCOLOR;
    std::vector<std::string> drawn;
    Clear();
    style.formstyle = FORMSTYLE_ANTIALIAS;
    ASSERT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_CIRCLE, 10, 10, 40, 40, 0xFFFFFF, &transform,
                               &options, 0),
              0);
    drawn.push_back(Window(0, 0, 120, 100));
    Clear();
    style.formstyle = FORMSTYLE_ANTIALIAS | FORMSTYLE_EDGE;
    style.bordersize = 3, style.bordercolor = 0xFFFFFF;
    ASSERT_EQ(DrawEllipseShape(vm, nullptr, 0, &style, SHAPE_ELLIPSE, 10, 20, 50, 25, 0xFFFFFF, &transform,
                               &options, 0),
              0);
    drawn.push_back(Window(0, 0, 120, 100));
    const std::vector<std::string> expected =
        ReadHexImages("/usr/bin/python3 " QV_SOURCE_DIR
                      "/tests/draw/shapes/cairo_shapes.py 120 100 50 50 40 40 60 45 53 28");
    ASSERT_EQ(expected.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); i++) {
        ASSERT_EQ(drawn[i].size(), expected[i].size());
        int64_t ours = 0, theirs = 0;
        int32_t worst = 0;
        for (size_t row = 0; row < 100; row++)
            for (size_t col = 0; col < 120; col++) {
                const size_t k = row * (2 * 120 + 1) + 2 * col;
                const int32_t a = Level(drawn[i], k), b = Level(expected[i], k);
                ours += a, theirs += b;
                worst = std::max(worst, std::abs(a - b));
            }
        EXPECT_NEAR(double(ours), double(theirs), 0.01 * double(theirs)) << "case " << i;
        EXPECT_LE(worst, 32) << "case " << i;
    }
}

}  // namespace
}  // namespace qv
