// Bilinear scaling of a 1920x1080 ARGB picture to 1280x720 beside pixman's bilinear scale, and YUV 4:2:0
// to ARGB conversion of a 1080p and a 720p frame beside libswscale; the ratios (our time / peer time) are
// printed after the runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/resample.h"
#include "graphics/kernels/yuv.h"

namespace {

// Measures two pixel kernels against library peers: a bilinear downscale against pixman, and YUV
// to ARGB conversion against libswscale at two frame sizes. Both sides of a pair read the same
// static noise and write to a target allocated before the timed loop, so that the loop holds
// little besides the call itself. The YUV benchmarks are templates over the frame size and are
// registered under plain names, by which main later asks the reporter for the ratios.
constexpr int32_t kSourceWidth = 1920, kSourceHeight = 1080, kTargetWidth = 1280, kTargetHeight = 720;

// A picture with detail in every channel, so that no interpolation is trivially flat.
std::vector<uint32_t> &SourcePicture() {
    // Built on the first call and then shared, so both scalers read identical pixels; the fixed
    // seed also keeps them the same from run to run.
    static std::vector<uint32_t> picture = [] {
        std::vector<uint32_t> p(size_t(kSourceWidth) * kSourceHeight);
        std::mt19937 rng(3);
        for (uint32_t &v : p)
            v = rng() | 0xFF000000u;
        return p;
    }();
    return picture;
}

void BM_ResampleBilinear(benchmark::State &state) {
    std::vector<uint32_t> &source = SourcePicture();
    std::vector<uint32_t> target(size_t(kTargetWidth) * kTargetHeight);
    std::vector<int32_t> columns(kTargetWidth + 1), rows(kTargetHeight + 1);
    qv::scalejobinfo job{};
    job.sourcepixels = source.data(), job.targetpixels = target.data();
    job.sourcewidth = kSourceWidth, job.sourceheight = kSourceHeight;
    job.targetwidth = kTargetWidth, job.targetheight = kTargetHeight;
    // Row lengths count pixels here, 1920 for a tightly packed source row, whereas pixman below
    // takes its strides in bytes, 1920 * 4 = 7680.
    job.sourcerowlength = kSourceWidth, job.targetrowlength = kTargetWidth;
    job.smooth = 1, job.format = qv::PIXFMT_ARGB32, job.bytesperpixel = 4;
    // The job only points at these tables and pixel buffers, so the vectors must stay alive and
    // unresized while the loop runs.
    job.columntable = columns.data(), job.rowtable = rows.data();
    for (auto _ : state) {
        qv::ResamplePixels(&job);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTargetWidth * kTargetHeight);
}

void BM_PixmanBilinear(benchmark::State &state) {
    std::vector<uint32_t> &source = SourcePicture();
    std::vector<uint32_t> target(size_t(kTargetWidth) * kTargetHeight);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSourceWidth, kSourceHeight,
                                                   source.data(), kSourceWidth * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kTargetWidth, kTargetHeight,
                                                   target.data(), kTargetWidth * 4);
    pixman_transform_t scale;
    // A pixman transform leads from target to source, so the factor is source over target: 1920 /
    // 1280 = 1.5, and likewise 1080 / 720. Target column 100 therefore reads near source column
    // 150. The inverse factor would enlarge the picture instead.
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kSourceWidth) / kTargetWidth),
                                pixman_double_to_fixed(double(kSourceHeight) / kTargetHeight));
    pixman_image_set_transform(src, &scale);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // With PAD, a sample beyond the border takes the nearest edge pixel; with no repeat it would
    // blend with transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kTargetWidth,
                                 kTargetHeight);
        benchmark::ClobberMemory();
    }
    // Dropping the references frees pixman's image records only. The pixels belong to the vectors,
    // which have to outlive the images.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * kTargetWidth * kTargetHeight);
}

// A frame of noise in every plane, at 1080p or 720p.
template <int32_t W, int32_t H>
struct yuvframe {
    std::vector<uint8_t> y, u, v;
    // These point into the object's own vectors, so a copied frame would still refer to the planes
    // of the one it was copied from. Frame() hands out a reference for use in place.
    const uint8_t *planes[3];
    int32_t rowlengths[3] = {W, W / 2, W / 2};

    // The chroma sizes are computed from y.size(), which works because y is declared, and so
    // initialised, before u and v. A 1920x1080 frame has 2073600 luma bytes and 518400 in each
    // chroma plane, that is 960 * 540. W and H must be even for this to hold.
    yuvframe() : y(static_cast<size_t>(W) * H), u(y.size() / 4), v(y.size() / 4) {
        std::mt19937 rng(5);
        for (auto *plane : {&y, &u, &v})
            for (uint8_t &b : *plane)
                b = uint8_t(rng());
        planes[0] = y.data(), planes[1] = u.data(), planes[2] = v.data();
    }
};

template <int32_t W, int32_t H>
yuvframe<W, H> &Frame() {
    static yuvframe<W, H> frame;
    return frame;
}

template <int32_t W, int32_t H>
void BM_ConvertYUV420(benchmark::State &state) {
    yuvframe<W, H> &f = Frame<W, H>();
    std::vector<uint32_t> out(static_cast<size_t>(W) * H);
    // The values are matched to the members by position, so this line depends on the order in
    // which yuvframeinfo declares them.
    qv::yuvframeinfo job{f.planes, f.rowlengths, out.data(), W, H, W, H, W, qv::PIXFMT_ARGB32, 4};
    for (auto _ : state) {
        qv::ConvertYUV420(&job);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

template <int32_t W, int32_t H>
void BM_SwscaleYUV420(benchmark::State &state) {
    yuvframe<W, H> &f = Frame<W, H>();
    std::vector<uint32_t> out(static_cast<size_t>(W) * H);
    // BGRA in memory is the word 0xAARRGGBB on this little-endian machine, the same pixels as ours.
    SwsContext *context =
        sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    // BGRA is a packed format, so only the first plane and stride are used; its stride is in
    // bytes, four per pixel.
    uint8_t *const dst[4] = {reinterpret_cast<uint8_t *>(out.data()), nullptr, nullptr, nullptr};
    const int dststride[4] = {W * 4, 0, 0, 0};
    for (auto _ : state) {
        // The slice starts at row 0 and is H rows high, so one call converts the whole frame.
        sws_scale(context, f.planes, f.rowlengths, 0, H, dst, dststride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

BENCHMARK(BM_ResampleBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanBilinear)->Unit(benchmark::kMicrosecond);
// Without Name the reporter would file this under a name with the template arguments in it, and
// PrintRatio would not find it. The 720p pair needs names of its own, since the reporter keeps
// just the fastest time per name.
BENCHMARK(BM_ConvertYUV420<1920, 1080>)->Name("BM_ConvertYUV420")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwscaleYUV420<1920, 1080>)->Name("BM_SwscaleYUV420")->Unit(benchmark::kMicrosecond);
// A 720p frame, the size of the whole-run video bench's clip.
BENCHMARK(BM_ConvertYUV420<1280, 720>)->Name("BM_ConvertYUV420_720p")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwscaleYUV420<1280, 720>)->Name("BM_SwscaleYUV420_720p")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // PrintRatio stays silent unless both names have a recorded time, so a run filtered down to
    // one side prints no ratio for that pair.
    reporter.PrintRatio("BM_ResampleBilinear", "BM_PixmanBilinear");
    reporter.PrintRatio("BM_ConvertYUV420", "BM_SwscaleYUV420");
    reporter.PrintRatio("BM_ConvertYUV420_720p", "BM_SwscaleYUV420_720p");
    benchmark::Shutdown();
    return 0;
}
