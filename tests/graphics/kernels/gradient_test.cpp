// Gradient fills against a small Python reference that computes every position in double precision, and
// the rules of stops, spreads and pixel formats.
#include "graphics/kernels/gradient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

qvgradientinfo Gradient(int32_t style, uint32_t start, uint32_t end, int32_t angle = 0) {
    qvgradientinfo g{};
    g.style = style;
    g.startcolor = start;
    g.endcolor = end;
    g.angle = angle;
    g.centerx = g.centery = g.balance = 0.5;
    return g;
}

void AddStop(qvgradientinfo *g, uint32_t colour, double position) {
    g->colors[g->numcolors++] = {colour, position};
}

// The rectangle rendered alone into a buffer of its size, in format 10 unless told otherwise.
std::vector<uint32_t> Render(const qvgradientinfo &g, int32_t w, int32_t h, int32_t format = PIXFMT_ARGB32) {
    std::vector<uint32_t> px(size_t(w * h), 0xDEADBEEF);
    gradientfillinfo job{px.data(), 4, format, 0, 0, w, h, w, &g};
    RenderGradient(&job);
    return px;
}

// Positions straight from the pixel centres, colours blended with floor((t - a) / (b - a) * 256).
constexpr const char *kReference = R"(
import sys, math
out = []
for line in open(sys.argv[1]):
    v = line.split()
    if not v:
        continue
    w, h, style, angle = (int(x) for x in v[0:4])
    cx, cy, balance, border = (float(x) for x in v[4:8])
    start, end, n = int(v[8]), int(v[9]), int(v[10])
    stops = [(float(v[12 + 2 * i]), int(v[11 + 2 * i])) for i in range(n)]
    if not stops:
        stops = [(0.0, end), (balance, start), (1.0, end)] if style == 4 else [(0.0, start), (1.0, end)]
    def colour(t):
        if style == 4:
            t = t % 2.0
            if t > 1.0:
                t = 2.0 - t
        if t < stops[0][0]:
            return stops[0][1]
        if t >= stops[-1][0]:
            return stops[-1][1]
        i = next(k for k in range(len(stops)) if stops[k][0] > t)
        (p0, a), (p1, b) = stops[i - 1], stops[i]
        wt = int((t - p0) / (p1 - p0) * 256)
        return sum((((a >> s & 255) * (256 - wt) + (b >> s & 255) * wt) >> 8) << s for s in (16, 8, 0))
    th = math.radians(angle % 360)
    sn, cs = round(math.sin(th), 15), round(math.cos(th), 15)
    proj = [0.0, w * sn, h * cs, w * sn + h * cs]
    lo, hi = min(proj), max(proj)
    ccx, ccy = cx * w, cy * h
    f = 0.01 if border == 1.0 else 1.0 - border
    radius = f * (max(abs(0.5 - cx), abs(0.5 - cy)) + 0.5) * math.hypot(w, h)
    row = []
    for y in range(h):
        for x in range(w):
            px, py = x + 0.5, y + 0.5
            if style == 2:
                t = (px * sn + py * cs - lo) / (hi - lo)
            elif style == 3:
                t = math.hypot(px - ccx, py - ccy) / radius
            else:
                turn = math.fmod(math.atan2(py - ccy, px - ccx) + 2 * math.pi + math.radians(angle), 2 * math.pi)
                t = 1.0 - turn / (2 * math.pi)
            row.append(str(colour(t)))
    out.append(' '.join(row))
print('\n'.join(out))
)";

TEST(RenderGradient, MatchesTheReferenceWithinOneStep) {
    struct row {
        const char *name;
        int32_t width, height;
        qvgradientinfo g;
    };
    std::vector<row> rows;
    for (int32_t angle : {0, 45, 90, 135, 200, 333})
        rows.push_back({"linear", 37, 23, Gradient(GRADIENT_LINEAR, 0xFF0000, 0x0000FF, angle)});
    qvgradientinfo listed = Gradient(GRADIENT_LINEAR, 0, 0, 45);
    AddStop(&listed, 0x10F0A0, 0.2);
    AddStop(&listed, 0xFFFFFF, 0.45);
    AddStop(&listed, 0x000000, 0.8);
    AddStop(&listed, 0x3060C0, 0.95);
    rows.push_back({"listed linear", 40, 40, listed});
    rows.push_back({"radial", 41, 29, Gradient(GRADIENT_RADIAL, 0xFFFF00, 0x004080)});
    qvgradientinfo offcentre = Gradient(GRADIENT_RADIAL, 0x00FF00, 0xFF00FF);
    offcentre.centerx = 0.2, offcentre.centery = 0.7, offcentre.border = 0.3;
    rows.push_back({"radial off centre", 33, 35, offcentre});
    qvgradientinfo conical = Gradient(GRADIENT_CONICAL, 0xFFFFFF, 0x000000);
    conical.balance = 0.3;
    rows.push_back({"conical", 31, 31, conical});
    qvgradientinfo turned = listed;
    turned.style = GRADIENT_CONICAL, turned.angle = 30, turned.centerx = 0.4, turned.centery = 0.6;
    rows.push_back({"listed conical", 36, 26, turned});

    std::ostringstream input;
    for (const row &r : rows) {
        const qvgradientinfo &g = r.g;
        input << r.width << ' ' << r.height << ' ' << g.style << ' ' << g.angle << ' ' << g.centerx << ' '
              << g.centery << ' ' << g.balance << ' ' << g.border << ' ' << g.startcolor << ' ' << g.endcolor
              << ' ' << g.numcolors;
        for (int32_t i = 0; i < g.numcolors; i++)
            input << ' ' << g.colors[i].color << ' ' << g.colors[i].position;
        input << '\n';
    }
    int status = 0;
    std::istringstream reference(oracle::RunPython(kReference, input.str(), &status));
    ASSERT_EQ(status, 0);
    for (const row &r : rows) {
        std::string line;
        ASSERT_TRUE(std::getline(reference, line)) << r.name;
        std::istringstream want(line);
        std::vector<uint32_t> got = Render(r.g, r.width, r.height);
        for (size_t i = 0; i < got.size(); i++) {
            uint32_t expect = 0;
            ASSERT_TRUE(want >> expect) << r.name;
            for (int shift : {0, 8, 16})
                ASSERT_LE(std::abs(int32_t(got[i] >> shift & 0xFF) - int32_t(expect >> shift & 0xFF)), 1)
                    << r.name << " angle " << r.g.angle << " pixel " << i % size_t(r.width) << ","
                    << i / size_t(r.width) << std::hex << " got " << got[i] << " want " << expect;
            ASSERT_EQ(got[i] >> 24, 0u);
        }
    }
}

TEST(RenderGradient, LinearDirections) {
    // 90 degrees: every column one colour; angles a + 360 and a - 360 draw the same picture as a.
    const qvgradientinfo across = Gradient(GRADIENT_LINEAR, 0x000000, 0xFFFFFF, 90);
    std::vector<uint32_t> px = Render(across, 100, 50);
    for (int32_t y = 1; y < 50; y++)
        for (int32_t x = 0; x < 100; x++)
            ASSERT_EQ(px[size_t(y * 100 + x)], px[size_t(x)]);
    EXPECT_LT(px[0], px[99]);
    for (int32_t angle : {0, 45, 90, 200}) {
        std::vector<uint32_t> base = Render(Gradient(GRADIENT_LINEAR, 0x102030, 0xF0E0D0, angle), 20, 30);
        EXPECT_EQ(Render(Gradient(GRADIENT_LINEAR, 0x102030, 0xF0E0D0, angle + 360), 20, 30), base) << angle;
        EXPECT_EQ(Render(Gradient(GRADIENT_LINEAR, 0x102030, 0xF0E0D0, angle - 360), 20, 30), base) << angle;
    }
    // 45 degrees on a square runs from the top-left corner to the bottom-right one; anti-diagonals share
    // their colour to within the 16.16 rounding.
    px = Render(Gradient(GRADIENT_LINEAR, 0x000000, 0xFFFFFF, 45), 100, 100);
    EXPECT_LE(px[0] & 0xFF, 1u);
    EXPECT_GE(px[9999] & 0xFF, 252u);
    for (int32_t y = 1; y < 100; y++)
        for (int32_t x = 0; x + 1 < 100; x++)
            ASSERT_LE(std::abs(int32_t(px[size_t(y * 100 + x)] & 0xFF) -
                               int32_t(px[size_t((y - 1) * 100 + x + 1)] & 0xFF)),
                      1);
    // Angle 0, two stops: row r takes the colour at (r + 0.5) / H.
    px = Render(Gradient(GRADIENT_LINEAR, 0x000000, 0x0000FF, 0), 3, 4);
    EXPECT_EQ(px[0], 0x1Fu);  // t = 0.125: 255 * 32 >> 8
    EXPECT_EQ(px[9], 0xDFu);  // t = 0.875: 255 * 224 >> 8
}

TEST(RenderGradient, StopsPadAndFlatBands) {
    // A list starting at 0.2 pads everything before it with the first colour; two equal stops make a flat
    // band with no rounding steps.
    qvgradientinfo g = Gradient(GRADIENT_LINEAR, 0, 0, 0);
    AddStop(&g, 0x123456, 0.2);
    AddStop(&g, 0x808080, 0.5);
    AddStop(&g, 0x808080, 0.7);
    AddStop(&g, 0xFF0000, 1.0);
    std::vector<uint32_t> px = Render(g, 1, 10);
    EXPECT_EQ(px[0], 0x123456u);
    EXPECT_EQ(px[1], 0x123456u);
    EXPECT_NE(px[2], 0x123456u);
    EXPECT_EQ(px[5], 0x808080u);
    EXPECT_EQ(px[6], 0x808080u);

    // Radial: the corners lie at t = 1; border 0.5 halves the radius and pads the outside with the end
    // colour; border 1 keeps 1 %.
    qvgradientinfo radial = Gradient(GRADIENT_RADIAL, 0xFFFFFF, 0x0000FF);
    px = Render(radial, 50, 50);
    EXPECT_NE(px[0], 0x0000FFu);
    radial.border = 0.5;
    px = Render(radial, 50, 50);
    EXPECT_EQ(px[0], 0x0000FFu);
    EXPECT_EQ(px[49], 0x0000FFu);
    radial.border = 1.0;
    px = Render(radial, 50, 50);
    int32_t others = 0;
    for (uint32_t p : px)
        others += p != 0x0000FF;
    EXPECT_LE(others, 4);

    // Conical without a list: the end colour on both sides of the seam (to the right of the centre), the
    // start colour half-way round.
    qvgradientinfo conical = Gradient(GRADIENT_CONICAL, 0xFFFFFF, 0x000000);
    px = Render(conical, 101, 101);
    EXPECT_LE(px[size_t(49 * 101 + 100)] & 0xFF, 3u);
    EXPECT_LE(px[size_t(51 * 101 + 100)] & 0xFF, 3u);
    EXPECT_GE(px[size_t(50 * 101 + 0)] & 0xFF, 252u);
}

TEST(RenderGradient, FormatsAndWhatIsLeftAlone) {
    const qvgradientinfo g = Gradient(GRADIENT_RADIAL, 0xFF8040, 0x20E0A0);
    const std::vector<uint32_t> wide = Render(g, 9, 7);
    // 32-bit formats place the channels in their order; 16-bit ones keep the top 5, 6 and 5 bits.
    for (int32_t format : {PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32}) {
        std::vector<uint32_t> px = Render(g, 9, 7, format);
        for (size_t i = 0; i < px.size(); i++)
            ASSERT_EQ(px[i], RGBToPixel(wide[i], format, 0)) << format;
    }
    for (int32_t format : {PIXFMT_RGB565, PIXFMT_RGB565X, PIXFMT_BGR555}) {
        std::vector<uint16_t> px(9 * 7);
        gradientfillinfo job{px.data(), 2, format, 0, 0, 9, 7, 9, &g};
        RenderGradient(&job);
        for (size_t i = 0; i < px.size(); i++)
            ASSERT_EQ(px[i], RGBToPixel(wide[i], format, 0)) << format;
    }
    // The rectangle at (2, 1) of a buffer with rows of 6: only it is written.
    std::vector<uint32_t> buffer(24, 7);
    gradientfillinfo inner{buffer.data(), 4, PIXFMT_ARGB32, 2, 1, 3, 2, 6, &g};
    RenderGradient(&inner);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++)
            EXPECT_EQ(buffer[size_t(y * 6 + x)] == 7, !(x >= 2 && x < 5 && y >= 1 && y < 3));
    // Unknown styles, 3-byte pixels and empty rectangles draw nothing.
    std::vector<uint32_t> untouched(4, 7);
    qvgradientinfo odd = g;
    odd.style = 5;
    gradientfillinfo job{untouched.data(), 4, PIXFMT_ARGB32, 0, 0, 2, 2, 2, &odd};
    RenderGradient(&job);
    job.gradient = &g;
    job.bytesperpixel = 3;
    RenderGradient(&job);
    job.bytesperpixel = 4;
    job.width = 0;
    RenderGradient(&job);
    EXPECT_EQ(untouched, std::vector<uint32_t>(4, 7));
}

TEST(FindGradientSegment, ReflectMirrorsEveryOtherUnitAlsoBelowZero) {
    gradientstopinfo stops[2] = {{0, 0x0000, 0x0000, 0x0000}, {0x10000, 0xFFFF, 0xFFFF, 0xFFFF}};
    struct row {
        int32_t t;
        int64_t start, end;
        uint32_t greena;
    };
    const row rows[] = {
        {0x4000, 0, 0x10000, 0},           // 0.25: black to white
        {0x14000, 0x10000, 0x20000, 255},  // 1.25: mirrored, white to black
        {-0x4000, -0x10000, 0, 255},       // -0.25: mirrored
        {0x28000, 0x20000, 0x30000, 0},    // 2.5: as 0.5
    };
    for (const row &r : rows) {
        gradientcursorinfo c{};
        c.stops = stops, c.count = 2, c.spread = GRADIENT_REFLECT, c.refresh = 1;
        FindGradientSegment(&c, r.t);
        EXPECT_EQ(c.start, r.start) << r.t;
        EXPECT_EQ(c.end, r.end) << r.t;
        EXPECT_EQ(c.greena, r.greena) << r.t;
        EXPECT_EQ(c.refresh, 0);
        EXPECT_EQ(c.scale, (0x8000 + (1 << 24)) / 0x10000);
    }
    // Pad: flat in the end stops' colours beyond them.
    gradientcursorinfo c{};
    c.stops = stops, c.count = 2, c.spread = GRADIENT_PAD;
    FindGradientSegment(&c, 0x18000);
    EXPECT_EQ(c.start, 0x10000);
    EXPECT_EQ(c.end, INT32_MAX);
    EXPECT_EQ(c.greena, 255u);
    EXPECT_EQ(c.scale, 0);
}

}  // namespace
}  // namespace qv
