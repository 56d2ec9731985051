// The sound library's commands, called as a script calls them, on the null sink.
#include "media/sound/library/soundlib.h"

#include "kernel/errorcodes.h"
#include "kernel/registry.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "platform/headless/nullaudio.h"
#include "tests/media/sound/soundtest.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class SoundLibraryTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        SetAudioSink(&NullAudioSink);
        InitLibrary(InitSoundLibrary);
        wave = soundtest::TempPath("tone.wav");
        ASSERT_EQ(soundtest::Shell("sox -n -r 8000 -c 1 -b 16 '" + wave + "' synth 0.25 sine 440"), 0);
    }
    void TearDown() override {
        FreeAllSounds(vm);
        FreeSoundLocks();
        FreeObjectTypes();
        FreeCommandTables();
        SetAudioSink(nullptr);
        NoSound = ForceSoundFlag = 0;
        AudioChannelCount = 8;
        CallTest::TearDown();
    }
    value Load() { return One("LoadSample", {value::Nil(), wave}); }
    std::string wave;
};

TEST_F(SoundLibraryTest, WithoutSoundNothingLoadsAndNoChannelsExist) {
    SetSoundTag(vm, 2, 1);
    std::vector<value> results;
    ASSERT_EQ(Call("LoadSample", {value::Nil(), wave}, &results), 0);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(SampleList, nullptr);
    ASSERT_EQ(CallKeep("IsSound", {}), 0);
    EXPECT_EQ(GetValueType(vm, 1), VT_BOOLEAN);
    EXPECT_EQ(GetBooleanValue(vm, 1), 0);
    EXPECT_EQ(One("GetChannels", {}).number, 0);
}

TEST_F(SoundLibraryTest, AFailedOpenIsSilentUnlessForcedAndOpenAudioRetries) {
    SetAudioSink(nullptr);  // no device opens
    std::vector<value> results;
    ASSERT_EQ(Call("LoadSample", {value::Nil(), wave}, &results), 0);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(AudioFailed, 1);
    ASSERT_EQ(Call("ForceSound", {1}), 0);
    EXPECT_EQ(Call("OpenAudio", {}), ERR_OPENAUDIO);
    SetAudioSink(&NullAudioSink);
    ASSERT_EQ(Call("OpenAudio", {}), 0);
    EXPECT_EQ(AudioReady, 1);
    EXPECT_EQ(AudioFailed, 0);
    EXPECT_EQ(Load().type, VT_LIGHTUSERDATA);
}

TEST_F(SoundLibraryTest, PlayedSampleOwnsItsChannelUntilStopped) {
    value id = Load();
    ASSERT_EQ(Call("PlaySample", {id, value::Table({{"times", 0}, {"channel", 3}})}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("IsChannelPlaying", {3}, &results), 0);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].number, 2);
    EXPECT_EQ(results[2].pointer, id.pointer);
    EXPECT_EQ(One("HaveFreeChannel", {}).number, 1);
    ASSERT_EQ(Call("SetChannelVolume", {3, "50%"}), 0);
    EXPECT_EQ(SampleList->volume, 32);
    ASSERT_EQ(Call("SetChannelVolume", {3, 100}), 0);
    EXPECT_EQ(SampleList->volume, 64);
    EXPECT_EQ(Call("IsChannelPlaying", {9}), ERR_CHANNELRANGE);
    ASSERT_EQ(Call("StopSample", {id}), 0);
    ASSERT_EQ(Call("IsChannelPlaying", {3}, &results), 0);
    EXPECT_EQ(results.size(), 1u);
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(Call("PlaySample", {id, 0}), 0);
    EXPECT_EQ(One("HaveFreeChannel", {}).number, 0);
    EXPECT_EQ(Call("PlaySample", {id, 0}), ERR_NOCHANNEL);
    ASSERT_EQ(Call("CloseAudio", {}), 0);
    EXPECT_EQ(SampleList, nullptr);
}

TEST_F(SoundLibraryTest, AFailingLaterPairReleasesTheChannelsOfTheEarlierOnes) {
    value id = Load();
    EXPECT_EQ(Call("PlaySample", {id, 1, 99, 1}), ERR_FINDSAMPLE);
    EXPECT_EQ(Call("PlaySample", {id, value::Table({{"pitch", 100}})}), ERR_LOWFREQ);
    for (int i = 0; i < AudioChannelCount; i++)
        EXPECT_EQ(AudioChannels[i].type.load(), CHANNEL_FREE) << i;
}

TEST_F(SoundLibraryTest, SampleAttributesAreStoredAndRangeChecked) {
    value id = Load();
    ASSERT_EQ(Call("SetVolume", {id, "50%"}), 0);
    EXPECT_EQ(SampleList->volume, 32);
    EXPECT_EQ(Call("SetVolume", {id, -1}), ERR_LOWFREQ);
    EXPECT_EQ(Call("SetPanning", {id, -1}), ERR_LOWFREQ);
    ASSERT_EQ(Call("SetPanning", {id, 300}), 0);
    EXPECT_EQ(SampleList->panning, 255);
    EXPECT_EQ(Call("SetPitch", {id, 255}), ERR_LOWFREQ);
    ASSERT_EQ(Call("SetPitch", {id, 22050}), 0);
    EXPECT_EQ(SampleList->frequency, 22050);
    EXPECT_EQ(Call("FreeSample", {id}), 0);
    EXPECT_EQ(Call("FreeSample", {7}), ERR_FINDSAMPLE);
}

}  // namespace
}  // namespace qv
