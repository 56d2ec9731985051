// The sample and requester tables: a locked sample's sound edited and put back (read through the sound
// library), refused while it plays; requesters answered by the headless platform's queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/audio/engine.h"
#include "media/audio/mixer.h"
#include "media/sound/library/soundlib.h"
#include "platform/headless/nullaudio.h"
#include "platform/headless/requesters.h"
#include "plugins/loader.h"
#include "system/system/library.h"
#include "system/system/requesters.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class HostMediaTables : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        SetAudioSink(&NullAudioSink);
        InitLibrary(InitSoundLibrary);
    }
    void TearDown() override {
        FreeAllSounds(vm);
        FreeSoundLocks();
        FreeObjectTypes();
        FreeCommandTables();
        SetAudioSink(nullptr);
        CallTest::TearDown();
    }
    const audiobaseinfo *audio = static_cast<const audiobaseinfo *>(PluginApiTable.subtables[QVP_AUDIOBASE]);
};

TEST_F(HostMediaTables, AnUndirectLockReplacesTheSamplesDataAtTheUnlock) {
    // Signed 8-bit mono at 11025 Hz.
    const value id = One("CreateSample", {value::Nil(), value::Array({10, -20, 30}), 11025, 0});
    const pluginidinfo pid{0, id.pointer};
    pluginsampleaccess record{};
    void *lock = audio->LockSampleForPlugin(&pid, 0, nullptr, &record);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(record.frames, 3);
    EXPECT_EQ(record.length, 3);
    EXPECT_EQ(record.channels, 1);
    EXPECT_EQ(record.bits, 8);
    EXPECT_EQ(record.frequency, 11025);
    EXPECT_EQ(record.flags, 2u);
    auto *bytes = static_cast<int8_t *>(record.data);
    bytes[0] = -128;
    bytes[1] = 0;
    bytes[2] = 127;
    std::vector<value> before;
    ASSERT_EQ(Call("GetSampleData", {id}, &before), 0);
    EXPECT_DOUBLE_EQ(before[0].fields[0].second.number, 10) << "the copy is not the sample's data";
    audio->UnLockSampleForPlugin(lock);

    std::vector<value> after;
    ASSERT_EQ(Call("GetSampleData", {id}, &after), 0);
    ASSERT_EQ(after[0].fields.size(), 3u);
    EXPECT_DOUBLE_EQ(after[0].fields[0].second.number, -128);
    EXPECT_DOUBLE_EQ(after[0].fields[1].second.number, 0);
    EXPECT_DOUBLE_EQ(after[0].fields[2].second.number, 127);
    // A direct lock sees the new data with the frame count and frequency kept.
    lock = audio->LockSampleForPlugin(&pid, 1, nullptr, &record);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(record.frames, 3);
    EXPECT_EQ(record.frequency, 11025);
    EXPECT_EQ(static_cast<int8_t *>(record.data)[0], -128);
    audio->UnLockSampleForPlugin(lock);

    const pluginidinfo missing{77, nullptr};
    EXPECT_EQ(audio->LockSampleForPlugin(&missing, 1, nullptr, &record), nullptr);
    // Looped, so that its three frames still play when the lock is asked for, however slow the machine.
    ASSERT_EQ(Call("PlaySample", {id, value::Table({{"times", 0}})}), 0);
    EXPECT_EQ(audio->LockSampleForPlugin(&pid, 1, nullptr, &record), nullptr);
}

TEST_F(HostMediaTables, AnUnlockDropsTheCopyOfASampleFreedOrPlayingSinceTheLock) {
    const value id = One("CreateSample", {value::Nil(), value::Array({1, 2}), 11025, 0});
    const pluginidinfo pid{0, id.pointer};
    pluginsampleaccess record{};
    void *lock = audio->LockSampleForPlugin(&pid, 0, nullptr, &record);
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(Call("FreeSample", {id}), 0);
    audio->UnLockSampleForPlugin(lock);  // ASan: nothing of the freed sample is touched, the copy is freed

    // A sample that started playing meanwhile keeps the data it plays.
    const value playing = One("CreateSample", {value::Nil(), value::Array({1, 2}), 11025, 0});
    const pluginidinfo playingid{0, playing.pointer};
    lock = audio->LockSampleForPlugin(&playingid, 0, nullptr, &record);
    ASSERT_NE(lock, nullptr);
    static_cast<int8_t *>(record.data)[0] = 99;
    ASSERT_EQ(Call("PlaySample", {playing, value::Table({{"times", 0}})}), 0);  // still playing at the unlock
    audio->UnLockSampleForPlugin(lock);
    std::vector<value> data;
    ASSERT_EQ(Call("GetSampleData", {playing}, &data), 0);
    EXPECT_DOUBLE_EQ(data[0].fields[0].second.number, 1);
}

// An undirect lock does not hold the sample: script code the plug-in runs may replace it or change its
// length. The copy then goes only where it still fits the sample it was made of; else it is dropped.
TEST_F(HostMediaTables, AnUnlockDropsTheCopyOfASampleReplacedOrResizedSinceTheLock) {
    const struct {
        const char *command;
        std::vector<value> args;
        std::vector<double> kept;
    } cases[] = {
        {"CreateSample", {3, value::Array({9, 8, 7, 6}), 11025}, {9, 8, 7, 6}},
        {"InsertSample", {4, 3, 0}, {5, 6, 1, 2}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("CreateSample", {3, value::Array({1, 2}), 11025}), 0);
        ASSERT_EQ(Call("CreateSample", {4, value::Array({5, 6}), 11025}), 0);
        const pluginidinfo pid{3, nullptr};
        pluginsampleaccess record{};
        void *lock = audio->LockSampleForPlugin(&pid, 0, nullptr, &record);
        ASSERT_NE(lock, nullptr);
        static_cast<int8_t *>(record.data)[0] = 50;
        ASSERT_EQ(Call(c.command, c.args), 0) << c.command;
        audio->UnLockSampleForPlugin(lock);  // ASan: the two-frame copy is not taken for four frames
        std::vector<value> data;
        ASSERT_EQ(Call("GetSampleData", {3}, &data), 0);
        ASSERT_EQ(data[0].fields.size(), c.kept.size()) << c.command;
        for (size_t i = 0; i < c.kept.size(); i++)
            EXPECT_DOUBLE_EQ(data[0].fields[i].second.number, c.kept[i]) << c.command << " " << i;
        ASSERT_EQ(Call("FreeSample", {3}), 0);
        ASSERT_EQ(Call("FreeSample", {4}), 0);
    }
}

// A plug-in that works on a sample's own data may run script code meanwhile: until the unlock the sample is
// neither freed nor replaced, and an undirect lock's copy does not overwrite the data under it.
TEST_F(HostMediaTables, ADirectLockKeepsTheSampleUntilTheUnlock) {
    ASSERT_EQ(Call("CreateSample", {3, value::Array({1, 2}), 11025}), 0);
    ASSERT_EQ(Call("CreateSample", {4, value::Array({5, 6}), 11025}), 0);
    const pluginidinfo pid{3, nullptr};
    pluginsampleaccess record{}, copyrecord{};
    void *lock = audio->LockSampleForPlugin(&pid, 1, nullptr, &record);
    ASSERT_NE(lock, nullptr);
    void *copylock = audio->LockSampleForPlugin(&pid, 0, nullptr, &copyrecord);
    ASSERT_NE(copylock, nullptr);
    static_cast<int8_t *>(copyrecord.data)[0] = 50;
    audio->UnLockSampleForPlugin(copylock);
    const struct {
        const char *command;
        std::vector<value> args;
    } steps[] = {
        {"FreeSample", {3}},    {"CreateSample", {3, value::Array({9}), 11025}},
        {"CopySample", {4, 3}}, {"InsertSample", {4, 3, 0}},
        {"CloseAudio", {}},
    };
    for (const auto &step : steps)
        EXPECT_EQ(Call(step.command, step.args), ERR_LOCKEDOBJ) << step.command;
    static_cast<int8_t *>(record.data)[1] = 7;  // ASan: the data is still the sample's
    audio->UnLockSampleForPlugin(lock);
    std::vector<value> data;
    ASSERT_EQ(Call("GetSampleData", {3}, &data), 0);
    ASSERT_EQ(data[0].fields.size(), 2u);
    EXPECT_DOUBLE_EQ(data[0].fields[0].second.number, 1) << "the copy did not replace data locked in place";
    EXPECT_DOUBLE_EQ(data[0].fields[1].second.number, 7);
    EXPECT_EQ(Call("CopySample", {3, 5}), 0);
    EXPECT_EQ(Call("FreeSample", {3}), 0);
    EXPECT_EQ(Call("FreeSample", {5}), 0);
}

TEST_F(HostMediaTables, RequestersGiveTheChosenButtonFileAndFolder) {
    const auto *requesters =
        static_cast<const requesterbaseinfo *>(PluginApiTable.subtables[QVP_REQUESTERBASE]);
    SetRequesterOps(&HeadlessRequesters);
    headlessanswerinfo button;
    button.choice = 2;
    QueueHeadlessAnswer(button);
    EXPECT_EQ(requesters->SystemRequestForPlugin("T", "Body", "One|Two|Three"), 2);

    headlessanswerinfo file;
    file.text = "/tmp/folder";
    file.names = {"picture.png"};
    QueueHeadlessAnswer(file);
    char buffer[64] = "x";
    EXPECT_EQ(requesters->FileRequestForPlugin("T", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/tmp/folder/picture.png");

    headlessanswerinfo cancelled;
    cancelled.cancelled = 1;
    QueueHeadlessAnswer(cancelled);
    EXPECT_EQ(requesters->FileRequestForPlugin("T", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    QueueHeadlessAnswer(cancelled);
    EXPECT_EQ(requesters->PathRequestForPlugin("T", buffer, sizeof buffer), 0);

    headlessanswerinfo path;
    path.text = "/srv/data";
    QueueHeadlessAnswer(path);
    EXPECT_EQ(requesters->PathRequestForPlugin("T", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/srv/data");

    // A buffer one byte too small for the folder, the separator, the name or the path: nothing is given
    // rather than a cut path naming another file.
    const struct {
        bool file;
        int32_t size;
        int32_t chosen;
    } sizes[] = {{true, 11, 0}, {true, 12, 0}, {true, 23, 0}, {true, 24, 1}, {false, 9, 0}, {false, 10, 1}};
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.size);
        std::strcpy(buffer, "x");
        QueueHeadlessAnswer(c.file ? file : path);
        EXPECT_EQ(c.file ? requesters->FileRequestForPlugin("T", buffer, c.size)
                         : requesters->PathRequestForPlugin("T", buffer, c.size),
                  c.chosen);
        EXPECT_STREQ(buffer, c.chosen ? (c.file ? "/tmp/folder/picture.png" : "/srv/data") : "");
    }
    ResetHeadlessRequesters();
    SetRequesterOps(nullptr);
}

}  // namespace
}  // namespace qv
