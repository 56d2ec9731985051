// The distortion engine against numpy's least squares and ImageMagick's +distort, and its refusals.
#include "graphics/transform/distort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/drawjob.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"
#include "graphics/transform/gaussjordan.h"
#include "kernel/errorcodes.h"
#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A picture with smooth gradients and hard edges: 0xRRGGBB per pixel.
uint32_t PatternColour(int32_t x, int32_t y) {
    uint32_t r = uint32_t(x * 6) & 0xFF, g = uint32_t(y * 8) & 0xFF, b = ((x / 5 + y / 5) % 2) * 200;
    return r << 16 | g << 8 | b;
}

// A source triple; the planes are made on request and freed with it.
struct triple {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width, height;
    triple(int32_t w, int32_t h, bool withmask, bool withalpha) : width(w), height(h) {
        bitmap = AllocPixelBitMap(w, h, 0, nullptr);
        scopedlock lock(bitmap, 0);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                StorePixel(lock.info, x, y, RGBToPixel(PatternColour(x, y), lock.info.pixelformat, 0));
        if (withmask) {
            mask = AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0);
            FillMaskRect(mask, 0, 0, w, h, MASKVANILLACOPY);
        }
        if (withalpha) {
            alpha = AllocAlphaBitMap(w, h, 1, nullptr, 0);
            FillAlphaRect(alpha, 0, 0, w, h, 255);
        }
    }
    ~triple() {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
    }
};

// What DistortBitmaps returned, freed with it.
struct distorted {
    int32_t error = -1;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    distorted(const triple &t, int32_t kind, const std::vector<double> &args, int32_t smooth) {
        error = DistortBitmaps(t.bitmap, t.mask, t.alpha, t.width, t.height, kind, int32_t(args.size()),
                               args.data(), smooth, &bitmap, &mask, &alpha, &width, &height);
    }
    ~distorted() {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
    }
    // 0xAARRGGBB of output pixel (x, y); a mask gives alpha 0 or 255.
    uint32_t Pixel(int32_t x, int32_t y) const {
        scopedlock lock(bitmap, LOCKF_READ);
        uint32_t colour = PixelToRGB(LoadPixel(lock.info, x, y), lock.info.pixelformat, 0);
        uint32_t a = 255;
        if (alpha) a = GetPlane(alpha).pixels[y * GetPlane(alpha).bytesperrow + x];
        if (mask) {
            planeinfo m = GetPlane(mask);
            a = m.pixels[y * m.bytesperrow + x / 8] & (0x80 >> (x & 7)) ? 255 : 0;
        }
        return a << 24 | colour;
    }
};

// The 16 numbers of a perspective that moves the corners of a w x h source to the given targets.
std::vector<double> PerspectiveArgs(int32_t w, int32_t h, const std::vector<double> &targets) {
    const double corners[8] = {0, 0, double(w), 0, double(w), double(h), 0, double(h)};
    std::vector<double> args;
    for (int i = 0; i < 4; i++)
        args.insert(args.end(), {corners[2 * i], corners[2 * i + 1], targets[2 * i], targets[2 * i + 1]});
    return args;
}

const char *const kLeastSquares = R"(
import sys, numpy as np
for line in open(sys.argv[1]):
    n = [float(t) for t in line.split()]
    rows, values = [], []
    for p in range(4):
        u, v, x, y = n[4 * p:4 * p + 4]
        rows += [[x, y, 1, 0, 0, 0, -x * u, -y * u], [0, 0, 0, x, y, 1, -x * v, -y * v]]
        values += [u, v]
    c = np.linalg.lstsq(np.array(rows), np.array(values), rcond=None)[0]
    print(' '.join(repr(v) for v in c))
)";

TEST(Distort, PerspectiveCoefficientsAreTheLeastSquaresFit) {
    const std::vector<std::vector<double>> targets = {
        {3, 2, 35, 5, 38, 28, 1, 33},
        {0, 0, 40, 0, 40, 30, 0, 30},
        {-10.5, 4.25, 52, -3, 44.75, 41, 2, 26.5},
        {10, 0, 30, 0, 40, 30, 0, 30},
    };
    std::ostringstream input;
    input.precision(17);
    for (const auto &t : targets) {
        for (double v : PerspectiveArgs(40, 30, t))
            input << v << ' ';
        input << '\n';
    }
    int status;
    std::istringstream want(oracle::RunPython(kLeastSquares, input.str(), &status));
    ASSERT_EQ(status, 0);
    for (const auto &t : targets) {
        std::vector<double> args = PerspectiveArgs(40, 30, t);
        distortjobinfo job{};
        job.kind = DISTORT_PERSPECTIVE, job.argcount = 16, job.args = args.data();
        job.source.width = 40, job.source.height = 30;
        SetupDistortion(&job);
        ASSERT_EQ(job.error, 0);
        for (int i = 0; i < 8; i++) {
            double c;
            ASSERT_TRUE(want >> c);
            EXPECT_NEAR(job.coefficients[i], c, 1e-9) << "coefficient " << i << " of target set " << t[0];
        }
        FreeDistortion(&job);
    }
}

const char *const kSolve = R"(
import sys, numpy as np
n = [float(t) for t in open(sys.argv[1]).read().split()]
m = np.array(n[:25]).reshape(5, 5)
b = np.array(n[25:]).reshape(2, 5)
print(' '.join(repr(v) for v in np.linalg.solve(m, b.T).T.flatten()))
print(' '.join(repr(v) for v in np.linalg.inv(m).flatten()))
)";

// Full pivoting swaps rows; the inverse left in the matrix must come back with its columns in order.
TEST(Distort, GaussJordanSolvesAndLeavesTheInverse) {
    double **m = AllocDoubleMatrix(5, 5), **b = AllocDoubleMatrix(2, 5);
    std::ostringstream input;
    input.precision(17);
    uint32_t seed = 7;
    auto next = [&seed] { return double((seed = seed * 1103515245 + 12345) >> 16 & 0x7FFF) / 1000 - 16; };
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
            input << (m[i][j] = next()) << ' ';
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 5; i++)
            input << (b[k][i] = next()) << ' ';
    int status;
    std::istringstream want(oracle::RunPython(kSolve, input.str(), &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(SolveGaussJordan(m, b, 5, 2), 1);
    double v;
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 5; i++) {
            ASSERT_TRUE(want >> v);
            EXPECT_NEAR(b[k][i], v, 1e-9);
        }
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            ASSERT_TRUE(want >> v);
            EXPECT_NEAR(m[i][j], v, 1e-9);
        }
    FreeDoubleMatrix(m, 5);
    FreeDoubleMatrix(b, 2);
}

// The source written for ImageMagick: a binary PPM (no alpha: IM treats it as opaque).
std::string WritePpm(const triple &t) {
    std::string data = "P6\n" + std::to_string(t.width) + " " + std::to_string(t.height) + "\n255\n";
    for (int32_t y = 0; y < t.height; y++) {
        for (int32_t x = 0; x < t.width; x++) {
            uint32_t c = PatternColour(x, y);
            data += char(c >> 16), data += char(c >> 8), data += char(c);
        }
    }
    return data;
}

// A perspective matches ImageMagick's +distort Perspective (transparent outside the source) in size and
// offset exactly, and its smooth rendering within a small mean difference. Both filters are elliptical
// weighted averages, but ours is a Gaussian (1/16 at the ellipse border) and theirs a cylindrical cubic;
// at the edges ours counts pixels outside the picture as black, so partly covered pixels come out darker
// than theirs, which weigh colours by alpha.
TEST(Distort, PerspectiveAgreesWithImageMagick) {
    triple source(40, 30, false, false);
    oracle::TempFile ppm(WritePpm(source));
    const std::vector<std::vector<double>> targets = {
        {3, 2, 35, 5, 38, 28, 1, 33},
        {-10.5, 4.25, 52, -3, 44.75, 41, 2, 26.5},
        {12, 0, 28, 0, 40, 30, 0, 30},
        {0, 0, 80, 10, 80, 50, 0, 60},
    };
    for (const auto &t : targets) {
        std::vector<double> args = PerspectiveArgs(40, 30, t);
        std::string points;
        for (double v : args)
            points += std::to_string(v) + " ";
        const std::string distort = "/usr/bin/convert " + ppm.Path() +
                                    " -virtual-pixel transparent +distort Perspective '" + points + "'";
        int status;
        std::istringstream geometry(oracle::RunCommand(distort + " -format '%w %h %X %Y' info:", &status));
        ASSERT_EQ(status, 0);
        int32_t w, h, x, y;
        ASSERT_TRUE(geometry >> w >> h >> x >> y);
        const std::string raw = oracle::RunCommand(distort + " -depth 8 rgba:-", &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(raw.size(), size_t(w) * h * 4);

        distortjobinfo job{};
        job.kind = DISTORT_PERSPECTIVE, job.argcount = 16, job.args = args.data();
        job.source.width = 40, job.source.height = 30;
        SetupDistortion(&job);
        ASSERT_EQ(job.error, 0);
        EXPECT_EQ(job.outx, x) << t[0];
        EXPECT_EQ(job.outy, y) << t[0];
        FreeDistortion(&job);
        distorted out(source, DISTORT_PERSPECTIVE, args, 1);
        ASSERT_EQ(out.error, 0);
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        // All channels of all pixels; the colour where both are opaque; the alpha of all pixels.
        double all = 0, interior = 0, alpha = 0;
        int32_t opaque = 0;
        for (int32_t j = 0; j < h; j++) {
            for (int32_t i = 0; i < w; i++) {
                const uint32_t ours = out.Pixel(i, j);
                const auto *theirs = reinterpret_cast<const uint8_t *>(raw.data()) + (size_t(j) * w + i) * 4;
                const int32_t channels[4] = {int32_t(ours >> 16 & 0xFF), int32_t(ours >> 8 & 0xFF),
                                             int32_t(ours & 0xFF), int32_t(ours >> 24)};
                double colour = 0;
                for (int c = 0; c < 3; c++)
                    colour += std::abs(channels[c] - theirs[c]);
                all += colour + std::abs(channels[3] - theirs[3]);
                alpha += std::abs(channels[3] - theirs[3]);
                if (channels[3] == 255 && theirs[3] == 255) interior += colour, opaque++;
            }
        }
        all /= double(w) * h * 4, alpha /= double(w) * h, interior /= double(opaque) * 3;
        std::printf(
            "perspective to %g, %g ...: mean absolute difference %.2f (opaque colour %.2f, alpha %.2f)\n",
            t[2], t[3], all, interior, alpha);
        EXPECT_LT(interior, 4.0) << t[2];
        EXPECT_LT(alpha, 4.0) << t[2];
        EXPECT_LT(all, 10.0) << t[2];
    }
}

struct geometrycase {
    int32_t kind;
    const char *method;
    std::vector<double> args;
};

// Arc and polar outputs have ImageMagick's size and offset for the same numbers.
TEST(Distort, ArcAndPolarGeometryAgreesWithImageMagick) {
    triple source(40, 30, false, false);
    oracle::TempFile ppm(WritePpm(source));
    const std::vector<geometrycase> cases = {
        {DISTORT_ARC, "Arc", {60}},
        {DISTORT_ARC, "Arc", {120, 45}},
        {DISTORT_ARC, "Arc", {90, 0, 40}},
        {DISTORT_ARC, "Arc", {90, 0, 40, 10}},
        {DISTORT_POLAR, "Polar", {0}},
        {DISTORT_POLAR, "Polar", {20, 5}},
        {DISTORT_POLAR, "Polar", {20, 5, 10, 10, -90, 90}},
    };
    for (const geometrycase &c : cases) {
        std::string numbers;
        for (double v : c.args)
            numbers += std::to_string(v) + " ";
        int status;
        std::istringstream geometry(oracle::RunCommand("/usr/bin/convert " + ppm.Path() + " +distort " +
                                                           c.method + " '" + numbers +
                                                           "' -format '%w %h %X %Y' info:",
                                                       &status));
        ASSERT_EQ(status, 0);
        int32_t w, h, x, y;
        ASSERT_TRUE(geometry >> w >> h >> x >> y);
        distortjobinfo job{};
        job.kind = c.kind, job.argcount = int32_t(c.args.size()), job.args = c.args.data();
        job.source.width = 40, job.source.height = 30;
        SetupDistortion(&job);
        ASSERT_EQ(job.error, 0) << c.method << " " << numbers;
        EXPECT_EQ(job.outwidth, w) << c.method << " " << numbers;
        EXPECT_EQ(job.outheight, h) << c.method << " " << numbers;
        EXPECT_EQ(job.outx, x) << c.method << " " << numbers;
        EXPECT_EQ(job.outy, y) << c.method << " " << numbers;
        FreeDistortion(&job);
    }
}

struct refusal {
    const char *name;
    int32_t kind;
    std::vector<double> args;
    int32_t width, height;
};

// Refused arguments, unsolvable systems, the two divisions by zero and outputs beyond the bitmap limits
// all give ERR_WRONGUSAGE, with nothing handed out.
TEST(Distort, RefusalsGiveWrongUsage) {
    const std::vector<refusal> cases = {
        {"polar with three numbers", DISTORT_POLAR, {10, 2, 3}, 20, 20},
        {"polar with seven numbers", DISTORT_POLAR, {10, 2, 3, 4, 5, 6, 7}, 20, 20},
        {"polar inner radius above outer", DISTORT_POLAR, {5, 8}, 20, 20},
        {"barrel with three numbers", DISTORT_BARREL, {0.1, 0.2, 0.3}, 20, 20},
        {"barrel with five numbers", DISTORT_BARREL, {0.1, 0.2, 0.3, 5, 5}, 20, 20},
        {"barrel with seven numbers", DISTORT_BARREL, {0.1, 0.2, 0.3, 0.4, 5, 5, 1}, 20, 20},
        {"barrel with nine numbers", DISTORT_BARREL, {0.1, 0.2, 0.3, 0.4, 0, 0, 0, 1, 5}, 20, 20},
        {"perspective targets all at 0, 0", DISTORT_PERSPECTIVE,
         PerspectiveArgs(20, 20, {0, 0, 0, 0, 0, 0, 0, 0}), 20, 20},
        {"perspective with 15 numbers", DISTORT_PERSPECTIVE, std::vector<double>(15, 1.0), 20, 20},
        // u = 1 / (1 - 2x), v = -1: solved exactly, but its linear part c0 c4 - c3 c1 is exactly 0.
        {"perspective without an inverse",
         DISTORT_PERSPECTIVE,
         {1, -1, 0, 0, -1, -1, 1, 0, -1, -1, 1, 1, 1, -1, 0, 1},
         20,
         20},
        {"arc of a one-row picture", DISTORT_ARC, {}, 20, 1},
        {"arc of no angle", DISTORT_ARC, {0}, 20, 20},
        {"arc with five numbers", DISTORT_ARC, {60, 0, 30, 20, 1}, 20, 20},
        {"perspective with a NaN", DISTORT_PERSPECTIVE,
         PerspectiveArgs(20, 20, {0, 0, kNaN, 0, 20, 20, 0, 20}), 20, 20},
        {"perspective with an infinity", DISTORT_PERSPECTIVE,
         PerspectiveArgs(20, 20, {0, 0, kInf, 0, 20, 20, 0, 20}), 20, 20},
        {"perspective too large", DISTORT_PERSPECTIVE,
         PerspectiveArgs(20, 20, {0, 0, 1e6, 0, 1e6, 1e6, 0, 1e6}), 20, 20},
        {"perspective of 2e9 x 2e9 pixels", DISTORT_PERSPECTIVE,
         PerspectiveArgs(20, 20, {0, 0, 2e9, 0, 2e9, 2e9, 0, 2e9}), 20, 20},
        {"perspective offset beyond 32 bits", DISTORT_PERSPECTIVE,
         PerspectiveArgs(20, 20, {3e9, 0, 3e9 + 20, 0, 3e9 + 20, 20, 3e9, 20}), 20, 20},
        {"polar radius too large", DISTORT_POLAR, {1e300}, 20, 20},
        {"polar centre not a number", DISTORT_POLAR, {10, 0, kNaN, 5}, 20, 20},
        {"arc of an infinite angle", DISTORT_ARC, {kInf}, 20, 20},
        {"unknown kind", 5, {}, 20, 20},
    };
    for (const refusal &c : cases) {
        triple source(c.width, c.height, false, false);
        distorted out(source, c.kind, c.args, 1);
        EXPECT_EQ(out.error, ERR_WRONGUSAGE) << c.name;
        EXPECT_EQ(out.bitmap, nullptr) << c.name;
    }
}

struct companion {
    const char *name;
    bool sourcemask, sourcealpha;
    int32_t smooth;
    bool wantmask;
};

// The output's one companion plane follows the source's and the smooth flag; smoothing a plain source
// gives soft edges.
TEST(Distort, CompanionPlaneFollowsSourceAndSmoothing) {
    const std::vector<companion> cases = {
        {"plain, nearest", false, false, 0, true}, {"plain, smooth", false, false, 1, false},
        {"mask, nearest", true, false, 0, true},   {"mask, smooth", true, false, 1, true},
        {"alpha, nearest", false, true, 0, false}, {"alpha, smooth", false, true, 1, false},
    };
    const std::vector<double> args = PerspectiveArgs(40, 30, {3, 2, 35, 5, 38, 28, 1, 33});
    for (const companion &c : cases) {
        triple source(40, 30, c.sourcemask, c.sourcealpha);
        distorted out(source, DISTORT_PERSPECTIVE, args, c.smooth);
        ASSERT_EQ(out.error, 0) << c.name;
        EXPECT_EQ(out.mask != nullptr, c.wantmask) << c.name;
        EXPECT_EQ(out.alpha != nullptr, !c.wantmask) << c.name;
        int32_t soft = 0, opaque = 0, clear = 0;
        for (int32_t y = 0; y < out.height; y++) {
            for (int32_t x = 0; x < out.width; x++) {
                uint32_t a = out.Pixel(x, y) >> 24;
                soft += a > 0 && a < 255, opaque += a == 255, clear += a == 0;
            }
        }
        EXPECT_GT(opaque, 0) << c.name;
        EXPECT_GT(clear, 0) << c.name;
        if (!c.smooth) {
            EXPECT_EQ(soft, 0) << c.name;
        } else if (!c.wantmask) {
            EXPECT_GT(soft, 0) << c.name;
        }
    }
}

// Past the horizon the plane folds back onto the picture; the engine leaves that part transparent. These
// crossed targets put a folded copy of the picture inside the output box.
TEST(Distort, BeyondTheHorizonStaysTransparent) {
    const std::vector<double> args = PerspectiveArgs(40, 30, {46, 51, 85, 113, -16, 0, 95, 112});
    distortjobinfo job{};
    job.kind = DISTORT_PERSPECTIVE, job.argcount = 16, job.args = args.data();
    job.source.width = 40, job.source.height = 30;
    SetupDistortion(&job);
    ASSERT_EQ(job.error, 0);
    triple source(40, 30, false, false);
    for (int32_t smooth : {0, 1}) {
        distorted out(source, DISTORT_PERSPECTIVE, args, smooth);
        ASSERT_EQ(out.error, 0);
        ASSERT_EQ(out.width, job.outwidth);
        const double *c = job.coefficients;
        int32_t folded = 0, drawn = 0;
        for (int32_t y = 0; y < out.height; y++) {
            for (int32_t x = 0; x < out.width; x++) {
                const double px = x + job.outx + 0.5, py = y + job.outy + 0.5;
                const double t = c[6] * px + c[7] * py + 1;
                const double u = (c[0] * px + c[1] * py + c[2]) / t, v = (c[3] * px + c[4] * py + c[5]) / t;
                const bool inside = u >= 0 && u < 40 && v >= 0 && v < 30;
                if (c[8] * t < -std::max(std::fabs(c[6]), std::fabs(c[7])) && inside) {
                    folded++;
                    ASSERT_EQ(out.Pixel(x, y), 0u) << smooth << ": " << x << ", " << y;
                }
                drawn += c[8] * t > 0 && inside && out.Pixel(x, y) >> 24 == 255;
            }
        }
        EXPECT_GT(folded, 100) << smooth;
        EXPECT_GT(drawn, 100) << smooth;
    }
    FreeDistortion(&job);
}

// The identity barrel maps every pixel centre onto itself: nearest and bilinear both copy the source, and
// with an even size the pixel on the distortion centre samples the source centre.
TEST(Distort, IdentityBarrelCopies) {
    for (int32_t smooth : {0, 1}) {
        triple source(16, 12, false, true);
        distorted out(source, DISTORT_BARREL, {0, 0, 0, 1}, smooth);
        ASSERT_EQ(out.error, 0);
        ASSERT_EQ(out.width, 16);
        ASSERT_EQ(out.height, 12);
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 16; x++)
                ASSERT_EQ(out.Pixel(x, y), 0xFF000000 | PatternColour(x, y))
                    << smooth << ": " << x << ", " << y;
    }
    // A strong barrel still samples the source centre at the centre pixel (7, 5): (7.5, 5.5) is the centre.
    triple source(16, 12, false, false);
    distorted out(source, DISTORT_BARREL, {0.5, 0.3, 0.2, 0.1}, 0);
    ASSERT_EQ(out.error, 0);
    EXPECT_EQ(out.Pixel(7, 5), 0xFF000000 | PatternColour(7, 5));
}

// Polar without numbers: a square around the output's origin, twice the largest radius that fits.
TEST(Distort, PolarWithoutNumbersIsCentredOnTheOrigin) {
    distortjobinfo job{};
    job.kind = DISTORT_POLAR;
    job.source.width = 40, job.source.height = 30;
    SetupDistortion(&job);
    ASSERT_EQ(job.error, 0);
    EXPECT_EQ(job.outx, -16);
    EXPECT_EQ(job.outy, -16);
    EXPECT_EQ(job.outwidth, 32);
    EXPECT_EQ(job.outheight, 32);
    FreeDistortion(&job);
}

// Numbers from applets can be anything: no sample position that is not finite is read, and the mapping
// stays defined. Each kind with NaN, infinite and huge numbers either refuses or renders.
TEST(Distort, NonFiniteNumbersNeverCrash) {
    const double wild[] = {kNaN, kInf, -kInf, 1e308, -1e308, 1e-308, 0};
    triple source(9, 7, true, false);
    for (int32_t kind : {DISTORT_PERSPECTIVE, DISTORT_ARC, DISTORT_POLAR, DISTORT_BARREL}) {
        for (double w : wild) {
            for (int32_t slot = 0; slot < 4; slot++) {
                std::vector<double> args = kind == DISTORT_PERSPECTIVE
                                               ? PerspectiveArgs(9, 7, {0, 0, 9, 1, 8, 7, 1, 6})
                                               : std::vector<double>{30, 10, 20, 5};
                args[kind == DISTORT_PERSPECTIVE ? 2 + 4 * slot : slot] = w;
                for (int32_t smooth : {0, 1}) {
                    distorted out(source, kind, args, smooth);
                    EXPECT_TRUE(out.error == 0 || out.error == ERR_WRONGUSAGE) << kind << " " << w;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qv
