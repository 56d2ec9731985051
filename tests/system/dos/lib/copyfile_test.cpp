// CopyFile, MoveFile and DeleteFile called as a script calls them, with a recording callback; trees are
// checked with diff, find and stat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "system/dos/copycommands.h"
#include "system/os/diradapter.h"
#include "system/streams/fileadapter.h"
#include "system/streams/pluginrecord.h"
#include "tests/support/loadedplugins.h"
#include "tests/system/dos/lib/dosfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using calltest::value;
namespace fs = std::filesystem;

// One message as the callback saw it: every field, numbers as text.
using message = std::map<std::string, std::string>;

std::vector<message> Messages;
// Answers in order; when they run out the callback answers 2 (go on).
std::deque<value> Answers;
// Non-zero: the callback raises this error instead of answering.
int RaiseInCallback = 0;
// Non-zero: the callback sets TerminatePending.
int TerminateInCallback = 0;
// Not empty: the callback, or the device test, writes a file there, as another program might meanwhile.
std::string LateArrival;
// Not empty: the callback puts a link to SwapTarget in SwapEntry's place (once), as another program might.
std::string SwapEntry, SwapTarget;

int Recorder(vmstateinfo *vm) {
    message m;
    m["nesting"] = std::to_string(CallbackNesting);
    PushNil(vm);
    while (GetNextTableEntry(vm, 1)) {
        std::string key = GetStringValue(vm, -2);
        m[key] = GetValueType(vm, -1) == VT_NUMBER
                     ? std::to_string(static_cast<long long>(GetNumberValue(vm, -1)))
                     : std::string(GetStringValue(vm, -1));
        SetStackTop(vm, -2);
    }
    Messages.push_back(m);
    if (!LateArrival.empty()) test::WriteFile(LateArrival, "arrived");
    if (!SwapEntry.empty()) {
        fs::remove(SwapEntry);
        fs::create_symlink(SwapTarget, SwapEntry);
        SwapEntry.clear();
    }
    if (RaiseInCallback) return RaiseInCallback;
    if (TerminateInCallback) TerminatePending = 1;
    value answer = 2;
    if (!Answers.empty()) {
        answer = Answers.front();
        Answers.pop_front();
    }
    if (answer.type == VT_STRING)
        PushString(vm, answer.text.c_str());
    else
        PushNumber(vm, answer.number);
    return 1;
}

// Always on another device, so that MoveFile copies and deletes.
int NeverSameDevice(const struct stat *, const struct stat *) {
    return 0;
}

std::string Shell(const std::string &command, int *status) {
    return test::RunCommand(command + " 2>&1", status);
}

// Every path below root with its type, permission bits and modification time, sorted.
std::string Listing(const std::string &root) {
    int status;
    std::string out =
        Shell("cd '" + root + "' && find . -mindepth 1 -exec stat -c '%n %F %a %Y' {} + | sort", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The paths below root, sorted, one a line.
std::string Names(const std::string &root) {
    int status;
    return Shell("cd '" + root + "' && find . -mindepth 1 | sort", &status);
}

class CopyTest : public DosLibTest {
  protected:
    void SetUp() override {
        DosLibTest::SetUp();
        Messages.clear();
        Answers.clear();
        SwapEntry.clear();
        RaiseInCallback = 0;
        TerminateInCallback = 0;
        LateArrival.clear();
    }
    void TearDown() override {
        SetMoveDeviceTest(nullptr);
        // Read-only entries left by a test must not keep the folder from being removed.
        int status;
        Shell("chmod -R u+rwx '" + dir.Path() + "'", &status);
        DosLibTest::TearDown();
    }

    // Calls the command of that global name (lower case) with before, the recording callback, then after.
    int CallBack(const char *global, const std::vector<value> &before, const std::vector<value> &after = {}) {
        SetStackTop(vm, 0);
        PushString(vm, global);
        GetTableValue(vm, VM_GLOBALS_INDEX);
        for (const value &a : before)
            Push(a);
        PushNativeClosure(vm, Recorder, 0);
        for (const value &a : after)
            Push(a);
        int code = CallProtected(vm, static_cast<int>(before.size() + 1 + after.size()), 0, 0);
        SetStackTop(vm, 0);
        return code;
    }

    // A tree with two levels, an empty folder, a file over several blocks, and unusual modes and dates.
    void MakeTree(const std::string &root) {
        fs::create_directories(root + "/sub/deeper");
        fs::create_directories(root + "/empty");
        fs::create_directories(root + "/notes.txt");
        test::WriteFile(root + "/a.txt", "alpha");
        test::WriteFile(root + "/b.bin", test::SampleBytes(40000));
        test::WriteFile(root + "/sub/c.txt", "gamma");
        test::WriteFile(root + "/sub/deeper/d.dat", "delta");
        test::WriteFile(root + "/notes.txt/e.txt", "epsilon");
        test::WriteFile(root + "/notes.txt/f.log", "phi");
        chmod((root + "/b.bin").c_str(), 0640);
        chmod((root + "/a.txt").c_str(), 0444);
        chmod((root + "/sub").c_str(), 0750);
        int status;
        Shell("cd '" + root + "' && find . -exec touch -h -d '2001-02-03 04:05:06' {} +", &status);
        ASSERT_EQ(status, 0);
    }

    std::string Read(const std::string &path) { return test::ReadFile(path); }
};

TEST_F(CopyTest, TreeCopyEqualsSourceWithModesAndTimes) {
    MakeTree(dir / "src");
    ASSERT_EQ(Call("CopyFile", {dir / "src", dir / "dst/new"}), 0);
    int status;
    std::string diff = Shell("diff -r '" + dir / "src" + "' '" + dir / "dst/new" + "'", &status);
    EXPECT_EQ(status, 0) << diff;
    EXPECT_EQ(Listing(dir / "dst/new"), Listing(dir / "src"));
    // The destination folder itself takes the source folder's date and protection.
    struct stat a, b;
    ASSERT_EQ(stat((dir / "src").c_str(), &a), 0);
    ASSERT_EQ(stat((dir / "dst/new").c_str(), &b), 0);
    EXPECT_EQ(a.st_mtime, b.st_mtime);
    EXPECT_EQ(a.st_mode, b.st_mode);
}

TEST_F(CopyTest, SingleFilesTakeNewNamesAndKeepModes) {
    MakeTree(dir / "src");
    ASSERT_EQ(Call("CopyFile", {dir / "src/b.bin", dir / "out", "renamed.bin"}), 0);
    EXPECT_EQ(Read(dir / "out/renamed.bin"), Read(dir / "src/b.bin"));
    struct stat st;
    ASSERT_EQ(stat((dir / "out/renamed.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // An empty destination is the current directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir / "out").c_str()), 0);
    int code = Call("CopyFile", {dir / "src/a.txt", ""});
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Read(dir / "out/a.txt"), "alpha");
    EXPECT_EQ(Call("CopyFile", {dir / "src", dir / "out", "x"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyFile", {"", ""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyFile", {dir / "missing", dir / "out"}), ERR_READFILE);
    EXPECT_EQ(Call("CopyFile", {dir / "src/a.txt", dir / "out", "", value(), value(), "*.txt"}),
              ERR_NODIRPATTERN);
    EXPECT_EQ(Call("CopyFile", {dir / "src", dir / "out", value(), 5}), ERR_FUNCEXPECTED);
}

TEST_F(CopyTest, PatternsSelectFilesAndFolders) {
    MakeTree(dir / "src");
    // Folders are all entered when the switch is off, the empty one included.
    ASSERT_EQ(Call("CopyFile", {dir / "src/", dir / "all", "", value(), value(), "*.txt", 0}), 0);
    EXPECT_EQ(Names(dir / "all"),
              "./a.txt\n./empty\n./notes.txt\n./notes.txt/e.txt\n./sub\n./sub/c.txt\n"
              "./sub/deeper\n");
    // By default the patterns also choose the folders that are entered.
    ASSERT_EQ(Call("CopyFile", {dir / "src", dir / "some", "", value(), value(), "*.txt"}), 0);
    EXPECT_EQ(Names(dir / "some"), "./a.txt\n./notes.txt\n./notes.txt/e.txt\n");
}

TEST_F(CopyTest, MessagesOfACopyOverAnExistingFile) {
    test::WriteFile(dir / "src.bin", test::SampleBytes(20000));
    fs::create_directories(dir / "out");
    test::WriteFile(dir / "out/src.bin", "old");
    ASSERT_EQ(CallBack("copyfile", {dir / "src.bin", dir / "out", value()}, {"token"}), 0);
    ASSERT_EQ(Messages.size(), 3u);
    std::string source = dir / "src.bin", dest = dir / "out/src.bin";
    EXPECT_EQ(Messages[0], (message{{"action", "1"},
                                    {"source", source},
                                    {"destination", dest},
                                    {"userdata", "token"},
                                    {"nesting", "1"}}));
    EXPECT_EQ(Messages[1], (message{{"action", "0"},
                                    {"source", source},
                                    {"destination", dest},
                                    {"copied", "16384"},
                                    {"filesize", "20000"},
                                    {"userdata", "token"},
                                    {"nesting", "1"}}));
    EXPECT_EQ(Messages[2]["copied"], "20000");
    EXPECT_EQ(Read(dest), Read(dir / "src.bin"));
    EXPECT_EQ(CallbackNesting, 0);

    // Skipping leaves the file; a write-protected one is asked about after the overwrite question.
    test::WriteFile(dest, "old");
    chmod(dest.c_str(), 0444);
    Messages.clear();
    Answers = {0};
    ASSERT_EQ(CallBack("copyfile", {dir / "src.bin", dir / "out", value()}), 0);
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Read(dest), "old");
    Messages.clear();
    Answers = {1, 1};
    ASSERT_EQ(CallBack("copyfile", {dir / "src.bin", dir / "out", value()}), 0);
    ASSERT_EQ(Messages.size(), 4u);
    EXPECT_EQ(Messages[1], (message{{"action", "2"}, {"destination", dest}, {"nesting", "1"}}));
    EXPECT_EQ(Read(dest), Read(dir / "src.bin"));
}

TEST_F(CopyTest, WriteProtectedDestinationIsSkippedWithoutCallback) {
    test::WriteFile(dir / "a", "new");
    fs::create_directories(dir / "out");
    test::WriteFile(dir / "out/a", "old");
    chmod((dir / "out/a").c_str(), 0444);
    EXPECT_EQ(Call("CopyFile", {dir / "a", dir / "out"}), 0);
    EXPECT_EQ(Read(dir / "out/a"), "old");
}

// The copy is written beside the destination and renamed into place: a stop or a failure leaves neither a
// partial file nor a damaged old one.
TEST_F(CopyTest, StoppedOrFailedCopyLeavesNothingBehind) {
    test::WriteFile(dir / "src.bin", test::SampleBytes(40000));
    fs::create_directories(dir / "out");
    struct row {
        std::deque<value> answers;
        int raise;
        int code;
        bool existing;
    } rows[] = {
        {{1}, 0, 0, false},                          // stop at the first block
        {{2, 1}, 0, 0, true},                        // overwrite, then stop at the first block
        {{-1}, 0, 0, true},                          // stop at the overwrite question
        {{2, "x"}, 0, ERR_NUMCALLBACK, true},        // a progress answer that is no number
        {{2}, ERR_UNIMPLCMD, ERR_UNIMPLCMD, false},  // an error raised in the callback
    };
    for (const row &r : rows) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        if (r.existing) test::WriteFile(dir / "out/src.bin", "precious");
        Answers = r.answers;
        RaiseInCallback = r.raise;
        EXPECT_EQ(CallBack("copyfile", {dir / "src.bin", dir / "out", value()}), r.code);
        EXPECT_EQ(Names(dir / "out"), r.existing ? "./src.bin\n" : "");
        if (r.existing) {
            EXPECT_EQ(Read(dir / "out/src.bin"), "precious");
        }
    }
    // TerminatePending stops after the callback returns.
    fs::remove_all(dir / "out");
    RaiseInCallback = 0;
    TerminateInCallback = 1;
    EXPECT_EQ(CallBack("copyfile", {dir / "src.bin", dir / "out", value()}), 0);
    EXPECT_EQ(Names(dir / "out"), "");
}

TEST_F(CopyTest, CopyingAFileOntoItselfKeepsIt) {
    test::WriteFile(dir / "a", "content");
    EXPECT_EQ(Call("CopyFile", {dir / "a", dir.Path()}), 0);
    EXPECT_EQ(Read(dir / "a"), "content");
    EXPECT_EQ(Names(dir.Path()), "./a\n");
}

TEST_F(CopyTest, TreeIntoItselfIsRefused) {
    MakeTree(dir / "src");
    EXPECT_EQ(Call("MoveFile", {dir / "src", dir / "src/sub/inner"}), ERR_WRONGUSAGE);
    SetMoveDeviceTest(NeverSameDevice);
    EXPECT_EQ(Call("MoveFile", {dir / "src", dir / "src/sub/inner"}), ERR_WRONGUSAGE);
    EXPECT_FALSE(test::FileExists(dir / "src/sub/inner"));
    EXPECT_EQ(Call("CopyFile", {dir / "src", dir / "src/sub/inner"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyFile", {dir / "src", dir / "src"}), ERR_WRONGUSAGE);
}

// A tree with a link to a folder outside it, a link back to its own top and a dangling link.
class LinkTreeTest : public CopyTest {
  protected:
    void SetUp() override {
        CopyTest::SetUp();
        fs::create_directories(dir / "outside");
        test::WriteFile(dir / "outside/keep.txt", "keep");
        fs::create_directories(dir / "tree/inner");
        test::WriteFile(dir / "tree/inner/f.txt", "f");
        fs::create_directory_symlink(dir / "outside", dir / "tree/out");
        fs::create_directory_symlink("..", dir / "tree/inner/loop");
        fs::create_symlink("nowhere", dir / "tree/dangling");
    }
    void ExpectOutsideIntact() {
        EXPECT_EQ(Names(dir / "outside"), "./keep.txt\n");
        EXPECT_EQ(Read(dir / "outside/keep.txt"), "keep");
    }
};

TEST_F(LinkTreeTest, DeleteRemovesLinksNotTheirTargets) {
    // A link named with a trailing separator goes as a link too.
    EXPECT_EQ(Call("DeleteFile", {dir / "tree/out/"}), 0);
    EXPECT_FALSE(fs::is_symlink(dir / "tree/out"));
    ExpectOutsideIntact();
    fs::create_directory_symlink(dir / "outside", dir / "tree/out");
    EXPECT_EQ(Call("DeleteFile", {dir / "tree"}), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    ExpectOutsideIntact();
}

TEST_F(LinkTreeTest, MoveAcrossDevicesMovesLinksAsLinks) {
    SetMoveDeviceTest(NeverSameDevice);
    ASSERT_EQ(Call("MoveFile", {dir / "tree", dir / "moved"}), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    ExpectOutsideIntact();
    EXPECT_EQ(fs::read_symlink(dir / "moved/out"), fs::path(dir / "outside"));
    EXPECT_EQ(fs::read_symlink(dir / "moved/inner/loop"), fs::path(".."));
    EXPECT_EQ(fs::read_symlink(dir / "moved/dangling"), fs::path("nowhere"));
    EXPECT_EQ(Read(dir / "moved/inner/f.txt"), "f");
}

TEST_F(LinkTreeTest, CopyFollowsLinksAndEnds) {
    ASSERT_EQ(Call("CopyFile", {dir / "tree", dir / "copy"}), 0);
    // The outside folder is copied as a folder; the loop and the dangling link are passed over.
    EXPECT_EQ(Names(dir / "copy"), "./inner\n./inner/f.txt\n./out\n./out/keep.txt\n");
    ExpectOutsideIntact();
}

// A link to a folder the copy is writing would copy the copy into itself until the names grow too long.
TEST_F(CopyTest, LinksIntoTheCopyAreNotFollowed) {
    fs::create_directories(dir / "src/a");
    test::WriteFile(dir / "src/a/f", "f");
    fs::create_directory_symlink(dir / "dst/a", dir / "src/a/here");
    ASSERT_EQ(Call("CopyFile", {dir / "src", dir / "dst"}), 0);
    EXPECT_EQ(Names(dir / "dst"), "./a\n./a/f\n");
}

TEST_F(LinkTreeTest, RootsAndCurrentDirectoryAreRefused) {
    for (const char *path : {"/", "//", ".", "..", "./", "x/.."})
        EXPECT_EQ(Call("DeleteFile", {path}), ERR_WRONGUSAGE) << path;
    EXPECT_EQ(Call("MoveFile", {"/", dir / "root"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MoveFile", {".", dir / "here"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DeleteFile", {""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DeleteFile", {":::chunk0:0:0:x"}), ERR_WRONGUSAGE);
    ExpectOutsideIntact();
}

TEST_F(CopyTest, DeleteKeepsTheFolderWithASeparatorOrPatterns) {
    MakeTree(dir / "t");
    fs::remove(dir / "t/notes.txt/f.log");
    // Every folder is entered; a.txt is write-protected and passed over without a callback; of the
    // folders only the emptied one whose name matches goes.
    EXPECT_EQ(Call("DeleteFile", {dir / "t", value(), value(), "*.txt", 0}), 0);
    EXPECT_EQ(Names(dir / "t"), "./a.txt\n./b.bin\n./empty\n./sub\n./sub/deeper\n./sub/deeper/d.dat\n");
    chmod((dir / "t/a.txt").c_str(), 0644);
    EXPECT_EQ(Call("DeleteFile", {dir / "t/"}), 0);
    EXPECT_EQ(Names(dir / "t"), "");
    EXPECT_EQ(Call("DeleteFile", {dir / "t"}), 0);
    EXPECT_FALSE(test::FileExists(dir / "t"));
    EXPECT_EQ(Call("DeleteFile", {dir / "t"}), 0);
    test::WriteFile(dir / "f", "x");
    EXPECT_EQ(Call("DeleteFile", {dir / "f", value(), value(), "*"}), ERR_NODIRPATTERN);
}

// Patterns see an entry's whole name, '\\' included.
TEST_F(CopyTest, PatternsMatchWholeNames) {
    fs::create_directories(dir / "t");
    test::WriteFile(dir / "t/x.bak", "x");
    test::WriteFile(dir / "t/keep\\x.bak", "k");
    ASSERT_EQ(Call("CopyFile", {dir / "t", dir / "copy", "", value(), value(), "x*"}), 0);
    EXPECT_EQ(Names(dir / "copy"), "./x.bak\n");
    ASSERT_EQ(Call("DeleteFile", {dir / "t", value(), value(), "x*"}), 0);
    EXPECT_EQ(Names(dir / "t"), "./keep\\x.bak\n");
}

TEST_F(CopyTest, DeleteMessages) {
    fs::create_directories(dir / "t");
    test::WriteFile(dir / "t/ro", "x");
    chmod((dir / "t/ro").c_str(), 0444);
    // A stop at the first status message deletes nothing.
    Answers = {2, 1};
    EXPECT_EQ(CallBack("deletefile", {dir / "t"}, {7}), 0);
    EXPECT_EQ(Names(dir / "t"), "./ro\n");
    ASSERT_EQ(Messages.size(), 2u);
    std::string ro = dir / "t/ro";
    EXPECT_EQ(Messages[0], (message{{"action", "1"}, {"file", ro}, {"userdata", "7"}, {"nesting", "1"}}));
    EXPECT_EQ(Messages[1], (message{{"action", "0"}, {"file", ro}, {"userdata", "7"}, {"nesting", "1"}}));
    // The entry was unprotected before the stop.
    Messages.clear();
    EXPECT_EQ(CallBack("deletefile", {dir / "t"}), 0);
    EXPECT_FALSE(test::FileExists(dir / "t"));
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1]["file"], dir / "t");
}

// The unprotect question runs script code: a link put in the entry's place meanwhile keeps its target's mode.
TEST_F(CopyTest, UnprotectNeverChangesTheModeOfALinksTarget) {
    fs::create_directories(dir / "t");
    test::WriteFile(dir / "t/ro", "x");
    chmod((dir / "t/ro").c_str(), 0444);
    test::WriteFile(dir / "outside", "keep");
    chmod((dir / "outside").c_str(), 0444);
    SwapEntry = dir / "t/ro";
    SwapTarget = dir / "outside";
    EXPECT_EQ(CallBack("deletefile", {dir / "t"}), 0);
    EXPECT_FALSE(test::FileExists(dir / "t"));
    struct stat st;
    ASSERT_EQ(stat((dir / "outside").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(CopyTest, MoveWithinOneDeviceRenamesSilently) {
    MakeTree(dir / "src");
    std::string before = Listing(dir / "src");
    fs::create_directories(dir / "taken");
    EXPECT_EQ(CallBack("movefile", {dir / "src", dir / "taken"}), ERR_WRONGUSAGE);
    EXPECT_EQ(CallBack("movefile", {dir / "src/", dir / "moved/"}), 0);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Listing(dir / "moved"), before);
    EXPECT_EQ(Call("MoveFile", {dir / "none", dir / "x"}), ERR_READFILE);
    EXPECT_EQ(Call("MoveFile", {dir / "moved", dir / "no/such/folder"}), ERR_LOCK2);
    EXPECT_EQ(Call("MoveFile", {"", dir / "x"}), ERR_WRONGUSAGE);
}

int SameDeviceAfterAnArrival(const struct stat *, const struct stat *) {
    test::WriteFile(LateArrival, "arrived");
    return 1;
}

// A destination that appears while the move runs is not replaced.
TEST_F(CopyTest, MoveNeverReplacesADestinationThatAppears) {
    test::WriteFile(dir / "a", "a");
    LateArrival = dir / "b";
    SetMoveDeviceTest(SameDeviceAfterAnArrival);
    EXPECT_EQ(Call("MoveFile", {dir / "a", dir / "b"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Read(dir / "a"), "a");
    EXPECT_EQ(Read(dir / "b"), "arrived");
    // Across devices the file may appear while the bytes are copied.
    std::remove(LateArrival.c_str());
    SetMoveDeviceTest(NeverSameDevice);
    EXPECT_EQ(CallBack("movefile", {dir / "a", dir / "b"}), ERR_WRITEFILE);
    EXPECT_EQ(Read(dir / "a"), "a");
    EXPECT_EQ(Read(dir / "b"), "arrived");
    EXPECT_EQ(Names(dir.Path()), "./a\n./b\n");
}

TEST_F(CopyTest, MoveAcrossDevicesCopiesAndDeletes) {
    SetMoveDeviceTest(NeverSameDevice);
    test::WriteFile(dir / "f.bin", test::SampleBytes(100));
    chmod((dir / "f.bin").c_str(), 0604);
    std::string expected = Read(dir / "f.bin");
    ASSERT_EQ(CallBack("movefile", {dir / "f.bin", dir / "g.bin"}), 0);
    EXPECT_FALSE(test::FileExists(dir / "f.bin"));
    EXPECT_EQ(Read(dir / "g.bin"), expected);
    struct stat st;
    ASSERT_EQ(stat((dir / "g.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // The copy step reports as MOVEFILE_COPY, the deletion as MOVEFILE_DELETE.
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0]["action"], "1");
    EXPECT_EQ(Messages[0]["destination"], dir / "g.bin");
    EXPECT_EQ(Messages[0]["copied"], "100");
    EXPECT_EQ(Messages[1], (message{{"action", "2"}, {"file", dir / "f.bin"}, {"nesting", "1"}}));

    MakeTree(dir / "src");
    std::string before = Listing(dir / "src");
    ASSERT_EQ(Call("MoveFile", {dir / "src", dir / "dst"}), 0);
    EXPECT_EQ(Listing(dir / "dst"), before);
    // Without a callback the write-protected file is not deleted, so it and its folder stay.
    EXPECT_EQ(Names(dir / "src"), "./a.txt\n");

    // A write-protected source is asked about with MOVEFILE_UNPROTECT before it goes.
    test::WriteFile(dir / "ro", "r");
    chmod((dir / "ro").c_str(), 0444);
    Messages.clear();
    ASSERT_EQ(CallBack("movefile", {dir / "ro", dir / "ro2"}), 0);
    ASSERT_EQ(Messages.size(), 3u);
    EXPECT_EQ(Messages[1], (message{{"action", "0"}, {"file", dir / "ro"}, {"nesting", "1"}}));
    EXPECT_EQ(Messages[2]["action"], "2");
    EXPECT_FALSE(test::FileExists(dir / "ro"));

    // A stop at the deletion leaves the copy and the source.
    test::WriteFile(dir / "h", "h");
    Messages.clear();
    Answers = {2, 1};
    ASSERT_EQ(CallBack("movefile", {dir / "h", dir / "i"}), 0);
    EXPECT_EQ(Read(dir / "h"), "h");
    EXPECT_EQ(Read(dir / "i"), "h");
}

TEST_F(CopyTest, VirtualFilesAreCopiedUnderTheirNames) {
    value name = One("DefineVirtualFileFromString", {"hello!", "v.txt", 1});
    ASSERT_EQ(Call("CopyFile", {name, dir / "out"}), 0);
    EXPECT_EQ(Read(dir / "out/v.txt"), "hello!");
}

// Reading a pipe could wait for ever: pipes are refused as sources and passed over in trees.
TEST_F(CopyTest, PipesAreNotRead) {
    fs::create_directories(dir / "src");
    ASSERT_EQ(mkfifo((dir / "src/pipe").c_str(), 0644), 0);
    test::WriteFile(dir / "src/f", "f");
    EXPECT_EQ(Call("CopyFile", {dir / "src/pipe", dir / "out"}), ERR_READFILE);
    EXPECT_EQ(Call("CopyFile", {dir / "src", dir / "out"}), 0);
    EXPECT_EQ(Names(dir / "out"), "./f\n");
}

// Full names are built in bounded buffers: a longer one ends the command with an error.
TEST_F(CopyTest, PathsBeyondTheirRoomAreRefused) {
    std::string deep = dir / "deep";
    for (int i = 0; i < 9; i++)
        deep += "/" + std::string(250, static_cast<char>('a' + i));
    fs::create_directories(deep);
    test::WriteFile(deep + "/f", "f");
    EXPECT_EQ(Call("CopyFile", {dir / "deep", dir / "out"}), ERR_NAMETOOLONG);
    EXPECT_EQ(Call("DeleteFile", {dir / "deep"}), ERR_NAMETOOLONG);
    EXPECT_EQ(Read(deep + "/f"), "f");
    EXPECT_EQ(Call("CopyFile", {std::string(1100, 'x'), dir / "out"}), ERR_MEM);
}

// Files are read through their folder by the names they have, also names the runtime spells otherwise:
// '\\' is a separator in the runtime's paths, and ISO-8859-1 shows what it lacks as '?'.
TEST_F(CopyTest, EntriesAreReadByTheirOwnNames) {
    struct row {
        int utf8;
        const char *name, *lookalike;  // lookalike: the file the runtime's spelling of name reaches
    } rows[] = {
        {1, "a\\b", "a/b"},
        {0, "\xe2\x82\xac.txt", "?.txt"},
        {0, "\xff", "?"},
    };
    for (const row &r : rows) {
        fs::remove_all(dir / "src");
        fs::remove_all(dir / "copy");
        fs::remove_all(dir / "moved");
        fs::create_directories(dir / "src/a");
        test::WriteFile(dir / ("src/" + std::string(r.name)), "mine");
        test::WriteFile(dir / ("src/" + std::string(r.lookalike)), "other");
        UTF8Mode = r.utf8;
        int copied = Call("CopyFile", {dir / "src", dir / "copy"});
        SetMoveDeviceTest(NeverSameDevice);
        int moved = Call("MoveFile", {dir / "src", dir / "moved"});
        SetMoveDeviceTest(nullptr);
        UTF8Mode = 1;
        EXPECT_EQ(copied, 0) << r.name;
        EXPECT_EQ(moved, 0) << r.name;
        EXPECT_EQ(Read(dir / ("copy/" + std::string(r.name))), "mine") << r.name;
        EXPECT_EQ(Read(dir / ("copy/" + std::string(r.lookalike))), "other") << r.name;
        EXPECT_EQ(Read(dir / ("moved/" + std::string(r.name))), "mine") << r.name;
        EXPECT_EQ(Read(dir / ("moved/" + std::string(r.lookalike))), "other") << r.name;
    }
}

// Every descriptor open now, as a sorted list of numbers.
std::string OpenDescriptors() {
    std::vector<int> fds;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd"))
        fds.push_back(std::stoi(entry.path().filename().string()));
    std::sort(fds.begin(), fds.end());
    std::string out;
    for (int fd : fds)
        out += std::to_string(fd) + " ";
    return out;
}

// Refused and failing commands close what they opened and nothing else: a deletion leaves the number of
// the folder it opened on the stack, which the test then holds open.
TEST_F(CopyTest, FailuresCloseOnlyTheirOwnDescriptors) {
    MakeTree(dir / "src");
    fs::create_directories(dir / "taken");
    const std::vector<std::vector<value>> moves = {
        {dir / "src", dir / "taken"},
        {dir / "src", dir / "no/such/folder"},
        {dir / "none", dir / "x"},
        {dir / "src", dir / "src/sub/inner"},
    };
    for (const std::vector<value> &args : moves) {
        for (int round = 0; round < 3; round++) {
            test::WriteFile(dir / "gone", "x");
            ASSERT_EQ(Call("DeleteFile", {dir / "gone"}), 0);
            int held = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            std::string before = OpenDescriptors();
            EXPECT_NE(Call("MoveFile", args), 0);
            EXPECT_NE(fcntl(held, F_GETFD), -1) << args[1].text;
            EXPECT_EQ(OpenDescriptors(), before) << args[1].text;
            close(held);
        }
    }
    std::string before = OpenDescriptors();
    const std::vector<std::vector<value>> copies = {
        {dir / "missing", dir / "out"},
        {dir / "src", dir / "src/sub/inner"},
        {dir / "src", dir / "out", "x"},
        {dir / "src/a.txt", dir / "src/b.bin"},
    };
    for (const std::vector<value> &args : copies)
        EXPECT_NE(Call("CopyFile", args), 0) << args[1].text;
    EXPECT_EQ(OpenDescriptors(), before);
}

// A directory adapter and a file adapter that serve a small tree of "fake:" names from memory, one entry
// of which is named like a path out of the destination.
struct fakeentry {
    const char *folder, *name;
    uint32_t type;
    const char *bytes;
};
const fakeentry FAKETREE[] = {
    {"fake:/top", "a.txt", 0, "abc"},
    {"fake:/top", "sub", 1, nullptr},
    {"fake:/top", "../evil", 0, "bad"},
    {"fake:/top/sub", "b.txt", 0, "bee"},
};

struct fakehandle {
    std::string folder;  // a listing
    size_t next;
    std::string bytes;  // an open file
    size_t position;
};

void *OpenFakeDir(const char *name, int, void *) {
    for (const fakeentry &e : FAKETREE)
        if (std::strcmp(e.folder, name) == 0) return new fakehandle{name, 0, "", 0};
    return nullptr;
}

void CloseFakeDir(void *handle) {
    delete static_cast<fakehandle *>(handle);
}

int NextFakeEntry(void *handle, adapterstatinfo *out, void *) {
    auto *h = static_cast<fakehandle *>(handle);
    for (; h->next < std::size(FAKETREE); h->next++) {
        const fakeentry &e = FAKETREE[h->next];
        if (h->folder != e.folder) continue;
        out->name = e.name;
        out->type = e.type;
        out->size = -1;
        out->flags = FILEATTR_READ_USR | FILEATTR_WRITE_USR;
        out->modifydate = {6, 5, 4, 3, 1, 2001};
        h->next++;
        return 1;
    }
    return 0;
}

void *OpenFakeFile(const char *name, int mode, const fileadaptertaginfo *) {
    for (const fakeentry &e : FAKETREE)
        if (mode == 4 && e.bytes && std::string(e.folder) + "/" + e.name == name)
            return new fakehandle{"", 0, e.bytes, 0};
    return nullptr;
}

int CloseFakeFile(void *handle) {
    delete static_cast<fakehandle *>(handle);
    return 1;
}

uint32_t ReadFakeFile(void *handle, void *buffer, uint32_t count) {
    auto *h = static_cast<fakehandle *>(handle);
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, h->bytes.size() - h->position));
    std::memcpy(buffer, h->bytes.data() + h->position, n);
    h->position += n;
    return n;
}

int FakeFileEnd(void *handle) {
    auto *h = static_cast<fakehandle *>(handle);
    return h->position >= h->bytes.size();
}

// No size: the copy is complete when the stream is at its end.
int StatFakeFile(void *, int, adapterstatinfo *out, void *) {
    out->size = -1;
    return 1;
}

plugininfo Adapter(const char *name) {
    plugininfo p{};
    p.modulename = name;
    p.capabilities = PLUGINCAPS_FILEADAPTER | PLUGINCAPS_DIRADAPTER;
    return p;
}

const diradapterfuncs FAKEDIRFUNCS = {OpenFakeDir, CloseFakeDir, NextFakeEntry, nullptr};
const fileadapterfuncs FAKEFILEFUNCS = {OpenFakeFile, CloseFakeFile, ReadFakeFile, nullptr,
                                        nullptr,      nullptr,       nullptr,      nullptr,
                                        FakeFileEnd,  StatFakeFile,  nullptr};

TEST_F(CopyTest, AdapterTreesAreCopiedWithoutEscapingNames) {
    plugininfo diradapter = Adapter("fakedir"), fileadapter = Adapter("fakefile");
    *DirAdapterFuncs(&diradapter) = FAKEDIRFUNCS;
    *FileAdapterFuncs(&fileadapter) = FAKEFILEFUNCS;
    SetPluginChain(PLUGINCAPS_DIRADAPTER, {&diradapter});
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {&fileadapter});
    int code = Call("CopyFile", {"fake:/top", dir / "out"});
    SetPluginChain(PLUGINCAPS_DIRADAPTER, {});
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {});
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Names(dir.Path()), "./out\n./out/a.txt\n./out/sub\n./out/sub/b.txt\n");
    EXPECT_EQ(Read(dir / "out/a.txt"), "abc");
    EXPECT_EQ(Read(dir / "out/sub/b.txt"), "bee");
    int status;
    std::string expected = Shell("date -d '2001-02-03 04:05:06' +%s", &status);
    EXPECT_EQ(Shell("stat -c '%a %Y' '" + dir / "out/a.txt" + "'", &status), "600 " + expected);
}

// A file adapter that shows every "*.pk" file decoded, as an unpacking plug-in would.
void *OpenPackedFile(const char *name, int mode, const fileadaptertaginfo *) {
    size_t length = std::strlen(name);
    if (mode != 4 || length < 3 || std::strcmp(name + length - 3, ".pk") != 0) return nullptr;
    return new fakehandle{"", 0, "decoded", 0};
}

const fileadapterfuncs PACKEDFUNCS = {OpenPackedFile, CloseFakeFile, ReadFakeFile, nullptr,
                                      nullptr,        nullptr,       nullptr,      nullptr,
                                      FakeFileEnd,    StatFakeFile,  nullptr};

// A copy reads what the adapters show; a move across devices takes the file's own bytes, since the
// source is deleted afterwards.
TEST_F(CopyTest, MovesTakeTheBytesAdaptersWouldDecode) {
    plugininfo adapter = Adapter("packed");
    *FileAdapterFuncs(&adapter) = PACKEDFUNCS;
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {&adapter});
    fs::create_directories(dir / "src");
    test::WriteFile(dir / "src/x.pk", "packed");
    test::WriteFile(dir / "y.pk", "packed");
    int copied = Call("CopyFile", {dir / "src", dir / "copy"});
    SetMoveDeviceTest(NeverSameDevice);
    int movedtree = Call("MoveFile", {dir / "src", dir / "moved"});
    int movedfile = Call("MoveFile", {dir / "y.pk", dir / "z.pk"});
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {});
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(Read(dir / "copy/x.pk"), "decoded");
    EXPECT_EQ(movedtree, 0);
    EXPECT_EQ(Read(dir / "moved/x.pk"), "packed");
    EXPECT_EQ(movedfile, 0);
    EXPECT_EQ(Read(dir / "z.pk"), "packed");
}

// An empty file that an adapter serves without attributes.
void *OpenEmptyFile(const char *name, int mode, const fileadaptertaginfo *) {
    return mode == 4 && std::strcmp(name, "fake:/empty") == 0 ? new fakehandle{"", 0, "", 0} : nullptr;
}

// A file without attributes replacing a link: the new file has the usual mode, not the link's 0777.
TEST_F(CopyTest, FilesWithoutAttributesDoNotTakeALinksMode) {
    static const fileadapterfuncs NOSTAT = {OpenEmptyFile, CloseFakeFile, ReadFakeFile, nullptr,
                                            nullptr,       nullptr,       nullptr,      nullptr,
                                            FakeFileEnd,   nullptr,       nullptr};
    plugininfo adapter = Adapter("nostat");
    *FileAdapterFuncs(&adapter) = NOSTAT;
    fs::create_directories(dir / "out");
    test::WriteFile(dir / "target", "t");
    fs::create_symlink(dir / "target", dir / "out/empty");
    mode_t mask = umask(022);
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {&adapter});
    int code = Call("CopyFile", {"fake:/empty", dir / "out"});
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {});
    umask(mask);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Read(dir / "target"), "t");
    struct stat st;
    ASSERT_EQ(lstat((dir / "out/empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | 0644u);
}

}  // namespace
}  // namespace qv
