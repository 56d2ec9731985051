// Filling and stroking (width 3, round joins) a 1,000-point star and 200 circles into a 1024 x 1024
// coverage plane with the built-in vector engine, beside cairo doing the same into an A8 image surface
// with its grey anti-aliasing; the ratios (engine time / cairo time) are printed after the runs. The engine
// also strokes both as one path, and a fresh process times its first stroke against its later ones.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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

// The star (part 0), the circles (part 1) or both (part 2) as a command stream. Stroked as one path they
// pass the 32,767 points a FreeType outline counts, which the engine draws in pieces.
struct stream {
    qv::vectorpathinfo path = {};
    explicit stream(int part) {
        if (part == 2) {
            Add(0);
            Add(1);
        } else {
            Add(part);
        }
    }
    void Add(int part) {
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

// Draws the streams into the plane; false when one failed.
bool Draw(std::vector<stream *> streams, int fill, std::vector<uint8_t> *plane) {
    qv::enginestyleinfo style = {qv::JOINROUND, qv::CAPBUTT, qv::FILLRULEWINDING, 1, 0, nullptr, 0, 10};
    std::memset(plane->data(), 0, plane->size());
    for (stream *s : streams) {
        qv::drawpathinfo r = {s->path.buffer, &style, fill, 3, 0, plane->data(), kSize, kSize,
                              kSize,          0,      0,    0, 0, nullptr};
        if (!qv::RasterizePath(&r)) return false;
    }
    return true;
}

void Engine(benchmark::State &state, int fill, bool onepath = false) {
    qv::InitInbuiltFontEngine();
    static stream star(0), circles(1), both(2);
    std::vector<uint8_t> plane(size_t(kSize) * kSize);
    std::vector<stream *> streams =
        onepath ? std::vector<stream *>{&both} : std::vector<stream *>{&star, &circles};
    for (auto _ : state) {
        if (!Draw(streams, fill, &plane)) state.SkipWithError("no outline");
        benchmark::ClobberMemory();
    }
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// In a process of its own: the CPU time of the first stroke of the path and the least of four more.
int FirstDrawChild() {
    qv::InitInbuiltFontEngine();
    stream star(0), circles(1);
    std::vector<uint8_t> plane(size_t(kSize) * kSize, 1);
    double first = 0, later = 1e9;
    for (int i = 0; i < 5; i++) {
        double t = ThreadSeconds();
        if (!Draw({&star, &circles}, 0, &plane)) return 1;
        t = ThreadSeconds() - t;
        i ? later = std::min(later, t) : first = t;
    }
    std::printf("%.9f %.9f\n", first, later);
    return 0;
}

std::string Self;

// The first stroke of a fresh process against its later ones, the best of several processes.
void BM_EngineFirstStroke(benchmark::State &state) {
    double first = 1e9, later = 1e9;
    for (auto _ : state) {
        std::string out;
        FILE *p = popen((Self + " --first-draw").c_str(), "r");
        char line[128];
        while (p && fgets(line, sizeof line, p))
            out += line;
        if (!p || pclose(p) != 0) {
            state.SkipWithError("the child failed");
            return;
        }
        double f, l;
        if (std::sscanf(out.c_str(), "%lf %lf", &f, &l) != 2) {
            state.SkipWithError("no times");
            return;
        }
        first = std::min(first, f), later = std::min(later, l);
    }
    state.counters["first_ms"] = first * 1e3;
    state.counters["later_ms"] = later * 1e3;
    state.counters["first/later"] = first / later;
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
void BM_EngineStrokeOnePath(benchmark::State &state) {
    Engine(state, 0, true);
}

BENCHMARK(BM_EngineFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStrokeOnePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOutlines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFirstStroke)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--first-draw") == 0) return FirstDrawChild();
    Self = argv[0];
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_EngineFill", "BM_CairoFill");
    reporter.PrintRatio("BM_EngineStroke", "BM_CairoStroke");
    reporter.PrintCpuRatio("BM_EngineFill", "BM_CairoFill");
    reporter.PrintCpuRatio("BM_EngineStroke", "BM_CairoStroke");
    reporter.PrintCpuRatio("BM_EngineStrokeOnePath", "BM_CairoStroke");
    benchmark::Shutdown();
    return 0;
}
