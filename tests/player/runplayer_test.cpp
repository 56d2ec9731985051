// The start routine end to end, in-process: options, the applet's checks, the banner, the run and the exit
// status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "platform/headless/windows.h"
#include "tests/player/playertest.h"

namespace qv {
namespace {

using test::PlayerTest;
using test::PrintingMain;

// Shared by the tests as the start of a description. It ends in a newline so that a test can
// append further entries, such as "mode 2\n".
constexpr const char *V8 = "version 8 0\ntitle \"Test\"\n";

// PrintingMain turns each string into its own ConsolePrint call, so the two strings must come out
// as two lines, after the progress lines.
TEST_F(PlayerTest, PrintsBannerProgressAndOutput) {
    std::string applet = MakeApplet("hello.qva", PrintingMain({"Hello", "World"}), V8);
    test::playerresult r = Run({applet});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("QuarvellePlayer 8.0 [Linux] [64-bit]"), 0u) << r.output;
    // The banner ends with a line holding a single space. The text between its first line and that
    // line is not compared. If the separator is missing, find returns npos and substr throws,
    // which fails the test.
    std::string tail = r.output.substr(r.output.find("\n \n"));
    EXPECT_EQ(tail,
              "\n \nLoading applet hello.qva...done\nPreparing display...done\nAnd Action!\nHello\nWorld\n");
}

// The option is accepted before or after the applet and in either case.
TEST_F(PlayerTest, QuietPrintsOnlyTheAppletsOutputWhereverTheOptionStands) {
    std::string applet = MakeApplet("hello.qva", PrintingMain({"Hello"}), V8);
    EXPECT_EQ(Run({"-quiet", applet}).output, "Hello\n");
    EXPECT_EQ(Run({applet, "-QUIET"}).output, "Hello\n");
    // Run hands its strings to RunPlayer as argv with no shell in between, so the player itself
    // has to split this one at the space.
    EXPECT_EQ(Run({"-quiet " + applet}).output, "Hello\n");  // one argument holding both
}

TEST_F(PlayerTest, OptionErrorsAreReportedAndEndWithStatus1) {
    std::string applet = MakeApplet("hello.qva", PrintingMain({"Hello"}), V8);
    // In order: an option without its value, two options that exclude each other, an unknown
    // encoding, a gradient given only its start colour, and a second applet. None of the rows asks
    // for quiet, yet the error is the whole output: options are checked before the banner is
    // printed.
    struct row {
        std::vector<std::string> args;
        const char *output;
    } rows[] = {
        {{applet, "-WINWIDTH"}, "Error: Wrong arguments specified!\n"},
        {{applet, "-WINDOW", "-FULLSCREEN"}, "Error: Invalid parameter for console argument!\n"},
        {{applet, "-ENCODING", "latin9"}, "Error: Encoding not recognized!\n"},
        {{applet, "-BACKFILL", "gradient", "-STARTCOLOR", "$FF0000"},
         "Error: Wrong backfill configuration!\n"},
        {{applet, applet}, "Error: Wrong arguments specified!\n"},
    };
    for (const row &r : rows) {
        test::playerresult result = Run(r.args);
        EXPECT_EQ(result.output, r.output) << r.args.back();
        EXPECT_EQ(result.status, 1) << r.args.back();
    }
    // Written only after the loop, because a settings file beside hello.qva would be read by the
    // runs above as well. The first line is valid; the second, whose key starts with a digit, is
    // the syntax error.
    test::WriteFile(dir / "hello.ini", "QUIET = 1\n2nd = x\n");
    test::playerresult bad = Run({applet});
    EXPECT_EQ(bad.output, "Error: Syntax error in configuration file!\n");
    EXPECT_EQ(bad.status, 1);
}

TEST_F(PlayerTest, SettingsFileBesideTheAppletOverridesTheCommandLine) {
    std::string applet = MakeApplet("hello.qva", PrintingMain({"Hello"}), V8);
    test::WriteFile(dir / "hello.ini", "[player]\nquiet = off\n");
    // The option asks for quiet and the file turns it off, so a banner in the output shows that
    // the file won.
    test::playerresult r = Run({"-QUIET", applet});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("[Linux]"), std::string::npos) << r.output;
    test::WriteFile(dir / "hello.ini", "QUIET=yes\n");
    // No option is given here, so the silence can come from the settings file alone.
    EXPECT_EQ(Run({applet}).output, "Hello\n");
}

TEST_F(PlayerTest, FilesThatAreNoAppletsAreNamedInTheReport) {
    std::string text = dir / "notes.txt";
    test::WriteFile(text, "just some text\n");
    std::string tiny = dir / "tiny.qva";
    test::WriteFile(tiny, "QV");
    std::string missing = dir / "missing.qva";
    // The two-byte file is reported as a failed read, while the longer text is read and then
    // refused as no applet. Each report is compared in full, so -QUIET keeps everything else out
    // of the output.
    struct row {
        std::string path;
        std::string output;
    } rows[] = {
        {text, "Error: " + text + " is no Quarvelle applet!\n"},
        {missing, "Error: File " + missing + " does not exist!\n"},
        {tiny, "Error: Could not read all characters from file!\nCheck if it is read protected!\n"},
    };
    for (const row &r : rows) {
        test::playerresult result = Run({"-QUIET", r.path});
        EXPECT_EQ(result.output, r.output);
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(PlayerTest, WithoutAnAppletSaysHowToNameOne) {
    // Run still puts the program name in front, so the player sees an argc of 1. The help for
    // naming an applet must appear without the banner, which "[Linux]" stands for.
    test::playerresult r = Run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("quarvelle-player <applet.qva>"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[Linux]"), std::string::npos) << r.output;
}

TEST_F(PlayerTest, EndsWithTheCodeOfEnd) {
    // CALL's second operand is one more than the number of arguments, so "CALL 0 2 1" passes just
    // the 5. The print after it is there to show that End stops the script: the output must stay
    // empty.
    std::string applet = MakeApplet("end.qva",
                                    ".source \"@main\"\nGETGLOBAL 0 \"end\"\nLOADCONST 1 #5\nCALL 0 2 1\n"
                                    "GETGLOBAL 0 \"consoleprint\"\nLOADCONST 1 \"not reached\"\nCALL 0 2 1\n"
                                    "RETURN 0 1 0\n",
                                    V8);
    test::playerresult r = Run({"-QUIET", applet});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.output, "");
}

TEST_F(PlayerTest, UncaughtErrorNamesTheIncludedFileAndLine) {
    std::string applet = MakeApplet("fail.qva",
                                    ".source \"@main\"\n.line 12\nGETGLOBAL 0 \"nosuchcommand\"\nCALL 0 1 1\n"
                                    "RETURN 0 1 0\n",
                                    std::string(V8) +
                                        "includepaths\n 1 9 0 \"first.qvs\" \"@main\"\n"
                                        " 10 20 100 \"second.qvs\" \"@main\"\nend\n");
    test::playerresult r = Run({"-QUIET", "-DEBUGDEVICE", "console", applet});
    EXPECT_EQ(r.status, 1);
    // Only the place at the start of the report is fixed; the wording of the message after it is
    // left open.
    EXPECT_EQ(r.output.rfind("second.qvs:103: ", 0), 0u) << r.output;
    EXPECT_EQ(r.output.back(), '\n');
}

TEST_F(PlayerTest, OldAppletsRunInLatin1Mode) {
    // "caf\xE9" in the applet's own ISO-8859-1; the console gets UTF-8.
    std::string old = MakeApplet("old.qva", PrintingMain({"caf\\xE9"}), "version 6 0\n");
    // The doubled backslash leaves the escape to the assembler, which puts the single byte E9 into
    // the applet. In UTF-8 that character takes two bytes, C3 A9.
    test::playerresult r = Run({"-QUIET", old});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "caf\xC3\xA9\n");
    // A version 8 applet is UTF-8 throughout unless the ENCODING option says otherwise.
    std::string current = MakeApplet("new.qva", PrintingMain({"caf\\xC3\\xA9"}), V8);
    EXPECT_EQ(Run({"-QUIET", current}).output, "caf\xC3\xA9\n");
    std::string latin1 = MakeApplet("latin1.qva", PrintingMain({"caf\\xE9"}), V8);
    EXPECT_EQ(Run({"-QUIET", "-ENCODING", "ISO8859_1", latin1}).output, "caf\xC3\xA9\n");
    // The player ran in this process, so the mode its last run left behind can be read directly.
    EXPECT_EQ(UTF8Mode, 0);
}

TEST_F(PlayerTest, PackedAppletRunsAndItsUnpackedCopyIsRemoved) {
    // A folder apart from dir, which holds the applet itself: anything left in it after the run is
    // an unpacked copy that was not removed.
    test::TempDir temp;
    std::string applet = MakeApplet("packed.qvz", PrintingMain({"packed"}), V8, true);
    const char *saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    setenv("TMPDIR", temp.Path().c_str(), 1);
    test::playerresult r = Run({"-QUIET", applet});
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "packed\n");
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

// The headless windows log what the start-up opened.
std::string WindowLogText(const std::string &path) {
    // If no log was written the stream fails to open and the result is an empty string.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The windows the log says were made, in order.
std::vector<std::string> OpenedWindows(const std::string &lines) {
    std::vector<std::string> opened;
    // The prefix is 20 characters long with its space. Text after the last newline is not looked
    // at.
    for (size_t at = 0, next; (next = lines.find('\n', at)) != std::string::npos; at = next + 1)
        if (lines.compare(at, 20, "CreateDisplayWindow ") == 0) opened.push_back(lines.substr(at, next - at));
    return opened;
}

TEST_F(PlayerTest, AppletDisplayOverridesReachDisplayOneUnlessOptionsOverrideThem) {
    std::string log = dir / "windows.txt";
    setenv("QV_WINDOW_LOG", log.c_str(), 1);
    std::string plain = MakeApplet("plain.qva", PrintingMain({}), V8);
    std::string fullscreen = MakeApplet("full.qva", PrintingMain({}), std::string(V8) + "mode 2\n");
    // The scripts print nothing and open nothing, so every window in the log comes from start-up.
    // The three runs add to one log.
    EXPECT_EQ(Run({"-QUIET", plain}).status, 0);
    EXPECT_EQ(Run({"-QUIET", fullscreen}).status, 0);
    EXPECT_EQ(Run({"-QUIET", "-WINDOW", fullscreen}).status, 0);
    unsetenv("QV_WINDOW_LOG");
    std::string lines = WindowLogText(log);
    // Four windows from three runs, since the full-screen run opens two. The centred place is
    // (1920 - 640) / 2 = 640 and (1080 - 480) / 2 = 300. With -WINDOW the last run must open the
    // same window as the plain applet.
    std::vector<std::string> opened = OpenedWindows(lines);
    // Centred on the 1920 x 1080 monitor; full screen is borderless and fixed, with a black backfill
    // display of the monitor's size behind it.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "CreateDisplayWindow \"Quarvelle\" 640,300 640x480 picture 640x480 flags 0x400",
                          "CreateDisplayWindow \"Quarvelle\" 0,0 1920x1080 picture 1920x1080 flags 0x80015",
                          "CreateDisplayWindow \"Quarvelle\" 640,300 640x480 picture 640x480 flags 0x405",
                          "CreateDisplayWindow \"Quarvelle\" 640,300 640x480 picture 640x480 flags 0x400"}))
        << lines;
}

// A headless run that keeps showing pictures keeps no record of them: the window calls and refreshes are
// logged for tests only, and a run of hours would grow that log without end.
TEST_F(PlayerTest, AHeadlessRunShowingPicturesKeepsNoLogOfItsWindows) {
    std::string text = ".source \"@soak\"\n.line 1\n";
    // Of two sizes, so that each one shown places the window anew.
    for (const char *picture :
         {"#2\nLOADCONST 2 #64\nLOADCONST 3 #48", "#3\nLOADCONST 2 #80\nLOADCONST 3 #60"})
        text += std::string("GETGLOBAL 0 \"createbgpic\"\nLOADCONST 1 ") + picture +
                "\nLOADCONST 4 #4219040\nCALL 0 5 1\n";
    // Registers 0 to 2 hold the loop's start, limit and step, so the calls inside use 4 and 5 to
    // leave them alone. The pictures alternate for some three hundred rounds.
    text +=
        "LOADCONST 0 #1\nLOADCONST 1 #300\nLOADCONST 2 #1\nJMP test\n"
        "loop: GETGLOBAL 4 \"displaybgpic\"\nLOADCONST 5 #2\nCALL 4 2 1\n"
        "GETGLOBAL 4 \"displaybgpic\"\nLOADCONST 5 #3\nCALL 4 2 1\n"
        "test: FORLOOP 0 loop\n"
        "GETGLOBAL 0 \"consoleprint\"\nLOADCONST 1 \"shown\"\nCALL 0 2 1\nRETURN 0 1 0\n";
    std::string applet = MakeApplet("soak.qva", text, V8);
    test::playerresult r = Run({"-QUIET", applet});
    EXPECT_EQ(r.status, 0);
    // Printed after the loop, which proves that the pictures were shown; otherwise the empty logs
    // below would prove nothing.
    EXPECT_EQ(r.output, "shown\n");
    EXPECT_EQ(WindowLog().size(), 0u);
    EXPECT_EQ(PresentedRects().size(), 0u);
}

// Display 1 with "rememberposition" stores its place when the player ends; the next start opens it there,
// unless told to override the remembered place. A display opened at another size than its own tells the
// script with a SizeWindow message.
TEST_F(PlayerTest, TheNextStartOpensARememberedDisplayAtItsSize) {
    std::string log = dir / "windows.txt";
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string savedconfig = config ? config : "";
    // Keeps the stored place inside the test's folder, away from the user's settings, and makes
    // the first run start with nothing remembered.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("QV_WINDOW_LOG", log.c_str(), 1);
    // The script installs a handler for SizeWindow and then calls CheckEvents once, which delivers
    // the message waiting from start-up. The handler prints the width and height found in the
    // message table, its only parameter.
    const char *main =
        ".source \"@main\"\n.line 1\n"
        "GETGLOBAL 0 \"installeventhandler\"\nNEWTABLE 1 0 1\nCLOSURE 2 onsize\n"
        "SETTABLE 1 \"sizewindow\" 2\nCALL 0 2 1\nGETGLOBAL 0 \"checkevents\"\nCALL 0 1 1\n"
        "RETURN 0 1 0\n"
        ".function onsize\n.params 1\nGETGLOBAL 1 \"consoleprint\"\nLOADCONST 2 \"size\"\n"
        "GETTABLE 3 0 \"width\"\nGETTABLE 4 0 \"height\"\nCALL 1 4 1\nRETURN 0 1 0\n.end\n";
    std::string applet = MakeApplet("placed.qva", main,
                                    std::string(V8) +
                                        "identifier \"com.example.placed\"\n"
                                        "objects\n    display 1 flags 0x8000400\n    end\nend\n");
    // The order of the three runs matters, as they share one stored place. The first sets the size
    // by options and stores it on ending; the second gets no size and must still report 400 x 300;
    // the third ignores the stored place, opens at the display's own size and so gets no message.
    EXPECT_EQ(Run({"-QUIET", applet, "-WINWIDTH", "400", "-WINHEIGHT", "300"}).output, "size 400 300\n");
    EXPECT_EQ(Run({"-QUIET", applet}).output, "size 400 300\n");
    test::playerresult overridden = Run({"-QUIET", applet, "-OVERRIDEPLACEMENT"});
    EXPECT_EQ(overridden.output, "");
    EXPECT_EQ(overridden.status, 0);
    unsetenv("QV_WINDOW_LOG");
    if (config)
        setenv("XDG_CONFIG_HOME", savedconfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::string lines = WindowLogText(log);
    std::vector<std::string> opened = OpenedWindows(lines);
    // 400 x 300 is centred at (1920 - 400) / 2 = 760 and (1080 - 300) / 2 = 390, and the
    // remembered window repeats exactly that.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "CreateDisplayWindow \"\" 760,390 400x300 picture 400x300 flags 0x8000400",
                          "CreateDisplayWindow \"\" 760,390 400x300 picture 400x300 flags 0x8000400",
                          "CreateDisplayWindow \"\" 640,300 640x480 picture 640x480 flags 0x8000400"}))
        << lines;
}

}  // namespace
}  // namespace qv
