// Backfills: what the backfill display behind a full-screen (or backfilled) display shows, when it goes,
// the backfill table's errors, and the brush commands it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/primitives.h"
#include "images/bgpic.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/screens.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::T;

// A brush command that a library will give: CopyBrush makes a 4 x 2 brush (red, its top-left pixel white),
// FreeBrush frees it.
int FakeCopyBrush(vmstateinfo *vm) {
    auto *brush = new brushinfo{};
    brush->width = 4, brush->height = 2;
    brush->bitmap = AllocPixelBitMap(4, 2, 0, nullptr);
    FillBitMapRect(brush->bitmap, 0, 0, 4, 2, 0xFF0000);
    WriteBitMapPixel(brush->bitmap, 0, 0, 0xFFFFFF, 0);
    brush->header.id = {0, brush};
    brush->next = BrushList;
    BrushList = brush;
    PushLightUserData(vm, brush);
    return 1;
}

int FakeFreeBrush(vmstateinfo *vm) {
    void *handle = GetUserData(vm, 1);
    for (brushinfo **link = &BrushList; *link; link = &(*link)->next) {
        if (*link != handle) continue;
        brushinfo *brush = *link;
        *link = brush->next;
        FreePixelBitMap(brush->bitmap);
        delete brush;
        return 0;
    }
    return ERR_FINDBRUSH;
}

class Backfills : public Displays {
  protected:
    void SetUp() override {
        Displays::SetUp();
        static const monitornodeinfo monitor = {nullptr, 0, 0, 320, 200};
        SetHeadlessMonitors(&monitor, 1);
    }
    void TearDown() override {
        Displays::TearDown();
        SetHeadlessAttribute(PLATFORMATTR_MENUBARHEIGHT, 0);
    }
    void AddBrushCommands() {
        static constexpr commandinfo rows[] = {
            {"copybrush", FakeCopyBrush}, {"freebrush", FakeFreeBrush}, {nullptr, nullptr}};
        PushStackValue(vm, VM_GLOBALS_INDEX);
        RegisterCommands(vm, nullptr, rows, 0);
        SetStackTop(vm, 0);
    }
    // The backfill display behind display 1.
    displayarrayinfo *Backfill() {
        displayarrayinfo *backfill = nullptr;
        if (FindDisplay(&Find(1)->backfillid, &backfill) != 0) return nullptr;
        return backfill;
    }
    template <typename R>
    static int32_t Length(const R *list) {
        return list ? 1 + Length(list->next) : 0;
    }
    static int32_t CountDisplays() { return Length(DisplayList); }
    static int32_t CountBGPics() { return Length(BGPicList); }
};

testing::AssertionResult SameBitmaps(bitmapinfo *a, bitmapinfo *b, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (Pixel(a, x, y) != Pixel(b, x, y))
                return testing::AssertionFailure()
                       << x << "," << y << ": " << std::hex << Pixel(a, x, y) << " != " << Pixel(b, x, y);
    return testing::AssertionSuccess();
}

// The backfill display shows exactly the picture that CreateBGPic or CreateGradientBGPic makes of the
// backfill's colours, at the monitor's size less the menu bar when the title bar is not hidden.
TEST_F(Backfills, ColourAndGradientFillTheMonitorBehindTheDisplay) {
    SetHeadlessAttribute(PLATFORMATTR_MENUBARHEIGHT, 20);
    struct caseinfo {
        scripttable::value backfill;
        int32_t top;
        const char *oracle;  // the command that makes the same picture
    } cases[] = {
        {T({{"type", "color"}, {"color", 0x336699}, {"hidetitlebar", 1}}), 0, "createbgpic"},
        {T({{"type", "Gradient"}, {"startcolor", 0xFF0000}, {"endcolor", 0x0000FF}}), 20,
         "creategradientbgpic"},
    };
    for (const caseinfo &c : cases) {
        SCOPED_TRACE(c.oracle);
        ASSERT_EQ(Call("createdisplay", nullptr, 1.0,
                       T({{"width", 100}, {"height", 80}, {"mode", "fullscreen"}, {"backfill", c.backfill}})),
                  0);
        ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
        displayarrayinfo *backfill = Backfill();
        ASSERT_NE(backfill, nullptr);
        EXPECT_EQ(backfill->backeddisplay, Find(1));
        EXPECT_EQ(backfill->fullscreen, 1);
        EXPECT_EQ(backfill->state, DISPSTATE_OPEN);
        EXPECT_EQ(backfill->y, c.top);
        EXPECT_EQ(backfill->windowwidth, 320);
        ASSERT_EQ(backfill->windowheight, 200 - c.top);
        void *made = nullptr;
        if (std::string(c.oracle) == "createbgpic")
            ASSERT_EQ(Call(c.oracle, &made, nilarg{}, 320.0, 200.0 - c.top, 0x336699), 0);
        else
            ASSERT_EQ(Call(c.oracle, &made, nilarg{}, 0.0, 0xFF0000, 0x0000FF, 320.0, 200.0 - c.top), 0);
        bgpicinfo *oracle = static_cast<bgpicinfo *>(made);
        EXPECT_TRUE(SameBitmaps(backfill->windowbitmap, oracle->bitmap, 320, 200 - c.top));
        // The window log: the backfill opens first, without the focus, and has no frame.
        std::string h = std::to_string(200 - c.top);
        std::string line = "CreateDisplayWindow \"Quarvelle\" 0," + std::to_string(c.top) + " 320x" + h +
                           " picture 320x" + h + " flags 0x80015";
        const std::vector<std::string> &log = WindowLog();
        auto at = std::find(log.begin(), log.end(), line);
        ASSERT_NE(at, log.end()) << line;
        EXPECT_EQ(std::find_if(log.begin(), at,
                               [](const std::string &l) { return l.rfind("CreateDisplayWindow", 0) == 0; }),
                  at);
        ClearWindowLog();
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);
        ASSERT_EQ(Call("freebgpic", nullptr, made), 0);
        EXPECT_EQ(DisplayList, nullptr);
        EXPECT_EQ(BGPicList, nullptr);
    }
}

// The backfill lives as long as the full screen of the display it backs.
TEST_F(Backfills, GoWhenTheDisplayClosesReopensOrIsFreed) {
    auto open = [&] {
        ASSERT_EQ(
            Call("createdisplay", nullptr, 1.0, T({{"mode", "fullscreen"}, {"width", 100}, {"height", 80}})),
            0);
        ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
        ASSERT_NE(Backfill(), nullptr);
        EXPECT_EQ(Pixel(Backfill()->windowbitmap, 5, 5), 0u);  // black unless asked otherwise
        EXPECT_EQ(CountDisplays(), 2);
        EXPECT_EQ(CountBGPics(), 2);
    };
    auto gone = [&] {
        EXPECT_EQ(Find(1)->backfillid.handle, nullptr);
        EXPECT_EQ(Find(1)->backfillbgpic.handle, nullptr);
        EXPECT_EQ(CountDisplays(), 1);
        EXPECT_EQ(CountBGPics(), 1);
    };
    open();
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    gone();

    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    EXPECT_NE(Backfill(), nullptr);
    ASSERT_EQ(Call("changedisplaymode", nullptr, 1.0), 0);  // back to a window
    gone();
    ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0), 0);
    EXPECT_NE(Backfill(), nullptr);

    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);
    EXPECT_EQ(DisplayList, nullptr);
    EXPECT_EQ(BGPicList, nullptr);

    // Shutdown closes a full-screen display with its backfill (the fixture's tear-down, under ASan).
    open();
}

TEST_F(Backfills, ChangeDisplayModeReadsTheBackfillOption) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 100}, {"height", 80}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    // A bad table changes nothing.
    EXPECT_EQ(Call("changedisplaymode", nullptr, 2.0, 100.0, 80.0, T({{"backfill", T({{"type", "plaid"}})}})),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Find(1)->fullscreen, 0);
    EXPECT_EQ(Find(1)->mode.mode, DISPMODE_WINDOWED);
    EXPECT_EQ(Find(1)->mode.backfill.type, BACKFILL_NONE);
    ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0, 100.0, 80.0,
                   T({{"backfill", T({{"type", "color"}, {"color", 0x00FF00}})}})),
              0);
    ASSERT_NE(Backfill(), nullptr);
    EXPECT_EQ(Pixel(Backfill()->windowbitmap, 0, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(Backfill()->windowbitmap, 319, 199), 0x00FF00u);
}

TEST_F(Backfills, TheBackfillTableIsChecked) {
    struct caseinfo {
        scripttable::value backfill;
        int error;
    } cases[] = {
        {T({{"type", "plaid"}}), ERR_WRONGUSAGE},
        {T({{"type", "texture"}, {"brushfile", std::string(1024, 'a')}}), ERR_NAMETOOLONG},
        {T({{"type", "texture"}, {"brushfile", std::string(1023, 'a')}}), 0},
        {T({{"type", "PICTURE"}, {"brush", 3}}), 0},
    };
    for (const caseinfo &c : cases)
        EXPECT_EQ(Call("createdisplay", nullptr, 2.0, T({{"backfill", c.backfill}})), c.error);
    EXPECT_EQ(Find(2)->mode.backfill.type, BACKFILL_PICTURE);
    EXPECT_EQ(Find(2)->mode.backfill.brush, 3);
}

// Until the brush library gives its commands, texture and picture backfills fail with the missing
// command's error and leave nothing behind.
TEST_F(Backfills, TextureAndPictureBackfillsNeedTheBrushCommands) {
    struct caseinfo {
        scripttable::value backfill;
        const char *missing;
    } cases[] = {
        {T({{"type", "texture"}, {"brush", 1}}), "CopyBrush()"},
        {T({{"type", "picture"}, {"brushfile", "back.png"}}), "LoadBrush()"},
    };
    for (const caseinfo &c : cases) {
        ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"mode", "fullscreen"}, {"backfill", c.backfill}})),
                  0);
        EXPECT_EQ(Call("opendisplay", nullptr, 1.0), ERR_FUNCDECLA);
        EXPECT_STREQ(GetErrorString(), c.missing);
        EXPECT_EQ(Find(1)->state, DISPSTATE_CLOSED);
        EXPECT_EQ(CountDisplays(), 1);
        EXPECT_EQ(CountBGPics(), 1);
    }
}

// With a brush command, a texture backfill tiles the brush and a picture backfill without colours puts it
// in the middle of black; both brushes go with the backfill.
TEST_F(Backfills, TextureTilesAndPictureCentresTheBrush) {
    AddBrushCommands();
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0,
                   T({{"mode", "fullscreen"}, {"backfill", T({{"type", "texture"}, {"brush", 7}})}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    brushinfo *brush = BrushList;
    ASSERT_NE(brush, nullptr);
    bitmapinfo *expected = AllocPixelBitMap(320, 200, 0, nullptr);
    TileBitMap(expected, 0, 0, 320, 200, brush->bitmap, 0, 0, 4, 2, 0, 0);
    EXPECT_TRUE(SameBitmaps(Backfill()->windowbitmap, expected, 320, 200));
    FreePixelBitMap(expected);
    ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0, 640.0, 480.0,
                   T({{"backfill", T({{"type", "picture"}, {"brush", 7}})}})),
              0);
    bitmapinfo *window = Backfill()->windowbitmap;
    EXPECT_EQ(Pixel(window, 158, 99), 0xFFFFFFu);  // the brush's corner at (320 - 4) / 2, (200 - 2) / 2
    EXPECT_EQ(Pixel(window, 161, 100), 0xFF0000u);
    EXPECT_EQ(Pixel(window, 157, 99), 0u);
    EXPECT_EQ(Pixel(window, 162, 100), 0u);
    EXPECT_EQ(Pixel(window, 0, 0), 0u);
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    EXPECT_EQ(BrushList, nullptr);
}

}  // namespace
}  // namespace qv
