// Decoding 2 seconds of a 1080p H.264 file (made by Debian's ffmpeg at start) through the platform video
// decoder's records and converting every picture to display pixels, beside `ffmpeg -threads 1` decoding
// the same file to BGRA into the null muxer; both on one thread. The times are CPU times (this thread's,
// the tool's), so a busy machine does not tilt the ratio; prints ours / ffmpeg's.
// The whole path: the player, headless, plays a 10-second 1280 x 720 H.264 clip to its end on a display of
// that size (decoding, pictures, the frame queue, the display), beside `ffmpeg -threads 1` turning the same
// clip into BGRA for the null muxer; both processes pinned to the same single core, CPU time from wait4.
// The aim is at most 1.3. BM_PlayBesideFFmpeg runs the two in turn and prints the median of the pairs'
// ratios, which a machine whose load changes between the separate runs disturbs less.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "bench/media/video/pinnedrun.h"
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

// ---- The whole path ----

std::string Clip, Applet;
int Core = 0;  // the one core both processes run on

constexpr const char *PlayDesc = R"(version 8 0
objects
    display 1 title "Video" width 1280 height 720
    end
end
)";

constexpr const char *PlayAsm = R"(.source "@play.qvs"
.line 1
        NEWTABLE 0 0 1
        CLOSURE 1 onend
        SETTABLE 0 "onvideoend" 1
        GETGLOBAL 1 "installeventhandler"
        MOVE 2 0 0
        CALL 1 2 1
        GETGLOBAL 0 "openvideo"
        LOADCONST 1 #1
        GETGLOBAL 2 "getenv"
        LOADCONST 3 "QV_CLIP"
        CALL 2 2 2
        CALL 0 3 1
        GETGLOBAL 0 "playvideo"
        LOADCONST 1 #1
        CALL 0 2 1
.line 2
loop:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        GETGLOBAL 0 "ended"
        TEST 0 0 0
        JMP loop
        GETGLOBAL 0 "closevideo"
        LOADCONST 1 #1
        CALL 0 2 1
        RETURN 0 1 0

.function onend
    .params 1
    .linedefined 10
.line 11
        LOADCONST 1 #1
        SETGLOBAL 1 "ended"
        RETURN 0 1 0
.end
)";

double RunPinned(const std::vector<std::string> &argv) {
    return qv::RunPinned(Core, argv);
}

void TimePinned(benchmark::State &state, const std::vector<std::string> &argv) {
    for (auto _ : state) {
        double cpu = RunPinned(argv);
        if (cpu < 0) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
        state.SetIterationTime(cpu);
    }
}

std::vector<std::string> PlayerLine() {
    return {QV_PLAYER, Applet, "-QUIET"};
}

std::vector<std::string> PeerLine() {
    return {"ffmpeg", "-v", "error", "-threads", "1", "-i", Clip, "-pix_fmt", "bgra", "-f", "null", "-"};
}

void BM_PlayToDisplay(benchmark::State &state) {
    TimePinned(state, PlayerLine());
}

void BM_FFmpegToBGRA(benchmark::State &state) {
    TimePinned(state, PeerLine());
}

// The two runs of a pair follow each other, so both see the same load of a shared machine; the ratios of
// the pairs are kept for their median.
std::vector<double> PairRatios;

void BM_PlayBesideFFmpeg(benchmark::State &state) {
    for (auto _ : state) {
        double peer = RunPinned(PeerLine()), ours = RunPinned(PlayerLine());
        if (peer <= 0 || ours < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        PairRatios.push_back(ours / peer);
        state.SetIterationTime(ours);
        state.counters["ratio"] = ours / peer;
    }
}

void PrintMedianPairRatio() {
    if (PairRatios.empty()) return;
    std::vector<double> r = PairRatios;
    std::sort(r.begin(), r.end());
    size_t n = r.size();
    double median = n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    std::printf("BM_PlayBesideFFmpeg: median of %zu paired ratios = %.2f\n", n, median);
}

BENCHMARK(BM_DecoderRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_FFmpegTool)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_PlayToDisplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_FFmpegToBGRA)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PlayBesideFFmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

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
    Clip = std::string(folder) + "/hd720.mp4";
    make =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 "
        "-c:v libx264 -pix_fmt yuv420p -preset fast " +
        Clip;
    if (std::system(make.c_str()) != 0) return 1;
    std::string source = std::string(folder) + "/play.qvs", desc = std::string(folder) + "/play.desc";
    Applet = std::string(folder) + "/play.qva";
    std::ofstream(source) << PlayAsm;
    std::ofstream(desc) << PlayDesc;
    if (std::system((std::string(QV_QVASM) + " -a " + desc + " -o " + Applet + " " + source).c_str()) != 0)
        return 1;
    Core = qv::LastAllowedCore();
    setenv("QV_PLATFORM", "headless", 1);
    setenv("QV_CLIP", Clip.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DecoderRecords", "BM_FFmpegTool");
    reporter.PrintRatio("BM_PlayToDisplay", "BM_FFmpegToBGRA");
    PrintMedianPairRatio();
    benchmark::Shutdown();
    for (const std::string &f : {File, Clip, Applet, source, desc})
        unlink(f.c_str());
    rmdir(folder);
    return 0;
}
