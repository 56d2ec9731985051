#include "graphics/kernels/colourfilter.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "tests/graphics/kernels/noise.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

using testpixels::Noise;

uint32_t Channel(uint32_t p, int32_t shift) {
    return p >> shift & 0xFF;
}

TEST(SolarizePixels, ThresholdsAndSixteenBitFields) {
    std::vector<uint32_t> pixels = Noise(64, 1), before = pixels;
    SolarizePixels32(pixels.data(), 8, 8, 8, PIXFMT_ARGB32, 255);
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i], before[i] & 0x00FFFFFF);
    SolarizePixels32(pixels.data(), 8, 8, 8, PIXFMT_ARGB32, 0);
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i], ~before[i] & 0x00FFFFFF);
    // Format 12 (0xRRGGBB00): red 0xC0 above 100 flips to 0x3F, green 0x20 stays, blue 0x80 flips.
    uint32_t rgba = 0xC0208011;
    SolarizePixels32(&rgba, 1, 1, 1, PIXFMT_RGBA32, 100);
    EXPECT_EQ(rgba, 0x3F207F00u);
    // RGB565 red field 20 (widened 160) and green field 50 (200) flip inside their fields; blue 3 (24) stays.
    uint16_t p565 = uint16_t(20 << 11 | 50 << 5 | 3);
    SolarizePixels16(&p565, 1, 1, 1, PIXFMT_RGB565, 100);
    EXPECT_EQ(p565, uint16_t(11 << 11 | 13 << 5 | 3));
    // RGB555 with its bytes exchanged: green field 25 flips to 6.
    uint16_t p555 = SwapPixel16(25 << 5);
    SolarizePixels16(&p555, 1, 1, 1, PIXFMT_RGB555X, 100);
    EXPECT_EQ(p555, SwapPixel16(6 << 5));
}

TEST(MapPixelChannels, TablesApplyToFlaggedChannels) {
    uint8_t identity[256], invert[256], half[256];
    for (int32_t i = 0; i < 256; i++)
        identity[i] = uint8_t(i), invert[i] = uint8_t(255 - i), half[i] = uint8_t(i / 2);
    std::vector<uint32_t> pixels = Noise(20, 2), before = pixels;
    channeltableinfo job{pixels.data(), 5, 4, 5, PIXFMT_ABGR32, identity, identity, identity, 7};
    MapPixelChannels32(&job);
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i], before[i] & 0x00FFFFFF);
    // Format 13 keeps red in its low byte: only red (flag 1) and blue (flag 4) change.
    job.red = invert, job.blue = half, job.flags = 5;
    MapPixelChannels32(&job);
    for (size_t i = 0; i < pixels.size(); i++) {
        uint32_t b = before[i];
        EXPECT_EQ(pixels[i], ((b >> 16 & 0xFF) / 2) << 16 | (b & 0xFF00) | (255 - (b & 0xFF)));
    }
    // 16-bit: the widened value indexes the table and the result is truncated into the field.
    uint16_t p = uint16_t(31 << 11 | 63 << 5 | 31);
    channeltableinfo job16{&p, 1, 1, 1, PIXFMT_RGB565, half, half, half, 7};
    MapPixelChannels16(&job16);
    EXPECT_EQ(p, uint16_t(15 << 11 | 31 << 5 | 15));  // 248 / 2 = 124 -> 15; 252 / 2 = 126 -> 31
}

// colorsys, Python's own colour-space conversions, as the reference for contrast and modulate.
constexpr const char *kColourOracle = R"(
import sys, math, colorsys
v = [int(t) for t in open(sys.argv[1]).read().split()]
kind, a, b, c = v[0], v[1], v[2], v[3]
def out(x):
    return str(int(min(255.0, max(0.0, x * 255.0))))
res = []
for i in range(4, len(v), 3):
    r, g, bl = v[i] / 255.0, v[i + 1] / 255.0, v[i + 2] / 255.0
    if kind == 0:
        h, s, val = colorsys.rgb_to_hsv(r, g, bl)
        val += a * 0.5 * ((math.sin((val - 0.5) * math.pi) + 1) * 0.5 - val)
        val = min(1.0, max(0.0, val))
        rgb = colorsys.hsv_to_rgb(h, s, val)
    else:
        h, l, s = colorsys.rgb_to_hls(r, g, bl)
        h = (h + (c / 100.0 - 1) / 2) % 1.0
        rgb = colorsys.hls_to_rgb(h, l * a / 100.0, s * b / 100.0)
    res += [out(x) for x in rgb]
print(' '.join(res))
)";

void CheckAgainstColorsys(int32_t kind, int32_t a, int32_t b, int32_t c) {
    std::vector<uint32_t> pixels = Noise(300, uint32_t(7 + kind + a + b + c));
    // Greys and saturated corners as well as noise.
    pixels[0] = 0, pixels[1] = 0xFFFFFF, pixels[2] = 0x808080, pixels[3] = 0xFF0000, pixels[4] = 0x00FF00;
    std::ostringstream input;
    input << kind << " " << a << " " << b << " " << c;
    for (uint32_t p : pixels)
        input << " " << Channel(p, 16) << " " << Channel(p, 8) << " " << Channel(p, 0);
    int status = 0;
    std::istringstream want(oracle::RunPython(kColourOracle, input.str(), &status));
    ASSERT_EQ(status, 0);
    if (kind == 0) {
        ContrastPixels32(pixels.data(), 20, 15, 20, PIXFMT_ARGB32, a);
    } else {
        modulateinfo job{pixels.data(), 20, 15, 20, PIXFMT_ARGB32, a, b, c};
        ModulatePixels32(&job);
    }
    for (size_t i = 0; i < pixels.size(); i++) {
        for (int32_t shift : {16, 8, 0}) {
            int32_t expected = -1;
            want >> expected;
            ASSERT_NEAR(int32_t(Channel(pixels[i], shift)), expected, 1)
                << "kind " << kind << " " << a << "/" << b << "/" << c << " pixel " << i << " shift "
                << shift;
        }
        ASSERT_EQ(pixels[i] >> 24, 0u);
    }
}

TEST(ContrastPixels, AgreesWithColorsysWithinOne) {
    for (int32_t strength : {-2, -1, 0, 1, 3})
        CheckAgainstColorsys(0, strength, 0, 0);
}

TEST(ModulatePixels, AgreesWithColorsysWithinOne) {
    for (auto [b, s, h] : {std::array{100, 100, 100},
                           {100, 100, 0},
                           {100, 100, 200},
                           {150, 50, 130},
                           {60, 180, 20},
                           {100, 0, 100},
                           {250, 250, 375}})
        CheckAgainstColorsys(1, b, s, h);
}

TEST(ModulatePixels, NeutralSettingsAndHalfTurns) {
    std::vector<uint32_t> pixels = Noise(64, 5);
    for (uint32_t &p : pixels)
        p &= 0x00FFFFFF;
    std::vector<uint32_t> zero = pixels, twohundred = pixels, same = pixels;
    modulateinfo job{zero.data(), 8, 8, 8, PIXFMT_ARGB32, 100, 100, 0};
    ModulatePixels32(&job);
    job.pixels = twohundred.data(), job.hue = 200;
    ModulatePixels32(&job);
    EXPECT_EQ(zero, twohundred);
    job.pixels = same.data(), job.hue = 100;
    ModulatePixels32(&job);
    for (size_t i = 0; i < pixels.size(); i++)
        for (int32_t shift : {16, 8, 0})
            EXPECT_NEAR(int32_t(Channel(same[i], shift)), int32_t(Channel(pixels[i], shift)), 1);
    // Saturation 0 leaves L' in every channel: (max + min) / 2 of 0x20, 0x80 and 0xE0 is 0x80.
    uint16_t p = uint16_t(4 << 11 | 32 << 5 | 28);  // 32, 128, 224 widened
    modulateinfo grey{&p, 1, 1, 1, PIXFMT_RGB565, 100, 0, 100};
    ModulatePixels16(&grey);
    EXPECT_EQ(p, uint16_t(16 << 11 | 32 << 5 | 16));
}

TEST(SepiaPixels, ThresholdZeroGivesLuminanceInBlue) {
    std::vector<uint32_t> pixels = Noise(50, 6), before = pixels;
    SepiaPixels32(pixels.data(), 10, 5, 10, PIXFMT_ARGB32, 0);
    for (size_t i = 0; i < pixels.size(); i++) {
        uint32_t b = before[i];
        int32_t y = int32_t(Channel(b, 0) * 0.114 + Channel(b, 8) * 0.587 + Channel(b, 16) * 0.299);
        EXPECT_EQ(pixels[i], 0x00FFFF00u | uint32_t(y)) << i;
    }
    // Threshold 140 on black: red 255 - 140, green 255 - 163.33, blue 0 raised to 140 / 7.
    uint32_t black = 0;
    SepiaPixels32(&black, 1, 1, 1, PIXFMT_ARGB32, 140);
    EXPECT_EQ(black, uint32_t(115 << 16 | 91 << 8 | 20));
}

TEST(NormalizePixels, StretchesTheLevelsPresentAndLeavesOneLevelAlone) {
    // Greys from 64 to 191: with no cuts 64 maps to 0 and 191 to 255.
    std::vector<uint32_t> pixels(128);
    for (uint32_t i = 0; i < 128; i++)
        pixels[i] = (64 + i) * 0x010101u;
    normalizeinfo job{pixels.data(), 16, 8, 16, 0, 128, PIXFMT_ARGB32, 4};
    NormalizePixels(&job);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[127], 0xFFFFFFu);
    EXPECT_EQ(pixels[64], uint32_t(64 * 255 / 127) * 0x010101u);
    // Cutting two pixels at the bottom and keeping 126: the low level is 66, where more than two pixels
    // have been counted, and the high level 189, where more than 128 - 126 have been counted from the top.
    for (uint32_t i = 0; i < 128; i++)
        pixels[i] = (64 + i) * 0x010101u;
    job.lowcut = 2, job.highcut = 126;
    NormalizePixels(&job);
    EXPECT_EQ(pixels[2], 0u);
    EXPECT_EQ(pixels[3], uint32_t(255 / 123) * 0x010101u);
    EXPECT_EQ(pixels[125], 0xFFFFFFu);
    EXPECT_EQ(pixels[124], uint32_t(122 * 255 / 123) * 0x010101u);
    // One colour: nothing changes, not even the fourth byte.
    std::vector<uint32_t> flat(9, 0xFF304050);
    normalizeinfo one{flat.data(), 3, 3, 3, 0, 9, PIXFMT_ARGB32, 4};
    NormalizePixels(&one);
    EXPECT_EQ(flat, std::vector<uint32_t>(9, 0xFF304050));
    // 16-bit pixels: two greys become black and white.
    uint16_t two[2] = {uint16_t(8 << 11 | 16 << 5 | 8), uint16_t(24 << 11 | 48 << 5 | 24)};
    normalizeinfo job16{two, 2, 1, 2, 0, 2, PIXFMT_RGB565, 2};
    NormalizePixels(&job16);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[1], 0xFFFF);
}

TEST(WriteMonochromePixels, WhiteDependsOnTheFormat) {
    const uint8_t map[3] = {0, 1, 7};
    struct {
        int32_t format;
        uint32_t white;
    } cases[] = {{10, 0x00FFFFFF}, {11, 0xFFFFFF00}, {12, 0xFFFFFF00}, {13, 0x00FFFFFF}, {9, 0}};
    for (auto c : cases) {
        uint32_t pixels[4] = {9, 9, 9, 9};
        WriteMonochromePixels32(pixels, 3, 1, c.format, 4, map);
        EXPECT_EQ(pixels[0], 0u);
        EXPECT_EQ(pixels[1], c.white);
        EXPECT_EQ(pixels[2], c.white);
        EXPECT_EQ(pixels[3], 9u);
    }
    uint16_t halves[3] = {5, 5, 5};
    WriteMonochromePixels16(halves, 3, 1, 3, map);
    EXPECT_EQ(halves[0], 0);
    EXPECT_EQ(halves[1], 0xFFFF);
}

}  // namespace
}  // namespace qv
