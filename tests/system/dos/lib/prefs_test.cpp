// The preferences file through the system library's commands, under a private configuration folder.
#include "system/system/prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "system/dos/serialise.h"
#include "system/streams/stream.h"
#include "system/system/library.h"
#include "tests/support/calltest.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using calltest::value;
using test::ReadFile;
using test::WriteFile;

// Saves, loads and deletes a table of preferences through the library's commands. SetUp points
// XDG_CONFIG_HOME at a temporary folder and CurrentApplet at an applet made up for the test, whose
// identifier becomes the file name that File() predicts. Expected() serialises a value directly to
// get the bytes a save should produce, and Load() runs a load while keeping hold of the table it
// fills. The variable and the applet pointer are global state, so TearDown has to undo both.
class PrefsTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        const char *old = std::getenv("XDG_CONFIG_HOME");
        // The text is copied because the setenv below may invalidate the pointer from getenv. The
        // flag tells a variable that was unset from one that was empty, so TearDown can restore
        // either.
        if (old) saved = old, hadconfig = true;
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        InitLibrary(InitSystemLibrary);
        std::memset(&applet, 0, sizeof applet);
        std::strcpy(applet.identifier, "com.example.prefs");
        CurrentApplet = &applet;
    }
    void TearDown() override {
        // The applet is a member of the fixture, so the pointer would dangle once this test object
        // is gone.
        CurrentApplet = nullptr;
        FreeCommandTables();
        if (hadconfig)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        CallTest::TearDown();
    }
    // Built anew on each call, so it follows a test that changes the identifier.
    std::string File() const { return dir / (std::string(PREFS_FOLDER) + "/" + applet.identifier); }
    // "PRFS" and the items of v, as the file should hold them.
    std::string Expected(const value &v) {
        Push(v);
        std::string bytes = "PRFS";
        serialoutinfo out = {nullptr, &bytes, 0};
        EXPECT_EQ(WriteTableItems(vm, -1, &out), 0);
        // The value pushed above is still on the stack and would shift the positions the callers
        // count on.
        SetStackTop(vm, 0);
        return bytes;
    }
    // LoadPrefs into a table holding initial; the code, and the table's field key in *field.
    int Load(const value &initial, const value &key, value *field) {
        SetStackTop(vm, 0);
        PushString(vm, "loadprefs");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        // The stack goes from function, table to function, table, table, and the insert moves the
        // top copy to the bottom: table, function, table. The call uses up the upper two and the
        // filled table remains at index 1.
        Push(initial);
        PushStackValue(vm, -1);
        InsertStackValue(vm, 1);  // keep the table below the call
        int code = CallProtected(vm, 1, 0, 0);
        Push(key);
        // Index 1 is counted from the bottom, so it finds the table even if a failed call left
        // something above it.
        GetTableValueRaw(vm, 1);
        *field = Read(-1);
        SetStackTop(vm, 0);
        return code;
    }

    test::TempDir dir;
    appletinfo applet;
    std::string saved;
    bool hadconfig = false;
};

// Covers number and string keys, a fraction and tables two levels deep.
const value Sample = value::Table(
    {{0, "zero"}, {1, 2.5}, {"name", "x"}, {"nested", value::Table({{"deep", value::Array({1, 2})}})}});

TEST_F(PrefsTest, SaveThenLoadGivesTheTableBack) {
    value field;
    // Without a file the load succeeds and leaves the table as it was.
    EXPECT_EQ(Load(value::Table({{"keep", 7}}), "keep", &field), 0) << "no file yet";
    EXPECT_EQ(field, value(7));
    ASSERT_EQ(Call("SavePrefs", {Sample}), 0);
    // This holds only if both tables are walked in the same order, which is why both are built
    // from the same value.
    EXPECT_EQ(ReadFile(File()), Expected(Sample));
    struct stat st;
    ASSERT_EQ(stat((dir / PREFS_FOLDER).c_str(), &st), 0);
    // The folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Merged: keys of the file overwrite, others stay.
    EXPECT_EQ(Load(value::Table({{"keep", 7}, {"name", "old"}}), "name", &field), 0);
    EXPECT_EQ(field, value("x"));
    EXPECT_EQ(Load(value::Table({{"keep", 7}}), "keep", &field), 0);
    EXPECT_EQ(field, value(7));
    EXPECT_EQ(Load(value::Table({}), 1, &field), 0);
    EXPECT_EQ(field, value(2.5));
    // The loaded table saves to the same bytes.
    PushString(vm, "loadprefs");
    // Load() clears the stack at its end, so the same call is written out here to keep the loaded
    // table at index 1 for the save that follows.
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushNewTable(vm);
    PushStackValue(vm, -1);
    InsertStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 1, 0, 0), 0);
    std::string before = ReadFile(File());
    PushString(vm, "saveprefs");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 1, 0, 0), 0);
    EXPECT_EQ(ReadFile(File()), before);
    SetStackTop(vm, 0);

    EXPECT_EQ(Call("DeletePrefs", {}), 0);
    EXPECT_FALSE(test::FileExists(File()));
    EXPECT_EQ(Call("DeletePrefs", {}), 0) << "a missing file is no error";
}

TEST_F(PrefsTest, IdentifiersThatAreNoPlainFileNameAreRefused) {
    // The list has parent steps, both kinds of slash, the two dot names and the empty name. A
    // backslash is refused although POSIX allows it in a file name.
    for (const char *id : {"../x", "a/b", "..", ".", "", "a\\b"}) {
        std::strcpy(applet.identifier, id);
        EXPECT_EQ(Call("SavePrefs", {Sample}), ERR_WRONGUSAGE) << id;
        EXPECT_EQ(Call("LoadPrefs", {value::Table({})}), ERR_WRONGUSAGE) << id;
        EXPECT_EQ(Call("DeletePrefs", {}), ERR_WRONGUSAGE) << id;
    }
    // With the preferences folder a single level under dir, "../x" would have put its file here.
    EXPECT_FALSE(test::FileExists(dir / "x"));
    // Without a current applet there is no identifier to build a file name from.
    CurrentApplet = nullptr;
    EXPECT_EQ(Call("SavePrefs", {Sample}), ERR_WRONGUSAGE);
}

TEST_F(PrefsTest, AFailedWriteKeepsTheOldFile) {
    // Counts what lies in the preferences folder, so a temporary file beside the real one shows up
    // as a second entry.
    auto count = [&] {
        int n = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir / PREFS_FOLDER))
            n++, (void)entry;
        return n;
    };
    ASSERT_EQ(Call("SavePrefs", {Sample}), 0);
    const std::string old = ReadFile(File());
    // Fails on a key that cannot be written.
    EXPECT_EQ(Call("SavePrefs", {value::Table({{0, 1}, {value::Table({}), 1}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(ReadFile(File()), old);
    // A key longer than a load accepts, at any depth, would make the whole file unreadable.
    const std::string longest(SERIAL_MAXKEY, 'k'), toolong(SERIAL_MAXKEY + 1, 'k');
    // The key one byte too long stands once at the top level and once in a nested table, since a
    // check of the outer keys alone would miss the second.
    for (const value &table : {value::Table({{toolong, 1}, {"other", 2}}),
                               value::Table({{"other", value::Table({{toolong, 1}})}})}) {
        EXPECT_EQ(Call("SavePrefs", {table}), ERR_WRONGUSAGE);
        EXPECT_EQ(ReadFile(File()), old);
    }
    // A key of exactly SERIAL_MAXKEY bytes passes both the save and the load.
    ASSERT_EQ(Call("SavePrefs", {value::Table({{longest, 1}, {"other", 2}})}), 0);
    value field;
    EXPECT_EQ(Load(value::Table({}), longest, &field), 0);
    EXPECT_EQ(field, value(1));
    // Puts the sample back, so that the comparisons with old below hold again.
    ASSERT_EQ(Call("SavePrefs", {Sample}), 0);
    EXPECT_EQ(count(), 1) << "no temporary file left behind";
    // A run stopped half-way through a save leaves the old file and its half-written replacement;
    // the next save clears that away.
    pid_t child = fork();
    if (child == 0) {
        // The child never closes the stream, so its replacement does not take the place of the old
        // file.
        streaminfo *s =
            OpenFileStream(File().c_str(), STREAM_WRITE | STREAM_REPLACE | STREAM_UTF8NAME, nullptr);
        if (s) WriteStreamBytes(s, "PRFS", 4);
        // _exit skips destructors and exit handlers, which would otherwise delete the parent's
        // temporary folder from the child. Status 9 tells that the stream was opened, 1 that it
        // was not.
        _exit(s ? 9 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(ReadFile(File()), old);
    // The old file and the child's unfinished replacement.
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(Call("SavePrefs", {Sample}), 0);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(ReadFile(File()), old);
    if (geteuid() != 0) {  // the superuser writes into read-only folders
        // Mode 0500 still lets the folder be listed but lets no replacement file be created in it.
        // Write permission comes back afterwards, as the temporary folder could not be emptied
        // without it.
        chmod((dir / PREFS_FOLDER).c_str(), 0500);
        EXPECT_EQ(Call("SavePrefs", {value::Table({{0, 2}})}), ERR_WRITEFILE);
        chmod((dir / PREFS_FOLDER).c_str(), 0700);
        EXPECT_EQ(ReadFile(File()), old);
    }
}

TEST_F(PrefsTest, MalformedFilesGiveTheirCodes) {
    // The save creates the folder, which the malformed files below are then written into.
    ASSERT_EQ(Call("SavePrefs", {Sample}), 0);
    value field;
    // Half of the four magic bytes is a read error, while four wrong ones, or a good magic with an
    // unknown tag behind it, are a format error.
    WriteFile(File(), "PR");
    EXPECT_EQ(Load(value::Table({}), 0, &field), ERR_READ);
    WriteFile(File(), "ABCD");
    EXPECT_EQ(Load(value::Table({}), 0, &field), ERR_FILEFORMAT);
    WriteFile(File(), std::string("PRFS\x09", 5));
    EXPECT_EQ(Load(value::Table({}), 0, &field), ERR_FILEFORMAT);
}

}  // namespace
}  // namespace qv
