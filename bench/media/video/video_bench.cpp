// Decoding 2 seconds of a 1080p H.264 file (made by Debian's ffmpeg at start) through the platform video
// decoder's records and converting every picture to display pixels, beside `ffmpeg -threads 1` decoding
// the same file to BGRA into the null muxer; both on one thread. The times are CPU times (this thread's,
// the tool's), so a busy machine does not tilt the ratio; prints ours / ffmpeg's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "graphics/kernels/yuv.h"
#include "platform/desktop/ffmpegvideo.h"
#include "records/video.h"

namespace {

std::string File;

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ChildSeconds() {
    rusage r;
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_DecoderRecords(benchmark::State &state) {
    using namespace qv;
    const videoloaderfuncs &d = FFmpegVideoDecoder;
    std::vector<uint32_t> pixels;
    int64_t frames = 0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        videoopeninfo info{};
        void *handle = d.OpenVideo(File.c_str(), &info);
        if (!handle) {
            state.SkipWithError("no file");
            return;
        }
        pixels.resize(size_t(info.width) * info.height);
        for (;;) {
            videopacketinfo p{};
            int32_t r = d.NextPacket(handle, &p);
            if (r == -1) break;
            if (r < 0) continue;
            uint8_t *planes[4] = {};
            int32_t lines[4] = {};
            videoframeinfo f{planes, lines, 0, 0, -1, -1};
            if (p.stream == 0 && d.DecodeVideoFrame(handle, p.packet, &f) == 0) {
                yuvframeinfo yuv{planes,     lines,       pixels.data(), info.width, info.height,
                                 info.width, info.height, info.width,    11,         4};
                ConvertYUV420(&yuv);
                frames++;
            }
            d.FreePacket(p.packet);
        }
        benchmark::DoNotOptimize(pixels.data());
        d.CloseVideo(handle);
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

void BM_FFmpegTool(benchmark::State &state) {
    std::string command = "ffmpeg -v error -threads 1 -i " + File + " -pix_fmt bgra -f null -";
    for (auto _ : state) {
        double start = ChildSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(ChildSeconds() - start);
    }
}

BENCHMARK(BM_DecoderRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_FFmpegTool)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

}  // namespace

int main(int argc, char **argv) {
    char folder[] = "/tmp/qvvideobenchXXXXXX";
    if (!mkdtemp(folder)) return 1;
    File = std::string(folder) + "/hd.mp4";
    std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=2 "
        "-c:v libx264 -pix_fmt yuv420p -preset fast " +
        File;
    if (std::system(make.c_str()) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DecoderRecords", "BM_FFmpegTool");
    benchmark::Shutdown();
    unlink(File.c_str());
    rmdir(folder);
    return 0;
}
