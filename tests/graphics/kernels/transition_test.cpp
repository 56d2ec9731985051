#include "graphics/kernels/transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "tests/graphics/kernels/noise.h"

namespace qv {
namespace {

using testpixels::MixedByChannels;
using testpixels::Noise;

TEST(MixPixels, LevelsAndMaskInBothDepths) {
    std::vector<uint32_t> picture = Noise(12, 1), target = Noise(12, 2), before = target;
    mixjobinfo job{picture.data(), target.data(), nullptr, 0};
    MixPixels32(&job, 4, 3, 255, PIXFMT_RGBA32, 4, 4, 0);
    for (size_t i = 0; i < 12; i++)
        EXPECT_EQ(target[i], picture[i] & 0xFFFFFF00u);  // format 12 keeps its fourth byte low
    // Level 0: p + (((t - p) x 255) >> 8) per channel, within one step of the target.
    target = before;
    MixPixels32(&job, 4, 3, 0, PIXFMT_ARGB32, 4, 4, 0);
    for (size_t i = 0; i < 12; i++)
        for (int32_t shift : {0, 8, 16}) {
            int32_t p = int32_t(picture[i] >> shift & 0xFF), t = int32_t(before[i] >> shift & 0xFF);
            EXPECT_EQ(int32_t(target[i] >> shift & 0xFF), p + (((t - p) * 255) >> 8));
        }
    // Only where the mask bit (offset 3 + column) is set.
    target = before;
    const uint8_t mask[3] = {0x10, 0x00, 0x0F};  // row 0: column 0; row 2: bits 4-7, columns 1-3 (and 4)
    mixjobinfo masked{picture.data(), target.data(), mask, 3};
    MixPixels32(&masked, 4, 3, 255, PIXFMT_ARGB32, 4, 4, 1);
    for (size_t i = 0; i < 12; i++) {
        bool set = i == 0 || i == 9 || i == 10 || i == 11;
        EXPECT_EQ(target[i], set ? picture[i] & 0xFFFFFF : before[i]) << i;
    }
    // RGB565 fields: level 0 moves red 0 towards 31 by 0 - ((31 x -255 + 255) >> 8) = 30.
    uint16_t p16 = 0, t16 = uint16_t(31 << 11 | 40 << 5 | 7);
    mixjobinfo job16{&p16, &t16, nullptr, 0};
    MixPixels16(&job16, 1, 1, 0, PIXFMT_RGB565, 1, 1, 0);
    EXPECT_EQ(t16, uint16_t(30 << 11 | 39 << 5 | 6));
    MixPixels16(&job16, 1, 1, 255, PIXFMT_RGB565, 1, 1, 0);
    EXPECT_EQ(t16, 0);
}

// Widths around the groups of four pixels, every kind of format, levels at and past both ends, with and
// without a mask at an odd bit offset; the mix into a third buffer equals the mix in place.
TEST(MixPixels, RowsOfEveryWidthFollowTheChannelFormula) {
    uint32_t seed = 1;
    for (int32_t width : {1, 3, 4, 5, 8, 11})
        for (int32_t format : {10, 11, 12, 13, 99})  // 99 reads as 10
            for (int32_t level : {-3, 0, 1, 127, 254, 255, 400})
                for (int32_t offset : {-1, 5}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << " " << format << " " << level << " " << offset);
                    const int32_t h = 3, ps = width + 2, ts = width + 1, mb = (5 + width + 7) / 8;
                    std::vector<uint32_t> picture = Noise(size_t(ps * h), seed++),
                                          target = Noise(size_t(ts * h), seed++), before = target;
                    std::vector<uint8_t> mask(size_t(mb * h));
                    for (uint8_t &m : mask)
                        m = uint8_t(seed++ * 97);
                    mixjobinfo job{picture.data(), target.data(), offset < 0 ? nullptr : mask.data(), offset};
                    std::vector<uint32_t> output = Noise(size_t(width * h), seed++);
                    MixPixelsInto32(&job, output.data(), width, width, h, level, format, ps, ts, mb);
                    MixPixels32(&job, width, h, level, format, ps, ts, mb);
                    const int32_t keep = 255 - std::clamp(level, 0, 255);
                    for (int32_t y = 0; y < h; y++)
                        for (int32_t x = 0; x < width; x++) {
                            const size_t i = size_t(y * ts + x);
                            const bool set = offset < 0 || (mask[size_t(y * mb + (offset + x) / 8)] &
                                                            (0x80 >> ((offset + x) % 8)));
                            const uint32_t want =
                                set ? MixedByChannels(picture[size_t(y * ps + x)], before[i], keep, format)
                                    : before[i];
                            ASSERT_EQ(target[i], want) << x << "," << y;
                            ASSERT_EQ(output[size_t(y * width + x)], want) << x << "," << y;
                        }
                }
}

// A picture starting one pixel before the target in the same memory: each pixel mixes in the one the same
// call has just written, as pixel-by-pixel order gives.
TEST(MixPixels, OverlappingRowsReadWhatTheyWrote) {
    std::vector<uint32_t> row = Noise(12, 7), want = row;
    for (size_t x = 0; x < 10; x++)
        want[x + 1] = MixedByChannels(want[x], want[x + 1], 255 - 100, PIXFMT_ARGB32);
    mixjobinfo job{row.data(), row.data() + 1, nullptr, 0};
    MixPixels32(&job, 10, 1, 100, PIXFMT_ARGB32, 12, 12, 0);
    EXPECT_EQ(row, want);
}

TEST(PixelatePixels, BlocksTakeTheirTopLeftPixelWithMaskOrAlpha) {
    // 5 x 3 with blocks of 2: block columns 0-1, 2-3, 4; rows 0-1, 2.
    std::vector<uint32_t> source(15), target(15, 7);
    for (uint32_t i = 0; i < 15; i++)
        source[i] = 100 + i;
    pixelatejobinfo job{
        source.data(), target.data(), nullptr, nullptr, nullptr, nullptr, 5, 5, 0, 0, 0, 0, 5, 3, 2};
    PixelatePixels32(&job);
    EXPECT_EQ(target, (std::vector<uint32_t>{100, 100, 102, 102, 104, 100, 100, 102, 102, 104, 110, 110, 112,
                                             112, 114}));
    // Mask: the block whose top-left bit is clear becomes invisible and keeps its pixels.
    std::fill(target.begin(), target.end(), 7);
    uint8_t sourcemask[3] = {0xD8, 0xF8, 0xF8}, targetmask[3] = {0x00, 0xFF, 0x00};  // (2, 0) clear
    job.sourcemask = sourcemask, job.targetmask = targetmask;
    job.sourcemaskbytesperrow = job.targetmaskbytesperrow = 1;
    PixelatePixels32(&job);
    EXPECT_EQ(target[2], 7u);
    EXPECT_EQ(target[8], 7u);
    EXPECT_EQ(target[0], 100u);
    EXPECT_EQ(targetmask[0], 0xC8);
    EXPECT_EQ(targetmask[1], 0xC8 | 0x07);  // bits beyond the width are kept
    EXPECT_EQ(targetmask[2], 0xF8);
    // Alpha: a top-left alpha of 0 hides the block, others spread their alpha.
    std::vector<uint16_t> s16(15, 0x1234), t16(15, 0x0F0F);
    std::vector<uint8_t> alpha(15, 50), talpha(15, 9);
    alpha[0] = 0;
    pixelatejobinfo a16{s16.data(), t16.data(), nullptr, nullptr, alpha.data(), talpha.data(), 5, 5, 0, 0, 5,
                        5,          5,          3,       2};
    PixelatePixels16(&a16);
    EXPECT_EQ(t16[0], 0x0F0F);
    EXPECT_EQ(talpha[0], 0);
    EXPECT_EQ(talpha[6], 0);
    EXPECT_EQ(t16[2], 0x1234);
    EXPECT_EQ(talpha[2], 50);
    // A block size of 0 counts as 1: a plain copy rather than an endless loop.
    job = {source.data(), target.data(), nullptr, nullptr, nullptr, nullptr, 5, 5, 0, 0, 0, 0, 5, 3, 0};
    PixelatePixels32(&job);
    EXPECT_EQ(target, source);
}

TEST(ThresholdToMask, HidesByTheMapIntoMasksAndAlpha) {
    const uint8_t map[6] = {0, 10, 20, 30, 40, 50};  // 3 x 2
    uint8_t source[2] = {0xA0, 0xE0}, mask[2] = {0x1F, 0x1F};
    thresholdjobinfo job{source, mask, map, 3, 2, 1, 1, 0, 0};
    ThresholdToMask(&job, 30);
    // Row 0: values 0, 10, 20 all shown, source bits 1, 0, 1. Row 1: 30, 40, 50 all hidden.
    EXPECT_EQ(mask[0], 0xA0 | 0x1F);
    EXPECT_EQ(mask[1], 0x00 | 0x1F);
    job.invert = 1;
    ThresholdToMask(&job, 30);
    EXPECT_EQ(mask[0], 0x1F);
    EXPECT_EQ(mask[1], 0xE0 | 0x1F);
    uint8_t alpha[6] = {}, sourcealpha[6] = {1, 2, 3, 4, 5, 6};
    thresholdjobinfo a{nullptr, alpha, map, 3, 2, 3, 3, 1, 0};
    ThresholdToMask(&a, 25);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    a.source = sourcealpha;
    ThresholdToMask(&a, 25);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 6), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0}));
}

TEST(CopyPixelRun, MaskAlphaAndPlainCopies) {
    std::vector<uint32_t> source(16), target(16, 0);
    for (uint32_t i = 0; i < 16; i++)
        source[i] = i + 1;
    uint8_t sourcemask[4] = {0xA0, 0xF0, 0xF0, 0xF0}, targetmask[4] = {0xF0, 0, 0, 0};
    pixelrunjobinfo job{
        source.data(), target.data(), sourcemask, targetmask, nullptr, nullptr, 4, 4, 1, 1, 0, 0, 4, 4};
    EXPECT_EQ(CopyPixelRun32(&job, 0, 0, 4, 1, 0, 0), 1);
    EXPECT_EQ(std::vector<uint32_t>(target.begin(), target.begin() + 4), (std::vector<uint32_t>{1, 0, 3, 0}));
    EXPECT_EQ(targetmask[0], 0xA0);
    EXPECT_EQ(CopyPixelRun32(&job, 0, 0, 0, 1, 0, 0), 0);
    std::vector<uint8_t> alpha(16, 0), talpha(16, 9);
    alpha[5] = 200;
    pixelrunjobinfo a{
        source.data(), target.data(), nullptr, nullptr, alpha.data(), talpha.data(), 4, 4, 0, 0, 4, 4, 4, 4};
    EXPECT_EQ(CopyPixelRun32(&a, 0, 1, 4, 1, 0, 3), 1);
    EXPECT_EQ(std::vector<uint32_t>(target.begin() + 12, target.end()), (std::vector<uint32_t>{0, 6, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(talpha.begin() + 12, talpha.end()), (std::vector<uint8_t>{0, 200, 0, 0}));
}

TEST(WaveStep, CopiesDisplacedLinesInsideThePicture) {
    // 3 columns x 5 rows of 16-bit pixels; rows hold their number.
    std::vector<uint16_t> source(15), target(15, 99);
    for (int32_t i = 0; i < 15; i++)
        source[size_t(i)] = uint16_t(i / 3);
    pixelrunjobinfo block{
        source.data(), target.data(), nullptr, nullptr, nullptr, nullptr, 3, 3, 0, 0, 0, 0, 3, 5};
    // All offsets 0: the line at the position onto each of the count lines ending there (those inside).
    const double zero[4] = {};
    wavejobinfo job{block, zero, 4, 0, 1, 2, 0, 0};
    WaveStep(&job);
    EXPECT_EQ(job.drawn, 2);
    EXPECT_EQ(job.first, 0);
    EXPECT_EQ(std::vector<uint16_t>(target.begin(), target.begin() + 7),
              (std::vector<uint16_t>{1, 1, 1, 1, 1, 1, 99}));
    // One whole period per line: line i takes line position + i, skipping a NaN and lines outside.
    const double period = 6.283185307179586 / 4;
    const double offsets[4] = {0, period, std::nan(""), 3 * period};
    std::fill(target.begin(), target.end(), 99);
    wavejobinfo shifted{block, offsets, 4, 0, 3, 2, 0, 0};
    WaveStep(&shifted);
    // Target lines 0, 1, 2, 3 from 3, 4, (none), 6 (outside).
    EXPECT_EQ(shifted.drawn, 2);
    EXPECT_EQ(target[0], 3);
    EXPECT_EQ(target[3], 4);
    EXPECT_EQ(target[6], 99);
    EXPECT_EQ(target[9], 99);
    // Columns, nothing inside: first stays -100000.
    wavejobinfo none{block, zero, 2, 1, 10, 2, 5, 5};
    WaveStep(&none);
    EXPECT_EQ(none.drawn, 0);
    EXPECT_EQ(none.first, -100000);
}

}  // namespace
}  // namespace qv
