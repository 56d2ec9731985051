// Plain copy and fill of a 1920x1080 ARGB buffer beside memcpy and memset of the same bytes; the ratios
// (kernel time / library time) are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/kernels/copyfill.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

struct buffers {
    std::vector<uint32_t> source = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x80402010);
    std::vector<uint32_t> target = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
};

buffers &Buffers() {
    static buffers b;
    return b;
}

void BM_CopyRect32(benchmark::State &state) {
    buffers &b = Buffers();
    qv::copyjobinfo job{b.source.data(), b.target.data(), 0, 0, 0, 0, kWidth, kHeight, kWidth, kWidth};
    for (auto _ : state) {
        qv::CopyRect32(&job);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_Memcpy(benchmark::State &state) {
    buffers &b = Buffers();
    for (auto _ : state) {
        std::memcpy(b.target.data(), b.source.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_FillRect32(benchmark::State &state) {
    buffers &b = Buffers();
    for (auto _ : state) {
        qv::FillRect32(b.target.data(), kWidth, 0, 0, kWidth, kHeight, 0x5A5A5A5A);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_Memset(benchmark::State &state) {
    buffers &b = Buffers();
    for (auto _ : state) {
        std::memset(b.target.data(), 0x5A, kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

BENCHMARK(BM_CopyRect32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRect32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_CopyRect32", "BM_Memcpy");
    reporter.PrintRatio("BM_FillRect32", "BM_Memset");
    benchmark::Shutdown();
    return 0;
}
