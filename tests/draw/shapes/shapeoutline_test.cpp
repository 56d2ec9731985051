/*
 * Checks how a shape request becomes a list of outline points, and how its edge and shadow change
 * the size and place of the bitmap. Tests fill in a request that points at the fixture's style and
 * transform, so a style change made before the build takes effect through that pointer.
 * BuildShapePoints yields the bare points, while BuildShapeOutline writes its layout back into the
 * request and the edge outline into a second record. The last tests call the shadow offset and
 * point transform helpers directly, with results worked out by hand.
 */
#include "draw/shapes/shapeoutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "draw/shapes/drawlib.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

using pointlist = std::vector<std::pair<int32_t, int32_t>>;

class ShapeOutline : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(InitDrawTables(nullptr), 0);
        SetDefaultDrawStyle(&style);
        ResetDefaultDisplayOptions();
        GetDefaultTransform(&transform);
    }
    void TearDown() override { FreeDrawTables(nullptr); }

    // Starts from a zeroed record, so the corner levels, position and point list are 0 unless a
    // test sets them. The radii are whole halves of the size: 41 gives 20, which puts the centre
    // on pixel (20, 20). The record keeps pointers to the fixture's members and must not outlive
    // the test.
    shapeinfo Request(int32_t type, int32_t width, int32_t height) {
        shapeinfo r{};
        r.type = type, r.linebased = 1, r.width = width, r.height = height;
        r.xradius = width / 2, r.yradius = height / 2, r.start = 0, r.end = 360, r.clockwise = 1;
        r.style = &style, r.transform = &transform;
        return r;
    }
    // Returns the points from index skip on, or an empty list if there are no more than skip. The
    // arc tests pass 2 to leave out the first two entries, which are not part of the outline they
    // examine.
    pointlist Points(const shapeinfo &r, int32_t skip = 0) {
        int32_t buffer[2 * kShapePointCapacity];
        const int32_t n = BuildShapePoints(&r, r.width, r.height, buffer);
        pointlist out;
        for (int32_t i = skip; i < n; i++)
            out.emplace_back(buffer[2 * i], buffer[2 * i + 1]);
        return out;
    }

    drawstyleinfo style;
    transforminfo transform;
};

// Matches exact coordinates, so a point one pixel away does not count.
bool Contains(const pointlist &points, int32_t x, int32_t y) {
    for (auto &p : points)
        if (p.first == x && p.second == y) return true;
    return false;
}

TEST_F(ShapeOutline, CircleSegmentsFollowTheRadius) {
    // The steps are uneven: radius 14 still has 20 segments, while 15 jumps to 72. The size 2 *
    // radius + 1 puts the centre on a whole pixel.
    const struct { int32_t radius, segments; } cases[] = {{2, 4}, {9, 12}, {14, 20}, {15, 72}};
    for (auto c : cases) {
        pointlist p = Points(Request(SHAPE_CIRCLE, 2 * c.radius + 1, 2 * c.radius + 1));
        // The closing point repeats the first, so there is one segment fewer than points.
        EXPECT_EQ(int32_t(p.size()) - 1, c.segments) << "radius " << c.radius;
        EXPECT_EQ(p.front(), p.back());
        for (auto &q : p) {
            const double d = std::hypot(q.first - c.radius, q.second - c.radius);
            // Flooring moves a point by less than 1 on each axis, at most about 1.41 in all, which
            // the tolerance of 1.5 covers.
            EXPECT_NEAR(d, c.radius, 1.5) << "radius " << c.radius;  // points are floored
        }
    }
}

TEST_F(ShapeOutline, RoundedCornersTakeTheirLevels) {
    shapeinfo r = Request(SHAPE_BOX, 300, 200);
    // Entry 0 is the top left corner. Half the shorter side is 100, and level 50 gives a radius of
    // 50, so the curve meets the sides at (50, 0) and (0, 50).
    r.levels[0] = 50;
    pointlist p = Points(r);
    EXPECT_EQ(p.front(), std::make_pair(50, 0));
    EXPECT_TRUE(Contains(p, 0, 50));
    EXPECT_FALSE(Contains(p, 0, 0));
    // The other corners have radius U / 100 = 1.
    EXPECT_TRUE(Contains(p, 0, 198) && Contains(p, 1, 199));
    EXPECT_TRUE(Contains(p, 298, 199) && Contains(p, 299, 198));
    EXPECT_TRUE(Contains(p, 299, 1) && Contains(p, 298, 0));
    EXPECT_EQ(p.front(), p.back());

    shapeinfo round = Request(SHAPE_BOX, 100, 100);
    for (int32_t &level : round.levels)
        level = 100;
    // Pixels 0 to 99 have their middle at 49.5. Level 100 at all four corners leaves no straight
    // side, so the box becomes a circle of radius 50.
    for (auto &q : Points(round))
        EXPECT_NEAR(std::hypot(q.first - 49.5, q.second - 49.5), 50, 2.0);

    shapeinfo square = Request(SHAPE_BOX, 10, 4);
    // On a box this small the corner radius comes out as 0. The corners are the last pixels
    // inside, 9 and 3 rather than 10 and 4.
    EXPECT_EQ(Points(square), (pointlist{{0, 0}, {9, 0}, {9, 3}, {0, 3}, {0, 0}}));
}

TEST_F(ShapeOutline, ArcsRunClockwiseOnTheScreen) {
    shapeinfo r = Request(SHAPE_ARC, 41, 41);
    r.start = 0, r.end = 90;
    pointlist cw = Points(r, 2);
    // Guards the index size() - 2 below, which would wrap round on a shorter list.
    ASSERT_GE(cw.size(), 3u);
    EXPECT_EQ(cw[cw.size() - 2], std::make_pair(20, 20));  // the pie returns through the centre
    // Screen y grows downwards, so clockwise from 0 to 90 is the quarter right of and below the
    // centre.
    for (auto &q : cw)
        EXPECT_TRUE(q.first >= 20 && q.second >= 20) << q.first << "," << q.second;
    // The same two angles taken the other way round leave the remaining three quarters.
    r.clockwise = 0;
    pointlist acw = Points(r, 2);
    bool quarters[4] = {};
    for (auto &q : acw) {
        EXPECT_FALSE(q.first > 21 && q.second > 21) << q.first << "," << q.second;
        // Numbers the quarters by side: (5, 30) gives 1, (30, 5) gives 2 and (5, 5) gives 3.
        // Quarter 0, right and below, is the one left out of this arc.
        quarters[(q.first < 20 ? 1 : 0) + (q.second < 20 ? 2 : 0)] = true;
    }
    EXPECT_TRUE(quarters[1] && quarters[2] && quarters[3]);
    r.end = 360, r.clockwise = 1;
    // A full turn is a plain closed curve without the two lines to the centre.
    EXPECT_FALSE(Contains(Points(r, 2), 20, 20));
    // Angles far outside 0..360 stay within the tables.
    r.start = -2147483647, r.end = 2147483647;
    EXPECT_GE(Points(r, 2).size(), 2u);
}

// A polygon's edge outline has every side moved the edge size out (worked out here by intersecting the moved
// sides), whichever way round the points run and at reflex corners too; three collinear points make it the
// grown box. The shape then lies at the edge size inside the edge's box.
TEST_F(ShapeOutline, PolygonEdgeLiesTheEdgeSizeOutsideEverySide) {
    // The expected edges are shifted so that their box starts at 0. For the triangle, y = -3 in 3x
    // + 4y = 87 gives x = 33, and x = -3 gives y = 24; adding 3 makes 36 and 27. The L's reflex
    // corner (8, 8) moves to (11, 11) and is then listed as (14, 14).
    const struct {
        const char *name;
        std::vector<double> points;
        std::vector<int32_t> edge;
    } cases[] = {
        {"square", {0, 0, 20, 0, 20, 20, 0, 20, 0, 0}, {0, 0, 26, 0, 26, 26, 0, 26, 0, 0}},
        {"square the other way round",
         {0, 0, 0, 20, 20, 20, 20, 0, 0, 0},
         {0, 0, 0, 26, 26, 26, 26, 0, 0, 0}},
        // Sides y = -3, x = -3 and 3x + 4y = 87 (the long side 15 / 5 further out).
        {"triangle", {0, 0, 24, 0, 0, 18, 0, 0}, {0, 0, 36, 0, 0, 27, 0, 0}},
        {"L",
         {0, 0, 20, 0, 20, 8, 8, 8, 8, 20, 0, 20, 0, 0},
         {0, 0, 26, 0, 26, 14, 14, 14, 14, 26, 0, 26, 0, 0}},
        {"collinear", {0, 0, 10, 10, 20, 20, 0, 20, 0, 0}, {0, 0, 26, 0, 26, 26, 0, 26, 0, 0}},
    };
    style.fillstyle = FILLCOLOR;
    style.formstyle |= FORMSTYLE_EDGE;
    style.bordersize = 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The request takes a bare pointer to these values, so the copy has to live until the
        // outline is built.
        std::vector<double> points = c.points;
        double maxx = 0, maxy = 0;
        for (size_t i = 0; i < points.size(); i += 2)
            maxx = std::max(maxx, points[i]), maxy = std::max(maxy, points[i + 1]);
        // Coordinates name pixels, so a largest coordinate of 20 needs a width of 21.
        shapeinfo r = Request(SHAPE_POLYGON, int32_t(maxx) + 1, int32_t(maxy) + 1);
        r.points = points.data(), r.count = int32_t(points.size() / 2);
        shapeoutlineinfo out;
        int32_t error;
        BuildShapeOutline(&r, &out, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(std::vector<int32_t>(out.edgeoutline, out.edgeoutline + 2 * out.edgecount), c.edge);
        EXPECT_EQ(r.shapex, 3);
        EXPECT_EQ(r.shapey, 3);
        int32_t edgewidth = 0;
        // Even entries are the x values. The triangle's largest is 36, so its edge is 37 pixels
        // wide.
        for (size_t i = 0; i < c.edge.size(); i += 2)
            edgewidth = std::max(edgewidth, c.edge[i] + 1);
        EXPECT_EQ(r.borderwidth, edgewidth);
    }
}

TEST_F(ShapeOutline, CoverageArcEdgeEnclosesTheArcWhateverItsAngleOrder) {
    style.fillstyle = FILLCOLOR;
    style.formstyle |= FORMSTYLE_EDGE | FORMSTYLE_ANTIALIAS;
    style.bordersize = 3;
    // Three quarters of the ellipse each: the angles given against the direction.
    const struct { int32_t start, end, clockwise; } cases[] = {{180, 90, 1}, {90, 180, 0}};
    for (auto c : cases) {
        shapeinfo r = Request(SHAPE_ARC, 41, 41);
        r.linebased = 0, r.start = c.start, r.end = c.end, r.clockwise = c.clockwise;
        shapeoutlineinfo out;
        int32_t error;
        BuildShapeOutline(&r, &out, &error);
        ASSERT_EQ(error, 0);
        // A single quarter would be about 21 wide, so more than 30 shows that the long way round
        // was taken.
        EXPECT_GT(r.shapewidth, 30) << c.start;
        EXPECT_GE(r.borderwidth, r.shapewidth + 2 * style.bordersize) << c.start;
        EXPECT_GE(r.borderheight, r.shapeheight + 2 * style.bordersize) << c.start;
    }
}

TEST_F(ShapeOutline, ShadowGrowsTheBitmapTowardsItsDirection) {
    style.fillstyle = FILLCOLOR;
    style.formstyle |= FORMSTYLE_SHADOW;
    style.shadowsize = 4;
    // Towards 3 the 20 x 10 box grows right and down, so its origin stays; towards 7 it grows left
    // and up, and the origin moves by 4 to (96, 46).
    const struct {
        int32_t dir, w, h, drawx, drawy;
    } cases[] = {{3, 24, 14, 100, 50}, {7, 24, 14, 96, 46}, {0, 20, 14, 100, 46}, {6, 24, 10, 96, 50}};
    for (auto c : cases) {
        style.shadowdir = c.dir;
        shapeinfo r = Request(SHAPE_BOX, 20, 10);
        r.x = 100, r.y = 50;
        shapeoutlineinfo out;
        int32_t error;
        BuildShapeOutline(&r, &out, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(r.totalwidth, c.w) << c.dir;
        EXPECT_EQ(r.totalheight, c.h) << c.dir;
        EXPECT_EQ(r.drawx, c.drawx) << c.dir;
        EXPECT_EQ(r.drawy, c.drawy) << c.dir;
        // Whatever the direction, the offset inside the bitmap makes up for the moved origin and
        // the shape itself stays at x = 100.
        EXPECT_EQ(r.drawx + r.shapex, 100) << c.dir;
    }
    // Unfilled shapes have neither shadow nor edge.
    style.fillstyle = FILLNONE;
    // The shadow flag is still set from above, so both flags are on here and must have no effect.
    style.formstyle |= FORMSTYLE_EDGE;
    shapeinfo r = Request(SHAPE_BOX, 20, 10);
    shapeoutlineinfo out;
    int32_t error;
    BuildShapeOutline(&r, &out, &error);
    EXPECT_EQ(r.totalwidth, 20);
    EXPECT_EQ(r.shadow + r.edge, 0);
}

TEST_F(ShapeOutline, HugeSizesFailWithoutOverflow) {
    style.fillstyle = FILLCOLOR;
    style.formstyle |= FORMSTYLE_EDGE | FORMSTYLE_SHADOW;
    // At the largest int32_t, adding even one pixel of edge or shadow would overflow; the second
    // size is 80003, far below that limit, and must be refused too.
    for (int32_t size : {2147483647, 40001 * 2 + 1}) {
        shapeinfo r = Request(SHAPE_ELLIPSE, size, 21);
        r.xradius = size / 2;
        shapeoutlineinfo out;
        int32_t error;
        BuildShapeOutline(&r, &out, &error);
        EXPECT_EQ(error, ERR_BITMAP) << size;
    }
}

TEST_F(ShapeOutline, ShadowOffsetsByDirection) {
    // Directions go clockwise in eighths from 0, straight up. Odd ones are diagonals and fill two
    // sides: 1 gives both north and east.
    for (int32_t dir = 0; dir < 8; dir++) {
        int32_t w, n, e, s;
        GetShadowOffsets(5, dir, &w, &n, &e, &s);
        EXPECT_EQ(w, dir >= 5 ? 5 : 0);
        EXPECT_EQ(n, dir == 7 || dir <= 1 ? 5 : 0);
        EXPECT_EQ(e, dir >= 1 && dir <= 3 ? 5 : 0);
        EXPECT_EQ(s, dir >= 3 && dir <= 5 ? 5 : 0);
        int32_t x = 0, y = 0;
        AddShadowOffset(dir, 5, &x, &y);
        // The offset is added as a positive amount on each axis the direction uses, for left and
        // up as well; 0 and 4 leave x alone, 2 and 6 leave y alone.
        EXPECT_EQ(x, dir % 4 == 0 ? 0 : 5);
        EXPECT_EQ(y, dir % 4 == 2 ? 0 : 5);
    }
    int32_t x = 1, y = 1;
    AddShadowOffset(8, 5, &x, &y);
    // A direction outside 0 to 7 leaves both values unchanged.
    EXPECT_EQ(x + y, 2);
}

TEST(TransformPoints, TruncatesAboutTheTruncatedAnchor) {
    transformmatrixinfo half = {{0.5, 0, 0, 0.5}};
    int32_t points[] = {9, 0, 1, 3};
    int32_t minx, miny, w, h;
    TransformPoints(&half, 10, 10, points, 2, 0, 1.0, 0.25, &minx, &miny, &w, &h);
    // Anchor (10, 2): (9, 0) -> (10 + trunc(-0.5), 2 + trunc(-1)) and (1, 3) -> (10 + trunc(-4.5), 2 + 0).
    EXPECT_EQ(points[0], 10);
    EXPECT_EQ(points[1], 1);
    EXPECT_EQ(points[2], 6);
    EXPECT_EQ(points[3], 2);
    EXPECT_EQ(minx, 6);
    EXPECT_EQ(miny, 1);
    // Sizes count both end pixels: x runs from 6 to 10, which is 5.
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 2);
    transformmatrixinfo turn = {{0, 1, -1, 0}};
    int32_t corners[] = {0, 0, 9, 0, 9, 9, 0, 9};
    TransformPoints(&turn, 10, 10, corners, 4, 1, 0.5, 0.5, &minx, &miny, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
    // The quarter turn about (5, 5) takes (0, 0) to (10, 0) and the whole set to x 1 to 10. With
    // the flag set to 1 the points are moved to start at 0, which makes it (9, 0).
    EXPECT_EQ(corners[0], 9);
    EXPECT_EQ(corners[1], 0);
    TransformPoints(&turn, 10, 10, corners, 0, 1, 0.5, 0.5, &minx, &miny, &w, &h);
    // With no points the minimum keeps its large starting value, so a caller has to look at the
    // width of 0 first.
    EXPECT_EQ(minx, 100000);
    EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace qv
