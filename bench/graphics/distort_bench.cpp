// A smooth perspective of a 512 x 512 picture beside ImageMagick's MagickDistortImage (elliptical weighted
// average, one thread, transparent outside the picture); the ratio (our time / theirs) is printed after
// the runs.
#include <benchmark/benchmark.h>
#include <wand/MagickWand.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/transform/distort.h"

namespace {

// Times one perspective distortion of a generated picture in two ways, through qv::DistortBitmaps
// and through ImageMagick, with the same sixteen control numbers. Both benchmarks take their
// pixels from one picture built on first use, load them into their own image type before the timed
// loop, and distort once per iteration. main brackets the runs with ImageMagick's setup and
// teardown and has a RatioReporter divide the best times.
constexpr int32_t kSize = 512;
// The top edge pulled in to a third of its width: the far side is minified, the near side kept.
const double kPerspective[16] = {0,     0,     170,   0,     kSize, 0,     342, 0,
                                 kSize, kSize, kSize, kSize, 0,     kSize, 0,   kSize};

// Smooth gradients under noise, so that neither filter sees flat areas.
std::vector<uint32_t> &SourcePicture() {
    static std::vector<uint32_t> picture = [] {
        std::vector<uint32_t> p(size_t(kSize) * kSize);
        std::mt19937 rng(5);
        // Halving keeps the gradients within a byte, as 511 / 2 is 255. The pixel at x = 300, y =
        // 100 gets red 150, green 50 and a random blue; the fixed seed repeats the same noise in
        // each run.
        for (int32_t y = 0; y < kSize; y++)
            for (int32_t x = 0; x < kSize; x++)
                p[size_t(y) * kSize + x] =
                    0xFF000000u | uint32_t(x / 2) << 16 | uint32_t(y / 2) << 8 | (rng() & 0xFF);
        return p;
    }();
    return picture;
}

void BM_DistortPerspective(benchmark::State &state) {
    qv::bitmapinfo *source = qv::AllocPixelBitMap(kSize, kSize, 0, nullptr);
    {
        // The lock lives only in this block, so it is released before the timed loop hands the
        // bitmap to DistortBitmaps.
        qv::scopedlock lock(source, 0);
        for (int32_t y = 0; y < kSize; y++)
            for (int32_t x = 0; x < kSize; x++)
                qv::StorePixel(
                    lock.info, x, y,
                    qv::RGBToPixel(SourcePicture()[size_t(y) * kSize + x], lock.info.pixelformat, 0));
    }
    for (auto _ : state) {
        qv::bitmapinfo *bitmap, *mask, *alpha;
        int32_t width, height;
        if (qv::DistortBitmaps(source, nullptr, nullptr, kSize, kSize, qv::DISTORT_PERSPECTIVE, 16,
                               kPerspective, 1, &bitmap, &mask, &alpha, &width, &height) != 0) {
            state.SkipWithError("distortion failed");
            break;
        }
        qv::FreePixelBitMap(bitmap);
        qv::FreeMaskBitMap(mask);
        qv::FreeAlphaBitMap(alpha);
    }
    qv::FreePixelBitMap(source);
}

void BM_MagickDistortPerspective(benchmark::State &state) {
    MagickWand *wand = NewMagickWand();
    MagickConstituteImage(wand, kSize, kSize, "BGRA", CharPixel, SourcePicture().data());
    MagickSetImageVirtualPixelMethod(wand, TransparentVirtualPixelMethod);
    for (auto _ : state) {
        state.PauseTiming();
        // MagickDistortImage replaces the image in its wand, so without a fresh clone the second
        // iteration would distort the first one's result. Cloning and destroying stay off the
        // clock.
        MagickWand *copy = CloneMagickWand(wand);
        state.ResumeTiming();
        if (!MagickDistortImage(copy, PerspectiveDistortion, 16, kPerspective, MagickTrue)) {
            state.SkipWithError("MagickDistortImage failed");
            DestroyMagickWand(copy);
            break;
        }
        state.PauseTiming();
        DestroyMagickWand(copy);
        state.ResumeTiming();
    }
    DestroyMagickWand(wand);
}

BENCHMARK(BM_DistortPerspective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickDistortPerspective)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // The wand library must be started before its first use and ended after its last, and the
    // thread limit has to be in place before the runs.
    MagickWandGenesis();
    MagickSetResourceLimit(ThreadResource, 1);
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DistortPerspective", "BM_MagickDistortPerspective");
    MagickWandTerminus();
    benchmark::Shutdown();
    return 0;
}
