// Image effect steps on a 1920x1080 headless display, each blitted onto the display and presented: one
// ZOOMCENTER step at its largest size, one HFLOWTOP step in the middle of its run and one WATER2 frame
// beside a memcpy of the display's pixels (targets: within 4 x, 4 x and 8 x of it), one crossfade step
// beside pixman composing the same two pictures through a constant mask (target: at least as fast), and one
// PUSHLEFT step beside the memcpy (target: 3 x, two picture copies and one presentation). The ratios (our
// time / the peer's) are printed after the runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/safeblit.h"
#include "graphics/transform/transform.h"
#include "kernel/os/memory.h"
#include "platform/headless/windows.h"
#include "records/display.h"
#include "scene/sceneops.h"
#include "transitions/displayeffects.h"
#include "transitions/effect.h"
#include "transitions/imageeffects.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

std::vector<uint32_t> Noise(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(kPixels);
    for (uint32_t &v : p)
        v = rng() | 0xFF000000u;
    return p;
}

qv::bitmapinfo *FullHD(const std::vector<uint32_t> &pixels) {
    qv::bitmapinfo *b = nullptr;
    qv::CreateBitMapFromARGB(pixels.data(), -1, kWidth, kHeight, kWidth * 4, 0, &b, nullptr, nullptr);
    return b;
}

// A headless display showing a noise BGPic, with the new and old pictures of an effect over all of it.
struct zoomstage {
    qv::bgpicinfo bgpic{};
    qv::displayarrayinfo display{};
    qv::bitmapinfo *background = nullptr, *composition = nullptr, *fresh = nullptr, *old = nullptr;
    bool ready = false;

    zoomstage() {
        qv::InstallHeadlessWindows();
        qv::InstallSceneOps();
        qv::InstallImageScaler();
        qv::ResetDefaultDisplayOptions();
        background = FullHD(Noise(1));
        old = FullHD(Noise(1));
        fresh = FullHD(Noise(2));
        composition = qv::AllocPixelBitMap(kWidth, kHeight, 0, nullptr);
        if (!background || !composition || !fresh || !old) return;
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
    ~zoomstage() {
        qv::SetCurrentOutput(nullptr);
        qv::SetCurrentDisplay(nullptr);
        qv::CloseHeadlessWindow(&display);
        qv::ClearPresentedRects();
        for (qv::bitmapinfo *b : {background, composition, fresh, old})
            qv::FreePixelBitMap(b);
        qv::FreeScaleTables();
    }
};

void BM_ZoomCenterLargestStep(benchmark::State &state) {
    zoomstage s;
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        qv::effectinfo e{};
        e.type = 61;       // ZOOMCENTER
        e.speed = kWidth;  // a step as large as the area: the first step draws the whole picture
        e.width = e.outputwidth = kWidth;
        e.height = e.outputheight = kHeight;
        e.newpicture = s.fresh;
        e.oldpicture = s.old;
        e.blitflags = qv::SAFEBLT_DISPLAYFIRST;
        qv::StretchEffectStep(&e, nullptr);
        e.phase = qv::EFFECTPHASE_STEP;
        int32_t done = 0;
        qv::StretchEffectStep(&e, &done);
        qv::FreeStretchEffect(&e, 1);
        qv::FreeMemory(e.routinestate);
        qv::ClearPresentedRects();
        benchmark::ClobberMemory();
    }
}

// One phase-1 step of the type after phase 0 and, for seekto above 0, a seek to that step (not timed).
void RunOneStep(benchmark::State &state, int32_t type, int32_t speed, int32_t seekto, qv::effectstepfunc step,
                qv::effectfreefunc free) {
    zoomstage s;
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        qv::effectinfo e{};
        e.type = type;
        e.speed = speed;
        e.width = e.outputwidth = kWidth;
        e.height = e.outputheight = kHeight;
        e.newpicture = s.fresh;
        e.oldpicture = s.old;
        e.blitflags = qv::SAFEBLT_DISPLAYFIRST;
        step(&e, nullptr);
        int32_t done = 0;
        if (seekto > 0) {
            e.phase = qv::EFFECTPHASE_SEEK;
            e.currentstep = seekto;
            step(&e, &done);
        }
        e.phase = qv::EFFECTPHASE_STEP;
        state.ResumeTiming();
        step(&e, &done);
        state.PauseTiming();
        free(&e, 1);
        qv::FreeMemory(e.routinestate);
        qv::ClearPresentedRects();
        state.ResumeTiming();
        benchmark::ClobberMemory();
    }
}

void BM_CrossfadeStep(benchmark::State &state) {
    RunOneStep(state, 115, 120, 0, qv::CrossfadeEffectStep, qv::FreeCrossfadeEffect);
}

void BM_HFlowTopMidStep(benchmark::State &state) {
    // Normal speed: steps of 21 rows, 52 of them; the step after 26 smears over half the display.
    RunOneStep(state, 70, -1, 26, qv::FlowEffectStep, qv::FreeFlowEffect);
}

void BM_Water2Frame(benchmark::State &state) {
    RunOneStep(state, 135, -1, 24, qv::WaterEffectStep, qv::FreeWaterEffect);
}

// A sun step half-way (an ellipse of about the display's height): the mask fill and the piece blit of the
// whole area.
void BM_SunStep(benchmark::State &state) {
    RunOneStep(state, 114, -1, 8, qv::SunEffectStep, qv::FreeSunEffect);
}

// Half-way: both pictures are copied in part and the whole display is presented.
void BM_PushLeftStep(benchmark::State &state) {
    RunOneStep(state, 78, -1, 19, qv::PushEffectStep, [](qv::effectinfo *, int32_t) {});
}

// pixman: the new picture over a copy of the old one through a solid mask of the crossfade's first level.
void BM_PixmanCrossfade(benchmark::State &state) {
    std::vector<uint32_t> old = Noise(1), fresh = Noise(2), target(kPixels);
    pixman_image_t *src =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, fresh.data(), kWidth * 4);
    pixman_color_t level = {0, 0, 0, uint16_t(120 * 257)};
    pixman_image_t *mask = pixman_image_create_solid_fill(&level);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    for (auto _ : state) {
        std::memcpy(target.data(), old.data(), kPixels * 4);
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    pixman_image_unref(mask);
    pixman_image_unref(src);
}

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint32_t> from = Noise(1), to(kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPixels * 4);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoomCenterLargestStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HFlowTopMidStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Water2Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanCrossfade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossfadeStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SunStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushLeftStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_ZoomCenterLargestStep", "BM_Memcpy");
    reporter.PrintRatio("BM_HFlowTopMidStep", "BM_Memcpy");
    reporter.PrintRatio("BM_Water2Frame", "BM_Memcpy");
    reporter.PrintRatio("BM_CrossfadeStep", "BM_PixmanCrossfade");
    reporter.PrintRatio("BM_SunStep", "BM_Memcpy");
    reporter.PrintRatio("BM_PushLeftStep", "BM_Memcpy");
    benchmark::Shutdown();
    return 0;
}
