// A whole run of the player as a user starts it: headless, a 10-second 1280 x 720 H.264 clip (made by
// Debian's ffmpeg at start: a turning test pattern, yuv420p) played to its end on a display of that size
// while the script polls IsVideoPlaying between Wait(1) calls, beside `ffmpeg -threads 1` turning the same
// clip into BGRA for the null muxer. Each repetition runs the peer and then the player, both pinned to the
// same single core, so the pair sees the same load of a shared machine; the times are the processes' CPU
// times (user + system, from wait4). Prints the best of each and their ratio; at most 1.3 is the aim.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/media/video/pinnedrun.h"

namespace {

constexpr const char *PlayDesc = R"(version 8 0
title "Bench"
objects
    display 1 width 1280 height 720
    end
end
)";

// OpenVideo(1, clip): PlayVideo(1): While IsVideoPlaying(1): Wait(1): Wend
constexpr const char *PlayAsm = R"(.source "@videorun.qvs"
.line 1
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
loop:   GETGLOBAL 0 "isvideoplaying"
        LOADCONST 1 #1
        CALL 0 2 2
        TEST 0 0 0
        JMP done
.line 3
        GETGLOBAL 0 "wait"
        LOADCONST 1 #1
        CALL 0 2 1
        JMP loop
.line 4
done:   RETURN 0 1 0
)";

std::string Dir, Clip, Applet;
int Core = 0;  // the one core both processes run on
double BestOurs = -1, BestPeer = -1, BestOursWall = -1, BestPeerWall = -1;

void KeepBest(double *best, double value) {
    if (*best < 0 || value < *best) *best = value;
}

void BM_VideoRunBesideFFmpeg(benchmark::State &state) {
    const std::vector<std::string> peer = {"ffmpeg", "-v",       "error", "-threads", "1",    "-i",
                                           Clip,     "-pix_fmt", "bgra",  "-f",       "null", "-"};
    const std::vector<std::string> ours = {QV_PLAYER, Applet, "-QUIET"};
    for (auto _ : state) {
        double peerwall = 0, ourwall = 0;
        double peercpu = qv::RunPinned(Core, peer, &peerwall), ourcpu = qv::RunPinned(Core, ours, &ourwall);
        if (peercpu <= 0 || ourcpu < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        KeepBest(&BestPeer, peercpu);
        KeepBest(&BestOurs, ourcpu);
        KeepBest(&BestPeerWall, peerwall);
        KeepBest(&BestOursWall, ourwall);
        state.SetIterationTime(ourcpu);
        state.counters["ffmpeg_ms"] = peercpu * 1e3;
        state.counters["ratio"] = ourcpu / peercpu;
    }
}

bool MakeClip() {
    Clip = Dir + "/clip.mp4";
    for (const char *codec : {"libx264 -preset fast", "mpeg4 -q:v 4"}) {
        std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 "
            "-vf rotate=a=t*0.5:c=black -pix_fmt yuv420p -c:v " +
            std::string(codec) + " " + Clip;
        if (std::system(make.c_str()) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    char folder[] = "/tmp/qvvideorunXXXXXX";
    if (!mkdtemp(folder)) return 1;
    Dir = folder;
    std::string source = Dir + "/play.qvs", desc = Dir + "/play.desc";
    Applet = Dir + "/play.qva";
    std::ofstream(source) << PlayAsm;
    std::ofstream(desc) << PlayDesc;
    if (!MakeClip() ||
        std::system((std::string(QV_QVASM) + " -a " + desc + " -o " + Applet + " " + source).c_str()) != 0) {
        std::fprintf(stderr, "making the clip or the applet failed\n");
        return 1;
    }
    Core = qv::LastAllowedCore();
    setenv("QV_PLATFORM", "headless", 1);
    setenv("QV_CLIP", Clip.c_str(), 1);
    benchmark::RegisterBenchmark("videorun/ours_beside_ffmpeg", BM_VideoRunBesideFFmpeg)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BestOurs > 0 && BestPeer > 0) {
        std::printf(
            "video 720p to its end, cpu: ours %.1f ms, ffmpeg -threads 1 %.1f ms, ours / ffmpeg = %.2f\n",
            BestOurs * 1e3, BestPeer * 1e3, BestOurs / BestPeer);
        std::printf("video 720p to its end, wall: ours %.1f ms, ffmpeg -threads 1 %.1f ms\n",
                    BestOursWall * 1e3, BestPeerWall * 1e3);
    }
    std::system(("rm -rf " + Dir).c_str());
    return 0;
}
