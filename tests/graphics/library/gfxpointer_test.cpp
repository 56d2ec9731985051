// Custom pointers from brushes and sprites, moving, showing and hiding the pointer, and recordings that
// draw it; the display library carries the pointer to the headless back end's windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/sprites.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/pointers.h"
#include "platform/headless/windows.h"
#include "tests/graphics/library/gfxcommandtest.h"

namespace qv::gfxtest {
namespace {

// These numbers go to CreatePointer as the type of its source and to CountObjectsOfType as the
// type to count, so they must agree with the library's own type numbers.
constexpr int BRUSH = 3, SPRITE = 32, POINTER = 36, CLIPBOX = 14;

// Puts the headless platform behind the display library, so a test can run a pointer command and
// then read what reached the window. The brushes, the sprite and its image array are members,
// which keeps them alive while the library's lists refer to them.
class PointerCommands : public GraphicsCommands {
  protected:
    void SetUp() override {
        GraphicsCommands::SetUp();
        // Brush 1: a mask; brush 2: an alpha channel; sprite 5: two frames of 2 x 1.
        ListBrush(&blended, 2, Picture(2, 1, {0xFF0000, 0x00FF00}), nullptr, Alpha(2, 1, {0x40, 0xC0}));
        ListBrush(&masked, 1, Picture(4, 2, {0x112233, 0x445566, 0x778899, 0xAABBCC, 1, 2, 3, 4}),
                  Mask({"#.#.", ".##."}), nullptr);
        // Commands count frames from 1, so images[0] is frame 1 and images[1] is frame 2;
        // framecount has to match the length of this array.
        images[0] = Picture(2, 1, {0x0000FF, 0xFFFFFF});
        images[1] = Picture(2, 1, {0x123456, 0x654321});
        sprite.header = {SPRITE, {5, nullptr}, nullptr};
        sprite.width = 2, sprite.height = 1;
        sprite.framecount = 2;
        sprite.images = images;
        SpriteList = &sprite;
        InstallAdapterDispatch();
        SetPlatformOps(HeadlessPlatform.ops);
        // Logging is switched on as the last step, so the log a test reads holds what its own
        // commands caused.
        RecordWindowLog(true);
    }
    void TearDown() override {
        // Tests point VideoRecording at a local of their own body, which is gone by the time
        // TearDown runs, so it is cleared before any other clean-up.
        VideoRecording = nullptr;
        SpriteList = nullptr;
        GraphicsCommands::TearDown();
        SetPlatformOps(nullptr);
        UninstallAdapterDispatch();
        ResetHeadlessPointers();
        RecordWindowLog(false);
    }
    // The cast from the untyped image holds only for images made while the headless platform's ops
    // are installed. A null image comes back as null, but the pointer itself must not be null.
    static const headlesscursorinfo *Image(const pointerinfo *pointer) {
        return static_cast<const headlesscursorinfo *>(pointer->image);
    }
    // Two pointers cannot form a list of uint32_t, so the braces pick the vector's range
    // constructor and copy the pixels. Rows lie back to back: a 4 x 2 image gives 8 values, and
    // index 4 starts its second row.
    static std::vector<uint32_t> Pixels(const headlesscursorinfo *image) {
        return {image->pixels, image->pixels + image->width * image->height};
    }

    brushinfo masked{}, blended{};
    bitmapinfo *images[2]{};
    spriteinfo sprite{};
};

TEST_F(PointerCommands, CustomPointersCarryTheirPictureTransparencyAndHotSpot) {
    pointerinfo *fromMask = Made<pointerinfo>(CreatePointer, BRUSH, 1);
    ASSERT_NE(fromMask, nullptr);
    EXPECT_EQ(fromMask->kind, STDPTR_CUSTOM);
    ASSERT_NE(Image(fromMask), nullptr);
    EXPECT_EQ(Image(fromMask)->width, 4);
    EXPECT_EQ(Image(fromMask)->height, 2);
    std::vector<uint32_t> alphas;
    // Only the top byte is collected. A '#' in the mask must give 255 and a '.' 0, so the row
    // "#.#." turns into 255, 0, 255, 0.
    for (uint32_t pixel : Pixels(Image(fromMask)))
        alphas.push_back(pixel >> 24);
    EXPECT_EQ(alphas, (std::vector<uint32_t>{255, 0, 255, 0, 0, 255, 255, 0}));
    EXPECT_EQ(Pixels(Image(fromMask))[2], 0xFF778899u);

    pointerinfo *fromAlpha = Made<pointerinfo>(CreatePointer, BRUSH, 2);
    ASSERT_NE(fromAlpha, nullptr);
    // The alpha channel's bytes move into the top byte and the colours stay unscaled: 0x40 with
    // FF0000 gives 0x40FF0000, not a red dimmed to a quarter.
    EXPECT_EQ(Pixels(Image(fromAlpha)), (std::vector<uint32_t>{0x40FF0000, 0xC000FF00}));

    // The last argument is the frame: 2 selects images[1]. Without it, as in the next creation,
    // the first frame is used.
    pointerinfo *fromSprite = Made<pointerinfo>(CreatePointer, SPRITE, 5, 2);
    ASSERT_NE(fromSprite, nullptr);
    EXPECT_EQ(Pixels(Image(fromSprite)), (std::vector<uint32_t>{0xFF123456, 0xFF654321}));
    pointerinfo *firstFrame = Made<pointerinfo>(CreatePointer, SPRITE, 5);
    ASSERT_NE(firstFrame, nullptr);
    EXPECT_EQ(Pixels(Image(firstFrame)), (std::vector<uint32_t>{0xFF0000FF, 0xFFFFFFFF}));

    // Absent or negative: the middle; beyond the picture: its last column or row.
    struct row {
        int hotx, hoty, x, y;
    } rows[] = {{-1, -1, 2, 1}, {3, 1, 3, 1}, {9, 9, 3, 1}, {-5, 0, 2, 0}, {0, -2, 0, 1}};
    // The two coordinates are settled independently. For the 4 x 2 brush, (-5, 0) gives x = 4 / 2
    // = 2 while y keeps its 0, and (9, 9) is held to 4 - 1 = 3 and 2 - 1 = 1.
    for (const row &r : rows) {
        pointerinfo *p = Made<pointerinfo>(CreatePointer, BRUSH, 1, r.hotx, r.hoty);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Image(p)->hotx, r.x) << r.hotx;
        EXPECT_EQ(Image(p)->hoty, r.y) << r.hoty;
    }
    // A sprite takes its frame before the hot spot, so 1 is the frame and 0, 0 the position. An
    // explicit 0 must stay 0 and not be taken for an absent value, which would give 2 / 2 = 1.
    pointerinfo *spriteHot = Made<pointerinfo>(CreatePointer, SPRITE, 5, 1, 0, 0);
    ASSERT_NE(spriteHot, nullptr);
    EXPECT_EQ(Image(spriteHot)->hotx, 0);
}

TEST_F(PointerCommands, FailedCreationsListNothing) {
    ASSERT_EQ(Run(CreatePointer, 3, POINTER, STDPTR_BUSY), 0);
    struct row {
        int type, object, frame, error;
    } rows[] = {
        {SPRITE, 5, 0, ERR_ANIMFRAME}, {SPRITE, 5, 3, ERR_ANIMFRAME},   {SPRITE, 6, 1, ERR_FINDSPRITE},
        {BRUSH, 9, 0, ERR_FINDBRUSH},  {POINTER, 2, 0, ERR_WRONGUSAGE}, {CLIPBOX, 1, 0, ERR_WRONGUSAGE},
    };
    // With nilarg in the place of the number, no row names pointer 3, so the count of 1 afterwards
    // proves both that nothing was added and that pointer 3 survived. Frames 0 and 3 lie just
    // outside the sprite's range of 1 to 2.
    for (const row &r : rows)
        EXPECT_EQ(Run(CreatePointer, nilarg{}, r.type, r.object, r.frame), r.error)
            << r.type << " " << r.object;
    EXPECT_EQ(CountObjectsOfType(POINTER), 1);
    // A numbered pointer is replaced even when its successor cannot be made.
    EXPECT_EQ(Run(CreatePointer, 3, SPRITE, 6), ERR_FINDSPRITE);
    EXPECT_EQ(CountObjectsOfType(POINTER), 0);
}

TEST_F(PointerCommands, OpenDisplaysWarpInstallShowAndHide) {
    ASSERT_EQ(Run(MovePointer, 10, 10), 0);
    EXPECT_EQ(HeadlessPointer(&display), nullptr);  // closed: nothing to move
    EXPECT_TRUE(WindowLog().empty());

    // The display is opened by setting its state directly. The uneven scales make a mix-up of the
    // axes visible, and 1.5 also brings out the rounding: 11 * 1.5 = 16.5 must become 16.
    display.state = DISPSTATE_OPEN;
    display.scalex = 2.0, display.scaley = 1.5;
    pointerinfo *custom = Made<pointerinfo>(CreatePointer, BRUSH, 1);
    ASSERT_NE(custom, nullptr);
    clipregioninfo *region = Made<clipregioninfo>(CreateClipRegion, CLIPBOX, 100, 10, 200, 100);
    ASSERT_NE(region, nullptr);
    // Positions in display pixels, scaled to the window; special ones placed for the pointer shown.
    struct row {
        pointerinfo *current;
        clipregioninfo *active;
        int x, y, wx, wy;
    } rows[] = {
        {nullptr, nullptr, 10, 11, 20, 16},
        {nullptr, nullptr, CENTER, CENTER, 2 * 312, 348},  // the standard 16 x 16 pointer
        {custom, nullptr, CENTER, CENTER, 2 * 318, 358},   // 4 x 2: y (480 - 2) / 2 * 1.5, truncated
        {custom, region, LEFT + 3, BOTTOM, 2 * 103, 162},  // (10 + 100 - 2) * 1.5
    };
    // The order of the rows matters. A null current leaves the pointer as it is, so the rows that
    // expect the standard pointer's size have to come before the one that sets the custom pointer.
    for (const row &r : rows) {
        // The -1 removes the clip region, so CENTER refers to the whole 640 x 480 display: (640 -
        // 16) / 2 = 312 for the standard pointer. With the region set, LEFT starts at its x of
        // 100.
        ASSERT_EQ(r.active ? Run(SetClipRegion, static_cast<void *>(r.active)) : Run(SetClipRegion, -1), 0);
        if (r.current) {
            ASSERT_EQ(Run(SetPointer, static_cast<void *>(r.current)), 0);
        }
        ASSERT_EQ(Run(MovePointer, r.x, r.y), 0);
        const headlesspointerinfo *shown = HeadlessPointer(&display);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->x, r.wx) << r.x;
        EXPECT_EQ(shown->y, r.wy) << r.y;
    }
    const headlesspointerinfo *shown = HeadlessPointer(&display);
    EXPECT_EQ(shown->cursor, Image(custom));
    EXPECT_EQ(shown->kind, STDPTR_CUSTOM);
    EXPECT_EQ(display.pointer, custom);
    // Installed once; a second SetPointer of the same pointer changes nothing on screen.
    ASSERT_EQ(Run(SetPointer, static_cast<void *>(custom)), 0);
    // SetPointer has run for this pointer in two rows and once more above, yet the log may hold a
    // single install. The hot spot 2,1 is the middle of the 4 x 2 picture.
    EXPECT_EQ(std::count(WindowLog().begin(), WindowLog().end(),
                         "SetDisplayPointer \"\" 0,0 0x0 image 4x2 hot 2,1"),
              1);
    ASSERT_EQ(Run(HidePointer), 0);
    // The record fetched earlier is read again without a new lookup, so the back end has to update
    // it in place.
    EXPECT_EQ(shown->visible, 0);
    EXPECT_EQ(IsPointerHidden(&display), 1);
    ASSERT_EQ(Run(ShowPointer), 0);
    EXPECT_EQ(shown->visible, 1);

    // recordspointer stays 0 here, so the move has to be dropped even by a recording that does not
    // draw the pointer. The position remains the 206 of the last row, where a move would have
    // given 1 * 2 = 2.
    videorecordinginfo recording{};
    VideoRecording = &recording;
    ASSERT_EQ(Run(MovePointer, 1, 1), 0);
    EXPECT_EQ(shown->x, 2 * 103);  // no moves while recording
}

TEST_F(PointerCommands, RecordingsDrawCopiesThatOutliveFreePointer) {
    videorecordinginfo recording{};
    // With this set before CreatePointer, the new pointer gets copies of the brush's bitmap and
    // mask and no system image.
    recording.recordspointer = 1;
    recording.busypointer = {Picture(1, 1, {7}), nullptr, nullptr};
    VideoRecording = &recording;
    pointerinfo *custom = Made<pointerinfo>(CreatePointer, BRUSH, 1);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->image, nullptr);
    ASSERT_NE(custom->copybitmap, nullptr);
    // ReadBitMapARGB hands over a buffer that the caller frees with FreeMemory; 4 x 2 pixels make
    // the 8 values compared.
    uint32_t *copied = ReadBitMapARGB(custom->copybitmap, 0, 0, 4, 2, 0);
    uint32_t *original = ReadBitMapARGB(masked.bitmap, 0, 0, 4, 2, 0);
    ASSERT_TRUE(copied && original);
    EXPECT_TRUE(std::equal(copied, copied + 8, original));
    FreeMemory(copied);
    FreeMemory(original);
    EXPECT_EQ(MaskRows(custom->copymask), (std::vector<std::string>{"#.#.", ".##."}));
    ASSERT_EQ(Run(CreatePointer, 4, POINTER, STDPTR_BUSY), 0);

    ASSERT_EQ(Run(SetPointer, static_cast<void *>(custom)), 0);
    // The recording shares the pointer's bitmap and holds no copy of its own, which is why
    // FreePointer may not destroy it yet.
    EXPECT_EQ(recording.pointer.bitmap, custom->copybitmap);
    EXPECT_EQ(HeadlessPointer(&display), nullptr);  // the display is not touched
    EXPECT_EQ(display.pointer, nullptr);
    ASSERT_EQ(Run(HidePointer), 0);
    EXPECT_EQ(recording.pointerhidden, 1);
    EXPECT_EQ(IsPointerHidden(&display), 0);

    // The recording still draws the copies: they stay until it draws another pointer.
    ASSERT_EQ(Run(FreePointer, static_cast<void *>(custom)), 0);
    // The count still includes the freed pointer beside pointer 4, although commands can no longer
    // find it. Only when pointer 4 replaces it in the recording does the count drop to 1.
    EXPECT_EQ(CountObjectsOfType(POINTER), 2);
    EXPECT_EQ(Run(SetPointer, static_cast<void *>(custom)), ERR_FINDARRAY);
    ASSERT_EQ(Run(SetPointer, 4), 0);
    EXPECT_EQ(recording.pointer.bitmap, recording.busypointer.bitmap);
    EXPECT_EQ(CountObjectsOfType(POINTER), 1);
}

// The images belong to the system behind the display library: they go before it does, the pointers stay.
TEST_F(PointerCommands, ImagesAreReleasedBeforeTheDisplayLibraryGoes) {
    display.state = DISPSTATE_OPEN;
    pointerinfo *custom = Made<pointerinfo>(CreatePointer, BRUSH, 1);
    ASSERT_NE(custom, nullptr);
    ASSERT_EQ(Run(SetPointer, static_cast<void *>(custom)), 0);
    ASSERT_NE(HeadlessPointer(&display)->cursor, nullptr);
    // The release must come before the uninstall, while the system that owns the images can still
    // be reached. The pointer object outlives both calls, so its image field has to be null and
    // not left dangling.
    ReleasePointerImages();
    UninstallAdapterDispatch();
    EXPECT_EQ(custom->image, nullptr);
    EXPECT_EQ(HeadlessPointer(&display)->cursor, nullptr) << "the window lets go of it";
    EXPECT_EQ(CountObjectsOfType(POINTER), 1);
}

}  // namespace
}  // namespace qv::gfxtest
