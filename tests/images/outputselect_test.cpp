/*
 * Checks how drawing is redirected from a display to a brush, a mask, an alpha channel or a BGPic,
 * and how it comes back. A select command records the target in the current display, PrepareOutput
 * readies that target just before something is drawn, and EndSelect restores the display's own
 * output. The order matters, since planes are created and layers get their copies only in
 * PrepareOutput. The fixture supplies a hand-made display record, and the tests also look at the
 * global drawing settings and selection state. The later tests cover the mask and alpha commands
 * on brushes.
 */
#include "images/outputselect.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/displaylist.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/displayrecords.h"
#include "graphics/drawsettings.h"
#include "graphics/layerops.h"
#include "graphics/outputselection.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "tests/graphics/transform/triple.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// Brushes and BGPics with a bare current display record that shows BGPic 100.
class OutputSelection_ : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        ASSERT_EQ(InitDisplayRecords(), 0);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        ASSERT_EQ(Call("CreateBGPic", {100, 16, 16}), 0);
        qvidinfo id{100, nullptr};
        ASSERT_EQ(FindBGPic(vm, &id, &shown, 0), 0);
        // The record is a member of the fixture and not an allocated display, so it is linked into
        // DisplayList by hand. The cursor position 7 is a marker by which a test can tell that the
        // saved cursor came back.
        display.outputkind = OUTPUT_DISPLAY;
        display.shownbgpic = shown;
        display.cursorx = 7;
        display.next = DisplayList;
        DisplayList = &display;
        SetCurrentDisplay(&display);
        SetCurrentOutput(shown);
        DrawSettings.alphaintensity = 128;
        DrawSettings.maskmode = MASKVISIBLE;
    }
    void TearDown() override {
        // A test may end with its selection still open; it is closed first, while the selected
        // brush or BGPic still exists. The display must then leave DisplayList before
        // FreeDisplayRecords runs, as its memory belongs to the fixture.
        if (HasOutputSelection(&display)) EndOutputSelection(vm, &display, 1);
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        DisplayList = display.next;
        FreeMemory(display.selection);
        FreeBrushLibrary(vm);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        FreeDisplayRecords();
        CallTest::TearDown();
    }
    brushinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        brushinfo *b = nullptr;
        EXPECT_EQ(FindBrushRecord(vm, &id, &b, 0), 0) << number;
        return b;
    }
    // A w x h brush of one colour whose alpha channel is `alpha` everywhere (-1: none).
    void Brush(int32_t number, int32_t w, int32_t h, int alpha = -1) {
        // Alpha 100, for example, gives the word 0x64336699. Without an alpha channel the word is
        // opaque and the transparency argument is -1 instead of 30.
        value table = value::Array({});
        for (int i = 0; i < w * h; i++)
            table.fields.emplace_back(value(i),
                                      value(double(uint32_t(alpha < 0 ? 255 : alpha) << 24 | 0x336699)));
        ASSERT_EQ(Call("RGBArrayToBrush", {number, table, w, h, alpha < 0 ? -1 : 30}), 0);
    }

    displayarrayinfo display{};
    bgpicinfo *shown = nullptr;
};

TEST_F(OutputSelection_, SelectingABrushRedirectsTheOutputAndEndingRestoresTheDisplay) {
    Brush(1, 4, 3);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    brushinfo *b = Find(1);
    EXPECT_EQ(display.outputkind, OUTPUT_BRUSH);
    EXPECT_EQ(display.selectedbitmap, b->bitmap);
    EXPECT_EQ(display.selectedmask, nullptr);
    EXPECT_EQ(CurrentOutput(), display.selection);
    EXPECT_EQ(display.cursorx, 0);
    // The margin is the last column of the brush, 4 - 1 = 3.
    EXPECT_EQ(display.rightmargin, 3);
    // The same selection again changes nothing, not even the saved cursor.
    display.cursorx = 2;
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    EXPECT_EQ(display.cursorx, 2);
    // The selected brush cannot be changed or freed.
    EXPECT_EQ(Call("FreeBrush", {1}), ERR_MODIFYABR);
    EXPECT_EQ(Call("DeleteMask", {1}), ERR_MODIFYABR);

    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(display.outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(display.selectedbitmap, nullptr);
    EXPECT_EQ(CurrentOutput(), shown);
    // The position is 7 from SetUp and not the 2 set above: repeating the selection did not save
    // the cursor a second time.
    EXPECT_EQ(display.cursorx, 7);
    EXPECT_EQ(Call("EndSelect", {}), ERR_WRONGUSAGE);

    // A failing select leaves the display drawing to itself.
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    // The failed call has already ended the selection of brush 1, so output is back at the display
    // and not left on the earlier brush.
    EXPECT_EQ(Call("SelectBrush", {9}), ERR_FINDBRUSH);
    EXPECT_EQ(display.outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(CurrentOutput(), shown);
    // Type 4 needs a further argument that is not given here, while 9 is not accepted as a type at
    // all.
    EXPECT_EQ(Call("SelectMask", {1, 4}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Call("SelectMask", {1, 9}), ERR_WRONGUSAGE);
}

TEST_F(OutputSelection_, ComboModeWritesThePlanesToo) {
    Brush(1, 2, 2, 200);
    ASSERT_EQ(Call("SelectBrush", {1, SELMODE_COMBO, 2}), 0);
    brushinfo *b = Find(1);
    EXPECT_EQ(display.selectedalpha, b->alpha);
    // OutputSelection is the global selection state; the fixture's name ends in an underscore to
    // stay apart from it. EndSelect has to reset the mode, or the next selection would inherit it.
    EXPECT_EQ(OutputSelection.mode, SELMODE_COMBO);
    EXPECT_EQ(OutputSelection.alphacombine, 2);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(OutputSelection.mode, SELMODE_NORMAL);
}

TEST_F(OutputSelection_, DrawingIntoAMaskOrAlphaChannelMakesItAndDropsTheOther) {
    Brush(1, 5, 3, 100);
    ASSERT_EQ(Call("SelectMask", {1}), 0);
    EXPECT_NE(Find(1)->alpha, nullptr);  // nothing drawn yet
    // Selecting alone changes nothing in the brush. This call drops the alpha channel and creates
    // a mask of 5 x 3 = 15 visible pixels, so the brush looks opaque until something is drawn into
    // the mask.
    ASSERT_EQ(PrepareOutput(vm), 0);
    brushinfo *b = Find(1);
    EXPECT_EQ(b->alpha, nullptr);
    ASSERT_NE(b->mask, nullptr);
    EXPECT_EQ(display.selectedmask, b->mask);
    EXPECT_EQ(ReadPlane(b->mask, true), std::vector<uint8_t>(15, 1));
    EXPECT_EQ(display.selection->modified, 1);

    // The target changes without an EndSelect in between. The new alpha channel starts at 255,
    // fully opaque, and the mask goes, because a brush keeps only one of the two.
    ASSERT_EQ(Call("SelectAlphaChannel", {1}), 0);
    EXPECT_EQ(display.outputkind, OUTPUT_ALPHACHANNEL);
    ASSERT_EQ(PrepareOutput(vm), 0);
    b = Find(1);
    EXPECT_EQ(b->mask, nullptr);
    ASSERT_NE(b->alpha, nullptr);
    EXPECT_EQ(display.selectedalpha, b->alpha);
    EXPECT_EQ(ReadPlane(b->alpha, false), std::vector<uint8_t>(15, 255));
}

TEST_F(OutputSelection_, DrawingIntoASelectedBrushLeavesLayersTheOldPicture) {
    Brush(1, 2, 1);
    qvidinfo bgid{100, nullptr};
    bgpicinfo *bgpic = nullptr;
    ASSERT_EQ(FindBGPic(vm, &bgid, &bgpic, 0), 0);
    qvLayer layer{};
    layer.type = LAYER_BRUSH;
    layer.id = {1, nullptr};
    // The layer is a local variable, so it must be unlinked from the BGPic before the test
    // returns. It names brush 1 by number and has no handle yet.
    AppendLayer(bgpic, &layer);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    // The layer must get its copy here, before the first pixel changes; afterwards its handle
    // points to a brush with the old picture, while brush 1 itself takes the new colour.
    ASSERT_EQ(PrepareOutput(vm), 0);
    WriteBitMapPixel(display.selectedbitmap, 0, 0, 0xABCDEF, 0);
    auto *copy = static_cast<brushinfo *>(layer.id.handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ReadBitMapPixel(copy->bitmap, 0, 0, 0) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(ReadBitMapPixel(Find(1)->bitmap, 0, 0, 0) & 0xFFFFFF, 0xABCDEFu);
    UnlinkLayer(bgpic, &layer);
}

TEST_F(OutputSelection_, SelectingABGPicDrawsIntoItsMaster) {
    ASSERT_EQ(Call("CreateBGPic", {2, 6, 4}), 0);
    // Brushes and BGPics are numbered separately, so 100 is unknown as a brush. The BGPic that the
    // display itself shows cannot be selected as a target either.
    EXPECT_EQ(Call("SelectBrush", {100}), ERR_FINDBRUSH);
    EXPECT_EQ(SelectOutputTarget(vm, SELECT_BGPIC, &shown->header.id, OUTPUT_BRUSH, 0, 0, 0),
              ERR_SELECTBGPIC2);
    ASSERT_EQ(Call("SelectMask", {2, SELECT_BGPIC}), 0);
    ASSERT_EQ(PrepareOutput(vm), 0);
    qvidinfo id{2, nullptr};
    bgpicinfo *b = nullptr;
    ASSERT_EQ(FindBGPic(vm, &id, &b, 0), 0);
    ASSERT_NE(b->mastermask, nullptr);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(b->mask, b->mastermask);  // the shown set follows its master
}

// A BGPic scaled to 20 x 20 (its base) and shown at 30 x 30 (its current set, as under layer scaling) is
// drawn into at its master's 10 x 10: both sets are made again from the master at the sizes they had.
TEST_F(OutputSelection_, DrawingIntoAScaledBGPicKeepsItsBaseAndCurrentSizes) {
    ASSERT_EQ(Call("CreateBGPic", {2, 10, 10, 0}), 0);
    ASSERT_EQ(Call("ScaleBGPic", {2, 20, 20}), 0);
    qvidinfo id{2, nullptr};
    bgpicinfo *b = nullptr;
    ASSERT_EQ(FindBGPic(vm, &id, &b, 0), 0);
    bitmapinfo *current = nullptr, *mask = nullptr, *alpha = nullptr;
    ASSERT_EQ(ScaleBitmaps(b->masterbitmap, nullptr, nullptr, 0, 0, nullptr, 10, 10, 30, 30, 0, nullptr,
                           &current, &mask, &alpha),
              0);
    // The 30 x 30 picture is put in by hand as the current set, leaving the base at 20 x 20 and
    // the master at 10 x 10, so the three sizes can be told apart afterwards.
    b->bitmap = current, b->width = b->height = 30;
    ASSERT_EQ(Call("SelectBGPic", {2, 0}), 0);
    ASSERT_EQ(PrepareOutput(vm), 0);
    ASSERT_EQ(display.selectedbitmap, b->masterbitmap);
    FillBitMapRect(b->masterbitmap, 0, 0, 5, 5, 0xFF0000);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(std::vector<int32_t>({b->basewidth, b->baseheight, b->basebitmap->width, b->width, b->height,
                                    b->bitmap->width, b->masterwidth}),
              std::vector<int32_t>({20, 20, 20, 30, 30, 30, 10}));
    // Traced back to the master, base pixel 8 comes from 8 x 10 / 20 = 4 and current pixel 10 from
    // 10 x 10 / 30 = 3, both inside the red area. Current pixel 19 comes from 6, outside it, and
    // keeps the background 0.
    EXPECT_EQ(ReadBitMapPixel(b->basebitmap, 8, 8, 0), 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(b->bitmap, 10, 10, 0), 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(b->bitmap, 19, 19, 0), 0u);
}

TEST_F(OutputSelection_, MaskModeAndAlphaIntensity) {
    ASSERT_EQ(Call("SetMaskMode", {77}), 0);
    EXPECT_EQ(DrawSettings.maskmode, 77);
    struct row {
        value level;
        int error;
        int32_t stored;
    } rows[] = {
        {-1, 0, -1}, {-2, ERR_WRONGUSAGE, 0}, {256, ERR_WRONGUSAGE, 0}, {"50%", 0, 127}, {255, 0, 255}};
    for (const row &r : rows) {
        // Starting from 0 shows that a refused level leaves the setting alone. Accepted are -1 to
        // 255 and percentages: 50% of 255 is 127.5, stored as 127.
        DrawSettings.alphaintensity = 0;
        EXPECT_EQ(Call("SetAlphaIntensity", {r.level}), r.error);
        EXPECT_EQ(DrawSettings.alphaintensity, r.stored);
    }
}

TEST_F(OutputSelection_, MaskAndAlphaCommands) {
    Brush(1, 4, 2, 128);
    ASSERT_EQ(Call("ChangeBrushTransparency", {1, 28}), 0);
    brushinfo *b = Find(1);
    EXPECT_EQ(b->alpha, nullptr);
    // Alpha 128 on all 8 pixels becomes an invisible mask, so the brush counts as empty and
    // TrimBrush has nothing to cut to. Inverting makes the pixels visible again, and converting
    // that mask back gives alpha 255, not the earlier 128.
    EXPECT_EQ(ReadPlane(b->mask, true), std::vector<uint8_t>(8, 0));
    std::vector<value> results;
    ASSERT_EQ(Call("IsBrushEmpty", {1}, &results), 0);
    EXPECT_EQ(results[0].number, 1);
    EXPECT_EQ(Call("TrimBrush", {1}), ERR_TRANSBRUSH);
    ASSERT_EQ(Call("InvertMask", {1}), 0);
    EXPECT_EQ(ReadPlane(Find(1)->mask, true), std::vector<uint8_t>(8, 1));
    EXPECT_EQ(Call("InvertAlphaChannel", {1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("ChangeBrushTransparency", {1, 30}), 0);
    EXPECT_EQ(ReadPlane(Find(1)->alpha, false), std::vector<uint8_t>(8, 255));
    ASSERT_EQ(Call("ReduceAlphaChannel", {1, "50%"}), 0);
    EXPECT_EQ(ReadPlane(Find(1)->alpha, false), std::vector<uint8_t>(8, 127));
    EXPECT_EQ(Call("ReduceAlphaChannel", {1, 256}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ChangeBrushTransparency", {1, 5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("DeleteAlphaChannel", {1}), 0);
    results.clear();
    ASSERT_EQ(Call("IsBrushEmpty", {1}, &results), 0);
    EXPECT_EQ(results[0].number, 0);  // neither mask nor alpha: not empty

    // SetBrushTransparency keys a colour out; TrimBrush cuts to what stays visible.
    ASSERT_EQ(Call("RGBArrayToBrush", {2, value::Array({}), 1, 1}), ERR_NOTENOUGHPIXELS);
    value table = value::Array({});
    // Index 7 * 10 + 5 = 75 is column 5, row 7: the one green pixel in a red 10 x 9 picture. Once
    // red is keyed out only it stays visible, so TrimBrush returns the offset 5, 7 and leaves a 1
    // x 1 brush with its mask cut to match.
    for (int i = 0; i < 10 * 9; i++)
        table.fields.emplace_back(value(i), value(double(i == 7 * 10 + 5 ? 0xFF00FF00u : 0xFFFF0000u)));
    ASSERT_EQ(Call("RGBArrayToBrush", {2, table, 10, 9}), 0);
    ASSERT_EQ(Call("SetBrushTransparency", {2, 0xFF0000}), 0);
    results.clear();
    ASSERT_EQ(Call("TrimBrush", {2}, &results), 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].number, 5);
    EXPECT_EQ(results[1].number, 7);
    b = Find(2);
    EXPECT_EQ(b->width, 1);
    EXPECT_EQ(b->height, 1);
    EXPECT_EQ(ReadBitMapPixel(b->bitmap, 0, 0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(ReadPlane(b->mask, true), std::vector<uint8_t>{1});
    // A colour of -1 removes the mask altogether.
    ASSERT_EQ(Call("SetBrushTransparency", {2, -1}), 0);
    EXPECT_EQ(Find(2)->mask, nullptr);
}

TEST_F(OutputSelection_, AClipRegionFreedWhileActiveOnASelectedBrushLeavesNothingBehind) {
    Brush(1, 8, 8);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    clipregioninfo *region = static_cast<clipregioninfo *>(AllocateMemory(sizeof(clipregioninfo), 1));
    ASSERT_NE(region, nullptr);
    display.selection->clipregion = region;
    // This has to come before the memory is freed: it clears the selection's pointer to the
    // region. Otherwise the later EndSelect, SelectBrush and PrepareOutput would work with a
    // region that is gone.
    PictureStore()->forgetactiveclipregion(region);
    FreeMemory(region);
    EXPECT_EQ(display.selection->clipregion, nullptr);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    EXPECT_EQ(display.selection->clipregion, nullptr);
    ASSERT_EQ(PrepareOutput(vm), 0);
}

}  // namespace
}  // namespace qv
