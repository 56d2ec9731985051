// Mask and alpha-plane operations on software planes.
#include "graphics/planes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv::planestest {
namespace {

using planeptr = std::unique_ptr<bitmapinfo, void (*)(bitmapinfo *)>;

// Several tests read pixels they never wrote and expect 0, so they rely on the plane starting
// cleared.
planeptr NewAlpha(int32_t w, int32_t h) {
    return {AllocAlphaBitMap(w, h, 1, nullptr, 0), FreeAlphaBitMap};
}
// Masks have their own free function, so the deleter travels with the pointer rather than being
// fixed by the type.
planeptr NewMask(int32_t w, int32_t h) {
    return {AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0), FreeMaskBitMap};
}

// One byte per pixel, with rows bytesperrow apart rather than width apart. The reference points
// into the plane, holds only while the plane lives, and the position is not checked.
uint8_t &At(bitmapinfo *alpha, int32_t x, int32_t y) {
    planeinfo p = GetPlane(alpha);
    return p.pixels[y * p.bytesperrow + x];
}

// The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 1, shifted down by 7 - 2
// = 5.
bool Bit(bitmapinfo *mask, int32_t x, int32_t y) {
    planeinfo p = GetPlane(mask);
    return (p.pixels[y * p.bytesperrow + x / 8] >> (7 - x % 8)) & 1;
}

// Can only set a bit, never clear it.
void SetBit(bitmapinfo *mask, int32_t x, int32_t y) {
    planeinfo p = GetPlane(mask);
    p.pixels[y * p.bytesperrow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Includes the padding at the end of each row: an alpha plane 5 wide yields 8 bytes per row, so
// comparisons also notice stray writes past the width.
std::vector<uint8_t> Bytes(bitmapinfo *plane) {
    planeinfo p = GetPlane(plane);
    return std::vector<uint8_t>(p.pixels, p.pixels + p.bytesperrow * p.height);
}

TEST(MaskRects, CombineFillAndTheirEdges) {
    planeptr source = NewMask(16, 2), target = NewMask(20, 3);
    // MASKAND with an all-clear source clears the whole target rectangle; FillMaskRect in MASKAND leaves it.
    FillMaskRect(target.get(), 0, 0, 20, 3, MASKVISIBLE);
    FillMaskRect(target.get(), 2, 1, 10, 2, MASKAND);
    for (int32_t x = 0; x < 20; x++)
        ASSERT_TRUE(Bit(target.get(), x, 1));
    // The source is still all clear, so exactly columns 2 to 11 of rows 1 and 2 lose their bits.
    CombineMaskRect(source.get(), 3, 0, target.get(), 2, 1, 10, 2, MASKAND, nullptr, 0);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 20; x++)
            EXPECT_EQ(Bit(target.get(), x, y), !(y >= 1 && x >= 2 && x < 12)) << x << "," << y;

    // Modes above 5 leave the target untouched, in both operations.
    std::vector<uint8_t> before = Bytes(target.get());
    // Gives the source one set bit over a target pixel that the step above cleared, so a mode that
    // copied, joined or inverted would show in the comparison.
    SetBit(source.get(), 5, 1);
    for (int32_t mode : {6, 7, 8, 9}) {
        CombineMaskRect(source.get(), 0, 0, target.get(), 0, 0, 16, 2, mode, nullptr, 0);
        FillMaskRect(target.get(), 0, 0, 16, 2, mode);
    }
    EXPECT_EQ(Bytes(target.get()), before);

    // The source bits are read at the source position, from given bits when there are some.
    CombineMaskRect(source.get(), 4, 1, target.get(), 2, 1, 3, 1, MASKVANILLACOPY, nullptr, 0);
    // Source columns 4 to 6 land on target columns 2 to 4, so the set bit at column 5 arrives at
    // column 3.
    EXPECT_FALSE(Bit(target.get(), 2, 1));
    EXPECT_TRUE(Bit(target.get(), 3, 1));
    EXPECT_FALSE(Bit(target.get(), 4, 1));
    const uint8_t given[] = {0x00, 0x00, 0x20};  // one byte per row: pixel 2 of row 2
    // With given bits the source mask may be null. Reading starts at column 1 of row 2, so given
    // pixel 2 falls on target column 6 and inverts it, while column 5 meets a clear bit.
    CombineMaskRect(nullptr, 1, 2, target.get(), 5, 1, 3, 1, MASKXOR, given, 1);
    EXPECT_FALSE(Bit(target.get(), 5, 1));
    EXPECT_TRUE(Bit(target.get(), 6, 1));
    // A rectangle outside either mask changes nothing.
    before = Bytes(target.get());
    // Each rectangle is only partly outside: 10 + 7 passes the source width of 16, 15 + 6 passes
    // the target width of 20, and the last starts at -1. They are refused whole, not clipped.
    CombineMaskRect(source.get(), 10, 0, target.get(), 0, 0, 7, 1, MASKVANILLACOPY, nullptr, 0);
    FillMaskRect(target.get(), 15, 2, 6, 1, MASKINVISIBLE);
    FillMaskRect(target.get(), -1, 0, 2, 1, MASKINVISIBLE);
    EXPECT_EQ(Bytes(target.get()), before);
}

TEST(AlphaToMask, OpaquePixelsOnlyAndMaskAndClears) {
    planeptr alpha = NewAlpha(4, 1), mask = NewMask(4, 1);
    At(alpha.get(), 0, 0) = 255;
    At(alpha.get(), 1, 0) = 254;
    At(alpha.get(), 2, 0) = 255;
    FillMaskRect(mask.get(), 0, 0, 2, 1, MASKVISIBLE);  // bits 1 1 0 0
    // An alpha of 254 counts as not opaque. Pixel 0 goes from 1 to 0, pixel 2 from 0 to 1, and
    // pixel 1 keeps its 1.
    AlphaToMask(alpha.get(), 0, 0, mask.get(), 0, 0, 4, 1, MASKXOR);
    // Only the fully opaque pixels 0 and 2 are inverted.
    EXPECT_EQ(std::vector<bool>({Bit(mask.get(), 0, 0), Bit(mask.get(), 1, 0), Bit(mask.get(), 2, 0),
                                 Bit(mask.get(), 3, 0)}),
              std::vector<bool>({false, true, true, false}));
    // MASKAND clears the bits of pixels that are not fully opaque and keeps the others.
    FillMaskRect(mask.get(), 0, 0, 4, 1, MASKVISIBLE);
    AlphaToMask(alpha.get(), 0, 0, mask.get(), 0, 0, 4, 1, MASKAND);
    EXPECT_EQ(std::vector<bool>({Bit(mask.get(), 0, 0), Bit(mask.get(), 1, 0), Bit(mask.get(), 2, 0),
                                 Bit(mask.get(), 3, 0)}),
              std::vector<bool>({true, false, true, false}));
}

TEST(MaskToAlpha, ClearedOrKeptWhereTheBitIsClear) {
    planeptr mask = NewMask(3, 1), alpha = NewAlpha(3, 1);
    SetBit(mask.get(), 1, 0);
    FillAlphaRect(alpha.get(), 0, 0, 3, 1, 9);
    // This variant writes 200 under the set bit and leaves the 9s elsewhere; MaskToAlpha below
    // writes 0 where the bit is clear.
    MaskToAlphaValue(mask.get(), 0, 0, alpha.get(), 0, 0, 3, 1, 200);
    EXPECT_EQ(std::vector<uint8_t>({At(alpha.get(), 0, 0), At(alpha.get(), 1, 0), At(alpha.get(), 2, 0)}),
              std::vector<uint8_t>({9, 200, 9}));
    MaskToAlpha(mask.get(), 0, 0, alpha.get(), 0, 0, 3, 1, 100);
    EXPECT_EQ(std::vector<uint8_t>({At(alpha.get(), 0, 0), At(alpha.get(), 1, 0), At(alpha.get(), 2, 0)}),
              std::vector<uint8_t>({0, 100, 0}));
}

TEST(AlphaPlanes, ScaleCopyAndCombine) {
    planeptr source = NewAlpha(5, 2), target = NewAlpha(5, 2);
    At(source.get(), 0, 0) = 255;
    At(source.get(), 1, 0) = 128;
    At(source.get(), 4, 1) = 1;
    // Strength 255 must copy exactly, with no loss from rounding.
    ScaleAlphaPlane(source.get(), target.get(), 2, 255);
    EXPECT_EQ(Bytes(target.get()), Bytes(source.get()));
    ScaleAlphaPlane(source.get(), target.get(), 2, 128);
    // At strength 128, 255 becomes 128 and 128 becomes 64, while 1 drops to 0 rather than rounding
    // up.
    EXPECT_EQ(At(target.get(), 0, 0), 128);
    EXPECT_EQ(At(target.get(), 1, 0), 64);
    EXPECT_EQ(At(target.get(), 4, 1), 0);
    // Planes of other row lengths or too few rows are refused.
    planeptr wide = NewAlpha(9, 2);
    // Rows of the 9-wide plane take 12 bytes against 8 in the source. The next call asks for 3
    // rows of planes that have 2, with strength 0, which would wipe the target if any row were
    // handled.
    ScaleAlphaPlane(source.get(), wide.get(), 2, 255);
    ScaleAlphaPlane(source.get(), target.get(), 3, 0);
    EXPECT_EQ(Bytes(wide.get()), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(At(target.get(), 0, 0), 128);

    // Coverage "over": onto 0 a source of 128 gives 128; onto 255 anything gives 255.
    FillAlphaRect(target.get(), 0, 0, 5, 2, 0);
    FillAlphaRect(target.get(), 0, 1, 5, 1, 255);
    FillAlphaRect(source.get(), 0, 0, 5, 2, 128);
    CopyAlphaRect(source.get(), 0, 0, target.get(), 1, 0, 3, 2, ALPHACOMBINE_COVERAGE, 0);
    // Columns 1 to 3 receive the copy: 128 over the zeros of row 0, and still 255 in row 1. The
    // last three bytes of each row are padding and stay 0.
    EXPECT_EQ(Bytes(target.get()),
              (std::vector<uint8_t>{0, 128, 128, 128, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0}));
}

TEST(AlphaPlanes, ClippedCopyAtNegativePositionsStaysInBounds) {
    planeptr source = NewAlpha(6, 4), target = NewAlpha(5, 3);
    // Each value names its position and none is 0, so an undrawn target pixel cannot pass for a
    // copied one.
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++)
            At(source.get(), x, y) = static_cast<uint8_t>(10 * y + x + 1);
    // Target (-2, -1) moves the source origin to (3, 2); the rest is cut at both planes' edges.
    CopyAlphaRectClipped(source.get(), 1, 1, target.get(), -2, -1, 9, 9, 6, 4, 5, 3, ALPHACOMBINE_COPY, 0);
    for (int32_t y = 0; y < 3; y++) {
        for (int32_t x = 0; x < 5; x++) {
            bool drawn = x < 3 && y < 2;
            EXPECT_EQ(At(target.get(), x, y), drawn ? 10 * (y + 2) + x + 3 + 1 : 0) << x << "," << y;
        }
    }
    // The extremes of the coordinate range must not overflow while clipping. The first call lies
    // wholly to the left; the second is cut to the 5 x 3 target and makes it opaque.
    CopyAlphaRectClipped(source.get(), 0, 0, target.get(), INT32_MIN, 0, 5, 3, 6, 4, 5, 3, ALPHACOMBINE_COPY,
                         0);
    CopyAlphaRectClipped(source.get(), 0, 0, target.get(), 0, 0, INT32_MAX, 3, 6, 4, 5, 3,
                         ALPHACOMBINE_OPAQUE, 0);
    EXPECT_EQ(At(target.get(), 4, 2), 255);
}

TEST(AlphaPlanes, CopyAlphaBitMapKeepsTheRows) {
    planeptr alpha = NewAlpha(5, 3);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 5; x++)
            At(alpha.get(), x, y) = static_cast<uint8_t>(16 * y + x);
    planeptr same{CopyAlphaBitMap(alpha.get(), 5, 3), FreeAlphaBitMap};
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(Bytes(same.get()), Bytes(alpha.get()));
    // Rows and columns the old plane lacks are 0.
    planeptr bigger{CopyAlphaBitMap(alpha.get(), 9, 4), FreeAlphaBitMap};
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(At(bigger.get(), 4, 2), 36);
    EXPECT_EQ(At(bigger.get(), 8, 0), 0);
    EXPECT_EQ(At(bigger.get(), 0, 3), 0);
    // A null plane gives a null copy.
    EXPECT_EQ(CopyAlphaBitMap(nullptr, 5, 3), nullptr);
}

}  // namespace
}  // namespace qv::planestest
