// SDL2's device as the sink: its "disk" driver writes what the mixer rendered to a file that sox measures;
// its "dummy" driver runs a callback thread that nothing hears.
#include "platform/desktop/sdlaudio.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/media/audio/audiofixture.h"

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
    for (int i = 0; i < 2000; i++) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size >= bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string Shell(const std::string &command) {
    std::string text;
    if (FILE *p = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            text += line;
        pclose(p);
    }
    return text;
}

double StatValue(const std::string &stat, const char *name) {
    size_t at = stat.find(name);
    if (at == std::string::npos) return -1;
    at = stat.find(':', at);
    return std::atof(stat.c_str() + at + 1);
}

TEST_F(SdlAudio, DiskDriverFileHoldsTheSine) {
    std::string path = testing::TempDir() + "sdlmix.raw";
    std::remove(path.c_str());
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    Open("disk");
    StopAudioDevice();  // nothing is written until the sample starts the device again
    ownedsample s = MakeSample(Sine(1000, 44100, 44100), PCM_S16_MONO, 44100);
    ASSERT_EQ(Play(0, &s.info, 0, 0), 0);
    ASSERT_TRUE(WaitForFile(path, 48000 * 8));
    StopAudioDevice();
    int32_t rate = MixerRate();
    CloseAudioDevice();
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    std::string stat = Shell("sox -t raw -e floating-point -b 32 -c 2 -r " + std::to_string(rate) + " '" +
                             path + "' -n remix 1 stat 2>&1");
    EXPECT_NEAR(StatValue(stat, "Rough   frequency"), 1000, 10) << stat;
    EXPECT_NEAR(StatValue(stat, "Maximum amplitude"), 0.5, 0.01) << stat;
    std::string right = Shell("sox -t raw -e floating-point -b 32 -c 2 -r " + std::to_string(rate) + " '" +
                              path + "' -n remix 2 stat 2>&1");
    EXPECT_NEAR(StatValue(right, "Maximum amplitude"), 0.0, 0.001) << right;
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
