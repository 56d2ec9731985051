#include "graphics/kernels/convolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

convolutioninfo Job(std::vector<uint32_t> &pixels, int32_t w, int32_t h, int32_t kind, double radius,
                    double sigma) {
    return convolutioninfo{pixels.data(), w, h, w, PIXFMT_ARGB32, 4, nullptr, 0, radius, sigma, kind};
}

TEST(GaussianKernelSize, WidthsPerSigmaAndRadius) {
    struct {
        double radius, sigma;
        int32_t width;
    } cases[] = {{0, 0.5, 3}, {0, 1, 7}, {0, 2, 11}, {0, 3, 15}, {2.3, 0.2, 7},
                 {2.3, 9, 7}, {0, 0, 1}, {0, -1, 7}, {1, 0, 3},  {1e300, 1, kMaxKernelWidth}};
    for (auto c : cases)
        EXPECT_EQ(GaussianKernelSize(c.radius, c.sigma), c.width) << c.radius << " " << c.sigma;
    // The two-dimensional rule gives the same widths for sigma 0.5 to 5 in tenths (not everywhere: 4.375
    // gives 21 and 23).
    for (int32_t tenths = 5; tenths <= 50; tenths++)
        EXPECT_EQ(GaussianKernelSize2D(0, tenths / 10.0), GaussianKernelSize(0, tenths / 10.0)) << tenths;
    EXPECT_EQ(GaussianKernelSize(0, 4.375), 21);
    EXPECT_EQ(GaussianKernelSize2D(0, 4.375), 23);
    EXPECT_EQ(GaussianKernelSize2D(0, 0), 3);
    EXPECT_EQ(GaussianKernelSize2D(0, std::nan("")), 3);
    EXPECT_EQ(GaussianKernelSize(0, std::nan("")), 1);
    // Huge sigmas: the edge tap of a flat row carries 1/width, so the row rule ends below 255; the grid rule
    // stops at the largest width instead of searching on.
    EXPECT_EQ(GaussianKernelSize(0, 1e9), 253);
    EXPECT_EQ(GaussianKernelSize2D(0, 1e9), kMaxKernelWidth);
}

TEST(PadPixels, RepeatsTheBordersWithTheDocumentedStrides) {
    const uint32_t source[] = {1, 2, 3, 99, 4, 5, 6, 99};  // 3 x 2, row length 4
    int32_t stride = 0;
    uint32_t *padded = PadPixels32(source, 3, 2, 4, 3, nullptr, &stride);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(stride, 8);  // (3 + 3) rounded down to 4, plus 4
    const uint32_t want[5][6] = {
        {1, 1, 2, 3, 3, 3}, {1, 1, 2, 3, 3, 3}, {4, 4, 5, 6, 6, 6}, {4, 4, 5, 6, 6, 6}, {4, 4, 5, 6, 6, 6}};
    for (int32_t i = 0; i < 5; i++)
        for (int32_t j = 0; j < 6; j++)
            EXPECT_EQ(padded[i * stride + j], want[i][j]) << i << "," << j;
    std::free(padded);
    const uint8_t alpha[] = {7, 8, 9, 0};
    uint8_t *pa = PadAlphaPlane(alpha, 3, 1, 4, 7, nullptr, &stride);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(stride, 12);  // (3 + 7) rounded up to 4
    EXPECT_EQ(std::vector<uint8_t>(pa, pa + 10), (std::vector<uint8_t>{7, 7, 7, 7, 8, 9, 9, 9, 9, 9}));
    std::free(pa);
}

TEST(BlurPixels, SigmaZeroAndTooSmallPicturesChangeNothing) {
    std::mt19937 rng(2);
    std::vector<uint32_t> pixels(25);
    std::vector<uint8_t> alpha(5 * 8);
    for (uint32_t &p : pixels)
        p = rng() & 0x00FFFFFF;
    for (uint8_t &a : alpha)
        a = uint8_t(rng());
    const std::vector<uint32_t> before = pixels;
    const std::vector<uint8_t> alphabefore = alpha;
    // Blur with sigma 0; 7 x 7 emboss and sharpen kernels on a 5 x 5 picture; an unknown kind.
    struct {
        int32_t kind;
        double radius, sigma;
    } cases[] = {{CONVOLVE_BLUR, 0, 0},    {CONVOLVE_BLUR, 3, 1e-11}, {CONVOLVE_EMBOSS, 0, 1},
                 {CONVOLVE_SHARPEN, 0, 1}, {CONVOLVE_EDGE, 3, 1},     {'x', 1, 1}};
    for (auto c : cases) {
        convolutioninfo job = Job(pixels, 5, 5, c.kind, c.radius, c.sigma);
        job.alpha = alpha.data(), job.alpharowlength = 8;
        BlurPixels(&job);
        EXPECT_EQ(pixels, before) << char(c.kind);
        EXPECT_EQ(alpha, alphabefore) << char(c.kind);
    }
    // The blur has no such limit.
    convolutioninfo blur = Job(pixels, 5, 5, CONVOLVE_BLUR, 0, 1);
    BlurPixels(&blur);
    EXPECT_NE(pixels, before);
}

TEST(BlurPixels, UniformPicturesStayUniformAndEdgesTurnBlack) {
    for (int32_t kind : {CONVOLVE_BLUR, CONVOLVE_SHARPEN, CONVOLVE_EMBOSS, CONVOLVE_EDGE}) {
        std::vector<uint32_t> pixels(12 * 10, 0xFF5A7896);
        std::vector<uint8_t> alpha(12 * 10, 77);
        convolutioninfo job = Job(pixels, 12, 10, kind, 0, 1);
        job.alpha = alpha.data(), job.alpharowlength = 12;
        BlurPixels(&job);
        // Each sum of weights is 1 up to rounding, which truncation may turn into one step down.
        for (uint32_t p : pixels) {
            EXPECT_EQ(p, pixels[0]) << char(kind);
            EXPECT_EQ(p >> 24, 0u) << char(kind);  // the fourth byte is cleared
        }
        for (uint8_t a : alpha)
            EXPECT_EQ(a, alpha[0]) << char(kind);
        if (kind == CONVOLVE_EDGE) {
            EXPECT_EQ(pixels[0], 0u);
            EXPECT_EQ(alpha[0], 0);
        } else {
            for (int32_t shift : {0, 8, 16})
                EXPECT_NEAR(int32_t(pixels[0] >> shift & 0xFF), int32_t(0x5A7896 >> shift & 0xFF), 1)
                    << char(kind);
            EXPECT_NEAR(alpha[0], 77, 1);
        }
    }
}

TEST(BlurPixels, SpreadsASinglePixelSymmetricallyInEveryLayout) {
    // 9 x 9 black with a white centre, blurred in a 32-bit and a 16-bit layout.
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGBA32, PIXFMT_RGB565, PIXFMT_BGR555X}) {
        int32_t bpp = GetFormatBytesPerPixel(format);
        std::vector<uint32_t> words(81);
        std::vector<uint16_t> halves(81);
        words[40] = RGBToPixel(0xFFFFFF, format, 0);
        halves[40] = 0xFFFF;
        convolutioninfo job{bpp == 4 ? static_cast<void *>(words.data()) : halves.data(),
                            9,
                            9,
                            9,
                            format,
                            bpp,
                            nullptr,
                            0,
                            0,
                            1,
                            CONVOLVE_BLUR};
        BlurPixels(&job);
        auto red = [&](int32_t x, int32_t y) {
            uint32_t p = bpp == 4 ? words[size_t(y * 9 + x)] : halves[size_t(y * 9 + x)];
            return PixelToRGB(p, format, 0) >> 16;
        };
        EXPECT_GT(red(4, 4), red(3, 4)) << format;
        EXPECT_GT(red(3, 4), 0u) << format;
        for (int32_t y = 0; y < 9; y++)
            for (int32_t x = 0; x < 9; x++) {
                EXPECT_EQ(red(x, y), red(8 - x, y)) << format;
                EXPECT_EQ(red(x, y), red(x, 8 - y)) << format;
            }
    }
}

// The oracle's input: the header numbers, then the red channel row by row.
std::string PictureText(std::initializer_list<int32_t> header, const std::vector<uint32_t> &pixels) {
    std::ostringstream out;
    for (int32_t v : header)
        out << v << " ";
    for (uint32_t p : pixels)
        out << (p >> 16 & 0xFF) << " ";
    return out.str();
}

std::vector<int32_t> Numbers(const std::string &text) {
    std::istringstream in(text);
    std::vector<int32_t> v;
    for (int32_t n; in >> n;)
        v.push_back(n);
    return v;
}

// numpy's edge padding and its own sums: the taps as the blur builds them (three sub-samples per tap),
// then across and down with truncation after each pass; emboss as an n x n kernel.
constexpr const char *kConvolutionOracle = R"(
import sys, math
import numpy as np
v = [int(t) for t in open(sys.argv[1]).read().split()]
w, h, kind, n, sigma = v[0], v[1], chr(v[2]), v[3], v[4] / 1000.0
img = np.array(v[5:5 + w * h], dtype=np.float64).reshape(h, w)
half = n // 2
def clamp(a):
    return np.trunc(np.clip(a, 0, 255))
if kind == 'b':
    d = 3 * n // 2
    taps = np.zeros(n)
    for i in range(-d, d + 1):
        taps[(i + d) // 3] += math.exp(-i * i / (18 * sigma * sigma)) / (sigma * math.sqrt(2 * math.pi))
    taps /= taps.sum()
    p = np.pad(img, half, mode='edge')
    img = clamp(sum(taps[k] * p[half:half + h, k:k + w] for k in range(n)))
    p = np.pad(img, half, mode='edge')
    img = clamp(sum(taps[k] * p[k:k + h, half:half + w] for k in range(n)))
else:
    g = np.array([[math.exp(-(k * k + m * m) / (2 * sigma * sigma)) for m in range(-half, half + 1)]
                  for k in range(-half, half + 1)])
    kern = np.zeros((n, n))
    for k in range(n):
        kern[k][n - 1 - k] = -8 * g[k][n - 1 - k]
    kern[half][half] = 8 * g[half][half]
    kern /= kern.sum()
    p = np.pad(img, half, mode='edge')
    img = clamp(sum(kern[r][c] * p[r:r + h, c:c + w] for r in range(n) for c in range(n)))
print(' '.join(str(int(x)) for x in img.flatten()))
)";

TEST(BlurPixels, BlurAndEmbossAgreeWithNumpy) {
    // Rounding of the sums may differ in the last place, so truncation may differ by one.
    std::mt19937 rng(9);
    for (auto [kind, sigma] : {std::pair{CONVOLVE_BLUR, 1.0}, {CONVOLVE_BLUR, 2.5}, {CONVOLVE_EMBOSS, 1.0}}) {
        const int32_t w = 23, h = 17;
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (uint32_t &p : pixels)
            p = (rng() & 0xFF) << 16;
        int32_t n = kind == CONVOLVE_BLUR ? GaussianKernelSize(0, sigma) : GaussianKernelSize2D(0, sigma);
        std::string input = PictureText({w, h, kind, n, int32_t(sigma * 1000)}, pixels);
        convolutioninfo job = Job(pixels, w, h, kind, 0, sigma);
        BlurPixels(&job);
        int status = 0;
        std::vector<int32_t> want = Numbers(oracle::RunPython(kConvolutionOracle, input, &status));
        ASSERT_EQ(status, 0);
        ASSERT_EQ(want.size(), pixels.size());
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_NEAR(int32_t(pixels[i] >> 16), want[i], 1)
                << char(kind) << " sigma " << sigma << " at " << i;
    }
}

TEST(OilPaintPixels, KeepsWholePixelsOfTheMostCommonBrightness) {
    // A checkerboard of two colours: every pixel becomes one of them, fourth byte included.
    const uint32_t a = 0xAA102030, b = 0x55C0D0E0;
    std::vector<uint32_t> pixels(8 * 6);
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 8; x++)
            pixels[size_t(y * 8 + x)] = (x + y) % 2 ? b : a;
    oilpaintinfo job{pixels.data(), 8, 6, 8, PIXFMT_ARGB32, 0};
    OilPaintPixels32(&job);
    for (uint32_t p : pixels)
        EXPECT_TRUE(p == a || p == b) << std::hex << p;
    // In a 3 x 3 window of a checkerboard the colour of the centre's corners wins (five against four); the
    // window scans row by row, so a tie would go to the first colour reaching the count.
    EXPECT_EQ(pixels[1 * 8 + 1], a);
    EXPECT_EQ(pixels[1 * 8 + 2], b);
    // A lone bright pixel in a dark 16-bit field disappears; a majority survives.
    std::vector<uint16_t> field(5 * 5, 0x0841);
    field[12] = 0xFFFF;
    oilpaintinfo job16{field.data(), 5, 5, 5, PIXFMT_RGB565, 1};
    OilPaintPixels16(&job16);
    for (uint16_t p : field)
        EXPECT_EQ(p, 0x0841);
}

// Windows far wider than the picture: most of the window repeats the picture's border, and the filter
// finishes in a moment whatever the radius.
TEST(OilPaintPixels, AWindowBeyondThePictureCountsItsRepeatedBorder) {
    std::mt19937 random(7);
    std::vector<uint32_t> pixels(5 * 4);
    for (uint32_t &p : pixels)
        p = 0xFF000000u | (random() & 0x3F3F3F) * 3;  // few brightnesses, so that counts tie and compete
    const std::vector<uint32_t> source = pixels;
    // The window walked cell by cell: row by row of the padded picture, the first count to pass the most
    // so far chooses its pixel.
    const int32_t radius = 550, n = 2 * radius + 1, half = n / 2;
    auto brightness = [](uint32_t p) {
        return int32_t((p & 0xFF) * 0.114 + (p >> 8 & 0xFF) * 0.587 + (p >> 16 & 0xFF) * 0.299) & 0xFF;
    };
    std::vector<uint32_t> expected(pixels.size());
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 5; x++) {
            int32_t counts[256] = {}, most = 0;
            uint32_t chosen = 0;
            for (int32_t r = 0; r < n; r++)
                for (int32_t c = 0; c < n; c++) {
                    uint32_t v = source[size_t(std::clamp(y + r - half, 0, 3) * 5 + std::clamp(x + c - half, 0, 4))];
                    if (++counts[brightness(v)] > most) most = counts[brightness(v)], chosen = v;
                }
            expected[size_t(y * 5 + x)] = chosen;
        }
    oilpaintinfo job{pixels.data(), 5, 4, 5, PIXFMT_ARGB32, double(radius)};
    OilPaintPixels32(&job);
    EXPECT_EQ(pixels, expected);
    oilpaintinfo huge{pixels.data(), 5, 4, 5, PIXFMT_ARGB32, 1e6};
    OilPaintPixels32(&huge);
}

// The widest window, 65,535 cells square, over pictures of one and of two colours: one brightness fills
// more cells than a 32-bit count holds, and each pixel keeps the colour that covers most of its window.
TEST(OilPaintPixels, TheWidestWindowCountsPastThirtyTwoBits) {
    std::vector<uint32_t> plain(3 * 2, 0x336699u);
    oilpaintinfo one{plain.data(), 3, 2, 3, PIXFMT_ARGB32, 1e6};
    OilPaintPixels32(&one);
    EXPECT_EQ(plain, std::vector<uint32_t>(6, 0x336699u));
    std::vector<uint16_t> plain16(3 * 2, 0x1234);
    oilpaintinfo one16{plain16.data(), 3, 2, 3, PIXFMT_RGB565, 1e6};
    OilPaintPixels16(&one16);
    EXPECT_EQ(plain16, std::vector<uint16_t>(6, 0x1234));
    // Left 0x101010, right 0xE0E0E0: the left pixel's window holds one column more of the left colour.
    std::vector<uint32_t> pair = {0x101010u, 0xE0E0E0u};
    oilpaintinfo two{pair.data(), 2, 1, 2, PIXFMT_ARGB32, 1e6};
    OilPaintPixels32(&two);
    EXPECT_EQ(pair, (std::vector<uint32_t>{0x101010u, 0xE0E0E0u}));
}

TEST(BlurPixels, AKernelBeyondThePictureAveragesItsRepeatedBorders) {
    // Left half 200, right half 0: a kernel of 65,535 taps with a flat bell sees the first and the last
    // column about 32,000 times each, so every pixel comes out near their mean.
    std::vector<uint32_t> pixels(10 * 10);
    for (int32_t i = 0; i < 100; i++)
        pixels[size_t(i)] = i % 10 < 5 ? 0xC8C8C8 : 0;
    convolutioninfo job = Job(pixels, 10, 10, CONVOLVE_BLUR, 1e6, 1e6 / 3);
    BlurPixels(&job);
    for (uint32_t p : pixels)
        EXPECT_NEAR(int32_t(p & 0xFF), 100, 3) << std::hex << p;  // truncated after each pass
}

}  // namespace
}  // namespace qv
