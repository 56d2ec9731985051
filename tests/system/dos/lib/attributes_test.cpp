// GetFileAttributes and SetFileAttributes on real files, checked against stat and date(1).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "tests/system/dos/lib/dosfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using calltest::value;

class DosAttributeTest : public DosLibTest {
  protected:
    // The named fields of GetFileAttributes' table, numbers as their text; empty when the call failed.
    std::map<std::string, std::string> Attributes(const std::string &name) {
        std::map<std::string, std::string> fields;
        SetStackTop(vm, 0);
        PushString(vm, "getfileattributes");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, name.c_str());
        if (CallProtected(vm, 1, -1, 0) != 0) return fields;
        for (const char *key : {"type", "size", "flags", "time", "lastaccesstime", "path", "virtual"}) {
            PushString(vm, key);
            GetTableValue(vm, 1);
            if (GetValueType(vm, -1) == VT_NUMBER)
                fields[key] = std::to_string(static_cast<long long>(GetNumberValue(vm, -1)));
            else if (GetValueType(vm, -1) == VT_STRING)
                fields[key] = GetStringValue(vm, -1);
            SetStackTop(vm, -2);
        }
        SetStackTop(vm, 0);
        return fields;
    }

    // The modification time as date(1) shows it in the date text form.
    static std::string DateOf(const std::string &path) {
        int status = -1;
        std::string out = test::RunCommand("LC_ALL=C date -r " + path + " '+%d-%b-%Y %H:%M:%S'", &status);
        EXPECT_EQ(status, 0);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
};

TEST_F(DosAttributeTest, FilesAndDirectories) {
    std::string file = dir / "f.txt";
    test::WriteFile(file, "hello");
    chmod(file.c_str(), 0640);
    auto got = Attributes(file);
    EXPECT_EQ(got["type"], "0");
    EXPECT_EQ(got["size"], "5");
    EXPECT_EQ(got["flags"], std::to_string(1 | 2 | 512));
    EXPECT_EQ(got["time"], DateOf(file));
    EXPECT_EQ(got["virtual"], "0");
    EXPECT_NE(got["path"].find("f.txt"), std::string::npos);
    auto folder = Attributes(dir.Path());
    EXPECT_EQ(folder["type"], "1");
    EXPECT_EQ(folder.count("size"), 0u);
    EXPECT_TRUE(Attributes(dir / "none").empty());
    EXPECT_EQ(Call("GetFileAttributes", {dir / "none"}), ERR_READFILE);
}

// A virtual file is examined as a file stream and keeps the name the script gave.
TEST_F(DosAttributeTest, VirtualFiles) {
    value name = One("DefineVirtualFileFromString", {"hello!", "v.txt", 1});
    ASSERT_EQ(name.type, VT_STRING);
    auto got = Attributes(name.text);
    EXPECT_EQ(got["type"], "0");
    EXPECT_EQ(got["size"], "6");
    EXPECT_EQ(got["virtual"], "1");
    EXPECT_EQ(got["path"], name.text);
    EXPECT_EQ(Call("SetFileAttributes", {name, value::Table({{"flags", 1}})}), ERR_WRONGUSAGE);
}

TEST_F(DosAttributeTest, SetFlagsAndTimes) {
    std::string file = dir / "f.txt";
    test::WriteFile(file, "x");
    EXPECT_EQ(Call("SetFileAttributes", {file, value::Table({{"flags", 1 | 2},
                                                             {"time", "05-Mar-2020 10:20:30"},
                                                             {"lastaccesstime", "06-Apr-2021 01:02:03"}})}),
              0);
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DateOf(file), "05-Mar-2020 10:20:30");
    EXPECT_EQ(Attributes(file)["lastaccesstime"], "06-Apr-2021 01:02:03");
    // Only the access time given: the modification time keeps its value.
    EXPECT_EQ(Call("SetFileAttributes", {file, value::Table({{"lastaccesstime", "07-May-2022 04:05:06"}})}),
              0);
    EXPECT_EQ(DateOf(file), "05-Mar-2020 10:20:30");
    // The flags are set before the bad date is found, and stay set.
    EXPECT_EQ(
        Call("SetFileAttributes", {file, value::Table({{"flags", 1}, {"time", "32-Jan-2020 00:00:00"}})}),
        ERR_INVALIDDATE);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_EQ(DateOf(file), "05-Mar-2020 10:20:30");
    EXPECT_EQ(Call("SetFileAttributes", {dir / "none", value::Table({{"flags", 1}})}), ERR_LOCK2);
    EXPECT_EQ(std::string(GetErrorString()), dir / "none");
    EXPECT_EQ(Call("SetFileAttributes", {":::chunk0:0:0:x", value::Table({})}), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace qv
