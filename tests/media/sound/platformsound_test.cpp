// The platform audio-file driver over FFmpeg, read through the loader chain: fixtures made by ffmpeg and
// sox at test time, read by us and compared with what those tools and ffprobe say of the same files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/channels.h"
#include "platform/desktop/ffmpegsound.h"
#include "platform/desktop/mpegprobe.h"
#include "tests/media/sound/soundtest.h"
#include "tests/system/streams/fakeadapter.h"

namespace qv {
namespace {

using namespace soundtest;

std::string Quiet(const std::string &command) {
    return command + " 2>/dev/null";
}

// Every fixture, made once: two seconds of two sines (440 Hz left, 660 Hz right, 44100 Hz stereo) encoded
// by one ffmpeg run into the compressed formats and by sox into the PCM ones; then ffprobe's frame counts
// (its duration from its start time, times its rate) and ffmpeg's decode of each compressed file, in one
// run. Tool start-ups dominate the time, so they are few.
struct fixtureset {
    std::map<std::string, std::string> path;
    std::map<std::string, double> probed;
    std::map<std::string, bytes> decoded;
};

// The encodings: file name and ffmpeg's output options.
const std::pair<const char *, const char *> ENCODED[] = {
    {"cbr.mp3", "-c:a libmp3lame -b:a 128k"},
    {"mpeg2.mp3", "-c:a libmp3lame -ar 22050 -b:a 32k"},  // its "Info" frame is coded at 56
    {"vbr.mp3", "-c:a libmp3lame -q:a 4 -id3v2_version 0"},
    {"bare.mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 0 -write_xing 0"},
    {"adts.aac", "-c:a aac -b:a 96k"},
    {"aac.m4a", "-c:a aac -b:a 96k"},
    {"a.ac3", "-c:a ac3 -b:a 192k"},
    {"pcm.caf", ""},
    {"a.flac", ""},
};
// The PCM files: file name and sox's output options. A WAVE file of 24 bits is one the built-in driver
// leaves to this one; the empty AIFF holds no frames.
const std::pair<const char *, const char *> SOXED[] = {
    {"pcm.aiff", ""},       {"pcm.aifc", "-t aifc"}, {"pcm.au", ""},
    {"deep.aiff", "-b 24"}, {"deep.wav", "-b 24"},   {"empty.aiff", ""},
};
const char *const COMPRESSED[] = {"cbr.mp3",  "mpeg2.mp3", "vbr.mp3", "longtag.mp3",
                                  "adts.aac", "aac.m4a",   "a.ac3",   "a.flac"};

// An MP3 without tags behind an ID3v2.4 tag of 20000 bytes: its first frame lies beyond the probe's
// first 16 KB.
void MakeLongTagMp3(const std::string &bare, const std::string &out) {
    uint32_t body = 20000 - 10;
    bytes tag = {'I',
                 'D',
                 '3',
                 4,
                 0,
                 0,
                 uint8_t(body >> 21 & 127),
                 uint8_t(body >> 14 & 127),
                 uint8_t(body >> 7 & 127),
                 uint8_t(body & 127)};
    tag.resize(20000, 0);
    bytes mp3 = ReadFile(bare);
    tag.insert(tag.end(), mp3.begin(), mp3.end());
    WriteFile(out, tag);
}

double ReadProbe(const std::string &file) {
    FILE *f = std::fopen(file.c_str(), "r");
    if (!f) return 0;
    char line[3][64] = {};
    for (auto &l : line)
        if (!std::fgets(l, sizeof l, f)) break;
    std::fclose(f);
    double rate = std::atof(line[0]), start = std::atof(line[1]), duration = std::atof(line[2]);
    return rate * (duration - (start > 0 ? start : 0));
}

// Makes the fixture files in dir: true when every tool run succeeded.
bool MakeFixtures(const std::string &dir) {
    const std::string source = dir + "/source.wav";
    std::string command = "sox -n -r 44100 -c 2 -b 16 '" + source +
                          "' synth 2 sine 440 sine 660 vol 0.5 && ffmpeg -v error -y -i '" + source + "'";
    std::vector<std::string> all;
    for (const auto &[name, options] : ENCODED) {
        all.push_back(name);
        command += std::string(" ") + options + " '" + dir + "/" + name + "'";
    }
    for (const auto &[name, options] : SOXED) {
        all.push_back(name);
        command += " && sox '" + source + "' " + options + " '" + dir + "/" + name + "'";
        if (!std::strcmp(name, "empty.aiff")) command += " trim 0 0";
    }
    if (Shell(Quiet(command)) != 0) return false;
    MakeLongTagMp3(dir + "/bare.mp3", dir + "/longtag.mp3");
    all.push_back("longtag.mp3");
    std::string probes, decodes = "ffmpeg -v error -y";
    int n = 0;
    for (const std::string &name : all)
        probes +=
            "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,start_time,"
            "duration -of default=nw=1:nk=1 '" +
            dir + "/" + name + "' > '" + dir + "/" + name + ".probe' & ";
    for (const char *name : COMPRESSED)
        decodes += " -i '" + dir + "/" + name + "'";
    for (const char *name : COMPRESSED)
        decodes += " -map " + std::to_string(n++) + ":a -f s16le '" + dir + "/" + name + ".s16'";
    for (const char *name : {"pcm.aiff", "pcm.aifc", "pcm.au", "pcm.caf"})
        decodes +=
            " && sox '" + dir + "/" + name + "' -t raw -e signed -b 16 -B '" + dir + "/" + name + ".raw'";
    return Shell(Quiet(probes + decodes + "; wait")) == 0;
}

const fixtureset &Fixtures() {
    static fixtureset set = [] {
        std::string key = "platformsound 1";
        for (const auto &[name, options] : ENCODED)
            key += std::string("|") + name + " " + options;
        for (const auto &[name, options] : SOXED)
            key += std::string("|") + name + " " + options;
        const std::string dir = SharedFixtureDir(key, MakeFixtures);
        fixtureset f;
        for (const auto &[name, options] : ENCODED)
            f.path[name] = dir + "/" + name;
        for (const auto &[name, options] : SOXED)
            f.path[name] = dir + "/" + name;
        f.path["longtag.mp3"] = dir + "/longtag.mp3";
        EXPECT_EQ(access((dir + "/.done").c_str(), F_OK), 0) << "the fixtures could not be made";
        for (const auto &[name, path] : f.path)
            f.probed[name] = ReadProbe(path + ".probe");
        for (const char *name : COMPRESSED)
            f.decoded[name] = ReadFile(f.path[name] + ".s16");
        return f;
    }();
    return set;
}

std::string Fixture(const std::string &name) {
    return Fixtures().path.at(name);
}

struct opened {
    int error = -1;
    soundstreaminfo *s = nullptr;
    std::string format;
    soundpcmformat pcm{};
    ~opened() { CloseSoundStream(s); }
};

void Open(opened &o, const std::string &name, const char *adapters = nullptr) {
    o.error = OpenSoundStream(name.c_str(), nullptr, adapters, 0, 1, &o.s, nullptr);
    if (o.error) return;
    o.format = GetSoundStreamFormatName(o.s);
    GetConverterInput(o.s, &o.pcm);
}

// Frames from the position on, in portions of step.
bytes ReadRest(soundstreaminfo *s, const soundpcmformat &pcm, int step = 3001) {
    bytes all, buffer(size_t(step) * size_t(pcm.framesize));
    for (int end = 0; !end;) {
        int got = ReadSoundStreamFrames(s, buffer.data(), step, &end);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, step);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * pcm.framesize);
        if (!end && got == 0) {
            ADD_FAILURE() << "a read that delivers nothing must end";
            break;
        }
    }
    return all;
}

bytes ReadFrames(soundstreaminfo *s, const soundpcmformat &pcm, int frames) {
    bytes buffer(size_t(frames) * size_t(pcm.framesize));
    int end = 0;
    int got = ReadSoundStreamFrames(s, buffer.data(), frames, &end);
    buffer.resize(size_t(got) * size_t(pcm.framesize));
    return buffer;
}

class PlatformSound : public testing::Test {
  protected:
    void SetUp() override {
        SetPlatformSoundOps(&FFmpegSoundOps);
        SetAudioAdapterQuery([] { return AudioAdapter ? 1 : 0; });
    }
    void TearDown() override {
        SetPlatformSoundOps(nullptr);
        SetAudioAdapterQuery(nullptr);
    }
};

// Every format of the name table, opened as music: the name, the frame count within one packet of
// ffprobe's, the bit rate, and the PCM: frame for frame sox's decode for stored PCM, ffmpeg's own decode
// of the same file for the rest (our wiring is under test, not the codec).
TEST_F(PlatformSound, FormatsOpenWithTheirNamesFramesBitRatesAndPCM) {
    struct fixture {
        std::string path, format;
        int packet;   // frames of one packet: how far the frame count may be from ffprobe's
        int bitrate;  // -1: the VBR formula
        bool stored;  // PCM as stored, big-endian
    };
    const fixture cases[] = {
        {Fixture("cbr.mp3"), "MPEG Audio", 1152, 128, false},
        {Fixture("mpeg2.mp3"), "MPEG Audio", 576, 32, false},
        {Fixture("vbr.mp3"), "MPEG Audio", 1152, -1, false},
        {Fixture("longtag.mp3"), "MPEG Audio", 1152, 128, false},
        {Fixture("pcm.aiff"), "AIFF", 0, 0, true},
        {Fixture("pcm.aifc"), "AIFC", 0, 0, true},
        {Fixture("pcm.au"), "NeXT", 0, 0, true},
        {Fixture("adts.aac"), "AAC ADTS", 1024, 0, false},
        {Fixture("aac.m4a"), "MPEG Audio", 1024, 0, false},
        {Fixture("a.ac3"), "AC-3", 1536, 0, false},
        {Fixture("pcm.caf"), "Core Audio", 0, 0, true},
        {Fixture("a.flac"), "FFmpeg audio", 4608, 0, false},
    };
    for (const fixture &c : cases) {
        SCOPED_TRACE(c.path);
        opened o;
        Open(o, c.path);
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(o.s->kind, SOUNDKIND_PLATFORM);
        EXPECT_EQ(o.format, c.format);
        std::string name = c.path.substr(c.path.rfind('/') + 1);
        EXPECT_NEAR(o.s->frames, Fixtures().probed.at(name), c.packet + 0.5);
        EXPECT_EQ(o.s->frequency, c.path.find("mpeg2") != std::string::npos ? 22050 : 44100);
        if (c.bitrate >= 0) {
            EXPECT_EQ(o.s->bitrate, c.bitrate);
        } else {
            int64_t bytes = int64_t(ReadFile(c.path).size());
            EXPECT_EQ(o.s->bitrate, int(bytes * o.s->frequency / o.s->frames / 128));
            EXPECT_NE(o.s->bitrate, 0);
        }
        // What decodes may end up to one packet (the encoder's padding) before the frames counted.
        bytes ours = ReadRest(o.s, o.pcm);
        EXPECT_LE(int64_t(ours.size()), int64_t(o.s->frames) * o.pcm.framesize);
        EXPECT_GE(int64_t(ours.size()), int64_t(o.s->frames - c.packet) * o.pcm.framesize);
        if (c.stored) {
            EXPECT_EQ(o.s->bits, 16);
            EXPECT_EQ(o.s->flags, SAMPLEFLAG_SIGNED | SAMPLEFLAG_BIGENDIAN);
            EXPECT_TRUE(ours == ReadFile(c.path + ".raw"));
        } else {
            // Compressed files describe the file, and their reads deliver signed 16-bit PCM.
            EXPECT_EQ(o.s->framesize, 0);
            EXPECT_EQ(o.pcm.bits, 16);
            EXPECT_EQ(o.pcm.framesize, 4);
            const bytes &theirs = Fixtures().decoded.at(name);
            ASSERT_FALSE(theirs.empty());
            size_t n = std::min(ours.size(), theirs.size());
            EXPECT_LE(theirs.size() - n, size_t(c.packet) * 4);
            EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + long(n), theirs.begin()));
        }
    }
}

// An Opus encoder puts a pre-skip before the sound and pads the last packet; the containers say where the
// sound begins and ends, each in its own way (Ogg: granule positions with a pre-skip its length counts;
// Matroska: a codec delay stamped before zero and a discard padding; MP4: an edit list). A second of sine
// encoded is a second of music in each: its length, what its reads deliver and its duration.
TEST_F(PlatformSound, OpusMusicLastsWhatWasEncoded) {
    const char *const names[] = {"a.opus", "a.webm", "a.mka", "a.mp4"};
    const std::string dir = SharedFixtureDir("platformsound opus 1", [&](const std::string &d) {
        std::string command =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1";
        for (const char *name : names)
            command += std::string(" -c:a libopus -b:a 64k '") + d + "/" + name + "'";
        return Shell(Quiet(command)) == 0;
    });
    for (const char *name : names) {
        SCOPED_TRACE(name);
        opened o;
        Open(o, dir + "/" + name);
        ASSERT_EQ(o.error, 0);
        ASSERT_EQ(o.s->frequency, 48000);
        // Matroska stamps in whole milliseconds: its length may miss by the rounding of two stamps.
        EXPECT_NEAR(o.s->frames, 48000, 72);
        EXPECT_NEAR(QueryMusicPlayer(MUSICQUERY_DURATION, PLAYERKIND_STREAM, o.s), 1000, 1);
        EXPECT_EQ(ReadRest(o.s, o.pcm).size(), size_t(std::min(o.s->frames, 48000) * o.pcm.framesize));
    }
}

// A seek lands on the exact frame: forward and back, it reads what reading from the start reads.
TEST_F(PlatformSound, SeeksLandOnTheExactFrame) {
    for (const std::string &path :
         {Fixture("cbr.mp3"), Fixture("aac.m4a"), Fixture("a.flac"), Fixture("pcm.aiff")}) {
        SCOPED_TRACE(path);
        opened o;
        Open(o, path);
        ASSERT_EQ(o.error, 0);
        bytes all = ReadRest(o.s, o.pcm);
        int fs = o.pcm.framesize;
        for (int frame : {30011, 1000, 0, 50000}) {
            SeekSoundStream(o.s, frame);
            bytes part = ReadFrames(o.s, o.pcm, 4000);
            ASSERT_EQ(part.size(), size_t(4000 * fs)) << frame;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + long(frame) * fs)) << frame;
        }
        // A seek past the end leaves the position where it was.
        SeekSoundStream(o.s, o.s->frames);
        EXPECT_EQ(o.s->position, 54000);
    }
}

// More than two channels are mixed to stereo as ffmpeg mixes them.
TEST_F(PlatformSound, SixChannelsAreMixedToStereo) {
    std::string six = TempPath("six.wav");
    ASSERT_EQ(Shell(Quiet("sox -n -r 48000 -c 6 -b 16 '" + six +
                          "' synth 1 sine 300 sine 500 sine 700 sine 900 sine 1100 sine 1300 vol 0.3")),
              0);
    std::string flac = TempPath("six.flac"), mixed = TempPath("six.s16");
    ASSERT_EQ(Shell(Quiet("ffmpeg -v error -y -i '" + six + "' -channel_layout 5.1 '" + flac +
                          "' && ffmpeg -v error -y -i '" + flac + "' -ac 2 -f s16le '" + mixed + "'")),
              0);
    opened o;
    Open(o, flac);
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.s->channels, 6);
    EXPECT_EQ(o.pcm.channels, 2);
    EXPECT_EQ(o.pcm.framesize, 4);
    EXPECT_EQ(o.s->pcmcode, -1);
    bytes ours = ReadRest(o.s, o.pcm);
    EXPECT_TRUE(ours == ReadFile(mixed));
}

// Files linked into the applet and files a file adapter serves read as the same file by path does; an
// adapter stream without a size or without seeking is refused.
TEST_F(PlatformSound, LinkedAndAdapterFilesReadAsByPath) {
    std::string path = Fixture("cbr.mp3");
    bytes mp3 = ReadFile(path);
    opened byPath;
    Open(byPath, path);
    ASSERT_EQ(byPath.error, 0);
    bytes expected = ReadRest(byPath.s, byPath.pcm);

    bytes applet(777, 0x55);
    applet.insert(applet.end(), mp3.begin(), mp3.end());
    applet.resize(applet.size() + 300, 0xaa);
    std::string appletpath = TempPath("applet.bin");
    WriteFile(appletpath, applet);
    opened linked;
    Open(linked, ":::chunk777:" + std::to_string(mp3.size()) + "*song.mp3?" + appletpath);
    ASSERT_EQ(linked.error, 0);
    EXPECT_EQ(linked.s->bitrate, 128);
    EXPECT_TRUE(ReadRest(linked.s, linked.pcm) == expected);

    test::fakeadapter adapter("fakesound", std::string(mp3.begin(), mp3.end()));
    test::UseAdapters({&adapter});
    {
        opened served;
        Open(served, "fake:song.mp3");
        ASSERT_EQ(served.error, 0);
        EXPECT_EQ(served.format, "MPEG Audio");
        // The built-in drivers' look at the header and the decoder; the bit rate is read from the decoder's
        // stream, not from a third.
        EXPECT_EQ(adapter.names.size(), 2u);
        EXPECT_TRUE(ReadRest(served.s, served.pcm) == expected);
    }
    adapter.hassize = false;
    opened nosize;
    Open(nosize, "fake:song.mp3");
    EXPECT_EQ(nosize.error, ERR_FILESIZE);
    adapter.hassize = true;
    adapter.reportflags = ADAPTERFLAG_NOSEEK;
    opened noseek;
    Open(noseek, "fake:song.mp3");
    EXPECT_EQ(noseek.error, ERR_SEEKFILE);
    test::UseAdapters({});
}

// An audio adapter plays only what the built-in drivers deliver; a file only this driver reads is then
// unknown. Without the driver installed the last step recognises nothing either.
TEST_F(PlatformSound, RefusedWithAnAudioAdapterOrWithoutTheDriver) {
    std::string path = Fixture("cbr.mp3");
    audioadapterinfo *saved = AudioAdapter;
    alignas(8) char dummy[256] = {};
    AudioAdapter = reinterpret_cast<audioadapterinfo *>(dummy);
    opened withAdapter;
    Open(withAdapter, path);
    AudioAdapter = saved;
    EXPECT_EQ(withAdapter.error, ERR_OPENSOUND2);
    SetPlatformSoundOps(nullptr);
    opened without;
    Open(without, path);
    EXPECT_EQ(without.error, ERR_OPENSOUND2);
}

// Compressed files play but load as no sample; PCM of another depth says so; 16-bit AIFF loads as
// stored; music queries answer for an MP3.
TEST_F(PlatformSound, SamplesMusicQueriesAndBitRates) {
    std::string mp3 = Fixture("cbr.mp3");
    std::string aiff = Fixture("pcm.aiff");
    sampleinfo *sample = nullptr;
    EXPECT_EQ(LoadSampleData(mp3.c_str(), nullptr, nullptr, &sample, nullptr, nullptr, nullptr, nullptr),
              ERR_STREAMASSAMPLE);
    for (const char *other : {"deep.aiff", "deep.wav"})
        EXPECT_EQ(LoadSampleData(Fixture(other).c_str(), nullptr, nullptr, &sample, nullptr, nullptr, nullptr,
                                 nullptr),
                  ERR_8OR16BITONLY);
    // A file that reports no frames is refused.
    EXPECT_EQ(LoadSampleData(Fixture("empty.aiff").c_str(), nullptr, nullptr, &sample, nullptr, nullptr,
                             nullptr, nullptr),
              ERR_AFILEPROP);
    // PCM of three channels plays mixed to stereo, but a sample holds one or two: its format is unsupported,
    // as when the built-in driver alone refuses it.
    std::string three = TempPath("three.wav");
    ASSERT_EQ(Shell(Quiet("sox -n -r 8000 -c 3 -b 8 '" + three + "' synth 0.1 sine 300")), 0);
    EXPECT_EQ(LoadSampleData(three.c_str(), nullptr, nullptr, &sample, nullptr, nullptr, nullptr, nullptr),
              ERR_OPENSOUND2);
    EXPECT_STREQ(GetErrorString(), three.c_str());
    ASSERT_EQ(LoadSampleData(aiff.c_str(), nullptr, nullptr, &sample, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sample->frames, 88200);
    EXPECT_EQ(sample->pcmcode, PCM_S16_STEREO);
    FreeSampleData(sample);
    EXPECT_EQ(IsSoundFile(mp3.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(IsSoundFile(aiff.c_str(), nullptr, nullptr), 1);
    const char *format = nullptr;
    EXPECT_EQ(IsMusicFile(mp3.c_str(), nullptr, nullptr, &format), 1);
    EXPECT_STREQ(format, "MPEG Audio");
    EXPECT_EQ(IsMusicFile(Fixture("deep.wav").c_str(), nullptr, nullptr, &format), 1);
    EXPECT_STREQ(format, "RIFF WAVE");
    EXPECT_EQ(IsMusicFile(three.c_str(), nullptr, nullptr, &format), 1);

    int kind = 0, seekable = 0, subsongs = 0;
    void *player = nullptr;
    ASSERT_EQ(
        OpenMusicPlayer(mp3.c_str(), nullptr, nullptr, 0, &kind, &player, &seekable, &subsongs, nullptr), 0);
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_BITRATE, kind, player), 128);
    EXPECT_NEAR(double(QueryMusicPlayer(MUSICQUERY_DURATION, kind, player)), 2000, 30);
    EXPECT_STREQ(reinterpret_cast<const char *>(QueryMusicPlayer(MUSICQUERY_FORMAT, kind, player)),
                 "MPEG Audio");
    FreeMusicPlayer(kind, player);
    ASSERT_EQ(
        OpenMusicPlayer(aiff.c_str(), nullptr, nullptr, 0, &kind, &player, &seekable, &subsongs, nullptr), 0);
    // No MPEG frame header at its start: the bit rate comes from the frame size.
    EXPECT_EQ(QueryMusicPlayer(MUSICQUERY_BITRATE, kind, player), 4 * 44100 / 1024 * 8);
    FreeMusicPlayer(kind, player);
}

// An IFF 8SVX file whose VHDR is longer than the built-in driver takes (22 bytes): mono, 8000 Hz, body.
bytes LongHeader8SVX(const bytes &body) {
    bytes f;
    auto tag = [&f](const char *name) { f.insert(f.end(), name, name + 4); };
    auto be32 = [&f](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            f.push_back(uint8_t(v >> shift));
    };
    const auto n = uint32_t(body.size());
    tag("FORM");
    be32(0);
    tag("8SVX");
    tag("VHDR");
    be32(22);
    be32(n);   // one-shot samples
    be32(0);   // repeat samples
    be32(32);  // samples per cycle
    // 8000 Hz, one octave, no compression, full volume, two bytes more than the built-in driver reads.
    f.insert(f.end(), {0x1f, 0x40, 1, 0, 0, 1, 0, 0, 0, 0});
    tag("BODY");
    be32(n);
    f.insert(f.end(), body.begin(), body.end());
    const auto form = uint32_t(f.size() - 8);
    for (int i = 0; i < 4; i++)
        f[size_t(4 + i)] = uint8_t(form >> (24 - 8 * i));
    return f;
}

// Files the built-in drivers leave to this one, whose PCM the decoder converts: the stream record says
// what the reads deliver wherever it makes a sample of it, and the sample holds the decoded PCM (an 8-bit
// body as signed 16-bit, the companded ones as ffmpeg expands them); deeper PCM stays no sample.
TEST_F(PlatformSound, DecodedPCMIsAnnouncedAsItsReadsDeliverIt) {
    bytes body(100);
    for (size_t i = 0; i < body.size(); i++)
        body[i] = uint8_t(i * 37 + 11);
    bytes expanded;
    for (uint8_t b : body) {
        const auto v = uint16_t(int16_t(int8_t(b)) * 256);
        expanded.push_back(uint8_t(v & 255));
        expanded.push_back(uint8_t(v >> 8));
    }
    const std::string svx = TempPath("vhdr22.8svx"), ulaw = TempPath("ulaw.au"), alaw = TempPath("alaw.wav"),
                      floats = TempPath("float.wav");
    WriteFile(svx, LongHeader8SVX(body));
    const std::string source = Fixture("pcm.aiff");
    ASSERT_EQ(
        Shell(Quiet("sox '" + source + "' -e mu-law '" + ulaw + "' && sox '" + source + "' -c 1 -e a-law '" +
                    alaw + "' && sox '" + source + "' -e floating-point -b 32 '" + floats + "'")),
        0);
    for (const std::string &f : {ulaw, alaw})
        ASSERT_EQ(Shell(Quiet("ffmpeg -v error -y -i '" + f + "' -f s16le '" + f + ".s16'")), 0);
    struct fixture {
        std::string path;
        int error, code;  // of the sample load
        bytes pcm;        // the sample's data when it loads
    };
    const fixture cases[] = {
        {svx, 0, PCM_S16_MONO, expanded},
        {ulaw, 0, PCM_S16_STEREO, ReadFile(ulaw + ".s16")},
        {alaw, 0, PCM_S16_MONO, ReadFile(alaw + ".s16")},
        {floats, ERR_8OR16BITONLY, 0, {}},
    };
    for (const fixture &c : cases) {
        SCOPED_TRACE(c.path);
        {
            opened o;
            Open(o, c.path);
            ASSERT_EQ(o.error, 0);
            EXPECT_EQ(o.s->kind, SOUNDKIND_PLATFORM);
            if (o.s->bits == 8 || o.s->bits == 16) {
                EXPECT_EQ(o.s->bits, o.pcm.bits);
                EXPECT_EQ(o.s->framesize, o.pcm.framesize);
                EXPECT_EQ(o.s->channels, o.pcm.channels);
                EXPECT_EQ(o.s->flags, o.pcm.flags);
                EXPECT_EQ(int64_t(o.s->datasize), int64_t(o.s->frames) * o.pcm.framesize);
            }
        }
        sampleinfo *sample = nullptr;
        int databytes = 0, code = -1;
        ASSERT_EQ(
            LoadSampleData(c.path.c_str(), nullptr, nullptr, &sample, &databytes, nullptr, &code, nullptr),
            c.error);
        if (c.error) continue;
        EXPECT_EQ(code, c.code);
        ASSERT_EQ(size_t(databytes), c.pcm.size());
        const auto *data = static_cast<const uint8_t *>(sample->data);
        EXPECT_TRUE(std::equal(c.pcm.begin(), c.pcm.end(), data));
        FreeSampleData(sample);
    }
}

// A playlist naming a loopback address opens nothing and makes no connection.
TEST_F(PlatformSound, PlaylistsReachNoOtherFile) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10,\n" + url +
                       "/a.aac\n#EXTINF:10,\n" + url + "/b.aac\n#EXT-X-ENDLIST\n";
    std::string path = TempPath("list.m3u8");
    WriteFile(path, bytes(list.begin(), list.end()));
    opened o;
    Open(o, path);
    EXPECT_NE(o.error, 0);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    close(listener);
}

// Truncated and corrupted files fail to open or read to a clean end.
TEST_F(PlatformSound, DamagedFilesFailOrEndCleanly) {
    for (const std::string &path :
         {Fixture("cbr.mp3"), Fixture("aac.m4a"), Fixture("a.flac"), Fixture("a.ac3"), Fixture("pcm.aiff")}) {
        bytes good = ReadFile(path);
        bytes cut(good.begin(), good.begin() + long(good.size() * 3 / 5));
        bytes noisy = good;
        for (size_t i = 700; i < noisy.size(); i += 97)
            noisy[i] ^= 0x5a;
        bytes headonly(good.begin(), good.begin() + 40);
        int n = 0;
        for (const bytes *damaged : {&cut, &noisy, &headonly}) {
            std::string p = TempPath(path.substr(path.rfind('/') + 1) + ".damaged" + std::to_string(n++));
            WriteFile(p, *damaged);
            SCOPED_TRACE(p);
            opened o;
            Open(o, p);
            if (o.error) continue;
            bytes pcm = ReadRest(o.s, o.pcm);
            EXPECT_LE(int64_t(pcm.size()), int64_t(o.s->frames) * o.pcm.framesize);
            SeekSoundStream(o.s, 0);
            ReadFrames(o.s, o.pcm, 1000);
        }
    }
}

// Two MP3s one behind the other, stereo then mono: the decoder's output changes inside the file and the
// reads follow it, delivering the file's stereo throughout.
TEST_F(PlatformSound, DecoderOutputChangesInsideAFileAreFollowed) {
    std::string a = TempPath("stereo.mp3"), b = TempPath("mono.mp3"), joined = TempPath("joined.mp3");
    ASSERT_EQ(Shell(Quiet("ffmpeg -v error -y -i '" + Fixture("pcm.aiff") +
                          "' -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 '" + a +
                          "' -ac 1 -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 '" + b +
                          "' && cat '" + a + "' '" + b + "' > '" + joined + "'")),
              0);
    opened o;
    Open(o, joined);
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.pcm.channels, 2);
    bytes pcm = ReadRest(o.s, o.pcm);
    EXPECT_GE(int64_t(pcm.size()), int64_t(o.s->frames - 2 * 1152) * 4);
    EXPECT_GT(o.s->frames, 3 * 44100);
    // The mono half is heard on both sides alike.
    size_t at = pcm.size() * 7 / 8 / 4 * 4;
    EXPECT_EQ(pcm[at], pcm[at + 2]);
    EXPECT_EQ(pcm[at + 1], pcm[at + 3]);
}

// The probe's parts over crafted heads: the ID3v2 length with its footer and refusals, and the
// bit-rate table's rows.
TEST(MpegProbe, TagLengthsAndHeaderBitRates) {
    const uint8_t tag[] = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1};
    EXPECT_EQ(ID3v2TagLength(tag, 10), 257 + 10 + 10);
    const uint8_t badsize[] = {'I', 'D', '3', 4, 0, 0, 0, 0x80, 0, 0};
    EXPECT_EQ(ID3v2TagLength(badsize, 10), 0);
    const uint8_t badversion[] = {'I', 'D', '3', 255, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ID3v2TagLength(badversion, 10), 0);
    struct header {
        uint8_t bytes[4];
        int bitrate;
    };
    const header headers[] = {
        {{0xff, 0xfb, 0x90, 0x00}, 128},  // MPEG-1 layer III, index 9
        {{0xff, 0xfd, 0xe0, 0x00}, 384},  // MPEG-1 layer II, index 14
        {{0xff, 0xff, 0x10, 0x00}, 32},   // MPEG-1 layer I, index 1
        {{0xff, 0xf3, 0x80, 0x00}, 64},   // MPEG-2 layer III, index 8
        {{0xff, 0xf5, 0xe0, 0x00}, 160},  // MPEG-2 layer II, index 14
        {{0xff, 0xf7, 0xe0, 0x00}, 256},  // MPEG-2 layer I, index 14
        {{0xff, 0xe3, 0x80, 0x00}, 0},    // MPEG-2.5 is not probed
        {{0xff, 0xf1, 0x50, 0x80}, 0},    // AAC ADTS: layer 0
        {{0xff, 0xfb, 0xf0, 0x00}, 0},    // bad index
        {{0xfe, 0xfb, 0x90, 0x00}, 0},    // no sync
    };
    for (const header &h : headers)
        EXPECT_EQ(MpegHeaderBitRate(h.bytes, 4), h.bitrate) << int(h.bytes[1]) << " " << int(h.bytes[2]);
}

}  // namespace
}  // namespace qv
