// Plain copy and fill of a 1920x1080 ARGB buffer beside memcpy and memset of the same bytes; the ratios
// (kernel time / library time) are printed after the runs. The frame is also copied in pieces 27 pixels
// by 16 rows (the pieces a stripe effect draws), one kernel call a piece beside one memcpy a row.
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr int32_t kPieceWidth = 27, kPieceHeight = 16;

// Each piece of the frame, left to right along a band of rows and then down.
template <typename Piece>
void ForEachPiece(Piece piece) {
    for (int32_t y = 0; y < kHeight; y += kPieceHeight)
        for (int32_t x = 0; x < kWidth; x += kPieceWidth)
            piece(x, y, std::min(kPieceWidth, kWidth - x), std::min(kPieceHeight, kHeight - y));
}

void BM_CopyRect32Pieces(benchmark::State &state) {
    buffers &b = Buffers();
    for (auto _ : state) {
        ForEachPiece([&b](int32_t x, int32_t y, int32_t w, int32_t h) {
            qv::copyjobinfo job{b.source.data(), b.target.data(), x, y, x, y, w, h, kWidth, kWidth};
            qv::CopyRect32(&job);
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_MemcpyPieceRows(benchmark::State &state) {
    buffers &b = Buffers();
    const uint32_t *source = b.source.data();
    uint32_t *target = b.target.data();
    for (auto _ : state) {
        ForEachPiece([source, target](int32_t x, int32_t y, int32_t w, int32_t h) {
            // The library's memcpy, not the compiler's inline copy of a size it could see.
            benchmark::DoNotOptimize(w);
            for (int32_t j = y; j < y + h; j++) {
                const size_t at = size_t(j) * kWidth + size_t(x);
                std::memcpy(target + at, source + at, size_t(w) * 4);
            }
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// A frame through a mask of a disc filling its height: clear and set bytes but for the disc's edge.
void BM_CopyThroughMask32(benchmark::State &state) {
    buffers &b = Buffers();
    const int32_t bytesperrow = kWidth / 8;
    std::vector<uint8_t> mask(size_t(bytesperrow) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++) {
            const int64_t dx = x - kWidth / 2, dy = y - kHeight / 2, r = kHeight / 2;
            if (dx * dx + dy * dy < r * r) mask[size_t(y) * bytesperrow + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    qv::maskcopyjobinfo job{b.source.data(), b.target.data(), mask.data(), 0,           0,     0, 0,
                            kWidth,          kHeight,         kWidth,      bytesperrow, kWidth};
    for (auto _ : state) {
        qv::CopyThroughMask32(&job);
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
BENCHMARK(BM_CopyRect32Pieces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPieceRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyThroughMask32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRect32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_CopyRect32", "BM_Memcpy");
    reporter.PrintRatio("BM_CopyRect32Pieces", "BM_MemcpyPieceRows");
    reporter.PrintRatio("BM_CopyThroughMask32", "BM_Memcpy");
    reporter.PrintRatio("BM_FillRect32", "BM_Memset");
    benchmark::Shutdown();
    return 0;
}
