/*
 * Checks the picture scaler, which either takes the nearest source pixel or blends neighbours in
 * 16.16 fixed point, and the helpers that pack and unpack pixels. A scaling test builds a scaling,
 * which owns the buffers and a job pointing into them, adds mask or alpha planes where needed,
 * fills the source, runs ResamplePixels on the job and reads the target back. Planes and job
 * changes must come before that call, since the job is all the scaler is given. Expected values
 * are worked by hand, except in the noise test, which computes each channel a second way.
 */
#include "graphics/kernels/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

// Source and target buffers with room for the tables; planes are allocated only when asked for.
struct scaling {
    int32_t sw, sh, tw, th, bpp;
    std::vector<uint8_t> src, dst, srcmask, dstmask, srcalpha, dstalpha;
    std::vector<int32_t> columns, rows;
    // Holds raw pointers into the vectors above: a vector that reallocates needs its pointer set
    // again, and a copy of the struct would still point at the original's buffers.
    scalejobinfo job{};

    scaling(int32_t sw_, int32_t sh_, int32_t tw_, int32_t th_, int32_t format, int32_t smooth)
        : sw(sw_), sh(sh_), tw(tw_), th(th_), bpp(GetFormatBytesPerPixel(format)) {
        src.assign(size_t(sw) * sh * bpp, 0);
        // The 0xEE filler makes an unwritten target recognisable, which the tests that expect no
        // drawing rely on.
        dst.assign(size_t(tw) * th * bpp, 0xEE);
        // Filled with -1 so that an entry the scaler never wrote cannot pass for a position such
        // as 0.
        columns.assign(size_t(tw) + 1, -1);
        rows.assign(size_t(th) + 1, -1);
        job.sourcepixels = src.data();
        job.targetpixels = dst.data();
        job.sourcewidth = sw, job.sourceheight = sh, job.targetwidth = tw, job.targetheight = th;
        job.sourcerowlength = sw, job.targetrowlength = tw;
        job.smooth = smooth, job.format = format, job.bytesperpixel = bpp;
        job.columntable = columns.data(), job.rowtable = rows.data();
    }
    // The offset counts bits before column 0 in each source row and so widens the row: offset 5
    // with 4 columns gives (5 + 4 + 7) / 8 = 2 bytes. Target rows start at bit 0. The 0x5A filler
    // mixes set and clear bits, so a bit has to be written both ways to come out right.
    void WithMask(int32_t bitoffset) {
        job.sourcemaskbitoffset = bitoffset;
        job.sourcemaskbytesperrow = (bitoffset + sw + 7) / 8;
        job.targetmaskbytesperrow = (tw + 7) / 8;
        srcmask.assign(size_t(job.sourcemaskbytesperrow) * sh, 0);
        dstmask.assign(size_t(job.targetmaskbytesperrow) * th, 0x5A);
        job.sourcemask = srcmask.data(), job.targetmask = dstmask.data();
    }
    void WithAlpha() {
        job.sourcealphabytesperrow = sw, job.targetalphabytesperrow = tw;
        srcalpha.assign(size_t(sw) * sh, 0);
        dstalpha.assign(size_t(tw) * th, 0xEE);
        job.sourcealpha = srcalpha.data(), job.targetalpha = dstalpha.data();
    }
    void SetSource(int32_t x, int32_t y, pixelbytes v) {
        // Packing drops the low bits that a 16-bit format cannot hold, so a value read back may be
        // smaller than the one set.
        PackPixel(&src[(size_t(y) * sw + x) * bpp], job.format, v);
    }
    pixelbytes Target(int32_t x, int32_t y) const {
        return UnpackPixel(&dst[(size_t(y) * tw + x) * bpp], job.format);
    }
    uint32_t TargetWord(int32_t x, int32_t y) const {
        uint32_t v = 0;
        // Copying bytes avoids reading the byte buffer through a wider pointer type.
        std::memcpy(&v, &dst[(size_t(y) * tw + x) * bpp], size_t(bpp));
        return v;
    }
    bool TargetBit(int32_t x, int32_t y) const {
        // The leftmost pixel of a byte is its highest bit.
        return dstmask[size_t(y) * job.targetmaskbytesperrow + x / 8] & (0x80 >> (x % 8));
    }
};

// The formats below PIXFMT_ARGB32 are 16-bit; among those, 4 and up have six bits of green and the
// rest five.
constexpr int32_t kScaledFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13};

TEST(UnpackPixel, WidensSixteenBitChannelsAndPacksBack) {
    // Format 0 (RGB555) 0x7FFF and format 4 (RGB565) 0xFFFF widen to 248 and 252 with zero low bits.
    uint16_t p555 = 0x7FFF, p565 = 0xFFFF;
    pixelbytes a = UnpackPixel(&p555, PIXFMT_RGB555), b = UnpackPixel(&p565, PIXFMT_RGB565);
    EXPECT_EQ((std::array<int, 4>{a.c[0], a.c[1], a.c[2], a.c[3]}), (std::array<int, 4>{248, 248, 248, 0}));
    EXPECT_EQ((std::array<int, 3>{b.c[0], b.c[1], b.c[2]}), (std::array<int, 3>{248, 252, 248}));
    // Every 32-bit layout round-trips its four bytes in the documented places.
    struct {
        int32_t format;
        uint32_t word;
    } cases[] = {{10, 0x44112233}, {11, 0x33221144}, {12, 0x11223344}, {13, 0x44332211}};
    // Each word places the same four bytes where its format wants them, so one set of expectations
    // serves all the layouts.
    for (auto c : cases) {
        pixelbytes v = UnpackPixel(&c.word, c.format);
        EXPECT_EQ(v.c[0], 0x11) << c.format;
        EXPECT_EQ(v.c[1], 0x22) << c.format;
        EXPECT_EQ(v.c[2], 0x33) << c.format;
        EXPECT_EQ(v.c[3], 0x44) << c.format;
        uint32_t back = 0;
        PackPixel(&back, c.format, v);
        EXPECT_EQ(back, c.word) << c.format;
    }
    // PackPixel writes nothing for the three-byte format.
    uint32_t untouched = 0xDEADBEEF;
    PackPixel(&untouched, PIXFMT_RGB888, pixelbytes{{1, 2, 3, 4}});
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

TEST(ResamplePixels, SmoothTwoToThreeGivesTheHalfwayValueRoundedDown) {
    for (int32_t format : kScaledFormats) {
        // The step is 1 x 65536 / 2 = 32768, so the three columns sit at 0, 32768 and 65536: the
        // first source pixel, halfway, and exactly the second.
        scaling s(2, 1, 3, 1, format, 1);
        s.SetSource(0, 0, pixelbytes{{0, 0, 0, 0}});
        s.SetSource(1, 0, pixelbytes{{255, 255, 255, 255}});
        ResamplePixels(&s.job);
        EXPECT_EQ(s.columns[1], 32768);
        // 16-bit channels hold 248 or 252 at most: 0 + floor(32768 x 248 / 65536) = 124, green 126.
        bool wide = format >= PIXFMT_ARGB32;
        int32_t top = wide ? 255 : 248, gtop = wide ? 255 : (format >= 4 ? 252 : 248);
        pixelbytes mid = s.Target(1, 0), last = s.Target(2, 0);
        EXPECT_EQ(s.Target(0, 0).c[0], 0) << format;
        // Division binds tighter than the mask. Packing then cuts the halfway value to the bits
        // the format holds: 124 becomes 120 in five bits, and green 126 becomes 124 in six.
        EXPECT_EQ(mid.c[0], top / 2 & (wide ? 0xFF : 0xF8)) << format;
        EXPECT_EQ(mid.c[1], gtop / 2 & (wide ? 0xFF : (format >= 4 ? 0xFC : 0xF8))) << format;
        EXPECT_EQ(last.c[0], top) << format;
        EXPECT_EQ(last.c[1], gtop) << format;
        if (wide) {
            EXPECT_EQ(mid.c[3], 127) << format;
        }
    }
}

TEST(ResamplePixels, NearestFourToTwoSamplesColumnsZeroAndTwo) {
    for (int32_t format : {4, 10}) {
        // Multiples of 64 survive five-bit channels unchanged, so both formats share the same
        // expected values.
        scaling s(4, 4, 2, 2, format, 0);
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 4; x++)
                s.SetSource(x, y, pixelbytes{{uint8_t(x * 64), uint8_t(y * 64), 0, 0}});
        ResamplePixels(&s.job);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < 2; x++) {
                EXPECT_EQ(s.Target(x, y).c[0], x * 128) << format;
                EXPECT_EQ(s.Target(x, y).c[1], y * 128) << format;
            }
    }
}

TEST(ResamplePixels, TargetOfOnePixelSamplesTheFirstSourcePixel) {
    // No usable step exists for a single target column or row: only entry 0 is sampled.
    scaling s(5, 4, 1, 1, PIXFMT_ARGB32, 1);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 5; x++)
            s.SetSource(x, y, pixelbytes{{uint8_t(10 + x), uint8_t(20 + y), 7, 9}});
    ResamplePixels(&s.job);
    // Alpha 9, red 10, green 20 and blue 7 of source pixel (0, 0), from the top byte down.
    EXPECT_EQ(s.TargetWord(0, 0), 0x090A1407u);
    EXPECT_EQ(s.columns[0], 0);
    // A one-row target of a tall source: every column from source row 0.
    scaling t(3, 6, 5, 1, PIXFMT_ARGB32, 1);
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 3; x++)
            t.SetSource(x, y, pixelbytes{{uint8_t(y), 0, 0, 0}});
    ResamplePixels(&t.job);
    for (int32_t x = 0; x < 5; x++)
        EXPECT_EQ(t.Target(x, 0).c[0], 0);
}

// floor(a + f (b - a) / 65536) in exact arithmetic, the three-step interpolation of one channel.
int32_t RefLerp(int32_t a, int32_t b, int32_t f) {
    // The floor matters when the channel falls: from 255 to 0 at f = 32768 it gives 255 - 128 =
    // 127, where truncation would give 128. The double is exact, as the product stays below 2^24
    // and the divisor is a power of two.
    return a + int32_t(std::floor(double(f) * (b - a) / 65536.0));
}

TEST(ResamplePixels, SmoothMatchesTheFixedPointDefinitionOnNoise) {
    std::mt19937 rng(11);
    for (auto [sw, sh, tw, th] : {std::array{7, 5, 13, 9}, {40, 30, 17, 11}, {3, 3, 3, 3}, {1, 1, 4, 2}}) {
        for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGBA32, PIXFMT_RGB565X, PIXFMT_BGR555}) {
            scaling s(sw, sh, tw, th, format, 1);
            for (uint8_t &b : s.src)
                b = uint8_t(rng());
            ResamplePixels(&s.job);
            // The tables: entry 0 = 0, fixed steps, held below source size x 65536.
            auto entry = [](int32_t k, int32_t source, int32_t target) {
                // Truncating the step can leave the last entry just short of the last pixel: 30
                // rows to 11 give 190054, and 10 x 190054 is 4 below 29 x 65536, so row 28 is
                // blended almost wholly into row 29.
                int64_t step = target > 1 ? int64_t((source - 1) * 65536.0 / (target - 1)) : 0;
                return std::min<int64_t>(k * step, int64_t(source) * 65536 - 1);
            };
            for (int32_t j = 0; j < th; j++) {
                for (int32_t k = 0; k < tw; k++) {
                    int64_t cx = entry(k, sw, tw), cy = entry(j, sh, th);
                    int32_t x0 = int32_t(cx >> 16), y0 = int32_t(cy >> 16);
                    // The far neighbour stops at the edge; with a 1 x 1 source all four samples
                    // are the same pixel.
                    int32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                    auto at = [&](int32_t x, int32_t y) {
                        return UnpackPixel(&s.src[(size_t(y) * sw + x) * s.bpp], format);
                    };
                    pixelbytes c00 = at(x0, y0), c10 = at(x1, y0), c01 = at(x0, y1), c11 = at(x1, y1);
                    pixelbytes got = s.Target(k, j);
                    for (int32_t c = 0; c < (s.bpp == 4 ? 4 : 3); c++) {
                        // Columns are blended before rows. Each step rounds down, so the other
                        // order could give a different result.
                        int32_t top = RefLerp(c00.c[c], c10.c[c], int32_t(cx & 0xFFFF));
                        int32_t bottom = RefLerp(c01.c[c], c11.c[c], int32_t(cx & 0xFFFF));
                        int32_t want = RefLerp(top, bottom, int32_t(cy & 0xFFFF));
                        // Only the final value is cut to the format's bits; the blends in between
                        // keep full precision.
                        if (s.bpp == 2) want &= c == 1 && format >= 4 ? 0xFC : 0xF8;
                        ASSERT_EQ(got.c[c], want) << format << " " << k << "," << j << " channel " << c;
                    }
                }
            }
        }
    }
}

TEST(ResamplePixels, SmoothWithAlphaPlaneInterpolatesItIntoPlaneAndPixel) {
    scaling s(2, 2, 3, 3, PIXFMT_BGRA32, 1);
    s.WithAlpha();
    s.WithMask(0);  // ignored when a target alpha plane is given
    s.srcalpha = {0, 200, 100, 255};
    // Assigning the list may move the vector's storage, so the pointer is set again.
    s.job.sourcealpha = s.srcalpha.data();
    std::vector<uint8_t> maskbefore = s.dstmask;
    ResamplePixels(&s.job);
    // Centre: top = 0 + floor(32768 x 200 / 65536) = 100, bottom = 177, value = 100 + 38 = 138.
    EXPECT_EQ(s.dstalpha[4], 138);
    EXPECT_EQ(s.dstalpha[0], 0);
    EXPECT_EQ(s.dstalpha[8], 255);
    // The source pixels are all zero, so this value can only have come from the alpha plane.
    EXPECT_EQ(s.Target(1, 1).c[3], 138);  // format 11 keeps alpha in its low byte
    EXPECT_EQ(s.dstmask, maskbefore);
}

TEST(ResamplePixels, MasksFollowTheNearestSourceBitWithTheBitOffset) {
    for (int32_t smooth : {0, 1}) {
        scaling s(4, 2, 8, 2, PIXFMT_ARGB32, smooth);
        // With offset 5, columns 0 to 2 end the first byte and column 3 starts the second, so the
        // lookup has to cross a byte boundary.
        s.WithMask(5);
        // Row 0: columns 1 and 2 set; row 1: column 3 set (bits 5 + column).
        auto set = [&](int32_t x, int32_t y) {
            int32_t bit = 5 + x;
            s.srcmask[size_t(y) * s.job.sourcemaskbytesperrow + bit / 8] |= uint8_t(0x80 >> (bit % 8));
        };
        set(1, 0), set(2, 0), set(3, 1);
        ResamplePixels(&s.job);
        // Nearest: column k / 2. Smooth: the table's column, k steps of trunc(3 x 65536 / 7).
        for (int32_t k = 0; k < 8; k++) {
            // Smooth gives columns 0, 0, 0, 1, 1, 2, 2, 2: the last position, 7 x 28086 = 196602,
            // is just below 3 x 65536. Column 3 is therefore never reached and row 1 comes out
            // clear, while nearest sets its last two bits.
            int32_t sx = smooth ? (k * 28086) >> 16 : k / 2;
            EXPECT_EQ(s.TargetBit(k, 0), sx == 1 || sx == 2) << smooth << " " << k;
            EXPECT_EQ(s.TargetBit(k, 1), sx == 3) << smooth << " " << k;
        }
    }
}

TEST(ResamplePixels, WithoutSourcePixelsOnlyThePlanesAreScaled) {
    scaling s(4, 4, 2, 2, PIXFMT_ARGB32, 1);
    s.WithAlpha();
    for (int32_t i = 0; i < 16; i++)
        s.srcalpha[i] = uint8_t(i * 10);
    s.job.sourcepixels = nullptr;
    std::vector<uint8_t> before = s.dst;
    ResamplePixels(&s.job);
    EXPECT_EQ(s.dst, before);
    // Nearest neighbour even though smooth is set: source (0,0), (2,0), (0,2), (2,2).
    EXPECT_EQ(s.dstalpha, (std::vector<uint8_t>{0, 20, 80, 100}));
}

TEST(ResamplePixels, NearestCopiesRawPixelsAndLeavesThreeBytePixelsAlone) {
    scaling s(3, 1, 6, 1, PIXFMT_ARGB32, 0);
    // Differing top bytes show that the alpha byte is copied along with the colour.
    uint32_t words[3] = {0xFF000001, 0x80000002, 0x00000003};
    std::memcpy(s.src.data(), words, sizeof words);
    ResamplePixels(&s.job);
    for (int32_t k = 0; k < 6; k++)
        EXPECT_EQ(s.TargetWord(k, 0), words[k / 2]);
    scaling t(3, 1, 6, 1, PIXFMT_RGB888, 0);
    std::vector<uint8_t> before = t.dst;
    ResamplePixels(&t.job);
    EXPECT_EQ(t.dst, before);
}

}  // namespace
}  // namespace qv
