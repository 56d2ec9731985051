// A whole HSTRIPES16 run (initialisation and every step, each piece blitted onto the display and
// presented) on a 1920x1080 headless display without layers, beside a memcpy of the display's pixels
// (target: the run within 4 x of it). The ratio (our time / memcpy's) is printed after the runs.
#include <benchmark/benchmark.h>

#include "bench/graphics/fullhdstage.h"
#include "bench/graphics/ratioreporter.h"
#include "graphics/safeblit.h"
#include "kernel/os/memory.h"
#include "transitions/effect.h"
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

void BM_StripesRun(benchmark::State &state) {
    fxstage s;
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    int32_t steps = 0;
    for (auto _ : state) {
        qv::effectinfo e{};
        e.type = 4;  // HSTRIPES16
        e.speed = -1;
        e.width = e.outputwidth = kWidth;
        e.height = e.outputheight = kHeight;
        e.newpicture = s.fresh;
        e.blitflags = qv::SAFEBLT_DISPLAYFIRST;
        qv::StripesEffectStep(&e, nullptr);
        e.phase = qv::EFFECTPHASE_STEP;
        for (int32_t done = 0; !done;)
            qv::StripesEffectStep(&e, &done);
        steps = e.currentstep;
        qv::FreeMemory(e.routinestate);
        qv::ClearPresentedRects();
        benchmark::ClobberMemory();
    }
    state.counters["steps"] = steps;
}

void BM_Memcpy(benchmark::State &state) {
    MemcpyFrame(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripesRun)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_StripesRun", "BM_Memcpy");
    benchmark::Shutdown();
    return 0;
}
