#include "graphics/kernels/transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/polygon.h"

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
    void WithMask(std::initializer_list<int> bits) {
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
    EXPECT_EQ(t.At(0, 0), 0x000000C8u);
    EXPECT_EQ(t.At(1, 0), 0x000000C8u);  // halfway to a masked pixel: it takes the opaque colour
    EXPECT_EQ(t.At(2, 0), kUntouched);   // all four neighbours masked: skipped, bit cleared
    EXPECT_EQ(t.At(3, 0), kUntouched);
    EXPECT_EQ(t.dstmask[0] & 0xF0, 0xC0);
    // The same with the mask set everywhere interpolates: trunc(200 x 0.5 + 0.5) = 100 blue, 128 red.
    transform u(2, 1, 4, 1, {2, 0, 0, 1, 0, 0}, 1);
    u.src = t.src;
    u.WithMask({1, 1});
    TransformPixels(&u.job);
    EXPECT_EQ(u.At(1, 0), 0x00800064u);
}

TEST(TransformPixels, SmoothInterpolatesTheAlphaPlane) {
    transform t(2, 1, 4, 1, {2, 0, 0, 1, 0, 0}, 1);
    t.src = {0x00000000, 0x00000000};
    t.srcalpha = {0, 255};
    t.dstalpha.assign(4, 7);
    t.job.sourcealpha = t.srcalpha.data(), t.job.sourcealphabytesperrow = 2;
    t.job.targetalpha = t.dstalpha.data(), t.job.targetalphabytesperrow = 4;
    TransformPixels(&t.job);
    // u = 0, 0.5, 1, 1.5: the last two sample column 1 twice.
    EXPECT_EQ(t.dstalpha, (std::vector<uint8_t>{0, 128, 255, 255}));
    EXPECT_EQ(t.At(1, 0), 0x80000000u);  // format 10 carries the alpha in its top byte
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
