/*
 * Plays known sines and byte patterns and measures what comes out, to pin down pitch, volume, pan
 * and PCM decoding. The first tests go through the fixture's whole output path: MakeSample builds
 * the data, PlaySample starts it on a channel, Run renders frames, and Peak or PeakHz measures
 * them. Tests that go through several cases free the channel after each one, so the next starts
 * afresh. The last two tests leave the output out and call the converter directly, with
 * PiecedInput as its source, so that frames can be compared exactly.
 */
#include "tests/media/audio/audiofixture.h"

#include <algorithm>

namespace qv {
namespace {

// Rate conversion and volume and pan as a listener hears them.
TEST_F(AudioOutputTest, SineKeepsItsPitchAcrossRates) {
    ownedsample s = MakeSample(Sine(440, 22050, 22050), PCM_S16_MONO, 22050);
    ASSERT_EQ(PlaySample(0, &s.info, 0, 22050, 64, 128), 0);
    EXPECT_NEAR(PeakHz(Run(48000), 0, 48000), 440, 1);
    // The same data played at twice its rate sounds an octave higher.
    FreeSampleChannel(0);
    // The 440 cycles stored in 22050 frames now pass in half a second: 440 * 44100 / 22050 = 880
    // Hz.
    ASSERT_EQ(PlaySample(1, &s.info, 0, 44100, 64, 128), 0);
    EXPECT_NEAR(PeakHz(Run(48000), 0, 48000), 880, 1);
    // A pitch change while playing moves it.
    SetChannelVolumePan(1, 33075, -1, -1);
    // 440 * 33075 / 22050 = 660. The channel is not restarted in between, so the new rate has to
    // reach a converter already in use.
    EXPECT_NEAR(PeakHz(Run(48000), 0, 48000), 660, 1);
}

TEST_F(AudioOutputTest, VolumeFollowsTheCubeRootLaw) {
    ownedsample s = MakeSample(Sine(1000, 48000, 4800, 0.9), PCM_S16_MONO, 48000);
    // Frees the channel before returning so that the next call can reuse it. The check inside is
    // an EXPECT because ASSERT macros return void, which a lambda returning a float cannot do.
    auto peakAt = [&](int32_t volume) {
        EXPECT_EQ(PlaySample(0, &s.info, 0, 48000, volume, 0), 0);
        float p = Peak(Run(4800), 0);
        FreeSampleChannel(0);
        return p;
    };
    // Serves as the divisor below, which takes the sine's own 0.9 amplitude out of the ratios. Pan
    // 0 puts the whole mono signal on the left, the side measured.
    float full = peakAt(64);
    EXPECT_NEAR(full, 0.9, 0.01);
    // The gain is the cube root of volume / 64: 8 / 64 = 0.125 gives 0.5, and 32 / 64 = 0.5 gives
    // 0.794.
    EXPECT_NEAR(peakAt(8) / full, 0.5, 0.005);
    EXPECT_NEAR(peakAt(32) / full, 0.794, 0.005);
    EXPECT_EQ(peakAt(0), 0.0f);
    // A volume change takes effect at once.
    ASSERT_EQ(PlaySample(0, &s.info, 0, 48000, 64, 0), 0);
    // Peak takes the loudest frame of the run, so even a few frames still at volume 64 would push
    // the ratio above 0.5.
    SetMixerInputVolume(0, 8);
    EXPECT_NEAR(Peak(Run(4800), 0) / full, 0.5, 0.005);
}

TEST_F(AudioOutputTest, MonoPansAtEqualPowerStereoIsBalanced) {
    ownedsample mono = MakeSample(Sine(1000, 48000, 4800, 0.8), PCM_S16_MONO, 48000);
    // Equal power means the squares of both sides add up to the square of the source: at pan 128,
    // 0.566 * 0.566 * 2 = 0.64 = 0.8 * 0.8.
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
    // A centred stereo sample keeps 0.8 on both sides, where the mono one above drops to 0.566.
    ASSERT_EQ(PlaySample(0, &stereo.info, 0, 48000, 64, 128), 0);
    std::vector<float> mix = Run(4800);
    EXPECT_NEAR(Peak(mix, 0), 0.8, 0.005);
    EXPECT_NEAR(Peak(mix, 1), 0.8, 0.005);
}

// Every PCM layout mixes the same as 16-bit little-endian data holding the same values.
TEST_F(AudioOutputTest, EveryPCMCodeMixesLikeItsSixteenBitTwin) {
    std::vector<int16_t> values;
    // Since 37 is odd, the high byte runs through all 256 values before repeating. The low byte
    // stays zero, so the 8-bit layouts lose nothing: i = 0 gives -32768 and i = 1 gives -91 * 256
    // = -23296.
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
        // The tolerance is one step of a 16-bit sample.
        EXPECT_LE(worst, 1.0f / 32768) << "code " << c.code << (c.bigendian ? " big-endian" : "");
        // Two silent mixes would also agree, so the mix must be loud as well.
        EXPECT_GT(Peak(ma, 0), 0.5f) << c.code;
    }
}

TEST(AudioConverter, RefusesFormatsItCannotRead) {
    // In order: 24 bits, a 4-byte frame for one 16-bit channel, a rate of zero, and three
    // channels.
    const pcmstreamformat bad[] = {
        {44100, 24, 6, 2, 0}, {44100, 16, 4, 1, 0}, {0, 16, 2, 1, 0}, {44100, 8, 3, 3, 0}};
    for (const auto &f : bad)
        EXPECT_EQ(NewAudioConverter(&f, 48000), nullptr) << f.bits << " " << f.channels;
}

// Hands over a byte source in pieces of at most piece frames, and keeps the counts it was asked for.
struct piecedinput {
    // The byte vector is borrowed and must outlive the struct. The position counts bytes but moves
    // by whole frames.
    const std::vector<uint8_t> *bytes;
    int32_t framesize, piece;
    size_t at = 0;
    std::vector<uint32_t> asked;
};

// The packet count is both request and answer. The end of the data shows as zero packets with a
// null pointer, while the return value stays 0.
int32_t PiecedInput(uint32_t *packets, const void **data, uint32_t *bytes, void *user) {
    auto *in = static_cast<piecedinput *>(user);
    // Recorded first, because the count is overwritten with the answer further down.
    in->asked.push_back(*packets);
    size_t left = (in->bytes->size() - in->at) / size_t(in->framesize);
    // With 129 frames asked for, pieces of 64 and 200 frames left, 64 are handed over.
    uint32_t n = std::min<uint32_t>({*packets, uint32_t(in->piece), uint32_t(left)});
    *data = n ? in->bytes->data() + in->at : nullptr;
    *bytes = n * uint32_t(in->framesize);
    *packets = n;
    in->at += size_t(n) * in->framesize;
    return 0;
}

TEST(AudioConverter, AtTheMixerRateEveryFramePassesAsItIs) {
    // 200 source frames of counting bytes, read in pieces and fills of several sizes: each output frame is
    // its source frame (mono on both sides), then silence; the source is asked for what the rest of the
    // fill needs, plus the frame after.
    std::vector<uint8_t> bytes(800);
    // Neighbouring bytes differ and no value repeats within 256 bytes, so a skipped frame or
    // swapped bytes would show up.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i * 37 + 11);
    struct variant {
        int32_t bits, channels, flags;
    } formats[] = {{16, 2, PCMFORMAT_SIGNED},
                   {16, 1, PCMFORMAT_SIGNED | PCMFORMAT_BIGENDIAN},
                   {16, 2, 0},
                   {8, 1, PCMFORMAT_SIGNED},
                   {8, 2, 0}};
    for (const variant &f : formats) {
        for (int32_t piece : {1, 3, 64, 1000}) {
            for (int32_t fill : {1, 7, 128}) {
                SCOPED_TRACE(std::to_string(f.bits) + " bits, " + std::to_string(f.channels) + " channels, " +
                             std::to_string(f.flags) + ", pieces " + std::to_string(piece) + ", fills " +
                             std::to_string(fill));
                int32_t framesize = f.bits / 8 * f.channels;
                pcmstreamformat format{48000, f.bits, framesize, f.channels, f.flags};
                audioconverterinfo *c = NewAudioConverter(&format, 48000);
                ASSERT_NE(c, nullptr);
                piecedinput in{&bytes, framesize, piece, 0, {}};
                // The same 800 bytes make 200 frames of 16-bit stereo but 800 of 8-bit mono.
                int32_t frames = int32_t(bytes.size()) / framesize;
                std::vector<float> left, right;
                // Runs at least 10 frames past the end, so the silence after the data is checked
                // too.
                for (int32_t done = 0; done < frames + 10; done += fill) {
                    // 9 lies outside the range of any sample, so a frame the converter leaves
                    // unwritten fails the comparison.
                    std::vector<float> l(size_t(fill), 9.0f), r(size_t(fill), 9.0f);
                    FillConverterBuffer(c, PiecedInput, &in, fill, l.data(), r.data());
                    left.insert(left.end(), l.begin(), l.end());
                    right.insert(right.end(), r.begin(), r.end());
                }
                for (int32_t k = 0; k < int32_t(left.size()); k++) {
                    float want[2] = {0, 0};
                    for (int32_t ch = 0; k < frames && ch < f.channels; ch++) {
                        // For 16-bit stereo, frame 3 of the right channel starts at byte 3 * 4 + 2
                        // = 14.
                        const uint8_t *p = bytes.data() + size_t(k) * framesize + size_t(ch) * f.bits / 8;
                        int32_t v;
                        if (f.bits == 8)
                            v = (f.flags & PCMFORMAT_SIGNED) ? int8_t(p[0]) : p[0] - 128;
                        else {
                            int32_t u = (f.flags & PCMFORMAT_BIGENDIAN) ? p[0] << 8 | p[1] : p[1] << 8 | p[0];
                            v = (f.flags & PCMFORMAT_SIGNED) ? int16_t(u) : u - 32768;
                        }
                        // Dividing by a power of two is exact in a float for these values, which
                        // is why the results can be compared for equality.
                        want[ch] = float(v) / (f.bits == 8 ? 128.0f : 32768.0f);
                    }
                    if (f.channels == 1) want[1] = want[0];
                    ASSERT_EQ(left[size_t(k)], want[0]) << "frame " << k;
                    ASSERT_EQ(right[size_t(k)], want[1]) << "frame " << k;
                }
                // The first request covers the first fill; later ones the rest of their fill and one more.
                ASSERT_FALSE(in.asked.empty());
                // A fill of 7 first asks for 8 frames, and no later request may exceed 9.
                EXPECT_EQ(in.asked[0], uint32_t(fill + 1));
                for (uint32_t asked : in.asked)
                    EXPECT_LE(asked, uint32_t(fill + 2));
                DisposeAudioConverter(c);
            }
        }
    }
}

}  // namespace
}  // namespace qv
