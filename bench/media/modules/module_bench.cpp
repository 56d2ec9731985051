// One minute of a busy four-voice module rendered at 48000 Hz, 16-bit stereo, by our module player beside
// libopenmpt (interpolation filter length 1, no interpolation, as ours) rendering the same bytes in the same
// run. Prints the time ratio (below 1: ours is faster) and how many times faster than real time ours runs.
// Times are this thread's CPU time, so a busy machine does not tilt the ratios.
// The same minute also goes the whole way a played module goes: its channel of the built-in audio output,
// the channel's converter and the mixer, into the float stereo a device takes (the null sink, its cycles
// run by hand); that ratio is against the same libopenmpt run, per audio second.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "media/audio/builtinoutput.h"
#include "media/modules/moduleplayer.h"
#include "platform/headless/nullaudio.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = kRate * 60;
constexpr int kChunk = 1024;

// Four patterns of four voices playing every other row: held notes, slides, vibrato, arpeggio, volume
// slides and tone portamento over eight looped samples of 1 to 8 KB, played as a 16-position song.
std::vector<uint8_t> BusyModule() {
    constexpr int kPatterns = 4, kSamples = 8;
    std::vector<uint8_t> m(1084 + kPatterns * 1024);
    std::memcpy(m.data(), "bench", 5);
    std::vector<std::vector<uint8_t>> samples;
    for (int s = 0; s < kSamples; s++) {
        int bytes = 1024 * (s + 1);
        std::vector<uint8_t> data(bytes);
        for (int i = 0; i < bytes; i++) {
            double phase = 2 * M_PI * i * (s + 1) / 64.0;
            data[i] = uint8_t(int8_t(std::lround(90 * std::sin(phase) + 20 * std::sin(3.1 * phase))));
        }
        uint8_t *h = m.data() + 20 + 30 * s;
        h[22] = uint8_t(bytes / 2 >> 8), h[23] = uint8_t(bytes / 2);
        h[24] = uint8_t(s * 3 & 15), h[25] = 48;
        h[28] = uint8_t(bytes / 2 >> 8), h[29] = uint8_t(bytes / 2);  // loop over the whole sample
        samples.push_back(std::move(data));
    }
    m[950] = 16;
    for (int p = 0; p < 16; p++)
        m[952 + p] = uint8_t(p % kPatterns);
    std::memcpy(m.data() + 1080, "M.K.", 4);
    static const int kNotes[] = {428, 381, 339, 320, 285, 254, 226, 214, 190, 170, 160, 143, 570, 508};
    static const uint8_t kEffects[][2] = {{0, 0},    {0xA, 0x02}, {4, 0x46}, {0, 0x37},
                                          {3, 0x08}, {1, 0x02},   {7, 0x34}, {6, 0x01}};
    for (int p = 0; p < kPatterns; p++) {
        for (int row = 0; row < 64; row += 2) {
            for (int v = 0; v < 4; v++) {
                uint8_t *n = m.data() + 1084 + p * 1024 + (row * 4 + v) * 4;
                int period = kNotes[(row / 2 + v * 3 + p) % 14];
                int sample = 1 + (row / 4 + v + p) % kSamples;
                const uint8_t *e = kEffects[(row / 2 + v + p) % 8];
                n[0] = uint8_t((sample & 0xF0) | period >> 8), n[1] = uint8_t(period);
                n[2] = uint8_t((sample & 15) << 4 | e[0]), n[3] = e[1];
            }
        }
    }
    for (const auto &data : samples)
        m.insert(m.end(), data.begin(), data.end());
    return m;
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

const std::vector<uint8_t> &Module() {
    static const std::vector<uint8_t> module = BusyModule();
    return module;
}

void BM_ModulePlayer(benchmark::State &state) {
    std::vector<uint8_t> data = Module();
    size_t size = qv::InitModulePlayer(nullptr, data.data(), data.size(), kRate);
    std::vector<uint64_t> memory(size / 8 + 1);
    auto *m = reinterpret_cast<qv::moduleplayerinfo *>(memory.data());
    std::vector<int16_t> buffer(kChunk * 2);
    for (auto _ : state) {
        double start = ThreadSeconds();
        qv::InitModulePlayer(m, data.data(), data.size(), kRate);
        for (int done = 0; done < kFrames; done += kChunk) {
            qv::RenderModuleFrames(m, buffer.data(), kChunk);
            benchmark::DoNotOptimize(buffer.data());
        }
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ModuleThroughEngine(benchmark::State &state) {
    using namespace qv;
    std::vector<uint8_t> data = Module();
    size_t size = InitModulePlayer(nullptr, data.data(), data.size(), kRate);
    std::vector<uint64_t> memory(size / 8 + 1);
    auto *m = reinterpret_cast<moduleplayerinfo *>(memory.data());
    SetAudioSink(&NullAudioSink);
    SetNullSinkDrivenByHand(1);
    SetNullSinkRate(kRate);
    AudioChannelCount = 1;
    AudioChannels = new audiochannelinfo[1];
    if (OpenAudioDevice(0) != 0) {
        state.SkipWithError("no device");
        return;
    }
    audiochannelinfo *slot = &AudioChannels[0];
    slot->module = m;
    slot->volume = 64;
    slot->type.store(CHANNEL_MODULE);
    InitModulePlayer(m, data.data(), data.size(), kRate);
    if (StartStreamChannel(0) != 0) {
        state.SkipWithError("no channel");
        return;
    }
    std::vector<float> out(kChunk * 2);
    for (auto _ : state) {
        double start = ThreadSeconds();
        InitModulePlayer(m, data.data(), data.size(), kRate);
        for (int done = 0; done < kFrames; done += kChunk) {
            RunNullSinkCycle(out.data(), kChunk);
            benchmark::DoNotOptimize(out.data());
        }
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    FreeMusicChannel(m, 0);
    CloseAudioDevice();
    delete[] AudioChannels;
    AudioChannels = nullptr;
}

void BM_LibOpenMPT(benchmark::State &state) {
    const std::vector<uint8_t> &data = Module();
    std::vector<int16_t> buffer(kChunk * 2);
    for (auto _ : state) {
        double start = ThreadSeconds();
        openmpt_module *mod = openmpt_module_create_from_memory2(data.data(), data.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        if (mod == nullptr) {
            state.SkipWithError("libopenmpt refused the module");
            return;
        }
        openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
        openmpt_module_set_repeat_count(mod, -1);
        for (int done = 0; done < kFrames; done += kChunk) {
            openmpt_module_read_interleaved_stereo(mod, kRate, kChunk, buffer.data());
            benchmark::DoNotOptimize(buffer.data());
        }
        openmpt_module_destroy(mod);
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ModulePlayer)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ModuleThroughEngine)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LibOpenMPT)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_ModulePlayer", "BM_LibOpenMPT");
    reporter.PrintRatio("BM_ModuleThroughEngine", "BM_LibOpenMPT");
    for (const char *name : {"BM_ModulePlayer", "BM_ModuleThroughEngine", "BM_LibOpenMPT"}) {
        if (reporter.best.count(name))
            std::printf("%s: %.0f x real time\n", name, 60000.0 / reporter.best[name]);
    }
    benchmark::Shutdown();
    return 0;
}
