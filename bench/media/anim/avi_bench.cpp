// Reading every frame of a 1280x720 motion-JPEG AVI (from memory, to 32-bit pixels) beside libjpeg
// decoding the same JPEG data directly (to RGB rows); the ratio (our time / libjpeg's) is printed after
// the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/graphics/libjpegdecode.h"
#include "bench/graphics/ratioreporter.h"
#include "graphics/codecs/codecstream.h"
#include "graphics/codecs/jpeg.h"
#include "kernel/os/memory.h"
#include "media/anim/avireader.h"

namespace {

// Both benchmarks decode the same eight JPEG images, which a movie object encodes once and keeps
// both as separate files and packed into one AVI. The qv side opens the AVI once outside the timed
// loop and then reads its frames by number; the libjpeg side walks the separate files. An
// iteration is one pass over the frames, and main prints the ratio after both have run.
constexpr int32_t kWidth = 1280, kHeight = 720, kFrames = 8;

// Appends the low byte first, as RIFF wants: 40000 (0x9C40) becomes 40 9C 00 00.
void Put32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s += char(v >> (8 * i));
}
void Put16(std::string &s, uint32_t v) {
    s += char(v), s += char(v >> 8);
}
// The size field counts the data without the pad byte that keeps the next chunk at an even offset.
// Five bytes of data store a size of 5 but take 8 + 5 + 1 = 14 bytes.
std::string Chunk(const char *id, const std::string &data) {
    std::string s(id, 4);
    Put32(s, uint32_t(data.size()));
    s += data;
    if (data.size() & 1) s += '\0';
    return s;
}

// Eight frames of moving shading with grain, encoded by our own writer, in a minimal AVI with an index.
struct movie {
    std::vector<std::vector<uint8_t>> jpegs;
    std::string avi;

    movie() {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        std::mt19937 rng(7);
        for (int32_t f = 0; f < kFrames; f++) {
            for (int32_t y = 0; y < kHeight; y++)
                for (int32_t x = 0; x < kWidth; x++) {
                    // Adds grain of -4 to 4 and clamps to 0..255, so a channel can't spill into
                    // its neighbour when shifted. Only red depends on f: its wave moves 9 pixels a
                    // frame.
                    auto c = [&](double v) {
                        return uint32_t(std::fmin(255, std::fmax(0, v + int(rng() % 9) - 4)));
                    };
                    pixels[size_t(y) * kWidth + x] = c(128 + 100 * std::sin((x + 9 * f) / 150.0)) << 16 |
                                                     c(128 + 90 * std::cos(y / 110.0)) << 8 |
                                                     c(128 + 80 * std::sin((x + y) / 200.0));
                }
            qv::jpegencodeinfo job = {};
            job.pixels = pixels.data();
            job.stride = kWidth * 4;
            job.width = kWidth, job.height = kHeight, job.quality = 85;
            qv::EncodeJPEG(&job);
            // The bytes are copied out before the encoder's buffer is released on the next line.
            jpegs.emplace_back(job.data, job.data + job.size);
            qv::FreeJPEGBuffer(job.result);
        }
        std::string avih;
        // Fourteen words make the 56-byte main header: 40000 microseconds a frame is 25 frames a
        // second, and 0x10 flags the index.
        for (uint32_t v : {40000u, 0u, 0u, 0x10u, uint32_t(kFrames), 0u, 1u, 0u, uint32_t(kWidth),
                           uint32_t(kHeight), 0u, 0u, 0u, 0u})
            Put32(avih, v);
        std::string strh = "vidsMJPG";
        strh.resize(56, '\0');
        std::string strf;
        // The bitmap header starts with its own size, 40; the fields after the codec name stay
        // zero.
        for (uint32_t v : {40u, uint32_t(kWidth), uint32_t(kHeight)})
            Put32(strf, v);
        Put16(strf, 1), Put16(strf, 24);
        strf += "MJPG";
        strf.resize(40, '\0');
        std::string hdrl =
            "hdrl" + Chunk("avih", avih) + Chunk("LIST", "strl" + Chunk("strh", strh) + Chunk("strf", strf));
        std::string movi = "movi", index;
        for (const auto &j : jpegs) {
            index += "00dc";
            Put32(index, 0x10);
            // The offset is taken before the chunk is appended and counts from the "movi" tag, so
            // the first frame is at 4. After a 1001-byte frame the next is at 4 + 8 + 1001 + 1 =
            // 1014.
            Put32(index, uint32_t(movi.size()));
            Put32(index, uint32_t(j.size()));
            movi += Chunk("00dc", std::string(j.begin(), j.end()));
        }
        std::string body = "AVI " + Chunk("LIST", hdrl) + Chunk("LIST", movi) + Chunk("idx1", index);
        avi = Chunk("RIFF", body);
    }
};

// Built on the first call and shared from then on, so both benchmarks see the same bytes.
const movie &Movie() {
    static movie m;
    return m;
}

void BM_OursAVI(benchmark::State &state) {
    const std::string &avi = Movie().avi;
    int32_t w, h, n;
    qv::avireaderinfo *r =
        qv::OpenAVIReader(qv::OpenMemoryCodecStream(avi.data(), avi.size(), avi.size()), &w, &h, &n);
    if (!r) {
        state.SkipWithError("the AVI does not open");
        return;
    }
    for (auto _ : state)
        for (int32_t f = 0; f < n; f++) {
            // Each frame arrives in a buffer the caller must free, so allocation and release are
            // part of the measured time, as is the rgb vector on the libjpeg side.
            uint32_t *pixels = qv::ReadAVIFrame(r, f);
            benchmark::DoNotOptimize(pixels);
            qv::FreeMemory(pixels);
        }
    qv::CloseAVIReader(r);
}

void BM_LibjpegFrames(benchmark::State &state) {
    for (auto _ : state)
        for (const auto &file : Movie().jpegs) {
            std::vector<uint8_t> rgb = qv::DecodeWithLibjpeg(file.data(), file.size());
            benchmark::DoNotOptimize(rgb.data());
        }
}

BENCHMARK(BM_OursAVI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_OursAVI", "BM_LibjpegFrames");
    return 0;
}
