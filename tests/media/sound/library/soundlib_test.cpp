// The sound library's commands, called as a script calls them, on the null sink.
#include "media/sound/library/soundlib.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "applet/declared.h"
#include "display/events/eventlib.h"
#include "display/events/timers.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/holds.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/registry.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/soundstream.h"
#include "platform/headless/nullaudio.h"
#include "system/memblock/memblock.h"
#include "system/streams/pluginrecord.h"
#include "system/system/library.h"
#include "tests/media/audio/audiofixture.h"
#include "tests/media/sound/soundtest.h"
#include "tests/support/calltest.h"
#include "tests/support/loadedplugins.h"
#include "tests/support/scriptinside.h"

namespace qv {
namespace {

using calltest::value;

// The module's bytes written to a temporary file of that name; its path.
std::string ModuleFile(const std::vector<uint8_t> &module, const char *name) {
    std::string path = soundtest::TempPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(module.data()), std::streamsize(module.size()));
    return path;
}

class SoundLibraryTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        SetAudioSink(&NullAudioSink);
        SetNullSinkDrivenByHand(1);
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
    // GetAttribute's answer for an object: its results (booleans as 0 or 1), or the error code alone.
    std::vector<value> Ask(int32_t type, const value &id, int32_t attribute) {
        int32_t countable = 0;
        attributefunc answer = FindAttributeAnswer(type, &countable);
        EXPECT_EQ(countable, 1);
        if (!answer) return {};
        SetStackTop(vm, 0);
        PushNumber(vm, type);
        Push(id);
        int n = answer(vm, attribute);
        std::vector<value> out;
        for (int i = 3; n > 0 && n < 1000 && i < 3 + n; i++) {
            int t = GetValueType(vm, i);
            out.push_back(t == VT_BOOLEAN  ? value(GetBooleanValue(vm, i))
                          : t == VT_STRING ? value(GetStringValue(vm, i))
                                           : value(GetNumberValue(vm, i)));
        }
        SetStackTop(vm, 0);
        return n >= 1000 ? std::vector<value>{n} : out;
    }
    // A new sample of the script's values; its automatic id.
    value Make(std::initializer_list<value> values, int format = 0, int frequency = 8000) {
        value table = value::Array(values);
        return One("CreateSample", {value::Nil(), table, frequency, format});
    }
    sampleobjectinfo *Object(const value &id) {
        sampleobjectinfo *smp = nullptr;
        qvidinfo qid{0, id.pointer};
        EXPECT_EQ(FindSampleObject(&qid, &smp), 0);
        return smp;
    }
    // GetSampleData's values.
    std::vector<double> Values(const value &id) {
        std::vector<value> results;
        EXPECT_EQ(Call("GetSampleData", {id}, &results), 0);
        std::vector<double> out;
        if (results.empty()) return out;
        for (const auto &field : results[0].fields)
            out.push_back(field.second.number);
        return out;
    }
    // Runs the sink, frames at a time, until something is heard: a stream's reader thread fills its first
    // buffers on its own time, and on a loaded machine the first cycles can mix silence. False when nothing came.
    bool PlayUntilHeard(std::vector<float> &mix, int frames) {
        for (int cycle = 0; cycle < 2000; cycle++) {
            RunNullSinkCycle(mix.data(), frames);
            if (std::any_of(mix.begin(), mix.begin() + 2 * frames, [](float v) { return v != 0; })) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool MusicPlaying(const value &id) {
        return CallKeep("IsMusicPlaying", {id}) == 0 && GetBooleanValue(vm, 1) != 0;
    }
    // name with the arguments before, an options table whose first read runs step, and those after.
    int CallWithOptions(const char *name, const std::vector<value> &before, std::function<int()> step,
                        const std::vector<value> &after = {}) {
        int code = CallCommand(
            name,
            [&] {
                for (const value &a : before)
                    Push(a);
                scriptinside::PushOptionsRunning(vm, std::move(step));
                for (const value &a : after)
                    Push(a);
                return static_cast<int>(before.size() + 1 + after.size());
            },
            0);
        SetStackTop(vm, 0);
        return code;
    }
    // How many samples (music) have the number id.
    template <typename T>
    static int Numbered(T *list, int32_t number) {
        int n = 0;
        for (T *o = list; o; o = o->next)
            n += o->header.id.handle == nullptr && o->header.id.number == number;
        return n;
    }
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

// A closed gate comes before every lookup: a gated command of a missing object does nothing and fails
// with nothing, and a boolean one answers false.
TEST_F(SoundLibraryTest, ClosedGatesComeBeforeTheLookups) {
    const value missing = 99;
    struct row {
        const char *command;
        std::vector<value> args;
        char gate;     // 'N' closes without sound or after a failed open, 'R' until the engine is open
        bool boolean;  // answers false
    } rows[] = {
        {"FreeSample", {missing}, 'N', false},
        {"LoadSample", {missing, "missing.wav"}, 'N', false},
        {"PlaySample", {missing}, 'N', false},
        {"CreateSample", {missing, value::Array({0}), 8000}, 'N', false},
        {"OpenMusic", {missing, "missing.ogg"}, 'N', false},
        {"LoadModule", {missing, "missing.mod"}, 'N', false},
        {"CloseMusic", {missing}, 'N', false},
        {"FreeModule", {missing}, 'N', false},
        {"PlayMusic", {missing}, 'N', false},
        {"PlayModule", {missing}, 'N', false},
        {"StopMusic", {missing}, 'N', false},
        {"StopModule", {missing}, 'N', false},
        {"PauseMusic", {missing}, 'N', false},
        {"PauseModule", {missing}, 'N', false},
        {"ResumeMusic", {missing}, 'N', false},
        {"ResumeModule", {missing}, 'N', false},
        {"SeekMusic", {missing, 0}, 'N', false},
        {"SetMusicVolume", {missing, 10}, 'N', false},
        {"WaitSampleEnd", {missing}, 'R', false},
        {"IsSamplePlaying", {missing}, 'R', true},
        {"SetVolume", {missing, 10}, 'R', false},
        {"SetPitch", {missing, 8000}, 'R', false},
        {"SetPanning", {missing, 128}, 'R', false},
        {"StopSample", {missing}, 'R', false},
        {"IsChannelPlaying", {missing}, 'R', true},
        {"StopChannel", {missing}, 'R', false},
        {"SetChannelVolume", {missing, 10}, 'R', false},
    };
    struct state {
        const char *name;
        int32_t nosound, failed;
        const char *closed;
    } states[] = {
        {"without sound", 1, 0, "NR"},
        {"after a failed open", 0, 1, "NR"},
        {"before the engine opens", 0, 0, "R"},
    };
    for (const state &st : states) {
        for (const row &r : rows) {
            if (!std::strchr(st.closed, r.gate)) continue;
            SCOPED_TRACE(std::string(st.name) + ": " + r.command);
            NoSound = st.nosound;
            AudioFailed = st.failed;
            AudioReady = 0;
            ASSERT_EQ(CallKeep(r.command, r.args), 0);
            ASSERT_EQ(GetStackTop(vm), r.boolean ? 1 : 0);
            if (r.boolean) {
                EXPECT_EQ(GetValueType(vm, 1), VT_BOOLEAN);
                EXPECT_EQ(GetBooleanValue(vm, 1), 0);
            }
        }
    }
    EXPECT_EQ(SampleList, nullptr);
    EXPECT_EQ(MusicList, nullptr);
    EXPECT_EQ(AudioReady, 0);
    NoSound = AudioFailed = 0;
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
    SetNullSinkDrivenByHand(1);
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

// A time plays the sample's whole passes and then the rest of the time; a count of passes plays that many.
TEST_F(SoundLibraryTest, PlaySampleForATimeOrACount) {
    value id = Load();  // 250 ms
    struct {
        value options;
        int32_t passes, endtime;
    } cases[] = {
        {value::Table({{"time", 600}, {"channel", 2}}), 3, 100},
        {value::Table({{"time", 250}, {"channel", 2}}), 2, 0},
        {value::Table({{"times", 2}, {"channel", 2}}), 2, 250},
        {value::Table({{"time", 600}, {"times", 4}, {"channel", 2}}), 4, 250},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("PlaySample", {id, c.options}), 0);
        EXPECT_EQ(AudioChannels[1].passes, c.passes);
        EXPECT_EQ(AudioChannels[1].endtime, c.endtime);
        ASSERT_EQ(Call("StopSample", {id}), 0);
    }
    EXPECT_EQ(Call("PlaySample", {id, value::Table({{"time", 0}})}), ERR_WRONGUSAGE);
}

TEST_F(SoundLibraryTest, AFailingLaterPairReleasesTheChannelsOfTheEarlierOnes) {
    value id = Load();
    EXPECT_EQ(Call("PlaySample", {id, 1, 99, 1}), ERR_FINDSAMPLE);
    EXPECT_EQ(Call("PlaySample", {id, value::Table({{"pitch", 100}})}), ERR_LOWFREQ);
    EXPECT_EQ(Call("PlaySample", {id, 1, id, 1, id, 1, id, 1, id}), ERR_WRONGUSAGE);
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
    // The position constants name the three panning positions.
    for (auto [constant, panning] : {std::pair{-80000, 255}, {-100000, 128}, {-90000, 0}}) {
        ASSERT_EQ(Call("SetPanning", {id, constant}), 0);
        EXPECT_EQ(SampleList->panning, panning) << constant;
    }
    EXPECT_EQ(Call("SetPitch", {id, 255}), ERR_LOWFREQ);
    ASSERT_EQ(Call("SetPitch", {id, 22050}), 0);
    EXPECT_EQ(SampleList->frequency, 22050);
    EXPECT_EQ(Call("FreeSample", {id}), 0);
    EXPECT_EQ(Call("FreeSample", {7}), ERR_FINDSAMPLE);
}

TEST_F(SoundLibraryTest, CreatedSamplesKeepTheScriptsValues) {
    auto pcm = [](std::initializer_list<int> v) {
        std::vector<std::pair<value, value>> fields;
        int i = 0;
        for (int x : v)
            fields.emplace_back(value(i++), value(x));
        value t = value::Table({});
        t.fields = fields;
        return t;
    };
    struct testcase {
        std::vector<int> values;
        int format;  // MONO8, MONO16, STEREO8, STEREO16
        int error;
        int frames;
    };
    for (const testcase &c :
         {testcase{{0, 127, -128}, 0, 0, 3}, testcase{{0, 127, -128}, 2, ERR_WRONGUSAGE, 0},
          testcase{{0, 128}, 0, ERR_SMPRANGE, 0}, testcase{{-32768, 32767}, 3, 0, 1},
          testcase{{}, 1, ERR_WRONGUSAGE, 0}}) {
        SCOPED_TRACE(c.format);
        value table = pcm({});
        for (size_t i = 0; i < c.values.size(); i++)
            table.fields.emplace_back(value(static_cast<int>(i)), value(c.values[i]));
        std::vector<value> results;
        ASSERT_EQ(Call("CreateSample", {value::Nil(), table, 8000, c.format}, &results), c.error);
        if (c.error) continue;
        ASSERT_EQ(Call("GetSampleData", {results[0]}, &results), 0);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[1].number, c.frames);
        ASSERT_EQ(results[0].fields.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); i++)
            EXPECT_EQ(results[0].fields[i].second.number, c.values[i]);
    }
    EXPECT_EQ(Call("CreateSample", {value::Nil(), pcm({1}), 255}), ERR_LOWFREQ);
    // An unsigned 8-bit sample reads back centred on 0: its silence, the byte 128, is 0.
    std::string u8 = soundtest::TempPath("u8.wav");
    ASSERT_EQ(
        soundtest::Shell("sox -D -n -r 8000 -c 1 -b 8 -e unsigned '" + u8 + "' synth 0.01 sine 440 vol 0"),
        0);
    std::vector<value> results;
    ASSERT_EQ(Call("GetSampleData", {One("LoadSample", {value::Nil(), u8})}, &results), 0);
    EXPECT_EQ(results[1].number, 80);
    for (const auto &field : results[0].fields)
        EXPECT_EQ(field.second.number, 0);
}

TEST_F(SoundLibraryTest, CopiesAreIndependentObjectsWithTheSourcesSettings) {
    value id = Load();
    ASSERT_EQ(Call("SetVolume", {id, 10}), 0);
    EXPECT_EQ(Call("CopySample", {5, 5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CopySample", {id, 5}), 0);
    ASSERT_EQ(Call("FreeSample", {id}), 0);
    ASSERT_NE(SampleList, nullptr);
    EXPECT_EQ(SampleList->header.id.number, 5);
    EXPECT_EQ(SampleList->volume, 10);
    EXPECT_EQ(SampleList->frequency, 8000);
}

TEST_F(SoundLibraryTest, MemorySourcesAreRangeCheckedInSixtyFourBits) {
    InitLibrary(InitMemBlockLibrary);
    ASSERT_EQ(Call("AllocMem", {1, 8}), 0);
    auto memory = [](int offset) {
        return value::Table({{"source", "memory"}, {"id", 1}, {"offset", offset}});
    };
    std::vector<value> results;
    ASSERT_EQ(Call("CreateSample", {value::Nil(), memory(2), 8000, 0, 6}, &results), 0);
    ASSERT_EQ(Call("GetSampleData", {results[0]}, &results), 0);
    EXPECT_EQ(results[1].number, 6);
    EXPECT_EQ(Call("CreateSample", {value::Nil(), memory(4), 8000, 0, 6}), ERR_MEMRANGE);
    // 2 x 0x40000001 bytes wrap to 2 in 32 bits.
    EXPECT_EQ(Call("CreateSample", {value::Nil(), memory(0), 8000, 1, 0x40000001}), ERR_MEMRANGE);
    EXPECT_EQ(Call("CreateSample", {value::Nil(), memory(-1), 8000, 0, 6}), ERR_WRONGUSAGE);
    FreeAllMemBlocks(vm);
}

TEST_F(SoundLibraryTest, SamplesAnswerTheirAttributes) {
    value id = Load();
    auto ask = [&](int32_t attribute) { return Ask(OBJECT_SAMPLE, id, attribute); };
    EXPECT_EQ(ask(9), std::vector<value>{1});          // ATTRTYPE: MONO16
    EXPECT_EQ(ask(11), std::vector<value>{2000});      // ATTRNUMFRAMES
    EXPECT_EQ(ask(14), std::vector<value>{250});       // ATTRDURATION
    EXPECT_EQ(ask(15), std::vector<value>{8000});      // ATTRPITCH
    EXPECT_EQ(ask(83), std::vector<value>{0});         // ATTRPLAYING
    EXPECT_EQ(ask(18), (std::vector<value>{-1, -1}));  // ATTRPOSITION, not playing
    ASSERT_EQ(Call("PlaySample", {id, 0}), 0);
    EXPECT_EQ(ask(83), std::vector<value>{1});
    EXPECT_EQ(ask(18).size(), 2u);
    // An attribute samples have no answer for is unknown; asked of a missing sample, the sample is.
    EXPECT_EQ(ask(1), std::vector<value>{ERR_UNKNOWNATTR});
    EXPECT_EQ(Ask(OBJECT_SAMPLE, 99, 1), std::vector<value>{ERR_FINDSAMPLE});
    // The play position alone answers for a missing sample too, as for one that is not playing.
    EXPECT_EQ(Ask(OBJECT_SAMPLE, 99, 18), (std::vector<value>{-1, -1}));
}

// A sound stands at its start until the output takes its first buffer, however long after the play that is
// (the machine's clock then reads far from zero), and goes on from there by the output's clock.
TEST_F(SoundLibraryTest, PlayedSoundsReadTheirStartUntilTheOutputBeginsThem) {
    static std::atomic<uint64_t> clock;
    clock = 1098899000;  // the media clock of a machine up for a while
    SetMediaClockSource([] { return clock.load(); });
    std::vector<uint8_t> module = SquareWaveModule();
    const std::string modpath = ModuleFile(module, "start.mod");
    const value sample = Load();
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    ASSERT_EQ(Call("OpenMusic", {2, wave}), 0);
    ASSERT_EQ(Call("LoadModule", {3, modpath}), 0);
    auto position = [this](int32_t type, const value &id) {
        return [this, type, id] { return Ask(type, id, 18); };
    };
    auto rowandsong = [this] {
        return std::vector<value>{One("GetSongPosition", {}), One("GetPatternPosition", {})};
    };
    struct sound {
        const char *name;
        std::vector<std::pair<const char *, std::vector<value>>> play;
        std::function<std::vector<value>()> read;
        std::vector<value> atstart, later;  // later: 100 ms after the output began it
    } sounds[] = {
        {"sample", {{"PlaySample", {sample, 0}}}, position(OBJECT_SAMPLE, sample), {0, 0}, {100, 0}},
        {"music", {{"PlayMusic", {1, 0}}}, position(OBJECT_MUSIC, 1), {0}, {100}},
        {"seeked", {{"SeekMusic", {2, 120}}, {"PlayMusic", {2, 0}}}, position(OBJECT_MUSIC, 2), {120}, {220}},
        {"module", {{"PlayModule", {3, 0}}}, rowandsong, {0, 0}, {0, 0}},
    };
    std::vector<float> mix(2 * 480);
    for (const sound &s : sounds) {
        SCOPED_TRACE(s.name);
        for (const auto &[command, args] : s.play)
            ASSERT_EQ(Call(command, args), 0);
        EXPECT_EQ(s.read(), s.atstart);
        clock += 500000;  // the output has not taken anything yet
        EXPECT_EQ(s.read(), s.atstart);
        RunNullSinkCycle(mix.data(), 480);
        clock += 100000;
        EXPECT_EQ(s.read(), s.later);
    }
    SetMediaClockSource(nullptr);
}

// A music's position goes on by the output's clock, in whole milliseconds of the time played: a pause
// reads no less than the reads before it. After its last round it stands at its end until the engine
// reaps it (the clock runs on meanwhile), and a pause then keeps it there. A paused music that is stopped
// starts from its beginning again.
TEST_F(SoundLibraryTest, MusicPositionsNeverStepBackWithinARoundNorPassTheLast) {
    static std::atomic<uint64_t> clock;
    SetMediaClockSource([] { return clock.load(); });
    std::vector<float> mix(2 * 480);
    auto position = [this] { return Ask(OBJECT_MUSIC, 1, 18); };
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);  // 250 ms
    // Begun 0.4 ms before a whole second, read 149.5 ms later, then paused.
    clock = 1000999600;
    ASSERT_EQ(Call("PlayMusic", {1, 0}), 0);
    RunNullSinkCycle(mix.data(), 480);
    clock += 149500;
    EXPECT_EQ(position(), std::vector<value>{149});
    ASSERT_EQ(Call("PauseMusic", {1}), 0);
    EXPECT_EQ(position(), std::vector<value>{149});
    ASSERT_EQ(Call("StopMusic", {1}), 0);
    EXPECT_EQ(position(), std::vector<value>{0});
    // Two rounds, read at these times after the output began them.
    ASSERT_EQ(Call("PlayMusic", {1, value::Table({{"times", 2}})}), 0);
    RunNullSinkCycle(mix.data(), 480);
    const uint64_t begun = clock;
    const std::pair<uint64_t, int32_t> reads[] = {
        {100000, 100}, {350000, 100}, {499000, 249}, {500000, 250}, {560000, 250}, {900000, 250},
    };
    for (const auto &[at, expected] : reads) {
        SCOPED_TRACE(at);
        clock = begun + at;
        EXPECT_EQ(position(), std::vector<value>{expected});
    }
    ASSERT_EQ(Call("PauseMusic", {1}), 0);
    EXPECT_EQ(position(), std::vector<value>{250});
    ASSERT_EQ(Call("StopMusic", {1}), 0);
    SetMediaClockSource(nullptr);
}

TEST_F(SoundLibraryTest, MusicMovesBetweenPlayingPausedAndStopped) {
    value id = One("OpenMusic", {value::Nil(), wave});
    ASSERT_EQ(id.type, VT_LIGHTUSERDATA);
    EXPECT_EQ(Call("StopMusic", {}), ERR_WRONGUSAGE);  // nothing current yet
    ASSERT_EQ(Call("PlayMusic", {id, value::Table({{"times", 0}})}), 0);
    EXPECT_TRUE(MusicPlaying(id));
    EXPECT_EQ(One("GetPatternPosition", {}).number, -1);  // a stream, not a module
    EXPECT_EQ(Call("PlayMusic", {id}), ERR_MUSPLAYING);
    EXPECT_EQ(Call("ResumeMusic", {id}), ERR_MUSNOTPAUSED);
    ASSERT_EQ(Call("PauseMusic", {}), 0);
    EXPECT_EQ(MusicList->state, 2);
    EXPECT_EQ(CurrentMusic, nullptr);
    EXPECT_EQ(Call("PlayMusic", {id}), ERR_MUSPAUSED);
    ASSERT_EQ(Call("ResumeMusic", {}), 0);
    EXPECT_EQ(CurrentMusic, MusicList);
    ASSERT_EQ(Call("StopMusic", {id}), 0);
    EXPECT_FALSE(MusicPlaying(id));
    EXPECT_EQ(Call("ResumeMusic", {}), ERR_WRONGUSAGE);
    // A stopped music paused is resumable.
    ASSERT_EQ(Call("PauseMusic", {id}), 0);
    ASSERT_EQ(Call("ResumeMusic", {id}), 0);
    EXPECT_EQ(MusicList->state, 1);
    EXPECT_EQ(Call("CloseMusic", {5}), ERR_FINDMUSIC);
    ASSERT_EQ(Call("CloseMusic", {id}), 0);
    EXPECT_EQ(MusicList, nullptr);
    EXPECT_EQ(CurrentMusic, nullptr);
}

TEST_F(SoundLibraryTest, SeveralMusicsPlayUnlessSingleMusicIsSet) {
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    ASSERT_EQ(Call("LoadModule", {2, wave}), 0);
    musicobjectinfo *first = MusicList, *second = MusicList->next;
    ASSERT_EQ(Call("PlayMusic", {1, 0}), 0);
    ASSERT_EQ(Call("PlayMusic", {2, 0}), 0);
    EXPECT_EQ(first->state, 1);
    EXPECT_EQ(second->state, 1);
    ASSERT_EQ(Call("StopMusic", {2}), 0);
    ASSERT_EQ(Call("StopMusic", {1}), 0);
    ASSERT_EQ(Call("PlayMusic", {1, 0}), 0);
    LegacySingleMusic = 1;
    ASSERT_EQ(Call("PlayMusic", {2, 0}), 0);
    LegacySingleMusic = 0;
    EXPECT_EQ(first->state, 0);
    EXPECT_EQ(second->state, 1);
}

TEST_F(SoundLibraryTest, SeekingIsBoundedByTheDuration) {
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    EXPECT_EQ(Call("SeekMusic", {1, 250}), ERR_SEEKRANGE);
    EXPECT_EQ(Call("SeekMusic", {1, -1}), ERR_SEEKRANGE);
    ASSERT_EQ(Call("SeekMusic", {1, 249}), 0);
    EXPECT_EQ(MusicList->state, 0);
    ASSERT_EQ(Call("PlayMusic", {1, 0}), 0);
    ASSERT_EQ(Call("SeekMusic", {1, 100}), 0);
    EXPECT_EQ(MusicList->state, 1);
}

TEST_F(SoundLibraryTest, StoppingAChannelOrItsEndStopsTheOwningMusic) {
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    ASSERT_EQ(Call("PlayMusic", {1, value::Table({{"times", 0}, {"channel", 4}, {"volume", 10}})}), 0);
    EXPECT_EQ(MusicList->volume, 10);
    std::vector<value> results;
    ASSERT_EQ(Call("IsChannelPlaying", {4}, &results), 0);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].number, 33);
    ASSERT_EQ(Call("SetChannelVolume", {4, "50%"}), 0);
    EXPECT_EQ(MusicList->volume, 32);
    ASSERT_EQ(Call("StopChannel", {4}), 0);
    EXPECT_EQ(MusicList->state, 0);
    EXPECT_EQ(CurrentMusic, nullptr);
    ASSERT_EQ(Call("IsChannelPlaying", {4}, &results), 0);
    EXPECT_EQ(results.size(), 1u);
    ASSERT_EQ(Call("PlayMusic", {1}), 0);
    EndMusicPlayback(MusicList);
    EXPECT_EQ(MusicList->state, 0);
    EXPECT_EQ(CurrentMusic, nullptr);
    // Its channel is not reaped yet: freeing the music must still take the stream off it.
    ASSERT_EQ(Call("CloseMusic", {1}), 0);
    ASSERT_EQ(Call("IsChannelPlaying", {1}, &results), 0);
    EXPECT_EQ(results.size(), 1u);
}

// What the library heard of music ends through the engine's hook, passed on to the library's own.
int MusicEndsHeard = 0;
void (*LibraryMusicEnd)(void *) = nullptr;

TEST_F(SoundLibraryTest, AFinishedMusicChannelIsHeardOfOnceAndLetGoWhenTheMusicIsFreed) {
    SetSoundEventFlag("onmusicend", 1);
    LibraryMusicEnd = EndMusicPlaybackHook;
    EndMusicPlaybackHook = [](void *music) {
        MusicEndsHeard++;
        LibraryMusicEnd(music);
    };
    MusicEndsHeard = 0;
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    std::vector<float> mix(2 * 4800);
    // Plays the music once on channel 3 until the render side lets go of the channel.
    auto playToTheEnd = [&] {
        ASSERT_EQ(Call("PlayMusic", {1, value::Table({{"channel", 3}})}), 0);
        for (int i = 0; i < 400 && AudioChannels[2].type.load() != CHANNEL_FINISHED; i++) {
            RunNullSinkCycle(mix.data(), 4800);
            SleepThread(2);
        }
        ASSERT_EQ(AudioChannels[2].type.load(), CHANNEL_FINISHED);
    };
    playToTheEnd();
    RunAudioHousekeeping();
    EXPECT_EQ(MusicEndsHeard, 1) << "the end event and the reap both told the library";
    EXPECT_EQ(MusicList->state, 0);
    EXPECT_EQ(AudioChannels[2].type.load(), CHANNEL_FREE);

    // Freed before housekeeping reaps its channel: the channel goes with it, not later on a freed stream.
    playToTheEnd();
    ASSERT_EQ(Call("CloseMusic", {1}), 0);
    EXPECT_EQ(AudioChannels[2].type.load(), CHANNEL_FREE);
    RunAudioHousekeeping();
    EXPECT_EQ(MusicEndsHeard, 1);
    EndMusicPlaybackHook = LibraryMusicEnd;
    SetSoundEventFlag("onmusicend", 0);
}

TEST_F(SoundLibraryTest, AMusicsChannelIsNotTakenFromWithinTheFillHandler) {
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    ASSERT_EQ(Call("PlayMusic", {1, value::Table({{"times", 0}, {"channel", 4}})}), 0);
    value sample = Load();
    InFillMusicCallback = 1;
    EXPECT_EQ(Call("PlaySample", {sample, value::Table({{"channel", 4}})}), ERR_NOCALLBACK);
    EXPECT_EQ(Call("StopChannel", {4}), ERR_NOCALLBACK);
    InFillMusicCallback = 0;
    std::vector<value> results;
    ASSERT_EQ(Call("IsChannelPlaying", {4}, &results), 0);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].number, 33) << "the music keeps its channel";
    EXPECT_EQ(MusicList->state, 1);
    ASSERT_EQ(Call("PlaySample", {sample, value::Table({{"channel", 4}})}), 0);
    EXPECT_EQ(MusicList->state, 0);
}

TEST_F(SoundLibraryTest, SavedSamplesReadBackInTheirOwnValues) {
    struct testcase {
        value values;
        int format;
        bool bigendian;             // the sample's PCM is swapped to big-endian before it is saved
        soundtest::bytes expected;  // the file's frames: unsigned 8-bit, little-endian 16-bit
        const char *channels;
    };
    for (const testcase &c : {
             testcase{value::Array({0, 127, -128}), 0, false, {128, 255, 0}, "1"},
             testcase{
                 value::Array({1, -2, 300, -300}), 3, false, {1, 0, 0xfe, 0xff, 0x2c, 1, 0xd4, 0xfe}, "2"},
             testcase{value::Array({1, -2}), 1, true, {1, 0, 0xfe, 0xff}, "1"},
         }) {
        SCOPED_TRACE(c.format);
        value id = One("CreateSample", {value::Nil(), c.values, 8000, c.format});
        ASSERT_EQ(id.type, VT_LIGHTUSERDATA);
        sampleobjectinfo *smp = nullptr;
        qvidinfo qid{0, id.pointer};
        ASSERT_EQ(FindSampleObject(&qid, &smp), 0);
        if (c.bigendian) {
            auto *pcm = static_cast<uint8_t *>(GetSamplePCM(smp->sample));
            for (int f = 0; f < smp->sample->frames * smp->sample->channels; f++)
                std::swap(pcm[2 * f], pcm[2 * f + 1]);
            smp->sample->flags |= SAMPLEFLAG_BIGENDIAN;
        }
        std::string out = soundtest::TempPath("saved.wav");
        ASSERT_EQ(Call("SaveSample", {id, out}), 0);
        EXPECT_EQ(soundtest::PythonWaveFrames(out), c.expected);
        ASSERT_EQ(soundtest::Shell("soxi -c '" + out + "' > '" + out + ".soxi'"), 0);
        soundtest::bytes described = soundtest::ReadFile(out + ".soxi");
        EXPECT_EQ(std::string(described.begin(), described.end()), std::string(c.channels) + "\n");
        EXPECT_EQ(Call("SaveSample", {id, out, 1}), ERR_UNKNOWNSMPOUT);
        EXPECT_EQ(Call("SaveSample", {id, soundtest::TempPath("missing/saved.wav")}), ERR_WRITEFILE);
        ASSERT_EQ(Call("FreeSample", {id}), 0);
    }
}

TEST_F(SoundLibraryTest, MusicAnswersItsAttributes) {
    value id = One("OpenMusic", {value::Nil(), wave});
    auto ask = [&](int32_t attribute) { return Ask(OBJECT_MUSIC, id, attribute); };
    EXPECT_EQ(ask(14), std::vector<value>{250});          // ATTRDURATION
    EXPECT_EQ(ask(18), std::vector<value>{0});            // ATTRPOSITION
    EXPECT_EQ(ask(19), std::vector<value>{"RIFF WAVE"});  // ATTRFORMAT
    EXPECT_EQ(ask(15), std::vector<value>{8000});         // ATTRPITCH
    EXPECT_EQ(ask(9), std::vector<value>{1});             // ATTRTYPE: MONO16
    EXPECT_EQ(ask(72), std::vector<value>{1});            // ATTRCANSEEK
    EXPECT_EQ(ask(80), std::vector<value>{1});            // ATTRNUMSUBSONGS
    EXPECT_EQ(ask(81), std::vector<value>{1});            // ATTRCURSUBSONG
    EXPECT_EQ(ask(91).size(), 1u);                        // ATTRLOADER
    EXPECT_EQ(ask(20).size(), 1u);                        // ATTRBITRATE
    ASSERT_EQ(Call("PauseMusic", {id}), 0);
    EXPECT_EQ(ask(83), std::vector<value>{0});  // ATTRPLAYING
    EXPECT_EQ(ask(84), std::vector<value>{1});  // ATTRPAUSED
    EXPECT_EQ(ask(1), std::vector<value>{ERR_UNKNOWNATTR});
    EXPECT_EQ(Ask(OBJECT_MUSIC, 9, 1), std::vector<value>{ERR_FINDMUSIC});
    EXPECT_EQ(Ask(OBJECT_MUSIC, 9, 14), std::vector<value>{ERR_FINDMUSIC});
}

TEST_F(SoundLibraryTest, MixedSamplesFollowEachSourcesOptions) {
    using doubles = std::vector<double>;
    struct testcase {
        const char *what;
        int count;
        std::vector<value> sources;  // id, options, ...
        doubles expected;
    };
    value a = Make({0, 50, -100, 127}), b = Make({100, -100, 10}), c = Make({10, 20, 30}), d = Make({1});
    value quarter = Make({40, 80}, 0, 2000);
    doubles delayed(100, 0);
    for (double v : {0, 50, -100, 127})
        delayed.push_back(v);
    for (const testcase &t : {
             testcase{"at its own frequency", 4, {a, value::Table({})}, {0, 50, -100, 127}},
             testcase{"scale 2 clamps", 3, {b, value::Table({{"scale", 2}})}, {127, -128, 20}},
             testcase{"a huge scale saturates", 3, {b, value::Table({{"scale", 1e300}})}, {127, -128, 127}},
             testcase{"threshold 100", 104, {a, value::Table({{"threshold", 100}})}, delayed},
             testcase{"an ended source goes silent, a looping one goes on",
                      6,
                      {c, value::Table({{"loop", 0}}), d, value::Table({})},
                      {11, 21, 31, 1, 1, 1}},
             testcase{"offset and length",
                      4,
                      {a, value::Table({{"offset", 1.5}, {"length", 2}})},
                      {50, -100, 0, 0}},
             testcase{"a slower source is stretched", 5, {quarter, value::Table({})}, {40, 40, 40, 40, 80}},
         }) {
        SCOPED_TRACE(t.what);
        std::vector<value> args = {value::Nil(), t.count, 8000, 0};
        args.insert(args.end(), t.sources.begin(), t.sources.end());
        std::vector<value> results;
        ASSERT_EQ(Call("MixSample", args, &results), 0);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(Values(results[0]), t.expected);
        ASSERT_EQ(Call("FreeSample", {results[0]}), 0);
    }
    // 16-bit stereo keeps the 24-bit sums' upper bits: an 8-bit 1 becomes 256 on both sides.
    std::vector<value> results;
    ASSERT_EQ(Call("MixSample", {value::Nil(), 1, 8000, 3, d, value::Table({})}, &results), 0);
    EXPECT_EQ(Values(results[0]), (doubles{256, 256}));
    // 16-bit mono is as wide as 8-bit stereo but has one value a frame.
    ASSERT_EQ(Call("MixSample", {value::Nil(), 2, 8000, 1, d, value::Table({})}, &results), 0);
    EXPECT_EQ(Values(results[0]), (doubles{256, 256}));
    // A looping source without frames stays silent instead of wrapping around nothing.
    value empty = Make({5});
    Object(empty)->sample->frames = 0;
    ASSERT_EQ(
        Call("MixSample", {value::Nil(), 2, 8000, 0, empty, value::Table({}), d, value::Table({})}, &results),
        0);
    EXPECT_EQ(Values(results[0]), (doubles{1, 1}));
    Object(empty)->sample->frames = 1;
    struct failure {
        std::vector<value> args;
        int error;
    };
    const double nan = std::nan("");
    for (const failure &f : {
             failure{{value::Nil(), 0, 8000, 0, a, value::Table({})}, ERR_WRONGUSAGE},
             failure{{value::Nil(), -5, 8000, 0, a, value::Table({})}, ERR_WRONGUSAGE},
             failure{{value::Nil(), 4, 8000, 4, a, value::Table({})}, ERR_WRONGUSAGE},
             failure{{value::Nil(), 4, 8000, 0, a, value::Table({}), b}, ERR_WRONGUSAGE},
             failure{{value::Nil(), 4, 255, 0, a, value::Table({})}, ERR_LOWFREQ},
             failure{{value::Nil(), 4, 8000, 0, a, value::Table({{"pitch", 0.5}})}, ERR_WRONGUSAGE},
             failure{{value::Nil(), 4, 8000, 0, a, value::Table({{"pitch", nan}})}, ERR_WRONGUSAGE},
             failure{{value::Nil(), 4, 8000, 0, a, value::Table({{"scale", nan}})}, ERR_WRONGUSAGE},
             failure{{value::Nil(), 4, 8000, 0, a, value::Table({{"offset", -1}})}, ERR_SMPRANGE},
             failure{{value::Nil(), 4, 8000, 0, 77, value::Table({})}, ERR_FINDSAMPLE},
             failure{{value::Nil(), 0x7fffffff, 8000, 3, a, value::Table({})}, ERR_MEM},  // 8 GB
         }) {
        EXPECT_EQ(Call("MixSample", f.args), f.error);
    }
}

TEST_F(SoundLibraryTest, InsertedFramesTakeTheTargetsFormat) {
    using doubles = std::vector<double>;
    struct testcase {
        const char *what;
        int position, count;
        std::vector<std::pair<value, value>> options;  // none: no options argument
        doubles expected;
    };
    for (const testcase &t : {
             testcase{"past the end appends", 10, 0, {}, {1, 2, 3, 9, 8}},
             testcase{"in the middle", 1, 0, {}, {1, 9, 8, 2, 3}},
             testcase{"a count", 1, 1, {}, {1, 9, 2, 3}},
             testcase{"a count beyond the source", 0, 7, {}, {9, 8, 1, 2, 3}},
             testcase{"a range that ends, not looping", 3, 2, {{"loop", 0}, {"end", 1}}, {1, 2, 3, 9, 0}},
             testcase{"a range that loops", 3, 2, {{"start", 1}}, {1, 2, 3, 8, 8}},
             testcase{"an offset in the range", 0, 2, {{"offset", 1}}, {8, 9, 1, 2, 3}},
         }) {
        SCOPED_TRACE(t.what);
        value target = Make({1, 2, 3}), source = Make({9, 8});
        std::vector<value> args = {source, target, t.position, t.count};
        if (!t.options.empty()) {
            value options = value::Table({});
            options.fields = t.options;
            args.push_back(options);
        }
        ASSERT_EQ(Call("InsertSample", args), 0);
        EXPECT_EQ(Values(target), t.expected);
        EXPECT_EQ(Object(target)->length, int(t.expected.size()));
    }
    // Another format: 8-bit values become 16-bit ones; a stereo source gives its left side to a mono target.
    value wide = Make({1000}, 1), stereo = Make({5, -7}, 2);
    ASSERT_EQ(Call("InsertSample", {stereo, wide, 1}), 0);
    EXPECT_EQ(Values(wide), (doubles{1000, 1280}));
    // Silence after a range that does not loop is the byte 128 in an unsigned 8-bit target.
    std::string u8 = soundtest::TempPath("u8target.wav");
    ASSERT_EQ(soundtest::Shell("sox -D -n -r 8000 -c 1 -b 8 -e unsigned '" + u8 + "' synth 0.001 sine 440"),
              0);
    value unsigned8 = One("LoadSample", {value::Nil(), u8});
    ASSERT_EQ(
        Call("InsertSample", {Make({-128, 127}), unsigned8, 0, 2, value::Table({{"loop", 0}, {"end", 1}})}),
        0);
    const auto *bytes = static_cast<const uint8_t *>(Object(unsigned8)->sample->data);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 128);
    value target = Make({1, 2, 3}), source = Make({9, 8});
    EXPECT_EQ(Call("InsertSample", {target, target, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("InsertSample", {source, target, 0, 0, value::Table({{"start", 2}})}), ERR_SMPRANGE);
    EXPECT_EQ(Call("InsertSample", {source, target, 0, 0, value::Table({{"end", 3}})}), ERR_SMPRANGE);
    EXPECT_EQ(Call("InsertSample", {source, target, 0, 0, value::Table({{"offset", -1}})}), ERR_SMPRANGE);
    EXPECT_EQ(Call("InsertSample", {source, target, 0, 0, 5}), ERR_TABEXPECTED);
    // Sizes are added in 64 bits: a target near the largest size cannot grow past it.
    Object(target)->sample->frames = INT32_MAX - 1;
    EXPECT_EQ(Call("InsertSample", {source, target, 0}), ERR_MEM);
    Object(target)->sample->frames = 3;
    ASSERT_EQ(Call("PlaySample", {target, 0}), 0);
    EXPECT_EQ(Call("InsertSample", {source, target, 0}), ERR_MODIFYPSMP);
    EXPECT_EQ(Values(target), (doubles{1, 2, 3}));
}

TEST_F(SoundLibraryTest, WaitingForASampleLastsUntilItsEndAndPluginsSeeSamples) {
    value id = Load();
    ASSERT_EQ(Call("WaitSampleEnd", {id}), 0);  // not playing: at once
    qvidinfo qid{0, id.pointer};
    int32_t code = -1, length = 0, frequency = 0;
    sampleinfo *data = nullptr;
    ASSERT_EQ(LookupSampleObject(&qid, &code, &data, &length, &frequency), 1);
    EXPECT_EQ(code, PCM_S16_MONO);
    EXPECT_EQ(length, 4000);
    EXPECT_EQ(frequency, 8000);
    qvidinfo missing{12, nullptr};
    EXPECT_EQ(LookupSampleObject(&missing, &code, &data, &length, &frequency), 0);
    ASSERT_EQ(Call("PlaySample", {id}), 0);
    EXPECT_EQ(IsSampleDataPlaying(data), 1);
    // The device plays the quarter second a little later, on its own thread.
    std::thread device([] {
        std::vector<float> out(2 * 48000);
        SleepThread(30);
        RunNullSinkCycle(out.data(), 24000);
    });
    EXPECT_EQ(Call("WaitSampleEnd", {id}), 0);
    device.join();
    EXPECT_EQ(IsSampleDataPlaying(data), 0);
}

TEST_F(SoundLibraryTest, AudioAdaptersRegisterOnlyWhileTheStartUpLetsThem) {
    plugininfo plugin{}, other{};
    plugin.modulename = "fakeaudio";
    plugin.capabilities = other.capabilities = PLUGINCAPS_AUDIOADAPTER;
    const audiotaginfo tags[] = {{1, 0, 4096}, {2, 0, 4}, {0, 0, 0}};
    EXPECT_EQ(SetAudioAdapter(&plugin, 0, tags), ERR_SETADAPTER);  // not during start-up
    PluginActivationPhase = 1;
    plugininfo plain = plugin;
    plain.capabilities = 0;
    EXPECT_EQ(SetAudioAdapter(&plain, 0, tags), ERR_WRONGUSAGE);
    const audiotaginfo nochannels[] = {{2, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(SetAudioAdapter(&plugin, 1, nochannels), ERR_SETADAPTER);
    EXPECT_EQ(AudioAdapter, nullptr);
    EXPECT_EQ(plugin.audioflags, 0u);
    ASSERT_EQ(SetAudioAdapter(&plugin, 1, tags), 0);
    const audioadapterinfo *ops = AudioAdapter;
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->buffersize, 4096);
    EXPECT_EQ(ops->channels, 4);
    EXPECT_EQ(plugin.audiobuffersize, 4096);
    EXPECT_EQ(plugin.audiochannels, 4);
    EXPECT_EQ(plugin.audioflags, 1u);
    // An update of the installed adapter takes its buffer size only, and needs no registration window.
    PluginActivationPhase = 0;
    const audiotaginfo update[] = {{1, 0, 512}, {2, 0, 9}, {0, 0, 0}};
    ASSERT_EQ(SetAudioAdapter(&plugin, 3, update), 0);
    EXPECT_EQ(ops->buffersize, 512);
    EXPECT_EQ(ops->channels, 4);
    PluginActivationPhase = 1;
    EXPECT_EQ(SetAudioAdapter(&other, 0, tags), ERR_SETADAPTER);  // the installed one is locked
    EXPECT_EQ(AudioAdapter, ops);
    AudioAdapter = nullptr;
    appletinfo applet = {};
    applet.headerloaded = 1;
    applet.vermajor = 5;
    applet.verminor = 9;
    CurrentApplet = &applet;
    EXPECT_EQ(SetAudioAdapter(&other, 0, tags), ERR_OLDAPPLET);
    CurrentApplet = nullptr;
    PluginActivationPhase = 0;
    EXPECT_EQ(AudioAdapter, nullptr);
}

// A sample's pan stays with its channel; music, which has no pan, takes the channel centred: a mono stream
// in the middle, a module with its voices on both sides.
TEST_F(SoundLibraryTest, MusicTakesAChannelCentredWhateverPanASampleLeftOnIt) {
    std::vector<uint8_t> module = SquareWaveModule();
    std::string path = ModuleFile(module, "square.mod");
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    ASSERT_EQ(Call("LoadModule", {2, path}), 0);
    value sample = Load();
    std::vector<float> mix(2 * 4800);
    const struct {
        const char *play;
        int32_t id;
    } musics[] = {{"PlayMusic", 1}, {"PlayModule", 2}};
    for (const auto &m : musics)
        for (int32_t panning : {0, 255}) {
            SCOPED_TRACE(std::string(m.play) + " after a sample at " + std::to_string(panning));
            ASSERT_EQ(Call("PlaySample", {sample, value::Table({{"panning", panning}, {"channel", 2}})}), 0);
            RunNullSinkCycle(mix.data(), 800);
            const std::vector<float> heardsample(mix.begin(), mix.begin() + 1600);
            EXPECT_GT(MixPeak(heardsample, panning ? 1 : 0), 0.1f);
            EXPECT_LT(MixPeak(heardsample, panning ? 0 : 1), 1e-4f);
            ASSERT_EQ(Call("StopSample", {sample}), 0);
            ASSERT_EQ(Call(m.play, {m.id, value::Table({{"channel", 2}})}), 0);
            // The stream's reader thread fills its first buffers on its own time: play until it is heard.
            bool heard = false;
            for (int cycle = 0; cycle < 2000 && !heard; cycle++) {
                RunNullSinkCycle(mix.data(), 4800);
                heard = MixPeak(mix, 0) > 0.1f || MixPeak(mix, 1) > 0.1f;
                if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(heard);
            RunNullSinkCycle(mix.data(), 800);
            const std::vector<float> part(mix.begin(), mix.begin() + 1600);
            EXPECT_GT(MixPeak(part, 0), 0.1f);
            EXPECT_NEAR(MixPeak(part, 0), MixPeak(part, 1), 0.01f);
            ASSERT_EQ(Call("StopMusic", {m.id}), 0);
        }
}

// A music's volume outside 0..64 is heard clamped, never as the gain a sample left on its channel.
TEST_F(SoundLibraryTest, MusicVolumeOutsideTheRangeIsHeardClamped) {
    std::vector<uint8_t> module = SquareWaveModule();
    std::string path = ModuleFile(module, "loud.mod");
    ASSERT_EQ(Call("LoadModule", {2, path}), 0);
    value sample = Load();
    std::vector<float> mix(2 * 4800);
    auto peak = [&] { return std::max(MixPeak(mix, 0), MixPeak(mix, 1)); };
    ASSERT_EQ(Call("PlayModule", {2, value::Table({{"channel", 2}})}), 0);
    RunNullSinkCycle(mix.data(), 4800);
    const float full = peak();
    ASSERT_GT(full, 0.1f);
    ASSERT_EQ(Call("StopModule", {2}), 0);
    for (int32_t volume : {-10, 200}) {
        SCOPED_TRACE(volume);
        ASSERT_EQ(Call("PlaySample", {sample, value::Table({{"channel", 2}, {"volume", 8}})}), 0);
        RunNullSinkCycle(mix.data(), 800);
        ASSERT_EQ(Call("StopSample", {sample}), 0);
        ASSERT_EQ(Call("PlayModule", {2, value::Table({{"channel", 2}, {"volume", volume}})}), 0);
        RunNullSinkCycle(mix.data(), 4800);
        EXPECT_NEAR(peak(), volume < 0 ? 0.0f : full, 1e-3f);
        ASSERT_EQ(Call("StopModule", {2}), 0);
    }
}

TEST_F(SoundLibraryTest, SubsongsRestartStreamsAndMoveModules) {
    std::vector<float> mix(2 * 48000);
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    EXPECT_EQ(Call("PlaySubsong", {1}), ERR_WRONGUSAGE);  // no current music
    EXPECT_EQ(Call("PlaySubsong", {2, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("PlaySubsong", {0, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("PlayMusic", {1, 0}), 0);
    ASSERT_TRUE(PlayUntilHeard(mix, 4800));
    // The pause position comes from the media clock: step it, so that the pause never falls in the same
    // millisecond as the start.
    static std::atomic<uint64_t> clock{GetMediaClockMicros()};
    SetMediaClockSource([] { return clock.load(); });
    clock += 100000;
    ASSERT_EQ(Call("PauseMusic", {}), 0);
    SetMediaClockSource(nullptr);
    EXPECT_GT(MusicList->resumeframe, 0);
    // The current subsong again: from its beginning, where ResumeMusic would go on.
    ASSERT_EQ(Call("PlaySubsong", {1, 1, 0}), 0);
    EXPECT_EQ(MusicList->state, 1);
    EXPECT_EQ(MusicList->resumeframe, 0);
    EXPECT_EQ(MusicList->subsong, 1);
    ASSERT_EQ(Call("WaitSongPosition", {3}), 0);  // a stream never reaches a module position: no wait
    ASSERT_EQ(Call("StopMusic", {1}), 0);

    // A module of two song positions, each playing pattern 0.
    std::vector<uint8_t> module = SquareWaveModule();
    module[950] = 2;
    std::string path = ModuleFile(module, "two.mod");
    ASSERT_EQ(Call("LoadModule", {2, path}), 0);
    ASSERT_EQ(Call("PlayModule", {2, 0}), 0);
    RunNullSinkCycle(mix.data(), 4800);
    EXPECT_EQ(One("GetSongPosition", {}).number, 0);
    ASSERT_EQ(Call("PlaySubsong", {1}), 0);
    RunNullSinkCycle(mix.data(), 4800);
    EXPECT_EQ(One("GetSongPosition", {}).number, 1);
    // Rows go on while the device plays: the wait ends at the row.
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> out(2 * 4800);
        while (!done)
            RunNullSinkCycle(out.data(), 4800), SleepThread(2);
    });
    ASSERT_EQ(Call("WaitPatternPosition", {3}), 0);
    EXPECT_GE(One("GetPatternPosition", {}).number, 3);
    done = true;
    device.join();
}

// PlaySubsong on a module that no channel plays starts it at the song position asked for; a paused module
// refuses, and ResumeModule goes on where it was.
TEST_F(SoundLibraryTest, SubsongStartsAStoppedModuleAtItsPosition) {
    std::vector<float> mix(2 * 4800);
    std::vector<uint8_t> module = SquareWaveModule();
    module[950] = 3;
    std::string path = ModuleFile(module, "three.mod");
    ASSERT_EQ(Call("LoadModule", {2, path}), 0);
    ASSERT_EQ(Call("PlaySubsong", {2, 2, 0}), 0);
    RunNullSinkCycle(mix.data(), 4800);
    EXPECT_EQ(One("GetSongPosition", {}).number, 2);
    ASSERT_EQ(Call("StopModule", {2}), 0);
    ASSERT_EQ(Call("PlaySubsong", {1, 2, 0}), 0);
    RunNullSinkCycle(mix.data(), 4800);
    EXPECT_EQ(One("GetSongPosition", {}).number, 1);
    ASSERT_EQ(Call("PauseModule", {2}), 0);
    EXPECT_EQ(Call("PlaySubsong", {2, 2, 0}), ERR_MUSPAUSED);
    ASSERT_EQ(Call("ResumeModule", {2}), 0);
    RunNullSinkCycle(mix.data(), 4800);
    EXPECT_EQ(One("GetSongPosition", {}).number, 1);
}

// A stop rewinds a music that no channel plays as well: a stopped music that SeekMusic moved starts from its
// beginning after StopMusic, and PlaySubsong with its current subsong restarts it from there.
TEST_F(SoundLibraryTest, StopRewindsAStoppedMusicThatASeekMoved) {
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    auto position = [this] { return Ask(OBJECT_MUSIC, 1, 18); };  // ATTRPOSITION
    ASSERT_EQ(Call("SeekMusic", {1, 200}), 0);
    EXPECT_EQ(position(), std::vector<value>{200});
    ASSERT_EQ(Call("StopMusic", {1}), 0);
    EXPECT_EQ(position(), std::vector<value>{0});
    ASSERT_EQ(Call("SeekMusic", {1, 200}), 0);
    ASSERT_EQ(Call("PlaySubsong", {1, 1}), 0);
    EXPECT_EQ(position(), std::vector<value>{0});
    ASSERT_EQ(Call("StopMusic", {1}), 0);
}

// Pausing a paused music again keeps the round and place ResumeMusic goes on from.
TEST_F(SoundLibraryTest, SecondPauseKeepsTheRoundToResume) {
    std::vector<float> mix(2 * 48000);
    ASSERT_EQ(Call("OpenMusic", {1, wave}), 0);
    ASSERT_EQ(Call("PlayMusic", {1, 3}), 0);
    ASSERT_TRUE(PlayUntilHeard(mix, 480));
    static std::atomic<uint64_t> clock{GetMediaClockMicros()};
    SetMediaClockSource([] { return clock.load(); });
    clock += 300000;  // 300 ms into rounds of 250 ms: the second round
    ASSERT_EQ(Call("PauseMusic", {1}), 0);
    SetMediaClockSource(nullptr);
    const int32_t pass = MusicList->resumepass, frame = MusicList->resumeframe;
    EXPECT_EQ(pass, 2);
    EXPECT_GT(frame, 0);
    ASSERT_EQ(Call("PauseMusic", {1}), 0);
    EXPECT_EQ(MusicList->resumepass, pass);
    EXPECT_EQ(MusicList->resumeframe, frame);
    ASSERT_EQ(Call("StopMusic", {1}), 0);
}

// The FillMusicBuffer handler: the "samples" and "count" it was asked for, and what it does then.
std::vector<std::pair<int, int>> Asked;
std::function<void(vmstateinfo *, const value &)> Feed;

int FillHandler(vmstateinfo *vm) {
    int32_t samples = 0, count = 0;
    GetTableFieldInt(vm, 1, "samples", &samples, nullptr);
    GetTableFieldInt(vm, 1, "count", &count, nullptr);
    Asked.emplace_back(samples, count);
    PushTableField(vm, 1, "id");
    value id = GetValueType(vm, -1) == VT_NUMBER ? value(GetNumberValue(vm, -1))
                                                 : value::Pointer(GetUserData(vm, -1));
    if (Feed) Feed(vm, id);
    return 0;
}

class ScriptFedMusicTest : public SoundLibraryTest {
  protected:
    void SetUp() override {
        SoundLibraryTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        InitLibrary(InitEventLibrary);
        ASSERT_EQ(InitTimerLock(), 0);
        ASSERT_EQ(StartTimerThread(), 0);
        Asked.clear();
        Feed = nullptr;
    }
    void TearDown() override {
        FreeAllSounds(vm);
        FreeTimerLists(vm);
        FreeTimerLock();
        FreeEventQueue(vm);
        FreeEventLibrary(vm);
        Feed = nullptr;
        SoundLibraryTest::TearDown();
    }
    int InstallFillHandler() {
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, "installeventhandler");
        GetTableValue(vm, -2);
        RemoveStackValue(vm, -2);
        PushNewTable(vm);
        PushString(vm, "fillmusicbuffer");
        PushNativeClosure(vm, FillHandler, 0);
        SetTableValueRaw(vm, -3);
        int code = CallProtected(vm, 1, 0, 0);
        SetStackTop(vm, 0);
        return code;
    }
    // Plays the music until less than a second is queued: the frames missing (0 when that never came) and the
    // frames queued in total.
    int32_t PlayUntilShort(int32_t *total) {
        std::vector<float> mix(2 * 48000);
        qvidinfo music{};
        int32_t missing = 0;
        for (int i = 0; i < 100 && missing == 0; i++) {
            RunNullSinkCycle(mix.data(), 24000);
            missing = FindMusicNeedingData(&music, total);
            if (!missing) SleepThread(5);
        }
        return missing;
    }
    // The stream's queue as bytes, oldest first.
    soundtest::bytes Queued() {
        auto *st = static_cast<soundstreaminfo *>(MusicList->player);
        soundtest::bytes out;
        for (custombufferinfo *b = st->custom.head; b; b = b->next) {
            auto *data = static_cast<const uint8_t *>(b->data);
            if (data) out.insert(out.end(), data, data + b->bytesize);
        }
        return out;
    }
};

TEST_F(ScriptFedMusicTest, TheHandlerFillsTheQueueAndTheLoopAsksForMore) {
    EXPECT_EQ(Call("CreateMusic", {value::Nil(), 8000, 0}), ERR_NOFMBHANDLER);
    ASSERT_EQ(InstallFillHandler(), 0);
    std::vector<int> errors;
    value sample16 = Make({1000, -1000}, 1);
    Feed = [&](vmstateinfo *, const value &id) {
        errors = {Call("FillMusicBuffer", {id, "bogus", 1}),
                  Call("FillMusicBuffer", {id, "pcm", 1}),
                  Call("FillMusicBuffer", {id, "pcm", 1, value::Table({{"data", 5}})}),
                  Call("FillMusicBuffer", {id, "sample", 1, value::Table({})}),
                  Call("FillMusicBuffer", {id, "mute", -1}),
                  Call("CreateMusic", {value::Nil(), 8000, 0}),
                  Call("StopMusic", {id})};
        // 300 keeps its low 8 bits; a missing value is 0.
        ASSERT_EQ(Call("FillMusicBuffer", {id, "pcm", 3, value::Table({{"data", value::Array({300, -1})}})}),
                  0);
        ASSERT_EQ(Call("FillMusicBuffer", {id, "pcm", 0, value::Table({{"data", value::Array({})}})}), 0);
        ASSERT_EQ(Call("FillMusicBuffer", {id, "sample", 3, value::Table({{"id", sample16}, {"free", 1}})}),
                  0);
        ASSERT_EQ(Call("FillMusicBuffer", {id, "mute", Asked.back().first - 6}), 0);
    };
    std::vector<value> results;
    ASSERT_EQ(Call("CreateMusic", {value::Nil(), 8000, 0}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    value id = results[0];
    EXPECT_EQ(Asked, (std::vector<std::pair<int, int>>{{16000, 0}}));
    EXPECT_EQ(errors, (std::vector<int>{ERR_WRONGUSAGE, ERR_WRONGUSAGE, ERR_WRONGUSAGE, ERR_WRONGUSAGE,
                                        ERR_WRONGUSAGE, ERR_NOCALLBACK, ERR_NOCALLBACK}));
    soundtest::bytes queued = Queued();
    ASSERT_EQ(queued.size(), 16000u);
    EXPECT_EQ(soundtest::bytes(queued.begin(), queued.begin() + 7),
              (soundtest::bytes{44, 0xff, 0, 3, 0xfd, 3, 0}));
    EXPECT_EQ(SampleList, nullptr) << "the portion's sample was freed";
    EXPECT_EQ(Call("FillMusicBuffer", {id, "mute", 1}), ERR_NOMUSICCB);

    // Playing: whenever less than a second is queued, the event loop asks for the rest.
    Feed = nullptr;
    ASSERT_EQ(Call("PlayMusic", {id}), 0);
    EXPECT_EQ(Asked.size(), 1u);
    int32_t total = 0, missing = PlayUntilShort(&total);
    ASSERT_GT(missing, 0);
    EXPECT_EQ(total, 16000);
    // The question above was the loop's for this poll: the handler is asked with the next one.
    ASSERT_EQ(Call("CheckEvent", {}), 0);
    EXPECT_EQ(Asked.size(), 1u);
    SleepThread(25);
    ASSERT_EQ(Call("CheckEvent", {}), 0);
    ASSERT_EQ(Asked.size(), 2u);
    EXPECT_EQ(Asked[1].second, 16000);
    EXPECT_GE(Asked[1].first, missing);

    // A flush starts again from an empty queue, asking for two seconds as at the start.
    ASSERT_EQ(Call("FlushMusicBuffer", {id}), 0);
    EXPECT_EQ(Asked.back(), (std::pair<int, int>{16000, 0}));
    EXPECT_EQ(MusicList->state, 1);

    // The end marker: the music ends after the frames queued before it, without an OnMusicEnd handler too.
    ASSERT_EQ(Call("StopMusic", {id}), 0);
    Feed = [&](vmstateinfo *, const value &music) {
        ASSERT_EQ(Call("FillMusicBuffer", {music, "mute", 800}), 0);
        ASSERT_EQ(Call("FillMusicBuffer", {music, "end", 0}), 0);
    };
    ASSERT_EQ(Call("PlayMusic", {id}), 0);
    std::vector<float> mix(2 * 4800);
    for (int i = 0; i < 200 && MusicList->state == 1; i++) {
        RunNullSinkCycle(mix.data(), 4800);
        RunAudioHousekeeping();
        SleepThread(2);
    }
    EXPECT_EQ(MusicList->state, 0);
    EXPECT_EQ(CurrentMusic, nullptr);
    const qvidinfo poll = {0, reinterpret_cast<void *>(1)};
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr) << "the ended music keeps the loop polling";
    EXPECT_EQ(Call("FlushMusicBuffer", {id}), ERR_WRONGUSAGE);  // not playing
    ASSERT_EQ(Call("OpenMusic", {3, wave}), 0);
    EXPECT_EQ(Call("FlushMusicBuffer", {3}), ERR_WRONGUSAGE);  // not script-fed
}

// What the sound library asked of the videos.
std::vector<std::string> VideoCalls;

TEST_F(SoundLibraryTest, VideoChannelsAreStoppedAndSetThroughTheVideoSeam) {
    static const soundvideoopsinfo ops = {
        [](vmstateinfo *, void *display) { VideoCalls.push_back(display ? "display" : "all displays"); },
        [](vmstateinfo *, const qvidinfo *id) { VideoCalls.push_back("stop " + std::to_string(id->number)); },
        [](const qvidinfo *id, int32_t volume, int32_t channel) {
            VideoCalls.push_back("volume " + std::to_string(id->number) + " " + std::to_string(volume) + " " +
                                 std::to_string(channel));
        },
    };
    VideoCalls.clear();
    SetSoundVideoOps(&ops);
    ASSERT_EQ(Call("OpenAudio", {}), 0);
    // A video's sound on channel 2, as the video engine allocates it.
    AudioChannels[1].owner = qvidinfo{5, nullptr};
    AudioChannels[1].type = CHANNEL_VIDEOREADY;
    std::vector<value> results;
    ASSERT_EQ(Call("IsChannelPlaying", {2}, &results), 0);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].number, 50);
    EXPECT_EQ(results[2].number, 5);
    ASSERT_EQ(Call("SetChannelVolume", {2, "50%"}), 0);
    ASSERT_EQ(Call("StopChannel", {2}), 0);
    ClearChannelSlot(&AudioChannels[1]);
    ASSERT_EQ(Call("CloseAudio", {}), 0);
    StopAllAudio(vm);
    EXPECT_EQ(VideoCalls,
              (std::vector<std::string>{"volume 5 32 1", "stop 5", "all displays", "all displays"}));
    SetSoundVideoOps(nullptr);
}

TEST_F(SoundLibraryTest, AVideosChannelIsEmptiedWhenItsOwnerIsStopped) {
    ASSERT_EQ(Call("OpenAudio", {}), 0);
    AudioChannels[1].owner = qvidinfo{5, nullptr};
    AudioChannels[1].type = CHANNEL_VIDEOREADY;
    ASSERT_EQ(Call("StopChannel", {2}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("IsChannelPlaying", {2}, &results), 0);
    EXPECT_EQ(results.size(), 1u) << "the channel is free again";
}

samplesaveinfo SavedRequest;
std::string SavedName;

int32_t SaveThroughFake(const char *name, const samplesaveinfo *request) {
    SavedName = name;
    SavedRequest = *request;
    return 1;
}

int32_t FailToSave(const char *, const samplesaveinfo *) {
    return 0;
}

TEST_F(SoundLibraryTest, OtherSampleFormatsGoToTheFirstSaverThatListsThem) {
    saverformatrecord seven[] = {{0, 7, "SEVEN"}, {0, 0, nullptr}};
    saverformatrecord eight[] = {{0, 9, "NINE"}, {0, 8, "EIGHT"}, {0, 0, nullptr}};
    plugininfo disabled{}, saver{}, broken{}, plain{};
    auto set = [](plugininfo *p, saverformatrecord *formats, savesamplefunc save) {
        p->samplesaverformats = formats;
        p->SaveSample = reinterpret_cast<pluginentry>(save);
    };
    disabled.capabilities = saver.capabilities = broken.capabilities = PLUGINCAPS_SAVESAMPLE;
    disabled.disabled = 1;
    set(&disabled, seven, FailToSave);
    set(&saver, seven, SaveThroughFake);
    set(&broken, eight, FailToSave);
    set(&plain, eight, SaveThroughFake);  // without the capability bit
    SetLoadedPlugins({&plain, &disabled, &saver, &broken});
    value id = Make({1, -2, 3, -4}, 2, 11025);  // STEREO8
    std::string out = soundtest::TempPath("saved.seven");
    ASSERT_EQ(Call("SaveSample", {id, out, 7}), 0);
    EXPECT_EQ(SavedName, out);
    EXPECT_EQ(SavedRequest.data, Object(id)->sample->data);
    EXPECT_EQ(SavedRequest.bytes, 4);
    EXPECT_EQ(SavedRequest.frames, 2);
    EXPECT_EQ(SavedRequest.channels, 2);
    EXPECT_EQ(SavedRequest.bits, 8);
    EXPECT_EQ(SavedRequest.frequency, 11025);
    EXPECT_EQ(SavedRequest.flags, 2);  // signed, little-endian
    EXPECT_EQ(SavedRequest.format, 7);
    EXPECT_EQ(Call("SaveSample", {id, out, 8}), ERR_SAVESAMPLE);
    EXPECT_EQ(Call("SaveSample", {id, out, 10}), ERR_UNKNOWNSMPOUT);
    SetLoadedPlugins({});
    EXPECT_EQ(Call("SaveSample", {id, out, 7}), ERR_UNKNOWNSMPOUT);
}

// Script code that a command runs while it works (here an options table's metamethod) cannot free or
// replace the samples the command uses: the step is refused, the command ends with that error and the
// samples stay as they were.
TEST_F(SoundLibraryTest, ScriptCodeInsideACommandCannotFreeOrReplaceItsSamples) {
    // A step that calls name with args.
    auto calling = [this](const char *name, std::vector<value> args) {
        return std::function<int()>([this, name, args] { return Call(name, args); });
    };
    auto freeing = [&](int id) { return calling("FreeSample", {id}); };
    auto making = [&](int id) { return calling("CreateSample", {id, value::Array({1, 2, 3, 4}), 8000}); };
    auto make = [&](int id) { return making(id)(); };
    const value none = value::Table({});
    struct row {
        const char *command;
        std::vector<value> before;
        std::function<int()> step;
        std::vector<value> after;
    } rows[] = {
        {"PlaySample", {3}, freeing(3), {}},
        {"PlaySample", {3}, making(3), {}},
        {"PlaySample", {3}, calling("LoadSample", {3, wave}), {}},
        {"PlaySample", {3}, calling("CopySample", {4, 3}), {}},
        {"PlaySample", {3}, calling("CloseAudio", {}), {}},
        {"PlaySample", {4, 1, 3}, freeing(4), {}},  // an earlier pair's sample
        {"PlaySample", {3}, calling("InsertSample", {4, 3, 0}), {}},
        {"MixSample", {value::Nil(), 100, 8000, 0, 3}, freeing(3), {}},
        {"MixSample", {value::Nil(), 100, 8000, 0, 4, none, 3}, freeing(3), {}},
        {"MixSample", {value::Nil(), 100, 8000, 0, 4, none, 3}, freeing(4), {}},
        {"MixSample", {value::Nil(), 100, 8000, 0, 3, none, 4}, making(3), {}},
        {"MixSample", {5, 100, 8000, 0, 3}, making(5), {}},  // the id being made
        {"InsertSample", {4, 3, 0, 0}, freeing(3), {}},
        {"InsertSample", {4, 3, 0, 0}, freeing(4), {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command + (" with " + std::to_string(r.before.size()) + " arguments"));
        ASSERT_EQ(make(3), 0);
        ASSERT_EQ(make(4), 0);
        EXPECT_EQ(CallWithOptions(r.command, r.before, r.step, r.after), ERR_LOCKEDOBJ);
        EXPECT_EQ(CountObjectHolds(), 0);
        EXPECT_EQ(Values(3), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(Values(4), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(Numbered(SampleList, 3), 1);
        EXPECT_EQ(Numbered(SampleList, 5), 0);
        EXPECT_EQ(Call("PlaySample", {3, 1, 4}), 0);
        EXPECT_EQ(Call("FreeSample", {3}), 0);
        EXPECT_EQ(Call("FreeSample", {4}), 0);
    }
    // Freed by the command itself, "free" of a portion's sample is no refusal; nor are steps that free
    // nothing the command uses.
    ASSERT_EQ(make(3), 0);
    ASSERT_EQ(make(4), 0);
    EXPECT_EQ(CallWithOptions("PlaySample", {3}, freeing(4)), 0);
    EXPECT_EQ(CallWithOptions("MixSample", {5, 4, 8000, 0, 3}, making(6)), 0);
    EXPECT_EQ(Values(5), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(Values(6), (std::vector<double>{1, 2, 3, 4}));
}

// A FillMusicBuffer handler cannot close the music it is asked to fill, when it is created or started again:
// the close is refused as for a playing music, the command ends with the handler's error, and the music
// stays and plays.
// The music's decoder takes two seconds at once when it starts: a resume first asks the handler for what the
// queue lacks of them, so that the second of them is not heard as silence.
TEST_F(ScriptFedMusicTest, ResumeAsksForWhatTwoSecondsLack) {
    ASSERT_EQ(InstallFillHandler(), 0);
    Feed = [&](vmstateinfo *, const value &music) {
        ASSERT_EQ(Call("FillMusicBuffer", {music, "mute", Asked.back().first}), 0);
    };
    std::vector<value> results;
    ASSERT_EQ(Call("CreateMusic", {value::Nil(), 8000, 0}, &results), 0);
    const value id = results[0];
    ASSERT_EQ(Call("PlayMusic", {id}), 0);
    int32_t total = 0, missing = PlayUntilShort(&total);
    ASSERT_GT(missing, 0);
    ASSERT_EQ(Call("PauseMusic", {id}), 0);
    const size_t asked = Asked.size();
    ASSERT_EQ(Call("ResumeMusic", {id}), 0);
    ASSERT_EQ(Asked.size(), asked + 1);
    EXPECT_EQ(Asked.back(), (std::pair<int, int>{16000 - (8000 - missing), total}));
    ASSERT_EQ(Call("StopMusic", {id}), 0);
}

TEST_F(ScriptFedMusicTest, TheHandlerCannotCloseTheMusicItFills) {
    ASSERT_EQ(InstallFillHandler(), 0);
    int closed = 0;
    bool closing = false;
    // Closes the music while closing is set, else fills it.
    const std::function<void(vmstateinfo *, const value &)> feed = [&](vmstateinfo *vm, const value &id) {
        if (closing) {
            closed = Call("CloseMusic", {id});
            if (closed) RaiseErrorAlways(vm, closed);
            return;
        }
        ASSERT_EQ(Call("FillMusicBuffer", {id, "mute", Asked.back().first}), 0);
    };
    Feed = feed;
    closing = true;
    EXPECT_EQ(Call("CreateMusic", {value::Nil(), 8000, 0}), ERR_NOCALLBACK);
    EXPECT_EQ(closed, ERR_NOCALLBACK);
    ASSERT_NE(MusicList, nullptr) << "the handler's error leaves the music";
    EXPECT_EQ(Call("CloseMusic", {value::Pointer(MusicList)}), 0);
    // An id of its own: the music under it stays the one made, also when the handler opens another there.
    Feed = [&](vmstateinfo *vm, const value &) {
        closed = Call("OpenMusic", {1, wave});
        if (closed) RaiseErrorAlways(vm, closed);
    };
    EXPECT_EQ(Call("CreateMusic", {1, 8000, 0}), ERR_NOCALLBACK);
    EXPECT_EQ(Numbered(MusicList, 1), 1);
    ASSERT_NE(MusicList, nullptr);
    EXPECT_EQ(MusicList->scriptfed, 1);
    EXPECT_EQ(Call("CloseMusic", {1}), 0);

    struct row {
        const char *command;
        std::vector<value> args;
        std::vector<const char *> first;  // after PlayMusic, what the restart needs
    } rows[] = {
        {"PlayMusic", {1}, {"StopMusic"}},
        {"ResumeMusic", {1}, {"StopMusic", "PauseMusic"}},
        {"FlushMusicBuffer", {1}, {}},
        {"PlaySubsong", {1, 1}, {}},
    };
    Feed = feed;
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        closing = false;
        closed = 0;
        ASSERT_EQ(Call("CreateMusic", {1, 22050, 1}), 0);
        ASSERT_EQ(Call("PlayMusic", {1}), 0);
        for (const char *command : r.first) {
            ASSERT_EQ(Call(command, {1}), 0);
        }
        closing = true;
        EXPECT_EQ(Call(r.command, r.args), ERR_NOCALLBACK);
        EXPECT_EQ(closed, ERR_NOCALLBACK);
        EXPECT_EQ(CountObjectHolds(), 0);
        ASSERT_EQ(Numbered(MusicList, 1), 1);
        closing = false;
        if (MusicList->state == 2) {
            ASSERT_EQ(Call("StopMusic", {1}), 0);
        }
        EXPECT_EQ(Call("PlayMusic", {1}), 0);
        EXPECT_TRUE(MusicPlaying(1));
        EXPECT_EQ(Call("CloseMusic", {1}), 0);
    }
}

// PlayMusic's options and FillMusicBuffer's cannot close the music either; the music is not started twice
// by a PlayMusic the options ran.
TEST_F(ScriptFedMusicTest, OptionsCannotCloseTheMusicInHand) {
    ASSERT_EQ(InstallFillHandler(), 0);
    bool optionsclose = false;
    Feed = [&](vmstateinfo *, const value &id) {
        if (optionsclose) {
            EXPECT_EQ(CallWithOptions("FillMusicBuffer", {id, "mute", 100},
                                      [&] { return Call("CloseMusic", {id}); }),
                      ERR_NOCALLBACK);
        }
        ASSERT_EQ(Call("FillMusicBuffer", {id, "mute", Asked.back().first}), 0);
    };
    optionsclose = true;
    ASSERT_EQ(Call("CreateMusic", {1, 8000, 0}), 0);
    optionsclose = false;
    EXPECT_EQ(CallWithOptions("PlayMusic", {1}, [this] { return Call("CloseMusic", {1}); }), ERR_LOCKEDOBJ);
    EXPECT_EQ(CountObjectHolds(), 0);
    ASSERT_EQ(Numbered(MusicList, 1), 1);
    EXPECT_EQ(MusicList->state, 0);
    EXPECT_EQ(CallWithOptions("PlayMusic", {1}, [this] { return Call("PlayMusic", {1}); }), ERR_MUSPLAYING);
    EXPECT_TRUE(MusicPlaying(1));
    EXPECT_EQ(Call("CloseMusic", {1}), 0);
}

// A sample saver that runs script code, as a plug-in can through the interpreter's table, before it reads
// the data: the script's FreeSample of the sample being saved.
std::function<int()> FreeWhileSaving;
int FreedWhileSaving = 0;
std::vector<int8_t> SavedBytes;

int32_t SaveAfterScriptCode(const char *, const samplesaveinfo *request) {
    FreedWhileSaving = FreeWhileSaving();
    const auto *data = static_cast<const int8_t *>(request->data);
    SavedBytes.assign(data, data + request->bytes);
    return 1;
}

TEST_F(SoundLibraryTest, ASaverCannotFreeTheSampleItSaves) {
    saverformatrecord seven[] = {{0, 7, "SEVEN"}, {0, 0, nullptr}};
    plugininfo saver{};
    saver.capabilities = PLUGINCAPS_SAVESAMPLE;
    saver.samplesaverformats = seven;
    saver.SaveSample = reinterpret_cast<pluginentry>(SaveAfterScriptCode);
    SetLoadedPlugins({&saver});
    ASSERT_EQ(Call("CreateSample", {3, value::Array({1, -2, 3}), 11025}), 0);
    FreeWhileSaving = [this] { return Call("FreeSample", {3}); };
    EXPECT_EQ(Call("SaveSample", {3, soundtest::TempPath("saved.seven"), 7}), 0);
    EXPECT_EQ(FreedWhileSaving, ERR_LOCKEDOBJ);
    EXPECT_EQ(SavedBytes, (std::vector<int8_t>{1, -2, 3}));
    EXPECT_EQ(CountObjectHolds(), 0);
    EXPECT_EQ(Call("FreeSample", {3}), 0);
    SetLoadedPlugins({});
    FreeWhileSaving = nullptr;
}

}  // namespace
}  // namespace qv
