// The desktop clipboard under a virtual X server, with xclip as the other program and pngcheck and Pillow
// reading the pictures: text both ways, an empty text and one that never comes, pictures with and without
// alpha, a picture offered beside text, the refused kind, and the change notices that reach a display with
// a "clipboardchange" handler.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/pump.h"
#include "system/system/requesters.h"
#include "tests/platform/desktop/desktoppump.h"
#include "tests/platform/queuedevents.h"
#include "tests/support/runcommand.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <gdk/gdkx.h>

namespace qv {
namespace {

const requesteropsinfo *Clip() {
    return Ops()->requesters;
}

// Lets xclip take the selection from this program (which owns it): its server process may claim it after
// the command returns.
Window SelectionOwner() {
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()),
                              gdk_x11_get_xatom_by_name("CLIPBOARD"));
}

bool XclipTakes(const std::string &command) {
    Window ours = SelectionOwner();
    RunCommand(command + " > /dev/null 2>&1");
    for (int i = 0; i < 400 && SelectionOwner() == ours; i++) {
        Ops()->PumpPlatformEvents();
        g_usleep(5000);
    }
    return SelectionOwner() != ours;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

displayarrayinfo Watcher{}, Bystander{};

class DesktopClipboard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(DesktopPlatform.Open(), 0) << "no X display";
        SetShellPlatform(Ops());
        static const shellservicesinfo services = {[] { return &Watcher; }, nullptr, nullptr, nullptr,
                                                   nullptr};
        SetShellServices(&services);
        for (displayarrayinfo *d : {&Watcher, &Bystander})
            for (evtfuncinfo &e : d->events)
                e = {-1, -1};
        Watcher.next = &Bystander;
        Watcher.events[DEVT_CLIPBOARDCHANGE].function = 1;
    }
    void SetUp() override { ASSERT_EQ(InitEventQueue(), 0); }
    void TearDown() override {
        Ops()->PumpPlatformEvents();
        FreeEventQueue(nullptr);
    }
    int WriteText(const std::string &text) {
        clipboardtransferinfo r{};
        r.text = const_cast<char *>(text.c_str());
        r.length = text.size();
        return Clip()->writeclipboard(1, &r);
    }
    std::string ReadText() {
        clipboardtransferinfo r{};
        int kind = -1;
        EXPECT_EQ(Clip()->readclipboard(&r, &kind), 0);
        EXPECT_EQ(kind, 1);
        std::string text = r.text ? std::string(r.text, r.length) : "";
        FreeMemory(r.text);
        return text;
    }
    // A picture to write: 3 x 2, the middle of the top row red at half alpha, the rest opaque.
    int WritePicture(int32_t alpha) {
        uint32_t pixels[6] = {0xFF102030, 0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000};
        if (!alpha) pixels[1] = 0xFFFF0000;
        clipboardtransferinfo r{};
        r.pixels = pixels;
        r.width = 3, r.height = 2, r.alpha = alpha;
        return Clip()->writeclipboard(2, &r);
    }
};

TEST_F(DesktopClipboard, TextTravelsBothWays) {
    ASSERT_EQ(WriteText("caf\xc3\xa9 one\ntwo"), 0);
    EXPECT_EQ(RunServing("xclip -o -selection clipboard"), "caf\xc3\xa9 one\ntwo");
    EXPECT_EQ(Clip()->peekclipboard(), 1);
    ASSERT_TRUE(XclipTakes("printf 'a\\r\\nb\\rc\\n' | xclip -i -selection clipboard"));
    EXPECT_EQ(Clip()->peekclipboard(), 1);
    EXPECT_EQ(ReadText(), "a\nb\nc\n") << "CR LF is one line end, a lone CR another";
}

// An empty text is a text: another program's and the program's own read as "", kind 1. Only a text type
// announced whose data never comes fails to be read.
TEST_F(DesktopClipboard, AnEmptyTextReadsAsTextAndOneThatNeverComesFails) {
    ASSERT_TRUE(XclipTakes("printf '' | xclip -i -selection clipboard"));
    EXPECT_EQ(Clip()->peekclipboard(), 1);
    EXPECT_EQ(ReadText(), "") << "another program's empty text";
    ASSERT_EQ(WriteText(""), 0);
    EXPECT_EQ(Clip()->peekclipboard(), 1);
    EXPECT_EQ(ReadText(), "") << "the program's own empty text";
    static const GtkTargetEntry text[] = {{const_cast<gchar *>("UTF8_STRING"), 0, 0}};
    ASSERT_TRUE(gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, 1,
        [](GtkClipboard *, GtkSelectionData *, guint, gpointer) {}, nullptr, nullptr));
    EXPECT_EQ(Clip()->peekclipboard(), 1);
    clipboardtransferinfo r{};
    int kind = -1;
    EXPECT_EQ(Clip()->readclipboard(&r, &kind), ERR_CLIPREAD);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(r.text, nullptr);
}

TEST_F(DesktopClipboard, PicturesArePngWithAlphaOnlyWhenTheyHaveIt) {
    for (int32_t alpha : {1, 0}) {
        ASSERT_EQ(WritePicture(alpha), 0);
        EXPECT_EQ(Clip()->peekclipboard(), 2);
        std::string file = "clip" + std::to_string(alpha) + ".png";
        RunServing("xclip -o -selection clipboard -t image/png > " + file);
        std::string check = RunCommand("pngcheck -v " + file + " 2>&1");
        EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
        EXPECT_NE(check.find(alpha ? "RGB+alpha" : "24-bit RGB"), std::string::npos) << check;
        std::string pixel = RunCommand("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" +
                                       file + "').convert('RGBA').getpixel((1, 0)))\"");
        EXPECT_EQ(pixel, alpha ? "(255, 0, 0, 128)\n" : "(255, 0, 0, 255)\n");
    }
}

// Another program's PNG, made by Pillow, offered together with text: the picture wins.
TEST_F(DesktopClipboard, PictureBesideTextReadsAsThePicture) {
    RunCommand(
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGBA', (2, 1), (0, 0, 255, 255));"
        " im.putpixel((1, 0), (10, 20, 30, 0)); im.save('other.png')\"");
    static std::string png = ReadFile("other.png");
    ASSERT_FALSE(png.empty());
    static const GtkTargetEntry both[] = {{const_cast<gchar *>("UTF8_STRING"), 0, 1},
                                          {const_cast<gchar *>("image/png"), 0, 2}};
    auto give = [](GtkClipboard *, GtkSelectionData *selection, guint info, gpointer) {
        if (info == 2)
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                   reinterpret_cast<const guchar *>(png.data()),
                                   static_cast<gint>(png.size()));
        else
            gtk_selection_data_set_text(selection, "words", -1);
    };
    ASSERT_TRUE(gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), both, 2, give,
                                            nullptr, nullptr));
    EXPECT_EQ(Clip()->peekclipboard(), 2);
    clipboardtransferinfo r{};
    int kind = 0;
    ASSERT_EQ(Clip()->readclipboard(&r, &kind), 0);
    ASSERT_EQ(kind, 2);
    ASSERT_EQ(r.width, 2);
    ASSERT_EQ(r.height, 1);
    EXPECT_EQ(r.alpha, 1);
    EXPECT_EQ(r.pixels[0], 0xFF0000FFu);
    EXPECT_EQ(r.pixels[1] >> 24, 0u);
    FreeMemory(r.pixels);
    // The same picture from xclip, the owner in another process.
    ASSERT_TRUE(XclipTakes("xclip -i -selection clipboard -t image/png other.png"));
    ASSERT_EQ(Clip()->readclipboard(&r, &kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(r.width, 2);
    FreeMemory(r.pixels);
}

// A picture that cannot be decoded fails with the decoder's code, and its message names the clipboard, not
// whatever file an earlier error left in the message's argument.
TEST_F(DesktopClipboard, AnUnreadablePictureFailsNamingTheClipboard) {
    std::ofstream("broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot a picture at all";
    ASSERT_TRUE(XclipTakes("xclip -i -selection clipboard -t image/png broken.png"));
    EXPECT_EQ(Clip()->peekclipboard(), 2);
    SetErrorString("settings.ini");
    clipboardtransferinfo r{};
    int kind = -1;
    EXPECT_EQ(Clip()->readclipboard(&r, &kind), ERR_LOADPICTURE2);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_STREQ(GetErrorString(), "clipboard");
}

TEST_F(DesktopClipboard, AnotherKindEmptiesTheClipboardAndFails) {
    ASSERT_EQ(WriteText("kept?"), 0);
    clipboardtransferinfo r{};
    EXPECT_EQ(Clip()->writeclipboard(3, &r), ERR_CLIPWRITE);
    EXPECT_EQ(Clip()->peekclipboard(), 0);
    EXPECT_EQ(RunServing("xclip -o -selection clipboard 2>/dev/null"), "");
}

TEST_F(DesktopClipboard, ChangesReachTheDisplaysThatHandleThem) {
    Ops()->PumpPlatformEvents();
    TakePostedEvents();
    ASSERT_EQ(WriteText("mine"), 0);
    std::vector<postedevent> events = TakePostedEvents();
    ASSERT_FALSE(events.empty()) << "no notice of the program's own write";
    EXPECT_EQ(std::get<0>(events[0]), 15);
    // The owner-change of that write comes later; let it pass.
    for (int i = 0; i < 20; i++) {
        Ops()->PumpPlatformEvents();
        g_usleep(5000);
    }
    TakePostedEvents();
    inputeventinfo e{};
    ASSERT_TRUE(XclipTakes("printf theirs | xclip -i -selection clipboard"));
    gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC;
    bool seen = false;
    while (!seen && g_get_monotonic_time() < until) {
        Ops()->PumpPlatformEvents();
        seen = FetchEvent(nullptr, 0, &e, 0) != 0;
        if (!seen) g_usleep(5000);
    }
    ASSERT_TRUE(seen) << "no notice within a second of another program's write";
    EXPECT_EQ(e.type, 15);
    EXPECT_EQ(e.display, &Watcher) << "only the display with a handler hears of it";
    for (int n = 0; (n = FetchEvent(nullptr, n, &e, 0));)
        EXPECT_EQ(e.display, &Watcher);
}

}  // namespace
}  // namespace qv
