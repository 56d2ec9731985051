// The clip-region list: finding by id, orphans, origin normalisation and the transformed layer copies.
#include "graphics/clipregion.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "graphics/kernels/maskplane.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "images/displayobject.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"

namespace qv::clipregiontest {
namespace {

using maskptr = std::unique_ptr<bitmapinfo, void (*)(bitmapinfo *)>;

maskptr NewMask(int32_t w, int32_t h) {
    return {AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0), FreeMaskBitMap};
}

// The mask's bits as rows of '#' and '.'.
std::string Bits(bitmapinfo *mask) {
    std::string s;
    for (int32_t y = 0; y < mask->height; y++) {
        for (int32_t x = 0; x < mask->width; x++)
            s += ReadBitMapPixel(mask, x, y, 1) ? '#' : '.';
        s += '\n';
    }
    return s;
}

clipregioninfo *Append(int32_t number, void *handle, int32_t orphaned) {
    auto *r = static_cast<clipregioninfo *>(AllocateMemory(sizeof(clipregioninfo), 1));
    r->header = {CLIPREGION, {number, handle}, nullptr};
    r->orphaned = orphaned;
    clipregioninfo **link = &ClipRegionList;
    while (*link)
        link = &(*link)->next;
    *link = r;
    return r;
}

TEST(ClipRegionList, FindByIdAndFreeOrphans) {
    clipregioninfo *one = Append(1, nullptr, 0);
    clipregioninfo *orphan = Append(2, nullptr, 1);
    clipregioninfo *automatic = Append(0, nullptr, 0);
    automatic->header.id.handle = automatic;
    orphan->mask = AllocMaskBitMap(nullptr, 8, 8, 1, nullptr, 0);

    clipregioninfo *found = nullptr;
    qvidinfo id{1, nullptr};
    EXPECT_EQ(FindClipRegion(&id, &found, 0), 0);
    EXPECT_EQ(found, one);
    id = {0, automatic};
    EXPECT_EQ(FindClipRegion(&id, &found, 0), 0);
    EXPECT_EQ(found, automatic);

    // An orphan answers only when orphans are asked for.
    id = {2, nullptr};
    SetErrorNumber(0);
    EXPECT_EQ(FindClipRegion(&id, &found, 0), ERR_FINDCLIPREGION);
    EXPECT_EQ(GetErrorNumber(), 2);
    EXPECT_EQ(FindClipRegion(&id, &found, FINDCLIP_ORPHANS), 0);
    EXPECT_EQ(found, orphan);

    id = {0, &id};  // an automatic id that names nothing
    EXPECT_EQ(FindClipRegion(&id, &found, 0), ERR_FINDARRAY);

    // No layer uses the orphan: it goes, mask and all; the others stay in order.
    FreeOrphanClipRegions(nullptr);
    EXPECT_EQ(ClipRegionList, one);
    EXPECT_EQ(one->next, automatic);
    EXPECT_EQ(automatic->next, nullptr);
    FreeMemory(one);
    FreeMemory(automatic);
    ClipRegionList = nullptr;
}

TEST(NormalizeClipRect, CutsTheOriginAndCopiesTheMask) {
    maskptr mask = NewMask(20, 3);
    for (int32_t x = 0; x < 20; x += 3)
        WriteBitMapPixel(mask.get(), x, 1, MASKVISIBLE, 1);

    int32_t x = -5, y = 4, w = 20, h = 3;
    bitmapinfo *m = mask.get();
    ASSERT_EQ(NormalizeClipRect(&x, &y, &w, &h, &m, 0, 0), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(w, 15);
    EXPECT_EQ(h, 3);
    ASSERT_NE(m, mask.get());
    EXPECT_EQ(Bits(m), "...............\n.#..#..#..#..#.\n...............\n");  // from column 5
    FreeMaskBitMap(m);

    // Unmoved: the mask stays unless a copy is asked for, which is then freed by the caller.
    x = 2, y = 0, w = 20, h = 3, m = mask.get();
    ASSERT_EQ(NormalizeClipRect(&x, &y, &w, &h, &m, 0, 0), 0);
    EXPECT_EQ(m, mask.get());
    ASSERT_EQ(NormalizeClipRect(&x, &y, &w, &h, &m, 1, 0), 0);
    ASSERT_NE(m, mask.get());
    EXPECT_EQ(Bits(m), Bits(mask.get()));
    FreeMaskBitMap(m);

    // Without a mask only the rectangle moves, also from the most negative origin.
    x = INT32_MIN, y = -1, w = 10, h = 10, m = nullptr;
    ASSERT_EQ(NormalizeClipRect(&x, &y, &w, &h, &m, 1, 1), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(h, 9);
    EXPECT_LT(w, 0);
}

TEST(TransformClipRegion, ScaleRotationAndMask) {
    clipregioninfo box{};
    box.x = 10, box.y = 20, box.width = 30, box.height = 10;
    transformmatrixinfo scale = {{2.0, 0.0, 0.0, 0.5}};
    clipregioninfo *copy = TransformClipRegion(&box, &scale, &scale, 0, 0, 0.0, 0.0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->owncopy, 1);
    EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), (std::array{20, 10, 60, 5}));
    EXPECT_EQ(copy->mask, nullptr);
    FreeClipRegionCopy(nullptr, copy);
    FreeMemory(copy);

    // A masked region, and a plain one under a turn: the mask is transformed through the image operations,
    // here scaled by 2; without them it cannot be.
    maskptr mask = NewMask(4, 2);
    WriteBitMapPixel(mask.get(), 0, 0, MASKVISIBLE, 1);
    WriteBitMapPixel(mask.get(), 1, 1, MASKVISIBLE, 1);
    clipregioninfo shaped{};
    shaped.x = 8, shaped.y = 8, shaped.width = 4, shaped.height = 2, shaped.mask = mask.get();
    const transformmatrixinfo twice = {{2.0, 0.0, 0.0, 2.0}};
    EXPECT_EQ(TransformClipRegion(&shaped, &twice, &twice, 0, 0, 0.0, 0.0), nullptr);
    const transformmatrixinfo turn = {{0.0, -1.0, 1.0, 0.0}};
    EXPECT_EQ(TransformClipRegion(&box, &turn, &turn, 0, 0, 0.0, 0.0), nullptr);
    InstallClipTransform();
    copy = TransformClipRegion(&shaped, &twice, &twice, 0, 0, 0.0, 0.0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->mask, nullptr);
    EXPECT_NE(copy->mask, mask.get());
    EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), (std::array{8, 8, 8, 4}));
    EXPECT_EQ(Bits(copy->mask), "##......\n##......\n..##....\n..##....\n");
    FreeClipRegionCopy(nullptr, copy);
    FreeMemory(copy);
    // A quarter turn about the mask's centre keeps the centre where it was.
    const transformmatrixinfo turn2 = {{0.0, -1.0, 1.0, 0.0}};
    copy = TransformClipRegion(&shaped, &turn2, &turn2, 0, 0, 0.5, 0.5);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), (std::array{9, 7, 2, 4}));
    EXPECT_EQ(Bits(copy->mask), "..\n..\n.#\n#.\n");
    FreeClipRegionCopy(nullptr, copy);
    FreeMemory(copy);
    SetClipTransformOps(nullptr);
}

// A region that covers a picture covers it still when both are turned or mirrored about the same
// corner: the copy lies where the turned edges of the rectangle lie (as the picture's copy does), whole,
// also when its position is worked out again from the bounds matrix.
TEST(TransformClipRegion, TurnedOrMirroredAsThePicture) {
    InstallClipTransform();
    clipregioninfo box{};
    box.x = 40, box.y = 50, box.width = 30, box.height = 10;
    maskptr full = NewMask(30, 10);
    FillMaskRect(full.get(), 0, 0, 30, 10, MASKVISIBLE);
    clipregioninfo shaped = box;
    shaped.mask = full.get();
    const struct {
        transformmatrixinfo matrix;
        std::array<int32_t, 4> expected;  // x, y, width, height
    } cases[] = {
        {{{0.0, -1.0, 1.0, 0.0}}, {40, 20, 10, 30}},   // a quarter turn counter-clockwise
        {{{-1.0, 0.0, 0.0, -1.0}}, {10, 40, 30, 10}},  // a half turn
        {{{-1.0, 0.0, 0.0, 1.0}}, {10, 50, 30, 10}},   // mirrored left to right
        {{{1.0, 0.0, 0.0, -1.0}}, {40, 40, 30, 10}},   // mirrored top to bottom
    };
    for (const auto &c : cases)
        for (const clipregioninfo *region : {&box, &shaped})
            for (int32_t position : {0, 1}) {
                clipregioninfo *copy =
                    TransformClipRegion(region, &c.matrix, &c.matrix, position, 0, 0.0, 0.0);
                ASSERT_NE(copy, nullptr);
                SCOPED_TRACE(testing::Message() << "matrix " << c.matrix.m[0] << " " << c.matrix.m[1] << " "
                                                << c.matrix.m[2] << " " << c.matrix.m[3] << ", mask "
                                                << (region->mask != nullptr) << ", position " << position);
                EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), c.expected);
                int32_t x, y;
                TransformedCorner(&c.matrix, box.x, box.y, box.width, box.height, 0.0, 0.0, &x, &y);
                EXPECT_EQ((std::array{x, y}), (std::array{c.expected[0], c.expected[1]}));
                ASSERT_NE(copy->mask, nullptr);
                EXPECT_EQ(copy->maskbytesperrow,
                          static_cast<int32_t>(QueryBitMapAttr(copy->mask, BMATTR_BYTESPERROW)));
                std::string row(copy->width, '#'), filled;
                for (int32_t r = 0; r < copy->height; r++)
                    filled += row + "\n";
                EXPECT_EQ(Bits(copy->mask), filled);
                FreeClipRegionCopy(nullptr, copy);
                FreeMemory(copy);
            }
    SetClipTransformOps(nullptr);
}

TEST(TransformClipRegion, DisplayScaleAndPosition) {
    displayarrayinfo display{};
    display.scalex = 2.0, display.scaley = 3.0;
    SetCurrentDisplay(&display);
    clipregioninfo box{};
    box.x = 10, box.y = 20, box.width = 30, box.height = 10;
    transformmatrixinfo identity;
    SetIdentityMatrix(&identity);
    clipregioninfo *copy = TransformClipRegion(&box, &identity, &identity, 1, 1, 0.0, 0.0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), (std::array{20, 60, 60, 30}));
    FreeMemory(copy);

    // The position from the bounds of the region, scaled by the display; the size from the matrix.
    copy = TransformClipRegion(&box, &identity, &identity, 1, 0, 0.0, 0.0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), (std::array{20, 60, 30, 10}));
    FreeMemory(copy);

    // A masked region moves with the display's scale as a plain one does, whatever the layer's anchor.
    maskptr mask = NewMask(7, 5);
    clipregioninfo shaped{};
    shaped.x = 10, shaped.y = 20, shaped.width = 7, shaped.height = 5, shaped.mask = mask.get();
    InstallClipTransform();
    for (double anchor : {0.0, 0.5}) {
        copy = TransformClipRegion(&shaped, &identity, &identity, 0, 1, anchor, anchor);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ((std::array{copy->x, copy->y, copy->width, copy->height}), (std::array{20, 60, 14, 15}))
            << "anchor " << anchor;
        FreeClipRegionCopy(nullptr, copy);
        FreeMemory(copy);
    }
    SetClipTransformOps(nullptr);
    SetCurrentDisplay(nullptr);
}

}  // namespace
}  // namespace qv::clipregiontest
