// Program and system information, and the requesters, clipboard and desktop commands under the
// display-less back end.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "kernel/args.h"
#include "kernel/registry.h"
#include "system/system/library.h"
#include "system/system/requesters.h"
#include "tests/support/testfiles.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

using InfoTest = SystemTest;

TEST_F(InfoTest, VersionAndSystemInfoHaveTheirFields) {
    ASSERT_EQ(CallCommand("getversion", nullptr, 1), 0);
    EXPECT_EQ(FieldString(1, "application"), "QuarvellePlayer");
    EXPECT_EQ(FieldString(1, "version"), "8.0");
    EXPECT_EQ(FieldString(1, "kernel_date"), "08.02.19");
    EXPECT_EQ(FieldString(1, "platform"), "Linux");
    EXPECT_EQ(FieldNumber(1, "bigendian"), 0);
    // The key goes on the stack and the lookup leaves the field's value on top, so -1 is the value
    // while the table stays at 1.
    PushString(vm, "plugins");
    GetTableValueRaw(vm, 1);
    EXPECT_EQ(GetValueType(vm, -1), VT_TABLE);
    ASSERT_EQ(CallCommand("getsysteminfo", nullptr, 1), 0);
    for (const char *key : {"preferences", "appbundle", "userhome", "tempfiles"})
        EXPECT_NE(FieldString(1, key), "<none>") << key;
    for (const char *key : {"windows", "sdcard", "externalstorage", "internalstorage"})
        EXPECT_EQ(FieldString(1, key), "<none>") << key;
    // The folder lookup behind it: the same answers, and an unknown kind empties the buffer.
    char folder[1024] = "stale";
    // Starting from "stale" tells a buffer that was emptied from one that was never touched.
    EXPECT_EQ(GetSystemDirectory(8, folder, sizeof folder), 0);
    EXPECT_STREQ(folder, "");
    // Only the first element names std::pair; the others take their type from it, so it has to
    // stay spelled out.
    for (auto [kind, key] :
         {std::pair{3, "appdata"}, {5, "mydocuments"}, {6, "userhome"}, {7, "username"}, {13, "tempfiles"}}) {
        std::string expected = FieldString(1, key);
        EXPECT_EQ(GetSystemDirectory(kind, folder, sizeof folder) ? std::string(folder) : "<none>", expected)
            << key;
    }
    // Without $USER the user's name comes from the account of the real user id.
    std::string user = getenv("USER") ? getenv("USER") : "";
    // user holds a copy because the pointer getenv gave may not outlive this change.
    unsetenv("USER");
    ASSERT_EQ(CallCommand("getsysteminfo", nullptr, 1), 0);
    const passwd *account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(FieldString(1, "username"), account->pw_name);
    // Put back for the tests that follow in the same process.
    if (!user.empty()) setenv("USER", user.c_str(), 1);
    ASSERT_EQ(CallCommand(
                  "getmemoryinfo",
                  [&] {
                      PushNumber(vm, 1);
                      return 1;
                  },
                  1),
              0);
    EXPECT_GT(GetNumberValue(vm, 1), 0);
    EXPECT_EQ(CallCommand(
                  "getmemoryinfo",
                  [&] {
                      PushNumber(vm, 2);
                      return 1;
                  },
                  1),
              ERR_WRONGUSAGE);
    ASSERT_EQ(CallCommand(
                  "getlanguageinfo",
                  [&] {
                      PushNumber(vm, 18);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(FieldString(1, "code"), "??");
    EXPECT_EQ(FieldString(1, "name"), "unknown");
    ASSERT_EQ(CallCommand(
                  "getcatalogstring",
                  [&] {
                      PushNumber(vm, 3);
                      // No catalog has been opened here, so the command returns this default text.
                      PushString(vm, "fallback");
                      return 2;
                  },
                  1),
              0);
    EXPECT_EQ(StringAt(1), "fallback");
}

// The documents folder is the one the desktop's user-dirs file names (as GLib and xdg-user-dir read it),
// ~/Documents when the file names none; the programs folder is the machine's, not the user's.
TEST_F(InfoTest, DocumentsFolderFollowsTheDesktopsUserDirsFile) {
    // Home and configuration folder are both made up for the test, so the user's real user-dirs
    // file plays no part.
    const std::string home = testfiles::TempPath("userhome"), config = home + "/conf";
    ASSERT_EQ(testfiles::Shell("mkdir -p '" + config + "'"), 0);
    std::string saved[3];
    const char *names[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"};
    for (int i = 0; i < 3; i++) {
        const char *value = getenv(names[i]);
        // The leading '=' marks a variable that was set, even to nothing: unset is saved as "",
        // set but empty as "=", and /root as "=/root".
        saved[i] = value ? std::string(1, '=') + value : "";
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A value inherited from the desktop session could otherwise answer in place of the file.
    unsetenv("XDG_DOCUMENTS_DIR");
    // The rows show the reading rules. Blanks around the name and the '=' are allowed, a trailing
    // slash is cut, and of two assignments the last wins. A relative path, an unclosed quote, a
    // commented line and the longer name XDG_DOCUMENTS_DIRS count as no entry, which leaves home +
    // "/Documents".
    const struct {
        const char *file;  // nullptr: no user-dirs file
        std::string expected;
    } cases[] = {
        {nullptr, home + "/Documents"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         home + "/Dokumente"},
        {"  XDG_DOCUMENTS_DIR = \"/srv/papers/\"\n", "/srv/papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
        {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B b\"\n", home + "/B b"},
        {"XDG_DOCUMENTS_DIR=\"relative/x\"\n", home + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", home + "/Documents"},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/Off\"\nXDG_DOCUMENTS_DIRS=\"$HOME/Other\"\n", home + "/Documents"},
    };
    char folder[1024];
    for (const auto &c : cases) {
        std::string file = config + "/user-dirs.dirs";
        if (c.file)
            testfiles::WriteFile(file, testfiles::bytes(c.file, c.file + strlen(c.file)));
        else
            unlink(file.c_str());
        // The file changes with each row while the process goes on, so the command has to read it
        // anew on each call; an answer kept from the first row would fail the second.
        ASSERT_EQ(CallCommand("getsysteminfo", nullptr, 1), 0);
        EXPECT_EQ(FieldString(1, "mydocuments"), c.expected) << (c.file ? c.file : "no file");
        // Kind 5 is the documents folder, and the lookup must agree with the table's field.
        ASSERT_EQ(GetSystemDirectory(5, folder, sizeof folder), 1);
        EXPECT_EQ(std::string(folder), c.expected);
    }
    ASSERT_EQ(CallCommand("getsysteminfo", nullptr, 1), 0);
    // HOME still points to the made-up folder here, which shows that this path doesn't follow it.
    EXPECT_EQ(FieldString(1, "programfiles"), "/usr/local/bin");
    for (int i = 0; i < 3; i++) {
        // Empty means the variable wasn't set and must be removed again; otherwise the text after
        // the '=' is put back.
        if (saved[i].empty())
            unsetenv(names[i]);
        else
            setenv(names[i], saved[i].c_str() + 1, 1);
    }
}

TEST_F(InfoTest, RequestersAnswerAsCancelledWithoutADisplay) {
    // One script asks the requesters in turn and prints their answers. Its last call passes
    // something that is no table to ListRequest, so the whole run ends with ERR_TABEXPECTED; what
    // was printed before that stays in out.
    ASSERT_EQ(Run(CallText(0, "systemrequest", {"\"t\"", "\"b\"", "\"Yes|No\""}, 1) +
                  CallText(1, "consoleprint", {"R0"}) +
                  CallText(0, "stringrequest", {"\"t\"", "\"b\"", "\"d\""}, 2) +
                  CallText(2, "consoleprint", {"R0", "R1"}) +
                  CallText(0, "filerequest", {"\"t\"", "\"\"", "#1"}, 1) +
                  CallText(1, "listitems", {"R0"}, 1) + CallText(2, "consoleprint", {"R1"}) +
                  CallText(0, "listrequest", {"\"t\"", "\"b\"", "@gettype"}, 1)),
              ERR_TABEXPECTED);
    EXPECT_NE(out.find("Warning:"), std::string::npos);
    EXPECT_NE(out.find("\n0\n"), std::string::npos) << out;
    // ConsolePrint puts a blank between its values, so an empty text followed by 0 prints as " 0".
    EXPECT_NE(out.find("\n 0\n"), std::string::npos) << out;  // empty text, not ok
    EXPECT_EQ(CallCommand(
                  "stringrequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "b");
                      PushString(vm, "12abc");
                      // This type wants a number as the default text, and "12abc" is none.
                      PushNumber(vm, 3);
                      return 4;
                  },
                  2),
              ERR_WRONGUSAGE);
    // The default is cut to the maximum length first: "12" reads as a number.
    EXPECT_EQ(CallCommand(
                  "stringrequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "b");
                      PushString(vm, "12abc");
                      PushNumber(vm, 3);
                      // The fifth argument is the maximum length.
                      PushNumber(vm, 2);
                      return 5;
                  },
                  2),
              0);
    EXPECT_EQ(CallCommand(
                  "listrequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "b");
                      // A list with nothing to choose from is refused.
                      PushNewTable(vm);
                      return 3;
                  },
                  1),
              ERR_WRONGUSAGE);
    EXPECT_EQ(CallCommand(
                  "filerequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "");
                      // The mode is checked even though no requester could open: 1 passed in the
                      // script above, 3 does not.
                      PushNumber(vm, 3);
                      return 3;
                  },
                  1),
              ERR_WRONGUSAGE);
    ASSERT_EQ(CallCommand(
                  "fontrequest",
                  [&] {
                      PushString(vm, "t");
                      return 1;
                  },
                  1),
              0);
    // The font requester still fills its table without a display. 80 is the weight that adds no
    // word to a font's name, as the style test below shows.
    EXPECT_EQ(FieldNumber(1, "weight"), 80);
    EXPECT_EQ(CallCommand(
                  "vibrate",
                  [&] {
                      // The command is refused as unsupported on this platform, whatever its
                      // argument.
                      PushString(vm, "anything");
                      return 1;
                  },
                  0),
              ERR_UNSUPPORTEDFEAT);
}

TEST_F(InfoTest, ClipboardKeepsTextInTheProcess) {
    ASSERT_EQ(CallCommand("peekclipboard", nullptr, 1), 0);
    // 0 says that the clipboard is empty, so this must come before the test puts anything in.
    EXPECT_EQ(GetNumberValue(vm, 1), 0);
    EXPECT_EQ(CallCommand(
                  "setclipboard",
                  [&] {
                      // 3 is not a type the command accepts, whereas 1, used next, stands for
                      // text.
                      PushNumber(vm, 3);
                      PushString(vm, "x");
                      return 2;
                  },
                  0),
              ERR_WRONGUSAGE);
    ASSERT_EQ(CallCommand(
                  "setclipboard",
                  [&] {
                      PushNumber(vm, 1);
                      // The length is given because of the zero byte in the middle. Code that
                      // measured the text up to its first zero would keep one byte, and the length
                      // of 3 checked below would fail.
                      PushByteString(vm, "a\0b", 3);
                      return 2;
                  },
                  0),
              0);
    ASSERT_EQ(CallCommand("getclipboard", nullptr, 2), 0);
    EXPECT_EQ(GetNumberValue(vm, 1), 1);
    EXPECT_EQ(GetStringLength(vm, 2), 3u);
    ASSERT_EQ(CallCommand("clearclipboard", nullptr, 0), 0);
    // -1 keeps however many results there are, so the stack's height counts them: an empty
    // clipboard gives one value, a filled one gave two.
    ASSERT_EQ(CallCommand("getclipboard", nullptr, -1), 0);
    EXPECT_EQ(GetStackTop(vm), 1);
    // This text has a colon but starts with a dash, and the next has no colon at all; neither
    // passes as a URL.
    EXPECT_EQ(CallWithString("openurl", "-x:evil"), ERR_BADURL);
    EXPECT_EQ(CallWithString("openurl", "no scheme"), ERR_BADURL);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A back end that chooses: two files in /data (recording the folder and file it was started with), the
// font Vera at the weight and slant set below.
std::string StartFolder, StartFile;
// The back end consists of plain functions that carry no object with them, so the test passes its
// values in and out through variables like these.
int FontWeight, FontSlant;

// Answers as if the user had picked two files. The folder is returned once and the names
// separately, which leaves it to the command to join them into "/data/one.txt" and
// "/data/two.txt".
int ChooseFiles(const char *, const char *, int, const char *folder, const char *file, char *folderout,
                size_t foldersize, char *names, size_t namessize, int *count) {
    StartFolder = folder;
    StartFile = file;
    std::snprintf(folderout, foldersize, "/data");
    // Each name ends with a zero byte and an empty name ends the list: 8 + 8 bytes plus the
    // literal's own final zero make 17. The minimum keeps the copy within the caller's buffer.
    std::memcpy(names, "one.txt\0two.txt\0", std::min<size_t>(namessize, 17));
    *count = 2;
    return 0;
}

// Answers with Vera at the weight and slant the test has just set. The return value 0 reports no
// error, while ok says separately that a font was chosen.
int ChooseFont(const char *, const char *, int, fontrequestinfo *out, int *ok) {
    std::snprintf(out->family, sizeof out->family, "Vera");
    out->weight = FontWeight;
    out->slant = FontSlant;
    *ok = 1;
    return 0;
}

// Puts the two choosing functions into a copy of the current back end for the length of one test.
// The remaining entries keep their display-less behaviour, and the shared table itself is not
// changed.
class ChoosingRequesterTest : public SystemTest {
  protected:
    void SetUp() override {
        SystemTest::SetUp();
        ops = *RequesterOps;
        ops.filerequest = ChooseFiles;
        ops.fontrequest = ChooseFont;
        // ops is a member and not a local variable, so the address given here stays valid while
        // the test body runs.
        SetRequesterOps(&ops);
    }
    void TearDown() override {
        // Withdrawn before the fixture, and ops with it, is destroyed, so that later tests don't
        // call through a dead table.
        SetRequesterOps(nullptr);
        SystemTest::TearDown();
    }
    requesteropsinfo ops;
};

TEST_F(ChoosingRequesterTest, FileRequestListsTheChoiceAndStartsNextTimeWhereItEnded) {
    ASSERT_EQ(CallCommand(
                  "filerequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "");
                      PushNumber(vm, 1);
                      return 3;
                  },
                  1),
              0);
    ASSERT_EQ(GetValueType(vm, 1), VT_TABLE);
    // The list counts from 0, and an empty string after the last file marks its end.
    for (auto [i, want] : {std::pair{0, "/data/one.txt"}, {1, "/data/two.txt"}, {2, ""}}) {
        GetTableIndexRaw(vm, 1, i);
        EXPECT_EQ(StringAt(-1), want) << i;
        // Drops the entry just read, so the table is alone at index 1 for the next turn.
        SetStackTop(vm, 1);
    }
    // Without the mode 1 the result is a single string. The back end reports two files again, and
    // only the first is returned.
    ASSERT_EQ(CallCommand(
                  "filerequest",
                  [&] {
                      PushString(vm, "t");
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(StringAt(1), "/data/one.txt");
    // Both variables were overwritten by the second call. That call passed only a title, so the
    // folder and the file come from what the first call remembered.
    EXPECT_EQ(StartFolder, "/data");
    EXPECT_EQ(StartFile, "one.txt");
}

TEST_F(ChoosingRequesterTest, FontRequestNamesTheStyleWithEveryMatchingKeyword) {
    // The name is the family followed by each keyword that fits the weight and then the slant's.
    // Weight 180 has six spellings and gets them all, while weight 80 and slant 0 add nothing,
    // which leaves plain "Vera".
    struct {
        int weight, slant;
        const char *name;
    } cases[] = {
        {200, 100, "Vera Bold Italic"},
        {180, 0, "Vera Semibold Semi-bold Semi Demibold Demi-bold Demi"},
        {80, 0, "Vera"},
        {80, 110, "Vera Oblique"},
    };
    for (const auto &c : cases) {
        // The back end reads both variables during the call, so they must be set before it.
        FontWeight = c.weight;
        FontSlant = c.slant;
        ASSERT_EQ(CallCommand(
                      "fontrequest",
                      [&] {
                          PushString(vm, "t");
                          return 1;
                      },
                      1),
                  0);
        EXPECT_EQ(FieldString(1, "name"), c.name);
        EXPECT_EQ(FieldString(1, "family"), "Vera");
        EXPECT_EQ(FieldNumber(1, "weight"), c.weight);
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(InfoTest, CommandLineAndProgramInfoComeFromTheSettingsRecord) {
    // The braces clear the whole record, so fields the test doesn't set are zero or null.
    clargsinfo clargs{};
    std::snprintf(clargs.appletpath, sizeof clargs.appletpath, "/apps/game.qva");
    std::snprintf(clargs.exepath, sizeof clargs.exepath, "/usr/bin/player");
    clargs.isapplet = 1;
    // Arrays and not literals, since the record takes writable text. The value is one letter of
    // two bytes in UTF-8 and must come back unchanged.
    char name[] = "level", value[] = "\xc3\xa4";
    userarginfo arg{nullptr, name, value};
    clargs.userargs = &arg;
    // The registry holds the address of this local record. A later change to clargs is therefore
    // seen without setting the pointer again.
    SetRegistryPointer(vm, "clargs", &clargs);
    ASSERT_EQ(CallCommand("getcommandline", nullptr, 3), 0);
    EXPECT_EQ(GetNumberValue(vm, 2), 1);
    // Three results are on the stack, so the entry fetched here lands at index 4, where the next
    // two checks read it.
    GetTableIndexRaw(vm, 1, 0);
    EXPECT_EQ(FieldString(4, "arg"), "level");
    EXPECT_EQ(FieldString(4, "param"), "\xc3\xa4");
    ASSERT_EQ(CallCommand("getprograminfo", nullptr, -1), 0);
    // The call kept all results, so this proves that there are exactly three.
    ASSERT_EQ(GetStackTop(vm), 3);
    EXPECT_EQ(GetNumberValue(vm, 1), 1);
    EXPECT_EQ(StringAt(2), "/apps/game.qva");
    EXPECT_EQ(StringAt(3), "/usr/bin/player");
    // With no arguments the command still succeeds and reports a count of 0.
    clargs.userargs = nullptr;
    ASSERT_EQ(CallCommand("getcommandline", nullptr, 3), 0);
    EXPECT_EQ(GetNumberValue(vm, 2), 0);
    // The record is about to go out of scope, so its address must not stay in the registry for the
    // teardown to find.
    SetRegistryPointer(vm, "clargs", nullptr);
}

}  // namespace
}  // namespace qv
