// The engine while an audio thread pulls: the script thread starts, changes, pauses and stops sounds on
// both outputs. Run under ThreadSanitizer in CI.
#include <functional>

#include "media/audio/builtinoutput.h"
#include "tests/media/audio/audiofixture.h"
#include "tests/media/audio/enginetest.h"
#include "tests/support/pacedthread.h"

namespace qv {
namespace {

// The sounds shared by all rounds. The checks in the constructor are EXPECTs, since an ASSERT
// cannot return from a constructor.
struct soundset {
    ownedsample smp = MakeSample(Sine(440, 8000, 800), PCM_S16_MONO, 8000);
    ownedmodule module;
    soundstreaminfo *stream = nullptr;
    soundset() {
        std::string path = soundtest::TempPath("threads.wav");
        EXPECT_EQ(
            soundtest::Shell("sox -R -n -r 8000 -c 1 -b 16 '" + path + "' synth 1.3 whitenoise 2>/dev/null"),
            0);
        EXPECT_EQ(OpenSoundStream(path.c_str(), "inbuilt", nullptr, 0, 1, &stream, nullptr), 0);
    }
    ~soundset() { CloseSoundStream(stream); }
};

// Rounds of what a script does while an audio thread runs cycle over and over.
void ScriptRounds(const std::function<void()> &cycle) {
    // Declared before the device thread, so the sounds are destroyed after it and outlive every
    // cycle that might read them.
    soundset sounds;
    pacedthread device(cycle);
    int32_t pass, frame;
    for (int round = 0; round < 30; round++) {
        EXPECT_EQ(PlaySampleOnChannel(nullptr, &sounds.smp.info, nullptr, 8000, 64, 128, -1, round % 3, -1),
                  0);
        StartPreparedSamples();
        EXPECT_EQ(
            PlayMusicOnChannel(nullptr, PLAYERKIND_STREAM, sounds.stream, nullptr, 2, 1, 64, -1, nullptr), 0);
        EXPECT_EQ(PlayMusicOnChannel(nullptr, PLAYERKIND_MODULE, sounds.module.Get(), nullptr, 0, 1, 64, -1,
                                     nullptr),
                  0);
        // Lets the device run cycles first, so that the changes and stops below meet channels in
        // use.
        device.WaitSteps(2);
        // The media clock stands still unless stepped; this moves it on by 20 ms.
        FakeMicros += 20000;
        SetSampleAttributes(&sounds.smp.info, 11025, 32, 0, -1);
        SetMusicChannelVolume(PLAYERKIND_STREAM, sounds.stream, 20, -1);
        int32_t ms = -1, done = -1;
        // The position is not checked, as it depends on thread timing; the call is here to run
        // beside the audio thread.
        GetSamplePlayPosition(&sounds.smp.info, &ms, &done);
        RunAudioHousekeeping();
        // Odd and even rounds pass different stop arguments, so both ways of stopping meet a
        // running thread.
        StopMusicPlayer(PLAYERKIND_STREAM, sounds.stream, round % 2, &pass, &frame);
        StopMusicPlayer(PLAYERKIND_MODULE, sounds.module.Get(), round % 2, &pass, &frame);
        StopSampleChannels(&sounds.smp.info, -1);
        RunAudioHousekeeping();
    }
    device.Stop();
}

class AudioEngineThreads : public AdapterEngineTest {};

TEST_F(AudioEngineThreads, AdapterThreadPullsWhileTheScriptPlaysAndStops) {
    std::vector<uint8_t> buffer(256 * 4);
    ScriptRounds([&] {
        // Held across the fills. FakeFreeChannel takes the same mutex, so it returns only when no
        // fill is running, and the freed flag keeps later cycles off that channel.
        std::lock_guard<std::mutex> hold(Fake->mutex);
        for (fakechannel &c : Fake->channels)
            if (!c.freed) c.fill(nullptr, nullptr, buffer.data(), 256, c.slot);
    });
}

class AudioEngineThreadsBuiltin : public BuiltinEngineTest {};

TEST_F(AudioEngineThreadsBuiltin, RenderThreadMixesWhileTheScriptPlaysAndStops) {
    // Two floats, left and right, for each of the 256 frames.
    std::vector<float> out(2 * 256);
    ScriptRounds([&] { RunNullSinkCycle(out.data(), 256); });
}

}  // namespace
}  // namespace qv
