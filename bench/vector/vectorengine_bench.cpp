// Filling and stroking (width 3, round joins) a 1,000-point star and 200 circles into a 1024 x 1024
// coverage plane with the built-in vector engine, beside cairo doing the same into an A8 image surface
// with its grey anti-aliasing; the ratios (engine time / cairo time) are printed after the runs.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "draw/fonts/inbuiltfont.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/vectorengine.h"
#include "draw/vector/vectorpath.h"

namespace {

constexpr int kSize = 1024;
constexpr double kPi = 3.14159265358979323846;

struct shapes {
    std::vector<double> star;     // x, y pairs
    std::vector<double> circles;  // x, y, radius triples
    shapes() {
        for (int i = 0; i < 1000; i++) {
            double a = 2 * kPi * i / 1000, r = i % 2 ? 250 : 500;
            star.push_back(512 + r * std::cos(a));
            star.push_back(512 + r * std::sin(a));
        }
        for (int i = 0; i < 200; i++) {
            circles.push_back(60 + (i * 37) % 900);
            circles.push_back(60 + (i * 91) % 900);
            circles.push_back(20 + i % 40);
        }
    }
};

const shapes &Shapes() {
    static shapes s;
    return s;
}

// The star (part 0) or the circles (part 1) as a command stream. Stroked as one path they would pass the
// 32,767 points an FreeType outline counts, so the engine strokes them as two.
struct stream {
    qv::vectorpathinfo path = {};
    explicit stream(int part) {
        const shapes &s = Shapes();
        for (size_t i = 0; part == 0 && i < s.star.size(); i += 2) {
            qv::pathoperandinfo ops[] = {qv::PathInt(0), qv::PathDouble(s.star[i]),
                                         qv::PathDouble(s.star[i + 1])};
            qv::AppendPathCommandTo(&path, i ? qv::PATHCMD_LINETO : qv::PATHCMD_MOVETO, ops);
        }
        if (part == 0) qv::AppendPathCommandTo(&path, qv::PATHCMD_CLOSEPATH, {});
        for (size_t i = 0; part == 1 && i < s.circles.size(); i += 3) {
            qv::pathoperandinfo ops[] = {qv::PathDouble(s.circles[i]),
                                         qv::PathDouble(s.circles[i + 1]),
                                         qv::PathDouble(s.circles[i + 2]),
                                         qv::PathDouble(s.circles[i + 2]),
                                         qv::PathDouble(0),
                                         qv::PathDouble(360),
                                         qv::PathInt(1)};
            qv::AppendPathCommandTo(&path, qv::PATHCMD_ARC, ops);
            qv::AppendPathCommandTo(&path, qv::PATHCMD_CLOSEPATH, {});
        }
    }
    ~stream() { qv::ClearPathCommands(&path); }
};

void Engine(benchmark::State &state, int fill) {
    qv::InitInbuiltFontEngine();
    static stream star(0), circles(1);
    std::vector<uint8_t> plane(size_t(kSize) * kSize);
    qv::enginestyleinfo style = {qv::JOINROUND, qv::CAPBUTT, qv::FILLRULEWINDING, 1, 0, nullptr, 0, 10};
    for (auto _ : state) {
        std::memset(plane.data(), 0, plane.size());
        for (stream *s : {&star, &circles}) {
            qv::drawpathinfo r = {s->path.buffer, &style, fill, 3, 0, plane.data(), kSize, kSize,
                                  kSize,          0,      0,    0, 0, nullptr};
            if (!qv::RasterizePath(&r)) state.SkipWithError("no outline");
        }
        benchmark::ClobberMemory();
    }
}

// The outlines alone, without drawing them.
void BM_EngineOutlines(benchmark::State &state) {
    qv::InitInbuiltFontEngine();
    static stream star(0), circles(1);
    qv::enginestyleinfo style = {qv::JOINROUND, qv::CAPBUTT, qv::FILLRULEWINDING, 1, 0, nullptr, 0, 10};
    for (auto _ : state) {
        for (stream *s : {&star, &circles})
            qv::FreeBuiltOutline(qv::BuildPathOutline(qv::PATHOUTLINE_BUILD, s->path.buffer, &style, 3,
                                                      static_cast<int32_t>(state.range(0)), 0, 0, nullptr,
                                                      nullptr));
        benchmark::ClobberMemory();
    }
}

void Cairo(benchmark::State &state, int fill) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t *cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const shapes &s = Shapes();
    for (auto _ : state) {
        std::memset(cairo_image_surface_get_data(surface), 0,
                    size_t(cairo_image_surface_get_stride(surface)) * kSize);
        cairo_surface_mark_dirty(surface);
        for (size_t i = 0; i < s.star.size(); i += 2)
            (i ? cairo_line_to : cairo_move_to)(cr, s.star[i], s.star[i + 1]);
        cairo_close_path(cr);
        for (size_t i = 0; i < s.circles.size(); i += 3) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, s.circles[i], s.circles[i + 1], s.circles[i + 2], 0, 2 * kPi);
            cairo_close_path(cr);
        }
        fill ? cairo_fill(cr) : cairo_stroke(cr);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_EngineFill(benchmark::State &state) {
    Engine(state, 1);
}
void BM_CairoFill(benchmark::State &state) {
    Cairo(state, 1);
}
void BM_EngineStroke(benchmark::State &state) {
    Engine(state, 0);
}
void BM_CairoStroke(benchmark::State &state) {
    Cairo(state, 0);
}

BENCHMARK(BM_EngineFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOutlines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_EngineFill", "BM_CairoFill");
    reporter.PrintRatio("BM_EngineStroke", "BM_CairoStroke");
    benchmark::Shutdown();
    return 0;
}
