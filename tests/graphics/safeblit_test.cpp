// The safe blit and presentation on the headless back end: clipping, clip regions, sprites, the selected
// outputs, the placeholder display, scaling, and the rectangles presented on screen.
#include "graphics/safeblit.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/imagescaler.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "platform/headless/windows.h"
#include "scene/sceneops.h"

namespace qv {
namespace {

constexpr uint32_t kBackground = 0x202020;
constexpr uint32_t kPicture = 0x00A0A0;

// Every source pixel has a colour of its own.
uint32_t SourceColour(int32_t x, int32_t y) {
    return 0x800000u | uint32_t(x) << 8 | uint32_t(y);
}

uint32_t Pixel(bitmapinfo *b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF;
}

// Where the rectangle of the bitmap, and only there, shows the source from (sx, sy); elsewhere outside.
void ExpectRect(bitmapinfo *b, int32_t tx, int32_t ty, int32_t w, int32_t h, int32_t sx, int32_t sy,
                uint32_t outside, const char *what) {
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            bool in = x >= tx && x < tx + w && y >= ty && y < ty + h;
            uint32_t want = in ? SourceColour(sx + x - tx, sy + y - ty) : outside;
            ASSERT_EQ(Pixel(b, x, y), want) << what << " at " << x << "," << y;
        }
    }
}

std::vector<std::array<int32_t, 4>> Presented() {
    std::vector<std::array<int32_t, 4>> out;
    for (const presentedrectinfo &r : PresentedRects())
        out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

void FreeAny(bitmapinfo *b) {
    if (b->kind == BITMAP_MASK) {
        FreeMaskBitMap(b);
    } else if (b->kind == BITMAP_ALPHA) {
        FreeAlphaBitMap(b);
    } else {
        FreePixelBitMap(b);
    }
}

class SafeBlit : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallHeadlessWindows();
        InstallSceneOps();
        ASSERT_EQ(AllocSafeBltState(), 0);
        displaybitmap = NewFilled(64, 48, kPicture);
        second = NewFilled(64, 48, kBackground);
        source = NewFilled(16, 16, 0);
        for (int32_t y = 0; y < 16; y++)
            for (int32_t x = 0; x < 16; x++)
                WriteBitMapPixel(source, x, y, SourceColour(x, y), 0);
        output.width = 64, output.height = 48;
        output.bitmap = displaybitmap;
        display.outputkind = OUTPUT_DISPLAY;
        display.displaybitmap = displaybitmap;
        display.seconddisplaybitmap = second;
        display.shownbgpic = &output;
        ASSERT_EQ(OpenHeadlessWindow(&display, 64, 48), 0);
        FillBitMapRect(display.windowbitmap, 0, 0, 64, 48, kBackground);
        SetCurrentDisplay(&display);
        SetCurrentOutput(&output);
        InstallBGPicStore();  // the sprites of the output
        ClearPresentedRects();
    }
    void TearDown() override {
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        CloseHeadlessWindow(&display);
        for (bitmapinfo *b : owned)
            FreeAny(b);
        owned.clear();
        FreeSafeBltState();
        SetPlatformWindowOps(nullptr);
        SetPictureStoreOps(nullptr);
        DrawSettings = {60, MASKVISIBLE, 128, SCALEMODE_NONE};
        OutputSelection = {SELMODE_NORMAL, 0};
        VideoRecording = nullptr;
        ClearPresentedRects();
    }

    bitmapinfo *NewFilled(int32_t w, int32_t h, uint32_t colour) {
        bitmapinfo *b = AllocPixelBitMap(w, h, 0, nullptr);
        FillBitMapRect(b, 0, 0, w, h, colour);
        owned.push_back(b);
        return b;
    }
    bitmapinfo *NewMask(int32_t w, int32_t h) {
        bitmapinfo *b = AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0);
        owned.push_back(b);
        return b;
    }
    bitmapinfo *NewAlpha(int32_t w, int32_t h) {
        bitmapinfo *b = AllocAlphaBitMap(w, h, 1, nullptr, 0);
        owned.push_back(b);
        return b;
    }
    // A blit of the whole 16 x 16 source to (tx, ty) with the display's 64 x 48 limits.
    void Blit(int32_t tx, int32_t ty, int32_t flags, bitmapinfo *target = nullptr,
              const clipregioninfo *region = nullptr, bitmapinfo *mask = nullptr, bitmapinfo *alpha = nullptr,
              int32_t sx = 0) {
        SafeBlt(nullptr, source, sx, 0, target, tx, ty, 16, 16, 16, 16, 64, 48, flags, mask, alpha, region);
    }
    bitmapinfo *Window() { return display.windowbitmap; }

    std::vector<bitmapinfo *> owned;
    bitmapinfo *displaybitmap = nullptr, *second = nullptr, *source = nullptr;
    bgpicinfo output{};
    displayarrayinfo display{};
};

TEST_F(SafeBlit, NegativeTargetClipsAColumnAndNegativeSourceDrawsNothing) {
    Blit(-1, 5, 0);
    ExpectRect(Window(), 0, 5, 15, 16, 1, 0, kBackground, "x = -1");
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{0, 5, 15, 16}}));

    ClearPresentedRects();
    FillBitMapRect(Window(), 0, 0, 64, 48, kBackground);
    Blit(10, 10, 0, nullptr, nullptr, nullptr, nullptr, -1);
    ExpectRect(Window(), 0, 0, 0, 0, 0, 0, kBackground, "sx = -1");
    EXPECT_TRUE(PresentedRects().empty());
}

// A rectangle that fits exactly is drawn as it is; one pixel past a source or target limit (the caller's
// or the bitmap's) is cut there.
TEST_F(SafeBlit, RightAndBottomEdgesOfSourceAndTargetLimits) {
    struct edgecase {
        int32_t sx, tx, ty, targetwidth;
        std::array<int32_t, 4> drawn;  // x, y, width, height on the window
    };
    const edgecase cases[] = {
        {0, 48, 32, 64, {48, 32, 16, 16}},  // touches the window's right and bottom edges
        {0, 49, 32, 64, {49, 32, 15, 16}},  // one column past the right edge
        {0, 48, 33, 64, {48, 33, 16, 15}},  // one row past the bottom edge
        {1, 10, 10, 64, {10, 10, 15, 16}},  // one column past the source's right edge
        {0, 30, 10, 40, {30, 10, 10, 16}},  // the caller's limit, narrower than the window
        {0, 24, 10, 40, {24, 10, 16, 16}},  // touching that limit
    };
    for (const edgecase &c : cases) {
        SCOPED_TRACE(testing::Message() << "sx " << c.sx << " at " << c.tx << "," << c.ty);
        ClearPresentedRects();
        FillBitMapRect(Window(), 0, 0, 64, 48, kBackground);
        SafeBlt(nullptr, source, c.sx, 0, nullptr, c.tx, c.ty, 16, 16, 16, 16, c.targetwidth, 48,
                SAFEBLT_DISPLAYBITMAP, nullptr, nullptr, nullptr);
        const auto &d = c.drawn;
        ExpectRect(Window(), d[0], d[1], d[2], d[3], c.sx, 0, kBackground, "window");
        EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{d}));
    }
}

TEST_F(SafeBlit, ClipRegionLimitsAndOutsideDrawsNothing) {
    clipregioninfo region{};
    region.x = 40, region.y = 30, region.width = 10, region.height = 10;
    Blit(0, 0, 0, nullptr, &region);
    ExpectRect(Window(), 0, 0, 0, 0, 0, 0, kBackground, "outside the region");
    EXPECT_TRUE(PresentedRects().empty());

    Blit(35, 25, 0, nullptr, &region);
    ExpectRect(Window(), 40, 30, 10, 10, 5, 5, kBackground, "inside the region");
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{40, 30, 10, 10}}));

    ClearPresentedRects();
    FillBitMapRect(Window(), 0, 0, 64, 48, kBackground);
    Blit(0, 0, SAFEBLT_NOCLIPREGION, nullptr, &region);  // flag 1 ignores the region
    ExpectRect(Window(), 0, 0, 16, 16, 0, 0, kBackground, "region ignored");
}

TEST_F(SafeBlit, DisplayBitmapIsPresentedUnlessSuppressed) {
    Blit(4, 4, SAFEBLT_DISPLAYBITMAP | SAFEBLT_NOPRESENT);
    ExpectRect(displaybitmap, 4, 4, 16, 16, 0, 0, kPicture, "display bitmap");
    ExpectRect(Window(), 0, 0, 0, 0, 0, 0, kBackground, "not presented");
    EXPECT_TRUE(PresentedRects().empty());

    Blit(20, 8, SAFEBLT_DISPLAYBITMAP);
    EXPECT_EQ(Pixel(Window(), 20, 8), SourceColour(0, 0));
    EXPECT_EQ(Pixel(Window(), 4, 4), kBackground);  // the unpresented drawing stays off screen
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{20, 8, 16, 16}}));

    // With layers off, flag 4 draws into the display bitmap too; refresh batching holds the presentation.
    ClearPresentedRects();
    display.refreshbatching = 1;
    Blit(40, 30, SAFEBLT_DISPLAYFIRST);
    EXPECT_EQ(Pixel(displaybitmap, 40, 30), SourceColour(0, 0));
    EXPECT_TRUE(PresentedRects().empty());
    PresentBitMapRect(displaybitmap, 40, 30, &display, 40, 30, 16, 16, PRESENT_INBATCH);
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{40, 30, 16, 16}}));
}

TEST_F(SafeBlit, OversizedClipRegionStaysInsideAShrunkTarget) {
    bitmapinfo *small = NewFilled(20, 10, kBackground);
    clipregioninfo region{};
    region.width = 500, region.height = 500;
    // The caller's limits are stale: the region and the limits both reach past the 20 x 10 target.
    SafeBlt(nullptr, source, 0, 0, small, 12, 4, 16, 16, 16, 16, 500, 500, 0, nullptr, nullptr, &region);
    ExpectRect(small, 12, 4, 8, 6, 0, 0, kBackground, "plain region");

    // A shaped region as large: its plane is built for the in-bounds part only.
    FillBitMapRect(small, 0, 0, 20, 10, kBackground);
    region.mask = NewMask(500, 500);
    FillMaskRect(region.mask, 0, 0, 500, 500, MASKVISIBLE);
    region.maskbytesperrow = static_cast<int32_t>(QueryBitMapAttr(region.mask, BMATTR_BYTESPERROW));
    SafeBlt(nullptr, source, 0, 0, small, 12, 4, 16, 16, 16, 16, 500, 500, 0, nullptr, nullptr, &region);
    ExpectRect(small, 12, 4, 8, 6, 0, 0, kBackground, "shaped region");
}

TEST_F(SafeBlit, ShapedClipRegionCutsTheSourceMaskAndAlpha) {
    bitmapinfo *target = NewFilled(32, 32, kBackground);
    clipregioninfo region{};
    region.x = 8, region.y = 8, region.width = 16, region.height = 16;
    region.mask = NewMask(16, 16);
    FillMaskRect(region.mask, 0, 0, 8, 16, MASKVISIBLE);  // its left half
    auto shown = [&](int32_t x, int32_t y) { return Pixel(target, x, y) != kBackground; };

    SafeBlt(nullptr, source, 0, 0, target, 8, 8, 16, 16, 16, 16, 32, 32, 0, nullptr, nullptr, &region);
    for (int32_t x = 0; x < 32; x++)
        EXPECT_EQ(shown(x, 12), x >= 8 && x < 16) << x;

    // With a source mask only where both are set: the source mask keeps its top half.
    FillBitMapRect(target, 0, 0, 32, 32, kBackground);
    bitmapinfo *mask = NewMask(16, 16);
    FillMaskRect(mask, 0, 0, 16, 8, MASKVISIBLE);
    SafeBlt(nullptr, source, 0, 0, target, 8, 8, 16, 16, 16, 16, 32, 32, 0, mask, nullptr, &region);
    EXPECT_TRUE(shown(9, 9));
    EXPECT_FALSE(shown(9, 20));
    EXPECT_FALSE(shown(20, 9));

    // With a source alpha plane: fully opaque where the clip bit is set, untouched elsewhere.
    FillBitMapRect(target, 0, 0, 32, 32, kBackground);
    bitmapinfo *alpha = NewAlpha(16, 16);
    FillAlphaRect(alpha, 0, 0, 16, 16, 255);
    SafeBlt(nullptr, source, 0, 0, target, 8, 8, 16, 16, 16, 16, 32, 32, 0, nullptr, alpha, &region);
    EXPECT_EQ(Pixel(target, 9, 20), SourceColour(1, 12));
    EXPECT_EQ(Pixel(target, 20, 9), kBackground);
    EXPECT_EQ(GetPlane(alpha).pixels[0], 255);  // the source's own plane is left as it was
}

TEST_F(SafeBlit, SpritesStayAboveTheDrawing) {
    bitmapinfo *image = NewFilled(4, 4, 0xFF0000);
    spriteentryinfo sprite{nullptr, 8, 8, 4, 4, image};
    output.sprites = &sprite;
    Blit(0, 0, 0);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) {
            bool under = x >= 8 && x < 12 && y >= 8 && y < 12;
            ASSERT_EQ(Pixel(Window(), x, y), under ? 0xFF0000 : SourceColour(x, y)) << x << "," << y;
        }
    EXPECT_EQ(Pixel(displaybitmap, 0, 0), kPicture);  // composed aside, the display bitmap keeps its picture
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{0, 0, 16, 16}}));

    // Flag 0x20: composed, not shown.
    ClearPresentedRects();
    FillBitMapRect(Window(), 0, 0, 64, 48, kBackground);
    Blit(0, 0, SAFEBLT_NOPRESENT);
    EXPECT_EQ(Pixel(Window(), 0, 0), kBackground);
    EXPECT_TRUE(PresentedRects().empty());

    // Flag 4: drawn into the display bitmap, then recomposed with the sprite for the screen.
    Blit(0, 0, SAFEBLT_DISPLAYFIRST);
    EXPECT_EQ(Pixel(displaybitmap, 9, 9), SourceColour(9, 9));
    EXPECT_EQ(Pixel(Window(), 9, 9), 0xFF0000u);
    EXPECT_EQ(Pixel(Window(), 1, 1), SourceColour(1, 1));

    // UpdateDisplayRect recomposes a rectangle under a sprite too, clipped at the output's edge.
    FillBitMapRect(Window(), 0, 0, 64, 48, kBackground);
    ClearPresentedRects();
    UpdateDisplayRect(nullptr, -4, 6, &display, -4, 6, 14, 4);
    EXPECT_EQ(Pixel(Window(), 9, 8), 0xFF0000u);
    EXPECT_EQ(Pixel(Window(), 2, 8), SourceColour(2, 8));
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{0, 6, 10, 4}}));
}

TEST_F(SafeBlit, SelectedOutputsFollowTheDrawing) {
    bitmapinfo *selectedalpha = NewAlpha(64, 48);
    bitmapinfo *selectedmask = NewMask(64, 48);
    display.selectedalpha = selectedalpha;
    display.selectedmask = selectedmask;
    bitmapinfo *alpha = NewAlpha(16, 16);
    planeinfo a = GetPlane(alpha);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            a.pixels[y * a.bytesperrow + x] = static_cast<uint8_t>(x * 16 + y);
    a.pixels[0] = 255;
    planeinfo s = GetPlane(selectedalpha);
    auto selected = [&](int32_t x, int32_t y) { return s.pixels[y * s.bytesperrow + x]; };

    // Intensity -1 (VANILLACOPY) with alpha-combine mode 0 copies the alpha values unchanged.
    DrawSettings.alphaintensity = VANILLACOPY;
    Blit(10, 10, 0, nullptr, nullptr, nullptr, alpha);
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++)
            ASSERT_EQ(selected(10 + x, 10 + y), a.pixels[y * a.bytesperrow + x]);
    EXPECT_EQ(ReadBitMapPixel(selectedmask, 10, 10, 1), 1u);  // alpha 255 sets the mask bit
    EXPECT_EQ(ReadBitMapPixel(selectedmask, 11, 10, 1), 0u);

    // Another intensity is written wherever the source alpha is not 0.
    DrawSettings.alphaintensity = 100;
    Blit(40, 20, 0, nullptr, nullptr, nullptr, alpha);
    EXPECT_EQ(selected(41, 20), 100);
    EXPECT_EQ(selected(40, 21), 100);

    // A plain blit fills the rectangle of both with the intensity and the mask mode.
    Blit(0, 32, 0);
    EXPECT_EQ(selected(5, 40), 100);
    EXPECT_EQ(ReadBitMapPixel(selectedmask, 5, 40, 1), 1u);
}

TEST_F(SafeBlit, PlaceholderDisplayForATargetWithoutADisplay) {
    SetCurrentDisplay(nullptr);
    bitmapinfo *target = NewFilled(16, 16, kBackground);
    Blit(2, 2, SAFEBLT_PLACEHOLDER, target);
    ExpectRect(target, 2, 2, 14, 14, 0, 0, kBackground, "placeholder");
    EXPECT_EQ(CurrentDisplay(), nullptr);

    FillBitMapRect(target, 0, 0, 16, 16, kBackground);
    testing::internal::CaptureStdout();
    Blit(2, 2, 0, target);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
    ExpectRect(target, 0, 0, 0, 0, 0, 0, kBackground, "no display");
}

TEST_F(SafeBlit, ScaledDisplayPresentsTheMirrorScaled) {
    ASSERT_EQ(OpenHeadlessWindow(&display, 128, 96), 0);
    display.scaled = 1, display.scaledwidth = 128, display.scaledheight = 96;
    DrawSettings.scalemode = SCALEMODE_AUTO;
    InstallImageScaler();  // as start-up does: the window is scaled by the image operations
    Blit(8, 4, SAFEBLT_DISPLAYBITMAP);
    SetImageScalerOps(nullptr);
    EXPECT_EQ(Pixel(second, 8, 4), SourceColour(0, 0));  // the mirror
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{0, 0, 128, 96}}));
    for (auto [x, y] : {std::pair{0, 0}, {15, 15}, {3, 9}}) {
        EXPECT_EQ(Pixel(Window(), 2 * (8 + x), 2 * (4 + y)), SourceColour(x, y));
        EXPECT_EQ(Pixel(Window(), 2 * (8 + x) + 1, 2 * (4 + y) + 1), SourceColour(x, y));
    }
    EXPECT_EQ(Pixel(Window(), 0, 0), kBackground);  // the second display bitmap's own background
}

TEST_F(SafeBlit, DeferredRecordingRecomposedLayersAndHardwareBuffers) {
    videorecordinginfo recording{1, 0};
    VideoRecording = &recording;
    Blit(0, 0, SAFEBLT_DISPLAYBITMAP);
    EXPECT_EQ(recording.pendingframe, 1);
    EXPECT_TRUE(PresentedRects().empty());
    PresentBitMapRect(displaybitmap, 0, 0, &display, 0, 0, 4, 4, 0x2);
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{0, 0, 4, 4}}));
    VideoRecording = nullptr;

    // Layers on with flag 8: the rectangle is recomposed from the picture; the source is not drawn.
    ClearPresentedRects();
    display.layers = 1;
    Blit(30, 30, SAFEBLT_RECOMPOSE);
    EXPECT_EQ(Pixel(Window(), 30, 30), kPicture);
    EXPECT_EQ(Pixel(second, 30, 30), kPicture);
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{30, 30, 16, 16}}));

    // Hardware double buffering without an adapter: handed over, and nothing is drawn.
    ClearPresentedRects();
    display.hwdoublebuffer = 1;
    Blit(40, 0, SAFEBLT_HARDWAREBUFFER);
    EXPECT_EQ(Pixel(Window(), 40, 0), kBackground);
    EXPECT_TRUE(PresentedRects().empty());
}

TEST(OutputSelectionFlags, OnlyForTheSelectedBitmapWithoutDoubleBuffering) {
    bitmapinfo selected{}, other{};
    displayarrayinfo display{};
    display.selectedbitmap = &selected;
    display.outputkind = OUTPUT_BRUSH;
    SetCurrentDisplay(&display);
    OutputSelection.mode = SELMODE_COMBO;
    EXPECT_EQ(OutputSelectionFlags(&selected), BLTF_OPAQUE);
    EXPECT_EQ(OutputSelectionFlags(&other), 0u);
    display.outputkind = OUTPUT_ALPHACHANNEL;
    EXPECT_EQ(OutputSelectionFlags(&selected), BLTF_OPAQUE | BLTF_PLANEOUTPUT);
    OutputSelection.mode = SELMODE_NORMAL;
    display.outputkind = OUTPUT_MASK;
    EXPECT_EQ(OutputSelectionFlags(&selected), BLTF_PLANEOUTPUT);
    display.swdoublebuffer = 1;
    EXPECT_EQ(OutputSelectionFlags(&selected), 0u);
    SetCurrentDisplay(nullptr);
    EXPECT_EQ(OutputSelectionFlags(&selected), 0u);
}

}  // namespace
}  // namespace qv
