// The software pen: pixels with their mask and alpha outputs, anti-aliased lines, thick lines, coverage.
#include "graphics/kernels/pen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/kernels/maskplane.h"
#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

constexpr uint8_t kUntouched = 0xEE;

// A picture of 32-bit pixels with an alpha plane and a mask, and a pen drawing into it.
struct canvas {
    int32_t width, height;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha, mask;
    peninfo pen{};

    canvas(int32_t w, int32_t h, int32_t format = PIXFMT_ARGB32)
        : width(w),
          height(h),
          pixels(size_t(w * h), 0),
          alpha(size_t(w * h), kUntouched),
          mask(size_t((w + 15) / 16 * 2 * h), 0) {
        pen.pixels = pixels.data();
        pen.rowlength = w;
        pen.bytesperpixel = 4;
        pen.thickness = 1;
        pen.pixelformat = format;
        SetPenColour(&pen, 0x123456);
        pen.intensity = pen.baseintensity = 255;
        pen.maskmode = MASKVISIBLE;
    }
    // Back to the state the constructor leaves (block clears: element-wise fills of a large canvas cost
    // seconds in the unoptimised build).
    void Reset() {
        std::memset(pixels.data(), 0, pixels.size() * sizeof pixels[0]);
        std::memset(alpha.data(), kUntouched, alpha.size());
        std::memset(mask.data(), 0, mask.size());
    }
    void ClipToSelf() {
        pen.clipenabled = 1;
        pen.clipwidth = width;
        pen.clipheight = height;
    }
    void AlphaOnly() {
        pen.pixels = nullptr;
        pen.bytesperpixel = 0;
        pen.alpha = alpha.data();
        pen.alphabytesperrow = width;
    }
    uint8_t Alpha(int32_t x, int32_t y) const { return alpha[size_t(y * width + x)]; }
    bool Painted(int32_t x, int32_t y) const { return pixels[size_t(y * width + x)] != 0; }
};

struct point {
    int32_t x, y, value;
};

TEST(DrawAALine, IntensitiesAcrossTheLine) {
    // Gradient 16384: the fraction runs 0, 64, 128, 192, 0 along x; each column plots 255 - f above f.
    const std::vector<point> shallow = {{0, 0, 255}, {0, 1, 0},  {1, 0, 191}, {1, 1, 64},  {2, 0, 127},
                                        {2, 1, 128}, {3, 0, 63}, {3, 1, 192}, {4, 1, 255}, {4, 2, 0}};
    struct row {
        int32_t x0, y0, x1, y1, base;
        std::vector<point> want;
    };
    std::vector<point> steep, dim;
    for (const point &p : shallow) {
        steep.push_back({p.y, p.x, p.value});
        dim.push_back({p.x, p.y, p.value * 128 / 255});
    }
    const row rows[] = {
        {0, 0, 4, 1, 255, shallow},
        {4, 1, 0, 0, 255, shallow},  // the ends are ordered first
        {0, 0, 1, 4, 255, steep},
        {0, 0, 4, 1, 128, dim},
        {3, 2, 3, 2, 200, {{3, 2, 200}}},
        {0x10003, 2, 3, 0x30002, 90, {{3, 2, 90}}},  // coordinates are signed 16-bit values
    };
    for (const row &r : rows) {
        canvas c(6, 6);
        c.AlphaOnly();
        c.pen.baseintensity = r.base;
        DrawAALine(&c.pen, r.x0, r.y0, r.x1, r.y1);
        std::vector<uint8_t> want(36, kUntouched);
        for (const point &p : r.want)
            want[size_t(p.y * 6 + p.x)] = uint8_t(p.value);
        EXPECT_EQ(c.alpha, want) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
    }
}

struct box {
    int32_t x0, y0, x1, y1;  // inclusive
};

TEST(DrawThickLine, SpansAcrossTheMajorAxis) {
    struct row {
        int32_t x0, y0, x1, y1, thickness;
        std::vector<box> want;
    };
    std::vector<box> diagonal;  // trunc(2 / cos 45) = 2 pixels from y - 1
    for (int32_t x = 2; x <= 7; x++)
        diagonal.push_back({x, x - 1, x, x});
    const row rows[] = {
        {10, 10, 20, 10, 3, {{10, 9, 20, 11}}},
        {2, 2, 7, 7, 2, diagonal},
        // Bresenham, steep: x moves on rows 2 and 4.
        {0, 0, 2, 5, 1, {{0, 0, 0, 1}, {1, 2, 1, 3}, {2, 4, 2, 5}}},
        // trunc(2 / sin(atan2(10, 2))) = 2 pixels from x - 1.
        {3, 0, 5, 10, 2, {{2, 0, 3, 2}, {3, 3, 4, 7}, {4, 8, 5, 10}}},
        {5, 2, 5, 8, 3, {{4, 2, 6, 8}}},
        {3, 3, 3, 3, 5, {{3, 3, 3, 3}}},  // a point is one pixel
        {1, 1, 3, 1, 0, {{1, 1, 3, 1}}},  // a width of 0 becomes 1
        {1, 1, 9, 4, -2, {}},
    };
    for (const row &r : rows) {
        for (bool reversed : {false, true}) {
            canvas c(24, 24);
            c.pen.thickness = r.thickness;
            if (reversed) {
                DrawThickLine(&c.pen, r.x1, r.y1, r.x0, r.y0);
            } else {
                DrawThickLine(&c.pen, r.x0, r.y0, r.x1, r.y1);
            }
            for (int32_t y = 0; y < 24; y++) {
                for (int32_t x = 0; x < 24; x++) {
                    bool in = false;
                    for (const box &b : r.want)
                        in |= x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
                    ASSERT_EQ(c.Painted(x, y), in)
                        << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1 << " at " << x << "," << y
                        << (reversed ? " reversed" : "");
                }
            }
        }
    }
}

TEST(DrawThickLine, ClippingVisitsOnlyTheWindowAndKeepsThePath) {
    // Lines from far outside a 64 x 48 window, clipped, against the same lines drawn whole on a large
    // buffer: the walk must enter the window in the state the full walk reaches.
    std::mt19937 rng(7);
    const int32_t big = 840, origin = 420;
    canvas whole(big, big);
    whole.pen.pixels = whole.pixels.data() + origin * big + origin;
    const peninfo fresh = whole.pen;
    for (int32_t round = 0; round < 200; round++) {
        auto coordinate = [&rng] { return int32_t(rng() % 801) - 400; };
        const int32_t x0 = coordinate(), y0 = coordinate(), x1 = coordinate(), y1 = coordinate();
        const int32_t thickness = 1 + int32_t(rng() % 4);
        canvas window(64, 48);
        window.ClipToSelf();
        window.pen.thickness = thickness;
        DrawThickLine(&window.pen, x0, y0, x1, y1);
        whole.Reset();
        whole.pen = fresh;
        whole.pen.thickness = thickness;
        DrawThickLine(&whole.pen, x0, y0, x1, y1);
        for (int32_t y = 0; y < 48; y++)
            for (int32_t x = 0; x < 64; x++)
                ASSERT_EQ(window.Painted(x, y), whole.Painted(origin + x, origin + y))
                    << x0 << "," << y0 << " " << x1 << "," << y1 << " at " << x << "," << y;
    }
}

TEST(DrawThickLine, ExtremeCoordinatesStayCheapAndClipped) {
    canvas c(16, 16);
    c.ClipToSelf();
    DrawThickLine(&c.pen, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    DrawThickLine(&c.pen, INT32_MAX, 5, INT32_MIN, 5);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            EXPECT_EQ(c.Painted(x, y), x == y || y == 5) << x << "," << y;
    c.pen.thickness = INT32_MAX;
    DrawThickLine(&c.pen, 0, INT32_MIN, 0, INT32_MAX);
    EXPECT_TRUE(c.Painted(15, 0));
}

TEST(PlotPenPixel, ClipRectangleAndClipMaskStopEveryOutput) {
    canvas c(8, 4);
    c.pen.alpha = c.alpha.data();
    c.pen.alphabytesperrow = 8;
    c.pen.mask = c.mask.data();
    c.pen.maskbytesperrow = 2;
    c.pen.clipenabled = 1;
    c.pen.clipx = 2, c.pen.clipy = 1, c.pen.clipwidth = 4, c.pen.clipheight = 2;
    // The clip mask's pixel (0, 0) lies at the clip origin: column 1 of the window is cut away.
    const uint8_t clipmask[4] = {0xB0, 0, 0xF0, 0};
    c.pen.clipmask = clipmask;
    c.pen.clipmaskbytesperrow = 2;
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 8; x++)
            PlotPenPixel(&c.pen, x, y);
    for (int32_t y = 0; y < 4; y++) {
        for (int32_t x = 0; x < 8; x++) {
            bool in = x >= 2 && x < 6 && y >= 1 && y < 3 && !(y == 1 && x == 3);
            EXPECT_EQ(c.Painted(x, y), in) << x << "," << y;
            EXPECT_EQ(c.Alpha(x, y), in ? 255 : kUntouched);
            EXPECT_EQ(bool(c.mask[size_t(y * 2)] & (0x80 >> x)), in);
        }
    }
}

TEST(PlotPenPixel, IntensityBlendsUnlessAnAlphaOutputTakesIt) {
    // Format 11 (0xBBGGRRAA): the target 0x00FF00FF is blue 0, green 0xFF, red 0 with alpha 0xFF.
    canvas c(2, 1, PIXFMT_BGRA32);
    SetPenColour(&c.pen, 0xFF0080);
    c.pixels = {0x00FF00FF, 0x00FF00FF};
    c.pen.intensity = 128;
    PlotPenPixel(&c.pen, 0, 0);
    // Red 0 -> 0xFF: 0x7F; green 0xFF -> 0: 0x7F (the floor of -127.5 from 0xFF); blue 0 -> 0x80: 0x40.
    EXPECT_EQ(c.pixels[0], RGBToPixel(0x7F7F40, PIXFMT_BGRA32, 0));
    // With an alpha output the colour pixel goes in unblended and the alpha byte takes the intensity.
    c.pen.alpha = c.alpha.data();
    c.pen.alphabytesperrow = 2;
    c.pen.intensity = 100;
    PlotPenPixel(&c.pen, 1, 0);
    EXPECT_EQ(c.pixels[1], c.pen.colourpixel);
    EXPECT_EQ(c.Alpha(1, 0), 100);

    // 16 bits: channels widened by shifting, blended, cut back.
    uint16_t p16 = 0;
    peninfo pen{};
    pen.pixels = &p16;
    pen.rowlength = 1;
    pen.bytesperpixel = 2;
    pen.pixelformat = PIXFMT_RGB565;
    SetPenColour(&pen, 0xFFFFFF);
    EXPECT_EQ(pen.red, 248);
    EXPECT_EQ(pen.green, 252);
    pen.intensity = 128;
    PlotPenPixel(&pen, 0, 0);
    EXPECT_EQ(p16, uint16_t(15 << 11 | 31 << 5 | 15));  // 124 >> 3, 126 >> 2, 124 >> 3
}

TEST(PlotPenPixel, TextureSuppliesTheColour) {
    canvas c(2, 1);
    const uint32_t texture[2] = {0xAA102030, 0x00FF0000};
    c.pen.texture = texture;
    c.pen.texturerowlength = 2;
    PlotPenPixel(&c.pen, 0, 0);
    EXPECT_EQ(c.pixels[0], 0xAA102030u);  // copied whole at intensity 255
    c.pixels[1] = 0x000000FF;
    c.pen.intensity = 128;
    PlotPenPixel(&c.pen, 1, 0);
    EXPECT_EQ(c.pixels[1], 0x007F007Fu);  // towards the texture's red, not the pen's colour
}

TEST(PlotPenPixel, MaskModesAndOutputsWithoutPixels) {
    struct row {
        int32_t mode;
        bool from0, from1;  // the result for a clear and for a set bit
    };
    const row rows[] = {{MASKVISIBLE, 1, 1},
                        {MASKINVISIBLE, 0, 0},
                        {MASKVANILLACOPY, 1, 1},
                        {MASKXOR, 1, 0},
                        {MASKAND, 0, 1},
                        {MASKOR, 1, 1},
                        {6, 0, 1},
                        {-1, 0, 1}};
    for (const row &r : rows) {
        uint8_t mask[2] = {0x00, 0x40};  // bit 1 of row 0 clear, of row 1 set
        peninfo pen{};
        pen.mask = mask;
        pen.maskbytesperrow = 1;
        pen.maskmode = r.mode;
        pen.bytesperpixel = 3;  // paints no pixels, not even with a buffer
        uint32_t untouched = 0x5A5A5A5A;
        pen.pixels = &untouched;
        PlotPenPixel(&pen, 1, 0);
        PlotPenPixel(&pen, 1, 1);
        EXPECT_EQ(bool(mask[0] & 0x40), r.from0) << r.mode;
        EXPECT_EQ(bool(mask[1] & 0x40), r.from1) << r.mode;
        EXPECT_EQ(untouched, 0x5A5A5A5Au);
    }
}

TEST(StampCoverage, BytesBecomeIntensitiesOrPlainPixels) {
    const uint8_t coverage[6] = {0, 100, 255, 40, 0, 0};  // 3 x 2 in rows of 3
    canvas c(5, 4);
    c.AlphaOnly();
    c.pen.baseintensity = 128;
    StampCoverage(coverage, 1, 2, &c.pen, 3, 2, 3, 0);
    EXPECT_EQ(c.Alpha(1, 2), kUntouched);
    EXPECT_EQ(c.Alpha(2, 2), 100 * 128 / 255);
    EXPECT_EQ(c.Alpha(3, 2), 128);
    EXPECT_EQ(c.Alpha(1, 3), 40 * 128 / 255);
    EXPECT_EQ(c.Alpha(2, 3), kUntouched);
    c.pen.intensity = 77;
    StampCoverage(coverage, 0, 0, &c.pen, 3, 2, 3, 1);
    EXPECT_EQ(c.Alpha(1, 0), 77);
    EXPECT_EQ(c.Alpha(0, 1), 77);
    EXPECT_EQ(c.Alpha(0, 0), kUntouched);
}

}  // namespace
}  // namespace qv
