// The monitor and screen-mode rules on the headless back end's configurable monitors, its screen grabs,
// and the common busy pointer.
#include "platform/headless/screens.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/windows.h"
#include "platform/services/busypointer.h"
#include "platform/services/screenmodes.h"
#include "records/display.h"

namespace qv {
namespace {

const platformopsinfo *Ops() {
    return HeadlessPlatform.ops;
}

class HeadlessScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        const monitornodeinfo two[] = {{nullptr, 0, 0, 1280, 1024}, {nullptr, 1280, 0, 640, 480}};
        SetHeadlessMonitors(two, 2);
        RecordWindowLog(true);
    }
    void TearDown() override {
        ResetHeadlessScreens();
        SetHeadlessMonitors(nullptr, 0);
        RecordWindowLog(false);
    }
    displayarrayinfo display{};
};

TEST_F(HeadlessScreens, BestModeAndItsRestore) {
    SetHeadlessModes({{640, 480, {}}, {1024, 768, {}}, {800, 600, {}}, {1280, 1024, {}}});
    struct {
        int32_t width, height, expectwidth, expectheight;
    } const cases[] = {
        {800, 600, 800, 600},      // the smallest that fits
        {1000, 700, 1024, 768},    // bigger than asked in both directions
        {2000, 2000, 1280, 1024},  // nothing fits: the current mode stays
        {1, 1, 640, 480},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Ops()->SwitchToBestDisplayMode(&display, c.width, c.height, 32, 0), 0);
        screenmodeinfo now = HeadlessCurrentMode(0);
        EXPECT_EQ(now.width, c.expectwidth) << c.width << "x" << c.height;
        EXPECT_EQ(now.height, c.expectheight) << c.width << "x" << c.height;
        // The display is not full screen: each switch saved the mode before it, the restore brings it back.
        ASSERT_EQ(Ops()->RestoreDisplayMode(&display), 0);
        EXPECT_EQ(HeadlessCurrentMode(0).width, 1280);
    }
    // A full-screen display changing its size keeps the desktop's mode for the restore.
    ASSERT_EQ(Ops()->SwitchToBestDisplayMode(&display, 800, 600, 32, 0), 0);
    display.fullscreen = 1;
    ASSERT_EQ(Ops()->SwitchToBestDisplayMode(&display, 1024, 768, 32, 0), 0);
    EXPECT_EQ(HeadlessCurrentMode(0).width, 1024);
    ASSERT_EQ(Ops()->RestoreDisplayMode(&display), 0);
    EXPECT_EQ(HeadlessCurrentMode(0).width, 1280);
    display.fullscreen = 0;
    // A refused switch keeps the saved mode for the restore.
    SetHeadlessSwitchFails(1);
    EXPECT_EQ(Ops()->SwitchToBestDisplayMode(&display, 800, 600, 32, 0), ERR_SCREEN);
    EXPECT_EQ(HeadlessCurrentMode(0).width, 1280);
}

TEST_F(HeadlessScreens, ModesOfOneSizeAreListedOnceAndTheFirstIsUsed) {
    screenmodeinfo modes[] = {{1024, 768, {60}}, {800, 600, {75}}, {800, 600, {60}}, {1024, 768, {75}}};
    EXPECT_EQ(FindBestScreenMode(modes, 4, 800, 600), 1);
    EXPECT_EQ(FindBestScreenMode(modes, 4, 900, 600), 0);
    EXPECT_EQ(FindBestScreenMode(modes, 0, 1, 1), -1);
    SetHeadlessModes(std::vector<screenmodeinfo>(modes, modes + 4));
    const int32_t bound = Ops()->GetMonitorModes(&display, nullptr);
    EXPECT_GE(bound, 2);
    std::vector<screenmodeinfo> list(static_cast<size_t>(bound));
    ASSERT_EQ(Ops()->GetMonitorModes(&display, list.data()), 2);
    EXPECT_EQ(list[0].width, 1024);
    EXPECT_EQ(list[1].width, 800);
    // Without modes of its own a monitor lists its current one only.
    SetHeadlessModes({});
    display.monitor = 1;
    ASSERT_EQ(Ops()->GetMonitorModes(&display, list.data()), 1);
    EXPECT_EQ(list[0].width, 640);
    EXPECT_EQ(list[0].height, 480);
}

TEST_F(HeadlessScreens, AMonitorIndexBeyondTheListIsTheMainMonitor) {
    for (auto [index, expect] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {3, 0}, {-1, 0}, {0, 0}}) {
        display.monitor = index;
        EXPECT_EQ(ResolveMonitorIndex(&display, 2), expect) << index;
    }
    SetHeadlessModes({{640, 480, {}}, {1280, 1024, {}}});
    display.monitor = 3;
    ASSERT_EQ(Ops()->SwitchToBestDisplayMode(&display, 1200, 900, 32, 0), 0);
    EXPECT_EQ(HeadlessCurrentMode(0).width, 1280);
    EXPECT_EQ(HeadlessCurrentMode(1).width, 640);  // untouched
}

TEST_F(HeadlessScreens, FadingInWithoutAReservationDoesNothing) {
    ClearWindowLog();
    Ops()->FadeInDisplay(nullptr, 1);
    EXPECT_TRUE(WindowLog().empty());
}

TEST_F(HeadlessScreens, GrabsReadTheMonitorsPictureInsideItOnly) {
    display.monitor = 1;
    EXPECT_EQ(Ops()->GrabScreenPixels(&display, 1280, 0, 2, 2), nullptr);  // no picture: nothing to read
    std::vector<uint32_t> picture(640 * 480);
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = 0xFF000000u | uint32_t(i);
    SetHeadlessScreenPicture(1, 1280, 0, 640, 480, picture);
    uint32_t *got = Ops()->GrabScreenPixels(&display, 1280 + 10, 20, 3, 2);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[0], picture[20 * 640 + 10]);
    EXPECT_EQ(got[5], picture[21 * 640 + 12]);
    FreeMemory(got);
    // Screen coordinates: a rectangle reaching outside the monitor is refused.
    for (auto [x, y, w, h] : std::vector<std::array<int32_t, 4>>{
             {1279, 0, 2, 2}, {1280 + 639, 0, 2, 1}, {1280, 479, 1, 2}, {1280, -1, 1, 1}, {1280, 0, 0, 1}})
        EXPECT_EQ(Ops()->GrabScreenPixels(&display, x, y, w, h), nullptr)
            << x << "," << y << " " << w << "x" << h;
}

TEST(BusyPointer, IsCentredAndClearAtItsCorners) {
    const uint32_t *p = BusyPointerImage();
    EXPECT_EQ(BUSYPOINTERSIZE, 46);
    EXPECT_EQ(BUSYPOINTERHOT, 23);
    EXPECT_EQ(p[0] >> 24, 0u);
    EXPECT_EQ(p[23 * 46 + 23] >> 24, 0u);  // the hole in the middle
    int32_t opaque = 0;
    for (int32_t i = 0; i < 46 * 46; i++)
        opaque += (p[i] >> 24) != 0;
    EXPECT_GT(opaque, 200);
}

}  // namespace
}  // namespace qv
