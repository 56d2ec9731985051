#include "tests/media/audio/audiofixture.h"

namespace qv {
namespace {

// Rate conversion and volume and pan as a listener hears them.
TEST_F(AudioOutputTest, SineKeepsItsPitchAcrossRates) {
    ownedsample s = MakeSample(Sine(440, 22050, 22050), PCM_S16_MONO, 22050);
    ASSERT_EQ(PlaySample(0, &s.info, 0, 22050, 64, 128), 0);
    EXPECT_NEAR(PeakHz(Run(48000), 0, 48000), 440, 1);
    // The same data played at twice its rate sounds an octave higher.
    FreeSampleChannel(0);
    ASSERT_EQ(PlaySample(1, &s.info, 0, 44100, 64, 128), 0);
    EXPECT_NEAR(PeakHz(Run(48000), 0, 48000), 880, 1);
    // A pitch change while playing moves it.
    SetChannelVolumePan(1, 33075, -1, -1);
    EXPECT_NEAR(PeakHz(Run(48000), 0, 48000), 660, 1);
}

TEST_F(AudioOutputTest, VolumeFollowsTheCubeRootLaw) {
    ownedsample s = MakeSample(Sine(1000, 48000, 4800, 0.9), PCM_S16_MONO, 48000);
    auto peakAt = [&](int32_t volume) {
        EXPECT_EQ(PlaySample(0, &s.info, 0, 48000, volume, 0), 0);
        float p = Peak(Run(4800), 0);
        FreeSampleChannel(0);
        return p;
    };
    float full = peakAt(64);
    EXPECT_NEAR(full, 0.9, 0.01);
    EXPECT_NEAR(peakAt(8) / full, 0.5, 0.005);
    EXPECT_NEAR(peakAt(32) / full, 0.794, 0.005);
    EXPECT_EQ(peakAt(0), 0.0f);
    // A volume change takes effect at once.
    ASSERT_EQ(PlaySample(0, &s.info, 0, 48000, 64, 0), 0);
    SetMixerInputVolume(0, 8);
    EXPECT_NEAR(Peak(Run(4800), 0) / full, 0.5, 0.005);
}

TEST_F(AudioOutputTest, MonoPansAtEqualPowerStereoIsBalanced) {
    ownedsample mono = MakeSample(Sine(1000, 48000, 4800, 0.8), PCM_S16_MONO, 48000);
    struct {
        int32_t pan;
        float left, right;
    } const cases[] = {{0, 0.8f, 0.0f}, {128, 0.8f * 0.70711f, 0.8f * 0.70711f}, {255, 0.0f, 0.8f}};
    for (const auto &c : cases) {
        ASSERT_EQ(PlaySample(0, &mono.info, 0, 48000, 64, c.pan), 0);
        std::vector<float> mix = Run(4800);
        EXPECT_NEAR(Peak(mix, 0), c.left, 0.005) << c.pan;
        EXPECT_NEAR(Peak(mix, 1), c.right, 0.005) << c.pan;
        FreeSampleChannel(0);
    }
    std::vector<int16_t> frames;
    for (int16_t v : Sine(1000, 48000, 4800, 0.8))
        frames.insert(frames.end(), {v, v});
    ownedsample stereo = MakeSample(frames, PCM_S16_STEREO, 48000);
    ASSERT_EQ(PlaySample(0, &stereo.info, 0, 48000, 64, 128), 0);
    std::vector<float> mix = Run(4800);
    EXPECT_NEAR(Peak(mix, 0), 0.8, 0.005);
    EXPECT_NEAR(Peak(mix, 1), 0.8, 0.005);
}

// Every PCM layout mixes the same as 16-bit little-endian data holding the same values.
TEST_F(AudioOutputTest, EveryPCMCodeMixesLikeItsSixteenBitTwin) {
    std::vector<int16_t> values;
    for (int i = 0; i < 600; i++)
        values.push_back(static_cast<int16_t>(((i * 37) % 256 - 128) * 256));
    struct {
        int32_t code;
        bool bigendian;
        int32_t twin;
    } const cases[] = {{PCM_U8_MONO, false, PCM_S16_MONO}, {PCM_U8_STEREO, false, PCM_S16_STEREO},
                       {PCM_S8_MONO, false, PCM_S16_MONO}, {PCM_S8_STEREO, false, PCM_S16_STEREO},
                       {PCM_S16_MONO, true, PCM_S16_MONO}, {PCM_S16_STEREO, true, PCM_S16_STEREO}};
    for (const auto &c : cases) {
        ownedsample a = MakeSample(values, c.code, 44100, c.bigendian);
        ownedsample b = MakeSample(values, c.twin, 44100);
        ASSERT_EQ(PlaySample(0, &a.info, 1, 44100, 64, 0), 0);
        std::vector<float> ma = Run(512);
        FreeSampleChannel(0);
        ASSERT_EQ(PlaySample(0, &b.info, 1, 44100, 64, 0), 0);
        std::vector<float> mb = Run(512);
        FreeSampleChannel(0);
        float worst = 0;
        for (size_t i = 0; i < ma.size(); i++)
            worst = std::max(worst, std::fabs(ma[i] - mb[i]));
        EXPECT_LE(worst, 1.0f / 32768) << "code " << c.code << (c.bigendian ? " big-endian" : "");
        EXPECT_GT(Peak(ma, 0), 0.5f) << c.code;
    }
}

TEST(AudioConverter, RefusesFormatsItCannotRead) {
    const pcmstreamformat bad[] = {
        {44100, 24, 6, 2, 0}, {44100, 16, 4, 1, 0}, {0, 16, 2, 1, 0}, {44100, 8, 3, 3, 0}};
    for (const auto &f : bad)
        EXPECT_EQ(NewAudioConverter(&f, 48000), nullptr) << f.bits << " " << f.channels;
}

}  // namespace
}  // namespace qv
