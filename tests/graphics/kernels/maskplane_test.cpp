#include "graphics/kernels/maskplane.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace qv {
namespace {

bool Bit(const std::vector<uint8_t> &plane, int32_t bytesperrow, int32_t x, int32_t y) {
    return (plane[y * bytesperrow + x / 8] >> (7 - x % 8)) & 1;
}

void SetBit(std::vector<uint8_t> &plane, int32_t bytesperrow, int32_t x, int32_t y, bool on) {
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    plane[y * bytesperrow + x / 8] =
        on ? plane[y * bytesperrow + x / 8] | bit : plane[y * bytesperrow + x / 8] & ~bit;
}

// New target bit for (s, t) = (0, 0), (0, 1), (1, 0), (1, 1).
struct maskmoderow {
    int32_t mode;
    bool want[4];
};

constexpr maskmoderow kCombineRows[] = {
    {MASKVISIBLE, {0, 1, 1, 1}},
    {MASKINVISIBLE, {0, 1, 0, 0}},
    {MASKVANILLACOPY, {0, 0, 1, 1}},
    {MASKXOR, {0, 1, 1, 0}},
    {MASKAND, {0, 0, 0, 1}},
    {MASKOR, {0, 1, 1, 1}},
    {6, {0, 1, 0, 1}},
    {9, {0, 1, 0, 1}},
    {-1, {0, 1, 0, 1}},
};

TEST(CombineMaskKernel, EachModeOverTheWholeTruthTable) {
    // Source pixels 3-6 and target pixels 6-9 (across a byte boundary) on row 1; bpr 4.
    for (const maskmoderow &row : kCombineRows) {
        std::vector<uint8_t> source(8, 0), target(8, 0);
        for (int32_t k = 0; k < 4; k++) {
            SetBit(source, 4, 3 + k, 1, k >= 2);
            SetBit(target, 4, 6 + k, 1, k & 1);
        }
        target[4] |= 0xFC;  // pixels 0-5 of row 1 are outside the rectangle
        target[5] |= 0x3F;  // and so are 10-15
        CombineMaskKernel(source.data(), 3, 1, 4, target.data(), 6, 1, 4, 4, 1, row.mode);
        for (int32_t k = 0; k < 4; k++)
            EXPECT_EQ(Bit(target, 4, 6 + k, 1), row.want[k]) << "mode " << row.mode << " case " << k;
        EXPECT_EQ(target[4] & 0xFC, 0xFC);
        EXPECT_EQ(target[5] & 0x3F, 0x3F);
        EXPECT_EQ(target[0], 0);
    }
}

TEST(CombineMaskKernel, WithoutSourceFillsAsIfAllBitsWereSet) {
    for (const maskmoderow &row : kCombineRows) {
        std::vector<uint8_t> target{0xF0, 0xF0};  // pixels 4-11 are 0000 1111 (t = 0 then 1)
        CombineMaskKernel(nullptr, 0, 0, 0, target.data(), 4, 0, 2, 8, 1, row.mode);
        for (int32_t x = 4; x < 12; x++)
            EXPECT_EQ(Bit(target, 2, x, 0), row.want[2 + (x >= 8)]) << "mode " << row.mode << " x " << x;
        EXPECT_EQ(target[0] & 0xF0, 0xF0);  // outside the rectangle
        EXPECT_EQ(target[1] & 0x0F, 0);
    }
}

// The definition of a combine: rows from the top, bits from the left, each read as the loop reaches it.
void CombineBitByBit(const std::vector<uint8_t> *source, int32_t sx, int32_t sy, int32_t sbpr,
                     std::vector<uint8_t> &target, int32_t tx, int32_t ty, int32_t tbpr, int32_t w, int32_t h,
                     const bool (&want)[4]) {
    for (int32_t j = 0; j < h; j++)
        for (int32_t i = 0; i < w; i++) {
            const bool s = !source || Bit(*source, sbpr, sx + i, sy + j),
                       t = Bit(target, tbpr, tx + i, ty + j);
            SetBit(target, tbpr, tx + i, ty + j, want[2 * s + t]);
        }
}

TEST(CombineMaskKernel, EveryAlignmentOfSourceAndTargetEqualsTheBitByBitCombine) {
    // Planes of exactly their rows' bytes (a read past a row's used bytes shows under the sanitizer):
    // source bits start before, on and after the target's within the byte, at a row's first and last bits,
    // in rectangles of one bit, of one byte and across several bytes.
    std::mt19937 rng(11);
    const int32_t sbpr = 5, tbpr = 6, rows = 3;
    for (const maskmoderow &row : kCombineRows) {
        for (int32_t w : {1, 3, 8, 9, 17, 24, 30}) {
            for (int32_t sx : {0, 1, 7, 8, 40 - w}) {
                for (int32_t tx : {0, 3, 8, 13, 48 - w}) {
                    for (bool withsource : {true, false}) {
                        std::vector<uint8_t> source(sbpr * rows), got(tbpr * (rows + 1));
                        for (uint8_t &b : source)
                            b = static_cast<uint8_t>(rng());
                        for (uint8_t &b : got)
                            b = static_cast<uint8_t>(rng());
                        std::vector<uint8_t> want = got;
                        const std::vector<uint8_t> *s = withsource ? &source : nullptr;
                        CombineBitByBit(s, sx, 0, sbpr, want, tx, 1, tbpr, w, rows, row.want);
                        CombineMaskKernel(withsource ? source.data() : nullptr, sx, 0, sbpr, got.data(), tx,
                                          1, tbpr, w, rows, row.mode);
                        ASSERT_EQ(got, want) << "mode " << row.mode << " w " << w << " sx " << sx << " tx "
                                             << tx << " source " << withsource;
                    }
                }
            }
        }
    }
}

TEST(CombineMaskKernel, SourceOverlappingItsTargetReadsTheBitsAlreadyCombined) {
    // One plane as source and target, shifted by a few bits either way and by a row.
    for (auto [dx, dy] : {std::pair{3, 0}, {-3, 0}, {-11, 0}, {5, 1}, {-2, -1}}) {
        std::vector<uint8_t> got(4 * 6);
        std::mt19937 rng(5);
        for (uint8_t &b : got)
            b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = got;
        const int32_t sx = 12, sy = 2;
        // The reference reads the plane it writes, as the kernel must.
        for (int32_t j = 0; j < 3; j++)
            for (int32_t i = 0; i < 14; i++)
                SetBit(want, 4, sx + dx + i, sy + dy + j,
                       Bit(want, 4, sx + i, sy + j) ^ Bit(want, 4, sx + dx + i, sy + dy + j));
        CombineMaskKernel(got.data(), sx, sy, 4, got.data(), sx + dx, sy + dy, 4, 14, 3, MASKXOR);
        EXPECT_EQ(got, want) << "dx " << dx << " dy " << dy;
    }
}

struct alphamaskrow {
    int32_t mode;
    // New bit for alpha 0, 254, 255, each on t = 0 and then t = 1.
    bool want[6];
};

constexpr alphamaskrow kAlphaMaskRows[] = {
    {MASKVISIBLE, {0, 0, 0, 0, 1, 1}},
    {MASKINVISIBLE, {1, 1, 1, 1, 0, 0}},
    {MASKVANILLACOPY, {0, 0, 0, 0, 1, 1}},
    {MASKXOR, {0, 1, 0, 1, 1, 0}},
    {MASKAND, {0, 0, 0, 0, 0, 1}},
    {MASKOR, {0, 1, 0, 1, 1, 1}},
    {6, {0, 1, 0, 1, 0, 1}},
    {-3, {0, 1, 0, 1, 0, 1}},
};

TEST(AlphaToMaskKernel, EachModeOverOpaqueAndNotOpaquePixels) {
    const std::vector<uint8_t> alpha{9, 0, 0, 254, 254, 255, 255};  // read from (1, 0)
    for (const alphamaskrow &row : kAlphaMaskRows) {
        std::vector<uint8_t> mask{0x00, 0x00, 0x15, 0x40};  // row 1: pixels 3, 5, 7, 9 set
        alphatomaskinfo rect{1, 0, 4, 1, 6, 1};
        AlphaToMaskKernel(alpha.data(), mask.data(), 8, 2, row.mode, &rect);
        for (int32_t k = 0; k < 6; k++)
            EXPECT_EQ(Bit(mask, 2, 4 + k, 1), row.want[k]) << "mode " << row.mode << " case " << k;
        EXPECT_TRUE(Bit(mask, 2, 3, 1));  // outside the rectangle
        EXPECT_EQ(mask[0] | mask[1], 0);
    }
}

// Target bytes for (s, t) = (0, 60), (100, 0), (100, 60), (255, 60), (100, 255) with value 51.
struct alphamoderow {
    int32_t mode;
    uint8_t want[5];
};

constexpr alphamoderow kAlphaModeRows[] = {
    {0, {0, 100, 100, 255, 100}},  {1, {60, 100, 100, 255, 100}}, {2, {60, 155, 155, 0, 155}},
    {3, {60, 255, 255, 255, 255}}, {4, {60, 20, 20, 51, 20}},     {5, {60, 0, 155, 0, 155}},
    {6, {60, 51, 51, 51, 51}},     {7, {0, 0, 100, 255, 100}},    {8, {60, 0, 60, 255, 255}},
    {9, {60, 100, 136, 255, 255}},  // (60 * 155 + 25500 + 127) / 255 = 136
    {10, {0, 100, 100, 255, 100}}, {-1, {0, 100, 100, 255, 100}},
};

TEST(CombineAlphaKernel, EachModeWithCasesThatTellItFromItsNeighbours) {
    const uint8_t s[5] = {0, 100, 100, 255, 100}, t[5] = {60, 0, 60, 60, 255};
    for (const alphamoderow &row : kAlphaModeRows) {
        // Source at (2, 1) with 8 bytes per row, target at (1, 0) with 6.
        std::vector<uint8_t> source(16, 7), target(12, 33);
        for (int32_t k = 0; k < 5; k++) {
            source[8 + 2 + k] = s[k];
            target[1 + k] = t[k];
        }
        alphacombineinfo job{source.data(), 2, 1, target.data(), 1, 0, 5, 1, 8, 6, row.mode, 51};
        CombineAlphaKernel(&job);
        for (int32_t k = 0; k < 5; k++)
            EXPECT_EQ(target[1 + k], row.want[k]) << "mode " << row.mode << " case " << k;
        EXPECT_EQ(target[0], 33);
        EXPECT_EQ(target[6], 33);
    }
}

TEST(ScaleAlphaKernel, ScalesWholeRowsPaddingIncluded) {
    const std::vector<uint8_t> source{255, 1, 128, 0, 200, 255, 2, 77};
    std::vector<uint8_t> target(8, 9);
    ScaleAlphaKernel(source.data(), target.data(), 255, 4, 2);
    EXPECT_EQ(target, source);
    ScaleAlphaKernel(source.data(), target.data(), 128, 4, 2);
    EXPECT_EQ(target, (std::vector<uint8_t>{128, 0, 64, 0, 100, 128, 1, 38}));
    ScaleAlphaKernel(target.data(), target.data(), 0, 4, 1);  // in place, first row only
    EXPECT_EQ(target, (std::vector<uint8_t>{0, 0, 0, 0, 100, 128, 1, 38}));
}

TEST(MaskToAlphaKernel, ValueWhereTheBitIsSetOthersKept) {
    // Mask x = 5 is bit 2 of byte 0; x = 8 is bit 7 of byte 1.
    std::vector<uint8_t> mask{0x04, 0x80}, alpha{1, 2, 3, 4, 5};
    masktoalphainfo job{mask.data(), 4, 0, 2, alpha.data(), 0, 0, 8, 5, 1, 200};
    MaskToAlphaKernel(&job);
    EXPECT_EQ(alpha, (std::vector<uint8_t>{1, 200, 3, 4, 200}));
}

TEST(FillAlphaKernel, FillsTheRectangleOnly) {
    std::vector<uint8_t> plane(12, 0);
    FillAlphaKernel(plane.data(), 1, 1, 2, 2, 4, 90);
    EXPECT_EQ(plane, (std::vector<uint8_t>{0, 0, 0, 0, 0, 90, 90, 0, 0, 90, 90, 0}));
    FillAlphaKernel(plane.data(), 0, 0, 0, 3, 4, 1);
    FillAlphaKernel(plane.data(), 0, 0, 4, -1, 4, 1);
    EXPECT_EQ(plane[0], 0);
}

TEST(FillThroughMask, PaintsWhereTheMaskIsSet) {
    std::vector<uint8_t> mask{0x00, 0x00, 0xA0, 0x01};  // row 1: pixels 0, 2 and 15
    std::vector<uint32_t> target32(6, 7);
    maskfillinfo job{mask.data(), target32.data(), 1, 1, 1, 0, 3, 1, 2, 6, 0xC0FFEE};
    FillThroughMask32(&job);  // mask pixels 1-3 onto target pixels 1-3
    EXPECT_EQ(target32, (std::vector<uint32_t>{7, 7, 0xC0FFEE, 7, 7, 7}));
    std::vector<uint16_t> target16(4, 7);
    maskfillinfo job16{mask.data(), target16.data(), 14, 1, 0, 0, 2, 1, 2, 4, 0xBEEF};
    FillThroughMask16(&job16);
    EXPECT_EQ(target16, (std::vector<uint16_t>{7, 0xBEEF, 7, 7}));
}

TEST(ClipMaskKernel, BuildsTheClippedAlphaOrMask) {
    // Clip mask 16 x 2 at origin (10, 20): on row 1, pixels 4-7 are inside.
    const std::vector<uint8_t> clip{0x00, 0x00, 0x0F, 0x00};
    // The blit's target rectangle starts at (13, 21): clip pixels 3-6 of row 1; the output at source (2, 0).
    const std::vector<uint8_t> sourcealpha{0, 0, 11, 22, 33, 44, 0, 0};
    std::vector<uint8_t> out(8, 99);
    clipmaskinfo job{clip.data(), out.data(),         nullptr, 10, 20, 2, 0, 13, 21, 4,
                     1,           sourcealpha.data(), 8,       0,  2,  8};
    ClipMaskKernel(&job);
    EXPECT_EQ(out, (std::vector<uint8_t>{99, 99, 0, 22, 33, 44, 99, 99}));

    // Mask output, with and without a source mask: source pixels 2-5 hold 1, 0, 1, 1.
    const std::vector<uint8_t> sourcemask{0x2C, 0x00};
    for (bool withsource : {false, true}) {
        std::vector<uint8_t> maskout{0xFF, 0xFF};
        clipmaskinfo m{clip.data(),
                       maskout.data(),
                       withsource ? sourcemask.data() : nullptr,
                       10,
                       20,
                       2,
                       0,
                       13,
                       21,
                       4,
                       1,
                       nullptr,
                       0,
                       2,
                       2,
                       0};
        ClipMaskKernel(&m);
        // Pixels 2-5 become the clip bits 0, 1, 1, 1 (ANDed with 1, 0, 1, 1); the others stay set.
        EXPECT_EQ(maskout[0], withsource ? 0xCF : 0xDF) << withsource;
        EXPECT_EQ(maskout[1], 0xFF);
    }

    // An all-clear clip mask gives an all-zero alpha and an all-clear mask.
    const std::vector<uint8_t> none(4, 0);
    std::vector<uint8_t> alphaout(8, 99), maskout{0xFF, 0xFF};
    clipmaskinfo a{none.data(), alphaout.data(),    nullptr, 0, 0, 0, 0, 0, 0, 8,
                   1,           sourcealpha.data(), 8,       0, 2, 8};
    ClipMaskKernel(&a);
    EXPECT_EQ(alphaout, std::vector<uint8_t>(8, 0));
    clipmaskinfo m{none.data(), maskout.data(), nullptr, 0, 0, 0, 0, 0, 0, 16, 1, nullptr, 0, 2, 2, 0};
    ClipMaskKernel(&m);
    EXPECT_EQ(maskout, (std::vector<uint8_t>{0, 0}));
}

}  // namespace
}  // namespace qv
