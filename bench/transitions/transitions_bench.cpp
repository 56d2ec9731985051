// A whole HSTRIPES16 run (initialisation and every step, each piece blitted onto the display and
// presented) on a 1920x1080 headless display without layers, beside a memcpy of the display's pixels
// (target: the run within 4 x of it). The ratio (our time / memcpy's) is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "display/records.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/safeblit.h"
#include "kernel/os/memory.h"
#include "platform/headless/windows.h"
#include "scene/sceneops.h"
#include "transitions/effect.h"
#include "transitions/steps.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

std::vector<uint32_t> Pixels(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(kPixels);
    for (uint32_t &v : p)
        v = rng() | 0xFF000000u;
    return p;
}

qv::bitmapinfo *Bitmap(const std::vector<uint32_t> &pixels) {
    qv::bitmapinfo *b = nullptr;
    qv::CreateBitMapFromARGB(pixels.data(), -1, kWidth, kHeight, kWidth * 4, 0, &b, nullptr, nullptr);
    return b;
}

// A display that shows a BGPic, and the picture an effect uncovers on it.
struct stage {
    qv::bgpicinfo bgpic{};
    qv::displayarrayinfo display{};
    qv::bitmapinfo *background = nullptr, *composition = nullptr, *fresh = nullptr;
    bool ready = false;

    stage() {
        qv::InstallHeadlessWindows();
        qv::InstallSceneOps();
        qv::ResetDefaultDisplayOptions();
        background = Bitmap(Pixels(1));
        fresh = Bitmap(Pixels(2));
        composition = qv::AllocPixelBitMap(kWidth, kHeight, 0, nullptr);
        if (!background || !composition || !fresh) return;
        bgpic.width = bgpic.basewidth = kWidth, bgpic.height = bgpic.baseheight = kHeight;
        bgpic.bitmap = bgpic.basebitmap = background;
        display.outputkind = qv::OUTPUT_DISPLAY;
        display.displaybitmap = background;
        display.seconddisplaybitmap = composition;
        display.shownbgpic = &bgpic;
        display.scalex = display.scaley = 1;
        if (qv::OpenHeadlessWindow(&display, kWidth, kHeight)) return;
        qv::SetCurrentDisplay(&display);
        qv::SetCurrentOutput(&bgpic);
        ready = true;
    }
    ~stage() {
        qv::SetCurrentOutput(nullptr);
        qv::SetCurrentDisplay(nullptr);
        qv::CloseHeadlessWindow(&display);
        qv::ClearPresentedRects();
        qv::FreePixelBitMap(background);
        qv::FreePixelBitMap(composition);
        qv::FreePixelBitMap(fresh);
    }
};

void BM_StripesRun(benchmark::State &state) {
    stage s;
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
    std::vector<uint32_t> from = Pixels(1), to(kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPixels * 4);
        benchmark::ClobberMemory();
    }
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
