/*
 * Exercises copying and loading whole files, windows and streams, on a real temporary file and on
 * fake adapters that withhold or misstate their size. SetUp writes the sample bytes to host, and
 * results are compared with the same bytes in memory. Names starting with "fake:" are served by
 * the adapters the test last gave to UseAdapters. Failures are checked by their code and, for
 * copies, also by the name in GetErrorString or by the target's old contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"
#include "tests/system/streams/fakeadapter.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::fakeadapter;

class WholeFileTest : public ::testing::Test {
  protected:
    // Must stay declared before host, whose initializer uses it.
    test::TempDir dir;
    std::string host = dir / "host.bin";
    std::string bytes = test::SampleBytes(100000);
    void SetUp() override { test::WriteFile(host, bytes); }
    // The fake adapters are locals of the test bodies, so the list that refers to them is emptied
    // before another test runs.
    void TearDown() override { test::UseAdapters({}); }
};

TEST_F(WholeFileTest, CopiesFilesWindowsAndStreamsOfUnknownSize) {
    std::string out = dir / "copy.bin";
    EXPECT_EQ(CopyStreamToFile(host.c_str(), nullptr, out.c_str(), nullptr), 0);
    EXPECT_EQ(test::ReadFile(out), bytes);

    // The window starts at byte 16000 and is 40000 long, so it covers bytes 16000 to 55999 of
    // host.
    std::string window = ":::chunk16000:40000*part.bin?" + host;
    EXPECT_EQ(CopyStreamToFile(window.c_str(), nullptr, out.c_str(), nullptr), 0);
    EXPECT_EQ(test::ReadFile(out), bytes.substr(16000, 40000));

    // An open stream is copied from its start, and stays open.
    fakeadapter sizeless{"sizeless", bytes.substr(0, 3 * 16384)};
    sizeless.hassize = false;
    test::UseAdapters({&sizeless});
    streaminfo *s = OpenFileStream("fake:z", STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    // Moves the position to 1; a copy that started from there would lose the first byte.
    ReadStreamChar(s);
    EXPECT_EQ(CopyStreamToFile(nullptr, nullptr, out.c_str(), s), 0);
    EXPECT_EQ(test::ReadFile(out), sizeless.content);
    CloseFileStream(s);
}

TEST_F(WholeFileTest, CopyNamesTheFileThatFailed) {
    std::string missing = dir / "missing";
    EXPECT_EQ(CopyStreamToFile(missing.c_str(), nullptr, (dir / "x").c_str(), nullptr), ERR_READFILE);
    EXPECT_EQ(std::string(GetErrorString()), missing);
    std::string unwritable = dir / "no/such/folder";
    EXPECT_EQ(CopyStreamToFile(host.c_str(), nullptr, unwritable.c_str(), nullptr), ERR_WRITEFILE);
    EXPECT_EQ(std::string(GetErrorString()), unwritable);
    // A file that claims more bytes than it gives is a read error, not a short copy reported as success.
    fakeadapter liar{"liar", "short"};
    // The content is 5 bytes against 100 claimed, so reading has to stop 95 bytes early.
    liar.claimedsize = 100;
    test::UseAdapters({&liar});
    EXPECT_EQ(CopyStreamToFile("fake:l", nullptr, (dir / "y").c_str(), nullptr), ERR_READ);
    // A failed copy over a file keeps that file, and a file copied onto itself keeps its bytes.
    test::WriteFile(dir / "y", "the old contents");
    EXPECT_EQ(CopyStreamToFile("fake:l", nullptr, (dir / "y").c_str(), nullptr), ERR_READ);
    EXPECT_EQ(test::ReadFile(dir / "y"), "the old contents");
    EXPECT_EQ(CopyStreamToFile(host.c_str(), nullptr, host.c_str(), nullptr), 0);
    EXPECT_TRUE(test::ReadFile(host) == bytes);
    void *data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(LoadFileToMemory("fake:l", nullptr, nullptr, 1, 0, &data, &size), ERR_READ);
    // A failed load hands out no buffer, so there is nothing to free here.
    EXPECT_EQ(data, nullptr);
}

TEST_F(WholeFileTest, LoadsWholeFilesWithExtraBytes) {
    void *data = nullptr;
    int64_t size = -1;
    ASSERT_EQ(LoadFileToMemory(host.c_str(), nullptr, nullptr, 0, 1, &data, &size), 0);
    EXPECT_EQ(size, 100000);
    EXPECT_EQ(std::string(static_cast<char *>(data), size), bytes);
    static_cast<char *>(data)[size] = 0;  // the spare byte is there
    FreeMemory(data);

    // An adapter without a size: read to the end however long.
    fakeadapter sizeless{"sizeless", bytes + bytes + bytes};
    sizeless.hassize = false;
    test::UseAdapters({&sizeless});
    ASSERT_EQ(LoadFileToMemory("fake:q", nullptr, nullptr, 1, 1, &data, &size), 0);
    EXPECT_EQ(size, 300000);
    EXPECT_EQ(std::string(static_cast<char *>(data), size), sizeless.content);
    static_cast<char *>(data)[size] = 0;
    FreeMemory(data);
    // The fourth argument is 0 here and 1 above: without it the installed adapter is not used, and
    // "fake:q" is no file on disk.
    EXPECT_EQ(LoadFileToMemory("fake:q", nullptr, nullptr, 0, 0, &data, &size), ERR_READFILE);

    // An empty file loads as an empty buffer.
    std::string empty = dir / "empty";
    test::WriteFile(empty, "");
    ASSERT_EQ(LoadFileToMemory(empty.c_str(), nullptr, nullptr, 0, 0, &data, &size), 0);
    EXPECT_EQ(size, 0);
    FreeMemory(data);
}

TEST_F(WholeFileTest, TemporaryLookAlikesKeepTheExtension) {
    struct modelcase {
        std::string model;
        std::string ending;
    };
    // The ending is taken from the last name in the path. For a virtual name that is the part
    // between '*' and '?', so "/h" does not count; a dot in a folder such as "dir.d" gives no
    // ending, and of "tar.gz" just ".gz" is kept.
    const modelcase models[] = {
        {":::chunk0:1*art/pic.png?/h", ".png"},
        {"/some/dir/photo.jpeg", ".jpeg"},
        {"/some/dir.d/noext", ""},
        {"archive.tar.gz", ".gz"},
    };
    for (const modelcase &c : models) {
        SCOPED_TRACE(c.model);
        char name[PATH_MAX];
        ASSERT_EQ(MakeTempFileNameLike(name, sizeof name, c.model.c_str()), 1);
        std::string made = name;
        EXPECT_TRUE(test::FileExists(made));
        EXPECT_EQ(made.substr(made.size() - c.ending.size()), c.ending);
        std::string file = made.substr(made.rfind('/') + 1);
        EXPECT_EQ(file.substr(0, 10), "quarvelle.");
        // Ten characters of prefix and six more come before the ending: for "photo.jpeg" that is
        // 16 + 5 = 21.
        EXPECT_EQ(file.size(), 16 + c.ending.size());
        // The call creates the file as well as naming it, so the test has to remove it.
        unlink(name);
    }
}

}  // namespace
}  // namespace qv
