// Script code that a command runs while it works (an options table's __index, a global command it calls by
// name) and whose error the command takes back: the error is the command's own. Through TRYCALL the script
// gets its code and goes on; otherwise the run ends with the error's report and status 1. Each case is a
// whole player run, so that a run that stopped (status 0, nothing reported) shows.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "tests/player/playertest.h"

namespace qv {
namespace {

using test::PlayerTest;

// Display 2 of 100 x 80 made full screen with a red backfill, so that opening and closing it make and free
// the backfill's display and BGPic through the global commands.
const std::string FullScreen2 = R"(
        NEWTABLE 0 0 4
        SETTABLE 0 "width" #100
        SETTABLE 0 "height" #80
        SETTABLE 0 "mode" "fullscreen"
        NEWTABLE 1 0 2
        SETTABLE 1 "type" "color"
        SETTABLE 1 "color" #16711680
        SETTABLE 0 "backfill" 1
        GETGLOBAL 1 "createdisplay"
        LOADCONST 2 #2
        MOVE 3 0 0
        CALL 1 3 1
)";
const std::string Open2 = R"(
        GETGLOBAL 1 "opendisplay"
        LOADCONST 2 #2
        CALL 1 2 1
)";

std::string Call(const char *command, double number) {
    return std::string("GETGLOBAL 1 \"") + command + "\"\nLOADCONST 2 #" + std::to_string(int(number)) +
           "\nCALL 1 2 1\n";
}

// The global command name becomes the failing function.
std::string Replace(const char *name) {
    return std::string("CLOSURE 1 fail\nSETGLOBAL 1 \"") + name + "\"\n";
}

// R1 = o = {} with SetMetaTable(o, {__index = fail}).
const std::string Trap = R"(
        CLOSURE 0 fail
        NEWTABLE 1 0 0
        NEWTABLE 2 0 1
        SETTABLE 2 "__index" 0
        GETGLOBAL 3 "setmetatable"
        MOVE 4 1 0
        MOVE 5 2 0
        CALL 3 3 1
)";

struct siteinfo {
    const char *what;
    std::string setup;
    const char *command;            // the global
    const char *spelled;            // its name in error reports
    std::vector<std::string> args;  // "o" is R1 (the trap table), "f" the failing function, else a number
};

const siteinfo Sites[] = {
    {"CreateDisplay's options", Trap, "createdisplay", "CreateDisplay", {"2", "o"}},
    {"OpenDisplay making the backfill BGPic",
     FullScreen2 + Replace("createbgpic"),
     "opendisplay",
     "OpenDisplay",
     {"2"}},
    {"OpenDisplay making the backfill display",
     FullScreen2 + Replace("createdisplay"),
     "opendisplay",
     "OpenDisplay",
     {"2"}},
    {"CloseDisplay freeing the backfill BGPic",
     FullScreen2 + Open2 + Replace("freebgpic"),
     "closedisplay",
     "CloseDisplay",
     {"2"}},
    {"CloseDisplay freeing the backfill display",
     FullScreen2 + Open2 + Replace("freedisplay"),
     "closedisplay",
     "CloseDisplay",
     {"2"}},
    {"FreeDisplay closing an open display",
     FullScreen2 + Open2 + Call("selectdisplay", 1) + Replace("freebgpic"),
     "freedisplay",
     "FreeDisplay",
     {"2"}},
    {"ChangeDisplayMode leaving the full screen",
     FullScreen2 + Open2 + Replace("freebgpic"),
     "changedisplaymode",
     "ChangeDisplayMode",
     {"1"}},
};

struct errorinfo {
    const char *what;
    const char *body;  // the failing function's code
    int code;
    const char *text;
};

const errorinfo Errors[] = {
    {"a command's error", "GETGLOBAL 0 \"freebrush\"\nLOADCONST 1 #77\nCALL 0 2 1\n", ERR_FINDBRUSH,
     "Could not find brush 77!"},
    {"Error", "GETGLOBAL 0 \"error\"\nLOADCONST 1 \"boom\"\nCALL 0 2 1\n", ERR_ERRORCALLED, "boom"},
    {"a runtime error", "NEWTABLE 0 0 0\nADD 1 0 #1\n", ERR_WRONGOP, "Wrong operator for this type!"},
};

// The script's error handler, installed first when asked for: prints what it gets.
const std::string Handled = R"(
        CLOSURE 10 handler
        GETGLOBAL 11 "raiseonerror"
        MOVE 12 10 0
        CALL 11 2 1
)";
const std::string Handler = R"(
.function handler
        .params 3
        .linedefined 40
.line 41
        GETGLOBAL 3 "debugprint"
        LOADCONST 4 "handled"
        MOVE 5 0 0
        MOVE 6 1 0
        MOVE 7 2 0
        CALL 3 5 1
        RETURN 0 1 0
.end
)";

// The main chunk: the setup, then the command at line 20 (through TRYCALL, printing its code, or called
// plainly), then at line 21 the code after, then "end" printed.
std::string Applet(const siteinfo &s, const errorinfo &e, bool trycall, bool handled = false,
                   const std::string &after = "") {
    std::string text = ".source \"@takenback.qvs\"\n.line 1\n" + (handled ? Handled : std::string()) +
                       s.setup + ".line 20\nGETGLOBAL 10 \"" + s.command + "\"\n";
    int n = 0;
    for (const std::string &a : s.args) {
        const int r = 11 + n++;
        text += a == "o"   ? "MOVE " + std::to_string(r) + " 1 0\n"
                : a == "f" ? "CLOSURE " + std::to_string(r) + " fail\n"
                           : "LOADCONST " + std::to_string(r) + " #" + a + "\n";
    }
    const std::string argc = std::to_string(n + 1);
    if (trycall)
        text += "TRYCALL 10 " + argc +
                " 2\nGETGLOBAL 11 \"debugprint\"\nLOADCONST 12 \"outer\"\nMOVE 13 10 0\n"
                "CALL 11 3 1\n";
    else
        text += "CALL 10 " + argc + " 1\n";
    text += ".line 21\n" + after +
            "GETGLOBAL 10 \"debugprint\"\nLOADCONST 11 \"end\"\nCALL 10 2 1\nRETURN 0 1 0\n";
    return text + ".function fail\n.linedefined 30\n.line 31\n" + e.body + "RETURN 0 1 0\n.end\n" +
           (handled ? Handler : std::string());
}

class TakenBackErrors : public PlayerTest {
  protected:
    test::playerresult RunApplet(const std::string &text) {
        return Run({MakeApplet("takenback.qva", text, "version 8 0\n"), "-QUIET"});
    }
};

TEST_F(TakenBackErrors, AreTheCommandsOwnAndNeverEndTheRun) {
    for (const siteinfo &s : Sites) {
        for (const errorinfo &e : Errors) {
            SCOPED_TRACE(std::string(s.what) + ", " + e.what);
            test::playerresult r = RunApplet(Applet(s, e, true));
            EXPECT_EQ(r.output, "outer " + std::to_string(e.code) + "\nend\n");
            EXPECT_EQ(r.status, 0);
            r = RunApplet(Applet(s, e, false));
            EXPECT_EQ(r.output, std::string("Error: ") + e.text + "\n");
            EXPECT_EQ(r.status, 1);
        }
    }
}

// The script's error handler gets the error once, as the command's, and the script goes on after it.
TEST_F(TakenBackErrors, TheErrorHandlerGetsThemAsTheCommandsErrors) {
    const errorinfo &e = Errors[0];
    for (const siteinfo &s : Sites) {
        SCOPED_TRACE(s.what);
        const test::playerresult r = RunApplet(Applet(s, e, false, true));
        EXPECT_EQ(r.output, "handled " + std::to_string(e.code) + " " + e.text + " " + s.spelled + "\nend\n");
        EXPECT_EQ(r.status, 0);
    }
}

// End in the script code still ends the run at once, with its status.
TEST_F(TakenBackErrors, EndInTheScriptCodeStillEndsTheRun) {
    const errorinfo end = {"End", "GETGLOBAL 0 \"end\"\nLOADCONST 1 #7\nCALL 0 2 1\n", 0, ""};
    for (const siteinfo &s : Sites) {
        SCOPED_TRACE(s.what);
        for (bool trycall : {true, false}) {
            const test::playerresult r = RunApplet(Applet(s, end, trycall));
            EXPECT_EQ(r.output, "");
            EXPECT_EQ(r.status, 7);
        }
    }
}

// Commands that run script callbacks (a ForEach function, a time-out's function that CheckEvent calls)
// and hand back the error of one. The failing function is called "fail".
const siteinfo CallbackSites[] = {
    {"ForEach's function", "NEWTABLE 1 0 0\nSETTABLE 1 \"a\" #1\n", "foreach", "ForEach", {"o", "f"}},
    {"CheckEvent calling a time-out's function",
     "GETGLOBAL 3 \"settimeout\"\nLOADNIL 4 4 0\nCLOSURE 5 fail\nLOADCONST 6 #1\nCALL 3 4 1\n"
     "GETGLOBAL 3 \"wait\"\nLOADCONST 4 #20\nLOADCONST 5 #1\nCALL 3 3 1\n",
     "checkevent",
     "CheckEvent",
     {}},
};

// An error the script took as TRYCALL's result is reported nowhere: a later error is named for its own
// command, not for the function in which the taken error was raised.
TEST_F(TakenBackErrors, AnErrorTheScriptTookNamesNoLaterOne) {
    const std::string later = "GETGLOBAL 10 \"freebgpic\"\nLOADCONST 11 #9\nCALL 10 2 1\n";
    std::vector<siteinfo> sites(std::begin(CallbackSites), std::end(CallbackSites));
    sites.push_back(Sites[0]);
    for (const siteinfo &s : sites) {
        for (const errorinfo &e : Errors) {
            SCOPED_TRACE(std::string(s.what) + ", " + e.what);
            const test::playerresult r = RunApplet(Applet(s, e, true, true, later));
            EXPECT_EQ(r.output, "outer " + std::to_string(e.code) +
                                    "\nhandled 1177 Could not find BGPic 9! FreeBGPic\nend\n");
            EXPECT_EQ(r.status, 0);
        }
    }
}

}  // namespace
}  // namespace qv
