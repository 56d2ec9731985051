// Transform matrices, transformed bounds, blit clipping, keep-aspect sizes, polygons and the trigonometric
// table.
#include "graphics/geometry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/clipregion.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

// The table computed by an independent exact oracle: Python's decimal module at 50 digits, with sine and
// cosine from their series, so that no double rounding can cut an entry.
const char *kTrigOracle = R"PY(
from decimal import Decimal as D, getcontext
getcontext().prec = 50
def pi():
    getcontext().prec += 2
    three = D(3); lasts, t, s, n, na, d, da = 0, three, 3, 1, 0, 0, 24
    while s != lasts:
        lasts = s; n, na = n + na, na + 8; d, da = d + da, da + 32; t = (t * n) / d; s += t
    getcontext().prec -= 2
    return +s
def series(x, first):
    getcontext().prec += 2
    i, lasts, s, fact, num, sign = first, 0, 0, 1, 1, 1
    if first == 1: s, fact, num = x, 1, x
    else: s = D(1)
    while s != lasts:
        lasts = s; i += 2; fact *= i * (i - 1); num *= x * x; sign *= -1; s += num / fact * sign
    getcontext().prec -= 2
    return +s
P = pi()
for k in range(360):
    t = D(k) * P / 180
    c, s = D(1024) * series(t, 0), D(1024) * series(t, 1)
    # The integer part, snapping values within 1e-30 of a whole number to it (exact values).
    def ip(v):
        r = v.to_integral_value()
        return int(r) if abs(v - r) < D('1e-30') else int(v)
    print(ip(c), ip(s))
)PY";

TEST(TrigTable, MatchesExactOracle) {
    std::string script = "/tmp/qv_trig_oracle_" + std::to_string(::getpid()) + ".py";
    FILE *f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kTrigOracle, f);
    std::fclose(f);
    FILE *p = ::popen(("/usr/bin/python3 " + script).c_str(), "r");
    ASSERT_NE(p, nullptr);
    const trigtableinfo &table = TrigTable();
    int k = 0, c = 0, s = 0;
    while (k < 360 && std::fscanf(p, "%d %d", &c, &s) == 2) {
        EXPECT_EQ(table.cos[k], c) << "cos " << k;
        EXPECT_EQ(table.sin[k], s) << "sin " << k;
        k++;
    }
    ::pclose(p);
    std::remove(script.c_str());
    EXPECT_EQ(k, 360);
    // The values the drawing code relies on.
    EXPECT_EQ(table.sin[30], 512);
    EXPECT_EQ(table.sin[210], -512);
    EXPECT_EQ(table.cos[60], 512);
    EXPECT_EQ((std::array{table.cos[0], table.cos[1], table.cos[2], table.cos[3]}),
              (std::array{1024, 1023, 1023, 1022}));
}

TEST(TransformMatrix, ScaleTargetAndAngle) {
    transformmatrixinfo m;
    MakeTransformMatrix(&m, 0, 0, 40, 20, 1.5, 2.5, 0.0);
    EXPECT_EQ(m.m[0], 1.5);  // target 0 x 0 keeps the given factors, angle 0 keeps the matrix exact
    EXPECT_EQ(m.m[1], 0.0);
    EXPECT_EQ(m.m[2], 0.0);
    EXPECT_EQ(m.m[3], 2.5);

    MakeTransformMatrix(&m, 80, 0, 40, 20, 7.0, 7.0, 0.0);  // width differs: both factors recomputed
    EXPECT_EQ(m.m[0], 2.0);
    EXPECT_EQ(m.m[3], 1.0);

    MakeTransformMatrix(&m, 0, 0, 40, 20, 1.0, 1.0, 360.0);  // t = 2 pi: close to, not exactly, unrotated
    EXPECT_NEAR(m.m[0], 1.0, 1e-12);
    EXPECT_NEAR(m.m[1], 0.0, 1e-12);
    EXPECT_NE(m.m[1], 0.0);

    // 90 degrees turns (1, 0) upward on the screen, where y grows downward.
    MakeTransformMatrix(&m, 0, 0, 40, 20, 2.0, 3.0, 90.0);
    EXPECT_NEAR(m.m[0], 0.0, 1e-12);
    EXPECT_NEAR(m.m[1], -2.0, 1e-12);
    EXPECT_NEAR(m.m[2], 3.0, 1e-12);
    EXPECT_NEAR(m.m[3], 0.0, 1e-12);

    // A natural size of 0 cannot be divided by: the given factor stays.
    MakeTransformMatrix(&m, 30, 30, 0, 10, 4.0, 5.0, 0.0);
    EXPECT_EQ(m.m[0], 4.0);
    EXPECT_EQ(m.m[3], 3.0);
}

TEST(TransformedBounds, IdentityAndQuarterTurn) {
    transformmatrixinfo identity;
    SetIdentityMatrix(&identity);
    for (double anchor : {0.0, 0.5, 1.0}) {
        int32_t x = -1, y = -1, w = -1, h = -1;
        GetTransformedBounds(0, 0, 10, 10, &identity, &x, anchor, anchor, &y, &w, &h);
        EXPECT_EQ((std::array{x, y, w, h}), (std::array{0, 0, 10, 10})) << anchor;
    }
    transformmatrixinfo turn;
    MakeTransformMatrix(&turn, 0, 0, 20, 10, 1.0, 1.0, 90.0);
    int32_t x, y, w, h;
    GetTransformedBounds(100, 50, 20, 10, &turn, &x, 0.5, 0.5, &y, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, 46);  // the corners span width - 1 and height - 1 about the pivot
    GetTransformedBounds(0, 0, 20, 10, &turn, nullptr, 0.0, 0.0, nullptr, nullptr, nullptr);  // all optional
}

TEST(ClipBlitRect, TargetRegionAndSource) {
    struct testcase {
        const char *what;
        bool region;
        std::array<int32_t, 6> in;   // sx, sy, tx, ty, width, height
        std::array<int32_t, 6> out;  // the same after clipping
        int32_t nonempty;
    };
    // Source 50 x 40, target 64 x 48; the region is at (10, 5) 100 x 100, reaching beyond the target.
    const testcase cases[] = {
        {"negative target x moves the source", false, {0, 0, -1, 0, 20, 10}, {1, 0, 0, 0, 19, 10}, 1},
        {"cut at the target edge", false, {0, 0, 60, 40, 20, 20}, {0, 0, 60, 40, 4, 8}, 1},
        {"cut at the source edge", false, {45, 0, 0, 0, 20, 10}, {45, 0, 0, 0, 5, 10}, 1},
        {"left of the region", true, {0, 0, 4, 0, 20, 20}, {6, 5, 10, 5, 14, 15}, 1},
        {"region larger than the target", true, {0, 0, 50, 40, 30, 30}, {0, 0, 50, 40, 14, 8}, 1},
        {"wholly outside the target", false, {0, 0, 70, 0, 20, 10}, {0, 0, 70, 0, -6, 10}, 0},
        {"region ignored without userregion", false, {0, 0, 4, 0, 20, 20}, {0, 0, 4, 0, 20, 20}, 1},
    };
    clipregioninfo region{};
    region.x = 10, region.y = 5, region.width = 100, region.height = 100;
    for (const testcase &c : cases) {
        auto v = c.in;
        int32_t ok =
            ClipBlitRect(&region, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], 50, 40, 64, 48, c.region);
        EXPECT_EQ(v, c.out) << c.what;
        EXPECT_EQ(ok, c.nonempty) << c.what;
    }
}

TEST(KeepAspectRatio, DerivesAndRefuses) {
    struct testcase {
        int32_t nw, nh, w, h;
        int32_t result, ow, oh;
    };
    const testcase cases[] = {
        {640, 480, KEEPASPRAT, 240, 0, 320, 240},
        {640, 480, 320, KEEPASPRAT, 0, 320, 240},
        {3, 2, KEEPASPRAT, 1, 0, 2, 1},  // 1.5 goes up
        {3, 2, KEEPASPRAT, 3, 0, 5, 3},  // 4.5 goes up
        {4, 3, KEEPASPRAT, 1, 0, 1, 1},  // 1.33 goes down
        {640, 480, 50, 60, 0, 50, 60},
        {640, 480, KEEPASPRAT, KEEPASPRAT, ERR_WRONGUSAGE, KEEPASPRAT, KEEPASPRAT},
        {640, 480, 0, KEEPASPRAT, ERR_BADDIMENSIONS, 0, KEEPASPRAT},
        {640, 0, 320, KEEPASPRAT, ERR_BADDIMENSIONS, 320,
         KEEPASPRAT},  // no division by a natural height of 0
        {0, 480, KEEPASPRAT, 240, ERR_BADDIMENSIONS, KEEPASPRAT, 240},
        {2000000000, 1, KEEPASPRAT, 99999, ERR_BADDIMENSIONS, KEEPASPRAT, 99999},  // no int32 holds it
    };
    for (const testcase &c : cases) {
        int32_t w = c.w, h = c.h;
        EXPECT_EQ(ApplyKeepAspectRatio(c.nw, c.nh, &w, &h), c.result) << c.nw << "x" << c.nh;
        EXPECT_EQ(w, c.ow) << c.nw << "x" << c.nh << " " << c.w;
        EXPECT_EQ(h, c.oh) << c.nw << "x" << c.nh << " " << c.h;
    }
}

TEST(ClipPolygonToEdge, InsideOutsideAndCrossing) {
    // A square 0..10, with room for the closing point.
    std::vector<int32_t> square = {0, 0, 10, 0, 10, 10, 0, 10, -1, -1};
    std::vector<int32_t> out(16, -1);
    EXPECT_EQ(ClipPolygonToEdge(4, square.data(), out.data(), 0, POLYEDGE_LEFT), 4);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 8),
              std::vector<int32_t>(square.begin(), square.begin() + 8));
    EXPECT_EQ(ClipPolygonToEdge(4, square.data(), out.data(), 11, POLYEDGE_LEFT), 0);
    EXPECT_EQ(ClipPolygonToEdge(4, square.data(), out.data(), -1, POLYEDGE_BOTTOM), 0);

    // A triangle cut by x <= 4: its slanted edges give the intersections with truncated y.
    std::vector<int32_t> triangle = {0, 0, 9, 3, 0, 7, -1, -1};
    int32_t n = ClipPolygonToEdge(3, triangle.data(), out.data(), 4, POLYEDGE_RIGHT);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 2 * n),
              (std::vector<int32_t>{0, 0, 4, 1, 4, 5, 0, 7}));
    // And by y >= 2: the edge from (0, 0) to (9, 3) crosses at x = 0 + (2 - 0) / (3 / 9) = 6.
    n = ClipPolygonToEdge(3, triangle.data(), out.data(), 2, POLYEDGE_TOP);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 2 * n),
              (std::vector<int32_t>{6, 2, 9, 3, 0, 7, 0, 2}));
}

TEST(EllipsePolygon, FullEllipseAndPieSlice) {
    std::vector<int32_t> points(2 * 400, -1);
    EXPECT_EQ(BuildEllipsePolygon(points.data(), 10, 5, 0, 360), 361);
    EXPECT_EQ(points[0], 20);  // 10 + 21 x 1024 / 2048
    EXPECT_EQ(points[1], 5);
    EXPECT_EQ(points[2 * 360], points[0]);
    EXPECT_EQ(points[2 * 360 + 1], points[1]);
    EXPECT_EQ(points[2 * 90], 10);  // straight down: y = 5 + 11 x 1024 / 2048
    EXPECT_EQ(points[2 * 90 + 1], 10);

    EXPECT_EQ(BuildEllipsePolygon(points.data(), 10, 5, 0, 90), 93);
    EXPECT_EQ(points[2 * 91], 10);  // the centre closes the slice
    EXPECT_EQ(points[2 * 91 + 1], 5);
    EXPECT_EQ(points[2 * 92], 20);
    EXPECT_EQ(points[2 * 92 + 1], 5);

    EXPECT_EQ(BuildEllipsePolygon(points.data(), 10, 5, -10, 90), 0);
    EXPECT_EQ(BuildEllipsePolygon(points.data(), 10, 5, 90, 80), 0);
}

TEST(FillMaskPolygon, SetsInsideBitsOnlyWhenThePolygonFits) {
    std::unique_ptr<bitmapinfo, void (*)(bitmapinfo *)> mask(AllocMaskBitMap(nullptr, 12, 8, 1, nullptr, 0),
                                                             FreeMaskBitMap);
    const int32_t outside[] = {0, 0, 12, 0, 0, 7};  // x 12 is past the mask
    FillMaskPolygon(mask.get(), outside, 3, nullptr);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 12; x++)
            ASSERT_EQ(ReadBitMapPixel(mask.get(), x, y, 1), 0u);

    const int32_t rect[] = {2, 1, 9, 1, 9, 5, 2, 5};
    int32_t scratch[4];
    FillMaskPolygon(mask.get(), rect, 4, scratch);
    int32_t set = 0;
    for (int32_t y = 0; y < 8; y++) {
        for (int32_t x = 0; x < 12; x++) {
            bool inside = x >= 2 && x <= 9 && y >= 1 && y <= 5;
            EXPECT_EQ(ReadBitMapPixel(mask.get(), x, y, 1), inside ? 1u : 0u) << x << "," << y;
            set += inside;
        }
    }
    EXPECT_EQ(set, 8 * 5);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(RectOps, UnionIntersectClipAndOverlapFollowInclusiveEdges) {
    struct unioncase {
        rectinfo a, b, want;
    } unions[] = {
        {{0, 0, 10, 10}, {10, 0, 11, 10}, {0, 0, 21, 10}},
        {{5, 5, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},  // empty takes the other
        {{1, 2, 3, 4}, {-9, -9, 0, 5}, {1, 2, 3, 4}},
        {{INT32_MAX - 1, 0, 2, 1}, {0, 0, 1, 1}, {0, 0, INT32_MAX, 1}},  // far edge past int32 is held
    };
    for (const auto &c : unions) {
        rectinfo r = c.a;
        UnionRects(&r, c.b);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    rectinfo out;
    EXPECT_EQ(IntersectRects({0, 0, 10, 10}, {5, 5, 10, 10}, &out), 1);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 5);
    EXPECT_EQ(IntersectRects({0, 0, 10, 10}, {10, 0, 5, 5}, &out), 0);  // touching is no common pixel
    EXPECT_EQ(out.width, 0);
    EXPECT_EQ(IntersectRects({0, 0, 0, 10}, {0, 0, 5, 5}, &out), 0);
    // A rectangle reaching past INT32_MAX must not wrap into a negative width.
    EXPECT_EQ(IntersectRects({INT32_MAX - 5, 0, INT32_MAX, 1}, {INT32_MAX - 2, 0, 10, 1}, &out), 1);
    EXPECT_EQ(out.width, 10);

    rectinfo clip{-10, -10, 20, 20};
    EXPECT_EQ(ClipRectToRect(&clip, {0, 0, 100, 100}), 1);
    EXPECT_EQ(clip.x, 0);
    EXPECT_EQ(clip.y, 0);
    EXPECT_EQ(clip.width, 10);
    EXPECT_EQ(clip.height, 10);
    rectinfo gone{200, 0, 5, 5};
    EXPECT_EQ(ClipRectToRect(&gone, {0, 0, 100, 100}), 0);
    EXPECT_EQ(gone.width, 0);

    EXPECT_EQ(BoxesOverlap(0, 0, 9, 9, 10, 0, 20, 9), 0);
    EXPECT_EQ(BoxesOverlap(0, 0, 9, 9, 9, 9, 20, 20), 1);  // one shared corner pixel
}

TEST(RectOps, ScaleRectRoundsTiesToEven) {
    struct scalecase {
        rectinfo in;
        double sx, sy;
        rectinfo want;
    } cases[] = {
        {{1, 3, 2, 2}, 0.5, 0.5, {0, 2, 2, 1}},  // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2
        {{10, 10, 10, 10}, 1.5, 2, {15, 20, 14, 19}},
        {{5, 0, 1, 1}, 0.5, 1, {2, 0, 1, 1}},  // 2.5 -> 2 and 2.5 -> 2: one column stays
        {{0, 0, 4, 4}, 1e300, 1, {0, 0, INT32_MAX, 4}},
    };
    for (const auto &c : cases) {
        rectinfo r = c.in;
        ScaleRect(&r, c.sx, c.sy);
        EXPECT_EQ(r.x, c.want.x) << c.in.x;
        EXPECT_EQ(r.y, c.want.y) << c.in.x;
        EXPECT_EQ(r.width, c.want.width) << c.in.x;
        EXPECT_EQ(r.height, c.want.height) << c.in.x;
    }
}

}  // namespace
}  // namespace qv
