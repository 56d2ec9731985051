// The module player on small modules written by makemodule.py: the state it builds, the tick and row engine
// seen through the state after each tick, and the frames.
#include "media/modules/moduleplayer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

std::string g_dir;

class ModulePlayer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/qvmodtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        std::string cmd = "/usr/bin/python3 " QV_SOURCE_DIR "/tests/media/modules/makemodule.py " + g_dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + g_dir).c_str()); }

    static std::vector<uint8_t> Read(const std::string &name) {
        std::ifstream f(g_dir + "/" + name + ".mod", std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    // Builds the state for a module file of the generator; data stays alive in the fixture.
    moduleplayerinfo *Load(const std::string &name) {
        data_ = Read(name);
        EXPECT_FALSE(data_.empty()) << name;
        size_t size = InitModulePlayer(nullptr, data_.data(), data_.size(), 48000);
        EXPECT_GT(size, sizeof(moduleplayerinfo)) << name;
        memory_.assign(size / sizeof(uint64_t) + 1, 0);
        auto *m = reinterpret_cast<moduleplayerinfo *>(memory_.data());
        EXPECT_EQ(InitModulePlayer(m, data_.data(), data_.size(), 48000), 1u);
        rendered_ = 0;
        return m;
    }

    // Renders until tick k (1-based) has run: tick k starts internal sample 1920 k, i.e. frame 960 k.
    std::vector<int16_t> RunTicks(moduleplayerinfo *m, int k) {
        int frames = 960 * k + 1 - rendered_;
        std::vector<int16_t> out(size_t(frames) * 2);
        RenderModuleFrames(m, out.data(), frames);
        rendered_ += frames;
        return out;
    }

    std::vector<uint8_t> data_;
    std::vector<uint64_t> memory_;
    int rendered_ = 0;
};

int StepOf(int period) {
    return 1172874197 / (period * 96000 / 50);
}

TEST_F(ModulePlayer, BuildsStateFromTheHeader) {
    std::vector<uint8_t> five = Read("order5"), six = Read("order6");
    size_t size5 = InitModulePlayer(nullptr, five.data(), five.size(), 48000);
    size_t size6 = InitModulePlayer(nullptr, six.data(), six.size(), 48000);
    EXPECT_EQ(size6 - size5, 3072u);

    moduleplayerinfo *m = Load("order5");
    EXPECT_EQ(m->patterncount, 6);
    EXPECT_EQ(m->songlength, 1);
    EXPECT_EQ(m->speed, 6);
    EXPECT_EQ(m->tempo, 125);
    EXPECT_EQ(m->samplespertick, 1920);
    EXPECT_EQ(m->internalrate, 96000);
    EXPECT_EQ(m->voices[0].position, -1);
    EXPECT_EQ(m->voices[1].pan, 255);
    EXPECT_EQ(m->voices[2].pan, 255);
    EXPECT_EQ(m->voices[3].pan, 0);
    EXPECT_STREQ(std::string(m->title, 4).c_str(), "test");

    // One byte short of its last pattern: refused, and a given state is left as it was.
    std::vector<uint8_t> cut(five.begin(), five.begin() + 1084 + 6 * 1024 - 1);
    EXPECT_EQ(InitModulePlayer(nullptr, cut.data(), cut.size(), 48000), 0u);
    m->tempo = 99;
    EXPECT_EQ(InitModulePlayer(m, cut.data(), cut.size(), 48000), 0u);
    EXPECT_EQ(m->tempo, 99);
    EXPECT_EQ(InitModulePlayer(nullptr, five.data(), 1083, 48000), 0u);
    EXPECT_EQ(InitModulePlayer(nullptr, five.data(), five.size(), 0), 0u);
}

TEST_F(ModulePlayer, CutsSamplesAndLoopsToTheFile) {
    moduleplayerinfo *m = Load("shortsamples");
    EXPECT_EQ(m->samples[0].length, 0);
    EXPECT_EQ(m->samples[1].length, 200 * 16384);
    EXPECT_EQ(m->samples[1].looplength, 2 * 16384);
    RunTicks(m, 1);
    EXPECT_EQ(m->voices[1].sample, 2);
    EXPECT_GE(m->voices[1].position, 0);
    RunTicks(m, 2);
    EXPECT_EQ(m->voices[0].position, -1);  // length 0: stopped at once
    RunTicks(m, 6);                        // 200 bytes at 8363 per second: done well within 6 ticks
    EXPECT_EQ(m->voices[1].position, -1);  // a one-word loop does not loop

    m = Load("looppast");
    const modulesampleinfo &cut = m->samples[1], &none = m->samples[2];
    EXPECT_EQ(cut.length, 100 * 16384);
    EXPECT_EQ(cut.loopstart, 80 * 16384);
    EXPECT_EQ(cut.loopend, 100 * 16384);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.looplength, 0);
    EXPECT_EQ(none.data, nullptr);
    RunTicks(m, 50);
    EXPECT_GE(m->voices[1].position, 80 * 16384);  // still looping inside what the file holds
    EXPECT_LT(m->voices[1].position, 100 * 16384);
    EXPECT_EQ(m->voices[2].position, -1);
}

TEST_F(ModulePlayer, AppliesRowAndTickEffectsOnTheirTicks) {
    moduleplayerinfo *m = Load("slides");
    const modulevoiceinfo &vol = m->voices[0], &slide = m->voices[1], &arp = m->voices[2];
    // Arpeggio 037 at speed 6: y, x, base, y, x, base.
    const int arpeggio[6] = {StepOf(285), StepOf(360), StepOf(428), StepOf(285), StepOf(360), StepOf(428)};
    for (int tick = 1; tick <= 6; tick++) {
        RunTicks(m, tick);
        SCOPED_TRACE(tick);
        EXPECT_EQ(vol.volume, 32 + tick);  // the row tick slides too
        EXPECT_EQ(slide.period, tick == 1 ? 428 : 428 + 4 * (tick - 1));
        EXPECT_EQ(arp.step, arpeggio[tick - 1]);
    }
}

TEST_F(ModulePlayer, NoteWithoutSampleNumber) {
    moduleplayerinfo *m = Load("reselect");
    RunTicks(m, 7);  // row 1 read
    EXPECT_EQ(m->voices[0].sample, 1);
    EXPECT_EQ(m->voices[0].volume, 16);  // re-selected without the sample's volume 40
    EXPECT_EQ(m->voices[0].period, 214);
    EXPECT_EQ(m->voices[1].sample, 1);  // sample 2 waits for the loop end
    EXPECT_EQ(m->voices[1].pendingsample, 2);
    RunTicks(m, 13);                    // row 2 read
    EXPECT_EQ(m->voices[1].sample, 2);  // C: the last sample given
    EXPECT_EQ(m->voices[1].volume, 20);
    EXPECT_EQ(m->voices[2].sample, 1);  // 1: the current sample stays
    EXPECT_EQ(m->voices[2].volume, 50);
}

TEST_F(ModulePlayer, VoicesHaveFixedSides) {
    for (const char *name : {"pan12", "pan03"}) {
        SCOPED_TRACE(name);
        moduleplayerinfo *m = Load(name);
        std::vector<int16_t> frames = RunTicks(m, 20);
        bool first = std::string(name) == "pan12";
        int heard = 0;
        for (size_t i = 0; i < frames.size(); i += 2) {
            ASSERT_EQ(frames[i + (first ? 1 : 0)], 0) << i;
            heard += frames[i + (first ? 0 : 1)] != 0;
        }
        EXPECT_GT(heard, 900 * 18);
    }
}

TEST_F(ModulePlayer, FilterCommandSwitchesTheLowPass) {
    moduleplayerinfo *m = Load("filter");
    auto power = [](const std::vector<int16_t> &frames) {
        double sum = 0;
        for (size_t i = 0; i < frames.size(); i += 2) sum += double(frames[i]) * frames[i];
        return sum / double(frames.size() / 2);
    };
    RunTicks(m, 7);
    EXPECT_TRUE(m->filteron);
    double filtered = power(RunTicks(m, 43));  // rows 1..6
    RunTicks(m, 49);                           // row 8
    EXPECT_FALSE(m->filteron);
    double open = power(RunTicks(m, 91));  // rows 8..14
    EXPECT_GT(open, 0);
    EXPECT_LT(filtered, open / 20);  // two 4 kHz stages at 16 kHz: well over 13 dB
}

TEST_F(ModulePlayer, SongEndRestartsAtTheFirstPosition) {
    moduleplayerinfo *m = Load("songend");
    RunTicks(m, 1);
    EXPECT_EQ(ModuleSongPosition(m), 1);
    EXPECT_EQ(ModuleRow(m), 0);
    RunTicks(m, 2);
    EXPECT_EQ(ModuleSongPosition(m), 0);
    EXPECT_EQ(ModuleRow(m), 0);
}

TEST_F(ModulePlayer, PendingPositionIsAppliedBeforeTheNextFrames) {
    moduleplayerinfo *m = Load("songend");
    RequestModulePosition(m, 1);
    EXPECT_EQ(ModuleSongPosition(m), 0);
    int16_t frame[2];
    RenderModuleFrames(m, frame, 1);
    EXPECT_EQ(ModuleSongPosition(m), 1);
    EXPECT_EQ(m->pending.load(), 0u);
    RequestModulePosition(m, 2);  // past the song length of 2
    RenderModuleFrames(m, frame, 1);
    EXPECT_EQ(ModuleSongPosition(m), 0);
    RequestModulePosition(m, 0x101);  // low 8 bits
    RenderModuleFrames(m, frame, 1);
    EXPECT_EQ(ModuleSongPosition(m), 1);
}

// Modules that point outside their own tables and data: rendering stays inside them (ASan and UBSan
// watch) and the state stays in range.
TEST_F(ModulePlayer, CraftedModulesStayInBounds) {
    for (const char *name :
         {"songlength255", "jumppast", "looppast", "offsetpast", "funk2", "samplenumbers", "fineslides"}) {
        SCOPED_TRACE(name);
        moduleplayerinfo *m = Load(name);
        EXPECT_LE(m->songlength, 128);
        for (int tick = 1; tick <= 200; tick += 7) {
            RunTicks(m, tick);
            ASSERT_LT(ModuleSongPosition(m), std::max<int>(m->songlength, 1));
            ASSERT_LT(ModuleRow(m), 64);
        }
    }
}

TEST_F(ModulePlayer, CraftedModulesMendedBehaviour) {
    moduleplayerinfo *m = Load("offsetpast");
    RunTicks(m, 2);
    EXPECT_EQ(m->voices[0].position, -1);           // offset past a one-shot sample stops it
    EXPECT_GE(m->voices[1].position, 100 * 16384);  // and lands inside the loop of a looping one
    EXPECT_LT(m->voices[1].position, 200 * 16384);

    m = Load("funk2");
    const std::vector<uint8_t> before = data_;
    RunTicks(m, 200);
    // Only the two loop bytes at the end of the file may change.
    size_t end = data_.size();
    for (size_t i = 0; i + 2 < end; i++)
        ASSERT_EQ(data_[i], before[i]) << i;

    m = Load("samplenumbers");
    RunTicks(m, 1);
    EXPECT_EQ(m->voices[0].sample, 0);
    EXPECT_EQ(m->voices[1].sample, 0);
    EXPECT_EQ(m->voices[0].lastsample, 0);
    RunTicks(m, 13);
    EXPECT_EQ(m->voices[0].sample, 0);

    m = Load("jumppast");
    RunTicks(m, 2);
    EXPECT_EQ(ModuleSongPosition(m), 0);  // B 200 past a song of 2 counts as 0; D still applies
    EXPECT_EQ(ModuleRow(m), 5);
    RunTicks(m, 3);
    EXPECT_EQ(ModuleSongPosition(m), 1);
    RunTicks(m, 4);
    EXPECT_EQ(ModuleSongPosition(m), 0);  // B 255, D 99: position 0, row 0
    EXPECT_EQ(ModuleRow(m), 0);

    m = Load("fineslides");
    RunTicks(m, 64);
    EXPECT_LT(m->voices[0].period, 0);  // fine slides are not clamped
    EXPECT_EQ(m->voices[0].step, 0);    // and a period below 1 holds the voice
    EXPECT_EQ(m->voices[1].period, 856 + 15 * 64);
}

}  // namespace
}  // namespace qv
