// Flip of a whole 1920x1080 double-buffered frame (the drawing buffer copied into the presentation buffer;
// the display has no window, so presenting costs nothing) beside memcpy of the same bytes; the ratio (Flip
// time / memcpy time) is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/bitmap.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "images/doublebuffer.h"
#include "kernel/os/memory.h"
#include "records/display.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

void BM_Flip(benchmark::State &state) {
    qv::bgpicinfo bgpic{};
    bgpic.basewidth = bgpic.width = kWidth, bgpic.baseheight = bgpic.height = kHeight;
    qv::displayarrayinfo d{};
    d.shownbgpic = &bgpic;
    d.outputkind = qv::OUTPUT_DISPLAY;
    if (qv::BeginDoubleBufferMode(nullptr, &d, 0) != 0) {
        state.SkipWithError("no double buffer");
        return;
    }
    for (auto _ : state) {
        d.dirty.count = d.dirty.capacity;  // the whole frame changed
        qv::FlipDisplay(nullptr, &d, 0);
        benchmark::ClobberMemory();
    }
    qv::EndDoubleBufferMode(nullptr, &d);
    qv::FreeMemory(d.doublebuffer);
    qv::FreeDirtyList(&d.dirty);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint32_t> source(size_t(kWidth) * kHeight, 0x80402010), target(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

BENCHMARK(BM_Flip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Flip", "BM_Memcpy");
    benchmark::Shutdown();
    return 0;
}
