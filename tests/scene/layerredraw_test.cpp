// The layer redraw: composition of a BGPic's background and layers against a numpy oracle, its flags and
// its refusals.
#include "scene/layerredraw.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "graphics/bitmap.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "images/bgpic.h"
#include "kernel/os/memory.h"
#include "platform/headless/windows.h"
#include "records/display.h"
#include "scene/layerstack.h"
#include "scene/sceneops.h"

namespace qv {
namespace {

// The top byte is masked off, so comparisons look at the 24 colour bits only. The last argument is
// 0 for a picture; masks are read and written with 1.
uint32_t Pixel(bitmapinfo *b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF;
}

// A linear congruential generator whose state wraps modulo 2^32 through unsigned overflow. The
// same seed gives the same pictures on each run, so a failing rectangle can be reproduced.
struct lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        // The multiplier and increment are both odd, so the lowest bit of the state simply
        // alternates. Dropping eight bits keeps that pattern out of tests such as Next() & 1 and
        // leaves a result of 0 to 0xFFFFFF.
        return state >> 8;
    }
};

// Takes one number per pixel, row by row, so each picture depends on how many numbers were drawn
// before it. The caller owns the bitmap.
bitmapinfo *RandomPicture(int32_t w, int32_t h, lcg *rng) {
    bitmapinfo *b = AllocPixelBitMap(w, h, 0, nullptr);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            WriteBitMapPixel(b, x, y, rng->Next() & 0xFFFFFF, 0);
    return b;
}

// ASSERT needs a void function and returns only from this helper: the test is marked as failed,
// but Oracle carries on.
void WriteFile(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data, 1, size, f), size);
    fclose(f);
}

// Row after row without padding, so pixel (x, y) is at index y * width + x whatever the bitmap's
// own row length is.
std::vector<uint32_t> Pixels(bitmapinfo *b) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++)
            out.push_back(Pixel(b, x, y));
    return out;
}

// The tests fill this by position, so the field order matters: {"half", 30, 2, 20, 20, 128, 0, 0,
// 0, 0} is a 20 x 20 layer at (30, 2) with transparency 128, shown, not pending, with neither mask
// nor alpha.
struct layerspec {
    const char *name;
    int32_t x, y, w, h, transparency, hidden, pending, hasmask, hasalpha;
};

// Builds a layer stack by hand, without AddLayer, and keeps each layer's specification beside its
// record. The same stack is then drawn by RedrawDisplayRect and by the Python oracle, and the
// pixels are compared.
class LayerRedraw : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallSceneOps();
        display.outputkind = OUTPUT_DISPLAY;  // the blits of the redraw go through the current display
        SetCurrentDisplay(&display);
        bgpic.width = bgpic.basewidth = 48;
        bgpic.height = bgpic.baseheight = 40;
        // Both fields share one bitmap, which is why TearDown frees only one of them.
        bgpic.bitmap = bgpic.basebitmap = RandomPicture(48, 40, &rng);
    }
    void TearDown() override {
        // The current display points into this fixture, so it is cleared before the fixture is
        // destroyed.
        SetCurrentDisplay(nullptr);
        for (qvLayer *l : made) {
            // The items come from the kernel's allocator and the record from new in Add, so they
            // are released in two different ways, the items first because they are reached through
            // the record.
            FreeLayerItems(nullptr, l);
            delete l;
        }
        FreePixelBitMap(bgpic.bitmap);
    }
    qvLayer *Add(const layerspec &s) {
        auto *l = new qvLayer{};
        l->type = LAYER_BRUSH;
        auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
        item->drawnx = s.x, item->drawny = s.y, item->drawnwidth = s.w, item->drawnheight = s.h;
        // One item plays all three roles, so there is no separately transformed copy and Pieces
        // can read the planes from current although Add fills them through base.
        l->base = l->unscaled = l->current = item;
        l->transparency = s.transparency, l->hidden = s.hidden, l->pending = s.pending;
        l->base->bitmap = RandomPicture(s.w, s.h, &rng);
        if (s.hasmask) {
            l->base->mask = AllocMaskBitMap(l->base->bitmap, s.w, s.h, 1, nullptr, 0);
            // Only about half of the pixels are set to MASKVISIBLE; the others stay as
            // AllocMaskBitMap left them.
            for (int32_t y = 0; y < s.h; y++)
                for (int32_t x = 0; x < s.w; x++)
                    if (rng.Next() & 1) WriteBitMapPixel(l->base->mask, x, y, MASKVISIBLE, 1);
        }
        if (s.hasalpha) {
            l->base->alpha = AllocAlphaBitMap(s.w, s.h, 1, nullptr, 0);
            // Alpha bytes are written straight into the plane, so rows are stepped by bytesperrow,
            // which need not equal the width.
            planeinfo p = GetPlane(l->base->alpha);
            for (int32_t y = 0; y < s.h; y++)
                for (int32_t x = 0; x < s.w; x++) {
                    uint32_t v = rng.Next() % 5;  // the kernels' own cases 0 and 255 come often
                    // A value of 0 gives alpha 0 and 1 gives 255; for 2, 3 and 4 a second number
                    // is drawn. The count of numbers used therefore varies per pixel, but it is
                    // the same on each run.
                    p.pixels[y * p.bytesperrow + x] = v == 0 ? 0 : v == 1 ? 255 : (rng.Next() & 255);
                }
        }
        // Appending puts the layer on top of those added before, so the order of the Add calls is
        // the drawing order from bottom to top.
        AppendLayer(&bgpic, l);
        // made and specs grow together: Pieces relies on index i meaning the same layer in both.
        made.push_back(l);
        specs.push_back(s);
        return l;
    }
    // One picture the oracle draws: a layer's body, or its read-back shadow or border.
    struct piece {
        std::string name;
        int32_t x, y, w, h, transparency, hidden, pending;
        // Borrowed from the layer's item and valid only while the layer lives. Each of the three
        // may be null.
        bitmapinfo *bitmap, *mask, *alpha;
        uint32_t colour;  // without a bitmap: the picture is this colour
    };
    // What the redraw draws of each layer, in its order: shadow, border, body (the caches as built).
    std::vector<piece> Pieces() {
        std::vector<piece> out;
        for (size_t i = 0; i < specs.size(); i++) {
            const layerspec &s = specs[i];
            qvLayer *l = made[i];
            layeriteminfo *item = l->current;
            // A shadow counts only once its alpha cache exists, so a redraw has to run before this
            // list is made. Without one the piece would be missing from the oracle's picture.
            if (l->shadow.on && item->shadowalpha) {
                rectinfo r{};
                GetLayerShadowBounds(nullptr, l, item, &r);
                // The shadow gets transparency 0 even on a translucent layer, and only the low 24
                // bits of its colour: 0x60102030 becomes 0x102030. Any effect of the top byte must
                // already be in the cached alpha.
                out.push_back({std::string(s.name) + "_shadow", r.x, r.y, r.width, r.height, 0, s.hidden,
                               s.pending, nullptr, nullptr, item->shadowalpha, l->shadow.color & 0xFFFFFF});
            }
            if (l->border.on && item->borderbitmap) {
                // The border picture starts outside the body, borderx to the left and bordery
                // above, and unlike the shadow it takes over the layer's transparency.
                out.push_back({std::string(s.name) + "_border", item->drawnx - item->borderx,
                               item->drawny - item->bordery, item->borderwidth, item->borderheight,
                               s.transparency, s.hidden, s.pending, item->borderbitmap, item->bordermask,
                               item->borderalpha, 0});
            }
            out.push_back({s.name, s.x, s.y, s.w, s.h, s.transparency, s.hidden, s.pending, item->bitmap,
                           item->mask, item->alpha, 0});
        }
        return out;
    }
    // The oracle's picture of the whole BGPic.
    std::vector<uint32_t> Oracle() {
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a string
        // literal.
        char folder[] = "/tmp/qvcomposeXXXXXX";
        EXPECT_NE(mkdtemp(folder), nullptr);
        std::string dir = folder;
        std::vector<uint32_t> bg = Pixels(bgpic.bitmap);
        WriteFile(dir + "/background.raw", bg.data(), bg.size() * 4);
        // layers.txt starts with the picture's size; one line per piece follows, in drawing order.
        std::string text = "48 40\n";
        for (const piece &s : Pieces()) {
            // Every plane is as large as the piece.
            for (const bitmapinfo *b : {s.bitmap, s.mask, s.alpha}) {
                if (!b) continue;
                EXPECT_EQ(std::vector<int32_t>({b->width, b->height}), std::vector<int32_t>({s.w, s.h}))
                    << s.name;
            }
            char line[300];
            // The name is also the stem of the piece's files, so names must differ within a test
            // or a later piece would overwrite an earlier one's pixels. The last two numbers tell
            // the script whether a mask and an alpha file exist.
            snprintf(line, sizeof line, "%s %d %d %d %d %d %d %d %d %d\n", s.name.c_str(), s.x, s.y, s.w, s.h,
                     s.transparency, s.hidden, s.pending, s.mask ? 1 : 0, s.alpha ? 1 : 0);
            text += line;
            // A shadow has no bitmap, so it goes out as a plain area of its colour, shaped by its
            // alpha file alone.
            std::vector<uint32_t> px(size_t(s.w) * size_t(s.h), s.colour);
            if (s.bitmap) px = Pixels(s.bitmap);
            WriteFile(dir + "/" + s.name + ".raw", px.data(), px.size() * 4);
            std::vector<uint8_t> m, a;
            for (int32_t y = 0; y < s.h; y++)
                for (int32_t x = 0; x < s.w; x++) {
                    // One byte per pixel without row padding, so the mask and alpha files are
                    // exactly w * h bytes long.
                    if (s.mask) m.push_back(static_cast<uint8_t>(ReadBitMapPixel(s.mask, x, y, 1)));
                    if (s.alpha) {
                        planeinfo p = GetPlane(s.alpha);
                        a.push_back(p.pixels[y * p.bytesperrow + x]);
                    }
                }
            if (s.mask) WriteFile(dir + "/" + s.name + ".mask", m.data(), m.size());
            if (s.alpha) WriteFile(dir + "/" + s.name + ".alpha", a.data(), a.size());
        }
        WriteFile(dir + "/layers.txt", text.data(), text.size());
        std::string command = "/usr/bin/python3 " QV_SOURCE_DIR "/tests/scene/compose_oracle.py " + dir;
        // EXPECT and not ASSERT: this function returns a value, and the temporary folder must
        // still be removed after a failure.
        EXPECT_EQ(system(command.c_str()), 0);
        // Sized and zeroed up front: if the script produced nothing, the caller still has 1920
        // pixels to index and the comparison fails normally.
        std::vector<uint32_t> out(48 * 40);
        FILE *f = fopen((dir + "/composed.raw").c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(fread(out.data(), 4, out.size(), f), out.size());
            fclose(f);
        }
        std::filesystem::remove_all(dir);
        return out;
    }
    // Whole and in random sub-rectangles, the redraw composes the oracle's pixels and touches nothing else.
    void ExpectComposesLikeOracle() {
        bitmapinfo *target = AllocPixelBitMap(48, 40, 0, nullptr);
        RedrawDisplayRect(nullptr, nullptr, &bgpic, target, 0, 0, 48, 40, 0);  // builds the caches
        // Must follow the redraw above, because the oracle is fed the very shadow and border
        // planes that redraw cached.
        const std::vector<uint32_t> want = Oracle();
        EXPECT_EQ(Pixels(target), want);
        constexpr uint32_t kUntouched = 0x123456;
        for (int i = 0; i < 12; i++) {
            // The size is drawn from what is left beside the origin, so the rectangle is never
            // empty and never leaves the picture: x = 47 allows only w = 1, x = 10 allows 1 to 38.
            int32_t x = rng.Next() % 48, y = rng.Next() % 40;
            int32_t w = 1 + rng.Next() % (48 - x), h = 1 + rng.Next() % (40 - y);
            // Refilled for each round, so a pixel written outside the rectangle shows up as a
            // change from kUntouched.
            FillBitMapRect(target, 0, 0, 48, 40, kUntouched);
            RedrawDisplayRect(nullptr, nullptr, &bgpic, target, x, y, w, h, 0);
            for (int32_t py = 0; py < 40; py++)
                for (int32_t px = 0; px < 48; px++) {
                    bool in = px >= x && px < x + w && py >= y && py < y + h;
                    // ASSERT stops at the first wrong pixel instead of reporting up to 1920 of
                    // them.
                    ASSERT_EQ(Pixel(target, px, py), in ? want[py * 48 + px] : kUntouched)
                        << "rectangle " << x << "," << y << " " << w << "x" << h << " at " << px << "," << py;
                }
        }
        FreePixelBitMap(target);
    }

    // The list runs from bottom to top of the stack.
    void ExpectStackComposesLikeOracle(std::initializer_list<layerspec> layers) {
        for (const layerspec &s : layers)
            Add(s);
        ExpectComposesLikeOracle();
    }

    // gtest makes a new fixture for each test, so each one starts from this seed and gets the same
    // background.
    lcg rng{12345};
    displayarrayinfo display{};
    bgpicinfo bgpic{};
    std::vector<qvLayer *> made;
    std::vector<layerspec> specs;
};

TEST_F(LayerRedraw, ComposesLikeNumpyWholeAndInSubRectangles) {
    // "half" ends at column 50 and "halfmasked" at row 42, past the 48 x 40 picture, so cutting at
    // the edges is tested as well. The hidden and pending layers would cover everything if they
    // were drawn.
    ExpectStackComposesLikeOracle({
        {"opaque", 5, 4, 20, 16, 0, 0, 0, 0, 0},
        {"masked", 20, 10, 16, 16, 0, 0, 0, 1, 0},
        {"alpha", 8, 20, 24, 12, 0, 0, 0, 0, 1},
        {"half", 30, 2, 20, 20, 128, 0, 0, 0, 0},
        {"halfmasked", 2, 28, 18, 14, 128, 0, 0, 1, 0},
        {"halfalpha", 26, 24, 14, 10, 100, 0, 0, 0, 1},
        {"hidden", 0, 0, 48, 40, 0, 1, 0, 0, 0},
        {"pending", 0, 0, 48, 40, 0, 0, 1, 0, 0},
    });
}

// An opaque layer that covers the rectangle hides the background and everything under it: those are left
// out, which changes no pixel. Masked, alpha and translucent layers covering everything hide nothing.
TEST_F(LayerRedraw, WhatAnOpaqueLayerCoversIsLeftOutWithoutChangingAPixel) {
    // "cover" is the layer that hides what lies below it in each rectangle. "part" does so only
    // for rectangles inside columns 10 to 29 and rows 8 to 27, so the random ones exercise both
    // outcomes.
    ExpectStackComposesLikeOracle({
        {"masked", 20, 10, 16, 16, 0, 0, 0, 1, 0},
        {"alpha", 8, 20, 24, 12, 0, 0, 0, 0, 1},
        {"cover", 0, 0, 48, 40, 0, 0, 0, 0, 0},
        {"halfcover", 0, 0, 48, 40, 128, 0, 0, 0, 0},
        {"part", 10, 8, 20, 20, 0, 0, 0, 0, 0},
        {"maskedabove", 30, 20, 16, 16, 0, 0, 0, 1, 0},
        {"alphacover", 0, 0, 48, 40, 0, 0, 0, 0, 1},
        {"maskedcover", 0, 0, 48, 40, 0, 0, 0, 1, 0},
        {"hiddencover", 0, 0, 48, 40, 0, 1, 0, 0, 0},
    });
}

TEST_F(LayerRedraw, ShadowsAndBordersComposeLikeNumpyFromTheirCaches) {
    qvLayer *shadowed = Add({"shadowed", 4, 4, 12, 10, 0, 0, 0, 1, 0});
    shadowed->shadow = {1, 0x60102030, 4, 3, 2.0, 1.0, 0};
    qvLayer *bordered = Add({"bordered", 24, 6, 14, 12, 0, 0, 0, 0, 1});
    bordered->border = {1, 0x00E0C0A0, 3, 0};
    // Gives three pieces in this order: shadow with transparency 0, border with 100, body with
    // 100.
    qvLayer *both = Add({"both", 14, 22, 16, 12, 100, 0, 0, 1, 0});
    both->shadow = {1, 0x00000000, 3, 5, 1.0, 1.0, 0};
    both->border = {1, 0x40FFFFFF, 2, 0};
    // SetUp leaves the scale at zero; it is set before the first redraw, which builds the shadow
    // and border caches.
    display.scalex = display.scaley = 1;
    ExpectComposesLikeOracle();
}

TEST_F(LayerRedraw, FlagsChooseBackgroundLayersAndSprites) {
    // The layer covers (0, 0) to (9, 9) and the sprite (2, 2) to (5, 5). Pixel (3, 3) lies in both
    // and so names the topmost thing drawn; (20, 20) lies in neither and shows whether the
    // background was drawn.
    Add({"opaque", 0, 0, 10, 10, 0, 0, 0, 0, 0});
    bitmapinfo *sprite = AllocPixelBitMap(4, 4, 0, nullptr);
    FillBitMapRect(sprite, 0, 0, 4, 4, 0xABCDEF);
    spriteentryinfo entry{nullptr, 2, 2, 4, 4, sprite};
    bgpic.sprites = &entry;
    bitmapinfo *target = AllocPixelBitMap(48, 40, 0, nullptr);
    const uint32_t background = Pixel(bgpic.bitmap, 3, 3), layer = Pixel(made[0]->base->bitmap, 3, 3);
    struct flagcase {
        int32_t flags;
        uint32_t want;
    } cases[] = {
        {0, 0xABCDEF},
        {REDRAW_NOSPRITES, layer},
        {REDRAW_BACKGROUNDONLY, background},
        {REDRAW_SPRITESONLY, 0xABCDEF},
    };
    for (const flagcase &c : cases) {
        // Cleared for each case, so a pixel left over from the previous flags cannot pass for a
        // drawn one.
        FillBitMapRect(target, 0, 0, 48, 40, 0);
        RedrawDisplayRect(nullptr, nullptr, &bgpic, target, 0, 0, 48, 40, c.flags);
        EXPECT_EQ(Pixel(target, 3, 3), c.want) << c.flags;
        // Sprites only leave the rest of the target as it was.
        EXPECT_EQ(Pixel(target, 20, 20), c.flags == REDRAW_SPRITESONLY ? 0u : Pixel(bgpic.bitmap, 20, 20))
            << c.flags;
    }
    // The sprite entry is a local variable, so the BGPic must let go of it before the test
    // returns.
    bgpic.sprites = nullptr;
    FreePixelBitMap(sprite);
    FreePixelBitMap(target);
}

TEST_F(LayerRedraw, BadCallsAreReportedAndDrawNothing) {
    bitmapinfo *target = AllocPixelBitMap(48, 40, 0, nullptr);
    FillBitMapRect(target, 0, 0, 48, 40, 0x010203);
    // Each row breaks one precondition of the redraw. The messages are compared whole, including
    // the newline, so their wording is part of the contract.
    struct badcase {
        int32_t x, y, w, h;
        bool withtarget;
        const char *message;
    } cases[] = {
        {0, 0, 0, 10, true, "ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"},
        {0, 0, 10, -1, true, "ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"},
        {-1, 0, 10, 10, true, "ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n"},
        {0, 0, 10, 10, false, "ERROR! REDRAW CALLED WITHOUT DSTBM\n"},
    };
    for (const badcase &c : cases) {
        testing::internal::CaptureStdout();
        RedrawDisplayRect(nullptr, nullptr, &bgpic, c.withtarget ? target : nullptr, c.x, c.y, c.w, c.h, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // In the row without a target the bitmap is not passed on at all, so this check matters
        // for the other three.
        EXPECT_EQ(Pixel(target, 0, 0), 0x010203u);
    }
    FreePixelBitMap(target);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Connects a BGPic to a display with a headless window that records each presented rectangle. The
// tests read two results: the pixels in the composition buffer second, and the list of areas put
// on the screen.
class LayerRefresh : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallHeadlessWindows();
        InstallSceneOps();
        ResetDefaultDisplayOptions();  // layers added without a transform take the identity
        picture = AllocPixelBitMap(32, 24, 0, nullptr);
        // One flat colour lets a single pixel read tell background from layer or leftover pixels.
        FillBitMapRect(picture, 0, 0, 32, 24, 0x00A0A0);
        second = AllocPixelBitMap(32, 24, 0, nullptr);
        bgpic.width = bgpic.basewidth = 32, bgpic.height = bgpic.baseheight = 24;
        bgpic.bitmap = bgpic.basebitmap = picture;
        display.outputkind = OUTPUT_DISPLAY;
        // The display, the BGPic and the fixture share this bitmap; TearDown frees it once.
        display.displaybitmap = picture;
        display.seconddisplaybitmap = second;
        display.shownbgpic = &bgpic;
        ASSERT_EQ(OpenHeadlessWindow(&display, 32, 24), 0);
        SetCurrentDisplay(&display);
        // Drops whatever opening the window recorded, so the tests count only their own refreshes.
        ClearPresentedRects();
    }
    void TearDown() override {
        SetCurrentDisplay(nullptr);
        // The window is closed while the headless operations are still installed and before the
        // bitmaps the display refers to are freed.
        CloseHeadlessWindow(&display);
        SetPlatformWindowOps(nullptr);
        FreeDirtyList(&display.dirty);
        FreePixelBitMap(picture);
        FreePixelBitMap(second);
        ClearPresentedRects();
    }
    // Keeps the order and the duplicates, so comparing with a list also checks how many times
    // something was presented.
    std::vector<std::array<int32_t, 4>> Presented() {
        std::vector<std::array<int32_t, 4>> out;
        for (const presentedrectinfo &r : PresentedRects())
            out.push_back({r.x, r.y, r.width, r.height});
        return out;
    }
    bitmapinfo *picture = nullptr, *second = nullptr;
    bgpicinfo bgpic{};
    displayarrayinfo display{};
};

TEST_F(LayerRefresh, RefreshIsCutToThePictureAndDirtyRectanglesWaitForTheSelection) {
    using rects = std::vector<std::array<int32_t, 4>>;
    // From -10 a width of 20 reaches column 10, so 10 columns remain; the same holds for the rows.
    RefreshDisplayRect(nullptr, &display, -10, -10, 20, 20);
    EXPECT_EQ(Presented(), (rects{{0, 0, 10, 10}}));
    EXPECT_EQ(Pixel(second, 5, 5), 0x00A0A0u);
    ClearPresentedRects();
    // Only 32 - 28 = 4 columns and 24 - 20 = 4 rows remain. The next two calls lie wholly outside
    // and must add no entry, not even an empty one.
    RefreshDisplayRect(nullptr, &display, 28, 20, 10, 10);
    RefreshDisplayRect(nullptr, &display, 32, 0, 5, 5);    // starts beyond the width
    RefreshDisplayRect(nullptr, &display, -20, 0, 20, 5);  // wholly left of 0
    EXPECT_EQ(Presented(), (rects{{28, 20, 4, 4}}));

    // While a BGPic is the selected output the areas wait in the dirty list; merged, they are shown once.
    ClearPresentedRects();
    display.outputkind = OUTPUT_BGPIC;
    MarkDisplayRectDirty(nullptr, &display, 0, 0, 10, 10);
    // Columns 10 to 20 directly follow 0 to 9, so merging gives one rectangle of 21 columns and a
    // single present.
    MarkDisplayRectDirty(nullptr, &display, 10, 0, 11, 10);
    EXPECT_TRUE(Presented().empty());
    MergeDirtyRects(&display.dirty);
    display.outputkind = OUTPUT_DISPLAY;
    RefreshDirtyRects(nullptr, &display, &display.dirty);
    EXPECT_EQ(Presented(), (rects{{0, 0, 21, 10}}));
}

// A picture changed in place is put straight into the composition buffer when nothing could show through
// or over it; otherwise its area is composed again. A masked layer tells the two apart: the direct blit
// leaves the composition buffer's old pixels under the mask's hidden column, composition draws the
// background there.
TEST_F(LayerRefresh, DirectRefreshBlitsOnlyAnOpaqueUncoveredLayer) {
    constexpr uint32_t stale = 0x777777, body = 0x336699;
    // The layer under test spans columns 4 to 9. A layer above at 8 overlaps it in columns 8 and 9
    // and forces composition; one at 10 begins just past the edge and does not. A hidden layer
    // above does not count.
    struct directcase {
        const char *name;
        int32_t transparency;
        int32_t abovex;  // a shown 4 x 4 layer above at (abovex, 2); -1: none
        bool abovehidden;
        bool direct;
    } cases[] = {
        {"plain", 0, -1, false, true},
        {"transparent", 50, -1, false, false},
        {"covered", 0, 8, false, false},
        {"touched at the edge", 0, 10, false, true},
        {"covered by a hidden layer", 0, 8, true, true},
    };
    for (const directcase &c : cases) {
        bitmapinfo *b = AllocPixelBitMap(6, 4, 0, nullptr);
        FillBitMapRect(b, 0, 0, 6, 4, body);
        bitmapinfo *m = AllocMaskBitMap(b, 6, 4, 1, nullptr, 0);
        FillMaskRect(m, 1, 0, 5, 4, MASKVISIBLE);  // column 0 hidden
        const qvidinfo id{1, nullptr};
        qvLayer *l = nullptr;
        // Added hidden and then shown by writing the field, so the RefreshLayer call below is the
        // refresh being measured.
        ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_BRUSH, &id, 4, 2, 6, 4, nullptr, nullptr, b, m, nullptr,
                           nullptr, -1, ADDLAYER_HIDDEN, &l),
                  0);
        l->hidden = 0, l->transparency = c.transparency;
        if (c.abovex >= 0) {
            qvLayer *above = nullptr;
            ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_BRUSH, &id, c.abovex, 2, 4, 4, nullptr, nullptr,
                               AllocPixelBitMap(4, 4, 0, nullptr), nullptr, nullptr, nullptr, -1,
                               ADDLAYER_HIDDEN, &above),
                      0);
            above->hidden = c.abovehidden ? 1 : 0;
        }
        // Filled after the layers were added, so only what RefreshLayer draws can replace the
        // stale colour.
        FillBitMapRect(second, 0, 0, 32, 24, stale);
        ClearPresentedRects();
        RefreshLayer(nullptr, &bgpic, l, 1);
        // Picture pixel (4, 2) is the layer's own (0, 0), which lies in the masked column.
        EXPECT_EQ(Pixel(second, 4, 2), c.direct ? stale : 0x00A0A0u) << c.name;
        if (c.direct) {
            // The layer's last pixel: 4 + 6 - 1 = 9 and 2 + 4 - 1 = 5.
            EXPECT_EQ(Pixel(second, 9, 5), body) << c.name;
            EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{4, 2, 6, 4}})) << c.name;
        }
        // Empties the stack, so a layer above from this case cannot cover the next case's layer.
        FreeAllLayers(nullptr, &bgpic, 0);
    }
}

TEST_F(LayerRefresh, DirectRefreshIsCutToThePictureAndWaitsForTheSelection) {
    const qvidinfo id{1, nullptr};
    qvLayer *l = nullptr;
    // The layer starts two columns left of the picture and ends two rows below it, so 6 - 2 = 4
    // columns and 24 - 20 = 4 rows are presented.
    ASSERT_EQ(
        AddLayer(nullptr, &bgpic, LAYER_BRUSH, &id, -2, 20, 6, 6, nullptr, nullptr,
                 AllocPixelBitMap(6, 6, 0, nullptr), nullptr, nullptr, nullptr, -1, ADDLAYER_HIDDEN, &l),
        0);
    ClearPresentedRects();
    RefreshLayer(nullptr, &bgpic, l, 1);  // hidden: nothing
    EXPECT_TRUE(Presented().empty());
    l->hidden = 0;
    RefreshLayer(nullptr, &bgpic, l, 1);
    EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{0, 20, 4, 4}}));
    // While the BGPic is the selected output the cut area waits in the dirty list.
    ClearPresentedRects();
    display.outputkind = OUTPUT_BGPIC;
    SetCurrentOutput(&bgpic);
    RefreshLayer(nullptr, &bgpic, l, 1);
    EXPECT_TRUE(Presented().empty());
    // Fatal, because the next line reads the first entry of the list.
    ASSERT_EQ(display.dirty.count, 1);
    const qvrect2 r = display.dirty.rects[0];
    // The dirty list holds inclusive corners, not sizes: 4 columns from 0 end at 3, and 4 rows
    // from 20 end at 23.
    EXPECT_EQ((std::array<int32_t, 4>{r.x1, r.y1, r.x2, r.y2}), (std::array<int32_t, 4>{0, 20, 3, 23}));
    SetCurrentOutput(nullptr);
    FreeAllLayers(nullptr, &bgpic, 0);
}

// A new video frame shows at once on the display, except while a transition to another BGPic draws the
// screen: then only the layer changes.
TEST_F(LayerRefresh, VideoFramesWaitWhileABGPicTransitionRuns) {
    // This global points into the fixture, so the test sets it back to null before it ends.
    BGPicList = &bgpic;
    const qvidinfo id{5, nullptr};
    qvLayer *video = nullptr;
    ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_VIDEO, &id, 3, 4, 6, 5, nullptr, nullptr,
                       AllocPixelBitMap(6, 5, 0, nullptr), nullptr, nullptr, nullptr, -1, 0, &video),
              0);
    // The transition case comes first. Its frame is stored but not shown, and the second round
    // then shows a new frame on the same layer.
    for (int32_t transition : {1, 0}) {
        display.bgpictransition = transition;
        ClearPresentedRects();
        bitmapinfo *frame = AllocPixelBitMap(6, 5, 0, nullptr);
        // The layer pointer is passed by address because a frame can replace the record;
        // afterwards video is the one to use.
        ASSERT_EQ(UpdateVideoLayerFrame(nullptr, &display, &video, frame), 0);
        EXPECT_EQ(video->base->bitmap, frame);
        if (transition)
            EXPECT_TRUE(Presented().empty());
        else
            EXPECT_EQ(Presented(), (std::vector<std::array<int32_t, 4>>{{3, 4, 6, 5}}));
    }
    FreeAllLayers(nullptr, &bgpic, 0);
    BGPicList = nullptr;
}

// A layer a synchronous transition draws keeps its record while frames arrive (a frame replaces the whole
// layer, and no async-draw object follows the replacement); they are dropped until the transition lets go.
TEST_F(LayerRefresh, VideoFramesLeaveALayerATransitionDrawsAlone) {
    BGPicList = &bgpic;
    const qvidinfo id{5, nullptr};
    qvLayer *video = nullptr;
    ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_VIDEO, &id, 3, 4, 6, 5, nullptr, nullptr,
                       AllocPixelBitMap(6, 5, 0, nullptr), nullptr, nullptr, nullptr, -1, 0, &video),
              0);
    // Keeps the old record's address, so the check below can tell an untouched layer from a
    // replaced one.
    qvLayer *held = video;
    bitmapinfo *shown = video->base->bitmap;
    held->effecttarget = 1;
    // A dropped frame also returns 0, so the result does not tell whether it was taken; the two
    // checks below do.
    ASSERT_EQ(UpdateVideoLayerFrame(nullptr, &display, &video, AllocPixelBitMap(6, 5, 0, nullptr)), 0);
    EXPECT_EQ(video, held);
    EXPECT_EQ(video->base->bitmap, shown);
    held->effecttarget = 0;
    bitmapinfo *frame = AllocPixelBitMap(6, 5, 0, nullptr);
    // From here on only video is used, because this frame may replace the record held points to.
    ASSERT_EQ(UpdateVideoLayerFrame(nullptr, &display, &video, frame), 0);
    EXPECT_EQ(video->base->bitmap, frame);
    FreeAllLayers(nullptr, &bgpic, 0);
    BGPicList = nullptr;
}

}  // namespace
}  // namespace qv
