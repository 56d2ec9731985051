// A video's sound: on an audio adapter's channel (a byte queue its fill callback pulls) and on the built-in
// output (chunks the render side takes in turn), in order, and silent while the video is paused.
#include "kernel/errorcodes.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/mixer.h"
#include "tests/media/audio/audiofixture.h"
#include "tests/media/audio/enginetest.h"
#include "tests/media/video/videotest.h"

namespace qv {
namespace {

// A mono input sits in the middle of the stereo mix.
constexpr double kCentre = 0.70710678118654752;

class VideoSoundAdapter : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_EQ(CreateSoundLocks(), 0);
        Fake = new fakeadapter;
        Fake->record = {
            nullptr,          2048, 8, 0, 0, FakeOpenAudio, FakeCloseAudio, FakeAllocChannel, FakeFreeChannel,
            FakeSetAttributes};
        AudioAdapter = &Fake->record;
        ASSERT_EQ(OpenAudioEngine(nullptr, 0), 0);
        Fake->TakeLog();
    }
    void TearDown() override {
        if (handle) StopVideoHandle(handle, display.get(), 1);
        CloseAudioEngine();
        AudioAdapter = nullptr;
        delete Fake;
        Fake = nullptr;
        FreeSoundLocks();
        VideoTest::TearDown();
    }
    static fakechannel *Channel() {
        std::lock_guard<std::mutex> hold(Fake->mutex);
        return Fake->channels.empty() ? nullptr : &Fake->channels.back();
    }
};

TEST_F(VideoSoundAdapter, SoundReachesTheAdapterInOrder) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        fakevideo::Settings.channels = channels;
        fakevideo::Settings.audiobytes = 320;
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        ASSERT_TRUE(WaitUntil([] { return Channel() != nullptr; }));
        std::vector<std::string> log = Fake->TakeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], channels == 2 ? "Alloc 5 8000 64" : "Alloc 4 8000 64");
        // Six packets of 160 samples, then silence once the sound has ended.
        auto runs = Runs(Pull(Channel(), 2 * channels, 4096 / channels, 256));
        ASSERT_GE(runs.size(), 7u);
        for (int32_t k = 0; k < 6; k++)
            EXPECT_EQ(runs[size_t(k)], std::make_pair(1000 + 100 * k, 160));
        EXPECT_EQ(runs[6].first, 0);
        SetVideoHandleVolume(handle, -1);
        SetVideoHandleVolume(handle, 32);
        EXPECT_EQ(Fake->TakeLog(), std::vector<std::string>{"Set 1=32"});
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
        Fake->TakeLog();
        std::lock_guard<std::mutex> hold(Fake->mutex);
        Fake->channels.clear();  // freed: the next video gets a channel of its own
    }
}

TEST_F(VideoSoundAdapter, PacketsUsedUpWithoutDataLeaveNoGap) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.silentpackets = 3;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    ASSERT_TRUE(WaitUntil([] { return Channel() != nullptr; }));
    auto runs = Runs(Pull(Channel(), 2, 4096, 256));
    ASSERT_GE(runs.size(), 4u);
    for (int32_t k = 0; k < 3; k++)
        EXPECT_EQ(runs[size_t(k)], std::make_pair(1300 + 100 * k, 160));
    EXPECT_EQ(runs[3].first, 0);
}

TEST_F(VideoSoundAdapter, ASoundTrackShorterThanThePictureLetsThePictureKeepItsPace) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audioframes = 2;
    fakevideo::Settings.pts = fakevideo::Ramp(6, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    ASSERT_TRUE(WaitUntil([] { return Channel() != nullptr; }));
    ASSERT_TRUE(WaitUntil([this] { return Engine()->audioended.load() != 0; }));
    uint64_t start = VideoMicros;
    // The first pictures may have been replaced unseen while the sound ran ahead.
    std::vector<int32_t> shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(shown.end() - 3, shown.end()), (std::vector<int32_t>{3, 4, 5}));
    // The pictures after the sound are not doubled in length, and the end time is the picture's.
    EXPECT_LE(VideoMicros - start, 100001u);
    EXPECT_NEAR(GetVideoPlayTime(handle), 100, 1);
}

// An adapter that refuses the video's channel is asked once; the video plays to its end without sound.
TEST_F(VideoSoundAdapter, ARefusedChannelLeavesTheVideoPlayingWithoutSound) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.pts = fakevideo::Ramp(6, 0.02);
    Fake->refuse = true;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    std::vector<int32_t> shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
    EXPECT_NE(Engine()->ended.load(), 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 5);
    EXPECT_EQ(Fake->TakeLog(), std::vector<std::string>{"Alloc 4 8000 64"});
}

TEST_F(VideoSoundAdapter, TheFirstSoundAfterASeekIsFromItsTarget) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 2048;  // 1024 samples a packet
    fakevideo::Settings.frameduration = 0.128;
    fakevideo::Settings.pts = fakevideo::Ramp(8, 0.128);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    ASSERT_TRUE(WaitUntil([] { return Channel() != nullptr; }));
    // The device takes nothing yet: the feed queues the first four packets.
    videoaudiobufferinfo *r = Engine()->audiobuffer;
    ASSERT_TRUE(WaitUntil([r] {
        LockMutex(r->mutex);
        bool full = r->filled == r->capacity;
        UnlockMutex(r->mutex);
        return full;
    }));
    WhileStepping([this] { EXPECT_EQ(SeekVideoHandle(handle, 512, nullptr), 0); });
    // The device gets silence until the sound from the target is there, then that sound.
    soundtest::bytes heard;
    ASSERT_TRUE(WaitUntil([&heard] {
        soundtest::bytes more = Pull(Channel(), 2, 256, 256);
        heard.insert(heard.end(), more.begin(), more.end());
        return heard.size() >= 4096 && heard[heard.size() - 4096] != 0;
    }));
    auto runs = Runs(heard);
    if (!runs.empty() && runs[0].first == 0) runs.erase(runs.begin());
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0], std::make_pair(1400, 1024));
}

TEST_F(VideoSoundAdapter, TheDeviceIsNotHeldWhileTheFeedWaitsForPackets) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 4096;  // a chunk a packet
    fakevideo::Settings.pts = fakevideo::Ramp(40, 0.02);
    fakevideo::Settings.stallafter = 4;  // two packets of sound, then the source has nothing for a while
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    ASSERT_TRUE(WaitUntil([] { return Channel() != nullptr; }));
    // Once the sound there is was taken, the feed waits for the next packet; the device keeps being
    // answered (with silence) meanwhile.
    std::atomic<bool> done{false};
    std::thread device([&done] {
        for (int32_t i = 0; i < 20; i++) {
            Pull(Channel(), 2, 2048, 512);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    bool answered = WaitUntil([&done] { return done.load(); });
    StopVideoHandle(handle, display.get(), 1);  // ends the wait either way
    device.join();
    EXPECT_TRUE(answered);
}

TEST(VideoSoundChunks, AChunkFitsTheSoundRecord) {
    struct variant {
        int32_t buffersize, bytesperframe, chunk;
    } variants[] = {
        {2048, 4, 8192}, {2048, 2, 4096}, {100000, 4, VIDEOAUDIO_MAXCHUNK}, {100000, 2, VIDEOAUDIO_MAXCHUNK}};
    for (const variant &v : variants) {
        videoengineinfo e{};
        e.buffersize = v.buffersize;
        e.bytesperframe = v.bytesperframe;
        EXPECT_EQ(VideoAudioChunkBytes(&e), v.chunk) << v.buffersize << " frames of " << v.bytesperframe;
    }
}

// Every thread at once, on the real clock: the adapter's device pulls the sound while the script thread
// pauses, seeks, resumes, resizes and stops, and the main loop draws. Run under ThreadSanitizer too.
class VideoThreads : public VideoSoundAdapter {};

TEST_F(VideoThreads, ControlWhilePlayingWithSound) {
    SetMediaClockSource(nullptr);
    fakevideo::Settings.channels = 2;
    fakevideo::Settings.frequency = 16000;
    fakevideo::Settings.pts = fakevideo::Ramp(40, 0.01);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    ASSERT_TRUE(WaitUntil([] { return Channel() != nullptr; }));
    std::atomic<bool> running{true};
    std::thread device([&running] {
        while (running) {
            {
                // A device calls no fill callback once the channel was freed.
                std::lock_guard<std::mutex> hold(Fake->mutex);
                fakechannel *c = &Fake->channels.back();
                if (!c->freed) Pull(c, 4, 160, 160);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread main([this, &running] {
        while (running) {
            DrawDisplayVideoFrames(display.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(WaitUntil([this] { return Engine()->currentpts > 0.02; }));
    PauseVideoHandle(handle);
    EXPECT_TRUE(Engine()->hold);
    EXPECT_EQ(SeekVideoHandle(handle, 200, nullptr), 0);
    ResumeVideoHandle(handle);
    EXPECT_EQ(SeekVideoHandle(handle, 100, nullptr), 0);
    EXPECT_EQ(SetVideoHandleFrame(handle, display.get(), 0, 0, 4, 3, 1), 0);
    SetVideoHandleVolume(handle, 20);
    EXPECT_TRUE(WaitUntil([this] { return Engine()->ended.load() != 0; }));
    StopVideoHandle(handle, display.get(), 1);
    running = false;
    device.join();
    main.join();
    EXPECT_EQ(display->frames, nullptr);
}

class VideoSoundBuiltin : public VideoBuiltinSoundTest {};

TEST_F(VideoSoundBuiltin, ChunksPlayInOrderEachOnce) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 2048;  // 1024 samples a packet, 3 chunks of sound
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    auto runs = Runs(Mix(8192));
    ASSERT_GE(runs.size(), 7u);
    for (int32_t k = 0; k < 6; k++)
        EXPECT_EQ(runs[size_t(k)], std::make_pair(int32_t(std::lround((1000 + 100 * k) * kCentre)), 1024));
    EXPECT_EQ(runs[6].first, 0);
}

TEST_F(VideoSoundBuiltin, APausedVideoIsSilent) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 2048;
    fakevideo::Settings.pts = fakevideo::Ramp(40, 0.128);
    SetMediaClockSource(nullptr);  // the pause waits for a picture to become due
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    Mix(1024);
    PauseVideoHandle(handle);
    ASSERT_TRUE(Engine()->hold);
    // What was decoded before the pause still plays: at most two chunks and one packet.
    std::vector<int32_t> after = Mix(8192);
    for (size_t i = 4096 + 1024; i < after.size(); i++)
        ASSERT_EQ(after[i], 0) << i;
    ResumeVideoHandle(handle);
    EXPECT_FALSE(Engine()->hold);
    auto runs = Runs(Mix(8192));
    EXPECT_GT(runs.size(), 2u);  // sound again
}

// A video's sound takes its channel centred, whatever pan a sample left on it: it has no pan of its own.
TEST_F(VideoSoundBuiltin, TheSoundTakesItsChannelCentredWhateverPanASampleLeftOnIt) {
    fakevideo::Settings.channels = 1;
    fakevideo::Settings.audiobytes = 2048;
    ownedsample tone = MakeSample(Sine(440, 8000, 800), PCM_S16_MONO, 8000);
    for (int32_t pan : {0, 255}) {
        SCOPED_TRACE(pan);
        ASSERT_EQ(PlaySampleOnChannel(nullptr, &tone.info, nullptr, 8000, 64, pan, -1, 1, 0), 0);
        StopSampleChannels(&tone.info, 0);
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        ASSERT_EQ(Engine()->audioindex, 0);
        auto runs = Runs(Mix(2048));
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0], std::make_pair(int32_t(std::lround(1000 * kCentre)), 1024));
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

// Until the play's first picture shows, the play time is where the play started (a seek made while stopped,
// else 0): neither the picture clock nor a sound that has already ended tells it, nor the media clock.
TEST_F(VideoSoundBuiltin, ThePlayTimeBeforeTheFirstPictureIsTheStart) {
    for (int32_t channels : {0, 1})
        for (int32_t start : {0, 60}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, start " + std::to_string(start));
            fakevideo::Settings.channels = channels;
            fakevideo::Settings.audioframes = 0;  // a sound track that ends at once
            struct release {
                ~release() { fakevideo::HoldVideoPacket(-1); }
            } released;
            fakevideo::HoldVideoPacket(start / 20);
            ASSERT_EQ(Open(), 0);
            if (start) {
                ASSERT_EQ(SeekVideoHandle(handle, start, nullptr), 0);
            }
            ASSERT_EQ(Play(), 0);
            ASSERT_TRUE(fakevideo::VideoHold.WaitStopped(true));
            ASSERT_TRUE(WaitUntil([this] { return Engine()->nosound || Engine()->audioended; }));
            EXPECT_EQ(GetVideoPlayTime(handle), start);
            fakevideo::HoldVideoPacket(-1);
            StopVideoHandle(handle, display.get(), 1);
            FreeVideoHandle(handle);
            handle = nullptr;
        }
}

}  // namespace
}  // namespace qv
