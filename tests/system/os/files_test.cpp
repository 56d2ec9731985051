/*
 * Tests opening, reading, writing, seeking and examining files, and the preparation of names that
 * comes before it. A window is a chunk name that exposes a byte range of a host file; it must
 * behave like a file of its own and never let a caller reach or change bytes outside the range.
 * Most tests start from a host of 1000 known bytes, so each read can be compared with a slice of
 * them. Name tests switch the process-wide UTF-8 mode and switch it back at once.
 */
#include "system/os/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "kernel/charset/charset.h"
#include "system/os/fileinfo.h"
#include "system/os/osservices.h"
#include "system/os/paths.h"
#include "system/os/tempfile.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string Window(int64_t offset, int64_t size, const std::string &host) {
    return ":::chunk" + std::to_string(offset) + ":" + std::to_string(size) + "*part.bin?" + host;
}

// Reads from the current position until nothing more comes, so the file stands at its end
// afterwards.
std::string ReadAll(qvos_fileinfo *f) {
    std::string out;
    char buffer[7];  // odd-sized on purpose: reads that straddle the window's end
    uint32_t n;
    while ((n = FRead(f, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    return out;
}

class FilesTest : public ::testing::Test {
  protected:
    // Must stay the first member: members are initialised in order of declaration, and host is
    // built from this folder.
    TempDir dir;
    std::string host = dir / "host.bin";
    std::string bytes = test::SampleBytes(1000);
    void SetUp() override { WriteFile(host, bytes); }
};

TEST_F(FilesTest, WindowReadsOnlyItsRange) {
    qvos_fileinfo *f = FOpen(Window(300, 200, host).c_str(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetOSFileSize(f), 200);
    EXPECT_EQ(FEof(f), 0);
    EXPECT_EQ(ReadAll(f), bytes.substr(300, 200));
    EXPECT_EQ(FEof(f), 1);
    EXPECT_EQ(FGetC(f), -1);

    // Mode 1 counts from the start, 0 from the current position and 2 from the end. The position
    // is where the window must end up after clamping to 0 to 200.
    struct seekcase {
        int64_t offset;
        int mode;
        int64_t position;
    };
    // The rows build on each other. After -5 from the end the position is 195, one byte is read,
    // and 196 + 10 would be 206, so it stops at 200. The last row adds INT64_MAX to 51, a sum that
    // does not fit in 64 bits and must still end at 200.
    const seekcase seeks[] = {
        {500, 1, 200}, {-10, 1, 0}, {-5, 2, 195},        {10, 0, 200},
        {-1000, 0, 0}, {50, 1, 50}, {INT64_MAX, 0, 200},
    };
    int64_t previous = 200;
    for (const seekcase &c : seeks) {
        SCOPED_TRACE(std::to_string(c.offset) + " mode " + std::to_string(c.mode));
        // A seek returns the position before the move, so the seek by 0 on the next line reads the
        // new position without changing it.
        EXPECT_EQ(FSeek(f, c.offset, c.mode), previous);
        EXPECT_EQ(FSeek(f, 0, 0), c.position);
        EXPECT_EQ(FEof(f), c.position == 200);
        int expected = c.position < 200 ? static_cast<unsigned char>(bytes[300 + c.position]) : -1;
        EXPECT_EQ(FGetC(f), expected);
        // The FGetC above moved one byte on, except at the end, where it returned -1 and stayed.
        previous = c.position + (expected >= 0);
    }
    examineinfo info;
    EXPECT_EQ(FStat(f, &info), 1);
    EXPECT_EQ(info.size, 200);
    EXPECT_EQ(std::string(info.name), Window(300, 200, host));
    EXPECT_EQ(FClose(f), 1);
}

TEST_F(FilesTest, WindowIsCutToTheHostFileAndNeverWritten) {
    // A range that claims more than the host holds reports and reads only what is there.
    qvos_fileinfo *f = FOpen(Window(900, 5000, host).c_str(), 1);
    ASSERT_NE(f, nullptr);
    // The host ends at 1000, so of the 5000 bytes claimed from 900 on 100 remain.
    EXPECT_EQ(GetOSFileSize(f), 100);
    EXPECT_EQ(ReadAll(f), bytes.substr(900));
    EXPECT_EQ(FEof(f), 1);
    FClose(f);
    // A window that begins past the host's end still opens, as an empty file.
    f = FOpen(Window(5000, 10, host).c_str(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetOSFileSize(f), 0);
    FClose(f);

    // Writing through a window would overwrite or truncate the host file.
    EXPECT_EQ(FOpen(Window(0, 10, host).c_str(), 2), nullptr);
    EXPECT_EQ(FOpen(Window(0, 10, host).c_str(), 4), nullptr);
    EXPECT_EQ(ReadFile(host), bytes);
    EXPECT_EQ(FOpen(Window(0, 10, dir / "missing").c_str(), 1), nullptr);
    EXPECT_EQ(FOpen(":::chunk0:10*no-host-part", 1), nullptr);
}

TEST_F(FilesTest, OpenModesCreateTruncateAndRefuse) {
    std::string missing = dir / "new.bin";
    // Mode 1 reads and does not create, while mode 4 below reads and writes and creates a missing
    // file.
    EXPECT_EQ(FOpen(missing.c_str(), 1), nullptr);
    qvos_fileinfo *f = FOpen(missing.c_str(), 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetOSFileSize(f), 0);
    EXPECT_EQ(FEof(f), 1);
    FClose(f);
    EXPECT_TRUE(test::FileExists(missing));

    f = FOpen(host.c_str(), 2);
    ASSERT_NE(f, nullptr);
    // Mode 2 empties an existing file on opening, before anything is written.
    EXPECT_EQ(GetOSFileSize(f), 0);
    FClose(f);
    EXPECT_EQ(ReadFile(host), "");
    EXPECT_EQ(FOpen(dir.Path().c_str(), 1), nullptr);  // a directory is no file
}

TEST_F(FilesTest, ReadsAndWritesShareOnePosition) {
    qvos_fileinfo *f = FOpen(host.c_str(), 4);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetOSFileSize(f), 1000);
    char head[4];
    ASSERT_EQ(FRead(f, head, 4), 4u);
    EXPECT_EQ(FWrite(f, "WXYZ", 4), 4u);                        // straight after a read
    EXPECT_EQ(FGetC(f), static_cast<unsigned char>(bytes[8]));  // straight after a write
    // 4 bytes read, 4 written and 1 read make 9, the position that the seek to the end returns.
    EXPECT_EQ(FSeek(f, 0, 2), 9);
    EXPECT_EQ(FPutC(f, '!'), 1);
    EXPECT_EQ(GetOSFileSize(f), 1001);
    EXPECT_EQ(FSeek(f, 50, 2), 1001);  // a file open for writing is not placed past its end
    EXPECT_EQ(FSeek(f, 0, 0), 1001);
    FClose(f);
    // The write replaced bytes 4 to 7 in place, and the '!' was added after the old last byte,
    // which makes 1001.
    std::string expected = bytes.substr(0, 4) + "WXYZ" + bytes.substr(8) + "!";
    EXPECT_EQ(ReadFile(host), expected);

    // A file open for reading may be placed past its end, where it reads nothing.
    f = FOpen(host.c_str(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FSeek(f, 5000, 1), 0);
    EXPECT_EQ(FSeek(f, 0, 0), 5000);
    EXPECT_EQ(FEof(f), 1);
    EXPECT_EQ(FGetC(f), -1);
    FClose(f);
}

TEST_F(FilesTest, StatReportsPathSizeAndPermissions) {
    ASSERT_EQ(chmod(host.c_str(), 0640), 0);
    // A detour through the folder's own dot entry, which must be gone from the name that FStat
    // reports.
    std::string crooked = dir / "." + "/host.bin";
    qvos_fileinfo *f = FOpen(crooked.c_str(), 1);
    ASSERT_NE(f, nullptr);
    examineinfo info;
    EXPECT_EQ(FStat(f, &info), 1);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(host.c_str(), resolved), nullptr);
    EXPECT_STREQ(info.name, resolved);
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.size, 1000);
    EXPECT_EQ(info.flags, FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP);
    EXPECT_GT(info.modifytime, 0);
    FClose(f);
}

TEST_F(FilesTest, NamesAreConvertedFromTheScriptEncoding) {
    std::string utf8name = dir / "caf\xC3\xA9 x.txt";
    WriteFile(utf8name, "latte");
    std::string latin1name = dir.Path() + "\\caf\xE9 x.txt";  // backslash and ISO-8859-1
    UTF8Mode = 0;
    qvos_fileinfo *f = FOpen(latin1name.c_str(), 1);
    // Back on before the assertion, so that a failed open does not leave later tests in the wrong
    // mode.
    UTF8Mode = 1;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "latte");
    FClose(f);
    // With the UTF-8 flag the name is taken as it is, also outside UTF-8 mode.
    UTF8Mode = 0;
    f = FOpen(utf8name.c_str(), 0x21);
    // Without the flag each of the bytes C3 and A9 is taken for an ISO-8859-1 character and
    // converted by itself, which gives a name that does not exist.
    qvos_fileinfo *g = FOpen(utf8name.c_str(), 1);
    UTF8Mode = 1;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(g, nullptr);
    FClose(f);
}

TEST_F(FilesTest, ProgDirIsTheExecutablesFolder) {
    char folder[PATH_MAX];
    ASSERT_EQ(GetBundlePath(folder, sizeof folder, 1), 1);
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for the one set below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    EXPECT_EQ(std::string(folder), std::string(exe).substr(0, std::string(exe).rfind('/')));

    TempDir data;  // a private folder beside the executable, removed afterwards
    // The last part of the temporary folder's name is borrowed as a name that is unlikely to be
    // taken beside the executable.
    std::string relative = data.Path().substr(data.Path().rfind('/') + 1);
    std::string besides = std::string(folder) + "/" + relative;
    ASSERT_EQ(mkdir(besides.c_str(), 0700), 0);
    WriteFile(besides + "/x.bin", "found");
    qvos_fileinfo *f = FOpen(("PROGDIR:" + relative + "/x.bin").c_str(), 1);
    // Every service that reads a file name finds the same file: they all prepare names alike.
    char prepared[PATH_MAX];
    // The backslash becomes a slash with either value; the flag decides about the character
    // encoding alone.
    for (int convert : {0, 1}) {
        ASSERT_NE(PreparePath(("PROGDIR:" + relative + "\\x.bin").c_str(), prepared, sizeof prepared, convert),
                  nullptr);
        EXPECT_EQ(std::string(prepared), besides + "/x.bin");
    }
    EXPECT_EQ(SetFileDate(("PROGDIR:" + relative + "/x.bin").c_str(), 0, 86400), 1);
    // The folder goes before the assertion, so that a failure leaves nothing behind. The open file
    // can still be read below, since its data lasts until it is closed.
    std::filesystem::remove_all(besides);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "found");
    FClose(f);
}

TEST(TempFile, IsCreatedWithItsSuffix) {
    char name[PATH_MAX];
    ASSERT_EQ(CreateTempFileWithSuffix(name, sizeof name, ".png"), 1);
    std::string path = name;
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The owner alone may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(path.substr(path.size() - 4), ".png");
    EXPECT_NE(path.find("/quarvelle."), std::string::npos);
    unlink(name);
    char small[8];
    EXPECT_EQ(CreateTempFile(small, sizeof small), 0);  // nothing is left behind for a name that does not fit
}

TEST(Paths, PreparePathConvertsAndRefusesWhatDoesNotFit) {
    char buffer[24];
    EXPECT_STREQ(PreparePath("a\\b\\c", buffer, sizeof buffer, 1), "a/b/c");
    // A chunk name passes unchanged, backslash included, because its text is not a plain path.
    EXPECT_STREQ(PreparePath(":::chunk1:2*a\\b?c", buffer, sizeof buffer, 1), ":::chunk1:2*a\\b?c");
    UTF8Mode = 0;
    EXPECT_STREQ(PreparePath("\xE9t\xE9", buffer, sizeof buffer, 1), "\xC3\xA9t\xC3\xA9");
    EXPECT_STREQ(PreparePath("\xE9t\xE9", buffer, sizeof buffer, 0), "\xE9t\xE9");
    // Twelve characters become 24 bytes in UTF-8, and with the terminator that is one more than
    // the buffer holds. The size has to be checked after conversion, as the input alone would fit.
    EXPECT_EQ(PreparePath("\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9", buffer, sizeof buffer, 1),
              nullptr);
    UTF8Mode = 1;
    // 24 characters and the terminator need 25 bytes, so the name is refused rather than cut.
    EXPECT_EQ(PreparePath("0123456789abcdef01234567", buffer, sizeof buffer, 1), nullptr);
}

}  // namespace
}  // namespace qv
