#include "graphics/kernels/warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "tests/graphics/kernels/noise.h"

namespace qv {
namespace {

TEST(IntSqrt, ExactFloorsAcrossTheRange) {
    struct {
        int32_t a, root;
    } cases[] = {{0, 0},          {15, 3},   {16, 4},      {2147395600, 46340},
                 {-5, -1},        {255, 15}, {256, 16},    {INT32_MAX, 46340},
                 {INT32_MIN, -1}, {1, 1},    {65535, 255}, {65536, 256}};
    for (auto c : cases)
        EXPECT_EQ(IntSqrt(c.a), c.root) << c.a;
    // Every square and its neighbours, where an estimate that is off by one shows.
    for (int64_t k = 1; k <= 46340; k++) {
        int64_t s = k * k;
        ASSERT_EQ(IntSqrt(int32_t(s)), k);
        ASSERT_EQ(IntSqrt(int32_t(s - 1)), k - 1);
        if (s + 2 * k <= INT32_MAX) {
            ASSERT_EQ(IntSqrt(int32_t(s + 2 * k)), k) << s;
        }
    }
}

// A picture with its mask, alpha plane, tables and both warp jobs.
struct warped {
    int32_t w, h;
    std::vector<uint32_t> pixels, second;
    std::vector<uint8_t> mask, alpha;
    std::vector<int32_t> distances;
    std::vector<double> sine = std::vector<double>(kWarpTableSize),
                        cosine = std::vector<double>(kWarpTableSize);
    ripplejobinfo ripple{};
    swirljobinfo swirl{};

    warped(int32_t w_, int32_t h_)
        : w(w_), h(h_), second(size_t(w_) * h_, 0x00FFFFFF), distances(size_t(w_) * h_) {
        std::mt19937 rng(uint32_t(w * 31 + h));
        for (int32_t i = 0; i < w * h; i++)
            pixels.push_back(rng() & 0x00FFFFFF);
        mask.assign(size_t((w + 7) / 8) * h, 0);
        for (uint8_t &m : mask)
            m = uint8_t(rng());
        alpha.assign(size_t(w) * h, 0);
        for (uint8_t &a : alpha)
            a = uint8_t(rng());
        ripple = {nullptr,
                  nullptr,
                  pixels.data(),
                  0,
                  0,
                  w,
                  distances.data(),
                  sine.data(),
                  8.0,
                  0.0,
                  0.5,
                  10,
                  w,
                  h,
                  PIXFMT_ARGB32,
                  0,
                  nullptr,
                  0,
                  alpha.data(),
                  w,
                  w / 2,
                  h / 2,
                  0,
                  double(std::max(w, h) / 2),
                  0,
                  0,
                  0.0,
                  nullptr,
                  0,
                  mask.data(),
                  (w + 7) / 8};
        InitRippleTables(&ripple);
        swirl = {nullptr,
                 nullptr,
                 pixels.data(),
                 0,
                 0,
                 w,
                 sine.data(),
                 cosine.data(),
                 PIXFMT_ARGB32,
                 w,
                 h,
                 0,
                 nullptr,
                 0,
                 alpha.data(),
                 w,
                 nullptr,
                 0,
                 mask.data(),
                 (w + 7) / 8};
        InitSwirlTables(&swirl);
    }
};

TEST(InitRippleTables, DistancesAndSines) {
    warped p(7, 5);
    EXPECT_EQ(p.distances[size_t(2 * 7 + 3)], 0);  // the centre (3, 2)
    EXPECT_EQ(p.distances[0], 3);                  // sqrt(9 + 4) = 3.6
    EXPECT_EQ(p.distances[size_t(4 * 7 + 6)], 3);
    EXPECT_DOUBLE_EQ(p.sine[0], 0.0);
    EXPECT_NEAR(p.sine[1571], 1.0, 1e-6);
    EXPECT_NEAR(p.cosine[3142], -1.0, 1e-6);
}

TEST(RipplePixels, FrameZeroLeavesEveryPixelInPlace) {
    warped p(13, 9);
    const std::vector<uint32_t> pixels = p.pixels;
    const std::vector<uint8_t> mask = p.mask, alpha = p.alpha;
    RipplePixels32(&p.ripple, 0);
    EXPECT_EQ(p.pixels, pixels);
    EXPECT_EQ(p.mask, mask);
    EXPECT_EQ(p.alpha, alpha);
    // At the peak frame the picture moves; pixels, bits and alpha move together.
    RipplePixels32(&p.ripple, 10);
    EXPECT_DOUBLE_EQ(p.ripple.amplitude, 5.0);
    EXPECT_NE(p.pixels, pixels);
    for (size_t i = 0; i < p.pixels.size(); i++) {
        auto at = std::find(pixels.begin(), pixels.end(), p.pixels[i]) - pixels.begin();
        ASSERT_LT(size_t(at), pixels.size());
        EXPECT_EQ(p.alpha[i], alpha[size_t(at)]);
    }
}

TEST(RipplePixels, HugePhasesAndDegenerateJobsStayInBounds) {
    warped p(11, 6);
    // Frame -1 takes the job's own phase and amplitude; every frame reads the distances from the start.
    for (double phase : {1e300, -1e300, 1e18, std::numeric_limits<double>::infinity(), std::nan("")}) {
        p.ripple.phase = phase, p.ripple.amplitude = 3.0;
        RipplePixels32(&p.ripple, -1);
        RipplePixels32(&p.ripple, -1);
    }
    // Zero wavelength or radius, or no frames: nothing is drawn.
    for (int32_t which = 0; which < 3; which++) {
        warped q(11, 6);
        if (which == 0) q.ripple.wavelength = 0;
        if (which == 1) q.ripple.maxradius = 0;
        if (which == 2) q.ripple.frames = 0;
        std::vector<uint32_t> before = q.pixels;
        RipplePixels32(&q.ripple, 7);
        EXPECT_EQ(q.pixels, before) << which;
    }
}

TEST(RipplePixels, SecondPictureAndAlphaMapFollowTheLevel) {
    // Frame 0 with a second picture: level 0 shows the second picture.
    warped p(9, 7);
    p.ripple.second = p.second.data(), p.ripple.secondstride = 9;
    RipplePixels32(&p.ripple, 0);
    for (uint32_t v : p.pixels)
        EXPECT_EQ(v, 0x00FFFFFFu);
    // 16-bit with an alpha map: the target alpha is map x level / 255 (level 5 x 255 / 20 = 63).
    std::vector<uint16_t> source(9 * 7, 0x1234), target(9 * 7, 0);
    std::vector<uint8_t> map(9 * 7, 200), talpha(9 * 7, 1);
    map[0] = 0;
    p.ripple = {source.data(),
                nullptr,
                target.data(),
                9,
                0,
                9,
                p.distances.data(),
                p.sine.data(),
                8.0,
                0.0,
                0.0,
                10,
                9,
                7,
                PIXFMT_RGB565,
                0,
                map.data(),
                9,
                talpha.data(),
                9,
                4,
                3,
                0,
                4.0,
                0,
                0,
                0.0,
                nullptr,
                0,
                nullptr,
                0};
    RipplePixels16(&p.ripple, 5);
    EXPECT_EQ(target[1], 0x1234);
    EXPECT_EQ(talpha[1], 200 * 63 / 255);
    EXPECT_EQ(target[0], 0);  // a map value of 0 hides the pixel
    EXPECT_EQ(talpha[0], 0);
    p.ripple.fadeout = 1;
    RipplePixels16(&p.ripple, 5);
    EXPECT_EQ(talpha[1], 200 * (255 - 63) / 255);
}

// Blended frames against RippleDisplace pixel by pixel and the channel formula, on an odd-sized picture,
// at frames of every strength and at frame -1, with the distance table's own distances and with foreign
// ones (negative, or past the farthest corner); the cursor and the displaced position end where the last
// pixel's RippleDisplace leaves them. With the target as its own second picture, each pixel blends what
// the pixels before it wrote.
TEST(RipplePixels, BlendedFramesFollowRippleDisplacePixelByPixel) {
    constexpr int32_t W = 37, H = 23, N = 10;
    const std::vector<uint32_t> source = testpixels::Noise(W * H, 3), second = testpixels::Noise(W * H, 4);
    for (int32_t format : std::initializer_list<int32_t>{PIXFMT_ARGB32, PIXFMT_BGRA32})
        for (int32_t frame : {1, 6, 10, 17, -1})
            for (bool foreign : {false, true})
                for (bool itself : {false, true}) {
                    SCOPED_TRACE(testing::Message() << format << " " << frame << " " << foreign << itself);
                    warped p(W, H);
                    std::vector<uint32_t> target = testpixels::Noise(W * H, 5), sim = target;
                    if (foreign) {
                        p.distances[0] = -3, p.distances[40] = 5000, p.distances[W * H - 1] = 1 << 30;
                        p.distances[100] = 21;  // the farthest corner is at 21
                    }
                    ripplejobinfo &job = p.ripple;
                    job.source = source.data(), job.sourcestride = W;
                    job.target = target.data(), job.targetstride = W;
                    job.second = itself ? target.data() : second.data(), job.secondstride = W;
                    job.targetalpha = nullptr, job.targetmask = nullptr;
                    job.format = format, job.maxradius = 18.0, job.amplitude = 3.0, job.phase = 2.5;
                    RipplePixels32(&job, frame);
                    const int32_t level = frame == -1 ? 255 : frame * 255 / (2 * N);
                    ripplejobinfo ref = job;
                    ref.cursor = 0;
                    for (int32_t y = 0; y < H; y++)
                        for (int32_t x = 0; x < W; x++) {
                            RippleDisplace(job.phase, x, y, &ref);
                            const size_t from = size_t(ref.displacedy * W + ref.displacedx);
                            const uint32_t over = itself ? sim[from] : second[from];
                            sim[size_t(y * W + x)] =
                                testpixels::MixedByChannels(over, source[from], level, format);
                        }
                    ASSERT_EQ(target, sim);
                    EXPECT_EQ(job.cursor, W * H);
                    EXPECT_EQ(job.displacedx, ref.displacedx);
                    EXPECT_EQ(job.displacedy, ref.displacedy);
                }
}

TEST(SwirlPixels, FrameZeroIsTheIdentityOnASquare) {
    for (int32_t frame : {0, 720}) {
        warped p(16, 16);
        const std::vector<uint32_t> pixels = p.pixels;
        const std::vector<uint8_t> mask = p.mask, alpha = p.alpha;
        SwirlPixels32(&p.swirl, frame);
        EXPECT_EQ(p.pixels, pixels);
        EXPECT_EQ(p.mask, mask);
        EXPECT_EQ(p.alpha, alpha);
    }
}

TEST(SwirlPixels, OtherShapesFollowTheFormulaAtFrameZero) {
    // Scaling the distances to the longer side and back may truncate a coordinate one column short.
    const int32_t w = 16, h = 10, cx = 8, cy = 5;
    warped p(w, h);
    const std::vector<uint32_t> pixels = p.pixels;
    SwirlPixels32(&p.swirl, 0);
    double xscale = 1.0, yscale = double(w) / h;
    int32_t moved = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            double u = (x - cx) * xscale, v = (y - cy) * yscale;
            int32_t sx = x, sy = y;
            if (u * u + v * v < 64.0) {
                sx = std::clamp(int32_t((u * 1.0 - v * 0.0) / xscale + cx), 0, w - 1);
                sy = std::clamp(int32_t((1.0 * v + u * 0.0) / yscale + cy), 0, h - 1);
            }
            moved += sx != x || sy != y;
            EXPECT_EQ(p.pixels[size_t(y * w + x)], pixels[size_t(sy * w + sx)]) << x << "," << y;
        }
    EXPECT_GT(moved, 0);
}

TEST(SwirlPixels, StrongestFrameKeepsCentreAndCornersAndNegativeAnglesTurnBack) {
    warped p(21, 21);
    const std::vector<uint32_t> pixels = p.pixels;
    SwirlPixels32(&p.swirl, 360);
    EXPECT_NE(p.pixels, pixels);
    EXPECT_EQ(p.pixels[size_t(10 * 21 + 10)], pixels[size_t(10 * 21 + 10)]);  // the centre
    EXPECT_EQ(p.pixels[0], pixels[0]);                                        // outside the circle
    const std::vector<uint32_t> clockwise = p.pixels;
    warped q(21, 21);
    SwirlPixels32(&q.swirl, -90);
    warped r(21, 21);
    SwirlPixels32(&r.swirl, 90);
    EXPECT_NE(q.pixels, r.pixels);
    // A picture less than two pixels across is left alone; huge frames stay inside.
    warped tiny(1, 1);
    std::vector<uint32_t> before = tiny.pixels;
    SwirlPixels32(&tiny.swirl, 180);
    EXPECT_EQ(tiny.pixels, before);
    warped wide(9, 2);
    SwirlPixels32(&wide.swirl, INT32_MAX);
    SwirlPixels32(&wide.swirl, INT32_MIN);
}

}  // namespace
}  // namespace qv
