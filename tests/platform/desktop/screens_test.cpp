// The desktop back end's monitors, modes, screen grabs and pointers under a virtual X server, each
// checked against an X tool: xrandr for monitors and modes, ImageMagick's import for grabs, xdotool for
// the pointer position and XFixes for the cursor a window shows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"
#include "tests/platform/desktop/desktoppump.h"
#include "tests/support/runcommand.h"

// Xlib's macros (None, Status, Bool) would break gtest's headers: X comes last.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

namespace qv {
namespace {

class DesktopScreens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(DesktopPlatform.Open(), 0) << "no X display";
        SetShellPlatform(Ops());
        SetPlatformWindowOps(&Ops()->window);
    }
    static void TearDownTestSuite() { DesktopPlatform.Close(); }
    void SetUp() override { ASSERT_EQ(InitEventQueue(), 0); }
    void TearDown() override {
        if (d) {
            Ops()->DestroyDisplayWindow(d);
            Ops()->FreeWindowInfo(d);
            delete d;
        }
        Ops()->PumpPlatformEvents();
        FreeEventQueue(nullptr);
    }
    // A borderless window at x, y whose every pixel has a colour of its own.
    void Open(int32_t x, int32_t y, int32_t width, int32_t height) {
        d = new displayarrayinfo{};
        for (evtfuncinfo &e : d->events)
            e = {-1, -1};
        std::snprintf(d->title, sizeof d->title, "qv-screens");
        d->x = x, d->y = y, d->width = width, d->height = height, d->flags = 0x1;
        ASSERT_EQ(Ops()->CreateWindowInfo(nullptr, d), 0);
        ASSERT_EQ(Ops()->CreateDisplayWindow(d, 1, nullptr, nullptr), 0);
        ASSERT_TRUE(PumpUntil([this] { return DesktopViewDrawCount(d) > 0; }));
        bitmapinfo *b = d->windowbitmap;
        for (int32_t row = 0; row < b->height; row++)
            for (int32_t col = 0; col < b->width; col++)
                WriteBitMapPixel(b, col, row, (col * 7919 + row * 104729) & 0xFFFFFF, 0);
        int32_t draws = DesktopViewDrawCount(d);
        RefreshLayerContents(d, 0, 0, width, height);
        ASSERT_TRUE(PumpUntil([&] { return DesktopViewDrawCount(d) > draws; }));
    }
    displayarrayinfo *d = nullptr;
};

TEST_F(DesktopScreens, MonitorsAndModesAreWhatXrandrLists) {
    // "0: +*screen 1920/508x1080/286+0+0  screen"
    std::istringstream monitors(RunCommand("xrandr --listmonitors | tail -n +2"));
    std::vector<std::vector<int32_t>> expected;
    for (std::string line; std::getline(monitors, line);) {
        int w, h, x, y, mw, mh;
        size_t at = line.find_first_of("0123456789", line.find(' ', line.find(':') + 2));
        ASSERT_EQ(std::sscanf(line.c_str() + at, "%d/%dx%d/%d+%d+%d", &w, &mw, &h, &mh, &x, &y), 6) << line;
        expected.push_back({x, y, w, h});
    }
    ASSERT_FALSE(expected.empty());
    displayarrayinfo any{};
    std::vector<std::vector<int32_t>> got;
    monitornodeinfo *list = Ops()->GetMonitorList(&any);
    for (monitornodeinfo *m = list; m;) {
        got.push_back({m->x, m->y, m->width, m->height});
        monitornodeinfo *next = m->next;
        FreeMemory(m);
        m = next;
    }
    EXPECT_EQ(got, expected);

    // "   1920x1080     60.00*+"
    std::istringstream listed(RunCommand("xrandr | grep '^   [0-9]'"));
    std::set<std::pair<int32_t, int32_t>> sizes;
    for (std::string line; std::getline(listed, line);) {
        int w, h;
        if (std::sscanf(line.c_str(), " %dx%d", &w, &h) == 2) sizes.insert({w, h});
    }
    ASSERT_FALSE(sizes.empty());
    std::vector<screenmodeinfo> modes(static_cast<size_t>(Ops()->GetMonitorModes(&any, nullptr)));
    modes.resize(size_t(Ops()->GetMonitorModes(&any, modes.data())));
    std::set<std::pair<int32_t, int32_t>> ours;
    for (const screenmodeinfo &m : modes)
        ours.insert({m.width, m.height});
    EXPECT_EQ(ours, sizes);
    EXPECT_EQ(ours.size(), modes.size());  // each size once
    // The mode that fits and one too big (the current mode stays) both succeed; nothing changes size.
    EXPECT_EQ(Ops()->SwitchToBestDisplayMode(&any, expected[0][2], expected[0][3], 32, 0), 0);
    EXPECT_EQ(Ops()->SwitchToBestDisplayMode(&any, 100000, 100000, 32, 0), 0);
    EXPECT_EQ(Ops()->RestoreDisplayMode(&any), 0);
    EXPECT_EQ(RunCommand("xrandr --listmonitors | tail -n +2 | wc -l"),
              std::to_string(expected.size()) + "\n");
    // No fade reservation on this desktop.
    void *token = &any;
    Ops()->FadeOutDisplay(&token, 1);
    EXPECT_EQ(token, nullptr);
}

// A full-screen display that changes its size and then goes back to a window leaves the desktop in the mode
// it had before the first switch, as xrandr reads it.
TEST_F(DesktopScreens, TheDesktopModeComesBackAfterSeveralFullScreenSizes) {
    auto current = [] { return RunCommand("xrandr | sed -n 's/^ *\\([0-9]*x[0-9]*\\) .*\\*.*/\\1/p'"); };
    const std::string desktop = current();
    ASSERT_FALSE(desktop.empty());
    RunCommand("xrandr --newmode 800x600 40.0 800 840 968 1056 600 601 605 628 +hsync +vsync 2>&1; "
               "xrandr --addmode screen 800x600 2>&1; "
               "xrandr --newmode 1024x768 65.0 1024 1048 1184 1344 768 771 777 806 -hsync -vsync 2>&1; "
               "xrandr --addmode screen 1024x768 2>&1");
    displayarrayinfo any{};
    ASSERT_EQ(Ops()->SwitchToBestDisplayMode(&any, 800, 600, 32, 0), 0);
    if (current() != "800x600\n") GTEST_SKIP() << "this X server does not switch modes: " << current();
    any.fullscreen = 1;
    ASSERT_EQ(Ops()->SwitchToBestDisplayMode(&any, 1000, 700, 32, 0), 0);
    EXPECT_EQ(current(), "1024x768\n");
    ASSERT_EQ(Ops()->RestoreDisplayMode(&any), 0);
    EXPECT_EQ(current(), desktop);
}

TEST_F(DesktopScreens, GrabsEqualImportOfTheRoot) {
    Open(30, 40, 64, 48);
    // A 16-bit screen (5, 6 and 5 bits): import widens each channel by repeating its top bits, our grab
    // leaves the low bits 0.
    Display *xd = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const uint32_t kept = DefaultDepth(xd, DefaultScreen(xd)) == 16 ? 0xFFF8FCF8u : 0xFFFFFFFFu;
    struct {
        int32_t x, y, width, height;
    } const rects[] = {{30, 40, 64, 48}, {20, 35, 30, 20}, {0, 0, 7, 5}};
    for (const auto &r : rects) {
        std::string geometry = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                               std::to_string(r.x) + "+" + std::to_string(r.y);
        // The server may still be putting the window's first frame on the screen between our grab and
        // import's: a difference counts only when it stays over a few tries. The 16-bit run of this test
        // shares the working folder: each process reads its own file.
        const std::string grabfile = "qv-grab-" + std::to_string(getpid()) + ".rgb";
        int32_t different = 0;
        for (int32_t attempt = 0; attempt < 5; attempt++) {
            Ops()->PumpPlatformEvents();
            uint32_t *pixels = Ops()->GrabScreenPixels(d, r.x, r.y, r.width, r.height);
            ASSERT_NE(pixels, nullptr);
            RunCommand("import -window root -crop " + geometry + " +repage -depth 8 " + grabfile);
            FILE *file = std::fopen(grabfile.c_str(), "rb");
            std::vector<unsigned char> rgb(size_t(r.width) * size_t(r.height) * 3);
            const size_t got = file ? std::fread(rgb.data(), 1, rgb.size(), file) : 0;
            if (file) std::fclose(file);
            std::remove(grabfile.c_str());
            if (got != rgb.size()) FreeMemory(pixels);
            ASSERT_EQ(got, rgb.size()) << geometry;
            different = 0;
            for (size_t i = 0; i < size_t(r.width) * size_t(r.height); i++) {
                uint32_t want =
                    0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
                different += pixels[i] != (want & kept);
            }
            FreeMemory(pixels);
            if (different == 0) break;
        }
        EXPECT_EQ(different, 0) << geometry;
    }
    // Outside the monitor: refused.
    int32_t w = 0, h = 0;
    monitornodeinfo *list = Ops()->GetMonitorList(d);
    w = list->width, h = list->height;
    for (monitornodeinfo *m = list; m;) {
        monitornodeinfo *next = m->next;
        FreeMemory(m);
        m = next;
    }
    for (auto [x, y, gw, gh] :
         std::vector<std::array<int32_t, 4>>{{-1, 0, 4, 4}, {w - 3, 0, 4, 4}, {0, h - 1, 1, 2}})
        EXPECT_EQ(Ops()->GrabScreenPixels(d, x, y, gw, gh), nullptr) << x << "," << y;
}

TEST_F(DesktopScreens, MoveSystemPointerWarpsWhereXdotoolSeesIt) {
    Open(100, 120, 80, 60);
    Ops()->MoveSystemPointer(d, 10, 7);
    std::string where;
    EXPECT_TRUE(PumpUntil([&] {
        where = RunCommand("xdotool getmouselocation");
        return where.rfind("x:110 y:127 ", 0) == 0;
    })) << where;
}

// The cursor X shows over the window has the image's pixels and hot spot; hidden it is clear.
TEST_F(DesktopScreens, TheWindowsCursorIsThePointerImage) {
    Open(200, 200, 80, 60);
    constexpr int32_t W = 8, H = 6;
    uint32_t image[W * H];
    for (int32_t i = 0; i < W * H; i++)
        image[i] = (i % 3 == 0) ? 0 : 0xFF000000u | uint32_t(i * 0x050301);
    void *cursor = Ops()->CreatePointerCursor(image, W, H, 3, 2);
    ASSERT_NE(cursor, nullptr);
    Ops()->SetDisplayPointer(d, cursor, 2);
    Ops()->MoveSystemPointer(d, 20, 20);
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int events = 0, errors = 0;
    ASSERT_TRUE(XFixesQueryExtension(x, &events, &errors));
    auto read = [&](std::vector<uint32_t> *pixels, int *hotx, int *hoty) {
        XFixesCursorImage *c = XFixesGetCursorImage(x);
        if (!c) return false;
        pixels->assign(size_t(c->width) * c->height, 0);
        for (size_t i = 0; i < pixels->size(); i++)
            (*pixels)[i] = uint32_t(c->pixels[i]);
        *hotx = c->xhot, *hoty = c->yhot;
        bool ours = c->width == W && c->height == H;
        XFree(c);
        return ours;
    };
    std::vector<uint32_t> shown;
    int hotx = -1, hoty = -1;
    ASSERT_TRUE(PumpUntil([&] { return read(&shown, &hotx, &hoty); }));
    EXPECT_EQ(hotx, 3);
    EXPECT_EQ(hoty, 2);
    EXPECT_EQ(shown, std::vector<uint32_t>(image, image + W * H));
    Ops()->HideDisplayPointer(d);
    EXPECT_TRUE(PumpUntil([&] {
        read(&shown, &hotx, &hoty);
        return shown.size() == 1 && shown[0] == 0;
    }));
    Ops()->FreePointerCursor(cursor);
}

}  // namespace
}  // namespace qv
