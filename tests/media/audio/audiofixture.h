// A channel table filled as the engine fills it, played through the null sink one cycle at a time.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/events/eventlib.h"
#include "media/audio/builtinoutput.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/sampleinfo.h"
#include "platform/headless/nullaudio.h"

namespace qv {

struct ownedsample {
    std::vector<uint8_t> bytes;
    sampleinfo info{};
};

// A sample from 16-bit values (interleaved when stereo), stored in the given PCM code's layout: 8-bit codes
// keep the high byte.
inline ownedsample MakeSample(const std::vector<int16_t> &values, int32_t code, int32_t rate,
                              bool bigendian = false) {
    ownedsample s;
    int32_t channels = code == 1 || code == 3 || code == 5 ? 2 : 1;
    int32_t bits = code >= 4 ? 16 : 8;
    bool isSigned = code >= 2;
    for (int16_t v : values) {
        if (bits == 8) {
            int8_t hi = static_cast<int8_t>(v >> 8);
            s.bytes.push_back(isSigned ? static_cast<uint8_t>(hi) : static_cast<uint8_t>(hi + 128));
        } else {
            auto u = static_cast<uint16_t>(v);
            uint8_t lo = u & 0xff, hi = u >> 8;
            s.bytes.push_back(bigendian ? hi : lo);
            s.bytes.push_back(bigendian ? lo : hi);
        }
    }
    s.info.data = s.bytes.data();
    s.info.bits = bits;
    s.info.channels = channels;
    s.info.framesize = bits / 8 * channels;
    s.info.flags = (isSigned ? SAMPLEFLAG_SIGNED : 0) | (bigendian ? SAMPLEFLAG_BIGENDIAN : 0);
    s.info.frames = static_cast<int32_t>(values.size()) / channels;
    s.info.pcmcode = code;
    s.info.frequency = rate;
    return s;
}

inline std::vector<int16_t> Sine(double hz, int32_t rate, int32_t frames, double amplitude = 0.5) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; i++)
        v[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

// The largest magnitude of one side (0 left, 1 right) of an interleaved stereo mix.
inline float MixPeak(const std::vector<float> &mix, int side) {
    float peak = 0;
    for (size_t i = static_cast<size_t>(side); i < mix.size(); i += 2)
        peak = std::max(peak, std::fabs(mix[i]));
    return peak;
}

// A module whose two voices play one looping square wave.
inline std::vector<uint8_t> SquareWaveModule() {
    std::vector<uint8_t> m(MODULE_HEADERSIZE + MODULE_PATTERNSIZE + 128, 0);
    uint8_t *sample1 = &m[20];
    sample1[22] = 0, sample1[23] = 64;  // length in words
    sample1[25] = 64;                   // volume
    sample1[28] = 0, sample1[29] = 64;  // the whole sample loops
    m[950] = 1;                         // song length; order[0] = pattern 0
    std::memcpy(&m[1080], "M.K.", 4);
    for (int voice = 0; voice < 2; voice++) {
        uint8_t *note = &m[MODULE_HEADERSIZE + 4 * voice];
        note[0] = 428 >> 8, note[1] = 428 & 0xff, note[2] = 1 << 4;
    }
    for (int i = 0; i < 128; i++)
        m[MODULE_HEADERSIZE + MODULE_PATTERNSIZE + static_cast<size_t>(i)] = i < 64 ? 0x60 : 0xa0;
    return m;
}

struct ownedmodule {
    std::vector<uint8_t> bytes = SquareWaveModule();
    std::vector<uint8_t> state;
    ownedmodule() {
        state.resize(InitModulePlayer(nullptr, bytes.data(), bytes.size(), 48000));
        EXPECT_EQ(InitModulePlayer(Get(), bytes.data(), bytes.size(), 48000), 1);
    }
    moduleplayerinfo *Get() { return reinterpret_cast<moduleplayerinfo *>(state.data()); }
};

class AudioOutputTest : public testing::Test {
  protected:
    void SetUp() override {
        SetAudioSink(&NullAudioSink);
        SetNullSinkDrivenByHand(1);
        SetNullSinkRate(48000);
        AudioChannelCount = 8;
        AudioChannels = new audiochannelinfo[8];
        ASSERT_EQ(OpenAudioDevice(0), 0);
    }
    void TearDown() override {
        for (int i = 0; i < AudioChannelCount; i++)
            if (AudioChannels[i].converter) FreeSampleChannel(i);
        CloseAudioDevice();
        for (int i = 0; i < AudioChannelCount; i++)
            if (AudioChannels[i].decoderlock) FreeMusicDecoderLock(AudioChannels[i].decoderlock);
        delete[] AudioChannels;
        AudioChannels = nullptr;
        FreeAsyncEvents(nullptr);
        for (auto &f : SoundEventFlags)
            f.store(0);
        SetAudioSink(nullptr);
    }
    // Fills the slot as the sample channels do and starts it: passes, the last pass ending at endframe.
    int32_t PlaySample(int32_t index, sampleinfo *sample, int32_t passes, int32_t pitch, int32_t volume,
                       int32_t pan, int32_t endframe = -1) {
        audiochannelinfo *s = &AudioChannels[index];
        ClearChannelSlot(s);
        s->type = CHANNEL_SAMPLE;
        s->sample = sample;
        s->owner = qvidinfo{index + 1, nullptr};
        s->passes = passes;
        s->pass = 1;
        s->endframe = endframe < 0 ? sample->frames : endframe;
        s->passduration = static_cast<int32_t>(1000LL * sample->frames / pitch);
        s->endtime = static_cast<int32_t>(1000LL * s->endframe / pitch);
        s->volume = volume;
        s->passstart = 1;
        return StartSampleChannel(sample, index, 0, pitch, volume, pan);
    }
    // Runs the null sink for frames, in cycles of at most cycle frames; interleaved stereo.
    static std::vector<float> Run(int32_t frames, int32_t cycle = 512) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        for (int32_t done = 0; done < frames; done += cycle) {
            int32_t n = std::min(cycle, frames - done);
            RunNullSinkCycle(out.data() + 2 * done, n);
        }
        return out;
    }
    static float Peak(const std::vector<float> &mix, int side) { return MixPeak(mix, side); }
    // The strongest frequency of one side by numpy's FFT, read from a raw float file.
    static double PeakHz(const std::vector<float> &mix, int side, int rate) {
        std::string path = testing::TempDir() + "mix.f32";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(mix.data(), sizeof(float), mix.size(), f);
        std::fclose(f);
        std::string cmd = "/usr/bin/python3 -c \"import numpy as n; d=n.fromfile('" + path +
                          "', dtype=n.float32)[" + std::to_string(side) +
                          "::2]; s=n.abs(n.fft.rfft(d)); "
                          "print(n.argmax(s)*" +
                          std::to_string(rate) + "/len(d))\"";
        FILE *p = popen(cmd.c_str(), "r");
        double hz = -1;
        if (p) {
            if (std::fscanf(p, "%lf", &hz) != 1) hz = -1;
            pclose(p);
        }
        return hz;
    }
};

}  // namespace qv
