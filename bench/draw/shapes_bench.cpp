// The shape renderer's drawing work beside cairo doing the same, all inside 1024 x 1024: 10,000 random
// anti-aliased filled polygons and circles (the coverage fill and the ellipse coverage), and on their own
// 200 anti-aliased filled circles, 500 anti-aliased lines 5 pixels thick and 200 plain filled pentagons
// (the polygon rasteriser). The ratios (ours / cairo) are printed after the runs.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/polygonraster.h"
#include "draw/vector/vectorengine.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/maskplane.h"

namespace {

// Draws generated shapes with the qv renderers and with cairo, in four pairs of jobs whose time
// ratios main prints. The two sides of a pair take their shapes from the same generator, which
// uses plain arithmetic or a fixed seed. The coverage jobs set up the draw tables before their
// loop and free them after it, and write each shape into a small plane of its own box. The line
// and pentagon jobs rasterise into one bitmap of full size, and cairo draws on the full surface of
// a canvas.
constexpr int kSize = 1024;
constexpr double kPi = 3.14159265358979323846;

// x and y are the top left corner of the circle's box, so the cairo side adds r to reach the
// centre. In randomshape they are the centre itself.
struct circle {
    int x, y, r;
};
struct segment {
    int x1, y1, x2, y2;
};

// i % 40 runs five times through 0 to 39, so each radius from 10 to 49 comes up five times.
std::vector<circle> Circles() {
    std::vector<circle> c;
    for (int i = 0; i < 200; i++)
        c.push_back({60 + (i * 37) % 900, 60 + (i * 91) % 900, 10 + i % 40});
    return c;
}

// Coordinates stay within 10 to 1009, which leaves room at the edges for the thickness. Segment 1
// runs from (63, 107) to (81, 39); segment 0 has no length, as both its ends are (10, 10).
std::vector<segment> Segments() {
    std::vector<segment> s;
    for (int i = 0; i < 500; i++)
        s.push_back({10 + (i * 53) % 1000, 10 + (i * 97) % 1000, 10 + (i * 71) % 1000, 10 + (i * 29) % 1000});
    return s;
}

// Pentagon i of radius 40 as (x, y) pairs, closed.
std::vector<int32_t> Pentagon(int i) {
    std::vector<int32_t> p;
    // k % 5 brings the sixth point back to the first, so a pentagon is 6 points, the count passed
    // to RasterizePolygon. Pentagon 0 starts and ends at (90, 50).
    for (int k = 0; k <= 5; k++) {
        const double a = 2 * kPi * (k % 5) / 5;
        p.push_back(50 + (i * 41) % 920 + static_cast<int32_t>(std::lround(40 * std::cos(a))));
        p.push_back(50 + (i * 67) % 920 + static_cast<int32_t>(std::lround(40 * std::sin(a))));
    }
    return p;
}

// 10,000 random shapes, the same every run: circles of radius 3 to 40, and polygons of 3 to 8 corners
// within such a radius, each in its own box.
struct randomshape {
    bool circle;
    int x, y, r;
    std::vector<int32_t> points;  // polygons: closed, relative to the box at (x - r, y - r)
};

std::vector<randomshape> RandomShapes() {
    // The seed fixes the generator's numbers, but the mapping to a range is left to the standard
    // library, so another library may give other shapes. Adding, removing or reordering a pick
    // changes the shapes that follow.
    std::mt19937 random(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<randomshape> shapes;
    for (int i = 0; i < 10000; i++) {
        randomshape s{pick(0, 1) == 0, 0, 0, pick(3, 40), {}};
        // Keeps the whole box on the surface: with r = 40 the centre lies from 40 to 983 and the
        // box within 0 to 1023.
        s.x = pick(s.r, kSize - 1 - s.r), s.y = pick(s.r, kSize - 1 - s.r);
        if (!s.circle) {
            const int corners = pick(3, 8);
            for (int k = 0; k <= corners; k++) {
                const double a = 2 * kPi * (k % corners) / corners + pick(0, 99) / 400.0;
                // Between half of r and all of it, so that with s.r added a coordinate lies from 0
                // to 2 * r, inside the box. With r = 40 and a pick of 25 the corner is 30 pixels
                // from the centre.
                const double radius = s.r * (0.5 + pick(0, 50) / 100.0);
                s.points.push_back(s.r + static_cast<int32_t>(std::lround(radius * std::cos(a))));
                s.points.push_back(s.r + static_cast<int32_t>(std::lround(radius * std::sin(a))));
            }
        }
        shapes.push_back(std::move(s));
    }
    return shapes;
}

// A cairo surface of the bench's size with its context, anti-aliased as asked.
struct canvas {
    // Must stay declared before cr: members are initialised in this order, and cr is created from
    // the surface.
    cairo_surface_t *surface;
    cairo_t *cr;
    canvas(cairo_format_t format, cairo_antialias_t antialias)
        : surface(cairo_image_surface_create(format, kSize, kSize)), cr(cairo_create(surface)) {
        cairo_set_antialias(cr, antialias);
    }
    ~canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Called at the end of an iteration, so that drawing cairo may have put off is counted in it,
    // and the compiler can't drop the writes.
    void Finish() {
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
};

// A filled anti-aliased circle of radius r into a zeroed plane of its box.
void CircleCoverage(uint8_t *plane, int32_t radius) {
    // The centre pixel plus radius on either side: radius 10 gives 21 x 21, packed into the first
    // 441 bytes of the plane.
    const int32_t side = 2 * radius + 1;
    // The plane is used again for circles of other sizes, whose bytes would otherwise remain in
    // this box.
    std::memset(plane, 0, size_t(side) * side);
    qv::shapecoverageinfo r{};
    r.buffer = plane, r.modulo = side, r.resultwidth = side, r.resultheight = side;
    r.type = qv::SHAPE_CIRCLE, r.xradius = r.yradius = radius, r.endangle = 360, r.clockwise = 1;
    r.filled = 1, r.linewidth = 1;
    qv::RenderEllipseCoverage(&r);
}

// Only the radius is used: each circle is rendered at the start of the same plane, over the one
// before, and is not placed at x and y.
void BM_ShapeCircles(benchmark::State &state) {
    qv::InitDrawTables(nullptr);
    const auto circles = Circles();
    std::vector<uint8_t> plane(size_t(kSize) * kSize);
    for (auto _ : state) {
        for (const circle &c : circles)
            CircleCoverage(plane.data(), c.r);
        benchmark::ClobberMemory();
    }
    qv::FreeDrawTables(nullptr);
}

void BM_ShapeRandomAA(benchmark::State &state) {
    qv::InitDrawTables(nullptr);
    const auto shapes = RandomShapes();
    std::vector<uint8_t> plane(size_t(kSize) * kSize);
    for (auto _ : state) {
        for (const randomshape &s : shapes) {
            const int32_t side = 2 * s.r + 1;
            if (!s.circle) {
                // The coverage bitmap is handed back for the caller to free, so its allocation and
                // release are part of the time measured.
                qv::bitmapinfo *coverage = qv::FillAntialiasedCoverage(
                    s.points.data(), static_cast<int32_t>(s.points.size() / 2), side, side);
                qv::FreeAlphaBitMap(coverage);
                continue;
            }
            CircleCoverage(plane.data(), s.r);
        }
        benchmark::ClobberMemory();
    }
    qv::FreeDrawTables(nullptr);
}

void BM_CairoRandomAA(benchmark::State &state) {
    canvas c8(CAIRO_FORMAT_A8, CAIRO_ANTIALIAS_GRAY);
    cairo_t *cr = c8.cr;
    const auto shapes = RandomShapes();
    for (auto _ : state) {
        for (const randomshape &s : shapes) {
            if (s.circle) {
                // Whole coordinates in cairo lie on the corners of pixels; the added 0.5 moves the
                // centre to the middle of one.
                cairo_arc(cr, s.x + 0.5, s.y + 0.5, s.r, 0, 2 * kPi);
            } else {
                // The points are relative to the box, so its corner is added back. The first pair
                // starts the path and the others extend it.
                for (size_t k = 0; k < s.points.size(); k += 2)
                    (k ? cairo_line_to : cairo_move_to)(cr, s.x - s.r + s.points[k] + 0.5,
                                                        s.y - s.r + s.points[k + 1] + 0.5);
            }
            // Filling also clears the path, so the next shape isn't joined to this one.
            cairo_fill(cr);
        }
        c8.Finish();
    }
}

void BM_CairoCircles(benchmark::State &state) {
    canvas c8(CAIRO_FORMAT_A8, CAIRO_ANTIALIAS_GRAY);
    cairo_t *cr = c8.cr;
    const auto circles = Circles();
    for (auto _ : state) {
        for (const circle &c : circles) {
            cairo_arc(cr, c.x + c.r + 0.5, c.y + c.r + 0.5, c.r, 0, 2 * kPi);
            cairo_fill(cr);
        }
        c8.Finish();
    }
}

void BM_ShapeLines(benchmark::State &state) {
    qv::bitmapinfo *target = qv::AllocPixelBitMap(kSize, kSize, 0, nullptr);
    qv::bitmapinfo *alpha = qv::AllocAlphaBitMap(kSize, kSize, 1, nullptr, 0);
    if (!target || !alpha) state.SkipWithError("no bitmaps");
    const auto segments = Segments();
    for (auto _ : state) {
        for (const segment &s : segments) {
            // The line's box grown by the thickness and the anti-aliasing margin, as the line renderer
            // makes it.
            const int32_t x = std::min(s.x1, s.x2) - 4, y = std::min(s.y1, s.y2) - 4;
            // The box reaches 4 pixels before the lower end and 6 past the higher. Segment 1 spans
            // x 63 to 81, so x is 59 and w is 29, covering 59 to 87.
            const int32_t w = std::abs(s.x2 - s.x1) + 11, h = std::abs(s.y2 - s.y1) + 11;
            const int32_t points[4] = {s.x1 - x, s.y1 - y, s.x2 - x, s.y2 - y};
            qv::RasterizePolygon(x, y, w, h, target, points, 2, 0xFF8000, 0, qv::MASKVISIBLE, 0, nullptr,
                                 alpha, nullptr, nullptr, 1, 5, 1, 1, 0, 0, 0, 0);
        }
        benchmark::ClobberMemory();
    }
    qv::FreeAlphaBitMap(alpha);
    qv::FreePixelBitMap(target);
}

void BM_CairoLines(benchmark::State &state) {
    canvas c32(CAIRO_FORMAT_ARGB32, CAIRO_ANTIALIAS_GRAY);
    cairo_t *cr = c32.cr;
    cairo_set_line_width(cr, 5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The same orange as 0xFF8000 in BM_ShapeLines.
    cairo_set_source_rgb(cr, 1, 0.5, 0);
    const auto segments = Segments();
    for (auto _ : state) {
        for (const segment &s : segments) {
            cairo_move_to(cr, s.x1 + 0.5, s.y1 + 0.5);
            cairo_line_to(cr, s.x2 + 0.5, s.y2 + 0.5);
            cairo_stroke(cr);
        }
        c32.Finish();
    }
}

// Each pentagon is rasterised in its own box, as the shape renderer draws a polygon's outline.
void BM_ShapePolygons(benchmark::State &state) {
    qv::bitmapinfo *target = qv::AllocPixelBitMap(kSize, kSize, 0, nullptr);
    if (!target) state.SkipWithError("no bitmap");
    struct boxed {
        std::vector<int32_t> points;
        int32_t x, y, w, h;
    };
    std::vector<boxed> polygons;
    for (int i = 0; i < 200; i++) {
        // The box starts inside out, with its least corner at kSize and its greatest at 0, so the
        // first point replaces both.
        boxed b{Pentagon(i), kSize, kSize, 0, 0};
        int32_t x1 = 0, y1 = 0;
        for (size_t k = 0; k < b.points.size(); k += 2) {
            b.x = std::min(b.x, b.points[k]), b.y = std::min(b.y, b.points[k + 1]);
            x1 = std::max(x1, b.points[k]), y1 = std::max(y1, b.points[k + 1]);
        }
        // A second pass, since the corner is known only once all points have been seen.
        for (size_t k = 0; k < b.points.size(); k += 2)
            b.points[k] -= b.x, b.points[k + 1] -= b.y;
        // Both edges count, hence the 1: pentagon 0 spans x 18 to 90 and y 12 to 88, so its box is
        // 73 x 77.
        b.w = x1 - b.x + 1, b.h = y1 - b.y + 1;
        polygons.push_back(b);
    }
    for (auto _ : state) {
        for (const boxed &p : polygons)
            qv::RasterizePolygon(p.x, p.y, p.w, p.h, target, p.points.data(), 6, 0x3366CC, 0, qv::MASKVISIBLE,
                                 1, nullptr, nullptr, nullptr, nullptr, 0, 1, 0, 1, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    qv::FreePixelBitMap(target);
}

void BM_CairoPolygons(benchmark::State &state) {
    // No anti-aliasing, to match the plain fill of BM_ShapePolygons.
    canvas c32(CAIRO_FORMAT_ARGB32, CAIRO_ANTIALIAS_NONE);
    cairo_t *cr = c32.cr;
    // 0x3366CC as fractions of 255: 51, 102 and 204 give 0.2, 0.4 and 0.8.
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    for (auto _ : state) {
        for (int i = 0; i < 200; i++) {
            const auto p = Pentagon(i);
            for (size_t k = 0; k < p.size(); k += 2)
                (k ? cairo_line_to : cairo_move_to)(cr, p[k] + 0.5, p[k + 1] + 0.5);
            cairo_fill(cr);
        }
        c32.Finish();
    }
}

BENCHMARK(BM_ShapeRandomAA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoRandomAA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapePolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoPolygons)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names are those of the functions registered above, so renaming one means changing its
    // string here too.
    reporter.PrintRatio("BM_ShapeRandomAA", "BM_CairoRandomAA");
    reporter.PrintRatio("BM_ShapeCircles", "BM_CairoCircles");
    reporter.PrintRatio("BM_ShapeLines", "BM_CairoLines");
    reporter.PrintRatio("BM_ShapePolygons", "BM_CairoPolygons");
    benchmark::Shutdown();
    return 0;
}
