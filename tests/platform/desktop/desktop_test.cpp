// The desktop back end under a virtual X server (xvfb-run, no window manager): what the window shows,
// captured by ImageMagick and compared with the backing bitmap by a Python oracle; window geometry as
// xwininfo reports it; the window system's happenings; the wake-up of a blocked wait.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/planes.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "kernel/declared.h"
#include "kernel/eventqueue.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/input.h"
#include "platform/shell/menus.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"
#include "tests/kernel/os/taskprobe.h"
#include "tests/platform/desktop/desktoppump.h"
#include "tests/platform/queuedevents.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

constexpr uint32_t KEEPPROPORTIONS = 0x8000, NATIVEUNITS = 0x80000000, DISABLEBLANKER = 0x1000000;

struct windowgeometry {
    int x = -1, y = -1, width = -1, height = -1;
};

windowgeometry XGeometry(const std::string &title) {
    std::string id = RunCommand("xdotool search --name '^" + title + "$' | head -n 1");
    std::string info = RunCommand("xwininfo -id " + id);
    windowgeometry g;
    auto field = [&](const char *name) {
        size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

std::vector<int32_t> MovesAndSizes() {
    std::vector<int32_t> types = QueuedEventTypes();
    std::erase_if(types, [](int32_t type) { return type != 4 && type != 5; });
    return types;
}

class DesktopWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(DesktopPlatform.Open(), 0) << "no X display";
        // The run's environment names a locale (LC_ALL): GTK must not have switched the process to it.
        ASSERT_STREQ(setlocale(LC_ALL, nullptr), "C");
        SetShellPlatform(Ops());
        SetPlatformWindowOps(&Ops()->window);
    }
    void SetUp() override { ASSERT_EQ(InitEventQueue(), 0); }
    void TearDown() override {
        for (displayarrayinfo *d : displays) {
            Ops()->DestroyDisplayWindow(d);
            Ops()->FreeWindowInfo(d);
            delete d;
        }
        Ops()->PumpPlatformEvents();
        FreeEventQueue(nullptr);
    }
    displayarrayinfo *Open(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t flags = 0, void (*setup)(displayarrayinfo *) = nullptr) {
        return Open(title, x, y, width, height, flags, [setup](displayarrayinfo *d) {
            if (setup) setup(d);
        });
    }
    template <typename Setup>
    displayarrayinfo *Open(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t flags, Setup setup) {
        auto *d = new displayarrayinfo{};
        displays.push_back(d);
        for (evtfuncinfo &e : d->events)
            e = {-1, -1};
        std::snprintf(d->title, sizeof d->title, "%s", title);
        d->x = x, d->y = y, d->width = width, d->height = height, d->flags = flags;
        EXPECT_EQ(Ops()->CreateWindowInfo(nullptr, d), 0);
        setup(d);
        EXPECT_EQ(Ops()->CreateDisplayWindow(d, 1, d->windowmask, nullptr), 0);
        d->windowmask = nullptr;  // the caller's
        EXPECT_TRUE(PumpUntil([d] { return DesktopViewDrawCount(d) > 0; })) << "never drawn";
        return d;
    }
    // A picture no scaling could keep: every pixel its own colour.
    void Paint(displayarrayinfo *d) {
        bitmapinfo *b = d->windowbitmap;
        for (int32_t y = 0; y < b->height; y++)
            for (int32_t x = 0; x < b->width; x++)
                WriteBitMapPixel(b, x, y, (x * 7919 + y * 104729) & 0xFFFFFF, 0);
        int32_t draws = DesktopViewDrawCount(d);
        RefreshLayerContents(d, 0, 0, d->width, d->height);  // window units: margins included
        EXPECT_TRUE(PumpUntil([&] { return DesktopViewDrawCount(d) > draws; }));
    }
    // The window as the X server shows it equals the view of the backing bitmap; with a size, the bitmap
    // stretched over a view of that size.
    void ExpectShot(displayarrayinfo *d, const char *name, int32_t stretchwidth = 0,
                    int32_t stretchheight = 0) {
        bitmapinfo *b = d->windowbitmap;
        std::string raw = std::string(name) + ".rgb", shot = std::string(name) + ".png";
        FILE *file = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (int32_t y = 0; y < b->height; y++)
            for (int32_t x = 0; x < b->width; x++) {
                uint32_t c = ReadBitMapPixel(b, x, y, 0);
                unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
                std::fwrite(rgb, 1, 3, file);
            }
        std::fclose(file);
        std::string id = RunCommand(std::string("xdotool search --name '^") + d->title + "$' | head -n 1");
        ASSERT_FALSE(id.empty());
        RunCommand("import -window " + id.substr(0, id.find('\n')) + " " + shot);
        std::string view =
            stretchwidth
                ? std::to_string(stretchwidth) + " " + std::to_string(stretchheight) + " 0 0 stretched"
                : std::to_string(d->width) + " " + std::to_string(d->height) + " " +
                      std::to_string(d->scaledoffsets[0]) + " " + std::to_string(d->scaledoffsets[1]);
        std::string verdict = RunCommand(
            "/usr/bin/python3 " QV_SOURCE_DIR "/tests/platform/desktop/compare_shot.py " + shot + " " + raw +
            " " + std::to_string(b->width) + " " + std::to_string(b->height) + " " + view + " && echo same");
        EXPECT_EQ(verdict, "same\n") << name;
    }

    std::vector<displayarrayinfo *> displays;
};

// Unscaled, auto-scaled (the backing bitmap at the scale size) and letterboxed ("keepproportions" in a
// wide window: the picture centred between black bars, the odd pixel right).
TEST_F(DesktopWindow, ShowsTheBackingBitmapPixelForPixel) {
    struct shotcase {
        const char *name;
        int32_t width, height, scaledwidth, scaledheight, left, right;
        uint32_t flags;
    };
    const shotcase cases[] = {
        {"qv-shot-plain", 64, 48, 0, 0, 0, 0, 0},
        {"qv-shot-scaled", 96, 72, 96, 72, 0, 0, 0},
        {"qv-shot-boxed", 101, 40, 40, 40, 30, 31, KEEPPROPORTIONS},
    };
    int32_t x = 10;
    for (const shotcase &c : cases) {
        displayarrayinfo *d = Open(c.name, x, 10, c.width, c.height, c.flags, [&](displayarrayinfo *r) {
            r->scaled = c.scaledwidth > 0;
            r->scaledwidth = c.scaledwidth, r->scaledheight = c.scaledheight;
            r->scaledoffsets[0] = c.left, r->scaledoffsets[2] = c.right;
        });
        x += c.width + 20;
        Paint(d);
        ExpectShot(d, c.name);
    }
}

// The program's own moves and sizes post nothing; the user's (xdotool) post 4 and 5 and update the record.
TEST_F(DesktopWindow, OnlyTheUsersMovesAndSizesPostEvents) {
    displayarrayinfo *d = Open("qv-geometry", 20, 30, 200, 100, 0x2);
    d->x = 50, d->y = 60, d->width = 220, d->height = 110;
    Ops()->SizeMoveDisplay(d);
    windowgeometry g;
    EXPECT_TRUE(PumpUntil([&] {
        g = XGeometry("qv-geometry");
        return g.x == 50 && g.y == 60 && g.width == 220 && g.height == 110;
    })) << g.x
        << "," << g.y << " " << g.width << "x" << g.height;
    EXPECT_EQ(MovesAndSizes(), std::vector<int32_t>{});

    std::string id = RunCommand("xdotool search --name '^qv-geometry$' | head -n 1");
    id = id.substr(0, id.find('\n'));
    RunCommand("xdotool windowmove " + id + " 70 80");
    EXPECT_TRUE(PumpUntil([&] { return d->x == 70 && d->y == 80; })) << d->x << "," << d->y;
    RunCommand("xdotool windowsize " + id + " 300 150");
    EXPECT_TRUE(PumpUntil([&] { return d->width == 300 && d->height == 150; }))
        << d->width << "x" << d->height;
    EXPECT_EQ(MovesAndSizes(), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(WindowRecord(d)->resizepending, 1);
}

// A new size reaches the window frame both ways, smaller as well as larger, for fixed-size and sizeable
// windows: the X window takes the size and shows the picture without strips around it.
TEST_F(DesktopWindow, ANewSizeShrinksTheWindowAsWellAsGrowingIt) {
    struct sizecase {
        const char *title;
        uint32_t flags;
    };
    for (const sizecase &c : {sizecase{"qv-shrink-fixed", 0}, sizecase{"qv-shrink-sizeable", 0x2}}) {
        displayarrayinfo *d = Open(c.title, 30, 40, 320, 200, c.flags);
        for (auto [width, height] : {std::pair{200, 120}, std::pair{360, 240}, std::pair{160, 100}}) {
            d->width = width, d->height = height;
            Ops()->SizeMoveDisplay(d);
            windowgeometry g;
            EXPECT_TRUE(PumpUntil([&] {
                g = XGeometry(c.title);
                return g.width == width && g.height == height;
            })) << c.title
                << " asked " << width << "x" << height << ", shows " << g.width << "x" << g.height;
        }
        Paint(d);
        ExpectShot(d, c.title);
    }
}

// Window metrics: the pointer relative to the view, and no work-area inset without a panel.
TEST_F(DesktopWindow, PointerPositionAndWorkAreaInset) {
    displayarrayinfo *d = Open("qv-pointer", 100, 200, 80, 60);
    RunCommand("xdotool mousemove 110 205");
    EXPECT_TRUE(PumpUntil([&] {
        return Ops()->GetPlatformAttribute(PLATFORMATTR_MOUSEX, d) == 10 &&
               Ops()->GetPlatformAttribute(PLATFORMATTR_MOUSEY, d) == 5;
    })) << Ops()->GetPlatformAttribute(PLATFORMATTR_MOUSEX, d)
        << "," << Ops()->GetPlatformAttribute(PLATFORMATTR_MOUSEY, d);
    EXPECT_EQ(Ops()->GetPlatformAttribute(PLATFORMATTR_MENUBARHEIGHT, d), 0);
}

TEST_F(DesktopWindow, CloseButtonAndFocusPostEvents) {
    displayarrayinfo *a = Open("qv-focus-a", 0, 300, 80, 60);
    displayarrayinfo *b = Open("qv-focus-b", 200, 300, 80, 60);
    gtk_window_close(GTK_WINDOW(DesktopGtkWindow(a)));
    EXPECT_TRUE(PumpUntil([&] { return WindowRecord(a)->closerequested == 1; }));
    EXPECT_NE(DesktopGtkWindow(a), nullptr) << "the window stays: the program decides";

    std::string ida = RunCommand("xdotool search --name '^qv-focus-a$' | head -n 1");
    std::string idb = RunCommand("xdotool search --name '^qv-focus-b$' | head -n 1");
    RunCommand("xdotool windowfocus --sync " + ida.substr(0, ida.find('\n')));
    EXPECT_TRUE(PumpUntil([&] { return a->activate == 1; }));
    a->keystates[100] = 1;
    RunCommand("xdotool windowfocus --sync " + idb.substr(0, idb.find('\n')));
    EXPECT_TRUE(PumpUntil([&] { return a->activate == 0 && b->activate == 1; }));
    EXPECT_EQ(a->keystates[100], 0) << "a key held while the focus went stays pressed";
    std::vector<int32_t> types = QueuedEventTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), 7), 1);
    EXPECT_GE(std::count(types.begin(), types.end(), 6), 1);
}

// Without a compositor a transparent window is cut to its shape: the pixels whose mask bit is clear.
TEST_F(DesktopWindow, TransparentWindowTakesItsShape) {
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 40, 20, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    FillMaskRect(mask, 0, 0, 16, 20, MASKVISIBLE);
    displayarrayinfo *d = Open("qv-shaped", 400, 300, 40, 20, 0, [mask](displayarrayinfo *r) {
        r->windowmask = mask;  // what CreateDisplayWindow is handed below
    });
    (void)d;
    std::string id = RunCommand("xdotool search --name '^qv-shaped$' | head -n 1");
    std::string shape = RunCommand("xwininfo -shape -id " + id.substr(0, id.find('\n')));
    EXPECT_NE(shape.find("16x20"), std::string::npos) << shape;
    FreeMaskBitMap(mask);
}

// GDK_SCALE=2 (its own CTest run): a display of 640 x 480 units is a window of 320 x 240 points, which
// the X server sees as 640 x 480 pixels; with "nativeunits" 640 x 480 points, 1280 x 960 pixels.
TEST_F(DesktopWindow, DoubleDensityScreen) {
    if (!std::getenv("GDK_SCALE") || std::string(std::getenv("GDK_SCALE")) != "2")
        GTEST_SKIP() << "GDK_SCALE=2 only";
    Open("qv-scale-units", 0, 0, 640, 480);
    windowgeometry g = XGeometry("qv-scale-units");
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(WindowRecord(displays[0])->coordinatefactor, 2.0);
    Open("qv-scale-native", 0, 0, 640, 480, NATIVEUNITS);
    g = XGeometry("qv-scale-native");
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 960);
}

// Two "disableblanker" displays under a mock screen saver (its own CTest run, see screensaver.py): one
// inhibition, given back after the last closes.
TEST_F(DesktopWindow, ScreenSaverInhibitedOnceForAllDisplays) {
    if (!std::getenv("QV_TEST_SCREENSAVER")) GTEST_SKIP() << "run by screensaver.py";
    displayarrayinfo *a = Open("qv-blank-a", 0, 0, 40, 40, DISABLEBLANKER);
    displayarrayinfo *b = Open("qv-blank-b", 50, 0, 40, 40, DISABLEBLANKER);
    Ops()->DestroyDisplayWindow(a);
    Ops()->DestroyDisplayWindow(b);
}

using posted = postedevent;

std::vector<posted> TakeEvents() {
    return TakePostedEvents();
}

bool IsModifierKey(const posted &p) {
    return std::get<0>(p) == 29 && std::get<3>(p) >= 306 && std::get<3>(p) <= 313;
}

// Lets go of the left button and collects what that posted.
std::vector<posted> ReleaseLeftButton() {
    RunCommand("xdotool mouseup 1");
    std::vector<posted> events;
    EXPECT_TRUE(PumpUntil([&] {
        for (const posted &p : TakeEvents())
            events.push_back(p);
        return !events.empty();
    }));
    return events;
}

std::string WindowId(const char *title) {
    std::string id = RunCommand(std::string("xdotool search --name '^") + title + "$' | head -n 1");
    return id.substr(0, id.find('\n'));
}

displayarrayinfo *ToggledDisplay = nullptr;
int32_t ToggledMode = -1;

// Real X input from xdotool, as a user types and clicks: the events posted are those of the shared rules
// (the headless input test's table); xdotool's own presses of shift come as modifier events besides.
TEST_F(DesktopWindow, XInputPostsTheTranslatedEvents) {
    displayarrayinfo *d = Open("qv-input", 300, 400, 100, 80);
    std::string id = WindowId("qv-input");
    RunCommand("xdotool windowfocus --sync " + id);
    EXPECT_TRUE(PumpUntil([d] { return d->activate == 1; }));
    TakeEvents();
    // Runs an xdotool command and collects what it posted, waiting for as many events as expected.
    auto run = [](const std::string &command, size_t count, std::vector<posted> *modifiers) {
        RunCommand("xdotool " + command);
        std::vector<posted> events;
        PumpUntil([&] {
            for (const posted &p : TakeEvents())
                (IsModifierKey(p) ? *modifiers : events).push_back(p);
            return events.size() >= count;
        });
        return events;
    };
    struct inputcase {
        std::string command;
        std::vector<posted> events;  // without the modifier keys
    };
    const inputcase cases[] = {
        {"key shift+a", {{29, 1, 0, 65}, {3, 1, 0, 65}, {28, 0, 0, 'A'}, {29, 0, 0, 65}, {3, 0, 0, 65}}},
        {"key a", {{29, 1, 0, 65}, {3, 1, 0, 97}, {28, 0, 0, 'a'}, {29, 0, 0, 65}, {3, 0, 0, 97}}},
        {"key KP_5", {{29, 1, 0, 296}, {3, 1, 0, 53}, {28, 0, 0, '5'}, {29, 0, 0, 296}, {3, 0, 0, 53}}},
        {"mousemove --window " + id + " 10 20 click 1 click 2 click 3 click 4 click 5",
         {{1, 10, 20, 1},
          {1, 10, 20, 0},
          {16, 10, 20, 1},
          {16, 10, 20, 0},
          {2, 10, 20, 1},
          {2, 10, 20, 0},
          {11, 0, 0, 0},
          {12, 0, 0, 0}}},
    };
    std::vector<posted> modifiers;
    for (const inputcase &c : cases)
        EXPECT_EQ(run(c.command, c.events.size(), &modifiers), c.events) << c.command;
    EXPECT_EQ(modifiers.front(), (posted{29, 1, 0, 306})) << "shift+a presses the left shift key";
    // A letter beyond Latin-1, from a keyboard that has it: text only.
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    auto has = [keymap](guint keyval) {
        GdkKeymapKey *keys = nullptr;
        gint count = 0;
        gboolean found = gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count);
        g_free(keys);
        return found != 0;
    };
    RunCommand("setxkbmap ru");
    EXPECT_TRUE(PumpUntil([&] { return has(GDK_KEY_Cyrillic_zhe); }));
    EXPECT_EQ(run("type \u0436", 1, &modifiers), (std::vector<posted>{{28, 0, 0, 0x436}}));
    RunCommand("setxkbmap us");
    EXPECT_TRUE(PumpUntil([&] { return has(GDK_KEY_a); }));
    EXPECT_EQ(DisplayQualifiers(d), 0x80000000u) << "every modifier key was released";

    // Alt+Return: the raw RETURN events, event 13, and the next full pass of the pump reopens the display
    // in full screen.
    // xdotool lets go of Alt before Return: the release still completes the toggle.
    std::vector<posted> toggle = run("key alt+Return", 3, &modifiers);
    EXPECT_EQ(toggle, (std::vector<posted>{{29, 1, 0, 274}, {29, 0, 0, 274}, {13, 0, 0, 0}}));
    static const shellservicesinfo services = {[] { return ToggledDisplay; },
                                               [](vmstateinfo *, displayarrayinfo *r) {
                                                   ToggledMode = r->mode.mode;
                                                   return 0;
                                               },
                                               nullptr, nullptr, nullptr};
    ToggledDisplay = d;
    SetShellServices(&services);
    int code = 0;
    HandleEvents(nullptr, &code);
    SetShellServices(nullptr);
    ToggledDisplay = nullptr;
    EXPECT_EQ(ToggledMode, DISPMODE_FULLSCREEN);
    EXPECT_EQ(WindowRecord(d)->pendingfullscreen, -1);
}

// A press in a drag region of a borderless window moves it with the pointer and posts no button event;
// the release posts event 4 with the window's new place.
TEST_F(DesktopWindow, DragRegionMovesABorderlessWindow) {
    displayarrayinfo *d = Open("qv-drag", 400, 600, 120, 80, DISPFLAG_BORDERLESS, [](displayarrayinfo *r) {
        r->dragregions[0] = {0, 0, 0, 120, 20};
        r->dragcount = 1;
    });
    TakeEvents();
    RunCommand("xdotool mousemove 410 610 mousedown 1 mousemove 440 650 mousemove 460 670");
    windowgeometry g;
    EXPECT_TRUE(PumpUntil([&] {
        g = XGeometry("qv-drag");
        return g.x == 450 && g.y == 660;
    })) << g.x
        << "," << g.y;
    EXPECT_EQ(ReleaseLeftButton(), (std::vector<posted>{{4, 0, 0, 0}}));
    EXPECT_EQ(d->x, 450);
    EXPECT_EQ(d->y, 660);
    EXPECT_EQ(d->leftbutton, 0);
}

// A press in a size region of a borderless, sizeable window sizes it with the pointer, its top-left corner
// kept; until the release the picture is drawn stretched over the whole window, as while the window
// manager sizes it. The release posts event 5 with the window's new size.
TEST_F(DesktopWindow, SizeRegionDragStretchesThePictureUntilTheRelease) {
    displayarrayinfo *d =
        Open("qv-size", 600, 600, 120, 80, DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE, [](displayarrayinfo *r) {
            r->sizeregions[0] = {0, 100, 60, 20, 20};
            r->sizecount = 1;
        });
    Paint(d);
    TakeEvents();
    // Twice the size: the nearest pixel is then the same whichever way a scaler rounds.
    RunCommand("xdotool mousemove 710 670 mousedown 1 mousemove 770 710 mousemove 830 750");
    GtkWidget *area = GtkAreaOf(d);
    windowgeometry g;
    EXPECT_TRUE(PumpUntil([&] {
        g = XGeometry("qv-size");
        return g.x == 600 && g.y == 600 && g.width == 240 && g.height == 160 &&
               gtk_widget_get_allocated_width(area) == 240 && gtk_widget_get_allocated_height(area) == 160;
    })) << g.x
        << "," << g.y << " " << g.width << "x" << g.height;
    int32_t draws = DesktopViewDrawCount(d);
    gtk_widget_queue_draw(area);
    EXPECT_TRUE(PumpUntil([&] { return DesktopViewDrawCount(d) > draws; }));
    ExpectShot(d, "qv-size", 240, 160);
    // The program draws meanwhile: the part it changed shows stretched where it now lies in the window,
    // not only within the rectangle it covered in the picture.
    for (int32_t y = 50; y < 70; y++)
        for (int32_t x = 90; x < 110; x++)
            WriteBitMapPixel(d->windowbitmap, x, y, 0x00FF00 ^ ((x * 31 + y * 17) & 0xFF), 0);
    draws = DesktopViewDrawCount(d);
    RefreshLayerContents(d, 90, 50, 20, 20);
    EXPECT_TRUE(PumpUntil([&] { return DesktopViewDrawCount(d) > draws; }));
    ExpectShot(d, "qv-size", 240, 160);
    EXPECT_EQ(d->width, 120) << "the display follows at the release";
    EXPECT_EQ(ReleaseLeftButton(), (std::vector<posted>{{5, 0, 0, 0}}));
    EXPECT_EQ(d->width, 240);
    EXPECT_EQ(d->height, 160);
    EXPECT_EQ(WindowRecord(d)->resizepending, 1);
}

// What a drop of text/uri-list hands over: the local files' names, in order.
TEST_F(DesktopWindow, DroppedUriListGivesTheLocalFiles) {
    EXPECT_EQ(DroppedFileNames("file:///tmp/a%20b\r\n# comment\r\nhttp://example.org/x\r\n"
                               "file:///tmp/%C3%A9t%C3%A9\r\nfile:///c\r\n"),
              (std::vector<std::string>{"/tmp/a b", "/tmp/\u00e9t\u00e9", "/c"}));
}

qvos_menutreeinfo MenuNode(const char *label, const char *id, uint32_t flags = 0,
                           const char *hotkey = nullptr) {
    return {nullptr, nullptr, const_cast<char *>(label), const_cast<char *>(id), const_cast<char *>(hotkey),
            flags,   nullptr};
}

GtkWidget *MenuWidget(displayarrayinfo *d, const qvos_menutreeinfo *node) {
    for (menuiteminfo *item = DisplayMenuItems(d); item; item = item->next)
        if (item->node == node) return static_cast<GtkWidget *>(item->item);
    return nullptr;
}

std::vector<std::string> BarTitles(displayarrayinfo *d) {
    std::vector<std::string> titles;
    for (menuiteminfo *item = DisplayMenuItems(d); item; item = item->next)
        if (item->toplevel) titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->item)));
    return titles;
}

// Each window shows its own display's bar above an area of the display's size; Ctrl+Q from the keyboard
// chooses the item with hotkey "Q"; radio and toggle items clicked (activated) as GTK does follow the
// shell's rules, GTK's own flip of a check item undone where they say so.
TEST_F(DesktopWindow, EachWindowShowsItsOwnMenus) {
    qvos_menutreeinfo file = MenuNode("File", "file"), leave = MenuNode("Leave", "leave", 0, "Q"),
                      big = MenuNode("Big", "big", MENUFLAG_RADIO),
                      small = MenuNode("Small", "small", MENUFLAG_RADIO),
                      grid = MenuNode("Grid", "grid", MENUFLAG_TOGGLE), edit = MenuNode("Edit", "edit"),
                      copy = MenuNode("Copy", "copy");
    file.child = &leave, leave.next = &big, big.next = &small, small.next = &grid;
    edit.child = &copy;
    menuarrayinfo filemenu{}, editmenu{};
    filemenu.tree = &file, editmenu.tree = &edit;
    displayarrayinfo *a =
        Open("qv-menu-a", 0, 500, 200, 100, 0, [&](displayarrayinfo *r) { r->menu = &filemenu; });
    displayarrayinfo *b =
        Open("qv-menu-b", 300, 500, 200, 100, 0, [&](displayarrayinfo *r) { r->menu = &editmenu; });
    displayarrayinfo *c = Open("qv-menu-c", 600, 500, 200, 100);
    EXPECT_EQ(BarTitles(a), (std::vector<std::string>{"Quarvelle", "File"}));
    EXPECT_EQ(BarTitles(b), (std::vector<std::string>{"Quarvelle", "Edit"}));
    EXPECT_TRUE(BarTitles(c).empty());
    EXPECT_FALSE(gtk_widget_get_visible(GtkMenuBarOf(c)));
    windowgeometry g;
    EXPECT_TRUE(PumpUntil([&] {
        g = XGeometry("qv-menu-a");
        return g.height > 100;
    })) << "the bar comes on top of the display's size";
    EXPECT_EQ(g.height, 100 + gtk_widget_get_allocated_height(GtkMenuBarOf(a)));
    EXPECT_EQ(XGeometry("qv-menu-c").height, 100);
    RunCommand("import -window " + WindowId("qv-menu-a") + " qv-menu-a.png");

    RunCommand("xdotool windowfocus --sync " + WindowId("qv-menu-a"));
    EXPECT_TRUE(PumpUntil([a] { return a->activate == 1; }));
    TakeEvents();
    std::vector<posted> events;
    RunCommand("xdotool key ctrl+q");
    EXPECT_TRUE(PumpUntil([&] {
        for (const posted &p : TakeEvents())
            if (!IsModifierKey(p)) events.push_back(p);
        return !events.empty();
    }));
    EXPECT_EQ(events, (std::vector<posted>{{26, 0, 0, 0}})) << "the hotkey types nothing";

    auto activate = [&](const qvos_menutreeinfo *node) {
        gtk_menu_item_activate(GTK_MENU_ITEM(MenuWidget(a, node)));
        std::vector<std::string> chosen;
        inputeventinfo e{};
        for (int n = 0; (n = FetchEvent(nullptr, n, &e, 0));)
            if (e.type == 26)
                chosen.push_back(std::to_string(e.state) + " " + static_cast<const char *>(e.data));
        FreeEvents(nullptr, -1, 1);
        return chosen;
    };
    auto active = [&](const qvos_menutreeinfo *node) {
        return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(MenuWidget(a, node))) != 0;
    };
    EXPECT_TRUE(active(&big));
    EXPECT_EQ(activate(&big), std::vector<std::string>{});
    EXPECT_TRUE(active(&big)) << "the checked radio item stays checked";
    EXPECT_EQ(activate(&small), std::vector<std::string>{"1 small"});
    EXPECT_FALSE(active(&big));
    EXPECT_TRUE(active(&small));
    EXPECT_EQ(activate(&grid), std::vector<std::string>{"1 grid"});
    EXPECT_EQ(activate(&grid), std::vector<std::string>{"0 grid"});
    EXPECT_FALSE(active(&grid));
    EXPECT_EQ(Ops()->SetMenuItemState(a, &grid, MENUSTATE_CHECKED | MENUSTATE_DISABLED, 0), 0);
    EXPECT_TRUE(active(&grid));
    EXPECT_FALSE(gtk_widget_get_sensitive(MenuWidget(a, &grid)));
    Ops()->DestroyDisplayWindow(a);
    Ops()->DestroyDisplayWindow(b);
}

// A worker thread wakes the main thread blocked in GLib's main context.
TEST_F(DesktopWindow, WorkerWakesABlockedWait) {
    Ops()->PumpPlatformEvents();
    pid_t waiter = CurrentTid();
    std::atomic<bool> woken{false};
    std::thread worker([&] {
        PollUntil([&] { return ThreadState(waiter) == 'S' || woken; });
        ForceEventLoopIteration();
    });
    int32_t result = WaitEvents(nullptr, 20000);
    woken = true;
    worker.join();
    EXPECT_EQ(result, 0) << "the time-out passed: the wake-up was lost";
}

}  // namespace
}  // namespace qv
