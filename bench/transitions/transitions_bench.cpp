// A whole HSTRIPES16 run (initialisation and every step, each piece blitted onto the display and
// presented) on a 1920x1080 headless display without layers, beside a memcpy of the display's pixels
// (target: the run within 4 x of it); and the same run drawn into a layer of the display's size that is
// being shown (each piece uncovered in the layer's mask and presented through the stack). The ratios (our
// time / memcpy's) are printed after the runs.
//
// BM_StripesRows copies the rows of the same pieces with memcpy alone, from the picture into the display's
// bitmap and from there into the window's pixels, in the run's order and without anything around the
// copies. The pieces' rows are 27 pixels long and a frame row apart, so each one starts on cache lines the
// hardware did not fetch ahead: such plain row copies cost several memcpy frames. The copy kernel asks for
// the lines of the rows ahead of its copy, and pictures' pixels lie on large pages (the frame's rows are a
// small page apart otherwise, and every row costs an address translation), which brings the two blits of
// each piece (BM_StripesBlits) below those plain copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bench/graphics/fullhdstage.h"
#include "bench/graphics/ratioreporter.h"
#include "graphics/blit.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "kernel/os/memory.h"
#include "transitions/effect.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace {

using namespace qv::fullhd;

// The display without layers, and the picture an effect uncovers on it.
struct fxstage : stage {
    qv::bitmapinfo *fresh = Bitmap(Pixels(2));

    fxstage() : stage(0) {
        ready = ready && fresh;
        qv::SetCurrentOutput(&bgpic);
    }
    ~fxstage() {
        qv::SetCurrentOutput(nullptr);
        qv::FreePixelBitMap(fresh);
    }
};

// An HSTRIPES16 request over the whole display.
qv::effectinfo StripesRequest() {
    qv::effectinfo e{};
    e.type = 4;  // HSTRIPES16
    e.speed = -1;
    e.width = e.outputwidth = kWidth;
    e.height = e.outputheight = kHeight;
    return e;
}

// Initialises the routine and draws every step; the number of steps.
int32_t RunStripes(qv::effectinfo *e) {
    qv::StripesEffectStep(e, nullptr);
    e->phase = qv::EFFECTPHASE_STEP;
    for (int32_t done = 0; !done;)
        qv::StripesEffectStep(e, &done);
    qv::FreeMemory(e->routinestate);
    e->routinestate = nullptr;
    qv::ClearPresentedRects();
    return e->currentstep;
}

// One whole run per iteration on a fresh stage: draw makes it and gives its steps.
template <typename Stage, typename Draw>
void Measure(benchmark::State &state, Draw draw) {
    Stage s;
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    int32_t steps = 0;
    for (auto _ : state) {
        steps = draw(s);
        benchmark::ClobberMemory();
    }
    state.counters["steps"] = steps;
}

void BM_StripesRun(benchmark::State &state) {
    Measure<fxstage>(state, [](fxstage &s) {
        qv::effectinfo e = StripesRequest();
        e.newpicture = s.fresh;
        e.blitflags = qv::SAFEBLT_DISPLAYFIRST;
        return RunStripes(&e);
    });
}

// The display with layers, one layer of its size showing the picture being uncovered.
struct layerfxstage : stage {
    qv::qvLayer *layer = nullptr;

    layerfxstage() : stage(1) {
        if (!ready) return;
        const qv::qvidinfo id{1, nullptr};
        qv::SetCurrentOutput(&bgpic);
        ready =
            qv::AddLayer(nullptr, &bgpic, qv::LAYER_BRUSH, &id, 0, 0, kWidth, kHeight, nullptr, nullptr,
                         Bitmap(Pixels(2)), nullptr, nullptr, nullptr, -1, qv::ADDLAYER_HIDDEN, &layer) == 0;
    }
    ~layerfxstage() {
        qv::FreeAllLayers(nullptr, &bgpic, 0);
        qv::SetCurrentOutput(nullptr);
    }
};

void BM_StripesRunInLayer(benchmark::State &state) {
    Measure<layerfxstage>(state, [](layerfxstage &s) {
        qv::effectinfo e = StripesRequest();
        e.kind = qv::FXKIND_LAYER;
        e.layer = s.layer;
        e.layerstack = &s.bgpic;
        e.inlayer = 1;
        e.newpicture = s.layer->current->bitmap;
        const int32_t steps = qv::PrepareInLayerEffect(&e) ? 0 : RunStripes(&e);
        qv::RestoreEffectLayer(&e);
        s.layer->hidden = 1;
        return steps;
    });
}

// The run's pieces, piece(x, y, width, height) for each, step by step, as the stripes routine places them.
template <typename Piece>
void ForEachStripesPiece(Piece piece) {
    qv::effectinfo e = StripesRequest();
    qv::StripesEffectStep(&e, nullptr);
    qv::FreeMemory(e.routinestate);
    const int32_t step = e.speed, t = 16;
    for (int32_t p = 0, done = 0; !done; p += step) {
        if (p >= kWidth - step) p = kWidth - step, done = 1;
        for (int32_t band = 0; band < kHeight; band += 2 * t) {
            piece(p, band, step, std::min(t, kHeight - band));
            if (band + t < kHeight) piece(kWidth - p - step, band + t, step, std::min(t, kHeight - band - t));
        }
    }
}

void BM_StripesRows(benchmark::State &state) {
    fxstage s;
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    qv::bitmaplockinfo fresh{}, shown{}, window{};
    qv::LockBitMapPixels(s.fresh, qv::LOCKF_READ, &fresh);
    qv::LockBitMapPixels(s.display.displaybitmap, 0, &shown);
    qv::LockBitMapPixels(s.display.windowbitmap, 0, &window);
    const auto row = [](const qv::bitmaplockinfo &l, int32_t x, int32_t y) {
        return static_cast<uint32_t *>(l.pixels) + ptrdiff_t{y} * l.rowstride + x;
    };
    for (auto _ : state) {
        ForEachStripesPiece([&](int32_t x, int32_t y, int32_t w, int32_t h) {
            for (int32_t j = y; j < y + h; j++)
                std::memcpy(row(shown, x, j), row(fresh, x, j), size_t(w) * 4);
            for (int32_t j = y; j < y + h; j++)
                std::memcpy(row(window, x, j), row(shown, x, j), size_t(w) * 4);
        });
        benchmark::ClobberMemory();
    }
    qv::UnlockBitMapPixels(&window);
    qv::UnlockBitMapPixels(&shown);
    qv::UnlockBitMapPixels(&fresh);
}

// The same pieces through the two plain blits the run makes of each (picture to display bitmap, display
// bitmap to window) and nothing else: between BM_StripesRows and the run, it parts the blits' own cost
// from that of the safe blit and the presentation around them.
void BM_StripesBlits(benchmark::State &state) {
    fxstage s;
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        ForEachStripesPiece([&](int32_t x, int32_t y, int32_t w, int32_t h) {
            qv::BlitBitMap(s.fresh, x, y, s.display.displaybitmap, x, y, w, h);
            qv::BlitBitMap(s.display.displaybitmap, x, y, s.display.windowbitmap, x, y, w, h);
        });
        benchmark::ClobberMemory();
    }
}
void BM_Memcpy(benchmark::State &state) {
    MemcpyFrame(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripesRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripesRunInLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripesRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripesBlits)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_StripesRun", "BM_Memcpy");
    reporter.PrintRatio("BM_StripesRunInLayer", "BM_Memcpy");
    reporter.PrintRatio("BM_StripesRows", "BM_Memcpy");
    reporter.PrintRatio("BM_StripesBlits", "BM_StripesRows");
    reporter.PrintRatio("BM_StripesRun", "BM_StripesRows");
    benchmark::Shutdown();
    return 0;
}
