// The puzzle's tile order for a 1920x1080 rectangle with 5-pixel tiles (385 x 217 tiles) beside
// std::shuffle of as many items (target: within 5 x of it). The ratio (our time / the peer's) is printed
// after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "transitions/tileeffects.h"

namespace {

constexpr int32_t kTiles = (1920 / 5 + 1) * (1080 / 5 + 1);

void BM_PuzzleShuffle(benchmark::State &state) {
    std::vector<int32_t> order(kTiles), scratch(2 * (kTiles + 1));
    srand48(1);
    for (auto _ : state) {
        qv::ShufflePuzzleOrder(order.data(), kTiles, scratch.data());
        benchmark::DoNotOptimize(order.data());
    }
}

void BM_StdShuffle(benchmark::State &state) {
    std::vector<int32_t> order(kTiles);
    std::mt19937 random(1);
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        benchmark::DoNotOptimize(order.data());
    }
}

}  // namespace

BENCHMARK(BM_StdShuffle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PuzzleShuffle)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_PuzzleShuffle", "BM_StdShuffle");
    benchmark::Shutdown();
    return 0;
}
