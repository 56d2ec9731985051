// The built-in mixer with 32 channels of 44100 Hz 16-bit stereo samples mixed into 48000 Hz float, one
// second of audio per iteration, beside libswresample converting the same 32 streams. The counter
// "realtime" is CPU seconds per second of audio (the mixer's target is below 0.05).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "bench/graphics/ratioreporter.h"
#include "media/audio/builtinoutput.h"
#include "media/sound/sampleinfo.h"
#include "platform/headless/nullaudio.h"

namespace {

// Gives the mixer and libswresample the same sine streams to convert and prints the ratio of their
// times. The mixer's half works through the global channel table: the table is allocated, the
// device opened on the null sink, and each slot given a sample and started. Only then does the
// timed loop pull the output, block by block. The other half keeps one resampling context per
// stream and adds nothing together.
constexpr int kChannels = 32, kInRate = 44100, kOutRate = 48000;

// The pitch is a whole number of hertz, 200 for index 0 and 820 for index 31, so the second holds
// whole cycles and its end meets its start.
std::vector<int16_t> StereoSine(int index) {
    std::vector<int16_t> v(2 * kInRate);
    for (int i = 0; i < kInRate; i++)
        v[2 * i] = v[2 * i + 1] =
            static_cast<int16_t>(std::lround(1000 * std::sin(2 * M_PI * (200 + 20 * index) * i / kInRate)));
    return v;
}

void BM_Mixer(benchmark::State &state) {
    using namespace qv;
    SetAudioSink(&NullAudioSink);
    SetNullSinkDrivenByHand(1);
    SetNullSinkRate(kOutRate);
    AudioChannelCount = kChannels;
    AudioChannels = new audiochannelinfo[kChannels];
    if (OpenAudioDevice(0) != 0) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<std::vector<int16_t>> data;
    // Sized at once, because the channel slots keep pointers to the elements.
    std::vector<sampleinfo> samples(kChannels);
    for (int c = 0; c < kChannels; c++) {
        // Growing data moves the inner vectors but leaves their heap buffers in place, so the
        // pointer stored in each sample stays good.
        data.push_back(StereoSine(c));
        sampleinfo &s = samples[static_cast<size_t>(c)];
        s = sampleinfo{data.back().data(), 16, 4, 2, SAMPLEFLAG_SIGNED, kInRate, 0, PCM_S16_STEREO, kInRate};
        audiochannelinfo *slot = &AudioChannels[c];
        slot->type = CHANNEL_SAMPLE;
        slot->sample = &s;
        slot->pass = 1;
        slot->endframe = kInRate;
        StartSampleChannel(&s, c, 0, kInRate, 48, c * 8);
    }
    std::vector<float> out(2 * 1024);
    for (auto _ : state) {
        // 48000 is not a multiple of 1024: 47 cycles run and give 48128 frames, 128 more than a
        // second.
        for (int done = 0; done < kOutRate; done += 1024)
            RunNullSinkCycle(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides the iterations by the CPU time and kInvert turns that over: 50 iterations in
    // one CPU second give 0.02.
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int c = 0; c < kChannels; c++)
        FreeSampleChannel(c);
    CloseAudioDevice();
    delete[] AudioChannels;
    AudioChannels = nullptr;
}

void BM_Swresample(benchmark::State &state) {
    std::vector<SwrContext *> contexts;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    std::vector<std::vector<int16_t>> data;
    for (int c = 0; c < kChannels; c++) {
        SwrContext *ctx = nullptr;
        if (swr_alloc_set_opts2(&ctx, &stereo, AV_SAMPLE_FMT_FLTP, kOutRate, &stereo, AV_SAMPLE_FMT_S16,
                                kInRate, 0, nullptr) < 0 ||
            swr_init(ctx) < 0) {
            state.SkipWithError("no resampler");
            return;
        }
        contexts.push_back(ctx);
        data.push_back(StereoSine(c));
    }
    // The spare 256 frames leave room for a call that returns slightly more than 48000, as a
    // context holds samples back between calls.
    std::vector<float> left(kOutRate + 256), right(kOutRate + 256);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; c++) {
            const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(data[static_cast<size_t>(c)].data())};
            uint8_t *outp[2] = {reinterpret_cast<uint8_t *>(left.data()),
                                reinterpret_cast<uint8_t *>(right.data())};
            swr_convert(contexts[static_cast<size_t>(c)], outp, kOutRate + 256, in, kInRate);
            benchmark::DoNotOptimize(left.data());
        }
    }
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (SwrContext *ctx : contexts)
        swr_free(&ctx);
}

BENCHMARK(BM_Mixer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swresample)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Mixer", "BM_Swresample");
    benchmark::Shutdown();
    return 0;
}
