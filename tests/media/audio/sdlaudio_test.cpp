// SDL2's device as the sink: its "disk" driver writes what the mixer rendered to a file that sox measures;
// its "dummy" driver runs a callback thread that nothing hears.
#include "platform/desktop/sdlaudio.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/media/audio/audiofixture.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

class SdlAudio : public testing::Test {
  protected:
    void Open(const char *driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        SetAudioSink(&SdlAudioSink);
        AudioChannelCount = 8;
        AudioChannels = new audiochannelinfo[8];
        ASSERT_EQ(OpenAudioDevice(0), 0);
    }
    void TearDown() override {
        for (int i = 0; i < AudioChannelCount; i++)
            if (AudioChannels[i].converter) FreeSampleChannel(i);
        CloseAudioDevice();
        delete[] AudioChannels;
        AudioChannels = nullptr;
        SetAudioSink(nullptr);
        unsetenv("SDL_AUDIODRIVER");
    }
    int32_t Play(int32_t index, sampleinfo *sample, int32_t passes, int32_t pan) {
        audiochannelinfo *s = &AudioChannels[index];
        ClearChannelSlot(s);
        s->type = CHANNEL_SAMPLE;
        s->sample = sample;
        s->passes = passes;
        s->pass = 1;
        s->endframe = sample->frames;
        s->volume = 64;
        return StartSampleChannel(sample, index, 0, sample->frequency, 64, pan);
    }
};

// Waits (on the device's own thread, so in real time) until a file has at least bytes.
bool WaitForFile(const std::string &path, off_t bytes) {
    for (int i = 0; i < 5000; i++) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size >= bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

double StatValue(const std::string &stat, const char *name) {
    size_t at = stat.find(name);
    if (at == std::string::npos) return -1;
    at = stat.find(':', at);
    return std::atof(stat.c_str() + at + 1);
}

// The bytes of a file from offset on, written to a file of their own.
std::string Tail(const std::string &path, long offset) {
    std::string tail = path + ".tail";
    FILE *in = std::fopen(path.c_str(), "rb");
    FILE *out = std::fopen(tail.c_str(), "wb");
    if (in && out && std::fseek(in, offset, SEEK_SET) == 0) {
        char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, in)) > 0)
            std::fwrite(block, 1, n, out);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return tail;
}

off_t FileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST_F(SdlAudio, DiskDriverFileHoldsTheSine) {
    std::string path = testing::TempDir() + "sdlmix.raw";
    std::remove(path.c_str());
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    Open("disk");
    // The driver writes in real time from the open on; what counts is written after the sample starts.
    ownedsample s = MakeSample(Sine(1000, 44100, 44100), PCM_S16_MONO, 44100);
    off_t before = FileSize(path);
    ASSERT_EQ(Play(0, &s.info, 0, 0), 0);
    constexpr off_t kSkip = 8 * 4096;  // cycles that may have been rendered before the start
    ASSERT_TRUE(WaitForFile(path, before + kSkip + 8 * 24000));
    int32_t rate = MixerRate();
    CloseAudioDevice();
    unsetenv("SDL_DISKAUDIOFILE");
    std::string tail = Tail(path, static_cast<long>(before + kSkip));
    std::string sox =
        "sox -t raw -e floating-point -b 32 -c 2 -r " + std::to_string(rate) + " '" + tail + "' -n ";
    std::string left = RunCommand(sox + "remix 1 stat 2>&1"), right = RunCommand(sox + "remix 2 stat 2>&1");
    EXPECT_NEAR(StatValue(left, "Rough   frequency"), 1000, 10) << left;
    EXPECT_NEAR(StatValue(left, "Maximum amplitude"), 0.5, 0.01) << left;
    EXPECT_NEAR(StatValue(right, "Maximum amplitude"), 0.0, 0.001) << right;
    std::remove(path.c_str());
    std::remove(tail.c_str());
}

TEST_F(SdlAudio, StopWithThePausedDeviceReturnsAtOnce) {
    Open("dummy");
    ownedsample s = MakeSample(Sine(440, 48000, 48000), PCM_S16_MONO, 48000);
    ASSERT_EQ(Play(0, &s.info, 0, 128), 0);
    ASSERT_EQ(Play(1, &s.info, 0, 128), 0);
    FreeSampleChannel(0);  // running: the callback is taken off under SDL's device lock
    EXPECT_EQ(AudioChannels[0].converter, nullptr);
    StopAudioDevice();
    FreeSampleChannel(1);  // paused: no callback would ever acknowledge a wait
    EXPECT_EQ(AudioChannels[1].converter, nullptr);
}

}  // namespace
}  // namespace qv
