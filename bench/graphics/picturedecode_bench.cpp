// Decoding a 1920x1080 JPEG and PNG through the picture load dispatcher (from a memory file, to 32-bit
// pixels) beside calling libjpeg and libpng directly on the same bytes (to their RGB rows); the ratios (our
// time / the library's time) are printed after the runs.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/graphics/libjpegdecode.h"
#include "bench/graphics/ratioreporter.h"
#include "graphics/codecs/codecstream.h"
#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/pictureload.h"
#include "graphics/codecs/png.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"

namespace {

// Compares decoding through the picture load dispatcher with direct calls to libjpeg and libpng on
// identical bytes. The files object is made on first use: it draws one picture, encodes it as JPEG
// and PNG with our own writers and keeps both in memory, so no disk access is timed. Our two
// benchmarks share one loop that passes the bytes off as a file name; the library ones decode into
// a new RGB buffer each time.
constexpr int32_t kWidth = 1920, kHeight = 1080;

// Smooth shading with grain, as in a photograph, encoded once by our own writers.
struct files {
    std::vector<uint8_t> jpeg, png;

    files() {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        std::mt19937 rng(7);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                // Adds grain from -4 to 4 and clamps to a byte. With v = 228, the red peak, the
                // result lies between 224 and 232.
                auto channel = [&](double v) {
                    return uint32_t(std::fmin(255, std::fmax(0, v + int(rng() % 9) - 4)));
                };
                double r = 128 + 100 * std::sin(x / 150.0), g = 128 + 90 * std::cos(y / 110.0),
                       b = 128 + 80 * std::sin((x + y) / 200.0);
                pixels[size_t(y) * kWidth + x] = channel(r) << 16 | channel(g) << 8 | channel(b);
            }
        qv::jpegencodeinfo job = {};
        job.pixels = pixels.data();
        job.stride = kWidth * 4;
        job.width = kWidth;
        job.height = kHeight;
        job.quality = 90;
        qv::EncodeJPEG(&job);
        // The bytes are copied out before the encoder's result is released on the next line.
        jpeg.assign(job.data, job.data + job.size);
        qv::FreeJPEGBuffer(job.result);

        // The writer closes its stream: it gets a second record over the memory that keeps it open.
        qv::codecstream *memory = qv::OpenMemoryCodecStream(nullptr, 0, size_t(1) << 30);
        // The copy has the same operations except for a close that does nothing. It is static
        // because the view keeps a pointer to it.
        static qv::codecstreamops keepopen;
        keepopen = *memory->ops;
        keepopen.close = [](void *) { return 0; };
        auto *view = static_cast<qv::codecstream *>(qv::AllocateMemory(sizeof(qv::codecstream), 0));
        *view = {&keepopen, memory->handle};
        qv::pngwriteinfo write = {nullptr, pixels.data(), kWidth * 4, kWidth, kHeight, 0, -1};
        qv::WritePNGStream(view, &write);
        size_t size = 0;
        const uint8_t *bytes = qv::GetMemoryCodecBytes(memory, &size);
        // The bytes belong to the memory stream, so they must be copied before it is closed.
        png.assign(bytes, bytes + size);
        qv::CloseCodecStream(memory);
    }
};

// The benchmarks call this before their timed loops, so drawing and encoding the picture never
// count towards a decode time.
const files &Files() {
    static files f;
    return f;
}

void DecodeThroughDispatcher(benchmark::State &state, const std::vector<uint8_t> &file) {
    qv::memfiledescinfo desc;
    // The descriptor stands in for a file name and is passed below as a char pointer. It refers to
    // the caller's bytes, so both have to last through the loop.
    qv::MakeMemoryFileName(&desc, file.data(), file.size());
    for (auto _ : state) {
        qv::decodedimageinfo *image = nullptr;
        int32_t w = 0, h = 0;
        int error = qv::DecodePictureFile(reinterpret_cast<const char *>(&desc), "inbuilt", nullptr, nullptr,
                                          -1, 0, &image, nullptr, nullptr, &w, &h, nullptr, nullptr, nullptr);
        // A decode that reports success but yields a size other than 1920x1080 also counts as
        // failed.
        if (error || w != kWidth || h != kHeight) state.SkipWithError("decoding failed");
        // The pixels are fetched inside the timed loop, so any work needed to hand them out is
        // included.
        benchmark::DoNotOptimize(qv::GetDecodedImagePixels(image));
        qv::FreeDecodedImage(image);
    }
}

void BM_OursJPEG(benchmark::State &state) {
    DecodeThroughDispatcher(state, Files().jpeg);
}
void BM_OursPNG(benchmark::State &state) {
    DecodeThroughDispatcher(state, Files().png);
}

void BM_LibjpegJPEG(benchmark::State &state) {
    const std::vector<uint8_t> &file = Files().jpeg;
    for (auto _ : state) {
        std::vector<uint8_t> rgb = qv::DecodeWithLibjpeg(file.data(), file.size());
        benchmark::DoNotOptimize(rgb.data());
    }
}

// A read cursor over PNG bytes it does not own; position never passes size.
struct pngsource {
    const uint8_t *data;
    size_t size, position;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto *s = static_cast<pngsource *>(png_get_io_ptr(png));
    // Comparing with what is left avoids overflow in position + count: with size 100 and position
    // 90, a request for 20 exceeds the remaining 10. png_error does not return, so the copy is not
    // reached.
    if (count > s->size - s->position) png_error(png, "short");
    memcpy(out, s->data + s->position, count);
    s->position += count;
}

void BM_LibpngPNG(benchmark::State &state) {
    const std::vector<uint8_t> &file = Files().png;
    for (auto _ : state) {
        // A libpng read struct serves for one image, so the cursor and both structs are made anew
        // in each iteration, and their setup is timed too.
        pngsource source = {file.data(), file.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // The callback must be set before png_read_info, which already pulls the header chunks
        // through it.
        png_set_read_fn(png, &source, ReadFromMemory);
        png_read_info(png, info);
        png_read_update_info(png, info);
        // Asked for after the update call, so it is the size of a row as png_read_row delivers it:
        // 1920 * 3 = 5760 bytes for 8-bit RGB.
        size_t rowbytes = png_get_rowbytes(png, info);
        png_uint_32 height = png_get_image_height(png, info);
        std::vector<uint8_t> rgb(rowbytes * height);
        for (png_uint_32 y = 0; y < height; y++)
            png_read_row(png, rgb.data() + y * rowbytes, nullptr);
        // Reads on past the image data to the closing chunk, so the whole file is consumed.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(rgb.data());
    }
}

BENCHMARK(BM_OursJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngPNG)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings must match the registered function names. A benchmark that ended in an error
    // has no recorded time, and its pair is then left out.
    reporter.PrintRatio("BM_OursJPEG", "BM_LibjpegJPEG");
    reporter.PrintRatio("BM_OursPNG", "BM_LibpngPNG");
    benchmark::Shutdown();
    return 0;
}
