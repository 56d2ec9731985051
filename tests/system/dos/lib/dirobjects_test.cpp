// Directory objects, ReadDirectory and DirectoryItems called as a script calls them, with the listings of a
// fixture tree checked against Python's os.scandir and os.stat.
#include "system/dos/dirobjects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/os/chunkname.h"
#include "system/streams/linkedfile.h"
#include "system/system/tables.h"
#include "tests/system/dos/lib/dosfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using calltest::value;
using fields = std::map<std::string, std::string>;

// One line per listable entry (links followed, dangling ones left out): name, type, size, time, access time.
constexpr char ScanScript[] = R"PY(
import os, sys, time
def date(t):
    return time.strftime('%d-%b-%Y %H:%M:%S', time.localtime(t))
for e in os.scandir(sys.argv[1]):
    try:
        st = os.stat(e.path)
    except OSError:
        continue
    isdir = 1 if os.path.isdir(e.path) else 0
    print('\t'.join([e.name, str(isdir), str(st.st_size), date(st.st_mtime), date(st.st_atime)]))
)PY";

class DosDirTest : public DosLibTest {
  protected:
    void TearDown() override {
        StartupPhase = 0;
        DosLibTest::TearDown();
    }

    // Files, folders, hidden entries, links to a file and to a folder, and a dangling link.
    std::string MakeFixture() {
        std::string root = dir / "tree";
        fs::create_directories(root + "/sub/deeper");
        fs::create_directories(root + "/.hiddendir");
        test::WriteFile(root + "/b.txt", "bb");
        test::WriteFile(root + "/a.txt", "a");
        test::WriteFile(root + "/pic1.png", "12345");
        test::WriteFile(root + "/.hidden", "secret");
        test::WriteFile(root + "/sub/inner.txt", "x");
        chmod((root + "/a.txt").c_str(), 0640);
        chmod((root + "/b.txt").c_str(), 0755);
        symlink("b.txt", (root + "/link.txt").c_str());
        symlink("sub", (root + "/linkdir").c_str());
        symlink("missing", (root + "/broken").c_str());
        return root;
    }

    // What Python sees in path: name -> the fields our listing should give.
    static std::map<std::string, fields> Scan(const std::string &path) {
        int status = -1;
        std::string out = test::RunCommand(
            "LC_ALL=C /usr/bin/python3 -c \"$(cat <<'EOF'\n" + std::string(ScanScript) + "\nEOF\n)\" " + path,
            &status);
        EXPECT_EQ(status, 0);
        std::map<std::string, fields> entries;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> parts;
            std::istringstream cells(line);
            std::string cell;
            while (std::getline(cells, cell, '\t'))
                parts.push_back(cell);
            if (parts.size() != 5) continue;
            fields &f = entries[parts[0]];
            f = {{"name", parts[0]}, {"type", parts[1]}, {"time", parts[3]}, {"lastaccesstime", parts[4]}};
            if (parts[1] == "0") f["size"] = parts[2];
        }
        return entries;
    }

    // The named fields of the table at index, numbers as integer text.
    fields Fields(int index) {
        fields out;
        int t = AbsoluteIndex(vm, index);
        PushNil(vm);
        while (GetNextTableEntry(vm, t)) {
            std::string key = GetStringValue(vm, -2);
            if (GetValueType(vm, -1) == VT_NUMBER)
                out[key] = std::to_string(static_cast<long long>(GetNumberValue(vm, -1)));
            else if (GetValueType(vm, -1) == VT_STRING)
                out[key] = GetStringValue(vm, -1);
            SetStackTop(vm, -2);
        }
        return out;
    }

    // Calls the command with args and returns the named fields of its table result; empty when it gave
    // none. *code gets the call's result.
    fields TableCall(const char *name, const std::vector<value> &args, int *code = nullptr) {
        std::string global(name);
        for (char &c : global)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        SetStackTop(vm, 0);
        PushString(vm, global.c_str());
        GetTableValue(vm, VM_GLOBALS_INDEX);
        for (const value &a : args)
            Push(a);
        int result = CallProtected(vm, static_cast<int>(args.size()), -1, 0);
        if (code) *code = result;
        fields out;
        if (result == 0 && GetStackTop(vm) >= 1 && GetValueType(vm, 1) == VT_TABLE) out = Fields(1);
        SetStackTop(vm, 0);
        return out;
    }

    // Every entry NextDirectoryEntry gives for id, by name.
    std::map<std::string, fields> Listing(const value &id) {
        std::map<std::string, fields> entries;
        for (int guard = 0; guard < 1000; guard++) {
            fields f = TableCall("NextDirectoryEntry", {id});
            if (f.empty()) break;
            entries[f["name"]] = f;
        }
        return entries;
    }

    // Calls ReadDirectory(path, files, dirs[, sort]) with the two tables left at 1 and 2 and the counts
    // at 3 and 4.
    int ReadDir(const std::string &path, int sort = -1) {
        SetStackTop(vm, 0);
        PushNewTable(vm);
        PushNewTable(vm);
        PushString(vm, "readdirectory");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, path.c_str());
        PushStackValue(vm, 1);
        PushStackValue(vm, 2);
        if (sort >= 0) PushNumber(vm, sort);
        return CallProtected(vm, sort >= 0 ? 4 : 3, -1, 0);
    }

    // The texts at 0, 1, 2, ... of the table at index.
    std::vector<std::string> Names(int index) {
        std::vector<std::string> names;
        for (const auto &[key, item] : Read(index).fields)
            names.push_back(item.text);
        return names;
    }

    // A tree node as the applet loader makes it, the name inside the node's block.
    static direntryinfo *Node(const char *name, int kind, int64_t offset = 0, int64_t size = 0) {
        size_t n = std::strlen(name) + 1;
        auto *node = static_cast<direntryinfo *>(AllocateMemory(sizeof(direntryinfo) + n, 1));
        node->name = reinterpret_cast<char *>(node + 1);
        std::memcpy(node->name, name, n);
        node->kind = kind;
        node->offset = offset;
        node->size = size;
        return node;
    }

    // readme.txt (file at 100, 7 bytes), Data (folder: level1.txt at 200, 3 bytes; Empty folder), z.bin.
    static direntryinfo *MakeTree() {
        direntryinfo *readme = Node("readme.txt", DIRENTRY_FILE, 100, 7);
        direntryinfo *data = Node("Data", 2);
        direntryinfo *zbin = Node("z.bin", DIRENTRY_FILE, 300, 0);
        readme->next = data;
        data->next = zbin;
        data->child = Node("level1.txt", DIRENTRY_FILE, 200, 3);
        data->child->next = Node("Empty", 2);
        return readme;
    }
};

TEST_F(DosDirTest, ReadDirectoryOfTwoFiles) {
    std::string path = dir / "two";
    fs::create_directory(path);
    test::WriteFile(path + "/b", "");
    test::WriteFile(path + "/a", "");
    ASSERT_EQ(ReadDir(path), 0);
    EXPECT_EQ(Read(3), value(2));
    EXPECT_EQ(Read(4), value(0));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{""}));
    SetStackTop(vm, 0);
}

// Names and kinds against Python; the sorted lists in the order of the table sort; a pattern filter over
// the same names.
TEST_F(DosDirTest, ReadDirectoryMatchesScandir) {
    std::string root = MakeFixture();
    auto expected = Scan(root);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> wantfiles, wantdirs;
    for (const auto &[name, f] : expected)
        (f.at("type") == "1" ? wantdirs : wantfiles).push_back(name);
    ASSERT_EQ(ReadDir(root, 0), 0);
    std::vector<std::string> files = Names(1), dirs = Names(2);
    EXPECT_EQ(Read(3), value(static_cast<int>(wantfiles.size())));
    EXPECT_EQ(Read(4), value(static_cast<int>(wantdirs.size())));
    ASSERT_EQ(files.back(), "");
    ASSERT_EQ(dirs.back(), "");
    files.pop_back();
    dirs.pop_back();
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
              std::set<std::string>(wantfiles.begin(), wantfiles.end()));
    EXPECT_EQ(std::set<std::string>(dirs.begin(), dirs.end()),
              std::set<std::string>(wantdirs.begin(), wantdirs.end()));
    // The unsorted tables sorted by the table sort give what the sorted listing gives.
    ASSERT_EQ(SortTableRange(vm, 1, 0, 0, static_cast<int>(files.size()) - 1), 0);
    ASSERT_EQ(SortTableRange(vm, 2, 0, 0, static_cast<int>(dirs.size()) - 1), 0);
    std::vector<std::string> tablesorted = Names(1), tablesorteddirs = Names(2);
    ASSERT_EQ(ReadDir(root), 0);
    EXPECT_EQ(Names(1), tablesorted);
    EXPECT_EQ(Names(2), tablesorteddirs);
    SetStackTop(vm, 0);
    std::set<std::string> matched;
    for (const std::string &name : wantfiles)
        if (One("MatchPattern", {name, "*.txt;pic#.png"}) == value(1)) matched.insert(name);
    EXPECT_EQ(matched, (std::set<std::string>{"a.txt", "b.txt", "link.txt", "pic1.png"}));
}

TEST_F(DosDirTest, EntriesMatchStat) {
    std::string root = MakeFixture();
    auto expected = Scan(root);
    ASSERT_EQ(Call("OpenDirectory", {1, root}), 0);
    auto got = Listing(1);
    ASSERT_EQ(got.size(), expected.size());
    for (auto &[name, want] : expected) {
        fields have = got[name];
        EXPECT_EQ(have.count("flags"), 1u) << name;
        have.erase("flags");
        EXPECT_EQ(have, want) << name;
    }
    EXPECT_EQ(got["a.txt"]["flags"], std::to_string(1 | 2 | 512));
    EXPECT_EQ(got["b.txt"]["flags"], std::to_string(1 | 2 | 8 | 512 | 2048 | 4096 | 16384));
    EXPECT_EQ(got["link.txt"]["flags"], got["b.txt"]["flags"]);
    EXPECT_EQ(One("CountDirectoryEntries", {1}), value(5));
    EXPECT_EQ(One("CountDirectoryEntries", {1, 1}), value(3));
    EXPECT_EQ(One("CountDirectoryEntries", {1, 2}), value(8));
    EXPECT_EQ(One("CountDirectoryEntries", {1, 7}), value(0));
}

TEST_F(DosDirTest, EndRewindAndCount) {
    std::string root = MakeFixture();
    ASSERT_EQ(Call("OpenDirectory", {1, root, value::Table({{"recursive", 0}})}), 0);
    auto files = Listing(1);
    EXPECT_EQ(files.size(), 5u);
    for (const auto &[name, f] : files)
        EXPECT_EQ(f.at("type"), "0") << name;
    // Ended: nothing until the listing restarts.
    std::vector<value> results;
    EXPECT_EQ(Call("NextDirectoryEntry", {1}, &results), 0);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(Call("RewindDirectory", {1}), 0);
    EXPECT_EQ(Listing(1).size(), 5u);
    EXPECT_EQ(One("CountDirectoryEntries", {1, 2}), value(8));
    TableCall("NextDirectoryEntry", {1});
    EXPECT_EQ(One("CountDirectoryEntries", {1}), value(5));
    EXPECT_EQ(Listing(1), files);
}

TEST_F(DosDirTest, AutomaticIdsAndReplacedIds) {
    std::string root = MakeFixture();
    std::vector<value> results;
    ASSERT_EQ(Call("OpenDirectory", {value::Nil(), root}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].type, VT_LIGHTUSERDATA);
    value id = results[0];
    EXPECT_EQ(CountObjectsOfType(OBJECT_DIRECTORY), 1);
    EXPECT_EQ(Listing(id).size(), 8u);
    EXPECT_EQ(Call("CloseDirectory", {id}), 0);
    EXPECT_EQ(Call("CloseDirectory", {id}), ERR_FINDARRAY);
    // Reusing a number closes the old object, also when the new one fails.
    ASSERT_EQ(Call("OpenDirectory", {3, root}), 0);
    ASSERT_EQ(Call("OpenDirectory", {3, root + "/sub"}), 0);
    EXPECT_EQ(CountObjectsOfType(OBJECT_DIRECTORY), 1);
    EXPECT_EQ(Call("OpenDirectory", {3, root + "/none"}), ERR_LOCK2);
    EXPECT_EQ(CountObjectsOfType(OBJECT_DIRECTORY), 0);
    EXPECT_EQ(Call("CloseDirectory", {3}), ERR_FINDDIR);
    EXPECT_EQ(GetErrorNumber(), 3);
}

TEST_F(DosDirTest, Errors) {
    std::string root = MakeFixture();
    struct row {
        const char *command;
        std::vector<value> args;
        int code;
    } rows[] = {
        {"NextDirectoryEntry", {9}, ERR_FINDDIR},
        {"RewindDirectory", {9}, ERR_FINDDIR},
        {"CountDirectoryEntries", {9}, ERR_FINDDIR},
        {"GetDirectoryEntry", {9, "x"}, ERR_FINDDIR},
        {"CloseDirectory", {9}, ERR_FINDDIR},
        {"NextDirectoryEntry", {value::Pointer(this)}, ERR_FINDARRAY},
        {"OpenDirectory", {1, root + "/a.txt"}, ERR_NOTADIR},
        {"OpenDirectory", {1, root + "/none"}, ERR_LOCK2},
        {"OpenDirectory", {1, root + "/a.txt/x"}, ERR_LOCK2},
        {"OpenDirectory", {1, root + "/broken"}, ERR_LOCK2},
        {"OpenDirectory", {1, root, 5}, ERR_TABEXPECTED},
        {"DirectoryItems", {root + "/a.txt"}, ERR_NOTADIR},
        {"DirectoryItems", {root + "/none"}, ERR_LOCK2},
    };
    for (const row &r : rows)
        EXPECT_EQ(Call(r.command, r.args), r.code) << r.command;
    SetErrorString("");
    EXPECT_EQ(Call("OpenDirectory", {1, root + "/none"}), ERR_LOCK2);
    EXPECT_EQ(std::string(GetErrorString()), root + "/none");
    EXPECT_EQ(Call("OpenDirectory", {1, root + "/a.txt"}), ERR_NOTADIR);
    EXPECT_EQ(std::string(GetErrorString()), fs::canonical(root + "/a.txt").string());
    EXPECT_EQ(Call("ReadDirectory", {root + "/none", value::Table({}), value::Table({})}), ERR_LOCK2);
    EXPECT_EQ(Call("ReadDirectory", {root + "/a.txt", value::Table({}), value::Table({})}), ERR_NOTADIR);
    EXPECT_EQ(Call("ReadDirectory", {root, value::Table({}), 0}), ERR_TABEXPECTED);
    EXPECT_EQ(CountObjectsOfType(OBJECT_DIRECTORY), 0);
    // A folder that cannot be read (not for root, who reads anything).
    if (geteuid() != 0) {
        std::string locked = dir / "locked";
        fs::create_directory(locked);
        chmod(locked.c_str(), 0);
        EXPECT_EQ(Call("OpenDirectory", {1, locked}), ERR_LOCK2);
        EXPECT_EQ(Call("ReadDirectory", {locked, value::Table({}), value::Table({})}), ERR_LOCK2);
        chmod(locked.c_str(), 0700);
    }
}

TEST_F(DosDirTest, GetDirectoryEntryJoinsTheFullName) {
    std::string root = MakeFixture();
    ASSERT_EQ(Call("OpenDirectory", {1, root}), 0);
    std::string canonical = fs::canonical(root).string();
    EXPECT_EQ(One("GetDirectoryEntry", {1, "a.txt"}), value(canonical + "/a.txt"));
    EXPECT_EQ(Call("GetDirectoryEntry", {1, std::string(1100, 'n')}), ERR_MEM);
}

TEST_F(DosDirTest, DirectoryItemsIterates) {
    std::string root = MakeFixture();
    auto expected = Scan(root);
    SetStackTop(vm, 0);
    PushString(vm, "directoryitems");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, root.c_str());
    ASSERT_EQ(CallProtected(vm, 1, 1, 0), 0);
    ASSERT_EQ(GetValueType(vm, 1), VT_FUNCTION);
    std::map<std::string, fields> got;
    for (int guard = 0; guard < 100; guard++) {
        PushStackValue(vm, 1);
        ASSERT_EQ(CallProtected(vm, 0, -1, 0), 0);
        int n = GetStackTop(vm) - 1;
        if (n == 0) break;
        ASSERT_EQ(n, 2);
        std::string name = GetStringValue(vm, 2);
        fields f = Fields(3);
        EXPECT_EQ(f.count("name"), 0u);
        f.erase("flags");
        f["name"] = name;
        got[name] = f;
        SetStackTop(vm, 1);
    }
    EXPECT_EQ(got, expected);
    // After the end it stays ended.
    PushStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 0, -1, 0), 0);
    EXPECT_EQ(GetStackTop(vm), 1);
    // A loop left after one entry: its stream goes with the collected userdata (ASan sees a leak else).
    PushString(vm, "directoryitems");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, root.c_str());
    ASSERT_EQ(CallProtected(vm, 1, 1, 0), 0);
    ASSERT_EQ(CallProtected(vm, 0, -1, 0), 0);
    SetStackTop(vm, 0);
}

TEST_F(DosDirTest, MonitorDirectoryLeavesNoObject) {
    std::string root = MakeFixture();
    ASSERT_EQ(Call("OpenDirectory", {2, root}), 0);
    EXPECT_EQ(Call("MonitorDirectory", {2, root, value::Table({{"all", 1}, {"userdata", "u"}})}),
              ERR_MONITORDIR);
    EXPECT_EQ(Call("MonitorDirectory", {value::Nil(), root}), ERR_MONITORDIR);
    EXPECT_EQ(CountObjectsOfType(OBJECT_DIRECTORY), 0);
    EXPECT_EQ(Call("CloseDirectory", {2}), ERR_FINDDIR);
    // Applets made for versions before 8.0 do not have the command.
    appletinfo applet = {};
    applet.headerloaded = 1;
    applet.vermajor = 7;
    CurrentApplet = &applet;
    EXPECT_EQ(Call("MonitorDirectory", {1, root}), ERR_OLDAPPLET);
    CurrentApplet = nullptr;
}

// Trees of directories linked into the applet: one level per object, a file's data as a ":::chunk" name,
// a folder as ":::id,path" for OpenDirectory, and entries in the current-date form.
TEST_F(DosDirTest, LinkedTrees) {
    StartupPhase = 1;
    int64_t before = std::time(nullptr);
    ASSERT_EQ(
        Call("OpenDirectory", {1, "ignored", value::Table({{"__direntries", value::Pointer(MakeTree())}})}),
        0);
    StartupPhase = 0;
    auto top = Listing(1);
    int64_t after = std::time(nullptr);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top["readme.txt"]["size"], "7");
    EXPECT_EQ(top["readme.txt"]["type"], "0");
    EXPECT_EQ(top["Data"]["type"], "1");
    EXPECT_EQ(top["Data"].count("size"), 0u);
    char early[64], late[64];
    FormatFileDate(&before, early, sizeof early);
    FormatFileDate(&after, late, sizeof late);
    for (auto &[name, f] : top) {
        EXPECT_EQ(f["flags"], "15") << name;
        EXPECT_TRUE(f["time"] == early || f["time"] == late) << f["time"];
        EXPECT_EQ(f["lastaccesstime"], f["time"]);
    }
    EXPECT_EQ(One("CountDirectoryEntries", {1, 0}), value(2));
    EXPECT_EQ(One("CountDirectoryEntries", {1, 2}), value(3));

    SetLinkedFiles(nullptr, 1000, nullptr);  // the offsets of linked entries count from the applet's base
    value chunk = One("GetDirectoryEntry", {1, "data\\LEVEL1.txt"});
    SetLinkedFiles(nullptr, 0, nullptr);
    int64_t offset = 0, size = 0;
    char display[256];
    ASSERT_EQ(ParseChunkFileName(chunk.text.c_str(), &offset, &size, display, sizeof display, nullptr, 0,
                                 nullptr, 0, nullptr),
              1)
        << chunk.text;
    EXPECT_EQ(offset, 1200);
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(display, "LEVEL1.txt");
    EXPECT_EQ(One("GetDirectoryEntry", {1, "Data"}), value(":::1,Data"));
    EXPECT_EQ(Call("GetDirectoryEntry", {1, "nothing"}), ERR_READFILE);
    EXPECT_EQ(std::string(GetErrorString()), "nothing");

    // A level opened from the tree outlives the object it came from.
    ASSERT_EQ(Call("OpenDirectory", {2, ":::1,data"}), 0);
    ASSERT_EQ(Call("OpenDirectory", {3, ":::2,Empty"}), 0);
    EXPECT_EQ(Call("CloseDirectory", {1}), 0);
    auto inner = Listing(2);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner["level1.txt"]["size"], "3");
    EXPECT_EQ(inner["level1.txt"]["flags"], "15");
    EXPECT_TRUE(Listing(3).empty());
    EXPECT_EQ(Call("OpenDirectory", {4, ":::1,Data"}), ERR_FINDDIR);
    EXPECT_EQ(Call("OpenDirectory", {4, ":::2,level1.txt"}), ERR_NOTADIR);
    EXPECT_EQ(Call("OpenDirectory", {4, ":::2,none"}), ERR_LOCK2);
    EXPECT_EQ(Call("OpenDirectory", {4, ":::x,Data"}), ERR_LOCK2);
    EXPECT_EQ(Call("OpenDirectory", {4, ":::chunk0:1*a?b"}), ERR_LOCK2);
    // The tree passes on again when its second holder closes, here in the middle of a listing.
    ASSERT_EQ(Call("OpenDirectory", {4, ":::2,Empty"}), 0);
    ASSERT_EQ(Call("RewindDirectory", {2}), 0);
    EXPECT_FALSE(TableCall("NextDirectoryEntry", {2}).empty());
    EXPECT_EQ(Call("CloseDirectory", {2}), 0);
    EXPECT_TRUE(Listing(3).empty());
    EXPECT_EQ(Call("CloseDirectory", {3}), 0);
    EXPECT_EQ(One("CountDirectoryEntries", {4, 2}), value(0));
    // 4 stays open: the shut-down frees it and the tree.
}

// A level opened with an automatic id names its folders so that OpenDirectory finds that level again, not
// whatever directory has the number 0.
TEST_F(DosDirTest, FoldersOfAutomaticLevelsReopen) {
    StartupPhase = 1;
    ASSERT_EQ(Call("OpenDirectory", {1, "x", value::Table({{"__direntries", value::Pointer(MakeTree())}})}),
              0);
    direntryinfo *other = Node("Empty", 2);
    other->child = Node("stranger.txt", DIRENTRY_FILE, 1, 1);
    ASSERT_EQ(Call("OpenDirectory", {0, "y", value::Table({{"__direntries", value::Pointer(other)}})}), 0);
    StartupPhase = 0;
    std::vector<value> results;
    ASSERT_EQ(Call("OpenDirectory", {value::Nil(), ":::1,Data"}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    value level = results[0];
    value name = One("GetDirectoryEntry", {level, "Empty"});
    ASSERT_EQ(Call("OpenDirectory", {5, name}), 0) << name.text;
    EXPECT_EQ(One("CountDirectoryEntries", {5, 2}), value(0)) << name.text;
    // Once the level is closed its name finds nothing.
    ASSERT_EQ(Call("CloseDirectory", {level}), 0);
    EXPECT_EQ(Call("OpenDirectory", {6, name}), ERR_FINDARRAY);
    for (const char *text :
         {":::@,Data", ":::@-1,Data", ":::@ 1,Data", ":::@0,Data", ":::@ffffffffffffffffff,Data"})
        EXPECT_EQ(Call("OpenDirectory", {6, text}), ERR_LOCK2) << text;
}

TEST_F(DosDirTest, TreesOnlyFromTheStartUp) {
    direntryinfo *tree = MakeTree();
    EXPECT_EQ(Call("OpenDirectory", {1, "x", value::Table({{"__direntries", value::Pointer(tree)}})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(CountObjectsOfType(OBJECT_DIRECTORY), 0);
    FreeNodeTree(tree);
    // A declared directory without entries lists nothing.
    StartupPhase = 1;
    ASSERT_EQ(Call("OpenDirectory", {1, "x", value::Table({{"__emptydir", 1}})}), 0);
    StartupPhase = 0;
    EXPECT_TRUE(Listing(1).empty());
    EXPECT_EQ(One("CountDirectoryEntries", {1, 2}), value(0));
}

}  // namespace
}  // namespace qv
