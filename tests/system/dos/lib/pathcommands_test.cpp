// The dos library's path commands and wildcard patterns called as a script calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/pattern.h"
#include "tests/system/dos/lib/dosfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using calltest::value;

// Calls the path, pattern and directory commands with the arguments a script would give and
// compares what comes back. Call yields a command's error code and One its single result, so
// refusals are checked with the first and answers with the second. Files made by name go below the
// fixture's temporary folder dir. The current directory belongs to the whole process, so the test
// that changes it puts it back by hand.
class DosPathTest : public DosLibTest {};

// The answer is 1 for a match with some pattern of the list, not the pattern's position:
// "*.jpg;*.png" gives 1 for its second entry. Letters match by case, and an empty entry ends the
// search, so ";x" and "y;;x" do not reach x. A "]" placed first in a set stands for itself, as
// does a "-" placed last. The reversed range "[c-a]" takes "-" but not "b", and "#" takes one
// digit.
TEST_F(DosPathTest, MatchPatternTable) {
    struct row {
        const char *name, *patterns;
        int result;
    } rows[] = {
        {"a.TXT", "*.txt", 0}, {"pic1.png", "*.jpg;*.png", 1},
        {"x", ";x", 0},        {"a]", "?[]x]", 1},
        {"b", "[a-c]", 1},     {"-", "[a-]", 1},
        {"b", "[!a-c]", 0},    {"file12", "file##", 1},
        {"abc1", "*#", 1},     {"ab", "*??", 1},
        {"a", "*??", 0},       {"abc", "abc*", 1},
        {"x", "", 0},          {"", "*", 1},
        {"", "?", 0},          {"b", "[a-c", 0},
        {"d", "[!a-c]", 1},    {"file1x", "file##", 0},
        {"a.c", "*.*", 1},     {"abc", "a*c*", 1},
        {"abd", "a*c", 0},     {"x", "y;;x", 0},
        {"b", "[c-a]", 0},     {"-", "[c-a]", 1},
        {"a.b.c", "*.c", 1},   {"ab", "a*?*b", 0},
        {"axb", "a*?*b", 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(One("MatchPattern", {r.name, r.patterns}), value(r.result)) << r.name << " " << r.patterns;
}

// Many stars against a long name that almost matches must end quickly rather than try every split.
TEST_F(DosPathTest, ManyStarsDoNotExplode) {
    // The name holds no b, so the pattern can only fail, and a matcher that went back to each
    // earlier star would try a huge number of splits first.
    std::string name(200, 'a');
    EXPECT_EQ(MatchWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str()), 0);
    // The first pattern is 5000 characters long, so a list cut to a fixed buffer would lose the
    // "*a" that matches.
    std::string list(5000, 'x');
    EXPECT_EQ(MatchPatternList((list + ";*a").c_str(), "ba"), 1);
}

TEST_F(DosPathTest, PathAndFileParts) {
    struct row {
        const char *path, *dir, *file;
    } rows[] = {
        {"a/b/c.txt", "a/b/", "c.txt"}, {"c.txt", "", "c.txt"}, {"/c.txt", "/", "c.txt"},
        {"a\\b.txt", "a\\", "b.txt"},   {"vol:x", "vol:", "x"}, {"a/b/", "a/b/", ""},
    };
    // The separator stays with the directory, so both parts joined give the path again: "a/b/" and
    // "c.txt". A path ending in a separator has an empty file part.
    for (const row &r : rows) {
        EXPECT_EQ(One("PathPart", {r.path}), value(r.dir)) << r.path;
        EXPECT_EQ(One("FilePart", {r.path}), value(r.file)) << r.path;
    }
    // This name is refused as a usage error instead of being split at its last colon as "vol:x"
    // is.
    EXPECT_EQ(Call("PathPart", {":::chunk0:0:0:x"}), ERR_WRONGUSAGE);
    EXPECT_EQ(One("FullPath", {"a", "b.txt"}), value("a/b.txt"));
    // A directory that already ends in a slash gets no second one, and an empty directory adds
    // none, which would turn a relative name into an absolute one.
    EXPECT_EQ(One("FullPath", {"a/", "b.txt"}), value("a/b.txt"));
    EXPECT_EQ(One("FullPath", {"", "b.txt"}), value("b.txt"));
    // 1023 characters, the slash and one more make 1025, which is too long.
    EXPECT_EQ(Call("FullPath", {std::string(1023, 'd'), "b"}), ERR_MEM);
    // A name that would be cut gives an error rather than a shorter path.
    EXPECT_EQ(Call("FullPath", {std::string(1020, 'd'), "bbbb"}), ERR_MEM);
    // 1020 + 1 + 2 = 1023 characters still fit, 1024 with the terminating zero.
    EXPECT_EQ(One("FullPath", {std::string(1020, 'd'), "bb"}), value(std::string(1020, 'd') + "/bb"));
}

TEST_F(DosPathTest, ExistsSizesAndDirectories) {
    test::WriteFile(dir / "f.txt", "hello");
    EXPECT_EQ(One("Exists", {dir / "f.txt"}), value(1));
    EXPECT_EQ(One("Exists", {dir / "none"}), value(0));
    EXPECT_EQ(One("Exists", {""}), value(0));
    EXPECT_EQ(One("HaveVolume", {dir.Path()}), value(1));
    EXPECT_EQ(One("FileSize", {dir / "f.txt"}), value(5));
    // A directory and a missing file both give -1, so the size alone does not tell them apart.
    EXPECT_EQ(One("FileSize", {dir.Path()}), value(-1));
    EXPECT_EQ(One("FileSize", {dir / "none"}), value(-1));
    EXPECT_EQ(One("IsDirectory", {dir.Path()}), value(1));
    EXPECT_EQ(One("IsDirectory", {dir / "f.txt"}), value(0));
    std::string missing = dir / "none";
    // A missing path is an error here rather than the answer 0, and the error string then holds
    // the path itself.
    EXPECT_EQ(Call("IsDirectory", {missing}), ERR_STAT);
    EXPECT_EQ(std::string(GetErrorString()), missing);
}

TEST_F(DosPathTest, MakeDirectoryCreatesEveryLevel) {
    std::string deep = dir / "x/y/z";
    EXPECT_EQ(Call("MakeDirectory", {deep}), 0);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // A directory that is already there counts as success, also with a slash at the end.
    EXPECT_EQ(Call("MakeDirectory", {deep + "/"}), 0);
    EXPECT_EQ(Call("MakeDirectory", {""}), ERR_WRONGUSAGE);
    // A plain file in the place of a parent directory stops the creation.
    test::WriteFile(dir / "file", "");
    EXPECT_EQ(Call("MakeDirectory", {dir / "file/sub"}), ERR_CREATEDIR);
    EXPECT_FALSE(std::filesystem::exists(dir / "file/sub"));
}

TEST_F(DosPathTest, CurrentDirectory) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The system reports the current directory with symbolic links resolved, so the expected path
    // has to be resolved too in case the temporary folder lies behind a link.
    std::string canonical = std::filesystem::canonical(dir.Path()).string();
    EXPECT_EQ(Call("ChangeDirectory", {dir.Path()}), 0);
    EXPECT_EQ(One("GetCurrentDirectory", {}), value(canonical));
    // A change to a missing directory returns 0 as well; only the unchanged current directory
    // shows that nothing happened.
    EXPECT_EQ(Call("ChangeDirectory", {dir / "none"}), 0);
    EXPECT_EQ(One("GetCurrentDirectory", {}), value(canonical));
    // Later tests share the process and would otherwise start in a folder that is about to be
    // deleted. The checks in between are EXPECTs, so a failed one still gets here.
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(DosPathTest, RenameKeepsTheDirectory) {
    std::filesystem::create_directory(dir / "dir");
    test::WriteFile(dir / "dir/a.txt", "A");
    // Only the file part of the new name counts: "other/b.txt" becomes dir/b.txt beside the old
    // file, and no folder "other" is needed.
    EXPECT_EQ(Call("Rename", {dir / "dir/a.txt", "other/b.txt"}), 0);
    EXPECT_EQ(test::ReadFile(dir / "dir/b.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir / "dir/a.txt"));
    EXPECT_EQ(Call("Rename", {dir / "dir/a.txt", "c.txt"}), ERR_RENAME);
    EXPECT_EQ(Call("Rename", {"", "c.txt"}), ERR_WRONGUSAGE);
    // A new path too long for the rename's buffer fails instead of renaming to a cut name.
    std::string deep = dir / (std::string(200, 'p') + "/" + std::string(200, 'q'));
    // Two levels of 200 characters keep each name within the usual 255 limit of file systems while
    // the whole path, with 200 more for the new name, passes 600.
    std::filesystem::create_directories(deep);
    test::WriteFile(deep + "/a.txt", "A");
    EXPECT_EQ(Call("Rename", {deep + "/a.txt", std::string(200, 'n')}), ERR_MEM);
    EXPECT_EQ(test::ReadFile(deep + "/a.txt"), "A");
    EXPECT_EQ(Call("Rename", {dir / "dir/b.txt", ""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Rename", {dir / "dir/b.txt", ":::chunk0:0:0:x"}), ERR_WRONGUSAGE);
}

TEST_F(DosPathTest, TempFileNamesAreNewEmptyFiles) {
    value first = One("GetTempFileName", {});
    value second = One("GetTempFileName", {});
    // The text of the result is used as a path below, so a result of another type must end the
    // test here.
    ASSERT_EQ(first.type, VT_STRING);
    EXPECT_NE(first.text, second.text);
    for (const value &v : {first, second}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(v.text)) << v.text;
        EXPECT_EQ(std::filesystem::file_size(v.text), 0u) << v.text;
    }
    // The files live until the library's objects are freed, which deletes them.
    FreeDosObjects(vm);
    EXPECT_FALSE(std::filesystem::exists(first.text));
}

TEST_F(DosPathTest, Volumes) {
    EXPECT_EQ(One("GetVolumeInfo", {"/", 1}), value(0));
    EXPECT_EQ(One("GetVolumeName", {"/"}), value("unimplemented"));
    EXPECT_EQ(Call("GetVolumeInfo", {"", 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetVolumeName", {""}), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace qv
