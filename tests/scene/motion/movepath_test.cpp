// The positions a move passes through, step by step, for each motion effect, and its limits.
#include "scene/motion/movepath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "kernel/errorcodes.h"

namespace qv {
namespace {

using points = std::vector<std::pair<int32_t, int32_t>>;

// The positions of the steps of a move until it is done (at most limit steps); *error gets the preparation's
// result.
points Move(int32_t fx, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t speed,
            int32_t *error = nullptr, int32_t outputheight = 480, size_t limit = 100000) {
    movepathinfo m{};
    m.fx = fx, m.x = x1, m.y = y1, m.x2 = x2, m.y2 = y2, m.speed = m.nominalspeed = speed;
    const int32_t code = PrepareMovePath(&m, outputheight);
    if (error) *error = code;
    points out;
    if (code) return out;
    for (int32_t done = 0; !done && out.size() < limit;) {
        StepMovePath(&m, &done);
        out.emplace_back(m.x, m.y);
    }
    FreeMovePath(&m);
    return out;
}

std::vector<int32_t> Xs(const points &p) {
    std::vector<int32_t> out;
    for (const auto &[x, y] : p)
        out.push_back(x);
    return out;
}

// The x values from a to b (inclusive) in steps of step.
std::vector<int32_t> Range(int32_t a, int32_t b, int32_t step) {
    std::vector<int32_t> out;
    for (int32_t v = a; step > 0 ? v <= b : v >= b; v += step)
        out.push_back(v);
    return out;
}

std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MovePath, StopEffectsRunTheirPhases) {
    struct effectcase {
        const char *name;
        int32_t fx, from, to;
        std::vector<int32_t> want;
    } cases[] = {
        {"none", MOVEFX_NONE, 0, 35, {10, 20, 30, 35}},
        {"bounce", MOVEFX_BOUNCE, 0, 100,
         Join({Range(10, 260, 10),
               Range(250, 20, -10),
               Range(30, 140, 10),
               Range(130, 80, -10),
               Range(90, 110, 10),
               {100}})},
        {"bounce back", MOVEFX_BOUNCE, 100, 0,
         Join({Range(90, -160, -10),
               Range(-150, 80, 10),
               Range(70, -40, -10),
               Range(-30, 20, 10),
               Range(10, -10, -10),
               {0}})},
        {"damped", MOVEFX_DAMPED, 0, 100,
         Join({Range(10, 100, 10), Range(108, 180, 8), Range(176, 100, -4)})},
        {"smooth out",
         MOVEFX_SMOOTHOUT,
         0,
         100,
         {10, 20, 30, 40, 50, 59, 67, 74, 80, 85, 89, 92, 94, 95, 96, 97, 98, 99, 100}},
    };
    for (const effectcase &c : cases) {
        const points p = Move(c.fx, c.from, 7, c.to, 7, 10);
        EXPECT_EQ(Xs(p), c.want) << c.name;
        for (const auto &[x, y] : p)
            EXPECT_EQ(y, 7) << c.name;
    }
}

TEST(MovePath, SlopedMovesFollowTheirLineThroughTheOvershoot) {
    // y-major both ways, x-major: every step lies on the line through both ends (within a pixel).
    struct linecase {
        int32_t fx, x1, y1, x2, y2;
    } cases[] = {
        {MOVEFX_BOUNCE, 0, 0, 50, 100}, {MOVEFX_BOUNCE, 50, 100, 0, 0},   {MOVEFX_DAMPED, 0, 0, 50, 100},
        {MOVEFX_DAMPED, 50, 100, 0, 0}, {MOVEFX_BOUNCE, 0, 0, 300, -90},  {MOVEFX_NONE, 7, 3, -40, 60},
        {MOVEFX_SINE, 0, 0, 50, 30},    {MOVEFX_LOWERCURVE, 0, 0, 0, 90},
    };
    for (const linecase &c : cases) {
        const points p = Move(c.fx, c.x1, c.y1, c.x2, c.y2, 10);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back(), std::make_pair(c.x2, c.y2)) << c.fx;
        for (const auto &[x, y] : p) {
            const bool ymajor = std::abs(c.y2 - c.y1) > std::abs(c.x2 - c.x1);
            const double line = ymajor ? c.x1 + double(y - c.y1) * (c.x2 - c.x1) / (c.y2 - c.y1)
                                       : c.y1 + double(x - c.x1) * (c.y2 - c.y1) / (c.x2 - c.x1);
            EXPECT_LE(std::fabs((ymajor ? x : y) - line), 1.0) << c.fx << " at " << x << "," << y;
        }
    }
}

TEST(MovePath, WavesAndArcs) {
    // SINE from (0, 100) to (100, 100) at 10: index step 2, start phase 59, first y = 100 + 50 sin 4.8;
    // one step after x reaches 100 it ends at y = 100.
    points p = Move(MOVEFX_SINE, 0, 100, 100, 100, 10);
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p[0], std::make_pair(10, int32_t(100 + 50 * std::sin(4.8))));
    EXPECT_EQ(p[0].second, 50);
    EXPECT_EQ(p[1].second, int32_t(100 + 50 * std::sin(0.08 * 62)));
    EXPECT_EQ(p[9].first, 100);
    EXPECT_EQ(p[10], std::make_pair(100, 100));
    // N * K a multiple of 79: the start phase is 0 (the first y is entry 0).
    p = Move(MOVEFX_SINE, 0, 100, 790, 100, 10);
    EXPECT_EQ(p[0].second, int32_t(100 + 50 * std::sin(0.08)));
    // BIGSINE swings over half the output's height, leftward too.
    p = Move(MOVEFX_BIGSINE, 300, 200, 0, 200, 10, nullptr, 300);
    int32_t low = 200, high = 200;
    for (const auto &[x, y] : p)
        low = std::min(low, y), high = std::max(high, y);
    EXPECT_EQ(low, 50);  // 200 + 150 sin 4.72, truncated
    EXPECT_GE(high, 348);
    EXPECT_EQ(p.back(), std::make_pair(0, 200));

    // The arcs reach 150 pixels off the line near the middle and end on it.
    for (int32_t fx : {MOVEFX_LOWERCURVE, MOVEFX_UPPERCURVE}) {
        p = Move(fx, 0, 100, 300, 100, 10);
        int32_t far = 0, at = 0;
        for (const auto &[x, y] : p)
            if (std::abs(y - 100) > far) far = std::abs(y - 100), at = x;
        EXPECT_EQ(far, 149) << fx;
        EXPECT_NEAR(at, 150, 10) << fx;
        EXPECT_EQ(fx == MOVEFX_LOWERCURVE, p[14].second > 100);
        EXPECT_EQ(p.back(), std::make_pair(300, 100));
    }
}

TEST(MovePath, FarCoordinatesAndHugeSpeedsEndOrFailCleanly) {
    struct farcase {
        int32_t fx, x1, y1, x2, y2, speed;
        int32_t error;
    } cases[] = {
        {MOVEFX_NONE, -INT32_MAX, 0, INT32_MAX, 0, INT32_MAX, ERR_MEM},  // 2^32 entries
        {MOVEFX_BOUNCE, 0, 0, 100, 0, INT32_MAX, ERR_MEM},               // 24 times the speed beyond the end
        {MOVEFX_SINE, -INT32_MAX, 5, INT32_MAX, 5, INT32_MAX, 0},
        {MOVEFX_UPPERCURVE, INT32_MAX, 5, -INT32_MAX, 5, INT32_MAX, 0},
        {MOVEFX_SMOOTHOUT, 0, 0, 1000000, 3, 1000000, 0},
        {MOVEFX_DAMPED, 0, INT32_MAX - 100, 10, INT32_MAX, 100000, 0},
    };
    for (const farcase &c : cases) {
        int32_t error = -1;
        const points p = Move(c.fx, c.x1, c.y1, c.x2, c.y2, c.speed, &error);
        EXPECT_EQ(error, c.error) << c.fx;
        if (!c.error) {
            ASSERT_FALSE(p.empty());
            EXPECT_LT(p.size(), 100000u);
            EXPECT_EQ(p.back(), std::make_pair(c.x2, c.y2)) << c.fx;
        }
    }
}

}  // namespace
}  // namespace qv
