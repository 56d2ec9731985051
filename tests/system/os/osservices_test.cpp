/*
 * Exercises the file, path, directory and environment services on real temporary folders and
 * compares many results with what stat, realpath or getcwd report independently. Two guards change
 * process-wide state, the character set mode and the current directory, and undo it when they
 * leave scope, in reverse order of declaration. Success is not uniform: SetFileProtection,
 * RenamePath and DeletePath answer 1, while CreateDir, MoveFileSameVolume and SetEnvVar answer 0
 * and otherwise an error code. Strings handed out by ChangeCurrentDir and GetEnvCopy belong to the
 * caller and go back through FreeMemory.
 */
#include "system/os/osservices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "system/os/dirlock.h"
#include "system/os/fileinfo.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::FileExists;
using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// Runs a command and returns its output without trailing newlines, so it compares directly with a
// literal. A nonzero exit status is recorded as a failure, but the output is still returned.
std::string Oracle(const std::string &command) {
    int status = 0;
    std::string out = RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Switches the runtime to ISO-8859-1 for the life of the guard.
struct Latin1Mode {
    Latin1Mode() { UTF8Mode = 0; }
    // Sets the mode to 1 outright instead of to its earlier value, so guards of this type must not
    // be nested.
    ~Latin1Mode() { UTF8Mode = 1; }
};

// Changes into a folder for the life of the guard, through the service under test.
struct InFolder {
    explicit InFolder(const std::string &path) : previous(ChangeCurrentDir(path.c_str())) {}
    ~InFolder() {
        // Going back hands out a string too, the folder being left, and it has to be freed as well
        // as previous. After a null from the constructor's call there is nowhere to return to.
        if (previous) FreeMemory(ChangeCurrentDir(previous));
        FreeMemory(previous);
    }
    char *previous;
};

TEST(FileProtection, AttributesBecomePosixModes) {
    TempDir dir;
    const std::string file = dir / "f", folder = dir / "d";
    WriteFile(file, "x");
    std::filesystem::create_directory(folder);
    struct protectioncase {
        bool directory;
        uint32_t attributes;
        const char *mode;  // as stat prints it
    };
    // In the first case 0400, 0200 and 0040 add up to 640. DELETE_USR has no counterpart in a
    // POSIX mode and adds nothing, and NORMAL means 644 for a file even with EXECUTE_OTH beside
    // it. The two folder cases depend on their order: the last one starts from the mode 400 that
    // the one before it left.
    const protectioncase cases[] = {
        {false, FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP, "640"},
        {false, FILEATTR_READ_USR | FILEATTR_DELETE_USR, "400"},
        {false, FILEATTR_NORMAL | FILEATTR_EXECUTE_OTH, "644"},
        {false, 0x7F0Fu, "777"},
        {true, FILEATTR_READ_USR, "400"},
        {true, FILEATTR_NORMAL, "755"},  // a directory made writable again stays enterable
    };
    for (const protectioncase &c : cases) {
        const std::string &path = c.directory ? folder : file;
        ASSERT_EQ(SetFileProtection(path.c_str(), c.attributes), 1);
        EXPECT_EQ(Oracle("stat -c %a '" + path + "'"), c.mode) << c.attributes;
    }
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(SetFileProtection((dir / "missing").c_str(), FILEATTR_NORMAL), 0);

    // And back: the examine record's flags of what was set.
    ASSERT_EQ(SetFileProtection(file.c_str(), FILEATTR_READ_USR | FILEATTR_WRITE_GRP | FILEATTR_EXECUTE_OTH),
              1);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    examineinfo info{};
    FillExamineInfo(&st, &info);
    // The three flags are 0400, 0020 and 0001, so the mode is 0421. User, group and others have
    // different permissions, which makes a mix-up between the classes visible.
    EXPECT_EQ(info.flags, FILEATTR_READ_USR | FILEATTR_WRITE_GRP | FILEATTR_EXECUTE_OTH);
}

TEST(FileDate, AccessAndModificationTimesAreSet) {
    TempDir dir;
    const std::string file = dir / "f";
    WriteFile(file, "x");
    // The access time comes before the modification time; two different values make a swap
    // visible.
    ASSERT_EQ(SetFileDate(file.c_str(), 1000000000, 1234567890), 1);
    EXPECT_EQ(Oracle("stat -c '%X %Y' '" + file + "'"), "1000000000 1234567890");
    EXPECT_EQ(SetFileDate((dir / "missing").c_str(), 0, 0), 0);
    EXPECT_EQ(SetFileComment(file.c_str(), "note"), 0);
}

TEST(FullPath, ResolvedOrJoinedToTheCurrentDirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    WriteFile(dir / "sub/f", "x");
    char real[PATH_MAX];
    // The temporary folder may be reached through a symbolic link, while the service reports
    // resolved paths, so the expected values are built on the resolved name.
    ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
    const std::string base = real;
    // Declared after dir and therefore destroyed first, so the process has left the folder before
    // dir goes away.
    InFolder in(dir / "sub");
    ASSERT_NE(in.previous, nullptr);
    struct fullcase {
        const char *path;
        std::string expected;
    };
    const fullcase cases[] = {
        {"f", base + "/sub/f"},
        {"..\\sub/./f", base + "/sub/f"},        // resolved, backslashes first made slashes
        {"missing/x", base + "/sub/missing/x"},  // joined to the resolved current directory
        {"/no/such/file", "/no/such/file"},      // absolute paths stay as written
    };
    char buffer[PATH_MAX];
    for (const fullcase &c : cases) {
        ASSERT_EQ(GetFullPath(c.path, buffer, sizeof buffer), 1) << c.path;
        EXPECT_EQ(buffer, c.expected) << c.path;
    }
    // The full path ends in "/sub/f", six characters already, so 4 bytes cannot hold it.
    EXPECT_EQ(GetFullPath("f", buffer, 4), 0);  // a cut path would name another file
}

TEST(FullPath, Latin1NamesAreConvertedBothWays) {
    TempDir dir;
    WriteFile(dir / "caf\xC3\xA9", "x");  // "café" as the file system spells it
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
    InFolder in(dir.Path());
    // Declared after the folder guard, so the folder is entered before this mode starts and left
    // after it ends, both in UTF-8 mode.
    Latin1Mode latin1;
    char buffer[PATH_MAX];
    // The letter é is the single byte E9 in ISO-8859-1 and the pair C3 A9 in UTF-8. The name has
    // to become UTF-8 for the file to be found, and the result has to be turned back.
    ASSERT_EQ(GetFullPath("caf\xE9", buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), std::string(real) + "/caf\xE9");
    // With 0 as the last argument the name is converted from the runtime's character set. With 1,
    // as further down, it is taken as the file system spells it, even in this mode.
    FILE *f = OpenCFile("caf\xE9", "rb", 0);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(OpenCFile("caf\xC3\xA9", "rb", 1) != nullptr, true);
}

TEST(CurrentDir, ChangeReturnsThePreviousDirectory) {
    TempDir dir;
    char before[PATH_MAX], real[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
    char *previous = ChangeCurrentDir(dir.Path().c_str());
    ASSERT_NE(previous, nullptr);
    EXPECT_STREQ(previous, before);
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, real);
    char *same = ChangeCurrentDir((dir / "missing").c_str());  // not reported: the directory stays
    // A failed change also returns a string, so a null check does not detect it. As the directory
    // has not moved, the string names the folder the process is still in.
    ASSERT_NE(same, nullptr);
    EXPECT_STREQ(same, real);
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, real);
    FreeMemory(same);
    FreeMemory(ChangeCurrentDir(previous));
    FreeMemory(previous);
}

TEST(PathServices, DeleteRenameAndCreate) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    EXPECT_EQ(RenamePath((dir / "a").c_str(), (dir / "b").c_str()), 1);
    EXPECT_EQ(RenamePath((dir / "a").c_str(), (dir / "c").c_str()), 0);
    // A mask of 022 takes the write bits for group and others from 0777 and leaves 755. It is set
    // here so that the mask of whoever runs the tests cannot alter the result.
    mode_t old = umask(022);
    EXPECT_EQ(CreateDir((dir / "d").c_str()), 0);
    umask(old);
    // The / operator binds tighter than +, so the path is built before the quotes are joined to
    // it.
    EXPECT_EQ(Oracle("stat -c %a '" + dir / "d" + "'"), "755");
    EXPECT_EQ(CreateDir((dir / "d").c_str()), ERR_CREATEDIR);
    WriteFile(dir / "d/inner", "x");
    EXPECT_EQ(DeletePath((dir / "d").c_str()), 0);  // not empty
    EXPECT_EQ(DeletePath((dir / "d/inner").c_str()), 1);
    EXPECT_EQ(DeletePath((dir / "d").c_str()), 1);
    EXPECT_EQ(DeletePath((dir / "b").c_str()), 1);
    EXPECT_FALSE(FileExists(dir / "b"));
}

TEST(PathServices, MoveOnOneVolumeRenames) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(MoveFileSameVolume((dir / "a").c_str(), (dir / "sub/b").c_str()), 0);
    EXPECT_TRUE(FileExists(dir / "sub/b"));
    EXPECT_EQ(MoveFileSameVolume((dir / "a").c_str(), (dir / "c").c_str()), ERR_MOVEFILE);
    EXPECT_EQ(MoveFileSameVolume((dir / "sub/b").c_str(), (dir / "none/b").c_str()), ERR_MOVEFILE);

    // Another device: the caller must copy and delete.
    struct stat here, shm;
    // If both folders are on one device, the move would be an ordinary rename and succeed, so the
    // last part makes sense only with different device numbers.
    if (stat(dir.Path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    EXPECT_EQ(MoveFileSameVolume((dir / "sub/b").c_str(), "/dev/shm/qv-move-test"), ERR_WRONGUSAGE);
    EXPECT_TRUE(FileExists(dir / "sub/b"));
}

TEST(PathServices, VolumeRoots) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(IsVolumeRoot("/"), 1);
    EXPECT_EQ(IsVolumeRoot((dir / "sub").c_str()), 0);
    // A missing path is answered with 1 as well, so the result does not prove that the path
    // exists.
    EXPECT_EQ(IsVolumeRoot((dir / "missing").c_str()), 1);
    EXPECT_EQ(IsVolumeRoot("/proc"), 1);  // a file system of its own, mounted on the root's
    char name[8];
    EXPECT_EQ(GetOSVolumeName("/", name, sizeof name), 0);
    // Eight bytes take seven characters and the final NUL. The name is written although the call
    // returns 0.
    EXPECT_STREQ(name, "unimple");  // cut to fit
    // Starting from -1 shows that the zeros below were written by the call, which returns 0 here
    // too.
    int64_t used = -1, free = -1;
    EXPECT_EQ(GetOSVolumeInfo("/", &used, &free), 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(free, 0);
}

TEST(Environment, SetReadAndUnset) {
    EXPECT_EQ(SetEnvVar("QV_OSV_TEST", "one two"), 0);
    char *value = GetEnvCopy("QV_OSV_TEST");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "one two");
    FreeMemory(value);
    EXPECT_EQ(UnsetEnvVar("QV_OSV_TEST"), 0);
    EXPECT_EQ(GetEnvCopy("QV_OSV_TEST"), nullptr);
    // An empty name and a name with an equals sign are refused, as setenv itself refuses them.
    EXPECT_EQ(SetEnvVar("QV=BAD", "x"), ERR_SETENV);
    EXPECT_EQ(SetEnvVar("", "x"), ERR_SETENV);
}

}  // namespace
}  // namespace qv
