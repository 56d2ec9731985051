// Plain copy and fill of a 1920x1080 ARGB buffer beside memcpy and memset of the same bytes; the ratios
// (kernel time / library time) are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

// Keeps the fastest real time per benchmark for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> best;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            double t = run.GetAdjustedRealTime();
            if (!best.count(name) || t < best[name]) best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *ours, const char *theirs) {
        if (reporter.best.count(ours) && reporter.best.count(theirs)) {
            std::printf("%s / %s = %.2f\n", ours, theirs, reporter.best[ours] / reporter.best[theirs]);
        }
    };
    ratio("BM_CopyRect32", "BM_Memcpy");
    ratio("BM_FillRect32", "BM_Memset");
    benchmark::Shutdown();
    return 0;
}
