// Blending a 1920x1080 ARGB picture onto another through an 8-bit alpha plane, beside pixman's OVER with
// the plane as an a8 mask on the same data; the ratios (our time / pixman's time) are printed after the
// runs. Two planes: a ramp (nearly every pixel blended) and anti-aliased discs (mostly 0 and 255, as in
// sprites and text).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/kernels/alphablend.h"
#include "graphics/kernels/pixelformat.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

enum plane { RAMP = 0, DISCS = 1 };

struct pictures {
    std::vector<uint32_t> source = std::vector<uint32_t>(kPixels), target = std::vector<uint32_t>(kPixels);
    // Word storage so that pixman gets an aligned a8 plane; rows are kWidth bytes.
    std::vector<uint32_t> alphawords[2] = {std::vector<uint32_t>(kPixels / 4),
                                           std::vector<uint32_t>(kPixels / 4)};

    pictures() {
        std::mt19937 rng(1);
        for (uint32_t &p : source)
            p = rng() | 0xFF000000u;
        for (uint32_t &p : target)
            p = rng() | 0xFF000000u;
        for (int32_t y = 0; y < kHeight; y++) {
            for (int32_t x = 0; x < kWidth; x++) {
                Alpha(RAMP)[size_t(y) * kWidth + x] = static_cast<uint8_t>(x + 3 * y);
                // Discs of radius 50 on a 128-pixel grid, with a two-pixel soft edge.
                double dx = (x % 128) - 64, dy = (y % 128) - 64;
                double edge = 50 - std::sqrt(dx * dx + dy * dy);
                Alpha(DISCS)[size_t(y) * kWidth + x] =
                    static_cast<uint8_t>(std::clamp(edge * 127.5 + 127.5, 0.0, 255.0));
            }
        }
    }
    uint8_t *Alpha(int32_t which) { return reinterpret_cast<uint8_t *>(alphawords[which].data()); }
};

pictures &Pictures() {
    static pictures p;
    return p;
}

void BM_CompositeBlend32(benchmark::State &state, int32_t which) {
    pictures &p = Pictures();
    std::vector<uint32_t> target = p.target;
    qv::alphacompositeinfo job{p.source.data(),
                               0,
                               0,
                               0,
                               0,
                               kWidth,
                               target.data(),
                               0,
                               0,
                               kWidth,
                               kWidth,
                               kHeight,
                               p.Alpha(which),
                               nullptr,
                               kWidth,
                               kWidth,
                               qv::PIXFMT_ARGB32};
    for (auto _ : state) {
        qv::CompositeBlend32(&job);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_PixmanOver(benchmark::State &state, int32_t which) {
    pictures &p = Pictures();
    std::vector<uint32_t> target = p.target;
    pixman_image_t *src =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, p.source.data(), kWidth * 4);
    pixman_image_t *mask =
        pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight, p.alphawords[which].data(), kWidth);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

BENCHMARK_CAPTURE(BM_CompositeBlend32, ramp, RAMP)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PixmanOver, ramp, RAMP)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CompositeBlend32, discs, DISCS)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PixmanOver, discs, DISCS)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_CompositeBlend32/ramp", "BM_PixmanOver/ramp");
    reporter.PrintRatio("BM_CompositeBlend32/discs", "BM_PixmanOver/discs");
    benchmark::Shutdown();
    return 0;
}
