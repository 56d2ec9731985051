#include "graphics/kernels/pixelformat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

// 0x80FF8040: R 0xFF, G 0x80, B 0x40, A 0x80; r5 31, g5 16, g6 32, b5 8. Worked out by hand per layout.
struct formatrow {
    int32_t format;
    uint32_t pixel;       // RGBToPixel without alpha
    uint32_t pixelalpha;  // RGBToPixel keeping alpha
    uint32_t back;        // PixelToRGB of pixelalpha, keeping alpha
};

constexpr formatrow kRows[] = {
    {0, 0x7E08, 0x7E08, 0xF88040},
    {1, 0x221F, 0x221F, 0xF88040},
    {2, 0x087E, 0x087E, 0xF88040},
    {3, 0x1F22, 0x1F22, 0xF88040},
    {4, 0xFC08, 0xFC08, 0xF88040},
    {5, 0x441F, 0x441F, 0xF88040},
    {6, 0x08FC, 0x08FC, 0xF88040},
    {7, 0x1F44, 0x1F44, 0xF88040},
    {8, 0xFF8040, 0xFF8040, 0xFF8040},
    {9, 0x4080FF, 0x4080FF, 0xFF8040},
    {10, 0x00FF8040, 0x80FF8040, 0x80FF8040},
    {11, 0x4080FF00, 0x4080FF80, 0x80FF8040},
    {12, 0xFF804000, 0xFF804080, 0x80FF8040},
    {13, 0x004080FF, 0x804080FF, 0x80FF8040},
    {14, 0, 0, 0},
    {15, 0, 0, 0},
    {-1, 0, 0, 0},
    {16, 0, 0, 0},
};

TEST(PixelFormat, ConvertsEachFormatAndBack) {
    const uint32_t colour = 0x80FF8040;
    for (const formatrow &row : kRows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(RGBToPixel(colour, row.format, 0), row.pixel);
        EXPECT_EQ(RGBToPixel(colour, row.format, 1), row.pixelalpha);
        EXPECT_EQ(PixelToRGB(row.pixelalpha, row.format, 1), row.back);
        EXPECT_EQ(PixelToRGB(row.pixelalpha, row.format, 0), row.back & 0xFFFFFF);
    }
}

TEST(PixelFormat, RoundTripsKeepTheTopBitsOfEveryChannel) {
    const uint32_t colours[] = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x7F00FF00, 0xA5C3E1F7, 0x01070307};
    for (int32_t format = 0; format <= 13; format++) {
        uint32_t keep = 0;
        switch (GetFormatDepth(format)) {
            case 15:
                keep = 0xF8F8F8;
                break;
            case 16:
                keep = 0xF8FCF8;
                break;
            case 24:
                keep = 0xFFFFFF;
                break;
            case 32:
                keep = 0xFFFFFFFF;
                break;
        }
        for (uint32_t c : colours) {
            EXPECT_EQ(PixelToRGB(RGBToPixel(c, format, 1), format, 1), c & keep)
                << format << " " << std::hex << c;
        }
    }
}

TEST(PixelFormat, SpecialValues) {
    EXPECT_EQ(PixelToRGB(0x7FFF, 0, 0), 0xF8F8F8u);
    // Format 11 in memory is bytes A, R, G, B; format 13 is R, G, B, A.
    uint32_t word = RGBToPixel(0x80102030, 11, 1);
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0x10);
    EXPECT_EQ(bytes[2], 0x20);
    EXPECT_EQ(bytes[3], 0x30);
    word = RGBToPixel(0x80102030, 13, 1);
    std::memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[3], 0x80);
}

TEST(PixelFormat, DepthsAndSizes) {
    const int32_t depths[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 0, 0};
    const int32_t sizes[] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 0, 0};
    for (int32_t f = 0; f < 16; f++) {
        EXPECT_EQ(GetFormatDepth(f), depths[f]) << f;
        EXPECT_EQ(GetFormatBytesPerPixel(f), sizes[f]) << f;
    }
    EXPECT_EQ(GetFormatDepth(-1), 0);
}

// The 16-bit pair must agree with RGBToPixel, and undo each other up to the green bit 5-5-5 drops.
TEST(PixelFormat, Pixel16PairsAgreeWithRGBToPixel) {
    for (int32_t format = 0; format <= 7; format++) {
        SCOPED_TRACE(format);
        bool five = GetFormatDepth(format) == 15;
        for (uint32_t p = 0; p < 0x10000; p++) {
            uint16_t rgb565 = static_cast<uint16_t>(p);
            uint16_t there = RGB565ToPixel16(format, rgb565);
            ASSERT_EQ(Pixel16ToRGB565(format, there), five ? (rgb565 & ~0x20) : rgb565) << p;
            // The same colour through the 32-bit route.
            uint32_t colour = PixelToRGB(rgb565, 4, 0);
            ASSERT_EQ(there, RGBToPixel(colour, format, 0)) << p;
        }
    }
    EXPECT_EQ(RGB565ToPixel16(6, 0xFC08), 0x08FC);
    EXPECT_EQ(Pixel16ToRGB565(0, 0x7FFF), 0xFFDF);  // green 31 widens to 62
}

}  // namespace
}  // namespace qv
