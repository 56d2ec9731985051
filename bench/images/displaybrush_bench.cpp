// DisplayBrush of a 256x256 brush with an alpha channel onto a 1920x1080 picture (a brush selected as the
// drawing target, so that no window is involved) beside pixman's OVER composite of the same pixels through
// the same alpha as an a8 mask; the ratio (our time / pixman's time) is printed after the runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/planes.h"
#include "images/brush.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "records/display.h"

namespace {

// Two benchmarks blend the same 256x256 source at (300, 200) of equal 1920x1080 targets, and main
// prints their ratio once both have run. Pixels and Ramp give each side its own copy of identical
// input. The qv side needs its setup in order: brush store and output selection installed, both
// brushes added, the display made current, the target brush selected, and only then the timed
// loop. Teardown ends the selection before the brushes are freed.
constexpr int32_t kWidth = 1920, kHeight = 1080, kSide = 256;

// Fixed seeds make the data repeat from call to call, so both benchmarks start from the same
// pixels. The top byte is forced to 0xFF, which leaves the ramp as the only source of
// transparency.
std::vector<uint32_t> Pixels(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(count);
    for (uint32_t &v : p)
        v = rng() | 0xFF000000u;
    return p;
}

// The cast wraps the sum at 256: x = 200, y = 100 gives 300 - 256 = 44. Each row therefore holds
// every alpha value from 0 to 255 once, including the fully transparent and fully opaque ends.
std::vector<uint8_t> Ramp() {
    std::vector<uint8_t> a(size_t(kSide) * kSide);
    for (int32_t y = 0; y < kSide; y++)
        for (int32_t x = 0; x < kSide; x++)
            a[size_t(y) * kSide + x] = static_cast<uint8_t>(x + y);
    return a;
}

void BM_DisplayBrush(benchmark::State &state) {
    qv::ResetDefaultDisplayOptions();
    qv::InstallBrushStore();
    qv::InstallOutputSelection();
    std::vector<uint32_t> target = Pixels(size_t(kWidth) * kHeight, 1),
                          source = Pixels(size_t(kSide) * kSide, 2);
    std::vector<uint8_t> ramp = Ramp();
    qv::bitmapinfo *tb = nullptr, *sb = nullptr, *sa = qv::AllocAlphaBitMap(kSide, kSide, 1, nullptr, 0);
    qv::planeinfo plane = qv::GetPlane(sa);
    // Copied row by row because the ramp is packed at 256 bytes a row, while the bitmap's rows are
    // bytesperrow apart.
    for (int32_t y = 0; y < kSide; y++)
        std::copy_n(&ramp[size_t(y) * kSide], kSide, plane.pixels + size_t(y) * plane.bytesperrow);
    if (qv::CreateBitMapFromARGB(target.data(), -1, kWidth, kHeight, kWidth * 4, 0, &tb, nullptr, nullptr) ||
        qv::CreateBitMapFromARGB(source.data(), -1, kSide, kSide, kSide * 4, 0, &sb, nullptr, nullptr)) {
        state.SkipWithError("no bitmaps");
        return;
    }
    qv::qvidinfo one{1, nullptr}, two{2, nullptr};
    qv::AddBrush(&one, qv::BRUSHKIND_RASTER, kWidth, kHeight, kWidth, 0, nullptr, tb, -1, nullptr, nullptr,
                 nullptr, nullptr);
    // Only this brush gets the alpha bitmap; the target brush above passes null in the same place.
    qv::AddBrush(&two, qv::BRUSHKIND_RASTER, kSide, kSide, kSide, 0, nullptr, sb, -1, nullptr, sa, nullptr,
                 nullptr);
    qv::bgpicinfo bgpic{};
    bgpic.basewidth = bgpic.width = kWidth, bgpic.baseheight = bgpic.height = kHeight;
    qv::displayarrayinfo d{};
    d.shownbgpic = &bgpic;
    d.outputkind = qv::OUTPUT_DISPLAY;
    qv::SetCurrentDisplay(&d);
    qv::SetCurrentOutput(&bgpic);
    if (qv::SelectOutputTarget(nullptr, qv::SELECT_BRUSH, &one, qv::OUTPUT_BRUSH, 0, 0, 0)) {
        state.SkipWithError("no selection");
        return;
    }
    for (auto _ : state) {
        qv::DisplayObject(nullptr, qv::SHOW_BRUSH, &two, nullptr, 0, 0, 0, 300, 200, 0, 0, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    qv::EndOutputSelection(nullptr, &d, 1);
    qv::SetCurrentDisplay(nullptr);
    qv::FreeAllBrushes(nullptr);
    // Items are blended pixels, 65536 an iteration, not the pixels of the whole target.
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_PixmanOver(benchmark::State &state) {
    std::vector<uint32_t> target = Pixels(size_t(kWidth) * kHeight, 1),
                          source = Pixels(size_t(kSide) * kSide, 2);
    std::vector<uint8_t> ramp = Ramp();
    // The x8 format ignores the source's top byte, so the mask alone sets the coverage. Pixman
    // works directly on the vectors' memory, so they must outlive the images.
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, source.data(), kSide * 4);
    pixman_image_t *mask =
        pixman_image_create_bits(PIXMAN_a8, kSide, kSide, reinterpret_cast<uint32_t *>(ramp.data()), kSide);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    for (auto _ : state) {
        // The target is not restored between iterations, so each composite lands on the result of
        // the last. The square ends at (556, 456), well inside the target, so nothing is clipped.
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 300, 200, kSide, kSide);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK(BM_DisplayBrush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DisplayBrush", "BM_PixmanOver");
    benchmark::Shutdown();
    return 0;
}
