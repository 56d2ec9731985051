// The drawing pass as the headless back end renders it into view images in device pixels, exact to the
// pixel: letterbox margins, dirty rectangles, live resizes, device scaling, shapes and backing factors;
// and the window happenings its test API makes.
#include "platform/headless/views.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/bitmap.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "kernel/eventqueue.h"
#include "platform/headless/windows.h"
#include "platform/shell/pump.h"
#include "platform/shell/viewdrawing.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"
#include "tests/platform/headless/headlessdisplay.h"
#include "tests/platform/queuedevents.h"

namespace qv {
namespace {

constexpr uint32_t BLACK = 0xFF000000, RED = 0xFFFF0000, BLUE = 0xFF0000FF;
constexpr uint32_t KEEPPROPORTIONS = 0x8000, NATIVEUNITS = 0x80000000;

class HeadlessViewTest : public HeadlessDisplayTest {
  protected:
    // Opens the window of width x height units and fills its bitmap with the colours, row by row.
    void Open(int32_t width, int32_t height, uint32_t flags, const std::vector<uint32_t> &picture, int32_t pw,
              bitmapinfo *mask = nullptr) {
        d.width = width, d.height = height, d.flags = flags;
        ASSERT_EQ(HeadlessPlatform.ops->CreateDisplayWindow(&d, 1, mask, nullptr), 0);
        for (size_t i = 0; i < picture.size(); i++)
            WriteBitMapPixel(d.windowbitmap, int32_t(i % pw), int32_t(i / pw), picture[i] & 0xFFFFFF, 0);
        DrawHeadlessViews();
    }
    std::vector<uint32_t> Row(int32_t y) {
        const headlessviewinfo *v = HeadlessView(&d);
        return {v->pixels.begin() + int64_t{y} * v->pixelwidth,
                v->pixels.begin() + int64_t{y + 1} * v->pixelwidth};
    }
};

// The window bitmap shows 1:1 at the letterbox offset; the margins are black.
TEST_F(HeadlessViewTest, LetterboxMarginsAreBlack) {
    d.scaled = 1, d.scaledwidth = 2, d.scaledheight = 1;
    d.scaledoffsets[0] = 1, d.scaledoffsets[2] = 2;
    Open(5, 1, KEEPPROPORTIONS, {RED, BLUE}, 2);
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{BLACK, RED, BLUE, BLACK, BLACK}));
}

// An auto-scaled picture is kept at its own size and scaled to the scale size as it is shown, between its
// margins; a refresh of one picture pixel redraws what its scaled copy covers.
TEST_F(HeadlessViewTest, AutoScaledPictureIsScaledWhenShown) {
    d.scaled = 1, d.scaledwidth = 4, d.scaledheight = 2;
    d.scaledoffsets[0] = 1, d.scaledoffsets[2] = 1;
    Open(6, 2, KEEPPROPORTIONS, {}, 2);
    ASSERT_EQ(OpenBackingBitmap(&d, 2, 1), 0);  // the BGPic's size
    WriteBitMapPixel(d.windowbitmap, 0, 0, RED & 0xFFFFFF, 0);
    WriteBitMapPixel(d.windowbitmap, 1, 0, BLUE & 0xFFFFFF, 0);
    InvalidateHeadlessView(&d, 0, 0, 6, 2);
    std::vector<uint32_t> expected = {BLACK, RED, RED, BLUE, BLUE, BLACK};
    EXPECT_EQ(Row(0), expected);
    EXPECT_EQ(Row(1), expected);
    auto &pixels = const_cast<headlessviewinfo *>(HeadlessView(&d))->pixels;
    std::fill(pixels.begin(), pixels.end(), 0x12345678u);
    WriteBitMapPixel(d.windowbitmap, 1, 0, RED & 0xFFFFFF, 0);
    RefreshLayerContents(&d, 2, 0, 1, 1);
    DrawHeadlessViews();
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{0x12345678, RED, RED, RED, RED, 0x12345678}));
}

// Live resize with "keepproportions": equal bars, the odd pixel to the right; the picture scales nearest.
TEST_F(HeadlessViewTest, LiveResizeKeepsProportionsWithTheOddPixelRight) {
    Open(2, 1, KEEPPROPORTIONS, {RED, BLUE}, 2);
    MakeHeadlessHappening(&d, HAPPENING_RESIZE, 9, 2);
    DrawHeadlessViews();
    std::vector<uint32_t> expected = {BLACK, BLACK, RED, RED, BLUE, BLUE, BLACK, BLACK, BLACK};
    EXPECT_EQ(Row(0), expected);
    EXPECT_EQ(Row(1), expected);
    // Without it the picture stretches over the whole view.
    d.flags = 0;
    InvalidateHeadlessView(&d, 0, 0, 9, 2);
    DrawHeadlessViews();
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{RED, RED, RED, RED, BLUE, BLUE, BLUE, BLUE, BLUE}));
    // "noliveresize": the picture as it was, on black.
    d.flags = 0x20000;
    InvalidateHeadlessView(&d, 0, 0, 9, 2);
    DrawHeadlessViews();
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{RED, BLUE, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK}));
    EXPECT_EQ(Row(1), std::vector<uint32_t>(9, BLACK));
}

TEST_F(HeadlessViewTest, DirtyRectangleInAMarginDrawsOnlyBlack) {
    d.scaled = 1, d.scaledwidth = 2, d.scaledheight = 1;
    d.scaledoffsets[0] = 2, d.scaledoffsets[2] = 2;
    Open(6, 1, 0, {RED, BLUE}, 2);
    auto &pixels = const_cast<headlessviewinfo *>(HeadlessView(&d))->pixels;
    std::fill(pixels.begin(), pixels.end(), 0x12345678u);
    InvalidateHeadlessView(&d, 4, 0, 2, 1);
    DrawHeadlessViews();
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{0x12345678, 0x12345678, 0x12345678, 0x12345678, BLACK, BLACK}));
    // A refresh from the graphics core (window units) redraws the picture it names.
    RefreshLayerContents(&d, 2, 0, 1, 1);
    DrawHeadlessViews();
    EXPECT_EQ(Row(0)[2], RED);
    EXPECT_EQ(Row(0)[3], 0x12345678u);
}

// An auto-scaled display with "nativeunits" on a double-density screen: the device scales by 2, nearest
// without "smoothscale" (the scale size itself is the graphics core's, already in the window bitmap).
TEST_F(HeadlessViewTest, DeviceScalingFollowsSmoothScale) {
    SetHeadlessBackingFactor(2);
    d.scaled = 1, d.scaledwidth = 2, d.scaledheight = 1;
    Open(2, 1, NATIVEUNITS, {RED, BLUE}, 2);
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{RED, RED, BLUE, BLUE}));
    d.smoothscale = 1;
    InvalidateHeadlessView(&d, 0, 0, 2, 1);
    DrawHeadlessViews();
    std::vector<uint32_t> row = Row(0);
    EXPECT_EQ(row[0], RED);
    EXPECT_EQ(row[3], BLUE);
    EXPECT_EQ(row[1], 0xFFBF0040u) << "bilinear: a quarter of the way to blue";
}

// Nothing draws a view until it is read: a refresh only marks it, the pump leaves it, the read draws it.
TEST_F(HeadlessViewTest, ViewIsDrawnWhenRead) {
    Open(2, 1, 0, {RED, BLUE}, 2);
    WriteBitMapPixel(d.windowbitmap, 0, 0, BLUE & 0xFFFFFF, 0);
    RefreshLayerContents(&d, 0, 0, 1, 1);
    HeadlessPlatform.ops->PumpPlatformEvents();
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{BLUE, BLUE}));
}

// A view takes its memory when first read, not at open or resize: most headless views are never looked at.
TEST_F(HeadlessViewTest, ViewHoldsNoPixelsUntilRead) {
    d.width = 3, d.height = 2;
    ASSERT_EQ(HeadlessPlatform.ops->CreateDisplayWindow(&d, 1, nullptr, nullptr), 0);
    const auto *held = static_cast<const headlessviewinfo *>(WindowRecord(&d)->backend);
    HeadlessPlatform.ops->PumpPlatformEvents();
    EXPECT_TRUE(held->pixels.empty());
    WriteBitMapPixel(d.windowbitmap, 2, 1, RED & 0xFFFFFF, 0);
    EXPECT_EQ(Row(1), (std::vector<uint32_t>{BLACK, BLACK, RED}));
    MakeHeadlessHappening(&d, HAPPENING_RESIZE, 4, 1);
    EXPECT_TRUE(held->pixels.empty());
    EXPECT_EQ(HeadlessView(&d)->pixels.size(), 4u);
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{BLACK, BLACK, BLACK, RED})) << "the lower row, stretched";
}

TEST_F(HeadlessViewTest, TransparentWindowTakesItsShapesAlpha) {
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 3, 1, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    const uint8_t coverage[3] = {255, 0, 1};
    CopyGlyphMaskToBits(coverage, 0, 0, mask, 0, 0, 3, 1, 3);  // coverage 1 sets a bit like 255
    Open(3, 1, 0, {RED, BLUE, RED}, 3, mask);
    FreeMaskBitMap(mask);
    EXPECT_EQ(Row(0), (std::vector<uint32_t>{RED, BLUE & 0xFFFFFF, RED}));
}

TEST_F(HeadlessViewTest, GlyphCoverageCopies) {
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 16, 1, 1, nullptr, 0);
    bitmapinfo *alpha = AllocAlphaBitMap(4, 1, 1, nullptr, 0);
    const uint8_t coverage[4] = {0, 1, 255, 0};
    CopyGlyphMaskToBits(coverage, 0, 0, mask, 6, 0, 4, 1, 4);
    CopyGlyphMaskToAlpha(coverage, 1, 0, alpha, 0, 0, 3, 1, 4);
    bitmaplockinfo m{}, a{};
    ASSERT_TRUE(LockBitMapPixels(mask, LOCKF_READ, &m));
    ASSERT_TRUE(LockBitMapPixels(alpha, LOCKF_READ, &a));
    auto *bits = static_cast<uint8_t *>(m.pixels);
    EXPECT_EQ(bits[0], 0x01);  // column 7
    EXPECT_EQ(bits[1], 0x80);  // column 8
    auto *bytes = static_cast<uint8_t *>(a.pixels);
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{1, 255, 0, 0}));
    UnlockBitMapPixels(&m);
    UnlockBitMapPixels(&a);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
}

TEST_F(HeadlessViewTest, BackingFactorTwoHalvesTheWindowUnlessNativeUnits) {
    SetHeadlessBackingFactor(2);
    Open(640, 480, 0, {}, 1);
    EXPECT_EQ(HeadlessView(&d)->pointwidth, 320);
    EXPECT_EQ(HeadlessView(&d)->pointheight, 240);
    EXPECT_EQ(HeadlessView(&d)->pixelwidth, 640);
    HeadlessPlatform.ops->DestroyDisplayWindow(&d);
    Open(640, 480, NATIVEUNITS, {}, 1);
    EXPECT_EQ(HeadlessView(&d)->pointwidth, 640);
    EXPECT_EQ(HeadlessView(&d)->pointheight, 480);
    EXPECT_EQ(HeadlessView(&d)->pixelwidth, 1280);
}

TEST_F(HeadlessViewTest, HappeningsUpdateTheRecordAndPostEvents) {
    SetHeadlessBackingFactor(2);
    Open(200, 100, 0, {}, 1);
    MakeHeadlessHappening(&d, HAPPENING_MOVE, 30, 40);
    EXPECT_EQ(d.x, 60);
    EXPECT_EQ(d.y, 80);
    MakeHeadlessHappening(&d, HAPPENING_RESIZE, 150, 60);
    EXPECT_EQ(d.width, 300);
    EXPECT_EQ(d.height, 120);
    EXPECT_EQ(WindowRecord(&d)->resizepending, 1);
    MakeHeadlessHappening(&d, HAPPENING_CLOSE);
    EXPECT_EQ(WindowRecord(&d)->closerequested, 1);
    MakeHeadlessHappening(&d, HAPPENING_MINIMISE);
    MakeHeadlessHappening(&d, HAPPENING_RESTORE);
    MakeHeadlessHappening(&d, HAPPENING_FOCUSOUT);
    MakeHeadlessHappening(&d, HAPPENING_FOCUSIN);
    EXPECT_EQ(QueuedEventTypes(), (std::vector<int32_t>{4, 5, 7, 9, 10, 6, 8}));
}

}  // namespace
}  // namespace qv
