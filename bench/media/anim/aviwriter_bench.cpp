// Saving 100 frames of 1920x1080 as a motion-JPEG AVI (into memory) beside libjpeg encoding the same
// 32-bit frames directly at the same quality; the ratio (our time / libjpeg's) is printed after the runs.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/codecs/codecstream.h"
#include "media/anim/aviwriter.h"

namespace {

// Both benchmarks encode 100 frames an iteration, drawn in turn from four pictures that are
// generated once and shared. The qv side creates a writer on a memory stream, feeds it the frames
// and finishes it; the libjpeg side sets up a fresh compressor for each frame and discards the
// result. Size and quality come from the same constants, so the two do comparable work.
constexpr int32_t kWidth = 1920, kHeight = 1080, kFrames = 100, kSources = 4, kQuality = 90;

// A few frames of moving shading with grain; frame n of the run uses source n mod kSources.
const std::vector<std::vector<uint32_t>> &Sources() {
    // The lambda runs once, on the first call. Four pictures take about 33 MB, where a hundred
    // different ones would need about 830 MB.
    static const std::vector<std::vector<uint32_t>> frames = [] {
        std::vector<std::vector<uint32_t>> out(kSources, std::vector<uint32_t>(size_t(kWidth) * kHeight));
        std::mt19937 rng(11);
        for (int32_t f = 0; f < kSources; f++)
            for (int32_t y = 0; y < kHeight; y++)
                for (int32_t x = 0; x < kWidth; x++) {
                    // Grain of -4 to 4 is added before clamping to 0..255, so the shifts below
                    // keep each channel in its own byte.
                    auto c = [&](double v) {
                        return uint32_t(std::fmin(255, std::fmax(0, v + int(rng() % 9) - 4)));
                    };
                    out[f][size_t(y) * kWidth + x] =
                        0xFF000000u | c(128 + 100 * std::sin((x + 9 * f) / 150.0)) << 16 |
                        c(128 + 90 * std::cos(y / 110.0)) << 8 | c(128 + 80 * std::sin((x + y) / 200.0));
                }
        return out;
    }();
    return frames;
}

void BM_OursAVIWriter(benchmark::State &state) {
    Sources();  // made before the clock runs
    for (auto _ : state) {
        qv::codecstream *out = qv::OpenMemoryCodecStream(nullptr, 0, size_t(1) << 30);
        qv::aviwriterinfo *w = nullptr;
        if (qv::CreateAVIStreamWriter(out, 25, kWidth, kHeight, kQuality, "bench", &w)) {
            state.SkipWithError("the writer does not open");
            return;
        }
        for (int32_t f = 0; f < kFrames; f++)
            if (qv::WriteAVIFrame(w, Sources()[f % kSources].data(), kWidth * 4)) {
                // A writer that failed is freed here instead of being finished, as happens after
                // the last frame below.
                qv::FreeAVIWriter(w);
                state.SkipWithError("a frame failed");
                return;
            }
        qv::FinishAVIWriter(w);
    }
}

void BM_LibjpegFrames(benchmark::State &state) {
    Sources();
    for (auto _ : state)
        for (int32_t f = 0; f < kFrames; f++) {
            jpeg_compress_struct cinfo;
            jpeg_error_mgr err;
            // The error manager has to be in place before jpeg_create_compress, which already
            // reports its failures through it.
            cinfo.err = jpeg_std_error(&err);
            jpeg_create_compress(&cinfo);
            // A null pointer and zero size make jpeg_mem_dest allocate the output and grow it as
            // needed. Destroying the compressor does not release that buffer, hence the free at
            // the end of each frame.
            unsigned char *data = nullptr;
            unsigned long size = 0;
            jpeg_mem_dest(&cinfo, &data, &size);
            cinfo.image_width = kWidth, cinfo.image_height = kHeight;
            cinfo.input_components = 4;
            // Must be set before jpeg_set_defaults, which picks the file's colour space from it;
            // the quality follows because the defaults would overwrite it.
            cinfo.in_color_space = JCS_EXT_BGRX;  // 0xAARRGGBB words in memory on a little-endian machine
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, kQuality, TRUE);
            jpeg_start_compress(&cinfo, TRUE);
            const uint32_t *pixels = Sources()[f % kSources].data();
            // jpeg_write_scanlines advances next_scanline, which ends the loop and also selects
            // the row. The offset counts 32-bit pixels, so row 2 starts at pixel 3840.
            while (cinfo.next_scanline < cinfo.image_height) {
                JSAMPROW row = reinterpret_cast<JSAMPROW>(
                    const_cast<uint32_t *>(pixels + size_t(cinfo.next_scanline) * kWidth));
                jpeg_write_scanlines(&cinfo, &row, 1);
            }
            // Flushes the remaining data and updates data and size, so the buffer may be used only
            // after this call.
            jpeg_finish_compress(&cinfo);
            jpeg_destroy_compress(&cinfo);
            benchmark::DoNotOptimize(data);
            free(data);
        }
}

// Two fixed iterations a side, 200 frames each, instead of letting the library search for a count.
BENCHMARK(BM_OursAVIWriter)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibjpegFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_OursAVIWriter", "BM_LibjpegFrames");
    return 0;
}
