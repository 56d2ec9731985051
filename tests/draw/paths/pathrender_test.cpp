// The path renderer on a headless display: where a path's picture lands for each style, its errors, and
// the draw library's shapes drawn as paths.
#include "draw/paths/pathrender.h"

#include <numbers>

#include "draw/library/vectorgraphics.h"
#include "graphics/planes.h"
#include "scene/layeritems.h"
#include "tests/draw/paths/pathfixture.h"

namespace qv {
namespace {

// The square (10, 10)-(20, 20) drawn at (100, 50) in white over black, for each style.
struct placementcase {
    const char *name;
    int32_t fillstyle, linewidth;
    uint32_t formstyle;
    bool normalize;
    int32_t x0, y0, x1, y1;  // the lit window pixels' bounds, inclusive
};

class PathPlacement : public PathTest, public ::testing::WithParamInterface<placementcase> {};

TEST_P(PathPlacement, CoversTheExpectedPixels) {
    const placementcase &c = GetParam();
    drawstyleinfo *s = GetDrawStyle();
    s->fillstyle = c.fillstyle, s->linewidth = c.linewidth, s->formstyle = c.formstyle;
    s->bordersize = 3, s->bordercolor = 0x00FF00;
    s->shadowsize = 5, s->shadowdir = 3, s->shadowcolor = 0x0000FF;
    MakeSquare(1);
    if (c.normalize) {
        ASSERT_EQ(Call("NormalizePath", {1}), 0);
    }
    ASSERT_EQ(Call("DrawPath", {1, 100, 50, 0xFFFFFF}), 0);
    EXPECT_EQ(LitBounds(), (bounds{c.x0, c.y0, c.x1, c.y1})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Square, PathPlacement,
    ::testing::Values(placementcase{"filled", FILLCOLOR, 1, FORMSTYLE_NORMAL, false, 110, 60, 119, 69},
                      placementcase{"normalized", FILLCOLOR, 1, FORMSTYLE_NORMAL, true, 100, 50, 109, 59},
                      placementcase{"outline4", FILLNONE, 4, FORMSTYLE_NORMAL, false, 108, 58, 121, 71},
                      placementcase{"edge3", FILLCOLOR, 1, FORMSTYLE_EDGE, false, 107, 57, 122, 72},
                      placementcase{"shadow5", FILLCOLOR, 1, FORMSTYLE_SHADOW, false, 110, 60, 124, 74}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PathTest, EdgeAndShadowColoursLandWhereExpected) {
    drawstyleinfo *s = GetDrawStyle();
    s->formstyle = FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
    s->bordersize = 3, s->bordercolor = 0x00FF00, s->shadowsize = 5, s->shadowdir = 3,
    s->shadowcolor = 0x0000FF;
    MakeSquare(1);
    ASSERT_EQ(Call("DrawPath", {1, 100, 50, 0xFF0000}), 0);
    EXPECT_EQ(Pixel(115, 65), 0xFF0000u);  // inside the square
    EXPECT_EQ(Pixel(108, 65), 0x00FF00u);  // on the edge, left of the square
    EXPECT_EQ(Pixel(126, 76), 0x0000FFu);  // the shadow's far corner
    EXPECT_EQ(LitBounds(), (bounds{107, 57, 127, 77}));
}

// A gradient of a style the renderer does not know fills a path black, alone and beside an edge.
TEST_F(PathTest, AGradientOfAnUnknownStyleFillsBlack) {
    ASSERT_EQ(Call("SetFillStyle", {FILLGRADIENT, 7, 0x00FF00, 0xFFFF00}), 0);
    MakeSquare(1);
    for (uint32_t form : {0u, uint32_t{FORMSTYLE_EDGE}}) {
        GetDrawStyle()->formstyle = form;
        GetDrawStyle()->bordersize = 3, GetDrawStyle()->bordercolor = 0x0000FF;
        FillBitMapRect(display->windowbitmap, 0, 0, kW, kH, 0xFFFFFF);
        FillBitMapRect(display->displaybitmap, 0, 0, kW, kH, 0xFFFFFF);
        ASSERT_EQ(Call("DrawPath", {1, 100, 50}), 0);
        EXPECT_EQ(Pixel(112, 62), 0u) << form;
        EXPECT_EQ(Pixel(118, 68), 0u) << form;
        EXPECT_EQ(Pixel(95, 45), 0xFFFFFFu) << form;
    }
}

// Turned without layers, a path turns about the anchor point of its fill extents, which keeps its place:
// the box (10, 10)-(20, 30) turned a quarter about its corner (10, 10) lies right of and above it.
TEST_F(PathTest, TurnedPathsKeepTheirPivot) {
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 10, 10, 10, 20}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 100, 50, 0xFFFFFF, calltest::value::Table({{"rotate", 90}})}), 0);
    EXPECT_EQ(LitBounds(), (bounds{110, 50, 129, 59}));
}

// A colour's transparency byte thins the path drawn without layers.
TEST_F(PathTest, ColourTransparencyThinsThePath) {
    MakeSquare(1);
    ASSERT_EQ(Call("DrawPath", {1, 0, 0, static_cast<double>(0x80FFFFFFu)}), 0);
    const uint32_t level = Pixel(15, 15) & 0xFF;
    EXPECT_GE(level, 0x7Eu);
    EXPECT_LE(level, 0x80u);
}

TEST_F(PathTest, EmptyAndLoneMoveToPathsAreNotDrawn) {
    ASSERT_EQ(Call("StartPath", {1}), 0);
    EXPECT_EQ(Call("DrawPath", {1, 0, 0}), ERR_EMPTYPATH);
    ASSERT_EQ(Call("MoveTo", {1, 5, 5}), 0);
    EXPECT_EQ(Call("DrawPath", {1, 0, 0}), ERR_EMPTYPATH);
    EXPECT_EQ(Call("DrawPath", {7, 0, 0}), ERR_FINDPATH);
    EXPECT_EQ(LitBounds(), (bounds{-1, -1, -1, -1}));
}

TEST_F(PathTest, PathTooLargeForABitmapFails) {
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 1e6, 10}), 0);
    EXPECT_EQ(Call("DrawPath", {1, 0, 0}), ERR_BITMAP);
}

// Anti-aliasing reaches the picture only with ANTIALIAS: a circle drawn without it holds only the colour
// and black, with it also levels in between.
TEST_F(PathTest, ForcedPathShapesAreAntialiasedOnlyWithTheFlag) {
    ASSERT_EQ(Call("ForcePathUse", {1}), 0);
    for (uint32_t form : {uint32_t{FORMSTYLE_NORMAL}, uint32_t{FORMSTYLE_ANTIALIAS}}) {
        Clear();
        GetDrawStyle()->formstyle = form;
        ASSERT_EQ(Call("Circle", {20, 20, 15, 0xFFFFFF}), 0);
        const Levels levels = CountLevels(20, 20, 31, 31);
        EXPECT_GT(levels.full, 500);
        if (form == FORMSTYLE_ANTIALIAS)
            EXPECT_GT(levels.partial, 20);
        else
            EXPECT_EQ(levels.partial, 0);
    }
    struct shapecall {
        const char *command;
        std::vector<calltest::value> args;
        bounds lit;
    };
    GetDrawStyle()->formstyle = FORMSTYLE_NORMAL;
    const shapecall calls[] = {
        {"Box", {10, 20, 30, 40, 0xFFFFFF}, {10, 20, 39, 59}},
        {"Polygon",
         {10, 20, calltest::value::Array({0, 0, 30, 0, 30, 20, 0, 20}), 4, 0xFFFFFF},
         {10, 20, 39, 39}},
        {"Ellipse", {10, 20, 30, 10, 0xFFFFFF}, {10, 20, 69, 39}},
        {"Arc", {10, 20, 30, 30, 0, 90, 0xFFFFFF}, {40, 50, 69, 79}},
    };
    for (const shapecall &c : calls) {
        Clear();
        ASSERT_EQ(Call(c.command, c.args), 0) << c.command;
        EXPECT_EQ(LitBounds(), c.lit) << c.command;
    }
    // With layers on they become path layers.
    display->layers = 1;
    ASSERT_EQ(Call("Box", {10, 20, 30, 40, 0xFFFFFF}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    EXPECT_EQ(Layers()[0]->type, LAYER_VECTORPATH);
    FreeLayers();
    display->layers = 0;
}

// A rotation given as a number turns the shapes drawn as paths as it turns the shape renderer's: the same
// lit bounds within a pixel (an arc's pie turns about its own extents, so only its size is compared).
TEST_F(PathTest, ForcedPathShapesTakeANumericRotation) {
    struct rotated {
        const char *command;
        std::vector<calltest::value> args;
        bool place;
    } calls[] = {
        {"Box", {100, 60, 30, 50, 0xFFFFFF, 0, 90}, true},
        {"Ellipse", {100, 60, 30, 10, 0xFFFFFF, 90}, true},
        {"Polygon", {100, 60, calltest::value::Array({0, 0, 40, 0, 0, 20}), 3, 0xFFFFFF, 30}, true},
        {"Arc", {100, 60, 30, 20, 0, 90, 0xFFFFFF, 1, 90}, false},
    };
    for (const rotated &c : calls) {
        bounds lit[2];
        for (int32_t forced : {0, 1}) {
            Clear();
            ASSERT_EQ(Call("ForcePathUse", {forced}), 0);
            ASSERT_EQ(Call(c.command, c.args), 0) << c.command;
            lit[forced] = LitBounds();
        }
        if (c.place) {
            EXPECT_NEAR(lit[1].x0, lit[0].x0, 1) << c.command;
            EXPECT_NEAR(lit[1].y0, lit[0].y0, 1) << c.command;
        }
        EXPECT_NEAR(lit[1].x1 - lit[1].x0, lit[0].x1 - lit[0].x0, 1) << c.command;
        EXPECT_NEAR(lit[1].y1 - lit[1].y0, lit[0].y1 - lit[0].y0, 1) << c.command;
    }
    // The box turned a quarter is 50 wide and 30 high.
    Clear();
    ASSERT_EQ(Call("Box", {100, 60, 30, 50, 0xFFFFFF, 0, 90}), 0);
    const bounds box = LitBounds();
    EXPECT_EQ(box.x1 - box.x0 + 1, 50);
    EXPECT_EQ(box.y1 - box.y0 + 1, 30);
}

// Shapes drawn as paths are closed, so a full circle fills like the shape renderer's; a whole-turn arc left
// open in a path stays a curve, as its stream says: filled it lights only its rim, closed it fills.
TEST_F(PathTest, FullCirclesFillWhenClosed) {
    const double disc = std::numbers::pi * 30 * 30;
    ASSERT_EQ(Call("ForcePathUse", {1}), 0);
    ASSERT_EQ(Call("Circle", {100, 100, 30, 0xFFFFFF}), 0);
    EXPECT_NEAR(CountLevels(100, 100, 61, 61).full, disc, disc * 0.02);
    Clear();
    ASSERT_EQ(Call("Arc", {100, 100, 30, 30, 0, 360, 0xFFFFFF}), 0);  // a pie of a whole turn
    EXPECT_NEAR(CountLevels(100, 100, 61, 61).full, disc, disc * 0.02);
    ASSERT_EQ(Call("ForcePathUse", {0}), 0);
    Clear();
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddCircleToPath", {1, 30, 30, 30}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 100, 100, 0xFFFFFF}), 0);
    EXPECT_LT(CountLevels(100, 100, 61, 61).full, disc * 0.1);
    Clear();
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 100, 100, 0xFFFFFF}), 0);
    EXPECT_NEAR(CountLevels(100, 100, 61, 61).full, disc, disc * 0.02);
}

// A path layer keeps its own stream and style: freed, cleared or changed paths do not reach it, and it
// is drawn again for a new transform and a new display scale, its border too (the unscaled item's at the
// unscaled size).
TEST_F(PathTest, PathLayersDrawAgainAfterTheirPathIsGone) {
    display->layers = 1;
    MakeSquare(1);
    ASSERT_EQ(Call("DrawPath", {1, 100, 50, 0x00FF00}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    qvLayer *layer = Layers()[0];
    EXPECT_EQ(layer->type, LAYER_VECTORPATH);
    EXPECT_EQ(layer->base->basewidth, 10);
    EXPECT_EQ(Pixel(115, 65), 0x00FF00u);
    ASSERT_EQ(Call("FreePath", {1}), 0);
    MakeSquare(1);
    ASSERT_EQ(Call("TranslatePath", {1, 50, 50}), 0);

    // Its border is the path's outline widened by the border size, united with its filled area.
    layer->border = {1, 0xFF0000, 2, 0};
    BuildLayerBorder(vm, layer, layer->base);
    ASSERT_NE(layer->base->borderalpha, nullptr);
    EXPECT_EQ(std::vector<int32_t>({layer->base->borderx, layer->base->bordery, layer->base->borderwidth,
                                    layer->base->borderheight}),
              std::vector<int32_t>({2, 2, 14, 14}));
    const planeinfo border = GetPlane(layer->base->borderalpha);
    EXPECT_EQ(border.pixels[7 * border.bytesperrow + 7], 255);  // the filled middle

    layer->T.matrix = {{2, 0, 0, 2}};
    layer->T.anchorx = layer->T.anchory = 0.5;
    ASSERT_EQ(RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH), 0);
    ASSERT_NE(layer->current, layer->base);
    EXPECT_EQ(layer->current->drawnwidth, 20);
    EXPECT_NE(layer->current->typedata, layer->base->typedata);  // each item owns its copy
    // The border is drawn with the layer's transform: the doubled square widened by the border size,
    // doubled too, on each side.
    EXPECT_EQ(BorderOf(layer, layer->current), std::vector<int32_t>({4, 4, 28, 28}));
    const int32_t unscaledx = layer->current->drawnx, unscaledy = layer->current->drawny;

    // A display that scales its layers by 1.5 draws the layer, and its border, at that scale, where the
    // unscaled picture lies scaled.
    display->layerscaled = 1, display->scalex = display->scaley = 1.5;
    display->scaledwidth = kW * 3 / 2, display->scaledheight = kH * 3 / 2;
    ASSERT_EQ(RebuildStackForDisplay(vm, display, display->shownbgpic), 0);
    EXPECT_EQ(layer->current->drawnwidth, 30);
    EXPECT_NEAR(layer->current->drawnx, unscaledx * 1.5, 1);
    EXPECT_NEAR(layer->current->drawny, unscaledy * 1.5, 1);
    EXPECT_EQ(ReadBitMapPixel(layer->current->bitmap, 15, 15, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(BorderOf(layer, layer->current), std::vector<int32_t>({6, 6, 42, 42}));
    // The unscaled item keeps a border at its own size.
    ASSERT_NE(layer->unscaled, layer->current);
    EXPECT_EQ(BorderOf(layer, layer->unscaled), std::vector<int32_t>({4, 4, 28, 28}));
    display->layerscaled = 0, display->scalex = display->scaley = 1;
    layer->border = {};
    FreeLayers();
    display->layers = 0;
}

// A path layer's border takes the steps of every border: the colour's transparency once, and the layer's
// geometric filters, so that it follows a mirrored body.
TEST_F(PathTest, PathLayerBordersTakeTransparencyAndMirroring) {
    display->layers = 1;
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("LineTo", {1, 20, 0}), 0);
    ASSERT_EQ(Call("LineTo", {1, 0, 20}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 50, 50, 0x00FF00}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    qvLayer *layer = Layers()[0];
    layer->border = {1, 0x80FF0000u, 2, 0};
    layer->filters[LAYERFILTER_XFLIP].enabled = 1, layer->geometricfilter = 1;
    const std::vector<int32_t> border = BorderOf(layer, layer->current);
    ASSERT_EQ(border.size(), 4u);
    const planeinfo alpha = GetPlane(layer->current->borderalpha);
    auto at = [&](int32_t x, int32_t y) { return alpha.pixels[y * alpha.bytesperrow + x]; };
    // The triangle's right angle lies at the top left; mirrored, at the top right.
    const int32_t mid = border[3] / 2;
    EXPECT_EQ(at(border[2] - 4, mid), 127);
    EXPECT_EQ(at(3, mid), 0);
    FreeLayers();
    display->layers = 0;
}

// The bounds routines of vector brushes: rectangles turned about an anchor, points scaled and moved to the
// origin, points and rectangles lying beyond 100000 pixels (the start values of the search must not cut
// them), and no points, which give the start values.
TEST(PathBounds, TurnedRectanglesAndPoints) {
    const double quarter[4] = {0, 1, -1, 0}, twice[4] = {2, 0, 0, 2}, flip[4] = {-1, 0, 0, -1};
    const struct {
        const double *matrix;
        int32_t x, y, width, height;
        double anchor;
        std::vector<int32_t> bounds;
    } rects[] = {
        {quarter, 100, 50, 10, 20, 0.5, {96, 55, 20, 10}},
        {nullptr, 3, 4, 5, 6, 0, {3, 4, 5, 6}},
        {flip, 0, 0, 200000, 10, 1, {200001, 11, 200000, 10}},
    };
    for (const auto &c : rects) {
        int32_t r[4];
        TransformRectBounds(c.matrix, &r[0], &r[1], &r[2], &r[3], c.x, c.y, c.width, c.height, c.anchor,
                            c.anchor);
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), c.bounds) << c.x;
    }
    const struct {
        std::vector<double> points;
        int32_t move;
        std::vector<double> bounds, moved;
    } points[] = {
        {{1, 1, 11, 3}, 1, {2, 2, 21, 5}, {0, 0, 20, 4}},
        {{75000, 100000, 75005, 100002}, 0, {150000, 200000, 11, 5}, {150000, 200000, 150010, 200004}},
        {{-75000, -75000, -75005, -75002},
         0,
         {-150010, -150004, 11, 5},
         {-150000, -150000, -150010, -150004}},
        {{}, 1, {100000, 100000, -199999, -199999}, {}},
    };
    for (auto c : points) {
        double b[4];
        TransformPointBounds(twice, c.points.data(), int32_t(c.points.size() / 2), c.move, 0, 0, 10, 10,
                             &b[0], &b[1], &b[2], &b[3]);
        EXPECT_EQ(std::vector<double>(b, b + 4), c.bounds) << c.points.size();
        EXPECT_EQ(c.points, c.moved);
    }
}

// Anti-aliased paths drawn onto the display against cairo's drawing of the same geometry
// (tests/draw/vector/cairo_oracle.py): summed coverage within 1 %.
TEST_F(PathTest, AntialiasedCoverageMatchesCairo) {
    GetDrawStyle()->formstyle = FORMSTYLE_ANTIALIAS;
    struct coveragecase {
        const char *oracle, *command;
        std::vector<calltest::value> args;
    };
    const coveragecase cases[] = {
        {"square", "AddBoxToPath", {1, 10.5, 10.5, 29.75, 20.25}},
        {"circle", "AddCircleToPath", {1, 50, 50, 40}},
        {"roundbox", "AddBoxToPath", {1, 5, 5, 100, 60, calltest::value::Table({{"roundlevel", 40}})}},
    };
    for (const coveragecase &c : cases) {
        Clear();
        ASSERT_EQ(Call("StartPath", {1}), 0);
        ASSERT_EQ(Call(c.command, c.args), 0) << c.oracle;
        ASSERT_EQ(Call("ClosePath", {1}), 0);  // an open subpath encloses no area
        ASSERT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), 0) << c.oracle;
        const std::string hex =
            RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/vector/cairo_oracle.py " +
                       std::string(c.oracle) + " 0 0");
        ASSERT_EQ(hex.size(), 2u * 128 * 128) << c.oracle;
        long ours = 0, theirs = 0;
        for (int32_t y = 0; y < 128; y++)
            for (int32_t x = 0; x < 128; x++) {
                ours += (Pixel(x, y) >> 8) & 0xFF;
                theirs += std::stoi(hex.substr(2 * (y * 128 + x), 2), nullptr, 16);
            }
        EXPECT_LE(std::labs(ours - theirs), theirs / 100)
            << c.oracle << ": ours " << ours << ", cairo " << theirs;
    }
}

}  // namespace
}  // namespace qv
