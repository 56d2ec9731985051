/*
 * Checks how pictures are prepared for showing: the scaled size a transformation gives, a
 * transparency level merged into a mask or alpha plane, pixel filters run by priority, and the
 * joint step that filters first and then adds transparency. Inputs are bitmaps of a few pixels, so
 * expected planes can be written out in full. Two tests depend on the current display, which is
 * shared state: they point it at a local variable and set it back to null afterwards.
 */
#include "images/showeffects.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/planes.h"
#include "images/applyfilters.h"
#include "kernel/errorcodes.h"
#include "records/display.h"
#include "tests/graphics/transform/triple.h"

namespace qv {
namespace {

// Off-diagonal elements stay 0 from the initialiser, so this scales without turning; the 90 degree
// case below fills m[1] and m[2] instead.
transforminfo Scale(double x, double y) {
    transforminfo t{};
    t.matrix.m[0] = x, t.matrix.m[3] = y;
    return t;
}

TEST(GetScaledSize, LayerScaledDisplaysGetTheirScaleSizeExactlyAndEverySizeIsAtLeastOne) {
    bgpicinfo bgpic{};
    bgpic.basewidth = 300, bgpic.baseheight = 200;
    displayarrayinfo display{};
    display.shownbgpic = &bgpic;
    display.layerscaled = 1;
    display.scaledwidth = 1001, display.scaledheight = 667;
    display.scalex = 1001.0 / 300, display.scaley = 667.0 / 200;
    SetCurrentDisplay(&display);
    // Sizes are cut, not rounded: 30 * 1001 / 300 = 100.1 gives 100 and 20 * 667 / 200 = 66.7
    // gives 66. A side of 0.05 or 0 is raised to 1, and 5e12 is held at INT32_MAX.
    struct row {
        transforminfo t;
        int32_t width, height, outwidth, outheight;
    } rows[] = {
        {Scale(display.scalex, display.scaley), 300, 200, 1001, 667},  // exact, where truncation is 1000
        {Scale(display.scalex, display.scaley), 30, 20, 100, 66},
        {Scale(1, 1), 5, 7, 5, 7},
        {Scale(0.01, 0), 5, 7, 1, 1},
        {Scale(1e12, 2), 5, 7, INT32_MAX, 14},
    };
    for (const row &r : rows) {
        int32_t w = 0, h = 0;
        ASSERT_EQ(GetScaledSize(&r.t, r.width, r.height, &w, &h), 0);
        EXPECT_EQ(w, r.outwidth) << r.width;
        EXPECT_EQ(h, r.outheight) << r.width;
    }
    // The display is a local of this test, so the shared pointer must not outlive it.
    SetCurrentDisplay(nullptr);
    // A turn by 90 degrees swaps the sides.
    transforminfo turn{};
    turn.matrix.m[1] = 1, turn.matrix.m[2] = -1;
    int32_t w = 0, h = 0;
    ASSERT_EQ(GetScaledSize(&turn, 10, 4, &w, &h), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 10);
}

TEST(ApplyTransparencyLevel, MaskBecomesTheLevelWhereSetAndIsFreed) {
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 4, 2, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    // Covers columns 1 and 2 of both rows, which is where the level shows up in the expected
    // plane.
    FillMaskRect(mask, 1, 0, 2, 2, MASKVISIBLE);
    bitmapinfo *alpha = nullptr;
    // The mask goes in by address because the call consumes it: its content moves into a new alpha
    // plane and the pointer comes back null.
    ASSERT_EQ(ApplyTransparencyLevel(&alpha, &mask, 4, 2, 127), 0);
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(ReadPlane(alpha, false), (std::vector<uint8_t>{0, 127, 127, 0, 0, 127, 127, 0}));
    // An alpha plane is scaled in place.
    ASSERT_EQ(ApplyTransparencyLevel(&alpha, &mask, 4, 2, 128), 0);
    // 127 * 128 / 255 is about 63.7 and comes out as 63, so the product is rounded down.
    EXPECT_EQ(ReadPlane(alpha, false), (std::vector<uint8_t>{0, 63, 63, 0, 0, 63, 63, 0}));
    FreeAlphaBitMap(alpha);
    // Neither: the level everywhere.
    alpha = nullptr;
    ASSERT_EQ(ApplyTransparencyLevel(&alpha, &mask, 3, 1, 127), 0);
    EXPECT_EQ(ReadPlane(alpha, false), (std::vector<uint8_t>{127, 127, 127}));
    FreeAlphaBitMap(alpha);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(ApplyFilters, HigherPriorityRunsFirstAndEqualOnesInSlotOrder) {
    struct row {
        uint8_t invert, tint;
        uint32_t result;
    } rows[] = {{0, 10, 0x00FFFF}, {10, 0, 0xFF0000}, {5, 5, 0xFF0000}};
    // A full tint replaces the colour, so the order shows: tint then invert gives 0x00FFFF, invert
    // then tint leaves 0xFF0000. With equal priorities the invert slot goes first.
    for (const row &r : rows) {
        bitmapinfo *b = AllocPixelBitMap(2, 1, 0, nullptr);
        ASSERT_NE(b, nullptr);
        WritePixels(b, {0x123456, 0xABCDEF});
        layerfilterinfo slots[LAYERFILTER_COUNT] = {};
        slots[LAYERFILTER_INVERT] = {1, r.invert, {}, {}};
        slots[LAYERFILTER_TINT] = {1, r.tint, {0xFF0000, 255}, {}};
        ASSERT_EQ(ApplyFilters(slots, b, nullptr, nullptr, 2, 1, 0), 0);
        EXPECT_EQ(ReadPixels(b), (std::vector<uint32_t>{r.result, r.result})) << int(r.invert);
        // Only the filters that move pixels run when asked for those alone.
        ASSERT_EQ(ApplyFilters(slots, b, nullptr, nullptr, 2, 1, 1), 0);
        EXPECT_EQ(ReadPixels(b), (std::vector<uint32_t>{r.result, r.result}));
        FreePixelBitMap(b);
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Rendered pictures get the options' filters and transparency when drawn directly, none under layers.
TEST(ApplyInsertEffects, FiltersThenTransparencyUnlessTheDisplayHasLayers) {
    displayoptionsinfo O{};
    O.transparency = 55;
    O.filters[LAYERFILTER_INVERT] = {1, 0, {}, {}};
    displayarrayinfo display{};
    display.layers = 1;
    SetCurrentDisplay(&display);
    bitmapinfo *b = AllocPixelBitMap(2, 1, 0, nullptr), *mask = nullptr, *alpha = nullptr;
    ASSERT_NE(b, nullptr);
    WritePixels(b, {0x123456, 0xABCDEF});
    ASSERT_EQ(ApplyInsertEffects(&O, b, &mask, &alpha, 2, 1), 0);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(ReadPixels(b), (std::vector<uint32_t>{0x123456, 0xABCDEF}));
    display.layers = 0;
    ASSERT_EQ(ApplyInsertEffects(nullptr, b, &mask, &alpha, 2, 1), 0);
    EXPECT_EQ(alpha, nullptr);
    ASSERT_EQ(ApplyInsertEffects(&O, b, &mask, &alpha, 2, 1), 0);
    // Inverting takes each pixel from 0xFFFFFF: 0x123456 becomes 0xEDCBA9.
    EXPECT_EQ(ReadPixels(b), (std::vector<uint32_t>{0xEDCBA9, 0x543210}));
    ASSERT_NE(alpha, nullptr);
    // Transparency counts the other way round from alpha: 255 - 55 = 200, over the whole plane
    // because there was no mask.
    EXPECT_EQ(ReadPlane(alpha, false), (std::vector<uint8_t>{200, 200}));
    SetCurrentDisplay(nullptr);
    FreeAlphaBitMap(alpha);
    FreePixelBitMap(b);
}

}  // namespace
}  // namespace qv
