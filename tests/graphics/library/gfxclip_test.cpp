// Clip regions shaped by brush masks, the text cursor and margins that activating a region resets, and
// freeing regions that sprites or layers still use.
#include <gtest/gtest.h>

#include "graphics/clipregion.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/platformwindow.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/windows.h"
#include "tests/graphics/library/gfxcommandtest.h"

namespace qv::gfxtest {
namespace {

constexpr int MASK = 28, BOX = 14;

class ClipCommands : public GraphicsCommands {
  protected:
    void SetUp() override {
        GraphicsCommands::SetUp();
        ListBrush(&plain, 2, Picture(4, 4, std::vector<uint32_t>(16, 0)), nullptr, nullptr);
        ListBrush(&shaped, 1, Picture(12, 2, std::vector<uint32_t>(24, 0xFFFFFF)),
                  Mask({"#....##.#..#", ".#...#.##..."}), nullptr);
    }
    void TearDown() override {
        CloseHeadlessWindow(&display);
        SetPlatformWindowOps(nullptr);
        GraphicsCommands::TearDown();
    }
    brushinfo shaped{}, plain{};
};

TEST_F(ClipCommands, MaskRegionsTakeTheirOwnCopyOfTheBrushMask) {
    EXPECT_EQ(Run(CreateClipRegion, nilarg{}, MASK, 2, 0, 0), ERR_NOMASKBRUSH);
    EXPECT_EQ(Run(CreateClipRegion, nilarg{}, MASK, 7, 0, 0), ERR_FINDBRUSH);
    EXPECT_EQ(CountObjectsOfType(CLIPREGION), 0);

    // A negative origin is cut away, mask columns and all.
    clipregioninfo *region = Made<clipregioninfo>(CreateClipRegion, MASK, 1, -5, 4);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->x, 0);
    EXPECT_EQ(region->y, 4);
    EXPECT_EQ(region->width, 7);
    EXPECT_EQ(region->height, 2);
    ASSERT_NE(region->mask, nullptr);
    EXPECT_NE(region->mask, shaped.mask);
    EXPECT_EQ(region->maskbytesperrow, GetPlane(region->mask).bytesperrow);
    const std::vector<std::string> expected{"##.#..#", "#.##..."};
    EXPECT_EQ(MaskRows(region->mask), expected);
    FillMaskRect(shaped.mask, 0, 0, 12, 2, MASKINVISIBLE);
    EXPECT_EQ(MaskRows(region->mask), expected);  // the brush's mask is its own

    // Drawing through the region reaches only the pixels of its shape.
    bitmapinfo *source = Picture(7, 2, std::vector<uint32_t>(14, 0xFFFFFF));
    bitmapinfo *target = Picture(8, 6, std::vector<uint32_t>(48, 0));
    SafeBlt(vm, source, 0, 0, target, 0, 4, 7, 2, 7, 2, 8, 6, SAFEBLT_NOSPRITES | SAFEBLT_NOPRESENT, nullptr,
            nullptr, region);
    uint32_t *drawn = ReadBitMapARGB(target, 0, 4, 7, 2, 0);
    ASSERT_NE(drawn, nullptr);
    std::vector<std::string> lit;
    for (int y = 0; y < 2; y++) {
        std::string row;
        for (int x = 0; x < 7; x++)
            row += (drawn[y * 7 + x] & 0xFFFFFF) ? '#' : '.';
        lit.push_back(row);
    }
    FreeMemory(drawn);
    EXPECT_EQ(lit, expected);
}

TEST_F(ClipCommands, ActivatingARegionMovesTheTextCursorAndMargins) {
    void *region = Made<clipregioninfo>(CreateClipRegion, BOX, 100, 20, 200, 50);
    ASSERT_EQ(Run(CreateClipRegion, 3, BOX, 600, 0, 41, 10), 0);  // one column too wide
    struct row {
        void *id;
        int number, error, cursorx, left, right;
    } rows[] = {
        {nullptr, -1, 0, 0, 0, 639},  // nothing active yet: still reset
        {region, 0, 0, 100, 100, 299},
        {nullptr, 0, 0, 0, 0, 639},
        {nullptr, 3, ERR_WRONGCLIPREG, 7, 7, 7},  // refused: untouched
    };
    for (const row &r : rows) {
        display.cursorx = display.cursory = display.leftmargin = display.rightmargin = 7;
        EXPECT_EQ(r.id ? Run(SetClipRegion, r.id) : Run(SetClipRegion, r.number), r.error);
        EXPECT_EQ(display.cursorx, r.cursorx) << r.number;
        EXPECT_EQ(display.cursory, r.error ? 7 : 0);
        EXPECT_EQ(display.leftmargin, r.left);
        EXPECT_EQ(display.rightmargin, r.right);
    }
}

// A layer-scaled display's picture is drawn larger than its own size, in which regions are placed,
// measured and reset.
TEST_F(ClipCommands, RegionsOfALayerScaledDisplayAreInItsOwnSize) {
    output.basewidth = 320, output.baseheight = 200;
    output.width = 640, output.height = 400;
    clipregioninfo *region = Made<clipregioninfo>(CreateClipRegion, BOX, -80000, -100000, 40, 20);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->x, 280);  // RIGHT
    EXPECT_EQ(region->y, 90);   // CENTER
    ASSERT_EQ(Run(CreateClipRegion, 3, BOX, 300, 0, 21, 10), 0);  // one column too wide
    EXPECT_EQ(Run(SetClipRegion, 3), ERR_WRONGCLIPREG);
    display.rightmargin = 7;
    EXPECT_EQ(Run(SetClipRegion, -1), 0);
    EXPECT_EQ(display.rightmargin, 319);
}

TEST_F(ClipCommands, FreedRegionsLeaveSpritesAndWaitForLayers) {
    InstallBGPicStore();
    InstallHeadlessWindows();
    ClearPresentedRects();
    ASSERT_EQ(OpenHeadlessWindow(&display, 640, 480), 0);
    display.displaybitmap = Picture(640, 480, std::vector<uint32_t>(640 * 480, 0));
    display.shownbgpic = &output;
    clipregioninfo *shaping = Made<clipregioninfo>(CreateClipRegion, BOX, 0, 0, 50, 50);
    spriteentryinfo other{nullptr, 30, 30, 2, 2, nullptr};
    spriteentryinfo second{&other, 12, 1, 3, 2, nullptr};
    spriteentryinfo clipped{&second, 5, 6, 4, 3, nullptr};
    clipped.clipregion = second.clipregion = shaping;
    output.sprites = &clipped;
    ASSERT_EQ(Run(FreeClipRegion, static_cast<void *>(shaping)), 0);
    EXPECT_EQ(clipped.clipregion, nullptr);
    EXPECT_EQ(second.clipregion, nullptr);
    ASSERT_EQ(PresentedRects().size(), 1u);  // the union of the sprites that used it is shown again, once
    const presentedrectinfo &shown = PresentedRects()[0];
    EXPECT_EQ((std::vector<int>{shown.x, shown.y, shown.width, shown.height}),
              (std::vector<int>{5, 1, 10, 8}));
    output.sprites = nullptr;

    // A region that a layer uses stays, answering to no id, until no layer uses it. The layers are those of
    // a BGPic of the store.
    bgpicinfo holder{};
    BGPicList = &holder;
    clipregioninfo *used = Made<clipregioninfo>(CreateClipRegion, MASK, 1, 0, 0);
    ASSERT_EQ(Run(CreateClipRegion, 4, BOX, 0, 0, 10, 10), 0);
    clipregioninfo *four = ClipRegionList->next;
    layeriteminfo useditem{}, fouritem{};
    useditem.clipregion = used;
    fouritem.clipregion = four;
    qvLayer drawsthroughused{}, drawsthroughfour{};
    drawsthroughused.base = drawsthroughused.unscaled = drawsthroughused.current = &useditem;
    drawsthroughfour.base = drawsthroughfour.unscaled = drawsthroughfour.current = &fouritem;
    AppendLayer(&holder, &drawsthroughused);
    AppendLayer(&holder, &drawsthroughfour);
    ASSERT_EQ(Run(SetClipRegion, 4), 0);
    holder.clipregion = four;  // left active in a BGPic that is not shown
    ASSERT_EQ(Run(FreeClipRegion, 4), 0);
    EXPECT_EQ(holder.clipregion, nullptr);
    ASSERT_EQ(Run(FreeClipRegion, static_cast<void *>(used)), 0);
    EXPECT_EQ(output.clipregion, nullptr);
    EXPECT_EQ(Run(SetClipRegion, 4), ERR_FINDCLIPREGION);
    EXPECT_EQ(Run(FreeClipRegion, static_cast<void *>(used)), ERR_FINDARRAY);
    clipregioninfo *found = nullptr;
    qvidinfo orphanid{0, four};
    ASSERT_EQ(FindClipRegion(&orphanid, &found, FINDCLIP_ORPHANS), 0);
    EXPECT_EQ(found, four);
    ASSERT_EQ(Run(CreateClipRegion, 4, BOX, 0, 0, 20, 20), 0);  // the number is free again
    EXPECT_EQ(CountObjectsOfType(CLIPREGION), 3);

    UnlinkLayer(&holder, &drawsthroughfour);
    FreeOrphanClipRegions(vm);
    EXPECT_EQ(CountObjectsOfType(CLIPREGION), 2);
    // At shut-down the layers let go of the orphan still in use; its mask goes with it.
    FreeClipRegions(vm);
    EXPECT_EQ(useditem.clipregion, nullptr);
    BGPicList = nullptr;
    SetPictureStoreOps(nullptr);
}

}  // namespace
}  // namespace qv::gfxtest
