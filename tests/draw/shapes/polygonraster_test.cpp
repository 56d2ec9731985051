/*
 * Draws known outlines with the polygon rasteriser into alpha planes, pixel bitmaps and a mask,
 * then reads the results back. Expected values come from an outside fill oracle, compared as hex
 * text, or from counted pixels, compared as sums of coverage. Two tests need no outside answer:
 * they draw the same shape along two routes, or before and after other drawings, and demand equal
 * pixels. The fixture builds the draw tables before a test body runs and frees them afterwards.
 */
#include "draw/shapes/polygonraster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "draw/shapes/drawlib.h"
#include "draw/shapes/shapeoutline.h"
#include "graphics/clipregion.h"
#include "graphics/drawjob.h"
#include "graphics/planes.h"
#include "tests/draw/shapes/fillpolyoracle.h"

namespace qv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Gives two lower-case digits per byte and a newline per row, so 0xBF becomes "bf". The text is
// compared whole with the oracle's, so digit case and row ends must match its format. Rows are
// stepped by bytesperrow but read up to width, which keeps padding bytes out of the result.
std::string Hex(const bitmapinfo *plane) {
    const planeinfo p = GetPlane(plane);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int32_t y = 0; y < p.height; y++) {
        for (int32_t x = 0; x < p.width; x++) {
            const uint8_t v = p.pixels[size_t(y) * p.bytesperrow + x];
            out += digits[v >> 4];
            out += digits[v & 15];
        }
        out += '\n';
    }
    return out;
}

// A fully covered pixel adds 255, so the sum divided by 255 is the covered area in pixels.
int64_t Sum(const bitmapinfo *plane) {
    const planeinfo p = GetPlane(plane);
    int64_t sum = 0;
    for (int32_t y = 0; y < p.height; y++)
        for (int32_t x = 0; x < p.width; x++)
            sum += p.pixels[size_t(y) * p.bytesperrow + x];
    return sum;
}

class PolygonRaster : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so nothing is drawn without the
    // tables.
    void SetUp() override { ASSERT_EQ(InitDrawTables(nullptr), 0); }
    void TearDown() override { FreeDrawTables(nullptr); }
};

// Filled outlines equal python3-opencv's fillPoly of the same points, plain (line type 8) through the
// rasteriser and anti-aliased (line type 16) through the coverage fill.
TEST_F(PolygonRaster, FillsLikeOpenCV) {
    // Flat x, y pairs with the first point repeated at the end. The repeated point belongs to the
    // count: the first polygon has 10 / 2 = 5.
    const std::vector<std::vector<int32_t>> polygons = {
        {3, 2, 60, 9, 41, 44, 5, 30, 3, 2},          // convex
        {2, 2, 60, 2, 30, 45, 55, 45, 2, 20, 2, 2},  // self-intersecting: even-odd
        {10, 40, 30, 1, 50, 40, 30, 20, 10, 40},     // concave
        {-10, -10, 80, 5, 20, 70, -10, -10},         // reaching past the image
    };
    std::vector<std::vector<int32_t>> requests;
    for (const auto &poly : polygons)
        for (int32_t linetype : {8, 16}) {
            // A request is width, height, line type and then the points. Plain and anti-aliased
            // requests alternate, so polygon i finds its answers at 2 * i and 2 * i + 1;
            // reordering the line types would break that indexing.
            requests.push_back({64, 48, linetype});
            requests.back().insert(requests.back().end(), poly.begin(), poly.end());
        }
    const std::vector<std::string> expected = FillPolyOracle(requests);
    // Stops the test before the loop below can index past a short answer.
    ASSERT_EQ(expected.size(), requests.size());
    for (size_t i = 0; i < polygons.size(); i++) {
        const auto &poly = polygons[i];
        const int32_t count = int32_t(poly.size()) / 2;
        bitmapinfo *alpha = AllocAlphaBitMap(64, 48, 1, nullptr, 0);
        ASSERT_NE(alpha, nullptr);
        RasterizePolygon(0, 0, 64, 48, nullptr, poly.data(), count, 0, 0, 0, 1, nullptr, alpha, nullptr,
                         nullptr, 0, 1, 0, 1, 0, 0, 0, 0);
        EXPECT_EQ(Hex(alpha), expected[2 * i]) << i;
        FreeAlphaBitMap(alpha);
        // Unlike the call above, this one allocates the plane itself and leaves the freeing to the
        // caller.
        bitmapinfo *aa = FillAntialiasedCoverage(poly.data(), count, 64, 48);
        ASSERT_NE(aa, nullptr);
        EXPECT_EQ(Hex(aa), expected[2 * i + 1]) << i;
        FreeAlphaBitMap(aa);
    }
}

TEST_F(PolygonRaster, FilledCircleCoversItsArea) {
    drawstyleinfo style;
    SetDefaultDrawStyle(&style);
    shapeinfo r{};
    r.type = SHAPE_CIRCLE, r.width = r.height = 201, r.style = &style;
    // BuildShapePoints is given no buffer size, so the buffer needs the full capacity, two
    // integers to a point.
    int32_t points[2 * kShapePointCapacity];
    const int32_t n = BuildShapePoints(&r, 201, 201, points);
    bitmapinfo *alpha = AllocAlphaBitMap(201, 201, 1, nullptr, 0);
    RasterizePolygon(0, 0, 201, 201, nullptr, points, n, 0, 0, 0, 1, nullptr, alpha, nullptr, nullptr, 0, 1,
                     0, 1, 0, 0, 0, 0);
    const double covered = double(Sum(alpha)) / 255;
    // Radius 100 gives about 31416 pixels, and 2 % allows about 628 either way, since the outline
    // is a polygon of whole-number points and not a true circle.
    EXPECT_NEAR(covered, kPi * 100 * 100, 0.02 * kPi * 100 * 100);
    FreeAlphaBitMap(alpha);
}

TEST_F(PolygonRaster, LimitsAndTargets) {
    const int32_t box[] = {2, 2, 30, 2, 30, 20, 2, 20, 2, 2};
    bitmapinfo *alpha = AllocAlphaBitMap(40, 30, 1, nullptr, 0);
    // A line width above 255 draws nothing; width 0 draws as 1.
    RasterizePolygon(0, 0, 40, 30, nullptr, box, 5, 0, 0, 0, 0, nullptr, alpha, nullptr, nullptr, 0, 1, 0,
                     300, 0, 0, 0, 0);
    EXPECT_EQ(Sum(alpha), 0);
    // The plane is still blank after the refused width, so the next sum counts this outline alone.
    RasterizePolygon(0, 0, 40, 30, nullptr, box, 5, 0, 0, 0, 0, nullptr, alpha, nullptr, nullptr, 0, 1, 0, 0,
                     0, 0, 0, 0);
    // The box spans x 2 to 30 and y 2 to 20, ends included: two rows of 29 pixels and two sides of
    // 19 - 2 = 17, so the corners count once.
    EXPECT_EQ(Sum(alpha), 255 * (2 * 29 + 2 * 17));
    // Placed partly outside the plane: only the inside is drawn, at the transparency's opacity.
    FillAlphaRect(alpha, 0, 0, 40, 30, 0);
    RasterizePolygon(20, 15, 40, 30, nullptr, box, 5, 0, 0x40, 0, 1, nullptr, alpha, nullptr, nullptr, 0, 1,
                     0, 1, 0, 0, 0, 0);
    // Moved by (20, 15), the box covers x 22 to 50 and y 17 to 35, of which 18 columns (22 to 39)
    // and 13 rows (17 to 29) lie on the plane. Transparency 0x40 leaves 0xFF - 0x40 = 0xBF.
    EXPECT_EQ(Sum(alpha), int64_t{0xBF} * 18 * 13);
    FreeAlphaBitMap(alpha);
    // Pixels and a mask: the colour where the polygon is, the mask bits set.
    bitmapinfo *pixels = AllocPixelBitMap(40, 30, 0, nullptr);
    bitmapinfo *mask = AllocMaskBitMap(pixels, 40, 30, 1, nullptr, 0);
    RasterizePolygon(0, 0, 40, 30, pixels, box, 5, 0xFF0000, 0, MASKVISIBLE, 1, mask, nullptr, nullptr,
                     nullptr, 0, 1, 0, 1, 0, 0, 0, 0);
    const planeinfo m = GetPlane(mask);
    // The mask has one bit per pixel, leftmost in the top bit, so x = 2 is 0x80 >> 2 = 0x20 in the
    // row's first byte.
    EXPECT_TRUE(m.pixels[2 * m.bytesperrow] & 0x20);   // (2, 2)
    EXPECT_FALSE(m.pixels[1 * m.bytesperrow] & 0x20);  // (2, 1)
    FreeMaskBitMap(mask);
    FreePixelBitMap(pixels);
}

// Plain fills onto pixels alone are written a run at a time; with an alpha output beside them the same
// pixels go through the pen one by one. Both must agree, inside and at a clip rectangle's edges.
TEST_F(PolygonRaster, PlainFillRunsMatchPenPixels) {
    // The sides cross, so the even-odd fill leaves the middle open and some rows hold more than
    // one run.
    const int32_t star[] = {30, 1, 38, 58, 2, 20, 58, 20, 22, 58, 30, 1};
    clipregioninfo clip{};
    clip.x = 7, clip.y = 9, clip.width = 40, clip.height = 33;
    // as_const gives both entries the same pointer type, without which the list's type could not
    // be deduced.
    for (const clipregioninfo *c : {static_cast<const clipregioninfo *>(nullptr), &std::as_const(clip)}) {
        bitmapinfo *runs = AllocPixelBitMap(64, 64, 0, nullptr), *pen = AllocPixelBitMap(64, 64, 0, nullptr);
        bitmapinfo *alpha = AllocAlphaBitMap(64, 64, 1, nullptr, 0);
        ASSERT_TRUE(runs && pen && alpha);
        for (bitmapinfo *b : {runs, pen}) {
            scopedlock clear(b, 0);
            ASSERT_TRUE(clear.Usable());
            // rowstride counts pixels, hence the factor 4 for bytes. The comparison below takes a
            // non-zero pixel as painted, so both bitmaps must start at zero.
            std::memset(clear.info.pixels, 0, size_t(clear.info.rowstride) * 4 * 64);
        }
        for (int32_t filled : {1, 0}) {
            // The fill has colour 0x3366CD and the outline drawn over it 0x3366CC, so the two
            // passes can be told apart where they overlap.
            RasterizePolygon(3, 2, 60, 60, runs, star, 6, 0x3366CC + filled, 0, MASKVISIBLE, filled, nullptr,
                             nullptr, c, nullptr, 0, 1, 0, 3, 0, 0, 0, 0);
            RasterizePolygon(3, 2, 60, 60, pen, star, 6, 0x3366CC + filled, 0, MASKVISIBLE, filled, nullptr,
                             alpha, c, nullptr, 0, 1, 0, 3, 0, 0, 0, 0);
        }
        scopedlock a(runs, LOCKF_READ), b(pen, LOCKF_READ);
        ASSERT_TRUE(a.Usable() && b.Usable());
        int32_t painted = 0;
        for (int32_t y = 0; y < 64; y++)
            for (int32_t x = 0; x < 64; x++) {
                const uint32_t v = static_cast<const uint32_t *>(a.info.pixels)[y * a.info.rowstride + x];
                ASSERT_EQ(v, static_cast<const uint32_t *>(b.info.pixels)[y * b.info.rowstride + x])
                    << x << "," << y << (c ? " clipped" : "");
                painted += v != 0;
                if (c && v) {
                    EXPECT_TRUE(x >= 7 && x < 47 && y >= 9 && y < 42) << x << "," << y;
                }
            }
        // Two blank bitmaps would agree as well; this makes sure that something was drawn, also
        // under the clip.
        EXPECT_GT(painted, 500);
        FreeAlphaBitMap(alpha);
        FreePixelBitMap(pen);
        FreePixelBitMap(runs);
    }
}

// Coverage memory is reused between drawings: thick lines at every slant, some reaching past their box,
// must leave nothing behind for the next drawing of the same box size.
TEST_F(PolygonRaster, ThickLinesLeaveNoCoverageBehind) {
    const int32_t triangle[] = {50, 40, 56, 40, 53, 46, 50, 40};
    // The plane is newly allocated at each call, so a difference between two results points to
    // memory kept inside the rasteriser.
    auto triangleplane = [&] {
        bitmapinfo *alpha = AllocAlphaBitMap(60, 50, 1, nullptr, 0);
        RasterizePolygon(0, 0, 60, 50, nullptr, triangle, 4, 0, 0, 0, 1, nullptr, alpha, nullptr, nullptr, 0,
                         1, 1, 1, 0, 0, 0, 0);
        std::string hex = Hex(alpha);
        FreeAlphaBitMap(alpha);
        return hex;
    };
    // The reference has to be taken before the first thick line of this test is drawn.
    const std::string alone = triangleplane();
    const std::vector<std::vector<int32_t>> lines = {
        {3, 3, 55, 45}, {55, 3, 3, 45}, {30, 2, 31, 47}, {2, 25, 57, 26}, {5, 40, 50, 5}, {-20, 60, 80, -9},
    };
    for (const auto &l : lines)
        for (int32_t thickness : {2, 9, 30}) {
            bitmapinfo *alpha = AllocAlphaBitMap(60, 50, 1, nullptr, 0);
            RasterizePolygon(0, 0, 60, 50, nullptr, l.data(), 2, 0, 0, 0, 0, nullptr, alpha, nullptr, nullptr,
                             1, thickness, 1, 1, 0, 0, 0, 0);
            // Without a drawn line the comparison after it would prove nothing.
            EXPECT_GT(Sum(alpha), 0);
            FreeAlphaBitMap(alpha);
            EXPECT_EQ(triangleplane(), alone) << l[0] << "," << l[1] << " " << thickness;
        }
}

}  // namespace
}  // namespace qv
