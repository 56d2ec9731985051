/*
 * Tests how folders and files are examined and listed, first through locks on the real file
 * system, then through directory streams, which sit on a lock, a linked file or a plug-in adapter.
 * The folder tests build a small tree and compare listings with it. The adapter tests register
 * fake adapters in the process-wide plug-in chains, let streams call them and read counters to see
 * who was asked. A listing runs to its end, so a second one needs a rewind first. Working
 * directory, text mode and chains are shared by the process and are put back after use.
 */
#include "system/os/dirstream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "system/os/diradapter.h"
#include "system/os/dirlock.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"
#include "tests/support/loadedplugins.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::RunCommand;
using test::TempDir;
using test::WriteFile;

// The rights reported where no real file supplies any: for linked files and for a folder opened
// through a directory adapter.
constexpr uint32_t FLAGS15 =
    FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_DELETE_USR | FILEATTR_EXECUTE_USR;

// Locks report resolved paths, so expected names must be resolved too, in case the temporary
// folder is reached through a link. A path that cannot be resolved gives an empty string.
std::string RealPath(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : "";
}

// Every entry of a listing: name to is-directory.
using Listing = std::map<std::string, int>;

// Reads entries until the lock has none left and leaves it at its end. The map sorts them, because
// the file system promises no order, and it would also merge two entries of the same name.
Listing ListLock(qvos_lockinfo *lock) {
    Listing out;
    const char *name;
    int isdir;
    while (NextDirEntry(lock, 1, &name, &isdir, nullptr))
        out[name] = isdir;
    return out;
}

// Does for a stream what ListLock does for a lock, but passes on the key from ObtainDirKey, which
// differs between a lock and an adapter.
Listing ListStream(dirstreaminfo *d, int key) {
    Listing out;
    const char *name;
    int isdir;
    while (NextDirStreamEntry(d, key, &name, &isdir, nullptr))
        out[name] = isdir;
    return out;
}

// A folder with two files, a subfolder and a symbolic link that leads nowhere.
class FolderTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string real;
    void SetUp() override {
        WriteFile(dir / "a", "12345");
        // Set explicitly so that the umask has no say: 0640 is read and write for the owner and
        // read for the group, the three flags the tests expect.
        chmod((dir / "a").c_str(), 0640);
        WriteFile(dir / "b c", "");
        std::filesystem::create_directory(dir / "sub");
        // The target is never created, so following the link fails.
        std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
        real = RealPath(dir.Path());
    }
};

TEST_F(FolderTest, LockListsEntriesAsTheFileSystemHasThem) {
    qvos_lockinfo *lock = LockPath(dir.Path().c_str(), 1);
    ASSERT_NE(lock, nullptr);
    int key = 0;
    ASSERT_EQ(ObtainLockDirKey(lock, &key), 0);
    EXPECT_EQ(key, 1);
    // "." and ".." are left out, and so is the link that cannot be examined.
    const Listing expected = {{"a", 0}, {"b c", 0}, {"sub", 1}};
    EXPECT_EQ(ListLock(lock), expected);
    // ListLock has used up the entries; without this rewind the loop below would find nothing.
    EXPECT_EQ(RewindDir(lock), 1);

    const char *name;
    int isdir;
    examineinfo info;
    int found = 0;
    while (NextDirEntry(lock, key, &name, &isdir, &info)) {
        // The order of entries is open, so the loop goes on until it meets the one whose size and
        // rights are known.
        if (std::strcmp(name, "a") != 0) continue;
        found = 1;
        EXPECT_EQ(info.type, 0u);
        EXPECT_EQ(info.size, 5);
        EXPECT_EQ(info.flags, FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP);
        EXPECT_STREQ(info.name, "a");
        int status;
        // The time is checked against the stat command as an independent source. The command ends
        // its output with a newline, hence the one added here.
        EXPECT_EQ(std::to_string(info.modifytime) + "\n",
                  RunCommand("stat -c %Y '" + dir / "a" + "'", &status));
    }
    EXPECT_TRUE(found);

    ExamineLock(lock, &info);
    EXPECT_EQ(info.type, 1u);
    // Examining the lock itself gives the full resolved path, whereas an entry of the listing
    // gives its bare name.
    EXPECT_EQ(std::string(info.name), real);
    char buffer[PATH_MAX];
    ASSERT_EQ(GetLockName(lock, buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), real);
    // A buffer that cannot hold the whole path makes the call fail.
    EXPECT_EQ(GetLockName(lock, buffer, 4), 0);
    UnLockPath(lock);
}

TEST_F(FolderTest, LockOnAPlainFileIsNoDirectory) {
    // The detour through sub must vanish: the error text below names the resolved path.
    qvos_lockinfo *lock = LockPath((dir / "sub/../a").c_str(), 1);
    ASSERT_NE(lock, nullptr);
    int key = 0;
    // Locking a plain file succeeds; it is the request for a directory key that fails.
    EXPECT_EQ(ObtainLockDirKey(lock, &key), ERR_NOTADIR);
    EXPECT_EQ(std::string(GetErrorString()), real + "/a");
    examineinfo info;
    ExamineLock(lock, &info);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.size, 5);
    const char *name;
    int isdir;
    // Even with the key value of a real directory, a lock on a file yields no entries.
    EXPECT_EQ(NextDirEntry(lock, 1, &name, &isdir, nullptr), 0);
    UnLockPath(lock);

    EXPECT_EQ(LockPath((dir / "missing").c_str(), 1), nullptr);
    EXPECT_EQ(LockPath((dir / "dangling").c_str(), 1), nullptr);
    EXPECT_EQ(LockPath("/dev/null", 1), nullptr);  // neither a plain file nor a directory
}

TEST_F(FolderTest, WriteLocksAreRefusedAloud) {
    // The message on standard output is part of the behaviour, so capturing must begin before the
    // call.
    testing::internal::CaptureStdout();
    qvos_lockinfo *lock = LockPath(dir.Path().c_str(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QVOS_LOCK_WRITE unsupported.\n");
    EXPECT_EQ(lock, nullptr);
}

TEST_F(FolderTest, EmptyPathLocksTheCurrentDirectory) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    qvos_lockinfo *lock = LockPath("", 1);
    // The working directory belongs to the whole process. It is put back before the assertion, so
    // that a failed lock does not leave later tests in a folder about to be deleted.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(lock, nullptr);
    char buffer[PATH_MAX];
    GetLockName(lock, buffer, sizeof buffer);
    // Asked after the process has left the folder: the lock still names the directory that was
    // current when it was taken.
    EXPECT_EQ(std::string(buffer), real);
    UnLockPath(lock);
}

TEST(DirLock, NamesComeBackAsBytesOrInLatin1) {
    TempDir dir;
    // Two spellings of the same word: an e followed by the combining acute accent U+0301, and the
    // single character U+00E9. As bytes they differ, so the folder can hold both.
    const std::string decomposed = "cafe\xCC\x81", precomposed = "caf\xC3\xA9";
    WriteFile(dir / decomposed, "");
    std::filesystem::create_directory(dir / precomposed);
    qvos_lockinfo *lock = LockPath(dir.Path().c_str(), 1);
    ASSERT_NE(lock, nullptr);
    // Both spellings are kept: made alike, they would name one file twice.
    EXPECT_EQ(ListLock(lock), (Listing{{decomposed, 0}, {precomposed, 1}}));
    UnLockPath(lock);

    // Outside UTF-8 mode, paths come in and names go out as ISO-8859-1, so the byte E9 must find
    // the folder stored as C3 A9.
    UTF8Mode = 0;
    std::string latin1path = dir.Path() + "/caf\xE9";
    lock = LockPath(latin1path.c_str(), 1);
    ASSERT_NE(lock, nullptr);
    char buffer[PATH_MAX];
    GetLockName(lock, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), RealPath(dir.Path()) + "/caf\xE9");
    UnLockPath(lock);
    lock = LockPath(dir.Path().c_str(), 1);
    Listing listed = ListLock(lock);
    // The entries have been copied into the map by now, so the mode can go back before they are
    // compared.
    UTF8Mode = 1;
    UnLockPath(lock);
    EXPECT_EQ(listed.count("caf\xE9"), 1u);
    EXPECT_EQ(listed.count("cafe?"), 1u);  // a combining accent has no ISO-8859-1 form
}

TEST_F(FolderTest, DirectoryStreamOverALock) {
    dirstreaminfo *d = OpenDirStream(dir.Path().c_str(), DIRSTREAM_READ, nullptr);
    ASSERT_NE(d, nullptr);
    // A null adapter name tells that the stream rests on a lock and not on a plug-in.
    EXPECT_EQ(GetDirStreamAdapterName(d), nullptr);
    char name[PATH_MAX];
    ASSERT_EQ(GetDirStreamName(d, name, sizeof name), 1);
    EXPECT_EQ(std::string(name), real);
    examineinfo info;
    EXPECT_EQ(ExamineDirStream(d, &info), 0);
    EXPECT_EQ(info.type, 1u);
    int key = 0;
    ASSERT_EQ(ObtainDirKey(d, &key), 0);
    const Listing expected = {{"a", 0}, {"b c", 0}, {"sub", 1}};
    EXPECT_EQ(ListStream(d, key), expected);
    // Success is 0 here, an error code otherwise, while RewindDir on a lock answers 1 for success.
    EXPECT_EQ(RewindDirStream(d), 0);
    EXPECT_EQ(ListStream(d, key), expected);
    ReleaseDirKey(key);
    CloseDirStream(d);

    // A stream also opens on a plain file, which can be examined; asking for a key or rewinding is
    // what fails.
    d = OpenDirStream((dir / "a").c_str(), DIRSTREAM_READ, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ObtainDirKey(d, &key), ERR_NOTADIR);
    EXPECT_EQ(RewindDirStream(d), ERR_NOTADIR);
    CloseDirStream(d);
}

TEST_F(FolderTest, AdapterListDecidesWhetherTheLockIsTried) {
    struct listcase {
        const char *list;
        bool opens;
    };
    // No plug-in is registered in this fixture, so a stream that opens must come from the file
    // system. That needs an absent or empty list, or one that names default or inbuilt.
    const listcase cases[] = {
        {nullptr, true},       {"", true}, {"default", true}, {"inbuilt", true}, {"someplugin|inbuilt", true},
        {"someplugin", false},  // a list of plug-ins only keeps the file system out
    };
    for (const listcase &c : cases) {
        dirstreaminfo *d = OpenDirStream(dir.Path().c_str(), DIRSTREAM_READ | DIRSTREAM_PLUGINS, c.list);
        EXPECT_EQ(d != nullptr, c.opens) << (c.list ? c.list : "(none)");
        CloseDirStream(d);
    }
}

TEST_F(FolderTest, ExaminePathOfFilesAndFolders) {
    pathinfo info;
    ASSERT_EQ(ExaminePath((dir / "a").c_str(), &info, 1), 1);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.flags, FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP);
    EXPECT_EQ(std::string(info.fullname), real + "/a");
    // The creation date reported for a real file equals its modification date.
    EXPECT_EQ(std::memcmp(&info.createdate, &info.modifydate, sizeof info.createdate), 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "a").c_str(), &st), 0);
    // The date functions take the time through a pointer to 64-bit values, hence an array of one.
    int64_t mtime[1] = {st.st_mtime};
    datetimeinfo expected;
    DateFromTime(mtime, &expected, 0);
    EXPECT_EQ(std::memcmp(&info.modifydate, &expected, sizeof expected), 0);

    ASSERT_EQ(ExaminePath((dir / "sub").c_str(), &info, 0), 1);
    EXPECT_EQ(info.type, 1u);
    EXPECT_EQ(ExaminePath((dir / "missing").c_str(), &info, 1), 0);
}

// A file linked into the applet: a byte range of a host file under a display name.
TEST_F(FolderTest, LinkedFileIsAFileWithFixedAttributes) {
    // The host has 400 bytes and the range covers 200 of them, so a size of 200 shows that the
    // range is reported and not the host file.
    WriteFile(dir / "host", std::string(400, 'h'));
    const std::string chunk = ":::chunk100:200*data/level1.txt?" + dir / "host";
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The full name of a linked file is the current directory plus the last part of its display
    // name: data/level1.txt becomes level1.txt in this folder. All calls that depend on the
    // directory run before it is changed back, and their results are checked later.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    pathinfo info;
    int examined = ExaminePath(chunk.c_str(), &info, 1);
    char name[PATH_MAX], small[16];
    dirstreaminfo *d = OpenDirStream(chunk.c_str(), DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
    // -1 marks a stream that did not open, distinct from the 0 and 1 that the call itself returns.
    int named = d ? GetDirStreamName(d, name, sizeof name) : -1;
    int cut = d ? GetDirStreamName(d, small, sizeof small) : -1;
    ASSERT_EQ(chdir(cwd), 0);

    ASSERT_EQ(examined, 1);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.size, 200u);
    EXPECT_EQ(info.flags, FLAGS15);
    // The month counts from 0, so 10 stands for November.
    const datetimeinfo fixed = {0, 30, 10, 4, 10, 2002};  // 4 November 2002 10:30:00
    EXPECT_EQ(std::memcmp(&info.modifydate, &fixed, sizeof fixed), 0);
    EXPECT_EQ(std::memcmp(&info.accessdate, &fixed, sizeof fixed), 0);
    EXPECT_EQ(std::memcmp(&info.createdate, &fixed, sizeof fixed), 0);
    EXPECT_EQ(std::string(info.fullname), real + "/level1.txt");

    ASSERT_NE(d, nullptr);
    EXPECT_EQ(named, 1);
    EXPECT_EQ(std::string(name), real + "/level1.txt");
    EXPECT_EQ(cut, 0);
    int key = 0;
    EXPECT_EQ(ObtainDirKey(d, &key), ERR_NOTADIR);
    // The error text carries the complete chunk name as it was passed in, not the display path
    // from GetDirStreamName.
    EXPECT_EQ(std::string(GetErrorString()), chunk);
    EXPECT_EQ(RewindDirStream(d), ERR_NOTADIR);
    const char *entry;
    int isdir;
    EXPECT_EQ(NextDirStreamEntry(d, 0, &entry, &isdir, nullptr), 0);
    CloseDirStream(d);

    // The x after the size makes the name malformed, and no stream comes back for it.
    EXPECT_EQ(OpenDirStream(":::chunk100:2x*bad?", DIRSTREAM_READ, nullptr), nullptr);
}

// A directory adapter that serves "fake:" paths with a fixed listing.
struct fakedirstate {
    // Counts of calls into the fake adapter, by which tests see whether it was asked and whether
    // its handles were closed.
    int opens = 0, closes = 0, rewinds = 0;
    // What FakeRewindDir answers; a test sets it to 0 to play an adapter whose rewind fails.
    int rewindresult = 1;
};
fakedirstate FakeDir;
// Longer than the 255 characters that an entry's comment keeps, so that the cut can be seen.
const std::string LONGCOMMENT(300, 'c');

// The position in the fixed listing, held per open stream so that two streams would not disturb
// each other.
struct fakedirhandle {
    int next;
};

void *FakeOpenDir(const char *name, int, void *) {
    // Counted before the name is looked at, so a count of 0 means the adapter was never asked, not
    // that it declined.
    FakeDir.opens++;
    return std::strncmp(name, "fake:", 5) == 0 ? new fakedirhandle{0} : nullptr;
}

void FakeCloseDir(void *handle) {
    FakeDir.closes++;
    // The handle was made by FakeOpenDir and ends here; the cast is needed because deleting
    // through a void pointer is undefined.
    delete static_cast<fakedirhandle *>(handle);
}

int FakeNextDirEntry(void *handle, adapterstatinfo *out, void *) {
    auto *h = static_cast<fakedirhandle *>(handle);
    // Each call serves one entry and moves on. After the third the position keeps growing, so
    // further calls also report the end until a rewind.
    switch (h->next++) {
        case 0:
            out->name = ".";
            out->type = 1;
            return 1;
        case 1:
            out->name = "x";
            out->type = 1;
            return 1;
        case 2:
            // The type is left unset on purpose of the entry before it, which had 1: the test
            // expects y to be no directory, so the caller has to hand in a cleared record each
            // time.
            out->name = "y";
            out->size = 3;
            out->flags = FILEATTR_READ_USR;
            out->comment = LONGCOMMENT.c_str();
            return 1;
        default:
            return 0;
    }
}

int FakeRewindDir(void *handle, int, const plugininfo *) {
    FakeDir.rewinds++;
    // The position goes back to the start even when the result to be returned reports a failure.
    static_cast<fakedirhandle *>(handle)->next = 0;
    return FakeDir.rewindresult;
}

const diradapterfuncs FAKEDIRFUNCS = {FakeOpenDir, FakeCloseDir, FakeNextDirEntry, FakeRewindDir};
// The same adapter without a rewind function, which must lead to a different error than a rewind
// that fails.
const diradapterfuncs NOREWINDFUNCS = {FakeOpenDir, FakeCloseDir, FakeNextDirEntry, nullptr};

// A file adapter that knows "fakefile:" names by their path alone.
int FakeStat(const char *name, int, adapterstatinfo *out, void *) {
    // 0 says that the name is not this adapter's, so names without the prefix are left to others.
    if (std::strncmp(name, "fakefile:", 9) != 0) return 0;
    out->size = 42;
    out->flags = FILEATTR_READ_USR | FILEATTR_WRITE_USR;
    out->name = "fakefile-name";
    out->comment = "note";
    out->adapterword = 7;
    return 1;
}

// Puts one directory adapter and one file adapter into the plug-in chains for each test. The
// chains hold pointers to members of the fixture, so TearDown must empty them before the fixture
// is destroyed.
class AdapterTest : public ::testing::Test {
  protected:
    plugininfo diradded{}, fileadded{};
    void SetUp() override {
        FakeDir = fakedirstate{};
        diradded.modulename = "fakedir";
        diradded.capabilities = PLUGINCAPS_DIRADAPTER;
        *DirAdapterFuncs(&diradded) = FAKEDIRFUNCS;
        fileadded.modulename = "fakefile";
        fileadded.capabilities = PLUGINCAPS_FILEADAPTER;
        // The record stores this entry as a generic function pointer, so the cast must be undone
        // with the exact signature of FakeStat before it is called.
        fileadded.Stat = reinterpret_cast<pluginentry>(FakeStat);
        SetPluginChain(PLUGINCAPS_DIRADAPTER, {&diradded});
        SetPluginChain(PLUGINCAPS_FILEADAPTER, {&fileadded});
    }
    void TearDown() override {
        SetPluginChain(PLUGINCAPS_DIRADAPTER, {});
        SetPluginChain(PLUGINCAPS_FILEADAPTER, {});
    }
};

TEST_F(AdapterTest, DirectoryAdapterListsAndRewinds) {
    dirstreaminfo *d = OpenDirStream("fake:/games", DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(GetDirStreamAdapterName(d), "fakedir");
    char name[64];
    ASSERT_EQ(GetDirStreamName(d, name, sizeof name), 1);
    // The name is returned as it was passed: no file system path is resolved for an adapter's
    // stream.
    EXPECT_STREQ(name, "fake:/games");
    examineinfo info;
    ExamineDirStream(d, &info);
    EXPECT_EQ(info.type, 1u);
    EXPECT_EQ(info.size, 0);
    // The adapter has told nothing about the folder itself, so the stream reports size 0, these
    // rights and the same fixed date that linked files have.
    EXPECT_EQ(info.flags, FLAGS15);
    int64_t fixed[1];
    const datetimeinfo date = {0, 30, 10, 4, 10, 2002};
    ASSERT_EQ(TimeFromDate(&date, fixed, 0), 1);
    EXPECT_EQ(info.modifytime, fixed[0]);
    EXPECT_EQ(info.accesstime, fixed[0]);

    int key = -1;
    ASSERT_EQ(ObtainDirKey(d, &key), 0);
    // An adapter's directory has key 0, where a lock has 1; the -1 above shows that the value was
    // really written.
    EXPECT_EQ(key, 0);
    const char *entry;
    int isdir;
    std::vector<std::string> names;
    while (NextDirStreamEntry(d, key, &entry, &isdir, &info)) {
        names.push_back(entry);
        if (names.back() != "y") continue;
        EXPECT_EQ(isdir, 0);
        EXPECT_EQ(info.size, 3);
        EXPECT_EQ(info.flags, FILEATTR_READ_USR);
        // Of the 300 characters the first 255 arrive, leaving room for a terminator in 256 bytes.
        EXPECT_EQ(std::string(info.comment), LONGCOMMENT.substr(0, 255));
    }
    EXPECT_EQ(names, (std::vector<std::string>{".", "x", "y"}));  // an adapter's "." passes as it came
    EXPECT_EQ(RewindDirStream(d), 0);
    EXPECT_EQ(ListStream(d, key).size(), 3u);
    // From here the adapter's rewind reports failure, which the stream turns into its own error
    // code.
    FakeDir.rewindresult = 0;
    EXPECT_EQ(RewindDirStream(d), ERR_REWINDDIR);
    CloseDirStream(d);
    EXPECT_EQ(FakeDir.closes, 1);

    *DirAdapterFuncs(&diradded) = NOREWINDFUNCS;
    d = OpenDirStream("fake:/games", DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(RewindDirStream(d), ERR_PLUGINSUPPORT);
    CloseDirStream(d);
}

TEST_F(AdapterTest, AdaptersAreSkippedByTheirRules) {
    struct skipcase {
        const char *what;
        void (*set)(plugininfo *);
        const char *list;
        bool opens;
    };
    // Each row changes one property of a working adapter or the list. The list is matched without
    // regard to case, since FakeDir finds fakedir, and an adapter marked as named only needs to be
    // in it.
    const skipcase cases[] = {
        {"plain", [](plugininfo *) {}, nullptr, true},
        {"disabled", [](plugininfo *a) { a->disabled = 1; }, nullptr, false},
        {"waits for activation",
         [](plugininfo *a) { a->capabilityflags[PLUGINUSE_DIRADAPTER] = DIRADAPTERUSE_AFTERACTIVATION; },
         nullptr, false},
        {"activated",
         [](plugininfo *a) {
             a->capabilityflags[PLUGINUSE_DIRADAPTER] = DIRADAPTERUSE_AFTERACTIVATION, a->activated = 1;
         },
         nullptr, true},
        {"foreign", [](plugininfo *a) { a->convention = 2; }, nullptr, false},
        {"not in the list", [](plugininfo *) {}, "otherplugin", false},
        {"named in the list", [](plugininfo *) {}, "FakeDir", true},
        {"named only, list default", [](plugininfo *a) { a->namedloader = 1; }, nullptr, false},
        {"named only and named", [](plugininfo *a) { a->namedloader = 1; }, "fakedir", true},
    };
    for (const skipcase &c : cases) {
        // A copy, so that no row inherits the change made by the one before.
        plugininfo a = diradded;
        c.set(&a);
        // The chain points to a local of this turn. The next turn, or the line after the loop,
        // replaces it before a stream is opened again.
        SetPluginChain(PLUGINCAPS_DIRADAPTER, {&a});
        dirstreaminfo *d = OpenDirStream("fake:/x", DIRSTREAM_READ | DIRSTREAM_PLUGINS, c.list);
        EXPECT_EQ(d != nullptr, c.opens) << c.what;
        if (d) {
            EXPECT_STREQ(GetDirStreamAdapterName(d), "fakedir");
        }
        CloseDirStream(d);
    }
    // Without the plug-in bit, and for linked files, no adapter is asked.
    SetPluginChain(PLUGINCAPS_DIRADAPTER, {&diradded});
    // The table above has raised the count, and the check at the end needs to start from 0.
    FakeDir.opens = 0;
    EXPECT_EQ(OpenDirStream("fake:/x", DIRSTREAM_READ, nullptr), nullptr);
    dirstreaminfo *linked =
        OpenDirStream(":::chunk0:1*f?/nonexistent", DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
    // The host path does not exist and the stream still opens: a linked file is described by its
    // name alone.
    EXPECT_NE(linked, nullptr);
    CloseDirStream(linked);
    EXPECT_EQ(FakeDir.opens, 0);
}

TEST_F(AdapterTest, FileAdapterKnowsPathsButNoDirectories) {
    dirstreaminfo *d = OpenDirStream("fakefile:thing", DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(GetDirStreamAdapterName(d), "fakefile");
    examineinfo info;
    ExamineDirStream(d, &info);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.size, 42);
    EXPECT_STREQ(info.comment, "note");
    EXPECT_EQ(info.adapterword, 7u);
    int key;
    // An old text is planted so that the empty string below proves the call replaced it. An
    // adapter's file yields no path here, unlike a lock or a linked file.
    SetErrorString("stale");
    EXPECT_EQ(ObtainDirKey(d, &key), ERR_NOTADIR);
    EXPECT_STREQ(GetErrorString(), "");
    CloseDirStream(d);

    pathinfo path;
    ASSERT_EQ(ExaminePath("fakefile:thing", &path, 1), 1);
    EXPECT_EQ(path.size, 42u);
    EXPECT_STREQ(path.fullname, "fakefile-name");
    EXPECT_STREQ(path.comment, "note");
    datetimeinfo start;
    GetRuntimeStartDate(&start);
    EXPECT_EQ(std::memcmp(&path.modifydate, &start, sizeof start), 0);  // preset for adapters that set none
    // With 0 as the last argument adapters are not asked, and the file system has no such path.
    EXPECT_EQ(ExaminePath("fakefile:thing", &path, 0), 0);
    // ExaminePath reads no adapter list: an adapter that serves only when named still answers it.
    fileadded.namedloader = 1;
    EXPECT_EQ(ExaminePath("fakefile:thing", &path, 1), 1);
    fileadded.disabled = 1;
    EXPECT_EQ(ExaminePath("fakefile:thing", &path, 1), 0);
}

}  // namespace
}  // namespace qv
