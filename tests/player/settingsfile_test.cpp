// The settings file: its syntax, its precedence over the command line, and reading its text.
#include "player/settingsfile.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "tests/player/startuptest.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::optionrun;

// The harness parses the command line into the option slots first and the settings text into the
// same slots after it, so the later value wins: WINWIDTH ends at 200, not 100. Keys match in
// either case and may have spaces around the equals sign.
TEST(SettingsFile, OverridesTheCommandLine) {
    optionrun run;
    ASSERT_EQ(run.Run("-QUIET -WINWIDTH 100 x.qva", "quiet = off\nWINWIDTH=200\nnosound = yes\n"), 0);
    EXPECT_EQ(run.clargs.quiet, 0);
    EXPECT_EQ(run.applet.winwidth, 200);
    EXPECT_EQ(run.clargs.nosound, 1);
}

// A switch is on for true, yes or on in either case and for a number other than zero: 007 and -2
// are on, 000 is off. Other text, such as x1 or an empty value, reads as off and raises no error.
TEST(SettingsFile, SwitchValues) {
    struct row {
        const char *value;
        int on;
    } rows[] = {{"true", 1}, {"YES", 1}, {"On", 1},  {"1", 1},  {"007", 1}, {"-2", 1},
                {"0", 0},    {"000", 0}, {"off", 0}, {"no", 0}, {"x1", 0},  {"", 0}};
    for (const row &r : rows) {
        optionrun run;
        std::string text = std::string("QUIET=") + r.value + "\n";
        ASSERT_EQ(run.Run("x.qva", text.c_str()), 0) << r.value;
        EXPECT_EQ(run.clargs.quiet, r.on) << r.value;
    }
}

// Names that are not options become user arguments. The first row shows that comments, section
// headers and blanks around a value are dropped while quotes keep inner spaces. A name may not
// begin with a digit, and a quoted value must close on its own line.
TEST(SettingsFile, Syntax) {
    struct row {
        const char *text;
        int error;
        const char *userargs;  // "name=value" of the user arguments, in order
    } rows[] = {
        {"# a comment\n[Section]\r\n\tmode = \"fast and safe\" # quoted\nlevel=  3  \t\n", 0,
         "mode=fast and safe level=3"},
        {"flag=\n", 0, "flag="},
        {"1st = 2\n", ERR_INISYNTAX, ""},
        {"=2\n", ERR_INISYNTAX, ""},
        {"name 2\n", ERR_INISYNTAX, ""},
        {"name = \"open\nquote\"\n", ERR_INISYNTAX, ""},
        {"a=1\nb=2", 0, "a=1 b=2"},
        {"", 0, ""},
    };
    for (const row &r : rows) {
        optionrun run;
        EXPECT_EQ(run.Run("x.qva", r.text), r.error) << r.text;
        std::string args;
        for (userarginfo *a = run.clargs.userargs; a; a = a->next)
            args += std::string(args.empty() ? "" : " ") + a->name + "=" + (a->value ? a->value : "<none>");
        if (!r.error) {
            EXPECT_EQ(args, r.userargs) << r.text;
        }
    }
}

TEST(SettingsFile, NamesOfUpTo127Characters) {
    for (size_t n : {127u, 128u}) {
        optionrun run;
        std::string text = std::string(n, 'n') + "=1\n";
        EXPECT_EQ(run.Run("x.qva", text.c_str()), n == 127 ? 0 : ERR_INISYNTAX) << n;
    }
}

TEST(SettingsFile, NameBesideTheApplet) {
    struct row {
        const char *applet;
        const char *settings;
    } rows[] = {
        {"/data/games/pong.qva", "/data/games/pong.ini"},
        {"pong", "pong.ini"},
        {"/data/v1.2/pong", "/data/v1.2/pong.ini"},
        {"/data/pong.tar.qva", "/data/pong.tar.ini"},
    };
    // Only a dot in the last path part starts a suffix, so the one in v1.2 stays, and only the
    // last suffix is replaced: pong.tar.qva gives pong.tar.ini.
    for (const row &r : rows) {
        char name[1024];
        ASSERT_EQ(GetSettingsFileName(r.applet, 0, name, sizeof name), 1) << r.applet;
        EXPECT_STREQ(name, r.settings);
    }
    // Linked: the executable's file name, in its folder.
    char name[1024];
    ASSERT_EQ(GetSettingsFileName("/elsewhere/game", 1, name, sizeof name), 1);
    std::string text = name;
    // Nine is the length of /game.ini; the folder before it depends on where the test executable
    // lies, so it is not compared.
    EXPECT_EQ(text.substr(text.size() - 9), "/game.ini");
    EXPECT_EQ(text.find("/elsewhere"), std::string::npos);
}

// The caller owns the buffer that ReadTextFile hands out and releases it with FreeMemory after
// copying. The strlen check proves that a zero byte ends the text exactly at the reported length.
std::string ReadText(const std::string &path, int *error) {
    char *text = nullptr;
    size_t length = 0;
    *error = ReadTextFile(path.c_str(), &text, &length);
    if (*error) return "";
    std::string out(text, length);
    EXPECT_EQ(std::strlen(text), length);
    FreeMemory(text);
    return out;
}

TEST(SettingsFile, ReadsTextAsUTF8) {
    test::TempDir dir;
    int error;
    test::WriteFile(dir / "bom.ini", "\xEF\xBB\xBFtitle=\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(ReadText(dir / "bom.ini", &error), "title=\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(error, 0);
    // A lone E9 before a t is not valid UTF-8, so the bytes are taken as ISO-8859-1 and each E9
    // becomes C3 A9.
    test::WriteFile(dir / "latin1.ini", "title=\xE9t\xE9\n");
    EXPECT_EQ(ReadText(dir / "latin1.ini", &error), "title=\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(error, 0);
    ReadText(dir / "missing.ini", &error);
    EXPECT_EQ(error, ERR_READFILE);
    char message[1200];
    GetErrorText(error, message, sizeof message);
    EXPECT_NE(std::string(message).find("missing.ini"), std::string::npos) << message;
}

TEST(SettingsFile, MissingFileIsNoErrorButABadOneIs) {
    test::TempDir dir;
    optionrun run;
    std::string applet = dir / "game.qva";
    EXPECT_EQ(LoadSettingsFile(applet.c_str(), 0, &run.slots, &run.clargs), 0);
    test::WriteFile(dir / "game.ini", "QUIET=1\n");
    EXPECT_EQ(LoadSettingsFile(applet.c_str(), 0, &run.slots, &run.clargs), 0);
    EXPECT_EQ(run.slots.value[OPT_QUIET], 1);
    // The first line is valid, but the name in the second starts with a digit: one bad line fails
    // the whole load.
    test::WriteFile(dir / "game.ini", "QUIET=1\n9=9\n");
    EXPECT_EQ(LoadSettingsFile(applet.c_str(), 0, &run.slots, &run.clargs), ERR_INISYNTAX);
}

}  // namespace
}  // namespace qv
