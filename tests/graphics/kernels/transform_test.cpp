#include "graphics/kernels/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/polygon.h"
#include "graphics/kernels/quarterturn.h"

namespace qv {
namespace {

constexpr uint32_t kUntouched = 0xEEEEEEEE;

struct transform {
    int32_t sw, sh, tw, th;
    std::vector<uint32_t> src, dst;
    std::vector<uint8_t> srcmask, dstmask, srcalpha, dstalpha;
    double matrix[6];
    transformjobinfo job{};

    transform(int32_t sw_, int32_t sh_, int32_t tw_, int32_t th_, std::array<double, 6> m, int32_t smooth)
        : sw(sw_),
          sh(sh_),
          tw(tw_),
          th(th_),
          src(size_t(sw) * sh),
          dst(size_t(tw) * th, kUntouched),
          dstmask(size_t(th) * 4, 0) {
        for (int32_t i = 0; i < 6; i++)
            matrix[i] = m[i];
        job.sourcepixels = src.data(), job.targetpixels = dst.data();
        job.targetmask = dstmask.data(), job.targetmaskbytesperrow = 4;
        job.sourcewidth = sw, job.sourceheight = sh, job.sourcerowlength = sw;
        job.targetwidth = tw, job.targetheight = th, job.targetrowlength = tw;
        job.matrix = matrix, job.smooth = smooth, job.format = PIXFMT_ARGB32, job.bytesperpixel = 4;
    }
    void WithMask(const std::vector<int> &bits) {
        srcmask.assign(size_t(sh) * 4, 0);
        int32_t i = 0;
        for (int b : bits) {
            if (b) srcmask[size_t(i / sw) * 4 + (i % sw + 3) / 8] |= uint8_t(0x80 >> ((i % sw + 3) % 8));
            i++;
        }
        job.sourcemask = srcmask.data(), job.sourcemaskbytesperrow = 4, job.sourcemaskbitoffset = 3;
    }
    bool Bit(int32_t x, int32_t y) const { return dstmask[size_t(y) * 4 + x / 8] & (0x80 >> (x % 8)); }
    uint32_t At(int32_t x, int32_t y) const { return dst[size_t(y) * tw + x]; }
};

TEST(TransformPixels, QuarterTurnOfTwoByOneFillsColumnZeroRowsZeroAndOne) {
    // (x, y) -> (1 - y, x): the picture's columns become target rows.
    for (int32_t smooth : {0, 1}) {
        for (auto [tw, th] : {std::pair{2, 2}, {3, 3}}) {
            transform t(2, 1, tw, th, {0, 1, -1, 0, 1, 0}, smooth);
            t.src = {0x00112233, 0x00445566};
            TransformPixels(&t.job);
            for (int32_t y = 0; y < th; y++) {
                for (int32_t x = 0; x < tw; x++) {
                    bool drawn = x == 0 && y < 2;
                    EXPECT_EQ(t.At(x, y), drawn ? t.src[size_t(y)] : kUntouched)
                        << smooth << " " << x << "," << y;
                    EXPECT_EQ(t.Bit(x, y), drawn) << smooth << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(TransformPixels, SmoothSamplingNeverShowsMaskedOutColours) {
    // A 2 x 1 picture stretched to 4 x 1: the masked-out red pixel must not bleed into the blue one.
    transform t(2, 1, 4, 1, {2, 0, 0, 1, 0, 0}, 1);
    t.src = {0x000000C8, 0x00FF0000};
    t.WithMask({1, 0});
    t.dstmask[0] = 0xFF;
    TransformPixels(&t.job);
    // Target centres land on source u = 0.25, 0.75, 1.25, 1.75, between source centres at -0.25 .. 1.25.
    EXPECT_EQ(t.At(0, 0), 0x000000C8u);
    EXPECT_EQ(t.At(1, 0), 0x000000C8u);  // a quarter of the way to a masked pixel: the opaque colour
    EXPECT_EQ(t.At(2, 0), 0x000000C8u);  // likewise, but its nearest source pixel is masked: bit cleared
    EXPECT_EQ(t.At(3, 0), kUntouched);   // all four neighbours masked: skipped, bit cleared
    EXPECT_EQ(t.dstmask[0] & 0xF0, 0xC0);
    // The same with the mask set everywhere interpolates: 200 x 0.75 = 150 blue, trunc(63.75 + 0.5) red.
    transform u(2, 1, 4, 1, {2, 0, 0, 1, 0, 0}, 1);
    u.src = t.src;
    u.WithMask({1, 1});
    TransformPixels(&u.job);
    EXPECT_EQ(u.At(1, 0), 0x00400096u);
    EXPECT_EQ(u.At(2, 0), 0x00BF0032u);  // the mirror image: the stretch is symmetric
}

TEST(TransformPixels, SmoothInterpolatesTheAlphaPlane) {
    transform t(2, 1, 4, 1, {2, 0, 0, 1, 0, 0}, 1);
    t.src = {0x00000000, 0x00000000};
    t.srcalpha = {0, 255};
    t.dstalpha.assign(4, 7);
    t.job.sourcealpha = t.srcalpha.data(), t.job.sourcealphabytesperrow = 2;
    t.job.targetalpha = t.dstalpha.data(), t.job.targetalphabytesperrow = 4;
    TransformPixels(&t.job);
    // Between source centres at -0.25, 0.25, 0.75, 1.25: the ends clamp to the edge pixels.
    EXPECT_EQ(t.dstalpha, (std::vector<uint8_t>{0, 64, 191, 255}));
    EXPECT_EQ(t.At(1, 0), 0x40000000u);  // format 10 carries the alpha in its top byte
}

TEST(TransformPixels, NearestIdentityCopiesAndScalingRepeats) {
    transform t(3, 2, 6, 4, {2, 0, 0, 2, 0, 0}, 0);
    for (int32_t i = 0; i < 6; i++)
        t.src[size_t(i)] = 0xA0000000u + uint32_t(i);
    TransformPixels(&t.job);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++) {
            EXPECT_EQ(t.At(x, y), t.src[size_t(y / 2 * 3 + x / 2)]) << x << "," << y;
            EXPECT_TRUE(t.Bit(x, y));
        }
}

// The eight ways a picture can land on the pixel grid. The kernel maps target pixels back to the source;
// the expected images map source pixel centres forward, or come from RotateQuarter for the quarter turns.
struct orientation {
    const char *name;
    double m0, m1, m2, m3;  // the offset moves the picture to the target's origin
    int32_t quarterturn;    // RotateQuarter direction, 0 for none
};

constexpr orientation kOrientations[] = {
    {"identity", 1, 0, 0, 1, 0},
    {"flip horizontal", -1, 0, 0, 1, 0},
    {"flip vertical", 1, 0, 0, -1, 0},
    {"half turn", -1, 0, 0, -1, 0},
    {"transpose", 0, 1, 1, 0, 0},
    {"anti-transpose", 0, -1, -1, 0, 0},
    {"quarter turn clockwise", 0, 1, -1, 0, 2},  // (x, y) -> (H - y, x), as the 2 x 1 example
    {"quarter turn counter-clockwise", 0, -1, 1, 0, 1},
};

TEST(TransformPixels, EveryOrientationMapsEachSourcePixelOnce) {
    for (auto [sw, sh] : {std::pair{3, 2}, {4, 3}}) {
        for (const orientation &o : kOrientations) {
            const bool swapsaxes = o.m0 == 0;
            const int32_t tw = swapsaxes ? sh : sw, th = swapsaxes ? sw : sh;
            const double tx = std::max(0.0, -o.m0) * sw + std::max(0.0, -o.m2) * sh,
                         ty = std::max(0.0, -o.m1) * sw + std::max(0.0, -o.m3) * sh;
            const std::array<double, 6> matrix = {o.m0, o.m1, o.m2, o.m3, tx, ty};
            std::vector<uint32_t> src(size_t(sw) * sh);
            std::vector<uint8_t> alpha(src.size());
            for (size_t i = 0; i < src.size(); i++) {
                src[i] = 0x80402010u * uint32_t(i + 1) ^ 0x01020304u;  // all distinct
                alpha[i] = uint8_t(17 * (i + 1));
            }
            std::vector<uint32_t> expected(src.size(), kUntouched);
            std::vector<uint8_t> expectedalpha(src.size());
            if (o.quarterturn) {
                quarterturninfo q{};
                q.sourcepixels = src.data(), q.targetpixels = expected.data();
                q.sourcealpha = alpha.data(), q.targetalpha = expectedalpha.data();
                q.sourcewidth = sw, q.sourceheight = sh, q.sourcerowlength = sw;
                q.targetwidth = tw, q.targetheight = th, q.targetrowlength = tw;
                q.sourcealphabytesperrow = sw, q.targetalphabytesperrow = tw;
                q.bytesperpixel = 4, q.direction = o.quarterturn;
                RotateQuarter(&q);
            } else {
                for (int32_t sy = 0; sy < sh; sy++)
                    for (int32_t sx = 0; sx < sw; sx++) {
                        double cx = sx + 0.5, cy = sy + 0.5;
                        auto x = size_t(o.m0 * cx + o.m2 * cy + tx), y = size_t(o.m1 * cx + o.m3 * cy + ty);
                        ASSERT_EQ(expected[y * tw + x], kUntouched) << o.name;
                        expected[y * tw + x] = src[size_t(sy) * sw + sx];
                        expectedalpha[y * tw + x] = alpha[size_t(sy) * sw + sx];
                    }
            }
            for (int32_t smooth : {0, 1}) {
                SCOPED_TRACE(testing::Message() << sw << "x" << sh << " " << o.name << " smooth " << smooth);
                // A target one pixel larger each way: nothing may spill past the picture.
                transform t(sw, sh, tw + 1, th + 1, matrix, smooth);
                t.src = src;
                t.srcalpha = alpha;
                t.dstalpha.assign(size_t(tw + 1) * (th + 1), 7);
                t.job.sourcealpha = t.srcalpha.data(), t.job.sourcealphabytesperrow = sw;
                t.job.targetalpha = t.dstalpha.data(), t.job.targetalphabytesperrow = tw + 1;
                TransformPixels(&t.job);
                for (int32_t y = 0; y <= th; y++)
                    for (int32_t x = 0; x <= tw; x++) {
                        bool inside = x < tw && y < th;
                        size_t i = size_t(y) * tw + x, j = size_t(y) * (tw + 1) + x;
                        // Bilinear packs the alpha plane's byte into the pixel's alpha byte.
                        uint32_t want = inside ? expected[i] : kUntouched;
                        if (inside && smooth) want = (want & 0xFFFFFFu) | uint32_t(expectedalpha[i]) << 24;
                        EXPECT_EQ(t.At(x, y), want) << x << "," << y;
                        EXPECT_EQ(t.dstalpha[j], inside ? expectedalpha[i] : 7) << x << "," << y;
                    }
                // The same with a checkerboard mask: the target bits follow their pixels.
                transform m(sw, sh, tw, th, matrix, smooth);
                std::vector<int> bits(src.size());
                for (size_t i = 0; i < bits.size(); i++)
                    bits[i] = int(i / size_t(sw) + i % size_t(sw)) % 2;
                m.src = src;
                m.WithMask(bits);
                m.dstmask.assign(m.dstmask.size(), 0x5A);
                TransformPixels(&m.job);
                for (int32_t y = 0; y < th; y++)
                    for (int32_t x = 0; x < tw; x++) {
                        size_t i = size_t(y) * tw + x;
                        size_t s = std::find(src.begin(), src.end(), expected[i]) - src.begin();
                        EXPECT_EQ(m.Bit(x, y), bits[s] != 0) << "mask " << x << "," << y;
                    }
            }
        }
    }
}

TEST(TransformPixels, DegenerateMatricesDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    std::array<double, 6> cases[] = {
        {1, 2, 2, 4, 0, 0},          // singular
        {0, 0, 0, 0, 0, 0},          // all zero
        {nan, 0, 0, 1, 0, 0},        // not a number
        {1, 0, 0, 1, inf, 0},        // infinite offset
        {1e300, 0, 0, 1e300, 0, 0},  // determinant overflows
    };
    for (auto &m : cases) {
        transform t(4, 4, 8, 8, m, 1);
        TransformPixels(&t.job);
        for (uint32_t v : t.dst)
            EXPECT_EQ(v, kUntouched);
    }
    // Far away or huge pictures stay within the target.
    for (std::array<double, 6> m : {std::array<double, 6>{1e9, 0, 0, 1e9, -5e8, -5e8},
                                    {1, 0, 0, 1, -1e12, 3},
                                    {0.7, 0.7, -0.7, 0.7, 1e15, -1e15}}) {
        transform t(4, 4, 8, 8, m, 0);
        TransformPixels(&t.job);
    }
}

TEST(FillPolygonKernel, TriangleAndConcaveShapes) {
    std::vector<uint8_t> mask(8 * 2, 0);
    int32_t scratch[8];
    const int32_t triangle[] = {0, 0, 4, 0, 0, 4};
    FillPolygonKernel(mask.data(), 2, scratch, triangle, 3);
    // Row 0 bits 0-4, row 4 bit 0 alone.
    EXPECT_EQ(mask[0], 0xF8);
    EXPECT_EQ(mask[1], 0x00);
    EXPECT_EQ(mask[8], 0x80);
    EXPECT_EQ(mask[10], 0x00);
    // A U shape: two prongs at columns 0-2 and 6-8 above row 4, joined below.
    std::vector<uint8_t> u(8 * 2, 0);
    u[3 * 2 + 1] = 0x01;  // an existing bit stays set
    const int32_t shape[] = {0, 0, 2, 0, 2, 4, 6, 4, 6, 0, 8, 0, 8, 6, 0, 6};
    FillPolygonKernel(u.data(), 2, scratch, shape, 8);
    EXPECT_EQ(u[2 * 2], 0xE3);      // row 2: 0-2 and 6-7
    EXPECT_EQ(u[2 * 2 + 1], 0x80);  // and 8
    EXPECT_EQ(u[3 * 2 + 1], 0x81);
    EXPECT_EQ(u[5 * 2], 0xFF);
    EXPECT_EQ(u[6 * 2], 0xFF);  // the last scanline includes the bottom edge
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Rotations of plain 32-bit pictures take a fixed-point path; it stays within 1 per channel of the general
// one, which a source alpha plane of all 255 selects.
TEST(TransformPixels, FixedPointRotationAgreesWithTheGeneralPath) {
    std::mt19937 random(7);
    std::vector<uint32_t> source(37 * 23);
    for (uint32_t &v : source)
        v = random() & 0xFFFFFF;
    const std::vector<uint8_t> opaque(40 * 23, 255);
    for (double degrees : {30.0, 123.0, -71.5}) {
        const double t = degrees * 3.14159265358979 / 180, c = std::cos(t), s = std::sin(t);
        const double matrix[6] = {c, s, -s, c, 40, 40};
        std::vector<uint32_t> fast(100 * 100, 0), general(100 * 100, 0);
        std::vector<uint8_t> alpha(100 * 100, 0);
        transformjobinfo job{};
        job.sourcepixels = source.data();
        job.sourcewidth = 37, job.sourceheight = 23, job.sourcerowlength = 37;
        job.targetwidth = 100, job.targetheight = 100, job.targetrowlength = 100;
        job.matrix = matrix, job.smooth = 1, job.format = PIXFMT_ARGB32, job.bytesperpixel = 4;
        std::vector<uint8_t> mask(14 * 100, 0);
        job.targetpixels = fast.data();
        job.targetmask = mask.data(), job.targetmaskbytesperrow = 14;
        TransformPixels(&job);
        job.targetmask = nullptr;
        job.targetpixels = general.data();
        job.sourcealpha = opaque.data(), job.sourcealphabytesperrow = 40;
        job.targetalpha = alpha.data(), job.targetalphabytesperrow = 100;
        TransformPixels(&job);
        int drawn = 0;
        for (size_t i = 0; i < fast.size(); i++) {
            drawn += alpha[i] != 0;
            // Both paths draw the same pixels.
            ASSERT_EQ((mask[i / 100 * 14 + i % 100 / 8] >> (7 - i % 100 % 8)) & 1, alpha[i] != 0)
                << degrees << " at " << i;
            for (int shift : {0, 8, 16})
                ASSERT_LE(std::abs(int((fast[i] >> shift) & 255) - int((general[i] >> shift) & 255)), 1)
                    << degrees << " at " << i;
        }
        EXPECT_GT(drawn, 700) << degrees;
    }
}

}  // namespace
}  // namespace qv
