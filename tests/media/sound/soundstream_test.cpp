/*
 * Tests the sound layer from opening a file to reading, sampling, querying and freeing it. The
 * SoundChain fixture writes small wave and module files and registers a fake plug-in, so one open
 * can be won by the plug-in, the built-in wave driver or the module driver. The plug-in reads its
 * settings from globals and logs its calls in others, which the fixture resets before each test.
 * The remaining tests need no plug-in: they check format codes and sample wrapping, then feed a
 * custom stream from a queue, at last with a second thread reading it.
 */
#include "media/sound/soundstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/modules/moduleplayer.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "tests/media/sound/soundtest.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

using namespace soundtest;

// A fake sound-loader plug-in: it takes names that contain "fake", 16-bit stereo frames counting up, and
// logs its seeks. It reports more frames than it delivers for names that contain "short".
struct fakestream {
    // The first is the reported length, the second the point where the data really ends; position
    // is both the next frame and the value written for it.
    int frames, delivered, position;
};
// Opening a stream does not clear this log, so seeks of successive streams in one test add up.
std::vector<int> Seeks;
int Opens;
// Copied into the open info by FakeOpen, as are the flags below, so a test must set them before it
// opens the stream; a later change does not reach an open one.
int FakeBits = 16;
uint32_t FakeFlags = 0;

void *FakeOpen(const char *name, soundstreamopeninfo *info) {
    // Counted before the name is checked, so a refused open counts too and zero proves that the
    // plug-in was not asked at all.
    Opens++;
    if (!std::strstr(name, "fake")) return nullptr;
    info->frames = 10;
    info->channels = 2;
    info->bits = FakeBits;
    info->frequency = 1000;
    info->flags = FakeFlags;
    info->subsongs = 3;
    return new fakestream{10, std::strstr(name, "short") ? 4 : 10, 0};
}

// Writes each frame's number to both channels until the request is met or the data ends. The end
// is reported together with the last frames, not by a further empty read: a request for 20 frames
// from position 0 delivers 10 and sets end at once.
int FakeSamples(void *handle, soundstreamreadinfo *read) {
    auto *f = static_cast<fakestream *>(handle);
    int n = 0;
    for (auto *out = static_cast<int16_t *>(read->buffer); n < read->wanted && f->position < f->delivered;
         n++)
        out[2 * n] = out[2 * n + 1] = int16_t(f->position++);
    read->delivered = n;
    read->end = f->position >= f->delivered;
    return 0;
}

int FakeSeek(void *handle, int32_t frame) {
    Seeks.push_back(frame);
    // No range check: frame 2500 of a 10-frame sound is accepted, and a read from there would
    // deliver nothing and report the end.
    static_cast<fakestream *>(handle)->position = frame;
    return 0;
}

const char *FakeName(void *) {
    return "Fake sound";
}

void FakeClose(void *handle) {
    delete static_cast<fakestream *>(handle);
}

// Initialised by position, so the order must match the members of the struct.
const soundloaderfuncs FakeFuncs{FakeOpen, FakeClose, FakeSeek, FakeSamples, FakeName};

class SoundChain : public ::testing::Test {
  protected:
    void SetUp() override {
        // These globals outlive a fixture, so what one test leaves in them would otherwise show up
        // in the next.
        Seeks.clear();
        Opens = 0;
        FakeBits = 16;
        FakeFlags = 0;
        fake.modulename = "fakesound";
        fake.capabilities = PLUGINCAPS_SOUND;
        *SoundLoaderFuncs(&fake) = FakeFuncs;
        SetLoadedPlugins({&fake});
        ASSERT_EQ(AddPluginToCapability(&fake, PLUGINCAPS_SOUND), 0);
        // The name contains "fake" and the content is a real wave file, so both the plug-in and
        // the built-in driver can open it; which one did shows the order of choice.
        wave = TempPath("fake.wav");
        // The format fields are little-endian: PCM, one channel, 0x1F40 = 8000 Hz, 0x3E80 = 16000
        // bytes a second, 2 bytes a frame, 16 bits, then a data chunk of 16 bytes.
        bytes w{'R', 'I', 'F', 'F', 44, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E,
                0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  16,   0,   0,   0};
        // 16 data bytes of value 1 make 8 mono frames.
        w.resize(w.size() + 16, 1);
        WriteFile(wave, w);
        bytes m(1084, 0);
        // The tag fills bytes 1080 to 1083, so a file of 1084 bytes is the shortest that holds all
        // of it.
        std::memcpy(&m[1080], "M.K.", 4);
        module = TempPath("song.mod");
        WriteFile(module, m);
        // Cuts off the last character of the tag.
        m.resize(1083);
        shortmodule = TempPath("short.mod");
        WriteFile(shortmodule, m);
    }
    void TearDown() override {
        // The plug-in record is a member of the fixture, so the lists must let go of its address
        // before the fixture is destroyed.
        SetLoadedPlugins({});
        FreeCapabilityLists();
        // Drops the test clock that AnswersMusicQueries installs.
        SetMediaClockSource(nullptr);
    }
    plugininfo fake{};
    std::string wave, module, shortmodule;
};

TEST_F(SoundChain, PicksPlugInsBuiltInDriversAndModulesByTheirRules) {
    struct variant {
        const char *name;
        std::string file;
        const char *loaders;
        // These two go into the plug-in record before the open: the first makes the plug-in
        // eligible only when the loader list names it, the second sets its calling convention.
        int namedonly, callkind;
        int error, kind;
        const char *loader;
    } variants[] = {
        {"plug-in first", wave, nullptr, 0, 0, 0, SOUNDKIND_PLUGIN, "fakesound"},
        {"named only, not named", wave, nullptr, 1, 0, 0, SOUNDKIND_WAVE, "inbuilt"},
        {"named only, named", wave, "fakesound|inbuilt", 1, 0, 0, SOUNDKIND_PLUGIN, "fakesound"},
        {"inbuilt only", wave, "inbuilt", 0, 0, 0, SOUNDKIND_WAVE, "inbuilt"},
        {"foreign convention", wave, nullptr, 0, 2, 0, SOUNDKIND_WAVE, "inbuilt"},
        {"plug-in only, refused", module, "fakesound", 0, 0, ERR_OPENSOUND2, 0, nullptr},
        {"module", module, nullptr, 0, 0, 0, SOUNDKIND_MODULE, "inbuilt"},
        {"1083 bytes: no module", shortmodule, nullptr, 0, 0, ERR_OPENSOUND2, 0, nullptr},
        {"missing file", TempPath("none.wav"), "inbuilt", 0, 0, ERR_READFILE, 0, nullptr},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        fake.namedloader = v.namedonly;
        fake.convention = v.callkind;
        Opens = 0;
        // Cleared so that the path found after a failure must come from this row's open.
        SetErrorString("");
        soundstreaminfo *s = nullptr;
        // Starts at the plug-in, so a result that was never written would read "fakesound" and
        // fail the rows that expect "inbuilt".
        void *loader = &fake;
        int error = OpenSoundStream(v.file.c_str(), v.loaders, nullptr, 0, 1, &s, &loader);
        EXPECT_EQ(error, v.error);
        if (v.callkind == 2) {
            EXPECT_EQ(Opens, 0);
        }
        if (error) {
            EXPECT_STREQ(GetErrorString(), v.file.c_str());
            continue;
        }
        EXPECT_EQ(s->kind, v.kind);
        EXPECT_STREQ(GetLoaderName(loader), v.loader);
        CloseSoundStream(s);
    }
}

TEST_F(SoundChain, PlugInStreamsSeekOnlyWhereAllowedAndReportWhatTheyDeliver) {
    soundstreaminfo *s;
    // No such file is written: the plug-in goes by the name alone.
    std::string name = TempPath("fake.snd");
    ASSERT_EQ(OpenSoundStream(name.c_str(), nullptr, nullptr, 0, 1, &s, nullptr), 0);
    EXPECT_EQ(s->kind, SOUNDKIND_PLUGIN);
    EXPECT_EQ(s->seekable, 0);
    EXPECT_EQ(s->subsongs, 3);
    EXPECT_EQ(s->framesize, 4);
    EXPECT_EQ(s->pcmcode, PCM_S16_STEREO);
    EXPECT_STREQ(GetSoundStreamFormatName(s), "Fake sound");
    // Room for 20 stereo frames, the largest read below.
    int16_t buffer[40];
    int end = -1;
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 6, &end), 6);
    EXPECT_EQ(end, 0);
    SeekSoundStream(s, 5);  // not seekable: only the base time moves
    EXPECT_TRUE(Seeks.empty());
    EXPECT_EQ(s->position, 6);
    EXPECT_EQ(s->basetime.seconds, 0u);
    // 5 frames at 1000 Hz are 5 ms. The read position above stays at 6, since no seek took place.
    EXPECT_EQ(s->basetime.microseconds, 5000u);
    SeekSoundStream(s, 0);  // frame 0 always reaches the plug-in
    EXPECT_EQ(Seeks, std::vector<int>{0});
    EXPECT_EQ(s->position, 0);
    EXPECT_EQ(ReadSoundStreamFrames(s, buffer, 20, &end), 10);
    EXPECT_EQ(end, 1);
    // Index 18 is the left channel of frame 9, the last one, which carries its own number.
    EXPECT_EQ(buffer[18], 9);
    CloseSoundStream(s);

    FakeFlags = SOUNDOPEN_SEEKABLE;
    ASSERT_EQ(OpenSoundStream(name.c_str(), nullptr, nullptr, 0, 1, &s, nullptr), 0);
    SeekSoundStream(s, 2500);
    // The 0 is left from the first stream. Frame 2500 reaches the plug-in unclipped, and at 1000
    // Hz gives a base of 2 s and 500000 microseconds.
    EXPECT_EQ(Seeks, (std::vector<int>{0, 2500}));
    EXPECT_EQ(s->basetime.seconds, 2u);
    EXPECT_EQ(s->basetime.microseconds, 500000u);
    CloseSoundStream(s);
}

TEST_F(SoundChain, LoadsSamplesAndRefusesWhatIsNoSample) {
    sampleinfo *sample = nullptr;
    int bytes = 0, frequency = 0, code = -1;
    void *loader = &fake;
    ASSERT_EQ(LoadSampleData(wave.c_str(), "inbuilt", nullptr, &sample, &bytes, &frequency, &code, &loader),
              0);
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(frequency, 8000);
    EXPECT_EQ(code, PCM_S16_MONO);
    // A null loader stands for the built-in driver; the variable started at the plug-in, so it was
    // really written.
    EXPECT_EQ(loader, nullptr);
    EXPECT_EQ(sample->frames, 8);
    EXPECT_EQ(static_cast<uint8_t *>(sample->data)[15], 1);
    sampleinfo *copy;
    // A mark that must not travel into the copy.
    sample->reserved = 7;
    ASSERT_EQ(CopySampleData(sample, &copy), 0);
    EXPECT_EQ(copy->reserved, 0);
    // Both samples are freed below, so they must not share one buffer.
    EXPECT_NE(copy->data, sample->data);
    EXPECT_EQ(std::memcmp(copy->data, sample->data, 16), 0);
    FreeSampleData(copy);
    FreeSampleData(sample);

    // A plug-in that delivers fewer frames than it reported leaves silence behind them.
    ASSERT_EQ(LoadSampleData(TempPath("fake-short").c_str(), nullptr, nullptr, &sample, &bytes, nullptr,
                             nullptr, nullptr),
              0);
    // The size follows the reported 10 frames of 4 bytes, though only 4 frames arrive. Values 0 to
    // 3 fill pcm[0] to pcm[7], and the rest up to pcm[19] must be zero.
    ASSERT_EQ(bytes, 40);
    auto *pcm = static_cast<int16_t *>(sample->data);
    EXPECT_EQ(pcm[6], 3);
    for (int i = 8; i < 20; i++)
        EXPECT_EQ(pcm[i], 0) << i;
    FreeSampleData(sample);

    EXPECT_EQ(LoadSampleData(module.c_str(), nullptr, nullptr, &sample, nullptr, nullptr, nullptr, nullptr),
              ERR_STREAMASSAMPLE);
    // The stream itself may open with 24 bits; the refusal belongs to the loading of samples.
    FakeBits = 24;
    EXPECT_EQ(LoadSampleData(TempPath("fake").c_str(), nullptr, nullptr, &sample, nullptr, nullptr, nullptr,
                             nullptr),
              ERR_8OR16BITONLY);
    EXPECT_FALSE(IsSoundFile(module.c_str(), nullptr, nullptr));
    EXPECT_TRUE(IsSoundFile(wave.c_str(), "inbuilt", nullptr));
    const char *format = nullptr;
    EXPECT_TRUE(IsMusicFile(module.c_str(), nullptr, nullptr, &format));
    EXPECT_STREQ(format, "Protracker");
    EXPECT_FALSE(IsMusicFile(shortmodule.c_str(), nullptr, nullptr, &format));
    // The format name is set on failure too, replacing the one from the call before.
    EXPECT_STREQ(format, "Unknown");
}

TEST(SampleData, MapsFormatsAndWrapsScriptSamples) {
    EXPECT_EQ(GetPCMFrameSize(5), 4);
    EXPECT_EQ(GetPCMFrameSize(6), 0);
    EXPECT_EQ(GetPCMFrameSize(-1), 0);
    // Read by column: bits, channels, then the code expected without and with the signed flag. The
    // flag changes only the 8-bit codes, and 24 bits has no code.
    const int bits[] = {8, 8, 16, 16, 24}, channels[] = {1, 2, 1, 2, 1};
    const int unsignedcodes[] = {0, 1, 4, 5, -1}, signedcodes[] = {2, 3, 4, 5, -1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(DerivePCMCode(bits[i], channels[i], 0), unsignedcodes[i]);
        EXPECT_EQ(DerivePCMCode(bits[i], channels[i], SAMPLEFLAG_SIGNED), signedcodes[i]);
    }
    EXPECT_EQ(DerivePCMCode(8, 6, 0), PCM_U8_MONO);  // any count but 2 is mono
    for (int format = 0; format < 4; format++)
        EXPECT_EQ(PCMCodeToScriptFormat(ScriptFormatToPCMCode(format)), format);
    EXPECT_EQ(PCMCodeToScriptFormat(0), 0);
    EXPECT_EQ(PCMCodeToScriptFormat(1), 2);
    EXPECT_EQ(ScriptFormatToPCMCode(4), -1);
    sampleinfo *sample;
    int code = -1;
    void *pcm = AllocateMemory(12, 1);
    // The refused call must leave the buffer alone, because the next call passes the same one.
    EXPECT_EQ(CreateSampleData(pcm, 3, 44100, PCM_U8_MONO, &sample, &code), ERR_WRONGUSAGE);
    ASSERT_EQ(CreateSampleData(pcm, 3, 44100, PCM_S16_STEREO, &sample, &code), 0);
    EXPECT_EQ(code, PCM_S16_STEREO);
    EXPECT_EQ(sample->framesize, 4);
    EXPECT_EQ(sample->channels, 2);
    EXPECT_EQ(sample->flags, SAMPLEFLAG_SIGNED);
    // The new buffer holds 2 frames of 4 bytes: the frame size stays that of the first buffer.
    // Afterwards the test frees only the sample, neither buffer.
    ReplaceSampleData(sample, AllocateMemory(8, 1), 2, 22050);
    EXPECT_EQ(sample->frames, 2);
    FreeSampleData(sample);
}

// In microseconds; time stands still unless the test moves it.
uint64_t Now;
uint64_t TestClock() {
    return Now;
}

TEST_F(SoundChain, AnswersMusicQueries) {
    int kind = 0, seekable = -1, subsongs = 0;
    void *player = nullptr, *loader = &fake;
    ASSERT_EQ(
        OpenMusicPlayer(wave.c_str(), "inbuilt", nullptr, 0, &kind, &player, &seekable, &subsongs, &loader),
        0);
    EXPECT_EQ(kind, PLAYERKIND_STREAM);
    EXPECT_EQ(seekable, 1);
    EXPECT_EQ(subsongs, 1);
    EXPECT_FALSE(IsModulePlayer(kind));
    auto *s = static_cast<soundstreaminfo *>(player);
    // The file has only 8 frames; the larger count serves the arithmetic of the queries, and
    // nothing is read from this stream.
    s->frames = 20000;  // 2.5 s at 8000 Hz
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_DURATION, kind, player), 2500);
    SeekSoundStream(s, 12000);
    // 12000 frames at 8000 Hz are 1500 ms; with no start time set, the position is the base alone.
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_POSITION, kind, player), 1500);
    // While playing: the time since the start on the media clock, plus the base, wrapped at the duration.
    Now = 10'000'000;
    SetMediaClockSource(TestClock);
    GetMediaTime(&s->starttime);
    Now += 1'700'000;
    // 1500 ms base plus 1700 ms played is 3200, and less the duration of 2500 leaves 700.
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_POSITION, kind, player), 700);
    // Queries return an integer wide enough for a pointer, so text comes back as an address to
    // cast.
    EXPECT_STREQ(reinterpret_cast<const char *>(QueryMusicPlayer(MUSICQUERY_FORMAT, kind, player)),
                 "RIFF WAVE");
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_PCMCODE, kind, player), PCM_S16_MONO);
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_FREQUENCY, kind, player), 8000);
    // Integer division comes first: 16000 / 1024 is 15, times 8 is 120. A bit rate stored in the
    // stream takes precedence, as the next check shows.
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_BITRATE, kind, player), 2 * 8000 / 1024 * 8);
    s->bitrate = 128;
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_BITRATE, kind, player), 128);
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_CUSTOM, kind, player), reinterpret_cast<intptr_t>(&s->custom));
    // An unknown query and, below, an unknown player kind both give -1.
    EXPECT_EQ(QueryMusicPlayer(7, kind, player), -1);
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_DURATION, 3, player), -1);
    // The module frequency is fixed and needs no player, hence the null.
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_FREQUENCY, PLAYERKIND_MODULE, nullptr), 48000);
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_DURATION, PLAYERKIND_MODULE, nullptr), -1);
    FreeMusicPlayer(kind, player);
    // A module too short for its one pattern is refused by the module player; with the pattern it plays
    // from memory, its state holding the whole file.
    EXPECT_EQ(OpenMusicPlayer(module.c_str(), nullptr, nullptr, 0, &kind, &player, nullptr, nullptr, nullptr),
              ERR_MEM);
    bytes m(MODULE_HEADERSIZE + MODULE_PATTERNSIZE, 0);
    std::memcpy(&m[1080], "M.K.", 4);
    std::string whole = TempPath("whole.mod");
    WriteFile(whole, m);
    seekable = subsongs = -1;
    ASSERT_EQ(
        OpenMusicPlayer(whole.c_str(), nullptr, nullptr, 0, &kind, &player, &seekable, &subsongs, nullptr),
        0);
    EXPECT_EQ(kind, PLAYERKIND_MODULE);
    EXPECT_TRUE(IsModulePlayer(kind));
    EXPECT_EQ(seekable, 0);
    EXPECT_EQ(subsongs, 1);
    auto *state = static_cast<moduleplayerinfo *>(player);
    EXPECT_EQ(state->modulelength, m.size());
    EXPECT_EQ(state->patterncount, 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(QueryMusicPlayer(MUSICQUERY_FORMAT, kind, player)),
                 "Protracker");
    FreeMusicPlayer(kind, player);  // the image and the state: a leak would fail under the sanitizer
}

// The script-fed stream: silence of the right kind while nothing is queued, the queued frames in order,
// and after the end marker the end, again and again.
TEST(CustomStream, YieldsSilenceThenQueuedFramesThenTheEnd) {
    // One unsigned and one signed format, because silence differs: 128 for the first, 0 for the
    // second.
    for (int code : {PCM_U8_STEREO, PCM_S16_MONO}) {
        SCOPED_TRACE(code);
        int kind = 0;
        void *player = nullptr;
        ASSERT_EQ(CreateCustomSoundStream(nullptr, 22050, code, &kind, &player), 0);
        auto *s = static_cast<soundstreaminfo *>(player);
        EXPECT_EQ(kind, PLAYERKIND_STREAM);
        EXPECT_STREQ(GetSoundStreamFormatName(s), "Custom stream");
        EXPECT_EQ(s->frames, -1);
        EXPECT_EQ(s->seekable, 0);
        int framesize = GetPCMFrameSize(code);
        // 0x55 is silence in neither format, so a byte the read fails to write is noticed.
        std::vector<uint8_t> out(size_t(10 * framesize), 0x55);
        int end = -1;
        EXPECT_EQ(ReadSoundStreamFrames(s, out.data(), 10, &end), 10);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), code == PCM_U8_STEREO ? 128 : 0));
        for (int frames : {3, 4}) {
            custombufferinfo *b = NewCustomBuffer(s, frames);
            ASSERT_NE(b, nullptr);
            // Each byte holds its buffer's frame count, so the output tells which buffer it came
            // from.
            std::memset(b->data, frames, size_t(b->bytesize));
            QueueCustomBuffer(s, b);
        }
        // A buffer of no frames is the end marker and adds nothing to the count of 3 + 4.
        QueueCustomBuffer(s, NewCustomBuffer(s, 0));
        EXPECT_EQ(CountCustomFrames(s), 7);
        EXPECT_EQ(s->custom.queued, 7);
        // Takes the 3 frames of the first buffer and 2 of the second, crossing the border in one
        // read.
        EXPECT_EQ(ReadSoundStreamFrames(s, out.data(), 5, &end), 5);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(CountCustomFrames(s), 2);
        // With the marker queued, the read stops short at the 2 remaining frames instead of
        // filling up with silence.
        EXPECT_EQ(ReadSoundStreamFrames(s, out.data(), 10, &end), 2);
        EXPECT_EQ(end, 1);
        EXPECT_EQ(out[0], 4);
        EXPECT_EQ(out[size_t(2 * framesize - 1)], 4);
        EXPECT_EQ(ReadSoundStreamFrames(s, out.data(), 10, &end), 0);
        EXPECT_EQ(end, 1);
        // 10 frames of silence, then 5 and 2 queued ones: silence counts as played.
        EXPECT_EQ(s->position, 17);
        FreeMusicPlayer(kind, player);
    }
    int kind;
    void *player;
    EXPECT_EQ(CreateCustomSoundStream(nullptr, 22050, 6, &kind, &player), ERR_WRONGUSAGE);
}

// An audio thread reads while the script thread queues and frees: every frame arrives once, in order.
TEST(CustomStream, ReaderAndScriptThreadShareTheQueue) {
    int kind;
    void *player;
    ASSERT_EQ(CreateCustomSoundStream(nullptr, 8000, PCM_S16_MONO, &kind, &player), 0);
    auto *s = static_cast<soundstreaminfo *>(player);
    std::vector<int16_t> heard;
    std::thread reader([&] {
        // Five frames a read against buffers of 1 to 7, so reads keep crossing buffer borders.
        int16_t buffer[5];
        for (int end = 0; !end;) {
            int got = ReadSoundStreamFrames(s, buffer, 5, &end);
            for (int i = 0; i < got; i++)
                if (buffer[i]) heard.push_back(buffer[i]);  // silence while the queue runs dry
        }
    });
    // Starts at 1 because the reader drops zeros as silence. The 200 rounds queue 794 frames, well
    // within 16 bits.
    int16_t next = 1;
    for (int round = 0; round < 200; round++) {
        custombufferinfo *b = NewCustomBuffer(s, 1 + round % 7);
        for (int i = 0; i < b->frames; i++)
            static_cast<int16_t *>(b->data)[i] = next++;
        QueueCustomBuffer(s, b);
    }
    // Without the marker the reader would go on receiving silence and the join would never return.
    QueueCustomBuffer(s, NewCustomBuffer(s, 0));
    // The list has no lock, so it may be looked at only after the join. The fatal checks also wait
    // for it, since leaving the test with the thread still joinable would end the program.
    reader.join();
    ASSERT_EQ(heard.size(), size_t(next - 1));
    for (size_t i = 0; i < heard.size(); i++)
        ASSERT_EQ(heard[i], int16_t(i + 1));
    FreeMusicPlayer(kind, player);
}

}  // namespace
}  // namespace qv
