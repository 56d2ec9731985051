// Tinting towards a colour.
#include "graphics/kernels/tint.h"

#include <gtest/gtest.h>

#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

TEST(TintPixels32, MovesEachChannelByStrengthOver256) {
    struct row {
        int32_t format;
        uint32_t pixel;  // in the format
        uint32_t colour;
        int32_t strength;
        uint32_t want;  // in the format
    };
    const row rows[] = {
        // Strength 0 keeps the colours and clears the alpha byte.
        {PIXFMT_ARGB32, 0xFF123456, 0xFFFFFF, 0, 0x00123456},
        {PIXFMT_BGRA32, 0x563412FF, 0x000000, 0, 0x56341200},
        // Red 0x10 -> 0xF0 by 128: 0x10 + (128 * 0xE0 >> 8) = 0x80; blue 0xF0 -> 0x10: 0xF0 - 0x70.
        {PIXFMT_ARGB32, 0x00105080, 0xF05080, 128, 0x00805080},
        {PIXFMT_ABGR32, 0x00F00010, 0xF00010, 128, 0x00800080},
        // Black with alpha 0xAA by 255: each channel (255 * c) >> 8, one short of the colour.
        {PIXFMT_RGBA32, 0x000000AA, 0x0A0B0C, 255, 0x090A0B00},
    };
    for (const row &r : rows) {
        uint32_t p[2] = {0xDEADBEEF, r.pixel};
        tintjobinfo job{p, 1, 0, 1, 1, r.colour, r.strength, 2, r.format};
        TintPixels32(&job);
        EXPECT_EQ(p[1], r.want) << r.format;
        EXPECT_EQ(p[0], 0xDEADBEEFu);  // outside the rectangle
    }
}

TEST(TintPixels16, WorksOnTheFieldsOfEveryLayout) {
    // Red 0 -> 31 by 128: 15; green 63 -> 0 by 128: 63 - 32 = 31 (the floor of -31.5); blue 10 -> 10.
    const uint16_t from = 0 << 11 | 63 << 5 | 10, colour = 31 << 11 | 0 << 5 | 10;
    const uint16_t want = 15 << 11 | 31 << 5 | 10;
    for (int32_t format : {PIXFMT_RGB565, PIXFMT_BGR565X, PIXFMT_RGB555}) {
        uint16_t p = RGB565ToPixel16(format, from);
        tintjobinfo job{&p, 0, 0, 1, 1, colour, 128, 1, format};
        TintPixels16(&job);
        // 5-5-5 layouts hold green 62 (tinted to 31) and keep its top 5 bits: 30 read back.
        uint16_t expect = format == PIXFMT_RGB555 ? uint16_t(15 << 11 | 30 << 5 | 10) : want;
        EXPECT_EQ(Pixel16ToRGB565(format, p), expect) << format;
    }
}

}  // namespace
}  // namespace qv
