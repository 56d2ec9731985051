/*
 * Checks the conversion of planar 4:2:0 frames to packed pixels, at full size and scaled. YUVToRGB
 * is pinned first against literal colours; the later tests that compare whole frames use it as
 * their reference, so a wrong formula shows in the first test and a wrong sample position or row
 * step in the others. The frame helper supplies padded planes whose samples encode their position.
 * The packing test instead compares literal bytes in memory.
 */
#include "graphics/kernels/yuv.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

// Greys at luma 16 and 235 reach black and white, and luma beyond them clamps. Channels clamp
// separately: for 255, 255, 255 red and blue stop at 0xFF while green is still 0x7D.
TEST(YUVToRGB, StudioRangeEdgesAndClamping) {
    struct {
        int32_t y, u, v;
        uint32_t rgb;
    } cases[] = {
        {16, 128, 128, 0x000000}, {235, 128, 128, 0xFFFFFF}, {126, 128, 128, 0x808080},
        {81, 90, 240, 0xFE0000},  {125, 128, 128, 0x7F7F7F}, {127, 128, 128, 0x818181},
        {0, 128, 128, 0x000000},  {255, 128, 128, 0xFFFFFF}, {255, 255, 255, 0xFF7DFF},
        {0, 0, 0, 0x008800},
    };
    for (auto c : cases)
        EXPECT_EQ(YUVToRGB(c.y, c.u, c.v), c.rgb) << c.y << " " << c.u << " " << c.v;
}

// A frame whose every sample tells where it came from: luma = 16 + row x 8 + column, chroma = 40 + chroma
// row x 16 + chroma column (U) and 200 - the same (V).
struct frame {
    int32_t w, h;
    std::vector<uint8_t> y, u, v;
    // These point into the vectors above, so a copied frame would still refer to the samples of
    // the one it was copied from, and resizing a vector could leave its pointer dangling. Changing
    // samples in place is fine.
    const uint8_t *planes[3];
    int32_t rowlengths[3];

    frame(int32_t w_, int32_t h_) : w(w_), h(h_) {
        // Chroma halves round up, so an odd last column or row still has a sample: 5 x 5 luma
        // gives 3 x 3 chroma.
        int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Each plane has its own step, longer than its samples: 8, 4 and 5 for a width of 5.
        // Taking the width, or another plane's step, as the row step then reads wrong samples from
        // the second row on.
        rowlengths[0] = w + 3, rowlengths[1] = cw + 1, rowlengths[2] = cw + 2;
        y.assign(size_t(rowlengths[0]) * h, 0);
        u.assign(size_t(rowlengths[1]) * ch, 0);
        v.assign(size_t(rowlengths[2]) * ch, 0);
        for (int32_t j = 0; j < h; j++)
            for (int32_t i = 0; i < w; i++)
                y[size_t(j) * rowlengths[0] + i] = uint8_t(16 + j * 8 + i);
        for (int32_t j = 0; j < ch; j++)
            for (int32_t i = 0; i < cw; i++) {
                u[size_t(j) * rowlengths[1] + i] = uint8_t(40 + j * 16 + i);
                v[size_t(j) * rowlengths[2] + i] = uint8_t(200 - j * 16 - i);
            }
        planes[0] = y.data(), planes[1] = u.data(), planes[2] = v.data();
    }
    // Rebuilds the samples from the position instead of reading the planes, so it holds only while
    // the constructor's values are untouched and fit in a byte.
    uint32_t Expect(int32_t x, int32_t j) const {
        return YUVToRGB(16 + j * 8 + x, 40 + (j / 2) * 16 + x / 2, 200 - (j / 2) * 16 - x / 2);
    }
};

TEST(ConvertYUV420, RowPairsShareChromaAndOddHeightsUseTheLastChromaRow) {
    frame f(5, 5);
    // Rows are 7 pixels apart but only 5 are converted; the fill value reveals a write past the
    // fifth.
    std::vector<uint32_t> out(7 * 5, 0xEEEEEEEE);
    yuvframeinfo job{f.planes, f.rowlengths, out.data(), 5, 5, 5, 5, 7, PIXFMT_ARGB32, 4};
    ConvertYUV420(&job);
    for (int32_t j = 0; j < 5; j++) {
        for (int32_t x = 0; x < 5; x++)
            EXPECT_EQ(out[size_t(j) * 7 + x], f.Expect(x, j)) << x << "," << j;
        EXPECT_EQ(out[size_t(j) * 7 + 5], 0xEEEEEEEEu);  // the row padding is not written
    }
}

TEST(ConvertYUV420, EveryTripleMatchesTheIntegerFormula) {
    // Each 2 x 2 block shares one chroma pair; 64 blocks per pair carry its 256 luma values, so a 4096 x
    // 4096 frame holds every Y, U, V triple once.
    const int32_t w = 4096, cw = w / 2;
    std::vector<uint8_t> y(size_t(w) * w), u(size_t(cw) * cw), v(size_t(cw) * cw);
    for (int32_t i = 0; i < cw * cw; i++) {
        // The upper bits of the block number give the chroma pair and the low six its luma group.
        // Block 200 has pair 3 (U 0, V 3) and base 32, so luma 32 to 35 fill rows 0 and 1 at
        // columns 400 and 401.
        int32_t pair = i >> 6, base = (i & 63) * 4, cx = i % cw, cy = i / cw;
        u[size_t(i)] = uint8_t(pair >> 8), v[size_t(i)] = uint8_t(pair & 0xFF);
        for (int32_t k = 0; k < 4; k++)
            y[size_t(2 * cy + k / 2) * w + size_t(2 * cx + k % 2)] = uint8_t(base + k);
    }
    const uint8_t *planes[3] = {y.data(), u.data(), v.data()};
    const int32_t rowlengths[3] = {w, cw, cw};
    std::vector<uint32_t> out(size_t(w) * w);
    yuvframeinfo job{planes, rowlengths, out.data(), w, w, w, w, w, PIXFMT_ARGB32, 4};
    ConvertYUV420(&job);
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < out.size(); i++) {
        // Pixel 12293 is row 3, column 5, so its chroma is row 1, column 2: index 2050.
        size_t c = (i / w / 2) * cw + (i % w) / 2;
        // Mismatches are counted and only the first position is kept, so a broken formula gives
        // one failure, not millions.
        if (out[i] != YUVToRGB(y[i], u[c], v[c]) && wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at " << first;
}

TEST(ConvertYUV420, WordLayoutsAndRowTailsAgreeWithThePixelFormula) {
    // Widths that leave tails after groups of eight pixels, in every 32-bit layout.
    for (int32_t width : {1, 7, 8, 13, 31}) {
        frame f(width, 3);
        // Replaces the gentle chroma ramp with values that wrap around the byte range. Expect no
        // longer applies, so the expected colour below is read from the planes.
        for (size_t i = 0; i < f.u.size(); i++)
            f.u[i] = uint8_t(i * 37), f.v[i] = uint8_t(255 - i * 53);
        for (int32_t format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
            std::vector<uint32_t> out(size_t(width) * 3);
            yuvframeinfo job{f.planes, f.rowlengths, out.data(), width, 3, width, 3, width, format, 4};
            ConvertYUV420(&job);
            for (int32_t j = 0; j < 3; j++)
                for (int32_t x = 0; x < width; x++) {
                    // This index serves U only; V has a longer row step and needs its own.
                    size_t c = size_t(j / 2) * f.rowlengths[1] + x / 2;
                    uint32_t rgb = YUVToRGB(f.y[size_t(j) * f.rowlengths[0] + x], f.u[c],
                                            f.v[size_t(j / 2) * f.rowlengths[2] + x / 2]);
                    ASSERT_EQ(out[size_t(j) * width + x], RGBToPixel(rgb, format, 0))
                        << width << " " << format;
                }
        }
    }
}

TEST(ConvertYUV420, PacksEveryOutputFamily) {
    // Y = 81, U = 90, V = 240 is (254, 0, 0).
    const uint8_t y[2] = {81, 81}, u[1] = {90}, v[1] = {240};
    const uint8_t *planes[3] = {y, u, v};
    const int32_t rowlengths[3] = {2, 1, 1};
    struct {
        int32_t format, bpp;
        // Multi-byte pixels are listed in little-endian order: red 254 keeps 5 bits as 31, and 31
        // << 11 = 0xF800 is stored as 00 F8.
        std::vector<uint8_t> bytes;  // the first pixel in memory
    } cases[] = {
        {PIXFMT_ARGB32, 4, {0x00, 0x00, 0xFE, 0x00}},
        {PIXFMT_BGRA32, 4, {0x00, 0xFE, 0x00, 0x00}},
        {PIXFMT_RGBA32, 4, {0x00, 0x00, 0x00, 0xFE}},
        {PIXFMT_ABGR32, 4, {0xFE, 0x00, 0x00, 0x00}},
        {PIXFMT_RGB888, 3, {0xFE, 0x00, 0x00}},
        {PIXFMT_BGR888, 3, {0x00, 0x00, 0xFE}},
        {PIXFMT_RGB565, 2, {0x00, 0xF8}},
        {PIXFMT_RGB555, 2, {0x00, 0x7C}},
        {PIXFMT_BGR565X, 2, {0x00, 0x1F}},
        {PIXFMT_RGB888, 4, {0x00, 0x00, 0xFE, 0x00}},
    };
    for (auto &c : cases) {
        for (int32_t scaled : {0, 1}) {
            std::vector<uint8_t> out(16, 0xEE);
            // Source and target are both 2 x 1, so the scaled converter must give the same bytes
            // as the plain one. The single row also has no partner to share its chroma with.
            yuvframeinfo job{planes, rowlengths, out.data(), 2, 1, 2, 1, 2, c.format, c.bpp};
            if (scaled && c.format == PIXFMT_RGB888 && c.bpp == 4)
                continue;  // the scaled kind goes by format
            scaled ? ConvertYUV420Scaled(&job) : ConvertYUV420(&job);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + ptrdiff_t(c.bytes.size())), c.bytes)
                << c.format << " bpp " << c.bpp << " scaled " << scaled;
            // Two pixels are written, so the first byte after them must keep its fill value.
            EXPECT_EQ(out[2 * c.bytes.size()], 0xEE);
        }
    }
}

TEST(ConvertYUV420Scaled, FourToTwoSamplesLumaZeroAndTwoChromaZeroAndOne) {
    frame f(4, 4);
    std::vector<uint32_t> out(2 * 2);
    yuvframeinfo job{f.planes, f.rowlengths, out.data(), 4, 4, 2, 2, 2, PIXFMT_ARGB32, 4};
    ConvertYUV420Scaled(&job);
    EXPECT_EQ(out[0], f.Expect(0, 0));
    EXPECT_EQ(out[1], f.Expect(2, 0));  // luma column 2, chroma column 1
    EXPECT_EQ(out[2], f.Expect(0, 2));  // luma row 2, chroma row 1
    EXPECT_EQ(out[3], f.Expect(2, 2));
    // Enlarging 3 x 3 to 7 x 5 stays inside the frame; columns and rows follow the 16.16 and float steps.
    frame g(3, 3);
    std::vector<uint32_t> big(7 * 5);
    yuvframeinfo up{g.planes, g.rowlengths, big.data(), 3, 3, 7, 5, 7, PIXFMT_ARGB32, 4};
    ConvertYUV420Scaled(&up);
    // The column step is 28086 (3 / 7 in 16.16, truncated), which picks source columns 0, 0, 0, 1,
    // 1, 2, 2; the rows come out as 0, 0, 1, 1, 2. Chroma is taken at half the chosen luma
    // position, not scaled by itself.
    int64_t step = int64_t(3.0f / 7.0f * 65536.0);
    for (int32_t j = 0; j < 5; j++)
        for (int32_t x = 0; x < 7; x++)
            EXPECT_EQ(big[size_t(j) * 7 + x], g.Expect(int32_t((x * step) >> 16), j * 3 / 5))
                << x << "," << j;
}

}  // namespace
}  // namespace qv
