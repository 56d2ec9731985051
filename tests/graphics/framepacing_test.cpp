// Frame pacing with a fake clock: how long a frame sleeps, and when the last frame time moves.
#include "graphics/framepacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/drawsettings.h"
#include "graphics/outputselection.h"

namespace qv {
namespace {

// The fake clock: reading it gives the set time; sleeping is recorded and moves the clock on.
uint64_t FakeMicros = 0;
std::vector<int32_t> Sleeps;

void FakeNow(qvos_timeval *tv) {
    tv->seconds = static_cast<uint32_t>(FakeMicros / 1000000);
    tv->microseconds = static_cast<uint32_t>(FakeMicros % 1000000);
}

void FakeSleep(int32_t ms) {
    Sleeps.push_back(ms);
    FakeMicros += static_cast<uint64_t>(ms) * 1000;
}

constexpr frameclockinfo FakeClock = {FakeNow, FakeSleep};

class FramePacing : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFrameClock(&FakeClock);
        FakeMicros = 5000000;
        Sleeps.clear();
        DrawSettings.fpslimit = 60;
        display.state = DISPSTATE_OPEN;
        FakeNow(&display.lastframetime);
    }
    void TearDown() override {
        SetFrameClock(nullptr);
        DrawSettings.fpslimit = 60;
        SetCurrentDisplay(nullptr);
    }
    displayarrayinfo display{};
};

TEST_F(FramePacing, SleepsTheRestOfTheFrame) {
    FakeMicros += 10000;  // 10 ms after the last frame: 16666 - 10000 microseconds is 6 whole ms
    LimitFrameRate(nullptr, &display, 0);
    EXPECT_EQ(Sleeps, std::vector<int32_t>{6});
    EXPECT_EQ(display.lastframetime.seconds, 5u);  // the time after the sleep
    EXPECT_EQ(display.lastframetime.microseconds, 16000u);

    // Across a whole-second boundary the microseconds borrow: 999 ms + 2 ms is 3 ms after.
    display.lastframetime = {7, 999000};
    FakeMicros = 8001000;
    LimitFrameRate(nullptr, &display, 0);
    EXPECT_EQ(Sleeps, (std::vector<int32_t>{6, 14}));

    DrawSettings.fpslimit = 25;  // 40000 microseconds a frame
    FakeNow(&display.lastframetime);
    FakeMicros += 1500;
    LimitFrameRate(nullptr, &display, 0);
    EXPECT_EQ(Sleeps, (std::vector<int32_t>{6, 14, 38}));
}

TEST_F(FramePacing, LateFramesDoNotSleep) {
    for (uint64_t late : {16667u, 500000u, 1000000u, 1010000u, 3600000000u}) {
        FakeNow(&display.lastframetime);
        FakeMicros += late;
        LimitFrameRate(nullptr, &display, 0);
        EXPECT_TRUE(Sleeps.empty()) << late;
        EXPECT_EQ(display.lastframetime.microseconds, FakeMicros % 1000000) << late;
    }
    // A last frame time ahead of the clock (never set by this clock) counts as long ago.
    display.lastframetime = {0xFFFFFFFFu, 0};
    LimitFrameRate(nullptr, &display, 0);
    EXPECT_TRUE(Sleeps.empty());
}

TEST_F(FramePacing, ClosedDisplayOnlyWithForce) {
    display.state = DISPSTATE_CLOSED;
    const qvos_timeval before = display.lastframetime;
    FakeMicros += 1000;
    LimitFrameRate(nullptr, &display, 0);
    EXPECT_TRUE(Sleeps.empty());
    EXPECT_EQ(display.lastframetime.microseconds, before.microseconds);  // not even the time moves

    LimitFrameRate(nullptr, &display, 1);
    EXPECT_EQ(Sleeps, std::vector<int32_t>{15});

    // The current display's refresh wait paces it too.
    display.state = DISPSTATE_OPEN;
    SetCurrentDisplay(&display);
    FakeMicros += 4000;
    WaitCurrentDisplayRefresh(nullptr, 0);
    EXPECT_EQ(Sleeps, (std::vector<int32_t>{15, 12}));
    SetCurrentDisplay(nullptr);
    WaitCurrentDisplayRefresh(nullptr, 0);  // no current display: nothing
    EXPECT_EQ(Sleeps.size(), 2u);
}

}  // namespace
}  // namespace qv
