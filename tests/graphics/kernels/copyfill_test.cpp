/*
 * Checks the rectangle copy, masked copy, solid fill and ARGB conversion kernels against results
 * worked out with plain loops or written as constants. The Check templates are written once for a
 * pixel type T and run by each test with the 32-bit and then the 16-bit kernel. They fill buffers
 * with repeatable noise, apply the expected change to a second copy, run the kernel through its
 * job struct and compare whole buffers. A stray write outside the rectangle therefore fails a test
 * just as a wrong pixel does.
 */
#include "graphics/kernels/copyfill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace qv {
namespace {

// The same seed gives the same pixels on every run, so a failure can be repeated. Callers give
// source and target different seeds, so that a pixel left uncopied differs from the expected one.
template <typename T>
std::vector<T> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (T &x : v)
        x = static_cast<T>(rng());
    return v;
}

// The definition of a copy: rows from the top, each element from the left.
template <typename T>
void ForwardCopy(T *pixels, int32_t rowlength, int32_t sx, int32_t sy, int32_t tx, int32_t ty, int32_t w,
                 int32_t h) {
    // The order matters once the areas overlap, because later reads see earlier writes. Copying
    // three pixels of a b c d one place to the right gives a a a a, not the a a b c of memmove.
    for (int32_t j = 0; j < h; j++)
        for (int32_t i = 0; i < w; i++)
            pixels[(ty + j) * rowlength + tx + i] = pixels[(sy + j) * rowlength + sx + i];
}

template <typename T>
void CheckOverlappingCopies(void (*kernel)(const copyjobinfo *)) {
    // The sizes keep every shift inside the buffer: the widest copy ends at 5 + 5 + 70 = 80,
    // exactly the row length, and target rows run from 3 - 2 = 1 to 3 + 2 + 5 = 10 of 12.
    const int32_t rowlength = 80, rows = 12;
    // Widths past the vector block sizes; shifts in both directions, within rows and across them.
    for (int32_t w : {1, 7, 37, 70}) {
        for (int32_t dy = -2; dy <= 2; dy++) {
            for (int32_t dx = -5; dx <= 5; dx++) {
                std::vector<T> got = Noise<T>(rowlength * rows, 7 + w), want = got;
                int32_t sx = 5, sy = 3, h = 6;
                ForwardCopy(want.data(), rowlength, sx, sy, sx + dx, sy + dy, w, h);
                // Source and target are the same buffer here, which is what makes the areas
                // overlap.
                copyjobinfo job{got.data(), got.data(), sx, sy, sx + dx, sy + dy, w, h, rowlength, rowlength};
                kernel(&job);
                ASSERT_EQ(got, want) << "w " << w << " dx " << dx << " dy " << dy;
            }
        }
    }
}

TEST(CopyRect, OverlappingCopyEqualsForwardElementCopy) {
    CheckOverlappingCopies<uint32_t>(CopyRect32);
    CheckOverlappingCopies<uint16_t>(CopyRect16);
}

template <typename T>
void CheckPlainCopy(void (*kernel)(const copyjobinfo *)) {
    // Row lengths of 20 and 24 and four different offsets make swapped job fields show up as
    // misplaced pixels.
    std::vector<T> src = Noise<T>(20 * 10, 1), dst = Noise<T>(24 * 12, 2), want = dst;
    for (int32_t j = 0; j < 4; j++)
        for (int32_t i = 0; i < 9; i++)
            want[(5 + j) * 24 + 2 + i] = src[(3 + j) * 20 + 6 + i];
    copyjobinfo job{src.data(), dst.data(), 6, 3, 2, 5, 9, 4, 20, 24};
    kernel(&job);
    EXPECT_EQ(dst, want);
    // Empty rectangles change nothing.
    for (auto [w, h] : {std::pair{0, 4}, {9, 0}, {-1, 4}, {9, -3}}) {
        // Taken after the copy above, so this compares with the already changed target.
        std::vector<T> before = dst;
        copyjobinfo empty{src.data(), dst.data(), 0, 0, 0, 0, w, h, 20, 24};
        kernel(&empty);
        EXPECT_EQ(dst, before);
    }
}

TEST(CopyRect, CopiesBetweenBuffersWithDifferentRowLengths) {
    CheckPlainCopy<uint32_t>(CopyRect32);
    CheckPlainCopy<uint16_t>(CopyRect16);
}

template <typename T>
void CheckCopyWidths(void (*kernel)(const copyjobinfo *)) {
    // Rows from one element to past the narrow-row limit, each rectangle ending at the last element of both
    // buffers (a block stored or read past a row's end shows under the sanitizer).
    for (int32_t w : {1, 2, 3, 4, 5, 7, 8, 9, 16, 27, 33, 64, 65, 100, 129}) {
        // The extra elements equal the left offsets, 3 and 6, so each row of the rectangle ends
        // with its buffer row. For w = 5 the target has 4 rows of 11, and the last pixel written
        // is 3 * 11 + 10 = 43 of 44.
        const int32_t sl = w + 3, tl = w + 6, h = 3;
        std::vector<T> src = Noise<T>(size_t(sl) * h, 5), dst = Noise<T>(size_t(tl) * (h + 1), 6), want = dst;
        for (int32_t j = 0; j < h; j++)
            for (int32_t i = 0; i < w; i++)
                want[(1 + j) * tl + 6 + i] = src[j * sl + 3 + i];
        copyjobinfo job{src.data(), dst.data(), 3, 0, 6, 1, w, h, sl, tl};
        kernel(&job);
        ASSERT_EQ(dst, want) << "w " << w;
    }
}

TEST(CopyRect, CopiesRowsOfEveryWidthUpToTheirEnds) {
    CheckCopyWidths<uint32_t>(CopyRect32);
    CheckCopyWidths<uint16_t>(CopyRect16);
}

template <typename T>
void CheckMaskedCopy(void (*kernel)(const maskcopyjobinfo *)) {
    // The mask holds one bit per pixel with its own row length in bytes: 4 bytes cover 32 pixels,
    // more than the 12 in use, so the kernel must step by mbpr and not by the width.
    const int32_t w = 12, h = 3, mbpr = 4;
    std::vector<T> src = Noise<T>(16 * h, 3), dst = Noise<T>(16 * h, 4);
    std::vector<uint8_t> mask(mbpr * h, 0);

    std::vector<T> before = dst;
    maskcopyjobinfo job{src.data(), dst.data(), mask.data(), 0, 0, 0, 0, w, h, 16, mbpr, 16};
    kernel(&job);
    EXPECT_EQ(dst, before) << "all-clear mask";

    for (int32_t j = 0; j < h; j++)
        mask[j * mbpr] = 0x80;
    // The job points at the mask's storage, so the changed bits take effect without building a new
    // job.
    kernel(&job);
    for (int32_t j = 0; j < h; j++)
        for (int32_t i = 0; i < 16; i++)
            EXPECT_EQ(dst[j * 16 + i], i == 0 && i < w ? src[j * 16] : before[j * 16 + i]) << i << "," << j;

    // The mask follows the source position: source x 5 reads bit 2 of byte 0, source x 8 bit 7 of byte 1.
    std::fill(mask.begin(), mask.end(), 0);
    mask[1 * mbpr + 0] = 0x04;
    mask[1 * mbpr + 1] = 0x80;
    dst = before;
    // Source columns 5 to 10 of row 1 land on target columns 2 to 7 of row 0, so the set bits for
    // 5 and 8 change only targets 2 and 5.
    maskcopyjobinfo offset{src.data(), dst.data(), mask.data(), 5, 1, 2, 0, 6, 1, 16, mbpr, 16};
    kernel(&offset);
    std::vector<T> want = before;
    want[2] = src[16 + 5];
    want[5] = src[16 + 8];
    EXPECT_EQ(dst, want);
}

TEST(CopyThroughMask, CopiesOnlyWhereTheSourceMaskBitIsSet) {
    CheckMaskedCopy<uint32_t>(CopyThroughMask32);
    CheckMaskedCopy<uint16_t>(CopyThroughMask16);
}

template <typename T>
void CheckMaskedCopyAlignments(void (*kernel)(const maskcopyjobinfo *)) {
    // Mask rows of clear, set and mixed bytes; the rectangle starts on and off a byte's first bit, and ends
    // inside a byte, on its last bit and one past it. The reference copies pixel by pixel.
    const int32_t rowlength = 48, rows = 3, mbpr = 6;
    const std::vector<uint8_t> maskrow{0x00, 0xFF, 0xA5, 0xFF, 0x00, 0x3C};
    std::vector<uint8_t> mask;
    for (int32_t j = 0; j < rows; j++)
        mask.insert(mask.end(), maskrow.begin(), maskrow.end());
    for (int32_t sx : {0, 1, 5, 8, 9}) {
        for (int32_t w : {1, 7, 8, 9, 16, 23, 24, 33, 48 - sx}) {
            if (sx + w > rowlength) continue;
            std::vector<T> src = Noise<T>(rowlength * rows, 3), got = Noise<T>(rowlength * rows, 4),
                           want = got;
            // The target is pushed against the right end of its row, so its column differs from
            // the source's in most cases. With sx = 5 and w = 7 the bits are 5 to 11: the first
            // three lie in the clear byte, and the other four, in 0xFF, copy to columns 44 to 47.
            for (int32_t j = 0; j < 2; j++)
                for (int32_t i = 0; i < w; i++)
                    if (mask[(1 + j) * mbpr + (sx + i) / 8] & (0x80 >> ((sx + i) % 8)))
                        want[j * rowlength + (rowlength - w) + i] = src[(1 + j) * rowlength + sx + i];
            maskcopyjobinfo job{src.data(), got.data(), mask.data(), sx,        1,    rowlength - w,
                                0,          w,          2,           rowlength, mbpr, rowlength};
            kernel(&job);
            ASSERT_EQ(got, want) << "sx " << sx << " w " << w;
        }
    }
}

TEST(CopyThroughMask, EveryAlignmentOfTheMaskBytesEqualsThePixelByPixelCopy) {
    CheckMaskedCopyAlignments<uint32_t>(CopyThroughMask32);
    CheckMaskedCopyAlignments<uint16_t>(CopyThroughMask16);
}

template <typename T, typename Fill>
void CheckFill(Fill fill, T value) {
    const int32_t rowlength = 48, rows = 5;
    // For widths -1 and 0 the reference loop does not run, so the fill must leave the buffer
    // unchanged. The widest reaches column 42 of 48.
    for (int32_t w = -1; w <= 40; w++) {
        std::vector<T> got = Noise<T>(rowlength * rows, 9), want = got;
        for (int32_t j = 1; j < 4; j++)
            for (int32_t i = 3; i < 3 + w; i++)
                want[j * rowlength + i] = value;
        fill(got.data(), rowlength, 3, 1, w, 3, value);
        ASSERT_EQ(got, want) << "width " << w;
    }
    std::vector<T> got = Noise<T>(rowlength * rows, 9), want = got;
    fill(got.data(), rowlength, 0, 0, 10, 0, value);
    EXPECT_EQ(got, want) << "height 0";
}

TEST(FillRect, WritesExactlyTheRectangle) {
    CheckFill<uint32_t>(FillRect32, 0xDEADBEEF);
    CheckFill<uint16_t>(FillRect16, 0xBEEF);
}

TEST(WriteARGB, ConvertsIntoEachFormat) {
    const uint32_t colours[] = {0x00FF8040, 0x80102030};
    uint16_t out16[2] = {};
    // Format 4 packs red, green and blue into 5, 6 and 5 bits: FF, 80, 40 become 31, 32, 8, which
    // is 0xF800 + 0x0400 + 0x08 = 0xFC08. Format 6 is the same value with its two bytes swapped.
    argbjobinfo job16{colours, out16, 0, 0, 0, 0, 1, 1, 2, 2, 4};
    WriteARGB16(&job16);
    EXPECT_EQ(out16[0], 0xFC08);
    job16.targetformat = 6;
    WriteARGB16(&job16);
    EXPECT_EQ(out16[0], 0x08FC);

    uint32_t out32[2] = {};
    // Source x 1 selects the second colour, whose alpha of 0x80 shows whether a format keeps it:
    // format 10 does, while 11, 12 and 13 write zero there.
    argbjobinfo job32{colours, out32, 1, 0, 0, 0, 1, 1, 2, 2, 11};
    WriteARGB32(&job32);
    uint8_t bytes[4];
    // Format 11 is checked in memory order, byte by byte; the formats below are compared as whole
    // 32-bit values.
    std::memcpy(bytes, out32, 4);
    EXPECT_EQ(bytes[0], 0x00);  // alpha dropped
    EXPECT_EQ(bytes[1], 0x10);
    EXPECT_EQ(bytes[2], 0x20);
    EXPECT_EQ(bytes[3], 0x30);
    job32.targetformat = 10;
    WriteARGB32(&job32);
    EXPECT_EQ(out32[0], 0x80102030u);
    job32.targetformat = 12;
    WriteARGB32(&job32);
    EXPECT_EQ(out32[0], 0x10203000u);
    job32.targetformat = 13;
    WriteARGB32(&job32);
    EXPECT_EQ(out32[0], 0x00302010u);

    // Formats a kernel does not handle write nothing.
    out32[0] = 0x11111111;
    out16[0] = 0x2222;
    // Each list includes a format that the other kernel accepts, 4 here and 10 below, so pixel
    // size matters as well as range.
    for (int32_t f : {4, 9, 14, -1}) {
        job32.targetformat = f;
        WriteARGB32(&job32);
    }
    for (int32_t f : {8, 10, 15, -1}) {
        job16.targetformat = f;
        WriteARGB16(&job16);
    }
    EXPECT_EQ(out32[0], 0x11111111u);
    EXPECT_EQ(out16[0], 0x2222);
}

TEST(WriteARGB, WalksRowsWithTheirOwnLengths) {
    std::vector<uint32_t> src = Noise<uint32_t>(5 * 4, 11);
    std::vector<uint32_t> dst(7 * 4, 0x55555555), want = dst;
    for (int32_t j = 0; j < 2; j++)
        for (int32_t i = 0; i < 3; i++)
            want[(2 + j) * 7 + 4 + i] = src[(1 + j) * 5 + 2 + i];
    // Format 10 keeps all 32 bits, so the expected pixels are plain copies. Both rectangles end at
    // their row's end, 2 + 3 = 5 and 4 + 3 = 7, so a wrong row step shifts the second row.
    argbjobinfo job{src.data(), dst.data(), 2, 1, 4, 2, 3, 2, 5, 7, 10};
    WriteARGB32(&job);
    EXPECT_EQ(dst, want);
}

}  // namespace
}  // namespace qv
