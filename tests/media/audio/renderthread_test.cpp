// The render side on a thread of its own, as on a device: channels start, finish, loop and stop while
// cycles run, and a music decoder refills halves beside the render thread.
#include <chrono>
#include <memory>
#include <thread>

#include "tests/media/audio/audiofixture.h"
#include "tests/support/pacedthread.h"

namespace qv {
namespace {

class AudioRenderThread : public AudioOutputTest {
  protected:
    // The lambda owns its output buffer, so the buffer lives as long as the thread's function
    // does; it is mutable because each cycle writes into it.
    void StartDevice() {
        device = std::make_unique<pacedthread>([out = std::vector<float>(2 * 256)]() mutable {
            RunNullSinkCycle(out.data(), 256);
        });
    }
    void StopDevice() { device.reset(); }
    void WaitCycles(int n) { device->WaitSteps(n); }
    std::unique_ptr<pacedthread> device;
};

TEST_F(AudioRenderThread, ChannelsComeAndGoWhileCyclesRun) {
    SetSoundEventFlag("onsampleend", 1);
    SetSoundEventFlag("onsampleloop", 1);
    // At the 30000 Hz set below, 200 frames last under 7 ms and the long sample's 48000 last 1.6
    // s. Odd rounds play the short one, so it always lands on channels 1 and 3.
    ownedsample shortone = MakeSample(std::vector<int16_t>(200, 1000), PCM_S16_MONO, 22050);
    ownedsample longone = MakeSample(Sine(440, 48000, 48000), PCM_S16_MONO, 48000);
    StartDevice();
    int events = 0;
    for (int round = 0; round < 40; round++) {
        int32_t index = round % 4;
        // Freeing comes before the slot is cleared, so the render thread is done with the channel
        // when its fields are rewritten.
        if (AudioChannels[index].converter) FreeSampleChannel(index);
        ClearChannelSlot(&AudioChannels[index]);
        ASSERT_EQ(PlaySample(index, round % 2 ? &shortone.info : &longone.info, 2, 22050 + 100 * round, 48,
                             round * 6),
                  0);
        SetChannelVolumePan(index, 30000, 64, 128);
        WaitCycles(2);
        FlushChannelEvents();
        ReapStoppedChannels();
        int32_t type, v1, v2;
        qvidinfo owner;
        while (PopAsyncEvent(&type, &owner, &v1, &v2))
            events++;
    }
    // The last channels are freed while cycles still run, so these stops also happen beside the
    // render thread.
    for (int i = 0; i < 4; i++)
        if (AudioChannels[i].converter) FreeSampleChannel(i);
    StopDevice();
    // How many events arrive depends on timing, so only their presence is checked.
    EXPECT_GT(events, 0);
}

// The null device runs its own cycles: a sample played on it ends without anyone driving the mix, and a
// stopped device takes nothing more.
TEST_F(AudioRenderThread, TheNullDeviceEndsASampleOnItsOwn) {
    CloseAudioDevice();
    SetNullSinkDrivenByHand(0);
    ASSERT_EQ(OpenAudioDevice(0), 0);
    ownedsample tenth = MakeSample(Sine(440, 48000, 4800), PCM_S16_MONO, 48000);
    ASSERT_EQ(PlaySample(0, &tenth.info, 1, 48000, 64, 128), 0);
    // Bounded at 5000 sleeps of 1 ms, so a device that never runs fails the test instead of
    // hanging it.
    for (int i = 0; i < 5000 && AudioChannels[0].type.load() != CHANNEL_FINISHED; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FINISHED);
    FreeSampleChannel(0);
    CloseAudioDevice();
    // Puts back the hand-driven sink and an open device, the state this test found.
    SetNullSinkDrivenByHand(1);
    ASSERT_EQ(OpenAudioDevice(0), 0);
}

TEST_F(AudioRenderThread, DecoderRefillsHalvesBesideTheRenderThread) {
    constexpr int32_t perhalf = 480;
    // Two halves of 480 stereo frames, 1920 values in all; half 1 starts at index 960.
    std::vector<int16_t> packets(2 * perhalf * 2);
    audiochannelinfo *s = &AudioChannels[0];
    s->type = CHANNEL_MUSIC;
    s->volume = 64;
    s->packetbuffer = reinterpret_cast<uint8_t *>(packets.data());
    s->packetsperhalf = perhalf;
    s->packetsinhalf = perhalf;
    s->bytesinhalf = perhalf * 4;
    s->decoderlock = CreateMusicDecoderLock();
    s->renderhalf = 1;  // half 0 is filled; the decoder fills half 1 next
    s->decoderhalf = 0;
    int refills = 0;
    std::thread decoder([&] {
        while (WaitMusicDecoderRequest(s)) {
            // Picks the half that was not filled last, so the one being rendered is left alone.
            int half = s->decoderhalf.load(std::memory_order_relaxed) == 0 ? 1 : 0;
            for (int32_t i = 0; i < 2 * perhalf; i++)
                packets[static_cast<size_t>(half * 2 * perhalf + i)] = static_cast<int16_t>(refills * 10);
            s->packetsinhalf = perhalf;
            s->bytesinhalf = perhalf * 4;
            // Stored last and with release order, so a thread that sees the new half through an
            // acquire load also sees its samples and counts.
            s->decoderhalf.store(half == 1 ? 1 : 0, std::memory_order_release);
            if (++refills == 20) break;
        }
    });
    pcmstreamformat f{48000, 16, 4, 2, PCMFORMAT_SIGNED};
    s->converter = NewAudioConverter(&f, MixerRate());
    busrendercallbackinfo cb;
    InitRenderCallback(&cb, s);
    ASSERT_EQ(SetBusRenderCallback(0, &cb), 0);
    StartDevice();
    // Joined while the device still runs, because the decoder only gets new requests as cycles use
    // up halves. The join also makes the plain refills counter readable below.
    decoder.join();
    FreeVideoAudioChannel(s, 0);
    StopDevice();
    EXPECT_EQ(refills, 20);
}

}  // namespace
}  // namespace qv
