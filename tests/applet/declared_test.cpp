// Declared objects: applets built by qvasm's applet writer and loaded, then made by CreateDeclaredObjects
// through recording commands that write each call, with its option tables, into a log.
#include "applet/declared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/declared.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/do.h"
#include "system/os/chunkname.h"
#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

// Puts recording functions in place of the script commands and checks what CreateDeclaredObjects
// asks of them. Make builds and loads an applet, presets the options and creates its objects; each
// command call lands in Record, which turns the arguments into text through Describe and
// DescribeTable and appends a line to Log. Plug-in activations go to Activations instead. These
// globals outlive a single Make, so SetUp clears them, and a test that reads the log after a
// further Make clears it first. TearDown puts the shared runtime state back for the next test.
std::string Describe(vmstateinfo *vm, int index);

// A ":::chunk" name as <display name:the bytes it addresses>.
std::string DescribeChunk(const char *name) {
    char display[256];
    // Only the display name is asked for; the null arguments leave the other parts of the name
    // out.
    if (!ParseChunkFileName(name, nullptr, nullptr, display, sizeof display, nullptr, 0, nullptr, 0, nullptr))
        return "<bad chunk name>";
    // Reading the bytes back shows that the name leads to the right place in the applet file: a
    // brush with the data BALL becomes <ball.png:BALL>.
    return "<" + std::string(display) + ":" + ReadThroughStreams(name) + ">";
}

std::string DescribeTable(vmstateinfo *vm, int index) {
    // index must count from the bottom of the stack. A negative one would point elsewhere as soon
    // as the key is pushed for the walk.
    std::vector<std::pair<std::string, std::string>> numbered, named;
    PushNil(vm);
    while (GetNextTableEntry(vm, index)) {
        // The value lies on top, and its absolute position is passed on so that a nested table can
        // push its own keys without moving it.
        std::string value = Describe(vm, GetStackTop(vm));
        // Drops the value but keeps the key, which the next GetNextTableEntry needs to go on.
        SetStackTop(vm, -2);
        if (GetValueType(vm, -1) == VT_NUMBER) {
            char key[32];
            // Padding to six places lets a text sort give the order of the numbers: without it 10
            // would come before 2. This holds for keys from 0 to 999999.
            std::snprintf(key, sizeof key, "%6.0f", GetNumberValue(vm, -1));
            numbered.emplace_back(
                key, "[" + std::to_string(static_cast<int>(GetNumberValue(vm, -1))) + "]=" + value);
        } else {
            named.emplace_back(GetStringValue(vm, -1), std::string(GetStringValue(vm, -1)) + "=" + value);
        }
    }
    // A table is walked in no fixed order, so only sorted entries give a text that can be
    // compared.
    std::sort(numbered.begin(), numbered.end());
    std::sort(named.begin(), named.end());
    std::string text;
    for (const auto &list : {numbered, named})
        for (const auto &entry : list)
            text += (text.empty() ? "" : " ") + entry.second;
    return "{" + text + "}";
}

// Numbers as "%.14g", strings quoted, ":::chunk" names by what they address, tables with their keys in
// order (numbers first), light userdata as "ptr".
std::string Describe(vmstateinfo *vm, int index) {
    switch (GetValueType(vm, index)) {
        case VT_NIL:
            return "nil";
        case VT_NUMBER: {
            char text[32];
            std::snprintf(text, sizeof text, "%.14g", GetNumberValue(vm, index));
            return text;
        }
        case VT_STRING: {
            const char *s = GetStringValue(vm, index);
            // A linked file and a file on disk thus look different in the log: the first as
            // <name:bytes>, the second as a quoted name.
            return IsChunkFileName(s) ? DescribeChunk(s) : "\"" + std::string(s) + "\"";
        }
        case VT_TABLE:
            return DescribeTable(vm, index);
        case VT_LIGHTUSERDATA:
            // The address differs from run to run, so a fixed word stands for it.
            return "ptr";
        default:
            return "?";
    }
}

std::string Log;
// The -1 set between tests matches none of the ids declared here, so no command fails unless a
// test asks for it.
int FailingId = -1;  // a recorded command fails with ERR_WRONGUSAGE for this id
int QuietCalls = 0;  // calls made while the program was quiet

// Writes "Command(arguments)" with the command's name from upvalue 1.
int Record(vmstateinfo *vm) {
    int n = GetStackTop(vm);
    // The name comes with the closure, so this one function serves all the commands.
    std::string line = std::string(GetStringValue(vm, VM_UPVALUE_INDEX(1))) + "(";
    for (int i = 1; i <= n; i++)
        line += (i > 1 ? ", " : "") + Describe(vm, i);
    Log += line + ")\n";
    QuietCalls += IsQuiet();
    // A made directory owns the tree of its entries.
    if (n >= 3 && GetValueType(vm, 3) == VT_TABLE) {
        // The log shows the tree only as "ptr", so it is not needed after this. Option tables of
        // other commands also come through here, but without this entry.
        PushString(vm, "__direntries");
        GetTableValueRaw(vm, 3);
        FreeNodeTree(GetUserData(vm, -1));
    }
    // The call is already in the log at this point, so a failing command still leaves its line
    // there.
    return GetNumberValue(vm, 1) == FailingId ? ERR_WRONGUSAGE : 0;
}

// SetUp registers each name in lower case as the global and keeps this spelling for the log. A
// command missing from the list would not be found when an object needs it.
const char *const kCommands[] = {"LoadBGPic",  "LoadBrush",    "LoadAnim",      "OpenMusic",
                                 "LoadSample", "CreateButton", "CreateKeyDown", "LoadSprite",
                                 "OpenFile",   "OpenFont",     "CreateDisplay", "OpenVideo",
                                 "CreateMenu", "LoadIcon",     "CreateIcon",    "OpenDirectory"};

// What the recording plug-in activation saw, and the answer it gives.
std::string Activations;
// A set of PLUGINANSWER bits handed back by every activation; 0 asks for nothing.
uint32_t ActivationAnswer = 0;

int RecordActivation(vmstateinfo *, const char *name, int version, int revision, plugintaginfo *tags,
                     uint32_t *answer) {
    Activations += std::string(name) + " " + std::to_string(version) + "." + std::to_string(revision);
    for (plugintaginfo *t = tags; t; t = t->next) {
        char number[32];
        std::snprintf(number, sizeof number, "%.14g", t->number);
        // Strings get quotes and numbers none, so a value such as 7x that was kept as text shows
        // as '7x'.
        Activations +=
            " " + std::string(t->name) + "=" + (t->string ? "'" + std::string(t->string) + "'" : number);
    }
    Activations += "\n";
    *answer = ActivationAnswer;
    // Activation itself succeeds here; a missing activation service is tested by clearing the hook
    // instead.
    return 0;
}

class DeclaredTest : public AppletTest {
  protected:
    void SetUp() override {
        // The base part comes first, because it opens the VM that the registrations below write
        // into.
        AppletTest::SetUp();
        InstallCommandHost();
        CheckStackSpace(vm, 4);
        for (const char *name : kCommands) {
            char lower[64];
            CopyString(lower, sizeof lower, name);
            // Commands are looked up in lower case, so the copy is lowered in place and used as
            // the key. The name pushed next becomes the closure's upvalue and keeps its capitals.
            PushString(vm, LowerString(lower));
            PushString(vm, name);
            PushNativeClosure(vm, Record, 1);
            SetTableValue(vm, VM_GLOBALS_INDEX);
        }
        Log.clear();
        Activations.clear();
        ActivationAnswer = 0;
        FailingId = -1;
        QuietCalls = 0;
        // Clears all hooks first, so that one left out, such as pushpreferences, is null unless a
        // test sets it.
        DeclaredServices = {};
        DeclaredServices.activateplugin = RecordActivation;
        DeclaredServices.pushgradientfields = PushGradientFields;
        ResetPlayerRun();
        NoDebug = 0;
        ResetErrorFunction();
        // A neutral name, so that the test of a failing command can tell that the source name was
        // really filled in.
        CopyString(ErrorSourceName, sizeof ErrorSourceName, "?");
        RaiseErrors = 1;
    }
    void TearDown() override {
        // The hooks and runtime flags go back first; the flags need the VM, which the base
        // TearDown closes at the end.
        DeclaredServices = {};
        ResetPlayerRun();
        SetRuntimeTags(vm, RTAG_QUIET, 0, RTAG_STARTUPPHASE, 0, 0);
        TerminatePending = 0;
        ResetErrorFunction();
        AppletTest::TearDown();
    }

    // The state record as the start routine presets it before the options are read.
    void PresetOptions() {
        applet.scalefactor = 1.0;
        InitDisplayModeInfo(&applet.dispmode);
        // Mode 0 and the screen sizes of -1 mean that no option was given. The values declared in
        // the applet then stand, as a scrwidth of 800 does in the test of the whole record.
        applet.dispmode.mode = 0;
        applet.dispmode.scrwidth = applet.dispmode.scrheight = applet.dispmode.scrdepth = -1;
        clargs.quiet = 0;
    }

    // Loads an applet of version 8 with these objects and makes them; 0 or the error.
    int Make(const std::string &objects, const std::string &more = "",
             const std::function<void()> &options = nullptr) {
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);  // no progress lines from the loader
        // more goes between the version line and the objects, and the end of the objects section
        // is added here, so callers close only their own objects.
        int error = LoadDescription("version 8 0\n" + more + "objects\n" + objects + "\nend\n");
        EXPECT_EQ(error, 0) << ErrorText(error);
        PresetOptions();
        // Runs after the presets, so what a test changes here is not overwritten by them.
        if (options) options();
        // Output still waiting in the buffer would otherwise turn up in the captured text.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        int top = GetStackTop(vm);
        error = CreateDeclaredObjects(vm, &clargs, &applet);
        std::fflush(stdout);
        out = ::testing::internal::GetCapturedStdout();
        // The stack must be level again whether the objects were made or a command failed halfway.
        EXPECT_EQ(GetStackTop(vm), top);
        return error;
    }

    // The logged lines that begin with prefix.
    static std::string Calls(const std::string &prefix) {
        std::string lines;
        size_t start = 0;
        while (start < Log.size()) {
            size_t end = Log.find('\n', start);
            // Record ends each entry with a line break, so a whole line is found each time, and
            // the break is kept in the result.
            std::string line = Log.substr(start, end - start + 1);
            // A plain comparison of beginnings: "CreateDisplay(1" would also match display 10. The
            // tests here use displays 1 and 2 only.
            if (line.compare(0, prefix.size(), prefix) == 0) lines += line;
            start = end + 1;
        }
        return lines;
    }

    // What the latest Make printed to standard output while creating the objects.
    std::string out;
};

TEST_F(DeclaredTest, EachTypeReachesItsCommandWithItsOptions) {
    Put("x.txt", "XX");
    Put("a.png", "AAA");
    // Colours show up in decimal, so 0xFF00FF is 16711935, and a value of -1 leaves the
    // transparency out. Gradient positions are declared in millionths: a balance of 250000 becomes
    // 0.25 and a stop at 500000 becomes 0.5. An object without options passes no table at all, as
    // the music object shows.
    struct {
        const char *objects;
        const char *call;
    } cases[] = {
        {"brush 2 name \"ball.png\" data \"BALL\" width 32 height 16 x 1 y 2 value 0xFF00FF flags 1 loader "
         "\"inbuilt\" display 3\nend",
         "LoadBrush(2, <ball.png:BALL>, {display=3 hardware=0 height=16 loadalpha=1 loader=\"inbuilt\" "
         "scaleheight=0 scalewidth=0 smoothscale=0 transparency=16711935 width=32 x=1 y=2})\n"},
        {"bgpic 3 name \"back.jpg\" value -1 fillstyle 2 fillcolor 0x102030 endcolor 0x405060 angle 90\n"
         "gradient balance 250000\nstop 0xFF0000 500000\nend",
         "LoadBGPic(3, \"back.jpg\", {fillstyle=2 gradientangle=90 gradientbalance=0.25 gradientborder=0 "
         "gradientcenterx=0.5 gradientcentery=0.5 gradientcolors={[0]=16711680 [1]=0.5} "
         "gradientendcolor=4214880 gradientstartcolor=1056816 gradientstyle=2 scaleheight=0 scalewidth=0 "
         "smoothscale=0})\n"},
        {"bgpic 4 name \"tile.png\" value 7 flags 2 fillstyle 3 texturebrush 9 texturex 1 texturey 2 adapter "
         "\"fs\"\nend",
         "LoadBGPic(4, \"tile.png\", {adapter=\"fs\" fillstyle=3 loadtransparency=1 scaleheight=0 "
         "scalewidth=0 "
         "smoothscale=0 texturebrush=9 texturex=1 texturey=2 transparency=7})\n"},
        {"anim 5 name \"walk.anim\" value -1 flags 2 fromdisk 1 width 10 height 20 frames 8 fpr 4 "
         "skiploopframes 1\nend",
         "LoadAnim(5, \"walk.anim\", {deinterlace=0 fpr=4 frames=8 fromdisk=1 height=20 loadtransparency=1 "
         "skiploopframes=1 width=10 x=0 y=0})\n"},
        {"sprite 6 name \"s.png\" value -1 width 8 height 8 frames 2 fpr 2\nend",
         "LoadSprite(6, \"s.png\", {fpr=2 frames=2 height=8 width=8 x=0 y=0})\n"},
        {"music 7 name \"song.mod\"\nend", "OpenMusic(7, \"song.mod\")\n"},
        {"sample 8 name \"beep.wav\" loader \"sox\" adapter \"mem\"\nend",
         "LoadSample(8, \"beep.wav\", {adapter=\"mem\" loader=\"sox\"})\n"},
        {"video 9 name \"v.mp4\" adapter \"net\"\nend", "OpenVideo(9, \"v.mp4\", {adapter=\"net\"})\n"},
        {"iconfile 10 name \"i.png\" data \"ICON\"\nend", "LoadIcon(10, <i.png:ICON>)\n"},
        // A file takes only an adapter.
        {"file 11 name \"data.txt\" loader \"ignored\"\nend", "OpenFile(11, \"data.txt\", 1005)\n"},
        {"file 12 name \"data.txt\" adapter \"zip\"\nend",
         "OpenFile(12, \"data.txt\", 1005, {adapter=\"zip\"})\n"},
        {"font 13 name \"Sans\" value 12 flags 0x30002\nend",
         "OpenFont(13, \"Sans\", 12, {cache=0 engine=2 usepoints=1})\n"},
        {"button 14 x1 1 y1 2 x2 3 y2 4\nend", "CreateButton(14, 1, 2, 3, 4)\n"},
        {"keydown 15 name \"ESC\"\nend", "CreateKeyDown(15, \"ESC\")\n"},
        {"menu 16\nitem \"File\"\nsubmenu\nitem \"Quit\" id \"quit\" hotkey \"q\" flags 2\nend\nitem "
         "\"Edit\" "
         "flags 1\nend",
         "CreateMenu(16, {[0]={[0]=\"File\" [1]={[0]={[0]=\"Quit\" flags=2 hotkey=\"q\" id=\"quit\"}} "
         "flags=0} "
         "[1]={[0]=\"Edit\" flags=1}})\n"},
        {"icon 17\nimagebrush 1 20 21\nimagefile 2 name \"a.png\" link \"a.png\"\nend",
         "CreateIcon(17, {[0]={image=20 selimage=21 type=3} [1]={image=<a.png:AAA> standard=1 type=44}})\n"},
        {"directory 18 name \"assets\" value 1\nfile \"x.txt\" link \"x.txt\"\nend",
         "OpenDirectory(18, \"assets\", {__direntries=ptr recursive=1})\n"},
        {"directory 19 name \"none\"\nend",
         "OpenDirectory(19, \"none\", {__direntries=ptr __emptydir=1 recursive=0})\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.objects);
        Reset();
        Log.clear();
        ASSERT_EQ(Make(c.objects), 0);
        // Only the first line is compared, because the default display is added to the log after
        // the declared object.
        EXPECT_EQ(Log.substr(0, Log.find('\n') + 1), c.call);
        EXPECT_EQ(Calls("CreateDisplay").substr(0, 16), "CreateDisplay(1,");
        // Success uses up the list of declarations; after a failure it is still there.
        EXPECT_EQ(applet.objects, nullptr);
    }
    // The loaders print nothing for an applet; the settings' quiet value holds again afterwards.
    EXPECT_GT(QuietCalls, 0);
    // Make turned quiet on before loading, and the preset clargs.quiet of 0 must have replaced it.
    EXPECT_FALSE(IsQuiet());
    EXPECT_EQ(StartupPhase, 0);
}

TEST_F(DeclaredTest, WithoutADeclaredDisplayTheDefaultOneIsMadeLast) {
    ASSERT_EQ(Make("keydown 1 name \"A\"\nend"), 0);
    // The whole log is compared, which proves the order and also that nothing else was called.
    EXPECT_EQ(
        Log,
        "CreateKeyDown(1, \"A\")\n"
        "CreateDisplay(1, {active=1 backfill={hidetitlebar=0} color=0 desktop=0 fillstyle=1 height=480 "
        "mode=\"windowed\" monitor=1 orientation=0 scrdepth=0 scrheight=0 scrwidth=0 title=\"Quarvelle\" "
        "width=640 x=-100000 y=-100000})\n");
}

TEST_F(DeclaredTest, ADeclaredDisplayPassesItsWholeRecord) {
    // Monitors are declared from 0 and passed on from 1, so monitor 1 becomes 2. The fill is a
    // gradient, so color and endcolor arrive as its start and end colours: 0x112233 is 1122867.
    // Regions land in tables counted from 0.
    const char *display =
        "display 2 title \"Second\" x 10 y 20 width 320 height 200 flags 0x80000D83 scalewidth 640 "
        "scaleheight 400 fillstyle 2 color 0x112233 endcolor 0x445566 orientation 1 monitor 1 menu 4 mode 2 "
        "desktop 1 scrwidth 800 scrheight 600 scrdepth 24 hidetitlebar 1 scalefactor #1.5 flags2 1\n"
        "dragregion 1 0 0 100 20\nsizeregion 2 300 180 20 20\nbackfill type 4 brush 3 x 5 y 6 scalepicture 1 "
        "smoothscale 1 startcolor 0xFF endcolor 0xFF00\nend\n"
        "display 1\nend";
    ASSERT_EQ(Make(display), 0);
    EXPECT_EQ(
        Calls("CreateDisplay(2"),
        "CreateDisplay(2, {active=1 backfill={brush=3 color=255 endcolor=65280 hidetitlebar=1 scalepicture=1 "
        "smoothscale=1 startcolor=255 type=\"picture\" x=5 y=6} borderless=1 "
        "desktop=1 dragregion={[0]={height=20 type=1 width=100 x=0 y=0}} fillstyle=2 gradientangle=0 "
        "gradientbalance=0.5 gradientborder=0 gradientcenterx=0.5 gradientcentery=0.5 "
        "gradientendcolor=4478310 gradientstartcolor=1122867 gradientstyle=2 height=200 hidden=1 menu=4 "
        "mode=\"fullscreen\" monitor=2 nativeunits=1 nocyclermenu=1 orientation=1 scalefactor=1.5 "
        "scaleheight=400 scalemode=2 scalewidth=640 scrdepth=24 scrheight=600 scrwidth=800 sizeable=1 "
        "sizeregion={[0]={height=20 type=2 width=20 x=300 y=180}} smoothscale=1 title=\"Second\" "
        "width=320 x=10 y=20})\n");
}

TEST_F(DeclaredTest, CommandLineDisplayOptionsReachDisplayOneOrAllDisplays) {
    struct {
        const char *what;
        int alldisplays, noappletoverrides;
        bool changed[2];
    } cases[] = {
        {"display 1", 0, 0, {true, false}},
        {"all displays", 1, 0, {true, true}},
        {"the applet forbids it", 1, 1, {false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Log.clear();
        // The overrides have to go in through the callback, since values set before Make would be
        // replaced by the presets.
        ASSERT_EQ(Make("display 1\nend\ndisplay 2\nend", "",
                       [&] {
                           applet.dispmode.mode = 2;  // FULLSCREEN
                           applet.dispmode.scrwidth = 1024;
                           applet.dispflags = DISPFLAG_BORDERLESS;
                           applet.winwidth = -50;  // percent
                           clargs.alldisplays = c.alldisplays;
                           clargs.noappletoverrides = c.noappletoverrides;
                       }),
                  0);
        for (int id = 1; id <= 2; id++) {
            // The id picks the entry of changed: display 1 reads changed[0], display 2 changed[1].
            std::string call = Calls("CreateDisplay(" + std::to_string(id));
            for (const char *key :
                 {" mode=\"fullscreen\" ", " scrwidth=1024 ", " borderless=1 ", "{__restorewidth=-50 "})
                EXPECT_EQ(call.find(key) != std::string::npos, c.changed[id - 1]) << key << call;
        }
    }
}

TEST_F(DeclaredTest, DisplayOneShowsBackgroundPictureOne) {
    ASSERT_EQ(Make("display 1\nend\nbgpic 1 name \"back.png\" value -1\nend\ndisplay 2\nend"), 0);
    // The picture takes the place of the plain fill: color, fillstyle and height would stand
    // between or right after these keys if they were passed. Display 2 keeps its own height.
    EXPECT_NE(Calls("CreateDisplay(1").find("{active=1 backfill={hidetitlebar=0} bgpic=1 desktop=0 mode="),
              std::string::npos)
        << Log;
    EXPECT_NE(Calls("CreateDisplay(2").find("height=480"), std::string::npos);
    // Displays open after every other object, whatever the order of the declarations.
    EXPECT_EQ(Log.find("LoadBGPic"), 0u);
}

TEST_F(DeclaredTest, RequiredPluginsAreActivatedFirstWithTheirTags) {
    // Names follow one another, each ended by a zero, and an empty name ends the list. The
    // literal's own closing zero supplies that last one, so sizeof counts 5 + 9 + 1 = 15 bytes.
    const char option[] = "zlib\0Jpeg.qvp\0";
    PlayerRun.requireplugins = static_cast<char *>(AllocateMemory(sizeof option, 0));
    // A string copy would stop after zlib.
    std::memcpy(PlayerRun.requireplugins, option, sizeof option);
    // Covers the kinds of value: quoted text with a blank, TRUE as 1, the hexadecimal $10 as 16,
    // and 7x, which is no number and stays text.
    const char tags[] = "zip[level=9] jpeg [ quality = 'very high', fast=TRUE, size=$10, note=7x ]";
    PlayerRun.requiretags = static_cast<char *>(AllocateMemory(sizeof tags, 0));
    std::memcpy(PlayerRun.requiretags, tags, sizeof tags);
    ActivationAnswer = PLUGINANSWER_HIDE | PLUGINANSWER_SYSTEMSCALE | PLUGINANSWER_SMOOTHSCALE;
    // The value and flags of a declared plug-in are its version and revision, here 2.3; plug-ins
    // required by option are activated with 0.0.
    ASSERT_EQ(Make("keydown 1 name \"A\"\nend\nplugin 0 name \"svg\" value 2 flags 3\ntag mode \"fast\"\n"
                   "tag scale #1.5\nend",
                   "version 8 0\n"),
              0);
    // "zip" is no beginning of "zlib"; "jpeg" begins "Jpeg.qvp" in any case.
    EXPECT_EQ(Activations,
              "zlib 0.0\nJpeg.qvp 0.0 quality ='very high' fast=1 size=16 note='7x'\n"
              "svg 2.3 mode='fast' scale=1.5\n");
    // The three answer bits come out as options of the display that is made last.
    std::string display = Calls("CreateDisplay(1");
    EXPECT_NE(display.find(" hidden=1 "), std::string::npos) << display;
    EXPECT_NE(display.find(" mode=\"systemscale\" "), std::string::npos) << display;
    EXPECT_NE(display.find(" smoothscale=1 "), std::string::npos) << display;
    EXPECT_EQ(Log.find("CreateKeyDown"), 0u);
}

TEST_F(DeclaredTest, WithoutPluginsARequiredOneEndsTheStartUp) {
    DeclaredServices.activateplugin = nullptr;
    EXPECT_EQ(Make("keydown 1 name \"A\"\nend\nplugin 0 name \"svg.qvp\"\nend"), ERR_FINDPLUGIN);
    EXPECT_EQ(ErrorText(ERR_FINDPLUGIN), "Cannot find plugin svg.qvp!");
    // The key was declared before the plug-in, yet it was not made: the plug-ins are dealt with
    // before any command is called.
    EXPECT_EQ(Log, "");
    // The phase must be left on the failing path as well.
    EXPECT_EQ(PluginActivationPhase, 0);
}

TEST_F(DeclaredTest, RequireTagsSyntax) {
    // A group supplies the tags when its name begins the plug-in's name, so b serves bee. Groups
    // in front of it are still checked: a[1x=2] fails the whole text although it belongs to
    // another plug-in. A plug-in without a group is no error and gets an empty list.
    struct {
        const char *text;
        const char *plugin;
        int error;
        const char *tags;
    } cases[] = {
        {"a[x=1]", "b", 0, ""},
        {"", "b", 0, ""},
        {"b[]", "b", 0, ""},
        {"a[x=1]b[y=false,z=abc]", "bee", 0, "y=0 z='abc'"},
        {"b[s='a, b]c',n=0x1F]", "b", 0, "s='a, b]c' n=31"},
        {"b[t=-2.5 , u='']", "b", 0, "t=-2.5 u=''"},
        {"b[x=1] broken", "b", 0, "x=1"},  // groups after the one that supplies the tags are not read
        {"broken b[x=1]", "b", ERR_REQUIRETAGFMT, ""},
        {"a[1x=2] b[x=1]", "b", ERR_REQUIRETAGFMT, ""},
        {"b[x=1", "b", ERR_REQUIRETAGFMT, ""},
        {"b[x]", "b", ERR_REQUIRETAGFMT, ""},
        {"b[x='open]", "b", ERR_REQUIRETAGFMT, ""},
        {"b[x=1;y=2]", "b", 0, "x='1;y=2'"},  // a value runs up to a blank, ',' or ']'
        {"b[x=1 y=2]", "b", ERR_REQUIRETAGFMT, ""},
        {"[x=1]", "b", ERR_REQUIRETAGFMT, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as a pointer that is neither null nor usable, so the loop below works only if
        // FindRequireTags sets it, on errors too.
        plugintaginfo *tags = reinterpret_cast<plugintaginfo *>(1);
        EXPECT_EQ(FindRequireTags(c.text, c.plugin, &tags), c.error);
        std::string text;
        for (plugintaginfo *t = tags; t; t = t->next) {
            char number[32];
            std::snprintf(number, sizeof number, "%.14g", t->number);
            text += (text.empty() ? "" : " ") + std::string(t->name) + "=" +
                    (t->string ? "'" + std::string(t->string) + "'" : std::string(number));
        }
        EXPECT_EQ(text, c.tags);
        // Also called with null, for the cases that yield no tags.
        FreeRequireTags(tags);
    }
}

// A preferences table with a remembered place of display 1 whose fields fill sets.
int PushPlacementWith(vmstateinfo *vm, void (*fill)(vmstateinfo *)) {
    // Builds { __placement = { [1] = fields } }. The stack holds the outer table, the key, the
    // list and the place, in that order, while fill writes into the place on top.
    PushNewTable(vm);
    PushString(vm, "__placement");
    PushNewTable(vm);
    PushNewTable(vm);
    fill(vm);
    // Takes the place off the stack into slot 1 of the list; the next call stores the list under
    // its key and leaves just the outer table for the caller.
    SetTableIndexRaw(vm, -2, 1);
    SetTableValue(vm, -3);
    return 0;
}

// A remembered place of display 1 as a plain, windowed, fixed display.
int PushPlacement(vmstateinfo *vm) {
    return PushPlacementWith(vm, [](vmstateinfo *vm) {
        SetTableFieldInt(vm, "active", 1);
        SetTableFieldInt(vm, "autoscale", 0);
        SetTableFieldInt(vm, "x", 10);
        SetTableFieldInt(vm, "y", 20);
        SetTableFieldInt(vm, "width", 300);
        SetTableFieldInt(vm, "height", 200);
        SetTableFieldString(vm, "osdata", "OS");
    });
}

TEST_F(DeclaredTest, ARememberedPlaceIsRestoredUnlessOverriddenOrFullScreen) {
    DeclaredServices.pushpreferences = PushPlacement;
    // These keys stand side by side because the log sorts them and they come before all the
    // others.
    const char *restored = "__placement=\"OS\" __restoreheight=200 __restorewidth=300";
    // The first two cases differ only in the bit 0x8000000, without which the remembered place is
    // ignored. The last adds 0x40, which no longer agrees with the remembered autoscale of 0.
    struct {
        const char *what;
        const char *display;
        int overrideplacement;
        bool taken;
    } cases[] = {
        {"remembered", "display 1 flags 0x8010400\nend", 0, true},
        {"not asked for", "display 1 flags 0x10400\nend", 0, false},
        {"option", "display 1 flags 0x8010400\nend", 1, false},
        {"fake full screen", "display 1 flags 0x8010400 mode 6\nend", 0, false},
        {"other scaling", "display 1 flags 0x8010440\nend", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Log.clear();
        // Set for each case, so that the option case does not carry over into the next one.
        PlayerRun.overrideplacement = c.overrideplacement;
        ASSERT_EQ(Make(c.display), 0);
        std::string call = Calls("CreateDisplay(1");
        // The comparison works both ways: the text must be there when the place is taken and
        // absent when it is not.
        EXPECT_EQ(call.find(restored) != std::string::npos, c.taken) << call;
        EXPECT_EQ(call.find(" x=10 y=20}") != std::string::npos, c.taken) << call;
        // The remembered size replaces fitting the display to the screen.
        EXPECT_EQ(call.find("fitscale=1") == std::string::npos, c.taken) << call;
    }
}

// A remembered place with a field that is not a number, as a damaged preferences file gives it.
int PushDamagedPlacement(vmstateinfo *vm) {
    return PushPlacementWith(vm, [](vmstateinfo *vm) {
        SetTableFieldInt(vm, "active", 1);
        // Text where a number belongs; the valid active and y beside it must not lead to half a
        // place being used.
        SetTableFieldString(vm, "x", "left");
        SetTableFieldInt(vm, "y", 20);
    });
}

// Such a place is not taken: the display opens as the applet declares it, instead of the start-up failing
// on every run until the file is deleted.
TEST_F(DeclaredTest, ADamagedRememberedPlaceIsNotTaken) {
    DeclaredServices.pushpreferences = PushDamagedPlacement;
    ASSERT_EQ(Make("display 1 flags 0x8010400\nend"), 0);
    std::string call = Calls("CreateDisplay(1");
    EXPECT_EQ(call.find("__placement"), std::string::npos) << call;
    // With the place dropped, fitting to the screen is back, as for a display that has nothing
    // remembered.
    EXPECT_NE(call.find("fitscale=1"), std::string::npos) << call;
}

TEST_F(DeclaredTest, BrushesFromOneFileShareOneLoad) {
    // Objects 1 to 3 load the same picture in the same way: the first fills the cache and the
    // other two read from it. The rest differ in scaling, transparency, kind or file name and must
    // stay apart. Brush 1 can only ask for alpha on behalf of brush 3 if the later declarations
    // are looked at before it is loaded.
    const char *objects =
        "brush 1 name \"ball.png\" value -1\nend\n"
        "sprite 2 name \"ball.png\" value -1 frames 1\nend\n"
        "brush 3 name \"ball.png\" value -1 flags 1\nend\n"
        "brush 4 name \"ball.png\" value -1 scalewidth 64\nend\n"
        "brush 5 name \"ball.png\" value -1 flags 2\nend\n"
        "anim 6 name \"walk.png\" value -1\nend\n"
        "sprite 7 name \"walk.png\" value -1 frames 1\nend\n"
        "brush 8 name \"BALL.PNG\" value -1\nend";
    ASSERT_EQ(Make(objects), 0);
    // Picks out the caching options of one call. "cache=" does not match inside the other two
    // keys, because a different letter follows "cache" there.
    auto keys = [](const std::string &call) {
        std::string found;
        for (const char *key : {"cache=", "cachealpha=1", "cachedload="})
            if (call.find(key) != std::string::npos) found += std::string(found.empty() ? "" : " ") + key;
        return found;
    };
    EXPECT_EQ(keys(Calls("LoadBrush(1")), "cache= cachealpha=1");  // brush 3 wants the alpha channel
    EXPECT_EQ(keys(Calls("LoadSprite(2")), "cachedload=");
    EXPECT_EQ(keys(Calls("LoadBrush(3")), "cachedload=");
    EXPECT_EQ(keys(Calls("LoadBrush(4")), "");  // scaled differently
    EXPECT_EQ(keys(Calls("LoadBrush(5")), "");  // transparency loads alone
    EXPECT_EQ(keys(Calls("LoadAnim(6")), "");   // an anim without frames caches nothing
    EXPECT_EQ(keys(Calls("LoadSprite(7")), "");
    EXPECT_EQ(keys(Calls("LoadBrush(8")), "");  // another file on a file system that tells case apart
    EXPECT_NE(Calls("LoadBrush(1").find("cache=\"ball.png\""), std::string::npos);
}

TEST_F(DeclaredTest, AFailingCommandEndsTheStartUpNamingItAndTheLine) {
    // The main chunk, loaded by the start routine, names the source of the declaration lines.
    std::string message;
    ASSERT_EQ(LoadAsm(vm, ".source \"@game.qvs\"\nRETURN 0 1 0\n", &message), 0) << message;
    // Makes the brush fail, with one object declared before it and one after it.
    FailingId = 2;
    EXPECT_EQ(Make("keydown 1 name \"A\"\nend\nbrush 2 name \"b.png\" value -1 line 17\nend\nkeydown 3\nend"),
              ERR_WRONGUSAGE);
    EXPECT_EQ(std::string(ErrorFunctionName), "LoadBrush");
    EXPECT_EQ(CurrentErrorLine, 17);
    EXPECT_EQ(std::string(ErrorSourceName), "@game.qvs");
    EXPECT_EQ(Log.find("CreateKeyDown(3"), std::string::npos);
    // Not even the default display is opened once a command has failed.
    EXPECT_EQ(Calls("CreateDisplay"), "");
    EXPECT_NE(applet.objects, nullptr);  // left to the shutdown

    // A library that is not there.
    Reset();
    Log.clear();
    // Overwrites the recording function with nil, as if no library had defined the command. The
    // failing id of 2 is still set but does not match video 4.
    PushString(vm, "openvideo");
    PushNil(vm);
    SetTableValue(vm, VM_GLOBALS_INDEX);
    EXPECT_EQ(Make("video 4 name \"v.mp4\" line 3\nend"), ERR_FUNCDECLA);
    // The message has the lower-case name under which the command was looked up.
    EXPECT_EQ(ErrorText(ERR_FUNCDECLA), "Function openvideo() not found!");
    EXPECT_EQ(CurrentErrorLine, 3);
}

// A linked file whose name does not fit the linked-file name is refused as a name too long, before its
// command is called; a name that fits is made.
TEST_F(DeclaredTest, ALinkedNameThatDoesNotFitIsTooLong) {
    Put("a.png", "AAA");
    // The two lengths lie on either side of what the linked-file name can take.
    const std::string fits(1900, 'x'), toolong(2100, 'x');
    for (const std::string *name : {&fits, &toolong}) {
        // Three ways to a linked name: a command without options, one that could have them, and an
        // image inside an icon's list.
        for (const char *objects :
             {"iconfile 1 name \"%s\" link \"a.png\"\nend", "sample 1 name \"%s\" link \"a.png\"\nend",
              "icon 1\nimagefile 0 name \"%s\" link \"a.png\"\nend"}) {
            std::string declaration = objects;
            declaration.replace(declaration.find("%s"), 2, *name);
            // Only the beginning and the length are traced, since the full text would fill the
            // output with some 2000 letters.
            SCOPED_TRACE(declaration.substr(0, 20) + " " + std::to_string(name->size()));
            Reset();
            Log.clear();
            EXPECT_EQ(Make(declaration), name == &fits ? 0 : ERR_NAMETOOLONG);
            // A refused name leaves the log quite empty, so the default display was not made
            // either.
            EXPECT_EQ(Log.empty(), name != &fits);
        }
    }
    EXPECT_EQ(ErrorText(ERR_NAMETOOLONG), "Specified name is too long!");
}

TEST_F(DeclaredTest, WarningsArePrintedAfterTheDisplaysUnlessNoDebug) {
    // The percent sign must come out unchanged, which it would not if the text were used as a
    // print format.
    ASSERT_EQ(Make("warning 0 name \"Old 50% format\"\nend"), 0);
    EXPECT_EQ(out, "*** WARNING Old 50% format ***\n");
    Reset();
    // Set after the Reset and before Make; the next SetUp puts it back to 0.
    NoDebug = 1;
    ASSERT_EQ(Make("warning 0 name \"Old format\"\nend"), 0);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qv::test
