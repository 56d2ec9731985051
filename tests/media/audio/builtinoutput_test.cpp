/*
 * Checks the built-in output by filling channel slots by hand, running null sink cycles on the
 * test's own thread, and counting or comparing the mixed samples. Some tests go below the mixer
 * and call ConverterInputProc directly, to see how many packets and bytes one request hands over.
 * The housekeeping tests add the player's side: a cycle marks a slot finished, a pump of the event
 * loop frees it and posts its events, and the queue is then drained. Since nothing renders between
 * calls, a test decides exactly which cycle sees which state.
 */
#include <array>
#include <cstring>
#include <future>
#include <thread>

#include "kernel/errorcodes.h"
#include "media/audio/engine.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/soundstream.h"
#include "platform/shell/pump.h"
#include "tests/media/audio/audiofixture.h"

namespace qv {
namespace {

// Not reset between tests, so the clock only moves forward however many tests share the process.
uint64_t ShellNow = 0;
uint64_t ShellClock() {
    return ShellNow;
}

// HandleEvents as the player runs it, its 10 ms throttle stepped by hand.
class HousekeepingTest : public AudioOutputTest {
  protected:
    // The base opens the device and the channel table first, and the hook follows. TearDown goes
    // the other way, so the hook is gone before the table it works on is deleted.
    void SetUp() override {
        AudioOutputTest::SetUp();
        SetShellClock(ShellClock);
        SetAudioHousekeeping(RunAudioHousekeeping);
    }
    void TearDown() override {
        SetAudioHousekeeping(nullptr);
        SetShellClock(nullptr);
        AudioOutputTest::TearDown();
    }
    // Each call moves the clock beyond the throttle interval, so two pumps in a row both reach the
    // housekeeping.
    static void Pump() {
        ShellNow += 20000;
        int code = 0;
        HandleEvents(nullptr, &code);
    }
    // Empties the queue into {type, owner number, v1, v2}. A second call returns only what was
    // posted since the first.
    static std::vector<std::array<int32_t, 4>> Events() {
        std::vector<std::array<int32_t, 4>> all;
        int32_t type, v1, v2;
        qvidinfo owner;
        while (PopAsyncEvent(&type, &owner, &v1, &v2))
            all.push_back({type, owner.number, v1, v2});
        return all;
    }
};

// Half of full scale by default and never zero within the sample, so each played frame can be told
// from silence.
std::vector<int16_t> Constant(int32_t frames, int16_t value = 16384) {
    return std::vector<int16_t>(static_cast<size_t>(frames), value);
}

// Looks at the left side only, so callers pan to 0. The count equals the frames played only for a
// sample without zeros at the sink's own rate.
size_t SoundingFrames(const std::vector<float> &mix) {
    size_t n = 0;
    for (size_t i = 0; i < mix.size(); i += 2)
        n += mix[i] != 0.0f;
    return n;
}

// 300 of the cycle's 512 frames sound and the rest stay silent. The end time is 300 * 1000 / 48000
// = 6.25, cut to 6 ms, and the owner is slot 2 plus 1 = 3.
TEST_F(HousekeepingTest, FinishedSamplePostsItsEndOnceIsSilencedAndFreed) {
    SetSoundEventFlag("OnSampleEnd", 1);
    ownedsample s = MakeSample(Constant(300), PCM_S16_MONO, 48000);
    ASSERT_EQ(PlaySample(2, &s.info, 1, 48000, 64, 0), 0);
    std::vector<float> first = Run(512, 512);
    EXPECT_EQ(SoundingFrames(first), 300u);
    EXPECT_EQ(AudioChannels[2].type.load(), CHANNEL_FINISHED);
    EXPECT_EQ(SoundingFrames(Run(512, 512)), 0u);  // silent from the next cycle
    Pump();
    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0], ASYNC_SAMPLEEND);
    EXPECT_EQ(events[0][1], 3);
    EXPECT_EQ(events[0][2], 6);  // end time in the only pass
    EXPECT_EQ(events[0][3], 1);
    EXPECT_EQ(AudioChannels[2].type.load(), CHANNEL_FREE);
    EXPECT_EQ(AudioChannels[2].converter, nullptr);
    // Another cycle and pump on the freed slot must not post the end a second time.
    Run(512);
    Pump();
    EXPECT_TRUE(Events().empty());
}

// The slot must be freed even when no event is wanted. The fixture clears the event flags after
// each test, so none carries over from the test above.
TEST_F(HousekeepingTest, NoEndEventUnlessTheScriptListens) {
    ownedsample s = MakeSample(Constant(100), PCM_S16_MONO, 48000);
    ASSERT_EQ(PlaySample(0, &s.info, 1, 48000, 64, 0), 0);
    Run(512);
    Pump();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FREE);
}

// A pass is ten cycles of 480 frames, so 40 cycles cover all three passes with 100 ms to spare,
// and at most one pass begins between two pumps. PlaySample marks the first pass as just started,
// so it reports too: times 0, 100 and 200 for passes 1, 2 and 3.
TEST_F(HousekeepingTest, LoopEventCarriesTheTimeOfItsPass) {
    SetSoundEventFlag("onsampleloop", 1);
    ownedsample s = MakeSample(Constant(4800), PCM_S16_MONO, 48000);  // 100 ms a pass
    ASSERT_EQ(PlaySample(0, &s.info, 3, 48000, 64, 0), 0);
    std::vector<std::array<int32_t, 4>> seen;
    for (int cycle = 0; cycle < 40; cycle++) {
        Run(480, 480);
        Pump();
        for (auto &e : Events())
            seen.push_back(e);
    }
    ASSERT_EQ(seen.size(), 3u);
    for (int pass = 1; pass <= 3; pass++) {
        EXPECT_EQ(seen[static_cast<size_t>(pass - 1)][0], ASYNC_SAMPLELOOP);
        EXPECT_EQ(seen[static_cast<size_t>(pass - 1)][2], 100 * (pass - 1));
        EXPECT_EQ(seen[static_cast<size_t>(pass - 1)][3], pass);
    }
}

// The end frame cuts the last pass only: 1000 frames of the first plus 300 of the second make
// 1300. That end lies inside a 256-frame cycle, since 5 * 256 = 1280.
TEST_F(AudioOutputTest, SampleStartedForATimeEndsAtItsEndFrame) {
    ownedsample s = MakeSample(Constant(1000), PCM_S16_MONO, 48000);
    ASSERT_EQ(PlaySample(0, &s.info, 2, 48000, 64, 0, 300), 0);
    EXPECT_EQ(SoundingFrames(Run(4096, 256)), 1300u);
    EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FINISHED);
    EXPECT_EQ(AudioChannels[0].previoustype, CHANNEL_SAMPLE);
}

// The long sample lasts over two seconds, so it is still playing when its channel is freed.
TEST_F(AudioOutputTest, StopsReturnAtOnceBetweenCyclesAndOnAFinishedSlot) {
    ownedsample s = MakeSample(Constant(100000), PCM_S16_MONO, 48000);
    ASSERT_EQ(PlaySample(0, &s.info, 1, 48000, 64, 0), 0);
    Run(512);
    FreeSampleChannel(0);  // the null sink is between cycles: nothing would acknowledge a wait
    EXPECT_EQ(AudioChannels[0].converter, nullptr);
    EXPECT_EQ(SoundingFrames(Run(512)), 0u);
    // A stopped device renders nothing either.
    ASSERT_EQ(PlaySample(1, &s.info, 1, 48000, 64, 0), 0);
    StopAudioDevice();
    FreeSampleChannel(1);
    EXPECT_EQ(AudioChannels[1].converter, nullptr);
    // Type 8: the render side has already let go.
    ownedsample shortone = MakeSample(Constant(10), PCM_S16_MONO, 48000);
    ASSERT_EQ(PlaySample(2, &shortone.info, 1, 48000, 64, 0), 0);  // restarts the device
    Run(512);
    ASSERT_EQ(AudioChannels[2].type.load(), CHANNEL_FINISHED);
    FreeSampleChannel(2);
    EXPECT_EQ(AudioChannels[2].converter, nullptr);
}

TEST_F(AudioOutputTest, NoSinkNoDevice) {
    CloseAudioDevice();
    SetAudioSink(nullptr);
    EXPECT_EQ(OpenAudioDevice(0), ERR_OPENAUDIO);
    ownedsample s = MakeSample(Constant(10), PCM_S16_MONO, 48000);
    EXPECT_EQ(PlaySample(0, &s.info, 1, 48000, 64, 0), ERR_RENDERCALLBACK);
    SetAudioSink(&NullAudioSink);
    ASSERT_EQ(OpenAudioDevice(0), 0);
    // Only the bit depth is changed after the sample was built; the converter has to refuse it
    // although device and sink are now in order.
    s.info.bits = 12;
    EXPECT_EQ(PlaySample(0, &s.info, 1, 48000, 64, 0), ERR_AUDIOCONVERTER);
}

// A one-pattern module: a looped 128-byte square wave played at period 428 on voices 0 and 1, which the
// player pans to opposite sides.
TEST_F(AudioOutputTest, ModuleRequestsAreCappedAtOneSecond) {
    // The packet count goes in as the wish and comes back as what was granted: 60000 asked, 48000
    // given, which is one second at this rate and 48000 * 4 = 192000 bytes of 16-bit stereo.
    ownedmodule module;
    AudioChannels[3].type = CHANNEL_MODULE;
    AudioChannels[3].module = module.Get();
    AudioChannels[3].volume = 64;
    ASSERT_EQ(StartStreamChannel(3), 0);
    ASSERT_NE(AudioChannels[3].renderbuffer, nullptr);
    uint32_t packets = 60000, bytes = 0;
    const void *data = nullptr;
    ConverterInputProc(&packets, &data, &bytes, &AudioChannels[3]);
    EXPECT_EQ(packets, 48000u);
    EXPECT_EQ(bytes, 192000u);
    EXPECT_EQ(data, AudioChannels[3].renderbuffer);
    // The module's memory belongs to this test body and is gone before TearDown runs, so the
    // channel has to let go of it here.
    FreeMusicChannel(nullptr, 3);
    EXPECT_EQ(AudioChannels[3].type.load(), CHANNEL_FREE);
}

// The mix of a module slot is what the module player renders for the same module, both sides.
TEST_F(AudioOutputTest, ModuleSlotMixesTheFramesThePlayerRenders) {
    // Rendering advances a module's state, so the comparison needs a second module starting from
    // the same bytes. One is rendered in eight cycles of 512, the other in a single call, so the
    // cycle size must not matter either.
    ownedmodule played, reference;
    AudioChannels[0].type = CHANNEL_MODULE;
    AudioChannels[0].module = played.Get();
    AudioChannels[0].volume = 64;
    ASSERT_EQ(StartStreamChannel(0), 0);
    std::vector<float> mix = Run(4096, 512);
    std::vector<int16_t> frames(4096 * 2);
    RenderModuleFrames(reference.Get(), frames.data(), 4096);
    ASSERT_EQ(mix.size(), frames.size());
    size_t sounding = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        // The tolerance is below one 16-bit step, about 3e-5, so a sample that is off by one
        // already fails.
        EXPECT_NEAR(mix[i], frames[i] / 32768.0f, 1e-5f) << "sample " << i;
        sounding += frames[i] != 0;
    }
    // Keeps two silent results from passing as equal.
    EXPECT_GT(sounding, frames.size() / 2);
    FreeMusicChannel(nullptr, 0);
}

// Row and song position are read from the channel playing the module, and a position request is applied
// at its next frames.
TEST_F(AudioOutputTest, ModulePositionAsksTheChannelThatPlaysTheModule) {
    ownedmodule module;
    EXPECT_EQ(ModulePosition(PLAYERKIND_MODULE, module.Get(), 1, 0), -1);  // no channel plays it
    AudioChannels[5].type = CHANNEL_MODULE;
    AudioChannels[5].module = module.Get();
    AudioChannels[5].volume = 64;
    ASSERT_EQ(StartStreamChannel(5), 0);
    Run(3 * 5760, 512);  // a row is six ticks of 960 frames
    EXPECT_GE(ModulePosition(PLAYERKIND_MODULE, module.Get(), 1, 0), 3);
    EXPECT_EQ(ModulePosition(PLAYERKIND_MODULE, module.Get(), 2, 0), 0);
    EXPECT_EQ(ModulePosition(PLAYERKIND_MODULE, module.Get(), 0, 0x100), 0);  // low 8 bits: position 0
    // 512 frames are far less than a row, so a row of at most 1 can only come from the jump;
    // without it the row would still be 3 or more.
    Run(512, 512);
    EXPECT_LE(ModulePosition(PLAYERKIND_MODULE, module.Get(), 1, 0), 1);
    // The channel is still playing here, so -1 comes from the wrong player kind or the unknown
    // query, not from a missing channel.
    for (auto [kind, query] : {std::pair{PLAYERKIND_STREAM, 1}, std::pair{PLAYERKIND_MODULE, 3}})
        EXPECT_EQ(ModulePosition(kind, module.Get(), query, 0), -1) << kind << " " << query;
    FreeMusicChannel(nullptr, 5);
}

// A music slot with its halves, as the music channel start leaves it.
struct musichalves {
    // The slot only points into this storage, so it must outlive every request made on the slot.
    std::vector<uint8_t> packets;
    void Attach(audiochannelinfo *s, int32_t perhalf) {
        packets.assign(static_cast<size_t>(perhalf) * 4 * 2, 0x7f);  // stale, loud data
        s->type = CHANNEL_MUSIC;
        s->packetbuffer = packets.data();
        s->packetsperhalf = perhalf;
        s->packetsinhalf = perhalf;
        s->bytesinhalf = perhalf * 4;
        pcmstreamformat f{48000, 16, 4, 2, PCMFORMAT_SIGNED};
        s->converter = NewAudioConverter(&f, 48000);
        s->decoderlock = CreateMusicDecoderLock();
    }
};

// Equal half numbers mean the next half is not ready. The request for 512 packets gets a short
// block of 32 * 4 = 128 zero bytes instead of the stale 0x7f data, and the render half stays put,
// so a later request tries again.
TEST_F(AudioOutputTest, LateMusicHalfGivesSilence) {
    audiochannelinfo *s = &AudioChannels[0];
    musichalves halves;
    halves.Attach(s, 4800);
    s->renderhalf = 1;
    s->decoderhalf = 1;  // the decoder has not filled the next half
    uint32_t packets = 512, bytes = 0;
    const void *data = nullptr;
    ConverterInputProc(&packets, &data, &bytes, s);
    ASSERT_EQ(bytes, 128u);
    EXPECT_EQ(packets, 32u);
    for (uint32_t i = 0; i < bytes; i++)
        ASSERT_EQ(static_cast<const uint8_t *>(data)[i], 0);
    EXPECT_EQ(s->renderhalf.load(), 1);
}

// The render side must not wait for the decoder's mutex. The stub releases it only after the
// request has returned, so a blocking call would hang this test.
TEST_F(AudioOutputTest, BusyDecoderIsWokenOnTheNextCycle) {
    audiochannelinfo *s = &AudioChannels[0];
    musichalves halves;
    halves.Attach(s, 4800);
    s->renderhalf = 1;
    s->decoderhalf = 0;
    // A decoder stub holds its mutex while the render side hands the half over.
    std::promise<void> held, release;
    std::thread decoder([&] {
        LockMusicDecoder(s->decoderlock);
        held.set_value();
        release.get_future().wait();
        UnlockMusicDecoder(s->decoderlock);
    });
    // Without this wait the request could run before the stub holds the mutex, and the wake would
    // not be deferred.
    held.get_future().wait();
    uint32_t packets = 512, bytes = 0;
    const void *data = nullptr;
    ConverterInputProc(&packets, &data, &bytes, s);
    EXPECT_EQ(data, halves.packets.data());  // render half 1 is half 0
    // The whole half is handed over at once, although only 512 packets were asked for.
    EXPECT_EQ(bytes, 4800u * 4);
    EXPECT_EQ(s->renderhalf.load(), 0);
    EXPECT_EQ(s->decoderwakepending.load(), 1);
    release.set_value();
    decoder.join();
    float left[16], right[16];
    mixerbufferlist list{left, right};
    uint32_t flags = 0;
    // The mutex is free by now, so this cycle delivers the wake it owed and clears the flag.
    MixerBusRenderCallback(s, &flags, 0, 16, &list);
    EXPECT_EQ(s->decoderwakepending.load(), 0);
    EXPECT_EQ(WaitMusicDecoderRequest(s), 1);  // the refill request is there
    DisposeAudioConverter(s->converter);
    // TearDown frees the channel of any slot that still has a converter, so the pointer is cleared
    // to avoid disposing of it twice.
    s->converter = nullptr;
}

TEST_F(AudioOutputTest, VideoChunksComeInTurnOnceEachOnlyWhenReady) {
    auto *buffer = new videoaudiobufferinfo();
    constexpr int32_t chunk = 4000;
    buffer->capacity = 2 * chunk;
    audiochannelinfo *s = &AudioChannels[0];
    s->type = CHANNEL_VIDEO;
    s->video = buffer;
    pcmstreamformat f{48000, 16, 4, 2, PCMFORMAT_SIGNED};
    s->converter = NewAudioConverter(&f, 48000);
    auto fill = [&](int which, uint8_t value) {
        // The data goes in before the flag, since a ready chunk may be taken.
        std::memset(buffer->data + which * chunk, value, chunk);
        buffer->ready[which].store(1);
    };
    // Asks for 40000 bytes, ten times a chunk, to show that one request never runs on into the
    // next chunk. The last byte tells which fill was delivered.
    auto take = [&]() {
        uint32_t packets = 10000, bytes = 0;
        const void *data = nullptr;
        ConverterInputProc(&packets, &data, &bytes, s);
        return std::make_pair(bytes, bytes ? static_cast<const uint8_t *>(data)[bytes - 1] : uint8_t{0});
    };
    fill(0, 1);
    fill(1, 2);
    EXPECT_EQ(take(), std::make_pair(uint32_t{chunk}, uint8_t{1}));
    EXPECT_EQ(take(), std::make_pair(uint32_t{chunk}, uint8_t{2}));
    EXPECT_EQ(take(), std::make_pair(128u, uint8_t{0}));  // chunk 0 not refilled: silence
    EXPECT_EQ(take(), std::make_pair(128u, uint8_t{0}));
    // The two silent requests did not use up chunk 0's turn: it comes next once refilled, and
    // chunk 1 follows.
    fill(0, 3);
    EXPECT_EQ(take(), std::make_pair(uint32_t{chunk}, uint8_t{3}));
    fill(1, 4);
    EXPECT_EQ(take(), std::make_pair(uint32_t{chunk}, uint8_t{4}));
    DisposeAudioConverter(s->converter);
    s->converter = nullptr;
    delete buffer;
}

}  // namespace
}  // namespace qv
