// Headless display windows: their buffers, the built-in window drawing operations and the rectangles they
// ask the platform to show.
#include "platform/headless/windows.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "graphics/displaywindow.h"
#include "graphics/drawsettings.h"
#include "graphics/imagescaler.h"
#include "graphics/outputselection.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

using rect = std::array<int32_t, 4>;

std::vector<rect> Presented() {
    std::vector<rect> out;
    for (const presentedrectinfo &r : PresentedRects())
        out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

class HeadlessWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallHeadlessWindows();
        InstallImageScaler();  // as start-up does: auto-scaled blits scale through the image operations
        ASSERT_EQ(OpenHeadlessWindow(&display, 40, 30), 0);
        source = AllocPixelBitMap(8, 8, 0, nullptr);
        FillBitMapRect(source, 0, 0, 8, 8, 0x123456);
        ClearPresentedRects();
    }
    void TearDown() override {
        CloseHeadlessWindow(&display);
        FreePixelBitMap(source);
        SetPlatformWindowOps(nullptr);
        SetImageScalerOps(nullptr);
        DrawSettings.scalemode = SCALEMODE_NONE;
        ClearPresentedRects();
    }
    uint32_t Pixel(int32_t x, int32_t y) { return ReadBitMapPixel(display.windowbitmap, x, y, 0) & 0xFFFFFF; }

    displayarrayinfo display{};
    bitmapinfo *source = nullptr;
};

TEST_F(HeadlessWindow, OpensClearedAndRefusesEmptySizes) {
    EXPECT_EQ(display.state, DISPSTATE_OPEN);
    EXPECT_EQ(display.windowwidth, 40);
    EXPECT_EQ(Pixel(39, 29), 0u);
    EXPECT_EQ(OpenHeadlessWindow(&display, 0, 10), ERR_BADDIMENSIONS);
    ASSERT_EQ(OpenHeadlessWindow(&display, 20, 10), 0);  // the old buffer goes
    EXPECT_EQ(display.windowbitmap->width, 20);
    CloseHeadlessWindow(&display);
    EXPECT_EQ(display.state, DISPSTATE_CLOSED);
    EXPECT_EQ(display.windowbitmap, nullptr);
}

TEST_F(HeadlessWindow, FillsPixelsAndLinesRefreshTheirBoxes) {
    FillDisplayWindowRect(&display, 3, 4, 5, 6, 0xFF00FF);
    PlotDisplayWindowPixel(&display, 20, 21, 0x00FF00);
    DrawDisplayWindowLine(&display, 10, 5, 2, 9, 0x0000FF);
    EXPECT_EQ(Pixel(7, 9), 0xFF00FFu);
    EXPECT_EQ(Pixel(20, 21), 0x00FF00u);
    EXPECT_EQ(Pixel(2, 9), 0x0000FFu);
    EXPECT_EQ(Presented(), (std::vector<rect>{{3, 4, 5, 6}, {20, 21, 1, 1}, {2, 5, 9, 5}}));
}

// A player run switches the log off: refreshes still draw, and the log stays empty.
TEST_F(HeadlessWindow, UnrecordedRefreshesStillDraw) {
    FillDisplayWindowRect(&display, 1, 1, 2, 2, 0xFF00FF);
    RecordPresentedRects(false);
    EXPECT_TRUE(PresentedRects().empty());
    FillDisplayWindowRect(&display, 3, 4, 5, 6, 0x00FF00);
    EXPECT_EQ(Pixel(7, 9), 0x00FF00u);
    EXPECT_TRUE(PresentedRects().empty());
    RecordPresentedRects(true);
    FillDisplayWindowRect(&display, 0, 0, 1, 1, 0x0000FF);
    EXPECT_EQ(Presented(), (std::vector<rect>{{0, 0, 1, 1}}));
}

TEST_F(HeadlessWindow, ClosedDisplayDrawsNothing) {
    display.state = DISPSTATE_CLOSED;
    BltToDisplayWindow(source, 0, 0, &display, 0, 0, 8, 8, 0, 0, 0);
    FillDisplayWindowRect(&display, 0, 0, 5, 5, 0xFFFFFF);
    DrawDisplayWindowLine(&display, 0, 0, 5, 5, 0xFFFFFF);
    display.state = DISPSTATE_OPEN;
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_TRUE(PresentedRects().empty());
}

TEST_F(HeadlessWindow, BlitUpdateRectangles) {
    // Plain: at the target plus the first pair of offsets; the drawing itself stays at the target.
    display.scaledoffsets[0] = 2, display.scaledoffsets[1] = 3;
    BltToDisplayWindow(source, 0, 0, &display, 10, 10, 8, 8, 0, 0, 0);
    EXPECT_EQ(Pixel(10, 10), 0x123456u);
    // Flag 0x1000 on a scaled display: its scaled size at the offsets.
    display.scaled = 1, display.scaledwidth = 30, display.scaledheight = 20;
    BltToDisplayWindow(source, 0, 0, &display, 10, 10, 8, 8, 0, 0, DISPBLT_SCALEDSIZE);
    // Layer scaling with a scaled size given: that size at the offsets.
    DrawSettings.scalemode = SCALEMODE_LAYER;
    BltToDisplayWindow(source, 0, 0, &display, 10, 10, 8, 8, 12, 14, 0);
    // Flag 0x2000: any offset shows the whole window ...
    BltToDisplayWindow(source, 0, 0, &display, 10, 10, 8, 8, 0, 0, DISPBLT_WHOLEWINDOW);
    // ... and without offsets the rectangle itself.
    display.scaledoffsets[0] = display.scaledoffsets[1] = 0;
    BltToDisplayWindow(source, 0, 0, &display, 10, 10, 8, 8, 0, 0, DISPBLT_WHOLEWINDOW);
    // A blit past the window's edge is cut to the window.
    BltToDisplayWindow(source, 0, 0, &display, 36, -2, 8, 8, 0, 0, 0);
    EXPECT_EQ(Pixel(39, 5), 0x123456u);
    EXPECT_EQ(
        Presented(),
        (std::vector<rect>{
            {12, 13, 8, 8}, {2, 3, 30, 20}, {2, 3, 12, 14}, {0, 0, 40, 30}, {10, 10, 8, 8}, {36, 0, 4, 6}}));
}

// A lent bitmap of the window's size is shown without a copy: the window's pixels are its own until a
// newer one comes, anything else is drawn (the picture then stays shown under it) or the window goes, and
// each ends the loan by giving the bitmap back with its pixels as they were.
std::vector<bitmapinfo *> GivenBack;
void GiveBack(void *, bitmapinfo *bitmap) {
    GivenBack.push_back(bitmap);
}

TEST_F(HeadlessWindow, ALentPictureIsShownUntilSomethingElseIsDrawnOrTheWindowGoes) {
    GivenBack.clear();
    bitmapinfo *first = AllocPixelBitMap(40, 30, 0, nullptr), *second = AllocPixelBitMap(40, 30, 0, nullptr);
    FillBitMapRect(first, 0, 0, 40, 30, 0x111111);
    FillBitMapRect(second, 0, 0, 40, 30, 0x222222);
    int lender = 0;
    ASSERT_TRUE(PresentLentBitMap(&display, first, 0, 0, GiveBack, &lender));
    EXPECT_EQ(Pixel(39, 29), 0x111111u);
    EXPECT_TRUE(GivenBack.empty());
    ASSERT_TRUE(PresentLentBitMap(&display, second, 0, 0, GiveBack, &lender));
    EXPECT_EQ(Pixel(0, 0), 0x222222u);
    EXPECT_EQ(GivenBack, std::vector<bitmapinfo *>{first});
    EXPECT_EQ(ReadBitMapPixel(first, 39, 29, 0) & 0xFFFFFF, 0x111111u);
    FillDisplayWindowRect(&display, 0, 0, 2, 2, 0xFF00FF);
    EXPECT_EQ(GivenBack, (std::vector<bitmapinfo *>{first, second}));
    EXPECT_EQ(Pixel(0, 0), 0xFF00FFu);
    EXPECT_EQ(Pixel(39, 29), 0x222222u);
    EXPECT_EQ(ReadBitMapPixel(second, 0, 0, 0) & 0xFFFFFF, 0x222222u);
    EXPECT_EQ(Presented(), (std::vector<rect>{{0, 0, 40, 30}, {0, 0, 40, 30}, {0, 0, 2, 2}}));
    // Not at the origin, another size, letterbox margins: a copy is drawn instead.
    EXPECT_FALSE(PresentLentBitMap(&display, first, 1, 0, GiveBack, &lender));
    EXPECT_FALSE(PresentLentBitMap(&display, source, 0, 0, GiveBack, &lender));
    display.scaledoffsets[2] = 4;
    EXPECT_FALSE(PresentLentBitMap(&display, first, 0, 0, GiveBack, &lender));
    display.scaledoffsets[2] = 0;
    // The lender ends its loans: the picture stays shown.
    ASSERT_TRUE(PresentLentBitMap(&display, first, 0, 0, GiveBack, &lender));
    EndWindowLoansOf(&lender);
    EXPECT_EQ(GivenBack.back(), first);
    EXPECT_EQ(Pixel(5, 5), 0x111111u);
    // The window goes while it shows one: the bitmap comes back whole.
    ASSERT_TRUE(PresentLentBitMap(&display, second, 0, 0, GiveBack, &lender));
    CloseHeadlessWindow(&display);
    EXPECT_EQ(GivenBack.size(), 4u);
    EXPECT_EQ(GivenBack.back(), second);
    EXPECT_EQ(ReadBitMapPixel(second, 0, 0, 0) & 0xFFFFFF, 0x222222u);
    FreePixelBitMap(first);
    FreePixelBitMap(second);
}

TEST_F(HeadlessWindow, AutoScaleScalesOntoTheWindow) {
    DrawSettings.scalemode = SCALEMODE_AUTO;
    WriteBitMapPixel(source, 7, 7, 0xFFFFFF, 0);
    BltToDisplayWindow(source, 0, 0, &display, 0, 0, 8, 8, 32, 24, 0);
    EXPECT_EQ(Pixel(0, 0), 0x123456u);
    EXPECT_EQ(Pixel(31, 23), 0xFFFFFFu);
    EXPECT_EQ(Pixel(27, 20), 0x123456u);
    EXPECT_EQ(Pixel(35, 25), 0u);  // beyond the scaled size
    EXPECT_EQ(Presented(), (std::vector<rect>{{0, 0, 32, 24}}));
}

TEST_F(HeadlessWindow, WithoutPlatformOperationsNothingIsShown) {
    SetPlatformWindowOps(nullptr);
    FillDisplayWindowRect(&display, 0, 0, 2, 2, 0xFFFFFF);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);  // still drawn into the buffer
    EXPECT_TRUE(PresentedRects().empty());
    // The hardware-buffer hooks do nothing and leave clearing to the caller.
    BltToHardwareBuffer(source, 0, 0, &display, 0, 0, 8, 8);
    EXPECT_EQ(Pixel(4, 4), 0u);
    EXPECT_EQ(ClearHardwareBuffer(&display, 0xFFFFFF), 0);
}

}  // namespace
}  // namespace qv
