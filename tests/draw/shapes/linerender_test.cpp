#include "draw/library/linerender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "draw/shapes/shaperender.h"
#include "graphics/layerrecords.h"
#include "images/brushlib.h"
#include "tests/draw/shapes/fillpolyoracle.h"
#include "tests/draw/shapes/shapefixture.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

const char *const kOracle = "/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/shapes/line_oracle.py";

class LineRender : public ShapeRender {
  protected:
    int32_t Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t thickness) {
        return DrawLineShape(vm, nullptr, 0, &style, std::min(x1, x2), std::min(y1, y2), x1, y1, x2, y2,
                             colour, thickness, &transform, &options, 0);
    }
    // The sum of the green levels of the window (or of a rectangle of it), and their weighted centre.
    struct coverage {
        int64_t sum = 0;
        double x = 0, y = 0;
    };
    coverage Coverage(int32_t x0 = 0, int32_t y0 = 0, int32_t w = kW, int32_t h = kH) {
        coverage c;
        for (int32_t y = std::max(y0, 0); y < std::min(y0 + h, kH); y++)
            for (int32_t x = std::max(x0, 0); x < std::min(x0 + w, kW); x++) {
                const int64_t v = (ReadBitMapPixel(display->windowbitmap, x, y, 0) >> 8) & 0xFF;
                c.sum += v, c.x += static_cast<double>(v * x), c.y += static_cast<double>(v * y);
            }
        if (c.sum) c.x /= static_cast<double>(c.sum), c.y /= static_cast<double>(c.sum);
        return c;
    }
};

// Where the bitmap path puts a line's box: the ends' box grown by the thickness (and by 5 more for
// anti-aliasing), the thickness clamped to 1..64.
TEST_F(LineRender, BoxOfTheBitmapPathFollowsThicknessAndAntialiasing) {
    struct boxcase {
        int32_t x1, y1, x2, y2, thickness, aa;
        int32_t x, y, w, h;
    } cases[] = {
        {0, 0, 100, 0, 6, 0, -3, -3, 107, 7}, {0, 0, 100, 0, 6, 1, -5, -5, 112, 12},
        {0, 0, 100, 0, 0, 0, 0, 0, 101, 1},   {0, 0, 100, 0, 100, 0, -32, -32, 165, 65},
        {10, 10, 10, 10, 1, 0, 10, 10, 1, 1}, {50, 40, 20, 10, 3, 0, 19, 9, 34, 34},
    };
    display->layers = 1;
    for (const boxcase &c : cases) {
        style.formstyle = c.aa ? FORMSTYLE_ANTIALIAS : FORMSTYLE_NORMAL;
        ASSERT_EQ(Line(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF, c.thickness), 0);
        ASSERT_EQ(Layers().size(), 1u);
        const qvLayer *layer = Layers()[0];
        EXPECT_EQ(layer->type, LAYER_LINE);
        const layeriteminfo *item = layer->current;
        EXPECT_EQ(item->x, c.x) << c.x1 << "," << c.y1 << " t" << c.thickness;
        EXPECT_EQ(item->y, c.y) << c.x1 << "," << c.y1 << " t" << c.thickness;
        EXPECT_EQ(item->drawnwidth, c.w) << c.x1 << "," << c.y1 << " t" << c.thickness;
        EXPECT_EQ(item->drawnheight, c.h) << c.x1 << "," << c.y1 << " t" << c.thickness;
        FreeLayers();
    }
    display->layers = 0;
}

// Thick lines land on the display as python3-opencv draws the same line (line type 8, or 16 anti-aliased)
// into the line's box, a thickness of 100 as 64. Anti-aliased ones lie where cairo's round-capped stroke
// of that width lies (the same centre within half a pixel) and cover at least as much: OpenCV's
// anti-aliased thick lines run about two pixels wider than their thickness.
TEST_F(LineRender, ThickLinesMatchOpenCVAndCairo) {
    struct linecase {
        int32_t x1, y1, x2, y2, thickness, aa;
    } cases[] = {
        {20, 30, 120, 70, 5, 0},     {90, 20, 30, 100, 9, 0}, {10, 10, 110, 10, 6, 0},
        {40, 120, 200, 150, 100, 0}, {20, 30, 120, 70, 5, 1}, {90, 20, 30, 150, 12, 1},
        {150, 40, 150, 200, 2, 1},
    };
    std::ostringstream requests, strokes;
    std::vector<std::string> drawn;
    std::vector<coverage> sums;
    for (const linecase &c : cases) {
        Clear();
        style.formstyle = c.aa ? FORMSTYLE_ANTIALIAS : FORMSTYLE_NORMAL;
        ASSERT_EQ(Line(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF, c.thickness), 0);
        const int32_t t = std::min(c.thickness, 64), shift = t / 2 + (c.aa ? 2 : 0);
        const int32_t grow = t + (c.aa ? 5 : 0);
        const int32_t x = std::min(c.x1, c.x2) - shift, y = std::min(c.y1, c.y2) - shift;
        const int32_t w = std::abs(c.x2 - c.x1) + 1 + grow, h = std::abs(c.y2 - c.y1) + 1 + grow;
        drawn.push_back(Window(x, y, w, h));
        sums.push_back(Coverage(x, y, w, h));
        requests << w << ' ' << h << ' ' << c.x1 - x << ' ' << c.y1 - y << ' ' << c.x2 - x << ' ' << c.y2 - y
                 << ' ' << t << ' ' << (c.aa ? 16 : 8) << '\n';
        strokes << kW << ' ' << kH << ' ' << c.x1 << ' ' << c.y1 << ' ' << c.x2 << ' ' << c.y2 << ' ' << t
                << '\n';
    }
    const std::vector<std::string> expected =
        ReadHexImages("printf '" + requests.str() + "' | " + kOracle + " line");
    ASSERT_EQ(expected.size(), drawn.size());
    std::istringstream cairo(RunCommand("printf '" + strokes.str() + "' | " + kOracle + " cairo"));
    std::vector<coverage> stroked;
    for (coverage v; cairo >> v.sum >> v.x >> v.y;)
        stroked.push_back(v);
    ASSERT_EQ(stroked.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); i++) {
        if (!cases[i].aa) {
            EXPECT_EQ(drawn[i], expected[i]) << "case " << i;
            continue;
        }
        ASSERT_EQ(drawn[i].size(), expected[i].size());
        const int32_t worst = WorstLevelDifference(drawn[i], expected[i]);
        EXPECT_LE(worst, 2) << "case " << i;
        EXPECT_GE(sums[i].sum, stroked[i].sum) << "case " << i;
        EXPECT_NEAR(sums[i].x, stroked[i].x, 0.5) << "case " << i;
        EXPECT_NEAR(sums[i].y, stroked[i].y, 0.5) << "case " << i;
    }
}

// A thin opaque line gives the same pixels whether it goes straight onto the display or through bitmaps.
TEST_F(LineRender, DirectRouteAndBitmapPathAgree) {
    const int32_t lines[][4] = {{10, 10, 200, 90},  {300, 5, 40, 230},  {60, 60, 60, 60},
                                {0, 100, 319, 100}, {-40, 20, -40, 80}, {150, -30, 150, 500}};
    for (const auto &l : lines) {
        std::string out[2];
        for (int route = 0; route < 2; route++) {
            Clear();
            ThinLineDirectRoute = route;
            EXPECT_EQ(Line(l[0], l[1], l[2], l[3], 0x00FF00, 1), 0);
            out[route] = Window(0, 0, kW, kH);
        }
        ThinLineDirectRoute = 1;
        EXPECT_EQ(out[0], out[1]) << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
    }
}

// Lines outside the output draw nothing and succeed, however far out; a long thick line through the
// output draws its visible part without a bitmap of its whole length.
TEST_F(LineRender, LinesOutsideOrFarBeyondTheOutput) {
    Clear();
    const int32_t far = 2147483647;
    EXPECT_EQ(Line(-100, -100, -20, -50, 0xFFFFFF, 1), 0);
    EXPECT_EQ(Line(400, 10, 900, 20, 0xFFFFFF, 9), 0);
    EXPECT_EQ(Line(-far, -far, -far + 10, far, 0xFFFFFF, 30), 0);
    EXPECT_EQ(Coverage().sum, 0);
    EXPECT_EQ(Line(-far, 100, far, 100, 0xFFFFFF, 5), 0);
    EXPECT_EQ(Pixel(0, 100), 0xFFFFFFu);
    EXPECT_EQ(Pixel(kW - 1, 102), 0xFFFFFFu);
    EXPECT_EQ(Pixel(kW / 2, 104), 0u);
    // With layers on the layer keeps the whole line: a box no bitmap holds is refused.
    display->layers = 1;
    EXPECT_EQ(Line(-far, 100, far, 100, 0xFFFFFF, 5), ERR_BITMAP);
    EXPECT_TRUE(Layers().empty());
    display->layers = 0;
}

// With layers on a turned line is left to the layer, which draws it turned about the anchor; a moved
// line layer draws the line where it now is.
TEST_F(LineRender, TurnedLinesAreDrawnByTheirLayer) {
    display->layers = 1;
    Clear();
    transform.matrix = {{std::cos(M_PI / 4), std::sin(M_PI / 4), -std::sin(M_PI / 4), std::cos(M_PI / 4)}};
    transform.rotate = 45;
    ASSERT_EQ(Line(100, 100, 200, 100, 0xFFFFFF, 1), 0);
    ASSERT_EQ(Layers().size(), 1u);
    const layeriteminfo *item = Layers()[0]->current;
    ASSERT_NE(item->mask, nullptr);
    // 100 pixels turned by 45 degrees: a diagonal of about 71 x 71 with its pixels on the diagonal.
    EXPECT_NEAR(item->drawnwidth, 71, 1);
    EXPECT_NEAR(item->drawnheight, 71, 1);
    int32_t on = 0;
    for (int32_t i = 0; i < std::min(item->drawnwidth, item->drawnheight); i++)
        on += ReadBitMapPixel(item->mask, i, i, 1) ? 1 : 0;
    EXPECT_GE(on, 69);
    FreeLayers();
    display->layers = 0;
}

// A transparent line blends into a brush that has no alpha channel, on the direct route and on the
// bitmap path alike.
TEST_F(LineRender, TransparentLinesBlendIntoABrushWithoutAlpha) {
    InitLibrary(InitBrushLibrary);
    ASSERT_EQ(Call("CreateBrush", {1, 40, 20, 0x0000FF}), 0);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(display->selectedalpha, nullptr);
    EXPECT_EQ(Line(0, 5, 39, 5, 0x80FF0000u, 1), 0);
    EXPECT_EQ(Line(0, 14, 39, 14, 0x80FF0000u, 3), 0);
    for (int32_t y : {5, 14}) {
        const uint32_t p = ReadBitMapPixel(display->selectedbitmap, 20, y, 0) & 0xFFFFFF;
        EXPECT_NEAR(static_cast<int32_t>(p >> 16), 0x7F, 2) << y;
        EXPECT_EQ((p >> 8) & 0xFF, 0u) << y;
        EXPECT_NEAR(static_cast<int32_t>(p & 0xFF), 0x80, 2) << y;
    }
    EXPECT_EQ(ReadBitMapPixel(display->selectedbitmap, 20, 10, 0) & 0xFFFFFF, 0x0000FFu);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    FreeBrushLibrary(vm);
}

// Clipped ends lie on the range and, within the truncation, on the segment, for segments anywhere in the
// 32-bit plane (checked with exact fractions).
TEST(ClipLineToRange, ClippedEndsLieOnTheRangeAndTheSegment) {
    std::mt19937 random(51);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-300, 300);
    std::ostringstream requests;
    for (int i = 0; i < 10000; i++) {
        auto pick = [&] { return i % 4 == 0 ? small(random) : any(random); };
        int32_t x1 = pick(), y1 = pick(), x2 = pick(), y2 = pick(), low = pick(), high = pick();
        if (low > high) std::swap(low, high);
        int32_t cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
        const int32_t kept = ClipLineToRange(&cx1, &cy1, &cx2, &cy2, low, high);
        requests << x1 << ' ' << y1 << ' ' << x2 << ' ' << y2 << ' ' << low << ' ' << high << ' ' << cx1
                 << ' ' << cy1 << ' ' << cx2 << ' ' << cy2 << ' ' << kept << '\n';
    }
    const std::string path = testing::TempDir() + "cliplines.txt";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(requests.str().c_str(), f);
    std::fclose(f);
    EXPECT_EQ(RunCommand(std::string(kOracle) + " clip < " + path), "");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qv
