// A 30-degree smooth rotation of a 1024x1024 ARGB picture: our matrix transform (the whole operation, with
// its new bitmap and corner mask, and the kernel alone on ready buffers) beside pixman's bilinear transform
// into a ready buffer; the ratios (our time / pixman's) are printed after the runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/transform.h"
#include "graphics/transform/transform.h"

namespace {

// Times the same rotation at three levels: the bitmap operation with its allocations, the bare
// kernel, and pixman. Rotation() supplies the matrix and the bounding box of the turned picture to
// all three, so they agree on target size and geometry. The kernel takes the matrix in the forward
// direction with a shift added, while pixman needs the inverse, which is worked out by hand. main
// then sets both of our times against pixman's.
constexpr int32_t kSize = 1024;
constexpr double kAngle = 30.0;

std::vector<uint32_t> &SourcePicture() {
    static std::vector<uint32_t> picture = [] {
        std::vector<uint32_t> p(size_t(kSize) * kSize);
        std::mt19937 rng(5);
        for (uint32_t &v : p)
            v = rng() | 0xFF000000u;
        return p;
    }();
    return picture;
}

// The matrix with the box that holds the turned picture; minx and miny are the box's top left
// corner in rotated coordinates and can be negative. Turning a 1024 square by 30 degrees gives
// sides of about 1024 * (0.866 + 0.5), or 1399 pixels.
struct rotation {
    qv::transformmatrixinfo matrix;
    int32_t width, height;
    double minx, miny;
};

rotation Rotation() {
    rotation r{};
    qv::MakeTransformMatrix(&r.matrix, 0, 0, 0, 0, 1.0, 1.0, kAngle);
    qv::GetTransformedSize(&r.matrix, kSize, kSize, &r.width, &r.height, &r.minx, &r.miny);
    return r;
}

void BM_MatrixTransformBitmaps(benchmark::State &state) {
    qv::InitRotationMatrices();
    qv::bitmapinfo *source = qv::AllocPixelBitMap(kSize, kSize, 0, nullptr);
    qv::bitmaplockinfo lock{};
    qv::LockBitMapPixels(source, 0, &lock);
    const std::vector<uint32_t> &picture = SourcePicture();
    // Rows are stepped by the lock's stride, counted in pixels, since it may differ from kSize.
    // The colours are converted to the bitmap's own pixel format on the way.
    for (int32_t j = 0; j < kSize; j++)
        for (int32_t i = 0; i < kSize; i++)
            static_cast<uint32_t *>(lock.pixels)[size_t(j) * lock.rowstride + i] =
                qv::ARGBToPixel32(lock.pixelformat, picture[size_t(j) * kSize + i]);
    // The lock is given back before the timed loop, where the transform works on this bitmap.
    qv::UnlockBitMapPixels(&lock);
    const rotation r = Rotation();
    for (auto _ : state) {
        qv::bitmapinfo *bitmap, *mask, *alpha;
        qv::MatrixTransformBitmaps(source, nullptr, nullptr, 0, 0, kSize, kSize, &r.matrix, 1, nullptr,
                                   &bitmap, &mask, &alpha, nullptr, nullptr);
        // The three results are new in each iteration and are freed inside the timing, as part of
        // the cost of the whole operation.
        qv::FreePixelBitMap(bitmap);
        qv::FreeMaskBitMap(mask);
        qv::FreeAlphaBitMap(alpha);
    }
    qv::FreePixelBitMap(source);
    // Throughput is counted in target pixels, including the corners that the turned picture does
    // not cover; all three benchmarks count alike.
    state.SetItemsProcessed(int64_t(state.iterations()) * r.width * r.height);
}

void BM_TransformKernel(benchmark::State &state) {
    const rotation r = Rotation();
    std::vector<uint32_t> target(size_t(r.width) * r.height);
    // The last two numbers shift the box so that its top left corner lands on target pixel (0, 0).
    // Without them, whatever has negative rotated coordinates would fall outside the target.
    const double full[6] = {r.matrix.m[0], r.matrix.m[1], r.matrix.m[2], r.matrix.m[3], -r.minx, -r.miny};
    qv::transformjobinfo job{};
    job.sourcepixels = SourcePicture().data(), job.targetpixels = target.data();
    job.sourcewidth = kSize, job.sourceheight = kSize, job.sourcerowlength = kSize;
    job.targetwidth = r.width, job.targetheight = r.height, job.targetrowlength = r.width;
    job.matrix = full;
    job.smooth = 1, job.format = qv::PIXFMT_ARGB32, job.bytesperpixel = 4;
    for (auto _ : state) {
        qv::TransformPixels(&job);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * r.width * r.height);
}

void BM_PixmanRotate(benchmark::State &state) {
    const rotation r = Rotation();
    std::vector<uint32_t> target(size_t(r.width) * r.height);
    pixman_image_t *src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, SourcePicture().data(), kSize * 4);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, r.width, r.height, target.data(), r.width * 4);
    // pixman maps target points to source points: the inverse of ours, translation included.
    const double *m = r.matrix.m, det = m[0] * m[3] - m[2] * m[1];
    // The forward map is x' = m[0] * x + m[2] * y and y' = m[1] * x + m[3] * y, so the inverse
    // swaps the diagonal, negates the other two and divides by the determinant. For a pure
    // rotation the determinant is 1.
    const double a = m[3] / det, b = -m[2] / det, c = -m[1] / det, d = m[0] / det;
    pixman_f_transform f;
    // Target (0, 0) stands for (minx, miny) in rotated coordinates, so the shift is that corner
    // sent through the inverse: source = inverse * (target + min).
    f.m[0][0] = a, f.m[0][1] = b, f.m[0][2] = a * r.minx + b * r.miny;
    f.m[1][0] = c, f.m[1][1] = d, f.m[1][2] = c * r.minx + d * r.miny;
    f.m[2][0] = 0, f.m[2][1] = 0, f.m[2][2] = 1;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples outside the source come out transparent, which leaves the corners empty. PAD would
    // smear the edge pixels into them.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, r.width, r.height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * r.width * r.height);
}

BENCHMARK(BM_MatrixTransformBitmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRotate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_MatrixTransformBitmaps", "BM_PixmanRotate");
    reporter.PrintRatio("BM_TransformKernel", "BM_PixmanRotate");
    benchmark::Shutdown();
    return 0;
}
