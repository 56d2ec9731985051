// The display library's commands as a script calls them, on the headless back end: what opens, what the
// window shows and what the window log says was asked of the system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displaydispatch.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/framepacing.h"
#include "graphics/imagescaler.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/bgpiclib.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/windows.h"
#include "system/system/prefs.h"
#include "tests/display/library/displayfixture.h"
#include "tests/graphics/scripttable.h"
#include "tests/kernel/commandtest.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using scripttable::L;
using scripttable::T;

TEST_F(Displays, OpensShowsItsFillClosesAndFrees) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0,
                   T({{"width", 320},
                      {"height", 200},
                      {"color", 0x102030},
                      {"title", "Tools"},
                      {"x", 10},
                      {"y", 20}})),
              0);
    displayarrayinfo *d = Find(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, DISPSTATE_CLOSED);
    EXPECT_EQ(d->shownbgpic->basewidth, 320);
    EXPECT_TRUE(WindowLog().empty());
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    EXPECT_EQ(d->state, DISPSTATE_OPEN);
    EXPECT_EQ(CurrentDisplay(), d);
    EXPECT_EQ(CurrentOutput(), d->shownbgpic);
    ASSERT_NE(d->windowbitmap, nullptr);
    EXPECT_EQ(d->windowwidth, 320);
    EXPECT_EQ(Pixel(d->windowbitmap, 0, 0), 0x102030u);
    EXPECT_EQ(Pixel(d->windowbitmap, 319, 199), 0x102030u);
    EXPECT_EQ(Call("opendisplay", nullptr, 2.0), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("freedisplay", nullptr, 2.0), ERR_FREEADISPLAY);
    ASSERT_EQ(Call("closedisplay", nullptr, 2.0), 0);
    EXPECT_EQ(d->state, DISPSTATE_CLOSED);
    EXPECT_EQ(d->windowbitmap, nullptr);
    EXPECT_EQ(Call("closedisplay", nullptr, 2.0), ERR_WRONGUSAGE);
    EXPECT_EQ(WindowLog(), (std::vector<std::string>{
                               "CreateDisplayWindow \"Tools\" 10,20 320x200 picture 320x200 flags 0x0",
                               "DestroyDisplayWindow \"Tools\" 10,20 320x200"}));
    SetCurrentDisplay(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 2.0), 0);
    EXPECT_EQ(DisplayList, nullptr);
    EXPECT_EQ(BGPicList, nullptr);
    EXPECT_EQ(Call("freedisplay", nullptr, 2.0), ERR_FINDDISPLAY);
}

// A fake frame clock far from the wall clock, for as long as it lives: sleeping is recorded and moves it
// on.
struct fakeframeclock {
    static inline uint64_t micros = 5000000;
    static inline std::vector<int32_t> sleeps;
    static void Now(qvos_timeval *tv) {
        tv->seconds = static_cast<uint32_t>(micros / 1000000);
        tv->microseconds = static_cast<uint32_t>(micros % 1000000);
    }
    static void Sleep(int32_t ms) {
        sleeps.push_back(ms);
        micros += static_cast<uint64_t>(ms) * 1000;
    }
    static constexpr frameclockinfo clock = {Now, Sleep};
    const int32_t fpslimit = DrawSettings.fpslimit;
    explicit fakeframeclock(int32_t fps) {
        SetFrameClock(&clock);
        DrawSettings.fpslimit = fps;
    }
    ~fakeframeclock() {
        SetFrameClock(nullptr);
        DrawSettings.fpslimit = fpslimit;
    }
};

// The opening of a window is its last frame: the first refresh wait after it waits a whole frame, after
// each new open too.
TEST_F(Displays, TheFirstRefreshWaitAfterOpeningWaitsAFrame) {
    fakeframeclock frames(2);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 32}, {"height", 24}})), 0);
    displayarrayinfo *d = Find(1);
    for (int open = 0; open < 2; open++) {
        ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
        frames.sleeps.clear();
        WaitDisplayRefresh(vm, d, 0);
        WaitDisplayRefresh(vm, d, 0);
        EXPECT_EQ(frames.sleeps, (std::vector<int32_t>{500, 500})) << "open " << open;
        ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    }
}

// The window shows exactly what the fill draws: a gradient as DrawGradient draws it, a texture as
// TileBitMap tiles the brush.
TEST_F(Displays, TheWindowShowsTheFill) {
    brushinfo brush{};
    brush.header.id = {5, nullptr};
    brush.width = 7, brush.height = 3;
    brush.bitmap = AllocPixelBitMap(7, 3, 0, nullptr);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 7; x++)
            WriteBitMapPixel(brush.bitmap, x, y, 0x102030 * (x + 1) + 0x000700 * y, 0);
    BrushList = &brush;
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0,
                   T({{"width", 60},
                      {"height", 40},
                      {"fillstyle", 2},
                      {"gradientstartcolor", 0xFF0000},
                      {"gradientendcolor", 0x0000FF},
                      {"gradientangle", 30}})),
              0);
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0,
                   T({{"width", 60},
                      {"height", 40},
                      {"fillstyle", 3},
                      {"texturebrush", 5},
                      {"texturex", 2},
                      {"texturey", 1}})),
              0);
    for (double id : {1.0, 2.0}) {
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("opendisplay", nullptr, id), 0);
    }
    bitmapinfo *expected = AllocPixelBitMap(60, 40, 0, nullptr);
    DrawGradient(expected, 0, 0, 60, 40, &Find(1)->gradient);
    auto same = [&](bitmapinfo *window) {
        for (int32_t y = 0; y < 40; y++)
            for (int32_t x = 0; x < 60; x++)
                if (Pixel(window, x, y) != Pixel(expected, x, y))
                    return testing::AssertionFailure() << x << "," << y;
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(same(Find(1)->windowbitmap));
    TileBitMap(expected, 0, 0, 60, 40, brush.bitmap, 2, 1, 7, 3, 0, 0);
    EXPECT_TRUE(same(Find(2)->windowbitmap));
    FreePixelBitMap(expected);
    SetCurrentDisplay(nullptr);
    for (double id : {1.0, 2.0})
        ASSERT_EQ(Call("freedisplay", nullptr, id), 0);
    BrushList = nullptr;
    FreePixelBitMap(brush.bitmap);
}

TEST_F(Displays, EdgeCasesOfCreatingAndOpening) {
    // Display 1 current: making another display 1 is refused and leaves it as it was.
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *one = Find(1);
    EXPECT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 100}})), ERR_FREEADISPLAY);
    EXPECT_EQ(Find(1), one);
    EXPECT_EQ(one->width, 640);

    // A scale factor keeps the picture at the logical size and scales the window.
    void *made = nullptr;
    ASSERT_EQ(Call("createdisplay", &made, nilarg{}, T({{"scalefactor", 2}})), 0);
    ASSERT_NE(made, nullptr);
    auto *scaled = static_cast<displayarrayinfo *>(made);
    EXPECT_EQ(scaled->shownbgpic->basewidth, 640);
    EXPECT_EQ(scaled->shownbgpic->baseheight, 480);
    EXPECT_EQ(scaled->scaled, 1);
    EXPECT_EQ(scaled->width, 1280);
    EXPECT_EQ(scaled->height, 960);
    for (double bad : {0.0, -1.0, 1e300}) {
        PushNumber(vm, 0);
        EXPECT_EQ(Call("createdisplay", nullptr, nilarg{}, T({{"scalefactor", bad}})), ERR_WRONGUSAGE) << bad;
        SetStackTop(vm, 0);
    }

    // A key of the wrong type raises its error; the half-made record goes.
    EXPECT_EQ(Call("createdisplay", nullptr, 3.0, T({{"width", "wide"}})), ERR_NUMTABLEARG);
    ASSERT_EQ(Call("createdisplay", nullptr, 3.0), 0);
    EXPECT_EQ(Call("opendisplay", nullptr, 3.0, T({{"monitor", 0}})), ERR_MONITORRANGE);
    EXPECT_EQ(Call("opendisplay", nullptr, 3.0, T({{"mode", "ask"}})), ERR_USERABORT);
    EXPECT_EQ(Find(3)->state, DISPSTATE_CLOSED);

    // A second full-screen display on the same monitor.
    ASSERT_EQ(Call("createdisplay", nullptr, 4.0, T({{"mode", "fullscreen"}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 4.0), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 5.0, T({{"mode", "fullscreen"}})), 0);
    EXPECT_EQ(Call("opendisplay", nullptr, 5.0), ERR_MONITORFULLSCREEN);
    EXPECT_EQ(GetErrorNumber(), 1);
    EXPECT_EQ(Find(5)->state, DISPSTATE_CLOSED);
}

TEST_F(Displays, FullScreenGoesBorderlessWhenOnlyTheBareWindowFits) {
    monitornodeinfo monitor = {nullptr, 0, 0, 800, 600};
    SetHeadlessMonitors(&monitor, 1);
    SetHeadlessBorders(4, 4, 20, 4);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 800}, {"height", 600}})), 0);
    displayarrayinfo *d = Find(1);
    d->mode.mode = DISPMODE_FULLSCREEN;
    d->mode.scrwidth = 800;  // only the width asked: the height comes from the monitor
    ASSERT_EQ(OpenDisplayWindow(vm, d, 0), 0);
    EXPECT_TRUE(d->flags & DISPFLAG_BORDERLESS);
    EXPECT_EQ(d->borderwidth, 0);
    EXPECT_EQ(d->fullscreen, 1);
}

TEST_F(Displays, TitlesAreCutAtACharacterBoundary) {
    std::string title(254, 'a');
    title += "\xC3\xA9";  // an e with acute accent, bytes 255 and 256
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", title}})), 0);
    EXPECT_EQ(std::string(Find(1)->title), std::string(254, 'a'));
}

TEST_F(Displays, RegionListsAreChecked) {
    struct caseinfo {
        scripttable::value region;
        int error;
    };
    const caseinfo cases[] = {
        {T({{"x", 0}, {"y", 0}, {"width", 10}}), ERR_MISSINGPARAMTR},
        {T({{"x", 0}, {"y", 0}, {"width", 0}, {"height", 5}}), ERR_WRONGUSAGE},
        {T({{"type", 1}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}), ERR_WRONGUSAGE},
        {T({{"type", 14}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}), 0},
    };
    for (const caseinfo &c : cases) {
        EXPECT_EQ(Call("createdisplay", nullptr, 1.0, T({{"dragregion", L({c.region})}})), c.error);
    }
    // An entry that is no table is the options table's argument type error, returned like any other and
    // read by both lists, when creating and when changing a live display.
    ASSERT_EQ(Call("createdisplay", nullptr, 3.0), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 3.0), 0);
    const qvreginfo drag = Find(3)->dragregions[0], size = Find(3)->sizeregions[0];
    for (const char *key : {"dragregion", "sizeregion"}) {
        const scripttable::value list =
            T({{key, L({T({{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}), "x"})}});
        SetErrorNumber(0);
        EXPECT_EQ(Call("createdisplay", nullptr, 4.0, list), ERR_TABEXPECTED) << key;
        EXPECT_EQ(GetErrorNumber(), 2) << key;
        SetErrorNumber(0);
        EXPECT_EQ(Call("setdisplayattributes", nullptr, list), ERR_TABEXPECTED) << key;
        EXPECT_EQ(GetErrorNumber(), 1) << key;
        EXPECT_EQ(Find(3)->dragregions[0].width, drag.width) << key;
        EXPECT_EQ(Find(3)->sizeregions[0].width, size.width) << key;
    }
    // A region beyond the window is cut to it on an open display as when it opens.
    const scripttable::value outside =
        L({T({{"type", 14}, {"x", 700}, {"y", 5}, {"width", 50}, {"height", 5}})});
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"dragregion", outside}})), 0);
    const displayarrayinfo *three = Find(3);
    EXPECT_EQ(std::vector<int32_t>({three->dragregions[0].x, three->dragregions[0].width}),
              std::vector<int32_t>({three->width - 1, 1}));
    // Sizes up to the largest integer are cut to the window too, on an open display and when one opens.
    const scripttable::value wide = L({T({{"x", 5}, {"y", 5}, {"width", 2147483647}, {"height", 10}})});
    const scripttable::value tall = L({T({{"x", 5}, {"y", 5}, {"width", 10}, {"height", 2147483647}})});
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"dragregion", wide}, {"sizeregion", tall}})), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 5.0, T({{"dragregion", wide}, {"sizeregion", tall}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 5.0), 0);
    for (int32_t number : {3, 5}) {
        const displayarrayinfo *d = Find(number);
        const qvreginfo &across = d->dragregions[0], &down = d->sizeregions[0];
        EXPECT_EQ(std::vector<int32_t>({across.x, across.y, across.width, across.height}),
                  std::vector<int32_t>({5, 5, d->width - 5, 10}))
            << number;
        EXPECT_EQ(std::vector<int32_t>({down.x, down.y, down.width, down.height}),
                  std::vector<int32_t>({5, 5, 10, d->height - 5}))
            << number;
    }
    std::vector<scripttable::value> many(65, T({{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}));
    EXPECT_EQ(Call("createdisplay", nullptr, 2.0, T({{"sizeregion", L(many)}})), ERR_WRONGUSAGE);
    many.pop_back();
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"sizeregion", L(many)}})), 0);
    EXPECT_EQ(Find(2)->sizecount, 64);
}

// The script sets its regions in its picture's coordinates: a window that shows the picture scaled takes
// them scaled by the same factors, auto-scaled by a scale factor or layer-scaled alike.
TEST_F(Displays, RegionsOfAScaledDisplayAreScaledWithIt) {
    const scripttable::value drag =
        L({T({{"type", 14}, {"x", 10}, {"y", 0}, {"width", 40}, {"height", 20}})});
    const scripttable::value size =
        L({T({{"type", 14}, {"x", 80}, {"y", 60}, {"width", 20}, {"height", 20}})});
    const struct {
        double id;
        const char *how;
        scripttable::value options;
    } cases[] = {
        {1, "scale factor",
         T({{"width", 100},
            {"height", 80},
            {"borderless", 1},
            {"scalefactor", 2},
            {"dragregion", drag},
            {"sizeregion", size}})},
        {2, "layer scaling",
         T({{"width", 100},
            {"height", 80},
            {"borderless", 1},
            {"scalemode", 2},
            {"scalewidth", 200},
            {"scaleheight", 160},
            {"dragregion", drag},
            {"sizeregion", size}})},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("createdisplay", nullptr, c.id, c.options), 0) << c.how;
        ASSERT_EQ(Call("opendisplay", nullptr, c.id), 0) << c.how;
        const displayarrayinfo *d = Find(int32_t(c.id));
        ASSERT_EQ(std::vector<int32_t>({d->width, d->height}), std::vector<int32_t>({200, 160})) << c.how;
        const qvreginfo &across = d->dragregions[0], &corner = d->sizeregions[0];
        EXPECT_EQ(std::vector<int32_t>({across.x, across.y, across.width, across.height}),
                  std::vector<int32_t>({20, 0, 79, 39}))
            << c.how;
        EXPECT_EQ(std::vector<int32_t>({corner.x, corner.y, corner.width, corner.height}),
                  std::vector<int32_t>({160, 120, 39, 39}))
            << c.how;
        // Asked again, as a change of the window's attributes does, they are scaled from the script's.
        SetDefaultRegions(Find(int32_t(c.id)));
        EXPECT_EQ(d->dragregions[0].x, 20) << c.how;
    }
}

// A key of the wrong type names itself in the message, and a monitor above the first needs an applet made
// for version 6.0 or later, when creating and when changing a live display alike ("mode" and "backfill" are
// read only when a display is made).
TEST_F(Displays, KeysAreCheckedAgainstTheirTypeAndTheAppletsVersion) {
    const monitornodeinfo monitors[] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1280, 1024}};
    SetHeadlessMonitors(monitors, 2);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    appletinfo applet{};
    applet.headerloaded = 1;
    CurrentApplet = &applet;
    const struct {
        int version;
        scripttable::value table;
        bool creatingonly;
        int error;
        const char *text;  // the error string the message shows
    } cases[] = {
        {8, T({{"title", T({})}}), false, ERR_STRTABLEARG, "title"},
        {8, T({{"mode", T({})}}), true, ERR_STRTABLEARG, "mode"},
        {8, T({{"backfill", T({{"brushfile", T({})}})}}), true, ERR_STRTABLEARG, "brushfile"},
        {5, T({{"monitor", 2}}), false, ERR_OLDAPPLET, "6.0"},
        {5, T({{"monitor", 0}}), false, ERR_MONITORRANGE, nullptr},
        {5, T({{"monitor", 1}}), false, 0, nullptr},
        {6, T({{"monitor", 2}}), false, 0, nullptr},
        {6, T({{"monitor", 3}}), false, ERR_MONITORRANGE, nullptr},
    };
    for (const auto &c : cases) {
        applet.vermajor = c.version;
        SetErrorString("stale");
        EXPECT_EQ(Call("createdisplay", nullptr, 2.0, c.table), c.error) << c.version << " " << c.error;
        if (c.text) {
            EXPECT_STREQ(GetErrorString(), c.text);
        }
        if (c.creatingonly) continue;
        SetErrorString("stale");
        EXPECT_EQ(Call("setdisplayattributes", nullptr, c.table), c.error) << c.version << " " << c.error;
        if (c.text) {
            EXPECT_STREQ(GetErrorString(), c.text);
        }
    }
    CurrentApplet = nullptr;
    EXPECT_EQ(Find(1)->monitor, 1);
}

// A window sent to full screen on another monitor comes back as a window centred on that monitor.
TEST_F(Displays, BackFromFullScreenOnAnotherMonitorTheWindowStaysThere) {
    const monitornodeinfo monitors[] = {{nullptr, 0, 0, 640, 800}, {nullptr, 640, 0, 640, 800}};
    SetHeadlessMonitors(monitors, 2);
    appletinfo applet{};
    applet.headerloaded = 1, applet.vermajor = 8;
    CurrentApplet = &applet;
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 200}, {"height", 100}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0, 200.0, 100.0, T({{"monitor", 2}})), 0);
    EXPECT_EQ(d->fullscreen, 1);
    ASSERT_EQ(Call("changedisplaymode", nullptr, 1.0), 0);
    EXPECT_EQ(d->fullscreen, 0);
    EXPECT_EQ(d->monitor, 1);
    EXPECT_EQ(std::vector<int32_t>({d->x, d->y}),
              std::vector<int32_t>({640 + (640 - 200 - d->borderwidth) / 2, (800 - 100 - d->borderheight) / 2}));
    CurrentApplet = nullptr;
}

TEST_F(Displays, ResizingKeepsTheLogicalSizeWhenScaled) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    ASSERT_EQ(ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, 800, 600, 0, 0, 0, RESIZE_LOGICAL), 0);
    EXPECT_EQ(d->shownbgpic->basewidth, 800);
    EXPECT_EQ(d->windowwidth, 800);
    EXPECT_EQ(ResizeDisplay(vm, d, 0, 0, 0, 600, 0, 0, 0, RESIZE_LOGICAL), ERR_BADDIMENSIONS);
    EXPECT_EQ(d->width, 800);

    ASSERT_EQ(Call("createdisplay", nullptr, 2.0,
                   T({{"scalemode", 1}, {"keepproportions", 1}, {"scalewidth", 640}, {"scaleheight", 480}})),
              0);
    displayarrayinfo *s = Find(2);
    SetCurrentDisplay(nullptr);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0, 1.0), 0);
    ASSERT_EQ(ResizeDisplay(vm, s, POSITION_KEEP, POSITION_KEEP, 1000, 600, 0, 0, 0, 0), 0);
    EXPECT_EQ(s->shownbgpic->basewidth, 640);
    EXPECT_EQ(s->scaledwidth, 800);
    EXPECT_EQ(s->scaledheight, 600);
    EXPECT_EQ(std::vector<int32_t>(s->scaledoffsets, s->scaledoffsets + 4),
              (std::vector<int32_t>{100, 0, 100, 0}));
    // The window's bitmap holds the picture at its own size: the view scales it between the margins.
    EXPECT_EQ(s->windowwidth, 640);
    EXPECT_EQ(s->windowheight, 480);
}

TEST_F(Displays, ChangingTheModeReopensTheWindowAndComesBackToItsPlace) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"x", 10}, {"y", 20}, {"title", "M"}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    ClearWindowLog();
    ASSERT_EQ(Call("changedisplaymode", nullptr, 2.0, 640.0, 480.0), 0);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(d->fullscreen, 1);
    ASSERT_EQ(Call("changedisplaymode", nullptr, 1.0), 0);
    EXPECT_EQ(d->fullscreen, 0);
    // Behind a fade the screen switches to the mode with a black backfill display around the window, and
    // back.
    EXPECT_EQ(
        WindowLog(),
        (std::vector<std::string>{
            "FadeOutDisplay 1 wait 1", "DestroyDisplayWindow \"M\" 10,20 640x480", "SetPresentationMode 2",
            "SwitchToBestDisplayMode \"M\" 10,20 640x480 monitor 1 to 640x480x0 options 3",
            "CreateDisplayWindow \"Quarvelle\" 0,0 1920x1080 picture 1920x1080 flags 0x80015",
            "HideDisplayPointer \"Quarvelle\" 0,0 1920x1080",
            "CreateDisplayWindow \"M\" 640,300 640x480 picture 640x480 flags 0x5", "FadeInDisplay 1 wait 1",
            "FadeOutDisplay 2 wait 1", "DestroyDisplayWindow \"M\" 640,300 640x480",
            "DestroyDisplayWindow \"Quarvelle\" 0,0 1920x1080", "SetPresentationMode 0",
            "RestoreDisplayMode \"M\" 640,300 640x480 monitor 1",
            "CreateDisplayWindow \"M\" 10,20 640x480 picture 640x480 flags 0x0", "FadeInDisplay 2 wait 1"}));
}

TEST_F(Displays, StartUpNeedsAnActiveDisplayOrDisplayOne) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"hidden", 1}})), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 3.0), 0);
    EXPECT_EQ(OpenInitialDisplaysReal(vm, nullptr), ERR_FINDDISPLAY);
    EXPECT_EQ(GetErrorNumber(), 1);
    EXPECT_EQ(Find(2)->state, DISPSTATE_CLOSED);
    EXPECT_EQ(Find(3)->state, DISPSTATE_OPEN);
}

// A desktop display opened at start-up shows its monitor's picture, in its window and its BGPic; without
// a picture to grab it keeps its fill.
TEST_F(Displays, ADesktopDisplayStartsWithTheDesktopsPicture) {
    const monitornodeinfo monitor{nullptr, 0, 0, 30, 20};
    SetHeadlessMonitors(&monitor, 1);
    std::vector<uint32_t> desktop(30 * 20);
    for (size_t i = 0; i < desktop.size(); i++)
        desktop[i] = 0xFF000000u | uint32_t(i * 0x010203u & 0xFFFFFF);
    SetHeadlessScreenPicture(0, 0, 0, 30, 20, desktop);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"desktop", 1}, {"active", 1}, {"color", 0x00FF00}})),
              0);
    ASSERT_EQ(OpenInitialDisplaysReal(vm, nullptr), 0);
    displayarrayinfo *d = Find(1);
    ASSERT_EQ(d->width, 30);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{29, 19}, std::pair{13, 7}}) {
        const uint32_t expected = desktop[size_t(y * 30 + x)] & 0xFFFFFF;
        EXPECT_EQ(Pixel(d->windowbitmap, x, y), expected) << x << "," << y;
        EXPECT_EQ(ReadBitMapPixel(d->shownbgpic->bitmap, x, y, 0), expected) << x << "," << y;
    }
    SetCurrentDisplay(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);

    ResetHeadlessScreens();
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"desktop", 1}, {"active", 1}, {"color", 0x00FF00}})),
              0);
    ASSERT_EQ(OpenInitialDisplaysReal(vm, nullptr), 0);
    EXPECT_EQ(Pixel(Find(2)->windowbitmap, 3, 3), 0x00FF00u);
}

// The attribute table on top of the stack applied to the display.
int Apply(vmstateinfo *vm, displayarrayinfo *d, const scripttable::value &table) {
    scripttable::Push(vm, table);
    int error = ApplyDisplayAttributes(vm, GetStackTop(vm), d, 0);
    SetStackTop(vm, 0);
    return error;
}

TEST_F(Displays, AttributesMakeANewWindowOnlyWhenTheyMust) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"title", "A"}, {"width", 200}, {"height", 100}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    ClearWindowLog();
    ASSERT_EQ(Apply(vm, d, T({{"title", "B"}})), 0);
    ASSERT_EQ(Apply(vm, d, T({{"x", 5}})), 0);
    EXPECT_EQ(WindowLog(), (std::vector<std::string>{"SetDisplayTitle \"B\" 860,490 200x100",
                                                     "MoveResizeDisplayWindow \"B\" 5,490 200x100"}));
    ClearWindowLog();
    ASSERT_EQ(Apply(vm, d, T({{"sizeable", 1}})), 0);
    EXPECT_EQ(WindowLog(), (std::vector<std::string>{
                               "DestroyDisplayWindow \"B\" 5,490 200x100",
                               "CreateDisplayWindow \"B\" 5,490 200x100 picture 200x100 flags 0x2"}));
    EXPECT_EQ(d->state, DISPSTATE_OPEN);
    ASSERT_NE(d->windowbitmap, nullptr);

    // Errors in the table change nothing, whether returned or raised by a reader (and leak nothing).
    EXPECT_EQ(Apply(vm, d, T({{"title", "C"}, {"scalemode", 3}})), ERR_WRONGUSAGE);
    EXPECT_STREQ(d->title, "B");
    EXPECT_EQ(Call("setdisplayattributes", nullptr, T({{"title", "C"}, {"scalewidth", "abc"}})),
              ERR_PERCENTFORMATSTR);
    EXPECT_STREQ(d->title, "B");
}

// A window that gets its frame back moves left and up by the frame, so that its content stays where the
// bare window showed it; losing the frame keeps the position. A platform that knows a frame only once the
// window manager has put it around the window (borders 0 until then) gets the frame the window had before
// it went bare. A position the table gives wins.
TEST_F(Displays, BecomingBorderedAgainKeepsTheContentInPlace) {
    SetHeadlessBorders(1, 1, 20, 1);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0,
                   T({{"title", "F"}, {"x", 100}, {"y", 100}, {"width", 64}, {"height", 48}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    ClearWindowLog();
    const struct {
        scripttable::value table;
        bool framesknown;
        int32_t x, y;
    } steps[] = {
        {T({{"borderless", 1}}), true, 100, 100}, {T({{"borderless", 0}}), true, 99, 80},
        {T({{"borderless", 1}}), true, 99, 80},   {T({{"borderless", 0}}), false, 98, 60},
        {T({{"borderless", 1}}), true, 98, 60},   {T({{"borderless", 0}, {"x", 30}}), true, 30, 60},
    };
    for (const auto &step : steps) {
        SetHeadlessBorders(step.framesknown ? 1 : 0, step.framesknown ? 1 : 0, step.framesknown ? 20 : 0,
                           step.framesknown ? 1 : 0);
        ASSERT_EQ(Apply(vm, d, step.table), 0);
        EXPECT_EQ(d->x, step.x);
        EXPECT_EQ(d->y, step.y);
    }
    EXPECT_EQ(d->borderleft, 1);
    EXPECT_EQ(d->bordertop, 20);
    const std::vector<std::string> log = WindowLog();
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[1], "CreateDisplayWindow \"F\" 100,100 64x48 picture 64x48 flags 0x1");
    EXPECT_EQ(log[3], "CreateDisplayWindow \"F\" 99,80 64x48 picture 64x48 flags 0x0");
    EXPECT_EQ(log[7], "CreateDisplayWindow \"F\" 98,60 64x48 picture 64x48 flags 0x0");
}

TEST_F(Displays, ScaleModeNoneGoesBackToThePictureSizeFirst) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"scalefactor", 2}, {"width", 100}, {"height", 50}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(d->scaledwidth, 200);
    EXPECT_EQ(d->windowwidth, 100);  // the picture, which the view scales
    ASSERT_EQ(Apply(vm, d, T({{"scalemode", 0}})), 0);
    EXPECT_EQ(d->scaled, 0);
    EXPECT_EQ(d->width, 100);
    EXPECT_EQ(d->height, 50);
    EXPECT_EQ(d->shownbgpic->basewidth, 100);
    EXPECT_EQ(d->windowwidth, 100);
    EXPECT_EQ(d->windowheight, 50);
}

// Switching layer scaling off puts the layers back at the picture's size: a layer drawn twice as large
// while scaled is drawn 1:1 again, at its own place.
TEST_F(Displays, ScaleModeNoneDrawsTheLayersOfALayerScaledDisplayUnscaled) {
    ASSERT_EQ(
        Call("createdisplay", nullptr, 1.0,
             T({{"width", 80}, {"height", 60}, {"scalemode", 2}, {"scalewidth", 160}, {"scaleheight", 120}})),
        0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    bgpicinfo *b = d->shownbgpic;
    ASSERT_EQ(EnableDisplayLayers(d), 0);
    ASSERT_EQ(Call("createbgpic", nullptr, 9.0, 10.0, 10.0, 0xFF0000), 0);
    bitmapinfo *red = AllocPixelBitMap(10, 10, 0, nullptr);
    ASSERT_NE(red, nullptr);
    FillBitMapRect(red, 0, 0, 10, 10, 0xFF0000);
    const qvidinfo id{9, nullptr};
    qvLayer *l = nullptr;
    ASSERT_EQ(AddLayer(vm, b, LAYER_BGPICPART, &id, 10, 10, 10, 10, nullptr, nullptr, red, nullptr, nullptr,
                       nullptr, -1, ADDLAYER_CALLERDRAWS, &l),
              0);
    ASSERT_NE(l->current, l->unscaled);  // the display's own item, at twice the size
    EXPECT_EQ(std::vector<int32_t>({l->current->drawnx, l->current->drawny}), std::vector<int32_t>({20, 20}));

    ASSERT_EQ(Apply(vm, d, T({{"scalemode", 0}})), 0);
    EXPECT_EQ(d->layerscaled, 0);
    EXPECT_EQ(std::vector<double>({d->scalex, d->scaley}), std::vector<double>({1.0, 1.0}));
    EXPECT_EQ(std::vector<int32_t>({b->width, b->height, d->width, d->height}),
              std::vector<int32_t>({80, 60, 80, 60}));
    EXPECT_EQ(l->current, l->unscaled);
    EXPECT_EQ(std::vector<int32_t>({l->current->drawnx, l->current->drawny}), std::vector<int32_t>({10, 10}));
    // The window shows the layer at its own place, and nothing of it where the scaled one was.
    ASSERT_NE(d->windowbitmap, nullptr);
    EXPECT_EQ(Pixel(d->windowbitmap, 10, 10), 0xFF0000u);
    EXPECT_NE(Pixel(d->windowbitmap, 25, 25), 0xFF0000u);
}

// A transition running on a layer-scaled display works on a picture of its own (a BGPic standing in for
// the shown one); a window resize brings that picture to the new window size too.
namespace fxstandin {
bgpicinfo *Picture = nullptr;
intptr_t Query(int32_t message, void *argument, void *) {
    if (message == ADQ_BGPIC && argument) *static_cast<void **>(argument) = Picture;
    return 0;
}
int Frame(void *, int32_t *done) {
    *done = 0;
    return 0;
}
void Finish(void *, int32_t) {}
void Free(void *, int32_t) {}
}  // namespace fxstandin

TEST_F(Displays, AWindowResizeScalesARunningTransitionsPictureToo) {
    ASSERT_EQ(
        Call("createdisplay", nullptr, 1.0,
             T({{"width", 80}, {"height", 60}, {"scalemode", 2}, {"scalewidth", 160}, {"scaleheight", 120}})),
        0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    ASSERT_EQ(Call("createbgpic", nullptr, 8.0, 80.0, 60.0, 0x0000FF), 0);
    const qvidinfo eight{8, nullptr};
    bgpicinfo *standin = nullptr;
    ASSERT_EQ(FindBGPic(vm, &eight, &standin, 0), 0);
    ASSERT_EQ(ScaleBGPicToDisplay(vm, d, standin, 0), 0);
    ASSERT_EQ(standin->width, 160);
    fxstandin::Picture = standin;
    asyncdrawinfo *fx = nullptr;
    ASSERT_EQ(AddAsyncDraw(ADF_FX, fxstandin::Frame, nullptr, fxstandin::Finish, fxstandin::Free,
                           fxstandin::Query, nullptr, &fx),
              0);
    ASSERT_EQ(FindAsyncFxBGPic(), standin);

    ASSERT_EQ(ResizeDisplay(vm, d, d->x, d->y, 240, 180, 0, 0, 0, 0), 0);
    EXPECT_EQ(std::vector<int32_t>({d->shownbgpic->width, standin->width, standin->height}),
              std::vector<int32_t>({240, 240, 180}));
    EXPECT_EQ(Pixel(standin->bitmap, 239, 179), 0x0000FFu);
    // The display's buffers stay those of the picture it shows.
    EXPECT_EQ(std::vector<double>({d->scalex, d->scaley}), std::vector<double>({3.0, 3.0}));
    // Back at the logical size, both go back to their own pictures.
    ASSERT_EQ(ResizeDisplay(vm, d, d->x, d->y, 80, 60, 0, 0, 0, 0), 0);
    EXPECT_EQ(std::vector<int32_t>({d->shownbgpic->width, standin->width}), std::vector<int32_t>({80, 80}));
    FreeAsyncDraws(vm);
    fxstandin::Picture = nullptr;
}

// A display that an asynchronous drawing or a video still uses is not freed: they would go on using the
// freed record. Closing its window only suspends the videos that play on it.
TEST_F(Displays, WhatDrawsOrPlaysOnADisplayKeepsIt) {
    for (double id : {2.0, 3.0}) {
        ASSERT_EQ(Call("createdisplay", nullptr, id, T({{"width", 40}, {"height", 30}})), 0);
        ASSERT_EQ(Call("opendisplay", nullptr, id), 0);
    }
    displayarrayinfo *two = Find(2), *three = Find(3);
    SetCurrentDisplay(two);
    asyncdrawinfo *fx = nullptr;
    ASSERT_EQ(AddAsyncDraw(ADF_FX, fxstandin::Frame, nullptr, fxstandin::Finish, fxstandin::Free,
                           fxstandin::Query, nullptr, &fx),
              0);
    SetCurrentDisplay(three);
    EXPECT_EQ(Call("freedisplay", nullptr, 2.0), ERR_ADFFREEDISP);
    FreeAsyncDraws(vm);

    // A video played directly on display 2, then one only as a layer of its picture.
    static int32_t aslayer;
    displayvideoopsinfo videos{};
    videos.IsVideoOnDisplay = [](const displayarrayinfo *d, int32_t ignorelayers, int32_t bglayers) {
        return d->header.id.number == 2 && (aslayer ? !ignorelayers && bglayers : 1) ? 1 : 0;
    };
    videos.SuspendDisplayVideos = [](displayarrayinfo *) {};
    SetDisplayVideoOps(&videos);
    for (int32_t layer : {0, 1}) {
        aslayer = layer;
        EXPECT_EQ(Call("freedisplay", nullptr, 2.0), ERR_VIDATTACHED) << "layer " << layer;
    }
    EXPECT_EQ(Call("closedisplay", nullptr, 2.0), 0);
    EXPECT_EQ(Call("freedisplay", nullptr, 2.0), ERR_VIDATTACHED);
    SetDisplayVideoOps(nullptr);
    EXPECT_EQ(Call("freedisplay", nullptr, 2.0), 0);
}

TEST_F(Displays, ClosingStoresThePlacementOfNumberedDisplaysOnly) {
    test::TempDir dir;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    appletinfo applet{};
    std::strcpy(applet.identifier, "com.example.placement");
    CurrentApplet = &applet;

    void *made = nullptr;
    ASSERT_EQ(Call("createdisplay", &made, nilarg{}, T({{"rememberposition", 1}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, made, 1.0), 0);
    ASSERT_EQ(Call("closedisplay", nullptr, made), 0);
    EXPECT_FALSE(test::FileExists(dir / (std::string(PREFS_FOLDER) + "/com.example.placement")));

    ASSERT_EQ(Call("createdisplay", nullptr, 1.0,
                   T({{"rememberposition", 1},
                      {"sizeable", 1},
                      {"x", 30},
                      {"y", 40},
                      {"width", 300},
                      {"height", 200}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0, 1.0), 0);
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    std::string file = test::ReadFile(dir / (std::string(PREFS_FOLDER) + "/com.example.placement"));
    EXPECT_EQ(file.substr(0, 4), "PRFS");
    ASSERT_EQ(ReadPrefsFile(vm, 0), 0);
    PushString(vm, "__placement");
    GetTableValue(vm, -2);
    PushNumber(vm, 1);
    GetTableValue(vm, -2);
    ASSERT_EQ(GetValueType(vm, -1), VT_TABLE);
    int32_t t = GetStackTop(vm);
    struct fieldinfo {
        const char *key;
        double value;
    };
    for (fieldinfo f : {fieldinfo{"active", 1},
                        {"x", 30},
                        {"y", 40},
                        {"width", 300},
                        {"height", 200},
                        {"scalefactor", 1},
                        {"autoscale", 0},
                        {"sizeable", 1}}) {
        double value = -1;
        int found = 0;
        EXPECT_TRUE(GetTableFieldNumber(vm, t, f.key, &value, &found)) << f.key;
        EXPECT_EQ(value, f.value) << f.key;
    }
    PushString(vm, "osdata");
    GetTableValue(vm, t);
    EXPECT_EQ(std::string(GetStringValue(vm, -1)), "");
    SetStackTop(vm, 0);

    CurrentApplet = nullptr;
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// GetAttribute as a script asks it: the display's size, window, monitor and style, 0 for the current
// display, ATTRCOUNT without a lookup, and a lookup before the attribute is judged.
TEST_F(Displays, GetAttributeReadsTheDisplay) {
    RegisterGetAttribute();
    const monitornodeinfo monitors[] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1280, 1024}};
    SetHeadlessMonitors(monitors, 2);
    SetHeadlessBorders(4, 6, 20, 8);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0,
                   T({{"width", 320},
                      {"height", 200},
                      {"title", "Tools"},
                      {"x", 10},
                      {"y", 30},
                      {"sizeable", 1},
                      {"noclose", 1}})),
              0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 3.0, T({{"scalefactor", 2}})), 0);

    const struct {
        double id;
        int attribute;
        std::string expected;
    } cases[] = {
        {2, 0, "320"},                             // ATTRWIDTH
        {0, 1, "200"},                             // ATTRHEIGHT of the current display
        {2, 7, "10"},                              // ATTRXPOS
        {2, 8, "30"},                              // ATTRYPOS
        {2, 24, "4"},                              // ATTRBORDERLEFT
        {2, 25, "20"},                             // ATTRBORDERTOP
        {2, 26, "6"},                              // ATTRBORDERRIGHT
        {2, 27, "8"},                              // ATTRBORDERBOTTOM
        {2, 28, "1920"},                           // ATTRHOSTWIDTH
        {2, 29, "1080"},                           // ATTRHOSTHEIGHT
        {2, 2, "1910"},                            // ATTRMAXWIDTH: the monitor less the borders
        {2, 3, "1052"},                            // ATTRMAXHEIGHT
        {2, 40, "1"},                              // ATTRSTATE: open
        {1, 40, "0"},                              // ATTRSTATE: closed
        {2, 42, "1"},                              // ATTRMODE: windowed
        {2, 48, "1"},                              // ATTRSIZEABLE
        {2, 61, "1"},                              // ATTRNOCLOSE
        {2, 46, "0"},                              // ATTRBORDERLESS
        {2, 51, "Tools"},                          // ATTRTITLE
        {2, 43, "0"},                              // ATTRSCALEMODE: none
        {2, 44, "320"},                            // ATTRSCALEWIDTH: its own size when unscaled
        {3, 43, "1"},                              // ATTRSCALEMODE: auto
        {3, 0, "640"},                             // ATTRWIDTH: the picture
        {3, 67, "1280"},                           // ATTRRAWWIDTH: the display
        {2, 56, "32"},                             // ATTRHOSTDEPTH
        {2, 89, "2"},                              // ATTRHOSTMONITORS
        {2, 86, "1"},                              // ATTRMONITOR
        {2, 92, "0"},                              // ATTRMAXIMIZED
        {2, 77, "0"},                              // ATTRDENSITY
        {9, 60, "3"},                              // ATTRCOUNT needs no display 9
        {9, 0, std::to_string(ERR_FINDDISPLAY)},   // an unknown display, before the attribute
        {2, 76, std::to_string(ERR_UNKNOWNATTR)},  // ATTRPUBSCREEN: not on this platform
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttributeText(c.id, c.attribute), c.expected) << c.id << " " << c.attribute;
}

}  // namespace
}  // namespace qv
