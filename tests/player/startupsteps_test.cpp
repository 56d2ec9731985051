// Steps of the start routine on their own: the header pre-read, the applet's display overrides and the
// switch to ISO-8859-1 text.
#include "player/startupsteps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/declared.h"
#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "player/startup.h"
#include "tests/system/sysfixture.h"
#include "tools/qvasm/appletwriter.h"

namespace qv {
namespace {

// A section is its id byte followed directly by the payload, with no length, so a reader must know
// how each section ends to find the next.
std::string Section(int id, const std::string &payload) {
    return std::string(1, static_cast<char>(id)) + payload;
}

// The zero byte is added as a counted string because appending the literal "\0" would add nothing.
std::string Text(const std::string &text) {
    return text + std::string(1, '\0');
}

struct records {
    clargsinfo clargs = {};
    appletinfo applet = {};
};

TEST(PreReadHeader, ReadsTheHeaderTextsUpToTheFirstOtherSection) {
    test::TempDir dir;
    std::string applet = std::string("QVA", 4) + Section(10, std::string("\x08\x00", 2)) +
                         Section(11, Text("Caf\xE9")) + Section(12, Text("\xFFVER: 1.0")) + Section(29, "") +
                         Section(35, std::string(1, '\1')) + Section(13, Text("\xC3\xA9t\xC3\xA9")) +
                         Section(3, "\0\1\0\1") + Section(14, Text("not read"));
    for (bool packed : {false, true}) {
        std::string path = dir / (packed ? "a.qvz" : "a.qva");
        test::WriteFile(path, packed ? PackContainer("QVZ", applet) : applet);
        records r;
        ASSERT_EQ(PreReadAppletHeader(path.c_str(), 0, &r.clargs, &r.applet), 0);
        EXPECT_STREQ(r.applet.title, "Caf\xC3\xA9");  // ISO-8859-1 before section 35 said UTF-8
        EXPECT_STREQ(r.applet.version, "$VER: 1.0");
        EXPECT_STREQ(r.applet.copyright, "\xC3\xA9t\xC3\xA9");
        EXPECT_STREQ(r.applet.author, "");
        EXPECT_EQ(r.applet.vermajor, 8);
        EXPECT_EQ(r.clargs.noappletoverrides, 1);
    }
}

TEST(PreReadHeader, StaysInsideItsBuffer) {
    test::TempDir dir;
    // A title that runs past the 2048 bytes read, and sections cut in the middle at the end of a file.
    std::string longtitle = std::string("QVA", 4) + Section(11, std::string(5000, 'x')) + Text("");
    // The three cuts are id 10 with one of its two bytes, id 11 with a text that has no closing
    // zero byte, and id 35 (hex 23) without its byte. Each must still return 0.
    std::string cut[] = {std::string("QVA", 4) + "\x0A\x08", std::string("QVA", 4) + "\x0B" + "abc",
                         std::string("QVA", 4) + "\x23"};
    std::string path = dir / "long.qva";
    test::WriteFile(path, longtitle);
    records r;
    EXPECT_EQ(PreReadAppletHeader(path.c_str(), 0, &r.clargs, &r.applet), 0);
    // A text whose end lies beyond the bytes read is dropped whole, not cut short.
    EXPECT_STREQ(r.applet.title, "");
    for (const std::string &bytes : cut) {
        test::WriteFile(path, bytes);
        records c;
        EXPECT_EQ(PreReadAppletHeader(path.c_str(), 0, &c.clargs, &c.applet), 0);
    }
}

TEST(AppletDisplayOverrides, ReachDisplayOneAndMakeItWhenMissing) {
    dispmodeinfo overrides;
    InitDisplayModeInfo(&overrides);
    overrides.mode = 0;
    // Here -1 means not set, as mode 0 does above, so the first call has nothing to apply.
    overrides.scrwidth = overrides.scrheight = overrides.scrdepth = overrides.desktop = -1;
    overrides.backfill.type = -1;
    appletinfo applet = {};
    EXPECT_EQ(ApplyAppletDisplayOverrides(&applet, &overrides), 0);
    EXPECT_EQ(applet.objects, nullptr);  // nothing set: nothing made

    overrides.mode = 2;
    overrides.scrwidth = 800;
    overrides.backfill.hidetitlebar = 1;
    ASSERT_EQ(ApplyAppletDisplayOverrides(&applet, &overrides), 0);
    ASSERT_NE(applet.objects, nullptr);
    auto *display = static_cast<displaysettingsinfo *>(applet.objects->payload);
    EXPECT_EQ(applet.objects->id, 1);
    EXPECT_EQ(display->dispmode.mode, 2);
    EXPECT_EQ(display->dispmode.scrwidth, 800);
    EXPECT_EQ(display->dispmode.scrheight, 0);
    // The flag is applied although the backfill type is still -1; that marker itself is not
    // copied, and the type keeps its default.
    EXPECT_EQ(display->dispmode.backfill.hidetitlebar, 1);
    EXPECT_EQ(display->dispmode.backfill.type, BACKFILL_NONE);

    // A backfill of section 17 replaces the display's whole backfill; display 1 is found, not made again.
    overrides.backfill.type = BACKFILL_COLOR;
    overrides.backfill.startcolor = 0x112233;
    overrides.backfill.hidetitlebar = 0;
    ASSERT_EQ(ApplyAppletDisplayOverrides(&applet, &overrides), 0);
    EXPECT_EQ(applet.objects->next, nullptr);
    EXPECT_EQ(display->dispmode.backfill.type, BACKFILL_COLOR);
    EXPECT_EQ(display->dispmode.backfill.startcolor, 0x112233u);
    // Replacing the whole style also takes back the flag that the first call had set, from 1 to 0.
    EXPECT_EQ(display->dispmode.backfill.hidetitlebar, 0);
    FreeDeclaredObjectList(applet.objects);
}

int HookRuns = 0;
void CountHook(int, void *) {
    HookRuns++;
}

// The stored texts are UTF-8 until the switch, which converts them in place: C3 BC in the applet
// path becomes the single byte FC.
TEST(Latin1Mode, ConvertsTheStoredPathsAndRunsTheTextModeHooks) {
    ResetPlayerRun();
    ResetAppletRun();
    records r;
    std::strcpy(r.clargs.appletpath, "/home/j\xC3\xBCrgen/game.qva");
    std::strcpy(r.clargs.fileargument, "\xFFnot UTF-8");  // cannot be converted: stays
    std::strcpy(PlayerRun.tempdir, "/tmp/\xC3\xA9");
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // escape before it.
    std::strcpy(r.applet.dispmode.backfill.brushfile,
                "b\xC3\xA4"
                "ck.png");
    hookinfo *hook = AddHook(HOOK_TEXTMODE, reinterpret_cast<void *>(CountHook), nullptr, 0);
    ASSERT_NE(hook, nullptr);
    HookRuns = 0;
    SwitchToLatin1Mode(nullptr, &r.clargs, &r.applet);
    EXPECT_EQ(UTF8Mode, 0);
    EXPECT_STREQ(r.clargs.appletpath, "/home/j\xFCrgen/game.qva");
    EXPECT_STREQ(r.clargs.fileargument, "\xFFnot UTF-8");
    EXPECT_STREQ(PlayerRun.tempdir, "/tmp/\xE9");
    EXPECT_STREQ(r.applet.dispmode.backfill.brushfile,
                 "b\xE4"
                 "ck.png");
    EXPECT_EQ(HookRuns, 1);
    RemoveHook(hook);
    // UTF8Mode and the run records are global, so they are put back for tests that run later in
    // the same process.
    UTF8Mode = 1;
    ResetPlayerRun();
}

}  // namespace
}  // namespace qv
