#include <cstring>

#include "kernel/errorcodes.h"
#include "media/modules/moduleplayer.h"
#include "tests/media/audio/audiofixture.h"
#include "tests/media/audio/enginetest.h"

namespace qv {
namespace {

using soundtest::bytes;

// 1000 frames of 8-bit mono at 1000 Hz: one pass is 1000 ms.
struct onesecond {
    ownedsample s = MakeSample(Sine(50, 1000, 1000), PCM_S8_MONO, 1000);
};

TEST_F(AdapterEngineTest, SamplePassesAnnounceThemselvesAndEndOnce) {
    struct testcase {
        int32_t time, times;
        int32_t endvalue;
    };
    for (testcase c : {testcase{-1, 3, 3000}, testcase{2500, 0, 2500}}) {
        SCOPED_TRACE(c.time);
        onesecond one;
        qvidinfo owner{7, nullptr};
        ASSERT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, &owner, 1000, 64, 128, c.time, c.times, -1), 0);
        EXPECT_EQ(Fake->TakeLog(), std::vector<std::string>{"Alloc 2 1000 64"});
        fakechannel *ch = &Fake->channels.back();
        bytes played = Pull(ch, 1, 10000, 256);
        // Every pass plays whole on this output, the last one of a time as well.
        bytes expected;
        for (int i = 0; i < 3; i++)
            expected.insert(expected.end(), one.s.bytes.begin(), one.s.bytes.end());
        EXPECT_EQ(played, expected);
        using event = std::array<int32_t, 3>;
        std::vector<event> want = {{6, 0, 1}, {6, 1000, 2}, {6, 2000, 3}, {5, c.endvalue, 3}};
        EXPECT_EQ(TakeEvents(), want);
        // A device that keeps pulling gets nothing more and raises nothing more.
        EXPECT_TRUE(Pull(ch, 1, 5000).empty());
        EXPECT_TRUE(TakeEvents().empty());
        StopSampleChannels(&one.s.info, -1);
        Fake->TakeLog();
    }
}

// Until the adapter first pulls the sample, it stands at its start, whatever the clock reads.
TEST_F(AdapterEngineTest, ASampleReadsItsStartUntilTheAdapterPullsIt) {
    onesecond one;
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 1, -1), 0);
    FakeMicros += 300000;
    int32_t ms = -1, done = -1;
    GetSamplePlayPosition(&one.s.info, &ms, &done);
    EXPECT_EQ(std::make_pair(ms, done), std::make_pair(0, 0));
    Pull(&Fake->channels.back(), 1, 100);
    FakeMicros += 100000;
    GetSamplePlayPosition(&one.s.info, &ms, &done);
    EXPECT_EQ(std::make_pair(ms, done), std::make_pair(100, 0));
}

// Each pass reads from its own start, which lies where the adapter's buffer reaches it: the position never
// runs past the pass length.
TEST_F(AdapterEngineTest, ALoopingSampleReadsEachPassFromItsStart) {
    onesecond one;
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 3, -1), 0);
    fakechannel *ch = &Fake->channels.back();
    auto position = [&] {
        int32_t ms = -1, done = -1;
        GetSamplePlayPosition(&one.s.info, &ms, &done);
        return std::make_pair(ms, done);
    };
    Pull(ch, 1, 1500, 1500);  // the second pass begins 1000 frames into this buffer
    FakeMicros += 1250000;
    EXPECT_EQ(position(), std::make_pair(250, 1));
    FakeMicros += 250000;
    Pull(ch, 1, 1000, 1000);  // the third begins half way through
    EXPECT_EQ(position(), std::make_pair(500, 1));
    FakeMicros += 700000;
    EXPECT_EQ(position(), std::make_pair(200, 2));
    StopSampleChannels(&one.s.info, -1);
}

TEST_F(AdapterEngineTest, SampleShorterThanAMillisecondPlaysOnePassForATime) {
    ownedsample tiny = MakeSample({1000, 2000, 3000}, PCM_S16_MONO, 8000);
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &tiny.info, nullptr, 8000, 64, 128, 500, 0, -1), 0);
    EXPECT_EQ(AudioChannels[0].passes, 1);
    EXPECT_EQ(Pull(&Fake->channels.back(), 2, 100).size(), 6u);
    EXPECT_EQ(TakeEvents(), (std::vector<std::array<int32_t, 3>>{{6, 0, 1}, {5, 0, 1}}));
}

TEST_F(AdapterEngineTest, FinishedSampleHoldsItsChannelForOneSecond) {
    onesecond one, other;
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 1, -1), 0);
    Pull(&Fake->channels.back(), 1, 1200);
    EXPECT_EQ(IsSampleOnChannel(&one.s.info), 1);  // ended, not yet released
    FakeMicros += 900000;
    int32_t index = -1;
    audiochannelinfo *slot;
    ASSERT_EQ(AllocateChannel(nullptr, CHANNEL_SAMPLEREADY, nullptr, &index, &slot), 0);
    EXPECT_EQ(index, 1);
    ClearChannelSlot(slot);
    FakeMicros += 200000;
    index = -1;
    ASSERT_EQ(AllocateChannel(nullptr, CHANNEL_SAMPLEREADY, nullptr, &index, &slot), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Fake->TakeLog(), (std::vector<std::string>{"Alloc 2 1000 64", "Free"}));
    EXPECT_EQ(IsSampleOnChannel(&one.s.info), 0);
    ClearChannelSlot(slot);
}

TEST_F(AdapterEngineTest, ChannelTableAllocationOwnersAndStops) {
    onesecond one, two;
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 1, -1), 0);
    EXPECT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 1, -1), ERR_NOCHANNEL);
    EXPECT_EQ(PlaySampleOnChannel(nullptr, &two.s.info, nullptr, 1000, 64, 128, -1, 1, 8), ERR_CHANNELRANGE);
    Fake->TakeLog();
    // A busy index stops what plays there and takes the slot.
    qvidinfo owner{42, nullptr};
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &two.s.info, &owner, 2000, 32, 128, -1, 1, 3), 0);
    EXPECT_EQ(Fake->TakeLog(), (std::vector<std::string>{"Free", "Alloc 2 2000 32"}));
    int32_t kind;
    qvidinfo found{};
    ASSERT_EQ(GetChannelOwner(3, &kind, &found, nullptr), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(found.number, 42);
    EXPECT_EQ(GetChannelOwner(8, &kind, &found, nullptr), ERR_CHANNELRANGE);
    EXPECT_EQ(kind, 7);
    // Stopping a sample that plays on several channels frees every one.
    StopSampleChannels(&one.s.info, -1);
    EXPECT_EQ(Fake->TakeLog().size(), 7u);
    EXPECT_EQ(IsSampleOnChannel(&one.s.info), 0);
    EXPECT_EQ(IsSampleOnChannel(&two.s.info), 1);
    ASSERT_EQ(GetChannelOwner(0, &kind, &found, nullptr), 0);
    EXPECT_EQ(kind, 7);
}

TEST_F(AdapterEngineTest, AttributesReachTheAdapterAsTagsInOrder) {
    onesecond one;
    ASSERT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 1, -1), 0);
    Fake->TakeLog();
    SetSampleAttributes(&one.s.info, 22050, 32, 200, -1);
    SetSampleAttributes(&one.s.info, 8000, -1, -1, -1);
    SetSampleAttributes(&one.s.info, -1, -1, -1, -1);
    SetSampleAttributes(&one.s.info, -1, 10, 0, 0);
    EXPECT_EQ(Fake->TakeLog(),
              (std::vector<std::string>{"Set 1=32 2=200 3=22050", "Set 3=8000", "Set 1=10 2=0"}));
}

TEST_F(AdapterEngineTest, RefusedChannelLeavesTheSlotFree) {
    onesecond one;
    Fake->refuse = true;
    EXPECT_EQ(PlaySampleOnChannel(nullptr, &one.s.info, nullptr, 1000, 64, 128, -1, 1, -1), ERR_ALLOCCHANNEL);
    ownedmodule module;
    EXPECT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_MODULE, module.Get(), nullptr, 0, 1, 64, -1, nullptr),
              ERR_ALLOCCHANNEL);
    for (int i = 0; i < AudioChannelCount; i++)
        EXPECT_EQ(AudioChannels[i].type.load(), CHANNEL_FREE);
}

TEST_F(AdapterEngineTest, ModuleChannelDeliversRenderedFramesAndStopRewinds) {
    ownedmodule module, twin;
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_MODULE, module.Get(), nullptr, 0, 1, 50, -1, nullptr),
              0);
    EXPECT_EQ(Fake->TakeLog(), std::vector<std::string>{"Alloc 5 48000 50"});
    bytes played = Pull(&Fake->channels.back(), 4, 96000, 4800);
    std::vector<int16_t> expected(2 * 96000);
    RenderModuleFrames(twin.Get(), expected.data(), 96000);
    ASSERT_EQ(played.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(played.data(), expected.data(), played.size()), 0);
    int32_t row = ModuleRow(module.Get()), pass, frame;
    EXPECT_GT(row, 0);
    StopMusicPlayer(PLAYERKIND_MODULE, module.Get(), 1, &pass, &frame);  // pause
    EXPECT_EQ(ModuleRow(module.Get()), row);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_MODULE, module.Get(), nullptr, 0, 1, 50, -1, nullptr),
              0);
    StopMusicPlayer(PLAYERKIND_MODULE, module.Get(), 0, &pass, &frame);  // stop
    EXPECT_EQ(ModuleRow(module.Get()), 0);
    EXPECT_EQ(ModuleSongPosition(module.Get()), 0);
    EXPECT_EQ(Fake->TakeLog(), (std::vector<std::string>{"Free", "Alloc 5 48000 50", "Free"}));
}

// ---- Stream music through the server thread ----

class AdapterStreamTest : public AdapterEngineTest {
  protected:
    // A noise WAVE file made by sox (0 seconds: no frames), opened as a music stream, and its frames as
    // Python's wave reads them.
    soundstreaminfo *Open(const std::string &name, const std::string &format, double seconds) {
        std::string path = soundtest::TempPath(name);
        std::string length = seconds > 0 ? "synth " + std::to_string(seconds) + " whitenoise" : "trim 0 0";
        EXPECT_EQ(soundtest::Shell("sox -R -n " + format + " '" + path + "' " + length), 0);
        frames = soundtest::PythonWaveFrames(path);
        soundstreaminfo *st = nullptr;
        EXPECT_EQ(OpenSoundStream(path.c_str(), "inbuilt", nullptr, 0, 1, &st, nullptr), 0);
        return st;
    }
    // Pulls in blocks, letting the server thread catch up after each, as a device with a long buffer sees it.
    bytes PullStream(fakechannel *ch, int32_t index, int32_t framesize, int32_t total, int32_t block = 1000) {
        bytes out;
        for (int32_t done = 0; done < total; done += block) {
            bytes part = Pull(ch, framesize, block, block);
            out.insert(out.end(), part.begin(), part.end());
            if (AudioChannels[index].type.load() == CHANNEL_MUSIC) {
                EXPECT_TRUE(ServerIdle(index));
            }
        }
        return out;
    }
    bytes frames;
};

TEST_F(AdapterStreamTest, StreamPlaysTheFileAcrossHalvesForEachPassThenEnds) {
    soundstreaminfo *st = Open("noise.wav", "-r 8000 -c 1 -b 16", 2.5);
    ASSERT_TRUE(st);
    ASSERT_EQ(frames.size(), 40000u);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 2, 1, 64, -1, nullptr), 0);
    EXPECT_EQ(Fake->TakeLog(), std::vector<std::string>{"Alloc 4 8000 64"});
    ASSERT_TRUE(ServerIdle(0));
    bytes played = PullStream(&Fake->channels.back(), 0, 2, 60000);
    bytes expected = frames;
    expected.insert(expected.end(), frames.begin(), frames.end());
    // The pass ends exactly with a half: the half behind it holds one frame of silence, the end.
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(FirstDifference(played, expected), "equal");
    EXPECT_EQ(TakeEvents(), (std::vector<std::array<int32_t, 3>>{{7, 0, 0}}));
    FakeMicros += 1100000;
    ReleaseFinishedChannels();
    EXPECT_EQ(AudioChannels[0].type.load(), CHANNEL_FREE);
    EXPECT_EQ(st->position, 0);
    CloseSoundStream(st);
}

TEST_F(AdapterStreamTest, ShortStreamGivesItsFramesThenEnds) {
    soundstreaminfo *st = Open("short.wav", "-r 8000 -c 1 -b 8", 0.3);
    ASSERT_TRUE(st);
    ASSERT_EQ(frames.size(), 2400u);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 1, 1, 64, -1, nullptr), 0);
    bytes played = PullStream(&Fake->channels.back(), 0, 1, 8000);
    EXPECT_EQ(FirstDifference(played, frames), "equal");
    EXPECT_EQ(TakeEvents().size(), 1u);
    int32_t pass, frame;
    StopMusicPlayer(PLAYERKIND_STREAM, st, 0, &pass, &frame);
    CloseSoundStream(st);
}

// A stream that delivers less than its stated length (raised here past the WAVE's data) plays what it
// delivers in every pass; one that delivers nothing ends instead of being wrapped for ever.
TEST_F(AdapterStreamTest, StreamShortOfItsLengthPlaysWhatItDeliversInEveryPass) {
    struct testcase {
        double seconds;
        int32_t passes;
        int32_t heard;  // passes heard
    };
    for (testcase c : {testcase{1.25, 3, 3}, testcase{0, 0, 0}}) {
        SCOPED_TRACE(c.seconds);
        soundstreaminfo *st =
            Open("short" + std::to_string(c.seconds) + ".wav", "-r 8000 -c 1 -b 16", c.seconds);
        ASSERT_TRUE(st);
        st->frames = st->packets = 12000;
        ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, c.passes, 1, 64, -1, nullptr),
                  0);
        ASSERT_TRUE(ServerIdle(0));
        bytes played = PullStream(&Fake->channels.back(), 0, 2, 40000);
        bytes expected;
        for (int32_t i = 0; i < c.heard; i++)
            expected.insert(expected.end(), frames.begin(), frames.end());
        if (expected.empty()) expected = {0, 0};  // the end is one frame of silence
        EXPECT_EQ(FirstDifference(played, expected), "equal");
        EXPECT_EQ(TakeEvents().size(), 1u);
        int32_t pass, frame;
        StopMusicPlayer(PLAYERKIND_STREAM, st, 0, &pass, &frame);
        CloseSoundStream(st);
    }
}

TEST_F(AdapterStreamTest, PauseKeepsThePositionAndResumeContinuesThere) {
    soundstreaminfo *st = Open("pause.wav", "-r 8000 -c 1 -b 16", 3);
    ASSERT_TRUE(st);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 1, 1, 64, -1, nullptr), 0);
    ASSERT_TRUE(ServerIdle(0));
    PullStream(&Fake->channels.back(), 0, 2, 12000);
    FakeMicros += 1500000;  // what the device played meanwhile
    int32_t pass = 0, frame = 0;
    StopMusicPlayer(PLAYERKIND_STREAM, st, 1, &pass, &frame);
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(frame, 12000);
    EXPECT_EQ(st->position, 12000);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 1, pass, 64, -1, nullptr), 0);
    ASSERT_TRUE(ServerIdle(0));
    bytes played = PullStream(&Fake->channels.back(), 0, 2, 2000);
    EXPECT_EQ(FirstDifference(played, bytes(frames.begin() + 24000, frames.begin() + 28000)), "equal");
    StopMusicPlayer(PLAYERKIND_STREAM, st, 0, &pass, &frame);
    EXPECT_EQ(st->position, 0);
    CloseSoundStream(st);
}

// A pause tells the pass the listener is in, however many pauses came before and wherever a seek began the
// music; the server thread wraps the stream ahead of what is heard and is no measure of it. A pause the clock
// places past the end (the end not yet reaped) stays at the end of the last pass, where the music read: it
// neither begins another pass nor plays part of the last one again.
TEST_F(AdapterStreamTest, EveryPauseTellsThePassHeard) {
    soundstreaminfo *st = Open("second.wav", "-r 8000 -c 1 -b 16", 1);
    ASSERT_TRUE(st);
    SeekMusicStream(st, 300);
    struct step {
        int32_t heard;  // ms played before the pause; -1: the adapter has not pulled yet
        int32_t pass, frame;
    };
    int32_t pass = 1;
    for (step c : {step{-1, 1, 2400}, step{1500, 2, 6400}, step{500, 3, 2400}, step{200, 3, 4000},
                   step{700, 3, 8000}}) {
        SCOPED_TRACE(c.heard);
        ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 3, pass, 64, -1, nullptr), 0);
        ASSERT_TRUE(ServerIdle(0));
        if (c.heard >= 0) {
            PullStream(&Fake->channels.back(), 0, 2, 8 * c.heard, 8 * c.heard);
            FakeMicros += 1000 * c.heard;
        }
        int32_t frame = -1;
        StopMusicPlayer(PLAYERKIND_STREAM, st, 1, &pass, &frame);
        EXPECT_EQ(std::make_pair(pass, frame), std::make_pair(c.pass, c.frame));
    }
    CloseSoundStream(st);
}

TEST_F(AdapterStreamTest, SeekToAMinuteLandsOnItsFrameInSixtyFourBits) {
    soundstreaminfo *st = Open("long.wav", "-r 48000 -c 1 -b 8", 61);
    ASSERT_TRUE(st);
    SeekMusicStream(st, 60000);
    EXPECT_EQ(st->position, 2880000);
    CloseSoundStream(st);
}

TEST_F(AdapterStreamTest, ScriptFedStreamPausesWithoutAPassLength) {
    int kind = 0;
    void *player = nullptr;
    ASSERT_EQ(CreateCustomSoundStream(nullptr, 8000, PCM_S16_MONO, &kind, &player), 0);
    auto *st = static_cast<soundstreaminfo *>(player);
    ASSERT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, st, nullptr, 1, 1, 64, -1, nullptr), 0);
    ASSERT_TRUE(ServerIdle(0));
    PullStream(&Fake->channels.back(), 0, 2, 3000);
    FakeMicros += 2500000;
    int32_t pass = 0, frame = -1;
    StopMusicPlayer(PLAYERKIND_STREAM, st, 1, &pass, &frame);
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(st->basetime.seconds, 2u);
    EXPECT_EQ(st->basetime.microseconds, 500000u);
    FreeMusicPlayer(kind, player);
}

}  // namespace
}  // namespace qv
