// The engine on the built-in output, played through the null sink one cycle at a time.
#include <cstdio>
#include <cstdlib>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/registry.h"
#include "kernel/vm/vm.h"
#include "media/audio/builtinoutput.h"
#include "media/modules/moduleplayer.h"
#include "platform/desktop/ffmpegsound.h"
#include "tests/media/audio/audiofixture.h"
#include "tests/media/audio/enginetest.h"

namespace qv {
namespace {

using soundtest::bytes;

TEST_F(BuiltinEngineTest, ChannelCountComesFromTheSettings) {
    CloseAudioEngine();
    vmstateinfo *vm = OpenVm();
    clargsinfo clargs{};
    SetRegistryPointer(vm, "clargs", &clargs);
    struct testcase {
        int32_t numchannels, error, count;
    };
    for (testcase c : {testcase{0, 0, 8}, testcase{3, 0, 3}, testcase{-1, ERR_OPENAUDIO, 3}}) {
        SCOPED_TRACE(c.numchannels);
        clargs.numchannels = c.numchannels;
        EXPECT_EQ(OpenAudioEngine(vm, 0), c.error);
        EXPECT_EQ(AudioChannelCount, c.count);
        EXPECT_EQ(AudioOpen, c.error ? 0 : 1);
        CloseAudioEngine();
    }
    SetRegistryPointer(vm, "clargs", nullptr);
    CloseVm(vm);
    AudioChannelCount = 8;
    ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
}

TEST_F(BuiltinEngineTest, SampleForATimeEndsInsideItsLastPass) {
    // 8000 frames at 8000 Hz: passes of 1000 ms; 2500 ms end 500 ms into the third.
    ownedsample smp = MakeSample(std::vector<int16_t>(8000, 16384), PCM_S16_MONO, 8000);
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &smp.info, nullptr, 8000, 64, 128, 2500, 0, -1), 0);
    EXPECT_EQ(Mix(1000)[0], 0.0f);  // prepared: nothing plays before the start
    StartPreparedSamples();
    std::vector<float> mix = Mix(24000);
    int32_t sounding = 0;
    for (size_t i = 0; i < mix.size(); i += 2)
        sounding += mix[i] != 0.0f;
    EXPECT_NEAR(sounding, 20000, 2);
    using event = std::array<int32_t, 3>;
    EXPECT_EQ(TakeEvents(), (std::vector<event>{{6, 0, 1}, {6, 1000, 2}, {6, 2000, 3}, {5, 2500, 3}}));
    EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FREE);
}

TEST_F(BuiltinEngineTest, StoppingASampleOnTwoChannelsFreesBoth) {
    ownedsample smp = MakeSample(std::vector<int16_t>(8000, 16384), PCM_S16_MONO, 8000);
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &smp.info, nullptr, 8000, 64, 128, -1, 0, -1), 0);
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &smp.info, nullptr, 8000, 64, 128, -1, 0, 5), 0);
    StartPreparedSamples();
    EXPECT_GT(MixPeak(Mix(1000), 0), 0.5f);
    StopSampleChannels(&smp.info, -1);
    EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FREE);
    EXPECT_EQ(AudioChannels[5].type.load(), CHANNEL_FREE);
    EXPECT_EQ(MixPeak(Mix(1000), 0), 0.0f);
    EXPECT_EQ(IsSampleOnChannel(&smp.info), 0);
}

TEST_F(BuiltinEngineTest, StreamMixEqualsTheFileAcrossDecoderHalves) {
    struct testcase {
        double seconds;
        bool decoder;
    };
    // Longer than a half; fitting one half (no decoder thread); exactly two halves.
    for (testcase c : {testcase{2.5, true}, testcase{0.6, false}, testcase{2.0, true}}) {
        SCOPED_TRACE(c.seconds);
        std::string path = soundtest::TempPath("stream" + std::to_string(c.seconds) + ".wav");
        ASSERT_EQ(soundtest::Shell("sox -R -n -r 8000 -c 2 -b 16 '" + path + "' synth " +
                                   std::to_string(c.seconds) + " whitenoise 2>/dev/null"),
                  0);
        bytes frames = soundtest::PythonWaveFrames(path);
        soundstreaminfo *st = nullptr;
        ASSERT_EQ(OpenSoundStream(path.c_str(), "inbuilt", nullptr, 0, 1, &st, nullptr), 0);
        ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 1, 1, 64, -1, nullptr), 0);
        EXPECT_EQ(AudioChannels[0].decoderthread != nullptr, c.decoder);
        size_t count = frames.size() / 2;
        std::vector<float> mix = Mix(static_cast<int32_t>(count / 2) + 4000);
        size_t wrong = 0;
        for (size_t i = 0; i < count; i++) {
            auto v = static_cast<int16_t>(frames[2 * i] | frames[2 * i + 1] << 8);
            wrong += std::fabs(mix[i] - v / 32768.0f) > 1e-6f;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(MixPeak(std::vector<float>(mix.begin() + static_cast<ptrdiff_t>(count), mix.end()), 0),
                  0.0f);
        EXPECT_EQ(TakeEvents(), (std::vector<std::array<int32_t, 3>>{{7, 0, 0}}));
        EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FREE);
        EXPECT_EQ(st->position, 0);  // an ended music starts again from its beginning
        CloseSoundStream(st);
    }
}

// A stream may deliver fewer frames than its stated length (a container's length can count frames that
// do not decode; here the WAVE stream's length is raised past its data): every pass plays what was
// delivered and the next follows at once, only the last one ends the music. A stream that delivers
// nothing ends instead of being wrapped for ever.
TEST_F(BuiltinEngineTest, StreamShortOfItsLengthPlaysWhatItDeliversInEveryPass) {
    struct testcase {
        double seconds;  // what the file holds; stated: 1.5 s
        int32_t passes;  // 0: for ever, mixed for four passes
    };
    for (testcase c : {testcase{1.25, 3}, testcase{1.25, 1}, testcase{1.25, 0}, testcase{0.5, 3},
                       testcase{0, 3}, testcase{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, passes " + std::to_string(c.passes));
        std::string path = soundtest::TempPath("short" + std::to_string(c.seconds) + ".wav");
        ASSERT_EQ(soundtest::Shell("sox -R -n -r 8000 -c 2 -b 16 '" + path + "' " +
                                   (c.seconds ? "synth " + std::to_string(c.seconds) + " whitenoise"
                                              : std::string("trim 0 0")) +
                                   " 2>/dev/null"),
                  0);
        bytes frames = soundtest::PythonWaveFrames(path);
        soundstreaminfo *st = nullptr;
        ASSERT_EQ(OpenSoundStream(path.c_str(), "inbuilt", nullptr, 0, 1, &st, nullptr), 0);
        st->frames = st->packets = 12000;
        ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, c.passes, 1, 64, -1, nullptr),
                  0);
        size_t count = frames.size() / 4;
        bool ends = c.passes > 0 || count == 0;
        size_t heard = count * (c.passes ? c.passes : 4);
        std::vector<float> mix = Mix(static_cast<int32_t>(heard) + (ends ? 20000 : 0));
        size_t wrong = 0;
        for (size_t i = 0; i < heard; i++) {
            size_t f = i % count;
            auto v = static_cast<int16_t>(frames[4 * f] | frames[4 * f + 1] << 8);
            wrong += std::fabs(mix[2 * i] - v / 32768.0f) > 1e-6f;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(MixPeak(std::vector<float>(mix.begin() + 2 * static_cast<ptrdiff_t>(heard), mix.end()), 0),
                  0.0f);
        EXPECT_EQ(TakeEvents().size(), ends ? 1u : 0u);
        EXPECT_EQ(AudioChannels[0].type.load(), ends ? CHANNEL_FREE : CHANNEL_MUSIC);
        int32_t pass, frame;
        StopMusicPlayer(PLAYERKIND_STREAM, st, 0, &pass, &frame);
        CloseSoundStream(st);
    }
}

// A compressed file plays in the PCM its driver delivers: the mix is ffmpeg's own decode of the file,
// across decoder halves, and the music ends with its event.
TEST_F(BuiltinEngineTest, DecodedFileMixEqualsItsDecode) {
    SetPlatformSoundOps(&FFmpegSoundOps);
    std::string wave = soundtest::TempPath("tone.wav"), mp3 = soundtest::TempPath("tone.mp3");
    std::string raw = mp3 + ".s16";
    ASSERT_EQ(soundtest::Shell("sox -n -r 8000 -c 2 -b 16 '" + wave +
                               "' synth 2.5 sine 1000 sine 1500 vol 0.5 2>/dev/null && ffmpeg -v error -i '" +
                               wave + "' -c:a libmp3lame -b:a 32k '" + mp3 + "' && ffmpeg -v error -i '" +
                               mp3 + "' -f s16le '" + raw + "'"),
              0);
    bytes frames = soundtest::ReadFile(raw);
    soundstreaminfo *st = nullptr;
    ASSERT_EQ(OpenSoundStream(mp3.c_str(), nullptr, nullptr, 0, 1, &st, nullptr), 0);
    ASSERT_EQ(st->framesize, 0);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 1, 1, 64, -1, nullptr), 0);
    EXPECT_NE(AudioChannels[0].decoderthread, nullptr);
    // The container's frame count may run past what decodes (its padding): the music then ends early.
    size_t count = std::min(size_t(st->frames), frames.size() / 4) * 2;
    ASSERT_GT(count, 30000u);
    std::vector<float> mix = Mix(st->frames + 4000);
    size_t wrong = 0;
    for (size_t i = 0; i < count; i++) {
        auto v = static_cast<int16_t>(frames[2 * i] | frames[2 * i + 1] << 8);
        wrong += std::fabs(mix[i] - v / 32768.0f) > 1e-6f;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(TakeEvents(), (std::vector<std::array<int32_t, 3>>{{7, 0, 0}}));
    CloseSoundStream(st);
    SetPlatformSoundOps(nullptr);
    // As a listener hears it: sox finds the left sine's frequency in what the sink played.
    std::string played = soundtest::TempPath("played.f32"), stat = played + ".stat";
    soundtest::WriteFile(played, bytes(reinterpret_cast<const uint8_t *>(mix.data()),
                                       reinterpret_cast<const uint8_t *>(mix.data() + count)));
    ASSERT_EQ(soundtest::Shell("sox -t f32 -r 8000 -c 2 '" + played + "' -n remix 1 stat 2> '" + stat + "'"),
              0);
    bytes report = soundtest::ReadFile(stat);
    std::string text(report.begin(), report.end());
    size_t at = text.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::atof(text.c_str() + at + 18), 1000, 60);  // a rough estimate: 974 for a pure sine
}

TEST_F(BuiltinEngineTest, ModuleChannelPlaysAsABusAndStops) {
    SetNullSinkRate(48000);
    CloseAudioEngine();
    ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
    ownedmodule module;
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_MODULE, module.Get(), nullptr, 0, 1, 64, 2, nullptr), 0);
    EXPECT_EQ(AudioChannels[2].type.load(), CHANNEL_MODULE);
    EXPECT_GT(MixPeak(Mix(48000, 4800), 1), 0.1f);
    int32_t row = ModuleRow(module.Get()), pass, frame;
    EXPECT_GT(row, 0);
    StopMusicPlayer(PLAYERKIND_MODULE, module.Get(), 1, &pass, &frame);
    EXPECT_EQ(ModuleRow(module.Get()), row);
    EXPECT_EQ(AudioChannels[2].type.load(), CHANNEL_FREE);
    EXPECT_EQ(MixPeak(Mix(4800), 1), 0.0f);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_MODULE, module.Get(), nullptr, 0, 1, 64, 2, nullptr), 0);
    StopMusicPlayer(PLAYERKIND_MODULE, module.Get(), 0, &pass, &frame);
    EXPECT_EQ(ModuleRow(module.Get()), 0);
}

// What a listener hears: a 440 Hz sample played at twice its rate, volume 8 and pan 0, written to a WAVE
// file and measured by sox.
TEST_F(BuiltinEngineTest, PlayedSampleSoundsAtThePitchVolumeAndSideAsked) {
    SetNullSinkRate(48000);
    CloseAudioEngine();
    ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
    ownedsample smp = MakeSample(Sine(440, 22050, 22050), PCM_S16_MONO, 22050);
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &smp.info, nullptr, 44100, 8, 0, -1, 0, -1), 0);
    StartPreparedSamples();
    std::vector<float> mix = Mix(48000, 1024);
    std::string path = soundtest::TempPath("heard.wav");
    std::vector<int16_t> pcm(mix.size());
    for (size_t i = 0; i < mix.size(); i++)
        pcm[i] = static_cast<int16_t>(std::lround(mix[i] * 32767));
    FILE *f = std::fopen((path + ".raw").c_str(), "wb");
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
    ASSERT_EQ(soundtest::Shell("sox -t raw -r 48000 -e signed -b 16 -c 2 '" + path + ".raw' '" + path + "'"),
              0);
    auto stat = [&](int side, const char *field) {
        std::string out = path + ".stat";
        soundtest::Shell("sox '" + path + "' -n remix " + std::to_string(side) + " stat 2> '" + out + "'");
        bytes text = soundtest::ReadFile(out);
        std::string s(text.begin(), text.end());
        size_t at = s.find(field);
        return at == std::string::npos ? -1.0 : std::atof(s.c_str() + s.find(':', at) + 1);
    };
    EXPECT_NEAR(stat(1, "Rough   frequency"), 880, 15);
    // Volume 8 of 64 is half the level (cube root); the source peaks at 0.5.
    EXPECT_NEAR(stat(1, "Maximum amplitude"), 0.25, 0.01);
    EXPECT_LT(stat(2, "Maximum amplitude"), 0.001);
}

}  // namespace
}  // namespace qv
