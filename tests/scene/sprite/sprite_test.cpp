// The sprite library through its commands, as a script calls them, on a headless display: what the
// window shows, which rectangles are presented, the instance order, and the errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/imagescaler.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/library/gfxlib.h"
#include "graphics/primitives.h"
#include "graphics/sprites.h"
#include "graphics/transform/transform.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "records/display.h"
#include "scene/sprite/spritelib.h"
#include "tests/support/calltest.h"
#include "tests/support/headlessdisplay.h"

namespace qv {

// Both operators sit in qv itself, not in the unnamed namespace below, because std::vector's
// comparison and the test library's printer find them by argument-dependent lookup, which searches
// the namespace of rectinfo.
inline bool operator==(const rectinfo &a, const rectinfo &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
// Gives a failed expectation a readable form, so a rectangle at (5, 5) of 4 by 4 prints as "5,5
// 4x4".
inline std::ostream &operator<<(std::ostream &o, const rectinfo &r) {
    return o << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace {

using calltest::value;

constexpr int32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
// The object type numbers that the commands take: CreateSprite gets one as its source type, and
// GetAttribute gets SPRITESOURCE for a sprite.
constexpr int32_t BRUSHSOURCE = 3, SPRITESOURCE = 32, ANIMSOURCE = 4, TEXTSOURCE = 8;
// The ATTR values are the attribute numbers handed to GetAttribute; the last two constants are
// object types for the same command.
constexpr int32_t ATTRXPOS = 7, ATTRCURFRAME = 12, ATTRHASMASK = 16, ATTRONSCREEN = 23, ATTRZPOS = 74,
                  ATTRNUMFRAMES = 11, ATTRSPRITES = 95, BGPICTYPE = 1, DISPLAYTYPE = 21;

// Each test starts from a fresh display with brush 1 ready. The three frame colours show which
// frame or sprite was drawn, and the masked corner shows whether the mask was honoured and which
// way round a frame lies.
class Sprites : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        // Brush 1: three 4 x 4 frames side by side, red, green, blue, each with its top-left pixel masked
        // out.
        qvidinfo id{1, nullptr};
        // BLANK_MASK gives the brush the mask plane that the loop below writes into.
        ASSERT_EQ(CreateBlankBrush(&id, 12, 4, 0, BLANK_MASK, nullptr, &brush), 0);
        // Frame f covers columns 4f to 4f + 3, so f = 2 paints columns 8 to 11 blue and masks out
        // the pixel at (8, 0).
        for (int32_t f = 0; f < 3; f++) {
            FillBitMapRect(brush->bitmap, f * 4, 0, 4, 4,
                           uint32_t(std::vector<int32_t>{kRed, kGreen, kBlue}[f]));
            WriteBitMapPixel(brush->mask, f * 4, 0, MASKINVISIBLE, 1);
        }
        // Read before a test shows any sprite, so later comparisons tell whether the bare
        // background has come back.
        background = Pixel(20, 20);
        // Drops what the set-up presented, so that a test's first call of Presented() reports just
        // that test's drawing.
        ClearPresentedRects();
    }

    // Sprite id of the brush's three frames.
    int MakeSprite(int32_t id) { return Call("CreateSprite", {id, BRUSHSOURCE, 1, 4, 4, 3, 0, 0, 0}); }
    // Reading empties the log: each call returns the rectangles presented since the previous call,
    // so a test must call it after every command it wants to look at separately.
    std::vector<rectinfo> Presented() {
        std::vector<rectinfo> out;
        for (const presentedrectinfo &r : PresentedRects())
            out.push_back({r.x, r.y, r.width, r.height});
        ClearPresentedRects();
        return out;
    }
    // The ids of the shown BGPic's instances, first drawn first.
    std::vector<int32_t> Order() {
        // Follows the instance list from its head. The head is drawn first and lies at the bottom,
        // so an id's place in the result, counted from 1, is its z position.
        std::vector<int32_t> out;
        for (const spriteentryinfo *s = CurrentDisplay()->shownbgpic->sprites; s; s = s->next)
            out.push_back(s->id.number);
        return out;
    }
    // Returns the first result as a number, or -1 if the command fails or returns nothing. A
    // caller that expects a failure should pass error and test the code, since -1 does not say
    // why.
    double Attribute(int32_t type, int32_t id, int32_t attribute, int *error = nullptr) {
        std::vector<value> results;
        const int code = Call("GetAttribute", {type, id, attribute}, &results);
        if (error) *error = code;
        return code || results.empty() ? -1 : results[0].number;
    }

    brushinfo *brush = nullptr;
    uint32_t background = 0;
};

TEST_F(Sprites, FramesAndMovesPresentOnlyWhatChanged) {
    ASSERT_EQ(MakeSprite(1), 0);
    // Frames count from 1 here, so 3 is the blue one. It covers (5, 5) to (8, 8), and its masked
    // corner leaves the background visible at (5, 5).
    ASSERT_EQ(Call("DisplaySprite", {1, 5, 5, 3}), 0);
    EXPECT_EQ(Pixel(6, 6), uint32_t(kBlue));
    EXPECT_EQ(Pixel(5, 5), background);  // masked out
    EXPECT_EQ(Presented(), (std::vector<rectinfo>{{5, 5, 4, 4}}));

    // The steps build on each other, starting from frame 3 at (5, 5). Moving to x = 6 joins
    // columns 5 to 8 with 6 to 9, hence one rectangle 5 wide. The jump to (30, 20) would need a
    // joint rectangle of 28 by 19, so the two 4 by 4 places are presented separately.
    struct step {
        int32_t x, y, frame;
        uint32_t colour;
        std::vector<rectinfo> presented;
    } steps[] = {
        {5, 5, 0, uint32_t(kRed), {{5, 5, 4, 4}}},  // frame 0 after the last frame: the first
        {5, 5, 1, uint32_t(kRed), {}},              // nothing changed
        {6, 5, 1, uint32_t(kRed), {{5, 5, 5, 4}}},  // 1 pixel: one rectangle round both
        {30, 20, 2, uint32_t(kGreen), {{6, 5, 4, 4}, {30, 20, 4, 4}}},  // far: old, then new
    };
    for (const step &s : steps) {
        ASSERT_EQ(Call("DisplaySprite", {1, s.x, s.y, s.frame}), 0);
        EXPECT_EQ(Pixel(s.x + 1, s.y + 1), s.colour) << s.x;
        EXPECT_EQ(Presented(), s.presented) << s.x;
    }
    EXPECT_EQ(Pixel(7, 6), background);  // the old place shows the background again
    // Valid frames are 1 to 3, and 0 for the next one. Both refused calls ask for (0, 0), so the x
    // position of 30 read below also shows that a refused call moves nothing.
    EXPECT_EQ(Call("DisplaySprite", {1, 0, 0, 4}), ERR_ANIMFRAME);
    EXPECT_EQ(Call("DisplaySprite", {1, 0, 0, -1}), ERR_ANIMFRAME);

    // GetAttribute of the shown sprite, then of one that is not shown.
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRXPOS), 30);
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRCURFRAME), 2);
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRONSCREEN), 1);
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRNUMFRAMES), 3);
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRHASMASK), 1);
    EXPECT_EQ(Attribute(DISPLAYTYPE, 1, ATTRSPRITES), 1);
    ASSERT_EQ(Call("RemoveSprite", {1}), 0);
    EXPECT_EQ(Pixel(31, 21), background);
    // The on-screen attribute can be asked of a hidden sprite and gives 0, whereas its position
    // fails, because a position belongs to a shown instance.
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRONSCREEN), 0);
    int error = 0;
    Attribute(SPRITESOURCE, 1, ATTRXPOS, &error);
    EXPECT_EQ(error, ERR_SPRITEONSCREEN);
    // The error carries the id of the sprite that the command named, here sprite 1.
    EXPECT_EQ(GetErrorNumber(), 1);
    EXPECT_EQ(Call("RemoveSprite", {1}), ERR_SPRITEONSCREEN);
}

TEST_F(Sprites, ZPositionsReorderAndTheTopOneIsSeen) {
    // The id doubles as the frame number, so sprite 1 is red, 2 green and 3 blue. All three cover
    // the same place, and the pixel at (11, 11) shows which is on top.
    for (int32_t id : {1, 2, 3}) {
        ASSERT_EQ(MakeSprite(id), 0);
        ASSERT_EQ(Call("DisplaySprite", {id, 10, 10, id}), 0);
    }
    EXPECT_EQ(Pixel(11, 11), uint32_t(kBlue));  // sprite 3 drawn last
    EXPECT_EQ(Attribute(SPRITESOURCE, 1, ATTRZPOS), 1);
    // Positions count from 1 at the bottom and describe the finished order: 1, 2, 3 with sprite 1
    // moved to position 2 becomes 2, 1, 3.
    ASSERT_EQ(Call("SetSpriteZPos", {1, 2}), 0);
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 1, 3}));
    // Position 0 stands for the top, whatever the number of instances.
    ASSERT_EQ(Call("SetSpriteZPos", {1, 0}), 0);
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(Pixel(11, 11), uint32_t(kRed));
    EXPECT_EQ(Call("SetSpriteZPos", {1, 3}), ERR_WRONGUSAGE);  // where it is
    EXPECT_EQ(Call("SetSpriteZPos", {1, 0}), ERR_WRONGUSAGE);  // already on top
    EXPECT_EQ(Call("SetSpriteZPos", {1, -1}), ERR_WRONGUSAGE);
    // From 2, 3, 1 this gives 1, 2, 3. The next move clamps 9 to the end and gives 1, 3, 2, with
    // green on top.
    ASSERT_EQ(Call("SetSpriteZPos", {1, 1}), 0);
    ASSERT_EQ(Call("SetSpriteZPos", {2, 9}), 0);  // past the end: on top
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(Pixel(11, 11), uint32_t(kGreen));
    // Sprite 7 was never created, yet the error is the one for a sprite not on screen: the command
    // looks among the shown instances.
    EXPECT_EQ(Call("SetSpriteZPos", {7, 1}), ERR_SPRITEONSCREEN);
}

TEST_F(Sprites, CommandsRefuseWhatTheyCannotDo) {
    ASSERT_EQ(MakeSprite(1), 0);
    ASSERT_EQ(MakeSprite(2), 0);
    ASSERT_EQ(Call("CreateSprite", {3, SPRITESOURCE, 1, 2}), 0);  // linked
    // Sprite 2 is now both shown and the source of a link. The table expects the on-screen error
    // for scaling it, so that check comes before the link check; sprite 1, hidden, gets the link
    // error.
    ASSERT_EQ(Call("DisplaySprite", {2, 0, 0}), 0);
    // Every row must be refused, so the sprites stay as they are and id 4 can be tried again and
    // again. For the brush sizes, four frames of width 4 need 16 columns where the brush has 12,
    // and two rows need 8 lines where it has 4.
    struct row {
        const char *command;
        std::vector<value> args;
        int error;
    } rows[] = {
        {"CopySprite", {1, 1}, ERR_WRONGUSAGE},
        {"CopySprite", {3, 1}, ERR_WRONGUSAGE},  // would free the linked source it copies
        {"ScaleSprite", {2, 8, 8}, ERR_MODIFYSPRITE},
        {"ScaleSprite", {1, 8, 8}, ERR_MODIFYSPRITE2},  // source of a link
        {"ScaleSprite", {3, 8, 8}, ERR_MODIFYSPRITE2},
        {"FlipSprite", {3, 1}, ERR_MODIFYSPRITE2},
        {"DisplaySprite", {9, 0, 0}, ERR_FINDSPRITE},
        {"FreeSprite", {9}, ERR_FINDSPRITE},
        {"CreateSprite", {4, SPRITESOURCE, 1, 3}, ERR_SPRITELINK},
        {"CreateSprite", {4, BRUSHSOURCE, 1, 4, 4}, ERR_WRONGUSAGE},
        {"CreateSprite", {4, BRUSHSOURCE, 1, 4, 4, 0}, ERR_WRONGUSAGE},
        {"CreateSprite", {4, BRUSHSOURCE, 1, 4, 4, 4, 0, 0, 0}, ERR_BRUSHSIZE},
        {"CreateSprite", {4, BRUSHSOURCE, 1, 4, 4, 2, 1, 0, 1}, ERR_BRUSHSIZE},  // two rows of one
        {"CreateSprite", {4, BRUSHSOURCE, 1, 4, 4, 1, 0, -1, 0}, ERR_NEGCOORDS},
        {"CreateSprite", {4, ANIMSOURCE, 6}, ERR_FINDANIM},
        {"CreateSprite", {4, TEXTSOURCE, 6}, ERR_FINDTEXTOBJECT},
        {"CreateSprite", {4, 99, 1}, ERR_WRONGUSAGE},
    };
    for (const row &r : rows)
        EXPECT_EQ(Call(r.command, r.args), r.error) << r.command << " " << r.args[0];
    // Sprite 5 is 2 by 2 and sprite 1 is 4 by 4; a linked sprite needs sources of one size.
    ASSERT_EQ(Call("CreateSprite", {5, BRUSHSOURCE, 1, 2, 2, 1, 0, 0, 0}), 0);
    EXPECT_EQ(Call("CreateSprite", {4, SPRITESOURCE, 1, 5}), ERR_WRONGSPRITESIZE);
    EXPECT_EQ(Call("DisplaySprite", {9, 0, 0}), ERR_FINDSPRITE);
    EXPECT_EQ(GetErrorNumber(), 9);

    // The screen checks, in their order: a selected BGPic comes before layers.
    CurrentDisplay()->layers = 1;
    EXPECT_EQ(Call("DisplaySprite", {1, 0, 0}), ERR_LAYERSOFF);
    EXPECT_EQ(Call("RemoveSprites", {}), ERR_LAYERSOFF);
    // Layers are still on at this point, so getting ERR_SELECTBG below proves that the selection
    // is checked first.
    ASSERT_EQ(Call("CreateBGPic", {1, 8, 8}), 0);
    ASSERT_EQ(Call("SelectBGPic", {1}), 0);
    EXPECT_EQ(Call("DisplaySprite", {1, 0, 0}), ERR_SELECTBG);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    // Layers go off again so that the errors below come from the selected brush or mask alone.
    CurrentDisplay()->layers = 0;
    struct select {
        const char *command;
        int error;
    } selects[] = {{"SelectBrush", ERR_SELECTBRUSH}, {"SelectMask", ERR_SELECTMASK}};
    // Sprite 2 is the one instance shown, so position 1 is where it already is. The selection
    // error is expected all the same, which puts that check ahead of the usage check.
    for (const select &s : selects) {
        ASSERT_EQ(Call(s.command, {1}), 0) << s.command;
        EXPECT_EQ(Call("DisplaySprite", {2, 1, 1}), s.error);
        EXPECT_EQ(Call("SetSpriteZPos", {2, 1}), s.error);
        EXPECT_EQ(Call("RemoveSprite", {2}), s.error);
        EXPECT_EQ(Call("RemoveSprites", {}), s.error);
        ASSERT_EQ(Call("EndSelect", {}), 0);
    }
}

TEST_F(Sprites, FreeingASourceFreesItsLinksAndEveryInstance) {
    ASSERT_EQ(MakeSprite(1), 0);
    ASSERT_EQ(MakeSprite(2), 0);
    // A horizontal flip moves the mask gap of each frame of sprite 2 from its left corner to its
    // right one.
    ASSERT_EQ(Call("FlipSprite", {2, 1}), 0);  // frames of 2 told apart from those of 1 by the mask corner
    ASSERT_EQ(Call("CreateSprite", {3, SPRITESOURCE, 1, 2}), 0);
    spriteinfo *linked = nullptr, *two = nullptr;
    qvidinfo id3{3, nullptr}, id2{2, nullptr};
    ASSERT_EQ(FindSprite(&id3, &linked, 0), 0);
    ASSERT_EQ(FindSprite(&id2, &two, 0), 0);
    // A linked sprite strings its sources' frames together: 1 to 3 come from sprite 1 and 4 to 6
    // from sprite 2.
    EXPECT_EQ(linked->framecount, 6);
    bitmapinfo *image, *mask, *alpha;
    // GetSpriteFrame counts from 0, unlike DisplaySprite. Index 4 is therefore the fifth frame,
    // the second of sprite 2, and the link hands out that source's own bitmap, not a copy. Index 6
    // is past the end and gives a null image.
    GetSpriteFrame(linked, 4, &image, &mask, &alpha);
    EXPECT_EQ(image, two->images[1]);
    GetSpriteFrame(linked, 6, &image, &mask, &alpha);
    EXPECT_EQ(image, nullptr);
    ASSERT_EQ(Call("DisplaySprite", {3, 0, 0, 4}), 0);
    EXPECT_EQ(Pixel(0, 0), uint32_t(kRed));  // sprite 2's first frame, flipped: its mask gap is at the right
    EXPECT_EQ(Pixel(3, 0), background);

    // Shown on BGPic 2, which is then hidden behind BGPic 3; freeing sprite 1 takes the link and its
    // instance on the hidden BGPic.
    ASSERT_EQ(Call("CreateBGPic", {2, 40, 30, 0x202020}), 0);
    ASSERT_EQ(Call("CreateBGPic", {3, 40, 30, 0x404040}), 0);
    ASSERT_EQ(Call("DisplayBGPic", {2}), 0);
    ASSERT_EQ(Call("DisplaySprite", {3, 10, 10, 1}), 0);
    ASSERT_EQ(Call("DisplaySprite", {1, 20, 10, 1}), 0);
    EXPECT_EQ(Pixel(11, 11), uint32_t(kRed));
    ASSERT_EQ(Call("DisplayBGPic", {3}), 0);
    // A hidden BGPic keeps its instances, so both still count while BGPic 3 is shown.
    EXPECT_EQ(Attribute(BGPICTYPE, 2, ATTRSPRITES), 2);
    ASSERT_EQ(Call("FreeSprite", {1}), 0);
    EXPECT_EQ(FindSprite(&id3, &linked, 0), ERR_FINDSPRITE);
    EXPECT_EQ(Attribute(BGPICTYPE, 2, ATTRSPRITES), 0);
    // Showing BGPic 2 again draws it afresh; its plain colour at both places shows that neither
    // instance is drawn any more.
    ASSERT_EQ(Call("DisplayBGPic", {2}), 0);
    EXPECT_EQ(Pixel(11, 11), 0x202020u);
    EXPECT_EQ(Pixel(21, 11), 0x202020u);
}

TEST_F(Sprites, RemoveSpritesCanKeepThePicturesAsBackground) {
    ASSERT_EQ(MakeSprite(1), 0);
    ASSERT_EQ(MakeSprite(2), 0);
    ASSERT_EQ(Call("DisplaySprite", {1, 2, 2, 1}), 0);
    ASSERT_EQ(Call("DisplaySprite", {2, 20, 2, 2}), 0);
    // The argument 1 keeps the pictures: the instances go, but what they showed stays.
    ASSERT_EQ(Call("RemoveSprites", {1}), 0);
    EXPECT_EQ(Order(), std::vector<int32_t>{});
    EXPECT_EQ(Pixel(3, 3), uint32_t(kRed));
    // Redrawing the area tells a picture that has become part of the background from one merely
    // left over in the window.
    RefreshDisplayRect(vm, CurrentDisplay(), 0, 0, 40, 30, 0);
    EXPECT_EQ(Pixel(3, 3), uint32_t(kRed));
    EXPECT_EQ(Pixel(21, 3), uint32_t(kGreen));
    // Without the argument the pictures go with the instances.
    ASSERT_EQ(Call("DisplaySprite", {1, 10, 20, 3}), 0);
    ASSERT_EQ(Call("RemoveSprites", {}), 0);
    EXPECT_EQ(Pixel(11, 21), background);
    // The red picture kept earlier belongs to the background now, so removing later instances
    // leaves it alone.
    EXPECT_EQ(Pixel(3, 3), uint32_t(kRed));
}

// The frame's pixels and mask as numpy reads them, flipped by numpy when asked.
std::vector<uint32_t> Numpy(const std::string &dir, const std::vector<uint32_t> &words, int32_t w, int32_t h,
                            const char *flip) {
    // The words go out as raw 32-bit values, row by row, and are read back the same way. This
    // gives the flip tests an expected result that does not depend on the sprite code.
    const std::string in = dir + "/in.raw", out = dir + "/out.raw";
    // The temporary stream closes at the end of this statement, so the data is in the file before
    // the script reads it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(words.data()), words.size() * 4);
    const std::string command =
        "/usr/bin/python3 -c 'import sys, numpy as np\n"
        "a = np.fromfile(sys.argv[1], dtype=np.uint32).reshape(" +
        std::to_string(h) + ", " + std::to_string(w) + ")\nnp." + flip + "(a).tofile(sys.argv[2])' " + in +
        " " + out;
    EXPECT_EQ(std::system(command.c_str()), 0);
    // A flip keeps the number of words. If the script fails, the vector stays all zero and the
    // caller's comparison fails as well.
    std::vector<uint32_t> result(words.size());
    std::ifstream(out, std::ios::binary).read(reinterpret_cast<char *>(result.data()), result.size() * 4);
    return result;
}

TEST_F(Sprites, FlipAndScaleChangeEveryFrame) {
    ASSERT_EQ(Call("CreateSprite", {1, BRUSHSOURCE, 1}), 0);  // the whole brush as one frame
    spriteinfo *s = nullptr;
    qvidinfo id{1, nullptr};
    ASSERT_EQ(FindSprite(&id, &s, 0), 0);
    ASSERT_EQ(s->framecount, 1);
    // Pixels and mask bit of each pixel in one word: the mask in bit 24.
    WriteBitMapPixel(s->masks[0], 11, 3, MASKINVISIBLE, 1);
    // A single odd pixel makes each direction easy to check: (1, 2) in a 12 by 4 frame must land
    // on (10, 2) when flipped horizontally and on (1, 1) when flipped vertically.
    WriteBitMapPixel(s->images[0], 1, 2, 0x123456, 0);
    // Walks the rows from top to bottom, the layout that Numpy() reshapes to, and reads the size
    // from the sprite on each call. One comparison then covers both planes, so a mask that did not
    // follow its image would show.
    auto frame = [&] {
        std::vector<uint32_t> words;
        for (int32_t y = 0; y < s->height; y++)
            for (int32_t x = 0; x < s->width; x++)
                words.push_back(ReadBitMapPixel(s->images[0], x, y, 0) | ReadBitMapPixel(s->masks[0], x, y, 1)
                                                                             << 24);
        return words;
    };
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array;
    // afterwards it holds the directory's path.
    char pattern[] = "/tmp/qvspriteflipXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::vector<uint32_t> original = frame();
    // The second flip in each direction must undo the first, which also gives the next direction
    // the original frame to start from.
    for (auto [horizontal, flip] : {std::pair{1, "fliplr"}, std::pair{0, "flipud"}}) {
        ASSERT_EQ(Call("FlipSprite", {1, horizontal}), 0);
        EXPECT_EQ(frame(), Numpy(pattern, original, 12, 4, flip)) << flip;
        ASSERT_EQ(Call("FlipSprite", {1, horizontal}), 0);
        EXPECT_EQ(frame(), original) << flip;
    }
    std::system((std::string("rm -rf ") + pattern).c_str());

    // Half of 12 is 6. KEEPASPRAT is a placeholder that ApplyKeepAspectRatio replaces in h, so the
    // expected height follows the library's own rule.
    int32_t half = 6, h = KEEPASPRAT;  // what the scale below must give
    ASSERT_EQ(ApplyKeepAspectRatio(12, 4, &half, &h), 0);
    ASSERT_EQ(Call("ScaleSprite", {1, "50%", KEEPASPRAT}), 0);
    EXPECT_EQ(s->width, half);
    EXPECT_EQ(s->height, h);
    EXPECT_EQ(s->images[0]->width, half);
    EXPECT_EQ(s->masks[0]->height, h);
}

TEST_F(Sprites, AScaleThatFailsLeavesEveryFrameAsItWas) {
    ASSERT_EQ(MakeSprite(1), 0);
    spriteinfo *s = nullptr;
    qvidinfo id{1, nullptr};
    ASSERT_EQ(FindSprite(&id, &s, 0), 0);
    // These hold the bitmap pointers, not the pixels. Finding the same pointers after a failure
    // shows that no frame was swapped for a scaled one.
    const std::vector<bitmapinfo *> images(s->images, s->images + 3), masks(s->masks, s->masks + 3);
    int failures = 0;
    // Each round lets the scale get a little further before an allocation fails, until it
    // succeeds. This reaches failures after some of the frames have already been scaled.
    for (long n = 0; n < 200; n++) {
        FailAllocationAfter(n);
        const int code = Call("ScaleSprite", {1, 6, 6});
        // Switched off right after the call, so that the test's own vectors and messages can
        // allocate.
        FailAllocationAfter(-1);
        if (code == 0) {
            ASSERT_GT(failures, 3) << "the scale made too few allocations to fail part-way";
            break;
        }
        failures++;
        ASSERT_EQ(std::vector<bitmapinfo *>(s->images, s->images + 3), images) << n;
        ASSERT_EQ(std::vector<bitmapinfo *>(s->masks, s->masks + 3), masks) << n;
        ASSERT_EQ(s->width, 4);
        ASSERT_EQ(images[2]->width, 4);
    }
    // Reached with the new size only if a round succeeded; if all 200 failed, this check fails.
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->images[2]->width, 6);
}

TEST_F(Sprites, CopiesAreIndependentAndLinkedCopiesShareSources) {
    ASSERT_EQ(MakeSprite(1), 0);
    ASSERT_EQ(MakeSprite(2), 0);
    ASSERT_EQ(Call("CreateSprite", {3, SPRITESOURCE, 1, 2}), 0);
    std::vector<value> results;
    // With nil for the id the command makes an automatic one and returns it, so there must be
    // exactly one result.
    ASSERT_EQ(Call("CopySprite", {1, value::Nil()}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(Call("CopySprite", {3, 4}), 0);
    ASSERT_EQ(Call("FreeSprite", {1}), 0);  // takes 3, not its copies
    // An automatic id has number 0 and is told apart by its handle.
    qvidinfo copyid{0, results[0].pointer}, id4{4, nullptr}, id3{3, nullptr};
    spriteinfo *copy = nullptr, *four = nullptr, *three = nullptr;
    ASSERT_EQ(FindSprite(&copyid, &copy, 0), 0);
    EXPECT_EQ(FindSprite(&id3, &three, 0), ERR_FINDSPRITE);
    // The linked copy named sprite 1 as a source too, and went with it.
    EXPECT_EQ(FindSprite(&id4, &four, 0), ERR_FINDSPRITE);
    // Sprite 1 is already freed, so the blue pixel shows that the copy owns its bitmaps. The mask
    // drops the bits above the 24 of the colour.
    EXPECT_EQ(ReadBitMapPixel(copy->images[2], 2, 2, 0) & 0xFFFFFF, uint32_t(kBlue));
    ASSERT_EQ(Call("DisplaySprite", {value::Pointer(copyid.handle), 0, 0, 3}), 0);
    EXPECT_EQ(Pixel(1, 1), uint32_t(kBlue));
}

}  // namespace
}  // namespace qv
