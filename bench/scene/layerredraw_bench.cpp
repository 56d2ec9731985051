// RefreshDisplayRect of a whole 1920x1080 display on the headless back end with N = 1, 4 and 16 layers of
// its size: opaque layers beside a memcpy of the display's pixels (target: at most 1.25 x (N + 2) of it),
// alpha layers beside pixman's OVER of the same stack onto a copy of the background (target: 1.5 x). The
// ratios (our time / the peer's) are printed after the runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/graphics/fullhdstage.h"
#include "bench/graphics/ratioreporter.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "graphics/platformwindow.h"

namespace {

using namespace qv::fullhd;

// Alpha as a ramp over the columns shifted by the layer, so that nearly every pixel is blended; rows are
// kWidth bytes (a multiple of 4, as pixman's a8 wants).
std::vector<uint8_t> Ramp(int32_t shift) {
    std::vector<uint8_t> a(kPixels);
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++)
            a[size_t(y) * kWidth + x] = static_cast<uint8_t>(x + y + 37 * shift);
    return a;
}

qv::bitmapinfo *AlphaPlane(const std::vector<uint8_t> &values) {
    qv::bitmapinfo *a = qv::AllocAlphaBitMap(kWidth, kHeight, 0, nullptr, 0);
    if (!a) return nullptr;
    const qv::planeinfo p = qv::GetPlane(a);
    for (int32_t y = 0; y < kHeight; y++)
        std::memcpy(p.pixels + size_t(y) * p.bytesperrow, &values[size_t(y) * kWidth], kWidth);
    return a;
}

// A display that shows a BGPic with n layers of its size, each of its own picture (with an alpha plane
// when asked).
struct layerstage : stage {
    layerstage(int32_t n, bool alpha) : stage(1) {
        if (!ready) return;
        ready = false;
        for (int32_t i = 0; i < n; i++) {
            const qv::qvidinfo id{i + 1, nullptr};
            qv::qvLayer *layer = nullptr;
            if (qv::AddLayer(nullptr, &bgpic, qv::LAYER_BRUSH, &id, 0, 0, kWidth, kHeight, nullptr, nullptr,
                             Bitmap(Pixels(uint32_t(i + 2))), nullptr, alpha ? AlphaPlane(Ramp(i)) : nullptr,
                             nullptr, -1, qv::ADDLAYER_HIDDEN, &layer))
                return;
            layer->hidden = 0;
        }
        ready = true;
    }
    ~layerstage() { qv::FreeAllLayers(nullptr, &bgpic, 0); }
};

void BM_Refresh(benchmark::State &state, int32_t n, bool alpha) {
    layerstage s(n, alpha);
    if (!s.ready) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        qv::RefreshDisplayRect(nullptr, &s.display, 0, 0, kWidth, kHeight);
        qv::ClearPresentedRects();
        benchmark::ClobberMemory();
    }
}

void BM_RefreshOpaque(benchmark::State &state, int32_t n) {
    BM_Refresh(state, n, false);
}

void BM_RefreshAlpha(benchmark::State &state, int32_t n) {
    BM_Refresh(state, n, true);
}

void BM_Memcpy(benchmark::State &state) {
    MemcpyFrame(state);
}

// The background copied, then each layer put OVER it through its alpha.
void BM_PixmanStack(benchmark::State &state, int32_t n) {
    std::vector<uint32_t> background = Pixels(1), target(kPixels);
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<std::vector<uint8_t>> alphas;
    for (int32_t i = 0; i < n; i++) {
        pictures.push_back(Pixels(uint32_t(i + 2)));
        alphas.push_back(Ramp(i));
    }
    pixman_image_t *bg =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, background.data(), kWidth * 4);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    std::vector<pixman_image_t *> sources, masks;
    for (int32_t i = 0; i < n; i++) {
        sources.push_back(pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight,
                                                   pictures[size_t(i)].data(), kWidth * 4));
        masks.push_back(pixman_image_create_bits(
            PIXMAN_a8, kWidth, kHeight, reinterpret_cast<uint32_t *>(alphas[size_t(i)].data()), kWidth));
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        for (int32_t i = 0; i < n; i++)
            pixman_image_composite32(PIXMAN_OP_OVER, sources[size_t(i)], masks[size_t(i)], dst, 0, 0, 0, 0, 0,
                                     0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    for (pixman_image_t *i : sources)
        pixman_image_unref(i);
    for (pixman_image_t *i : masks)
        pixman_image_unref(i);
    pixman_image_unref(dst);
    pixman_image_unref(bg);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshOpaque, 1, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshOpaque, 4, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshOpaque, 16, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshAlpha, 1, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshAlpha, 4, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefreshAlpha, 16, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PixmanStack, 1, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PixmanStack, 4, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PixmanStack, 16, 16)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *n : {"1", "4", "16"}) {
        const std::string opaque = std::string("BM_RefreshOpaque/") + n,
                          alpha = std::string("BM_RefreshAlpha/") + n,
                          pixman = std::string("BM_PixmanStack/") + n;
        reporter.PrintRatio(opaque.c_str(), "BM_Memcpy");
        reporter.PrintRatio(alpha.c_str(), pixman.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
