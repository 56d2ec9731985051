// Format pairs, colour keys, colour replacement, grey, invert and flip.
#include "graphics/kernels/pixelkernels.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "tests/graphics/kernels/noise.h"

namespace qv {
namespace {

TEST(PixelFormat32Pairs, PlaceTheChannelsAndDropTheAlphaByte) {
    struct row {
        int32_t format;
        uint32_t canonical, pixel;
    };
    const row rows[] = {
        {PIXFMT_ARGB32, 0xFF112233, 0xFF112233},  // passes unchanged, alpha and all
        {PIXFMT_BGRA32, 0xFF112233, 0x33221100},
        {PIXFMT_RGBA32, 0xFF112233, 0x11223300},
        {PIXFMT_ABGR32, 0xFF112233, 0x00332211},
    };
    for (const row &r : rows) {
        EXPECT_EQ(ARGBToPixel32(r.format, r.canonical), r.pixel) << r.format;
        uint32_t back = r.format == PIXFMT_ARGB32 ? r.canonical : r.canonical & 0xFFFFFF;
        EXPECT_EQ(Pixel32ToARGB(r.format, r.pixel | (r.format == PIXFMT_ABGR32 ? 0xAA000000 : 0)), back);
    }
    EXPECT_EQ(Pixel32ToARGB(PIXFMT_BGRA32, 0x332211AA), 0x112233u);
}

TEST(MaskFromColorKey, ClearsKeyPixelsAndWritesWholeBytes) {
    // 10 pixels: the key (with other alpha bytes) at 0, 3 and 9; mask rows of 4 bytes prefilled with 0xFF.
    std::vector<uint32_t> row(10, 0x00445566);
    row[0] = 0xFF112233, row[3] = 0x00112233, row[9] = 0x7F112233;
    std::vector<uint8_t> mask(8, 0xFF);
    MaskFromColorKey(row.data(), mask.data(), 10, 1, 4, 0x112233, 10, 0xFFFFFF);
    EXPECT_EQ(mask[0], 0x6F);  // 0110 1111
    EXPECT_EQ(mask[1], 0x80);  // pixel 8 set, 9 clear, padding bits cleared
    EXPECT_EQ(mask[2], 0xFF);  // beyond the width's bytes: untouched
    // With the whole word compared, only the pixel whose alpha byte matches the key is transparent.
    MaskFromColorKey(row.data(), mask.data(), 10, 1, 4, 0xFF112233, 10, 0xFFFFFFFF);
    EXPECT_EQ(mask[0], 0x7F);
    EXPECT_EQ(mask[1], 0xC0);

    // 16-bit: two rows of stride 3, the key's upper half ignored.
    const uint16_t pixels[] = {0x1234, 0x0001, 0x1234, 0x1234, 0x1234, 0x9999};
    uint8_t mask16[4] = {};
    MaskFromColorKey16(pixels, mask16, 2, 2, 2, 0xABCD1234, 3);
    EXPECT_EQ(mask16[0], 0x40);
    EXPECT_EQ(mask16[2], 0x00);
}

TEST(ReplaceColors, PairsApplyInOrderToTheRunningValue) {
    // {A, B}, {B, C} turns A into C in one pass; {C, A} after them would then turn it back.
    const int32_t chain[] = {0x0A, 0x0B, 0x0B, 0x0C, -1};
    std::vector<uint32_t> pixels = {0x0A, 0x0B, 0x0C, 0x0D, 0x7F00000A};
    ReplaceColors32(5, 1, chain, pixels.data(), 5, 0xFFFFFFFF);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x0C, 0x0C, 0x0C, 0x0D, 0x7F00000A}));
    // Under a compare mask the alpha byte is ignored, and the replacement is the whole word.
    const int32_t masked[] = {0x0A, int32_t(0xFF00000E), -1};
    pixels = {0x7F00000A, 0x0A};
    ReplaceColors32(2, 1, masked, pixels.data(), 2, 0xFFFFFF);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF00000E, 0xFF00000E}));

    const int32_t chain16[] = {0xF800, 0x07E0, 0x07E0, 0x001F, -1};
    uint16_t p16[] = {0xF800, 0x07E0, 0x1234, 0xAAAA};
    ReplaceColors16(2, 2, chain16, p16, 2);
    EXPECT_EQ(p16[0], 0x001F);
    EXPECT_EQ(p16[1], 0x001F);
    EXPECT_EQ(p16[2], 0x1234);
    // An empty list changes nothing.
    const int32_t none[] = {-1};
    ReplaceColors16(2, 2, none, p16, 2);
    EXPECT_EQ(p16[3], 0xAAAA);
}

TEST(GrayscalePixels, LuminanceTruncatedAndTheBlackAndWhiteCut) {
    struct row {
        uint32_t rgb;
        int32_t grey, bw;
    };
    // 0.114 B + (0.587 G + 0.299 R) in doubles: grey 128 comes out just below 128.
    const row rows[] = {
        {0x00DB00, 128, 0},    // 128.553: luminance 128 is black
        {0x818181, 129, 255},  // exactly 129: white
        {0x808080, 127, 0},
        {0xFF6400, 134, 255},
    };
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
        for (const row &r : rows) {
            for (int32_t bw : {0, 1}) {
                uint32_t p = RGBToPixel(r.rgb | 0xFF000000u, format, 1);
                GrayscalePixels32(&p, 1, 1, format, 1, bw);
                uint32_t y = uint32_t(bw ? r.bw : r.grey);
                EXPECT_EQ(p, RGBToPixel(y << 16 | y << 8 | y, format, 0)) << format << " " << r.rgb;
            }
        }
    }
    // 16-bit: fields widened by shifting, the grey cut back to 5, 6 and 5 bits.
    uint16_t p = 0xFFFF;  // widened (248, 252, 248): y = 250
    GrayscalePixels16(&p, 1, 1, PIXFMT_RGB565, 1, 0);
    EXPECT_EQ(p, uint16_t(31 << 11 | 62 << 5 | 31));
    p = 0xFFFF;
    GrayscalePixels16(&p, 1, 1, PIXFMT_RGB565, 1, 1);
    EXPECT_EQ(p, 0xFFFF);
    uint16_t p555 = 0x7FFF;
    GrayscalePixels16(&p555, 1, 1, PIXFMT_RGB555, 1, 1);
    EXPECT_EQ(p555, 0x7FFF);
}

TEST(InvertPixels, EveryBitOfTheWordAndOfThePlane) {
    uint32_t p[] = {0xFF102030, 0x12345678, 0xDEADBEEF};
    InvertPixels32(p, 2, 1, 3);
    EXPECT_EQ(p[0], 0x00EFDFCFu);
    EXPECT_EQ(p[1], 0xEDCBA987u);
    EXPECT_EQ(p[2], 0xDEADBEEFu);  // beyond the width
    uint16_t q[] = {0x0F0F, 0x0000, 0x1111, 0x2222};
    InvertPixels16(q, 1, 2, 2);
    EXPECT_EQ(q[0], 0xF0F0);
    EXPECT_EQ(q[1], 0x0000);
    EXPECT_EQ(q[2], 0xEEEE);
    uint8_t plane[6] = {0x00, 0x81, 0xFF, 0x10, 0x20, 0x30};
    InvertPlaneBytes(plane, 2, 2);
    EXPECT_EQ(plane[0], 0xFF);
    EXPECT_EQ(plane[1], 0x7E);
    EXPECT_EQ(plane[3], 0xEF);
    EXPECT_EQ(plane[4], 0x20);
}

TEST(FlipPixels, HorizontalMirrorsPixelsMaskBitsAndAlpha) {
    // Rows of 3 pixels in a stride of 4; the middle pixel stays, the fourth is beyond the width.
    std::vector<uint32_t> pixels = {1, 2, 3, 99, 4, 5, 6, 99};
    // Mask rows of 2 bytes: bits 101 then padding 11111; 011 then 00000.
    uint8_t mask[4] = {0xBF, 0xFF, 0x60, 0x00};
    uint8_t alpha[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    flipjobinfo job{pixels.data(), 3, 2, 4, mask, 2, alpha, 4, 1, 4};
    FlipPixels(&job);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{3, 2, 1, 99, 6, 5, 4, 99}));
    EXPECT_EQ(mask[0], 0xBF);  // 101 reads the same both ways; padding kept
    EXPECT_EQ(mask[2], 0xC0);  // 011 -> 110
    EXPECT_EQ(alpha[0], 30);
    EXPECT_EQ(alpha[3], 40);
    EXPECT_EQ(alpha[4], 70);
    // A 10-pixel mask row crosses a byte: bit 0 trades with bit 9.
    uint8_t wide[2] = {0x80, 0x00};
    flipjobinfo bits{nullptr, 10, 1, 0, wide, 2, nullptr, 0, 1, 4};
    FlipPixels(&bits);
    EXPECT_EQ(wide[0], 0x00);
    EXPECT_EQ(wide[1], 0x40);
    // 16-bit pixels mirror too; a height of 0 does nothing.
    uint16_t p16[] = {1, 2, 3, 4};
    flipjobinfo narrow{p16, 4, 1, 4, nullptr, 0, nullptr, 0, 1, 2};
    FlipPixels(&narrow);
    EXPECT_EQ(p16[0], 4);
    EXPECT_EQ(p16[3], 1);
    narrow.height = 0;
    FlipPixels(&narrow);
    EXPECT_EQ(p16[0], 4);
}

TEST(FlipPixels, VerticalSwapsRowsAndKeepsTheMiddle) {
    std::vector<uint32_t> pixels = testpixels::Noise(15, 3), before = pixels;
    uint8_t mask[6] = {1, 2, 3, 4, 5, 6};
    uint8_t alpha[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    flipjobinfo job{pixels.data(), 4, 3, 5, mask, 2, alpha, 4, 0, 4};
    FlipPixels(&job);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 5; x++)
            EXPECT_EQ(pixels[y * 5 + x],
                      before[(x < 4 ? 2 - y : y) * 5 + x]);  // column 4 is beyond the width
    EXPECT_EQ(mask[0], 5);
    EXPECT_EQ(mask[2], 3);
    EXPECT_EQ(mask[5], 2);
    EXPECT_EQ(alpha[0], 8);
    EXPECT_EQ(alpha[11], 3);
    // Depths other than 2 and 4 leave the pixels; a single row is not flipped.
    job.bytesperpixel = 3;
    job.mask = job.alpha = nullptr;
    FlipPixels(&job);
    EXPECT_EQ(pixels[0], before[10]);
    uint16_t one[] = {7, 8};
    flipjobinfo single{one, 2, 1, 2, nullptr, 0, nullptr, 0, 0, 2};
    FlipPixels(&single);
    EXPECT_EQ(one[0], 7);
}

}  // namespace
}  // namespace qv
