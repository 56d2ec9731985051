/*
 * Tests the stream layer through its public calls over each kind of source: a caller's memory
 * block, a growable virtual file, files and ranges of files on disk, and fake adapters. The name
 * and the flags passed to OpenFileStream choose the source, and the same read, write, seek and
 * examine calls then work on the result. Memory blocks, virtual files and adapters are reached
 * through global hooks or descriptors, so the fixtures install these before a test and remove them
 * afterwards. Many tests run a table of cases on one open stream, where each row starts at the
 * position the row before it left.
 */
#include "system/streams/stream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "system/os/fileinfo.h"
#include "system/streams/fileadapter.h"
#include "tests/system/streams/fakeadapter.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::fakeadapter;
using test::UseAdapters;

// Reads from the current position, not from the start. A short read is kept and the loop goes on;
// only a read of zero bytes ends it.
std::string ReadAll(streaminfo *s) {
    std::string out;
    char buffer[1000];
    uint32_t n;
    while ((n = ReadStreamBytes(s, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    return out;
}

// ---- Memory streams ----

TEST(MemoryStream, ReadsTheBlockAndIsNeverWritten) {
    const char data[] = "0123456789";
    memfiledescinfo desc;
    // The descriptor itself is passed as the file name through a cast. The length of 10 leaves out
    // the literal's closing zero.
    MakeMemoryFileName(&desc, data, 10);
    const char *name = reinterpret_cast<const char *>(&desc);
    EXPECT_EQ(OpenFileStream(name, STREAM_WRITE, nullptr), nullptr);
    EXPECT_EQ(OpenFileStream(name, STREAM_READWRITE, nullptr), nullptr);
    streaminfo *s = OpenFileStream(name, STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetStreamSize(s), 10);
    EXPECT_EQ(GetStreamAdapterName(s), nullptr);

    struct seekcase {
        int64_t offset;
        int mode;
        int64_t position;
    };
    // Mode 0 counts from the current position, 1 from the start and 2 from the end, and results
    // are clamped to the block. The positions run 4, 4, 0, 10, 7, 5, 0: from 10, three before the
    // end is 7, and two less is 5.
    const seekcase seeks[] = {{4, 1, 4},  {0, 0, 4},  {-10, 1, 0},      {99, 1, 10},
                              {-3, 2, 7}, {-2, 0, 5}, {INT64_MIN, 0, 0}};
    int64_t previous = 0;
    for (const seekcase &c : seeks) {
        // A seek returns the position before it, so each row's outcome is checked by the seek of
        // the next row.
        EXPECT_EQ(SeekFileStream(s, c.offset, c.mode), previous);
        previous = c.position;
    }
    // Moves nothing; it checks where the last row of the table ended.
    EXPECT_EQ(SeekFileStream(s, 0, 0), 0);
    EXPECT_EQ(ReadAll(s), "0123456789");
    EXPECT_EQ(IsStreamEof(s), 1);
    EXPECT_EQ(ReadStreamChar(s), -1);

    // The block is the caller's: writing must neither change it nor try to grow it.
    SeekFileStream(s, 0, 1);
    EXPECT_EQ(WriteStreamBytes(s, "xy", 2), 0u);
    EXPECT_EQ(WriteStreamChar(s, 'x'), 0);
    EXPECT_STREQ(data, "0123456789");

    examineinfo info;
    ASSERT_EQ(ExamineFileStream(s, &info), 1);
    EXPECT_EQ(info.size, 10);
    EXPECT_EQ(info.flags, 15u);
    EXPECT_STREQ(info.name, "Unnamed");
    EXPECT_EQ(info.type, 0u);
    // A memory block has no dates, so the time at which the runtime started stands in for them.
    datetimeinfo start;
    GetRuntimeStartDate(&start);
    int64_t t = 0;
    TimeFromDate(&start, &t, 0);
    EXPECT_EQ(info.modifytime, t);
    EXPECT_EQ(CloseFileStream(s), 1);
}

// A writable virtual string file behind ":::chunkS7".
memfileinfo *VirtualFile = nullptr;
// Looks at VirtualFile on every call, so a test can make the file undefined by setting the pointer
// to null. The 7 is the number after "S" in the chunk name.
memfileinfo *FindVirtual(int reference) {
    return reference == 7 ? VirtualFile : nullptr;
}

class VirtualFileTest : public ::testing::Test {
  protected:
    memfileinfo file{};
    // "S" and a reference take the place of the offset in a chunk name. The size of 0 sets no
    // limit, since the length comes from the file record.
    const char *name = ":::chunkS7:0*notes.txt?unused";
    void SetUp() override {
        file.writable = 1;
        file.name = const_cast<char *>("notes.txt");
        file.stringref = file.nameref = -1;
        VirtualFile = &file;
        SetVirtualFileLookup(FindVirtual);
    }
    void TearDown() override {
        SetVirtualFileLookup(nullptr);
        // The stream may have moved the block while growing it, so the current pointer is freed
        // and not the one first allocated.
        FreeMemory(file.data);
    }
    // The capacity must be at least the length of the content. An older block is not freed here,
    // so a caller that has one must free it first.
    void Give(int64_t capacity, const std::string &content) {
        file.data = static_cast<uint8_t *>(AllocateMemory(capacity, 1));
        file.capacity = capacity;
        std::memcpy(file.data, content.data(), content.size());
        file.length = static_cast<int64_t>(content.size());
    }
};

TEST_F(VirtualFileTest, WritesGrowInWholeStepsOf64KiB) {
    struct growcase {
        int64_t capacity;
        int64_t length;
        int64_t position;
        uint32_t count;
        int64_t grown;
    };
    // The capacity changes only when a write ends past it. 70000 bytes need two steps, 131072;
    // 200000 need four, since three make only 196608. A write that ends exactly at the capacity,
    // as 10 + 90 does at 100, leaves even an odd capacity alone.
    const growcase cases[] = {
        {65536, 0, 0, 70000, 131072},     {65536, 0, 0, 200000, 262144}, {65536, 0, 0, 65536, 65536},
        {65536, 65536, 65536, 1, 131072}, {0, 0, 0, 1, 65536},           {100, 50, 10, 90, 100},
        {65536, 0, 0, 131072, 131072},
    };
    for (const growcase &c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + "+" + std::to_string(c.count));
        std::string before = test::SampleBytes(static_cast<size_t>(c.length));
        FreeMemory(file.data);
        file.data = nullptr;
        file.capacity = file.length = 0;
        if (c.capacity) Give(c.capacity, before);
        streaminfo *s = OpenFileStream(name, STREAM_READWRITE, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SeekFileStream(s, c.position, 1), 0);
        std::string written = test::SampleBytes(c.count, 9);
        EXPECT_EQ(WriteStreamBytes(s, written.data(), c.count), c.count);
        EXPECT_EQ(file.capacity, c.grown);
        int64_t end = c.position + c.count;
        // A write that ends inside the old content must not shorten the file.
        EXPECT_EQ(file.length, end > c.length ? end : c.length);
        std::string expected = before.substr(0, c.position) + written;
        if (end < c.length) expected += before.substr(end);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(file.data), file.length), expected);
        EXPECT_EQ(CloseFileStream(s), 1);  // not owned: the file stays
    }
}

TEST_F(VirtualFileTest, OpensOnlyWhileDefinedAndWritableForWriting) {
    // The content is 11 bytes in a block of 16, so reading must stop at the length and not at the
    // capacity.
    Give(16, "old content");
    streaminfo *s = OpenFileStream(name, STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(s), "old content");
    CloseFileStream(s);

    // Writing replaces the content, as it does for files.
    s = OpenFileStream(name, STREAM_WRITE, nullptr);
    ASSERT_NE(s, nullptr);
    WriteStreamString(s, "new");
    CloseFileStream(s);
    // The string is built from the file's length, so bytes left over from the longer old content
    // would show up here.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(file.data), file.length), "new");

    file.writable = 0;
    EXPECT_EQ(OpenFileStream(name, STREAM_WRITE, nullptr), nullptr);
    EXPECT_EQ(OpenFileStream(name, STREAM_READWRITE, nullptr), nullptr);
    EXPECT_NE(s = OpenFileStream(name, STREAM_READ, nullptr), nullptr);
    CloseFileStream(s);
    // The record still exists, but the lookup now answers null, as it would for a reference that
    // is no longer defined.
    VirtualFile = nullptr;  // undefined: its old name no longer opens
    EXPECT_EQ(OpenFileStream(name, STREAM_READ, nullptr), nullptr);
}

// ---- Integers ----

TEST(StreamValues, RoundTripAndMissingBytesReadAsOnes) {
    // Starts with no block at all: the first write allocates it, and the test frees it at the end.
    memfileinfo file{};
    file.writable = 1;
    file.name = const_cast<char *>("v");
    VirtualFile = &file;
    SetVirtualFileLookup(FindVirtual);
    streaminfo *s = OpenFileStream(":::chunkS7:0*v?unused", STREAM_READWRITE, nullptr);
    ASSERT_NE(s, nullptr);
    // The values have their top bit set and their bytes differ, so both a wrong byte order and a
    // lost sign show when they are read back.
    WriteStreamBE32(s, 0x81020304);
    WriteStreamLE32(s, 0x81020304);
    WriteStreamBE16(s, 0xFFFE);
    WriteStreamLE16(s, 0x8001);
    WriteStreamBE16(s, 0xABCD);
    EXPECT_EQ(file.length, 14);
    EXPECT_EQ(std::memcmp(file.data, "\x81\x02\x03\x04\x04\x03\x02\x81\xFF\xFE\x01\x80\xAB\xCD", 14), 0);
    SeekFileStream(s, 0, 1);
    EXPECT_EQ(ReadStreamBE32(s), static_cast<int32_t>(0x81020304));
    EXPECT_EQ(ReadStreamLE32(s), static_cast<int32_t>(0x81020304));
    EXPECT_EQ(ReadStreamBE16(s), -2);
    // 0x8001 taken as a signed 16-bit value is 1 - 32768 = -32767.
    EXPECT_EQ(ReadStreamLE16(s), -32767);
    EXPECT_EQ(ReadStreamBE16Unsigned(s), 0xABCD);
    EXPECT_EQ(ReadStreamBE32(s), -1);  // wholly past the end

    // One byte 0x42 left.
    struct partialcase {
        // One pointer type serves both widths; the 32-bit readers are wrapped in lambdas that cast
        // their result to int.
        int (*read)(streaminfo *);
        int expected;
    };
    // Little-endian reads keep the byte that is there and fill the rest with ones: 0x42 becomes
    // 0xFF42, which is -190 when signed. Big-endian reads give all ones as soon as any byte is
    // missing, so the 0x42 is lost.
    const partialcase partial[] = {
        {ReadStreamBE16, -1},
        {ReadStreamLE16, static_cast<int16_t>(0xFF42)},
        {ReadStreamBE16Unsigned, 0xFFFF},
        {[](streaminfo *t) { return static_cast<int>(ReadStreamLE32(t)); }, static_cast<int32_t>(0xFFFFFF42)},
        {[](streaminfo *t) { return static_cast<int>(ReadStreamBE32(t)); }, -1},
    };
    for (const partialcase &c : partial) {
        // Overwrites the last byte and steps back onto it. The length does not change, so each
        // reader starts with exactly one byte left.
        SeekFileStream(s, -1, 2);
        EXPECT_EQ(WriteStreamChar(s, 0x42), 1);
        SeekFileStream(s, -1, 2);
        EXPECT_EQ(c.read(s), c.expected);
    }
    CloseFileStream(s);
    SetVirtualFileLookup(nullptr);
    FreeMemory(file.data);
}

// ---- OS streams ----

TEST(OSStream, ChunkNamesReadTheirWindowAndPlainNamesTheirFile) {
    test::TempDir dir;
    std::string host = dir / "host.bin";
    std::string bytes = test::SampleBytes(5000);
    test::WriteFile(host, bytes);
    // The window covers bytes 1000 to 3999 of the host file, and positions in the stream count
    // from its beginning.
    std::string name = ":::chunk1000:3000*inner.dat?" + host;
    streaminfo *s = OpenFileStream(name.c_str(), STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetStreamSize(s), 3000);
    // 3500 lies beyond the window though not beyond the host file, so the position must stop at
    // 3000.
    EXPECT_EQ(SeekFileStream(s, 3500, 1), 0);
    EXPECT_EQ(SeekFileStream(s, 0, 0), 3000);
    EXPECT_EQ(IsStreamEof(s), 1);
    SeekFileStream(s, -100, 2);
    // One hundred bytes before the window's end is position 2900, which is host byte 3900.
    EXPECT_EQ(ReadAll(s), bytes.substr(3900, 100));
    examineinfo info;
    EXPECT_EQ(ExamineFileStream(s, &info), 1);
    EXPECT_EQ(info.size, 3000);
    CloseFileStream(s);

    // Without "?" and a host path there is no file to take the range from, so the open fails.
    EXPECT_EQ(OpenFileStream(":::chunk1000:3000*inner.dat", STREAM_READ, nullptr), nullptr);
    std::string out = dir / "out.bin";
    s = OpenFileStream(out.c_str(), STREAM_WRITE, nullptr);
    ASSERT_NE(s, nullptr);
    WriteStreamString(s, "abc");
    EXPECT_EQ(WriteStreamChar(s, 'd'), 1);
    EXPECT_EQ(FlushFileStream(s), 1);
    EXPECT_EQ(CloseFileStream(s), 1);
    EXPECT_EQ(test::ReadFile(out), "abcd");
    // A list that admits only some plug-in leaves out the built-in file layer.
    EXPECT_EQ(OpenFileStream(out.c_str(), STREAM_READ, "someplugin"), nullptr);
    EXPECT_EQ(OpenFileStream(out.c_str(), STREAM_READ, "xinbuilt|inbuilt"), nullptr);  // first hit counts
    EXPECT_NE(s = OpenFileStream(out.c_str(), STREAM_READ, "someplugin|inbuilt"), nullptr);
    CloseFileStream(s);
}

// The names in folder, sorted.
std::vector<std::string> FolderNames(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The id of a process that has ended.
pid_t EndedProcess() {
    pid_t child = fork();
    // Leaves with _exit so that the child runs none of the exit handlers or buffered output it
    // inherited from the test program.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child still holds its process id and would look like a
    // running process.
    waitpid(child, nullptr, 0);
    return child;
}

TEST(OSStream, ReplacedFileKeepsItsOldContentsUntilTheCloseAndWhenDiscarded) {
    test::TempDir dir;
    std::string target = dir / "picture.png";
    test::WriteFile(target, "old picture");
    // An unusual mode, so that a replacement made with default permissions would be noticed below.
    chmod(target.c_str(), 0640);
    // Left by writers that were killed: one whose process has ended goes, one of a running one stays.
    std::string stale = dir / (".picture.png.~qv" + std::to_string(EndedProcess()) + "-0");
    // The parent process is one that is running and is not this one.
    std::string running = dir / (".picture.png.~qv" + std::to_string(getppid()) + "-0");
    // Belongs to another target, so opening "picture.png" must leave it alone whether its process
    // is running or not.
    std::string other = dir / ".other.png.~qv1-0";
    for (const std::string &p : {stale, running, other})
        test::WriteFile(p, "half");

    streaminfo *s = OpenFileStream(target.c_str(), STREAM_WRITE | STREAM_REPLACE, nullptr);
    ASSERT_NE(s, nullptr);
    WriteStreamString(s, "new picture, longer");
    // Pushes the new bytes out first, so the next check shows that they went to another file and
    // not merely that they were still buffered.
    EXPECT_EQ(FlushFileStream(s), 1);
    EXPECT_EQ(test::ReadFile(target), "old picture");  // a stop here would leave the old file whole
    // The four are the target, the new temporary file, the one of the running process and the one
    // of the other target.
    EXPECT_EQ(FolderNames(dir.Path()).size(), 4u);  // the stale one gone, the new one beside the target
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(CloseFileStream(s), 1);
    EXPECT_EQ(test::ReadFile(target), "new picture, longer");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replacement keeps the old file's permissions
    EXPECT_EQ(FolderNames(dir.Path()),
              (std::vector<std::string>{".other.png.~qv1-0", std::filesystem::path(running).filename(),
                                        "picture.png"}));

    s = OpenFileStream(target.c_str(), STREAM_WRITE | STREAM_REPLACE, nullptr);
    ASSERT_NE(s, nullptr);
    WriteStreamString(s, "broken");
    // Takes the place of the close: the temporary file goes and the target is not touched, which
    // leaves three names.
    DiscardFileStream(s);
    EXPECT_EQ(test::ReadFile(target), "new picture, longer");
    EXPECT_EQ(FolderNames(dir.Path()).size(), 3u);

    // A link is replaced through; a new file is made with the usual permissions.
    std::string linked = dir / "linked.bin", link = dir / "link.bin", fresh = dir / "fresh.bin";
    test::WriteFile(linked, "old");
    // A relative link is resolved from the folder it lies in, so "linked.bin" is found wherever
    // the test runs.
    ASSERT_EQ(symlink("linked.bin", link.c_str()), 0);
    for (const std::string &p : {link, fresh}) {
        s = OpenFileStream(p.c_str(), STREAM_WRITE | STREAM_REPLACE, nullptr);
        ASSERT_NE(s, nullptr);
        WriteStreamString(s, "new");
        EXPECT_EQ(CloseFileStream(s), 1);
    }
    // The new content must land in the file the link points to. Putting the temporary file in
    // place of the link itself would leave "old" here and turn the link into a plain file.
    EXPECT_EQ(test::ReadFile(linked), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadFile(fresh), "new");
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// ---- Adapter streams ----

class AdapterTest : public ::testing::Test {
  protected:
    std::string content = test::SampleBytes(1000);
    // Initialized from content, so it has to be declared after it.
    fakeadapter plain{"plain", content};
    // The chain points at adapters that belong to the fixture or to a test's body, so it must not
    // outlast them.
    void TearDown() override { UseAdapters({}); }
};

TEST_F(AdapterTest, NoSeekStreamsMoveForwardByReadingWhenAllowed) {
    // Must be set before the open, because the adapter reports its flags only at that moment.
    plain.reportflags = ADAPTERFLAG_NOSEEK;
    UseAdapters({&plain});
    streaminfo *s = OpenFileStream("fake:x", STREAM_READ | STREAM_ADAPTERS | STREAM_SEEKEMULATION, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "plain");
    EXPECT_EQ(IsStreamNoSeek(s), 1);
    EXPECT_EQ(GetStreamFlags(s), ADAPTERFLAG_NOSEEK);
    char buffer[100];
    ASSERT_EQ(ReadStreamBytes(s, buffer, 100), 100u);

    struct seekcase {
        int64_t offset;
        int mode;
        int64_t result;
        uint64_t read;  // bytes the emulation read
        bool rewound;
        int64_t position;
    };
    // The stream stands at 100 when the table begins. Going to 300 reads and drops 200 bytes;
    // going back to 50 rewinds to 0 and reads 50; from 80, 20 back means a rewind and 60 bytes.
    // Seeks from the end fail without reading. The seek to 5000 reads the last 940 bytes and
    // fails, yet leaves the stream at 1000.
    const seekcase seeks[] = {
        {300, 1, 100, 200, false, 300},  {50, 1, 300, 50, true, 50}, {30, 0, 50, 30, false, 80},
        {-20, 0, 80, 60, true, 60},      {0, 2, -1, 0, false, 60},   {-5, 2, -1, 0, false, 60},
        {5000, 1, -1, 940, false, 1000},  // a skip past the end reads what there is and fails
    };
    for (const seekcase &c : seeks) {
        SCOPED_TRACE(std::to_string(c.offset) + " mode " + std::to_string(c.mode));
        // The position check at the end of a row also reaches the adapter, so the records are
        // cleared before the next row.
        plain.bytesread = 0;
        plain.seeks.clear();
        EXPECT_EQ(SeekFileStream(s, c.offset, c.mode), c.result);
        EXPECT_EQ(plain.bytesread, c.read);
        bool rewound = false;
        // A rewind is a seek to offset 0 in mode 1. Position queries use mode 0 and may be among
        // the recorded seeks too, so the number of seeks alone would prove nothing.
        for (auto &[offset, mode] : plain.seeks)
            rewound |= offset == 0 && mode == 1;
        EXPECT_EQ(rewound, c.rewound);
        EXPECT_EQ(SeekFileStream(s, 0, 0), c.position);
    }
    CloseFileStream(s);

    // Without the emulation flag only the position query and the rewind reach the adapter.
    s = OpenFileStream("fake:x", STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    ReadStreamBytes(s, buffer, 100);
    plain.seeks.clear();
    plain.bytesread = 0;
    // These four would need a move the adapter cannot make, so they fail before reaching it. The
    // query and the rewind that follow are passed on, and each returns the old position of 100.
    EXPECT_EQ(SeekFileStream(s, 300, 1), -1);
    EXPECT_EQ(SeekFileStream(s, 50, 1), -1);
    EXPECT_EQ(SeekFileStream(s, 10, 0), -1);
    EXPECT_EQ(SeekFileStream(s, 0, 2), -1);
    EXPECT_EQ(SeekFileStream(s, 0, 0), 100);
    EXPECT_EQ(SeekFileStream(s, 0, 1), 100);
    EXPECT_EQ(plain.seeks.size(), 2u);
    EXPECT_EQ(plain.bytesread, 0u);
    EXPECT_EQ(CloseFileStream(s), 7);  // the adapter's own result
}

TEST_F(AdapterTest, ChainSkipsWhatMayNotServe) {
    fakeadapter disabled{"disabled"}, waiting{"waiting"}, foreign{"foreign"};
    disabled.info.disabled = 1;
    waiting.info.capabilityflags[PLUGINUSE_FILEADAPTER] = ADAPTERUSE_AFTERACTIVATION;
    foreign.info.convention = 2;
    // The three that may not serve stand before the one that may, so an adapter wrongly asked
    // would record the name or serve the file itself.
    UseAdapters({&disabled, &waiting, &foreign, &plain});
    streaminfo *s = OpenFileStream("fake:a", STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "plain");
    // The fake records a name before it decides whether to take it, so an empty list proves that
    // the adapter was never called.
    EXPECT_TRUE(disabled.names.empty() && waiting.names.empty() && foreign.names.empty());
    CloseFileStream(s);

    waiting.info.activated = 1;
    // Now that it is activated it comes before "plain" in the chain, and the first adapter that
    // accepts the name serves it.
    s = OpenFileStream("fake:a", STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "waiting");
    CloseFileStream(s);

    struct listcase {
        const char *list;
        const char *served;  // NULL: nothing opens "fake:a"
    };
    // Lists that admit every plug-in give the first usable one, "waiting". The beginning of a name
    // is enough, as in "pla". "inbuilt" alone shuts the adapters out, and no file called "fake:a"
    // is there for the built-in layer to open.
    const listcase lists[] = {
        {"", "waiting"},       {"default", "waiting"}, {"plain", "plain"}, {"pla", "plain"},
        {"plugin", "waiting"}, {"inbuilt", nullptr},   {"other", nullptr}, {"inbuilt|plain", "plain"},
    };
    for (const listcase &c : lists) {
        SCOPED_TRACE(c.list);
        s = OpenFileStream("fake:a", STREAM_READ | STREAM_ADAPTERS, c.list);
        if (!c.served) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(GetStreamAdapterName(s), c.served);
        CloseFileStream(s);
    }

    // A plug-in that serves only when named is skipped by lists that do not name it.
    waiting.info.namedloader = 1;
    s = OpenFileStream("fake:a", STREAM_READ | STREAM_ADAPTERS, "plugin");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "plain");
    CloseFileStream(s);
    // The beginning of a name counts as naming the plug-in, although the wildcard above did not.
    s = OpenFileStream("fake:a", STREAM_READ | STREAM_ADAPTERS, "wait");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "waiting");
    CloseFileStream(s);
    // Without the adapter flag the chain is not asked at all.
    size_t asked = plain.names.size();
    EXPECT_EQ(OpenFileStream("fake:a", STREAM_READ, nullptr), nullptr);
    EXPECT_EQ(plain.names.size(), asked);
}

TEST_F(AdapterTest, OpenTellsModeNameAndVirtualFile) {
    fakeadapter virt{"virt"};
    virt.info.capabilityflags[PLUGINUSE_FILEADAPTER] = ADAPTERUSE_VIRTUAL;
    // "plain" comes first but does not say that it takes virtual files, so ranges and memory
    // blocks must pass it by and reach "virt".
    UseAdapters({&plain, &virt});
    // Each pair holds the stream flags and the mode the adapter should be given. The modes are
    // numbered differently from the flags, and the combination 6 opens like a plain write.
    const uint32_t modes[][2] = {{STREAM_READ, 4}, {STREAM_WRITE, 1}, {STREAM_READWRITE, 2}, {6, 1}};
    for (auto [flags, mode] : modes) {
        streaminfo *s = OpenFileStream("fake:m", flags | STREAM_ADAPTERS, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(plain.modes.back(), static_cast<int>(mode));
        EXPECT_EQ(s->openflags, flags | STREAM_ADAPTERS);
        // The closing end tag is not recorded by the fake, so the flags tag is the only one an
        // ordinary name brings.
        ASSERT_EQ(plain.tags.size(), 1u);
        EXPECT_EQ(plain.tags[0].tag, ADAPTERTAG_FLAGS);
        // The tag carries the address of the stream's own field, so what the adapter stores there
        // during the open is what GetStreamFlags later returns.
        EXPECT_EQ(plain.tags[0].value, reinterpret_cast<uintptr_t>(&s->adapterflags));
        CloseFileStream(s);
    }

    // A name already in UTF-8 reaches the adapters in ISO-8859-1.
    streaminfo *s =
        OpenFileStream("fake:caf\xC3\xA9", STREAM_READ | STREAM_ADAPTERS | STREAM_UTF8NAME, nullptr);
    ASSERT_NE(s, nullptr);
    // The two bytes C3 A9 in UTF-8 are the single byte E9 in ISO-8859-1.
    EXPECT_EQ(plain.names.back(), "fake:caf\xE9");
    CloseFileStream(s);

    // A range of a file goes only to adapters that take virtual files, by its display name and tags.
    s = OpenFileStream(":::chunk40:60*pic.png?/some/host", STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "virt");
    EXPECT_EQ(virt.names.back(), "pic.png");
    ASSERT_EQ(virt.tags.size(), 4u);
    EXPECT_EQ(virt.tags[1].tag, ADAPTERTAG_HOSTPATH);
    // The fake copies the tags but not the strings they point to, so this is read while the stream
    // is still open.
    EXPECT_STREQ(reinterpret_cast<const char *>(virt.tags[1].value), "/some/host");
    EXPECT_EQ(virt.tags[2].tag, ADAPTERTAG_OFFSET);
    EXPECT_EQ(virt.tags[2].value, 40u);
    EXPECT_EQ(virt.tags[3].tag, ADAPTERTAG_SIZE);
    EXPECT_EQ(virt.tags[3].value, 60u);
    CloseFileStream(s);

    const char block[] = "memory";
    memfiledescinfo desc;
    MakeMemoryFileName(&desc, block, 6);
    s = OpenFileStream(reinterpret_cast<const char *>(&desc), STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "virt");
    EXPECT_EQ(s->memfile, nullptr);  // the record made for the block is dropped (ASan sees a leak otherwise)
    EXPECT_EQ(virt.names.back(), "Unnamed");
    // A memory block has no offset tag: the three are flags, memory address and size.
    ASSERT_EQ(virt.tags.size(), 3u);
    EXPECT_EQ(virt.tags[1].tag, ADAPTERTAG_MEMORY);
    EXPECT_EQ(virt.tags[1].value, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(virt.tags[2].value, 6u);
    CloseFileStream(s);
}

TEST_F(AdapterTest, SizeAndExamineComeFromTheAdaptersStat) {
    UseAdapters({&plain});
    streaminfo *s = OpenFileStream("fake:s", STREAM_READ | STREAM_ADAPTERS, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetStreamSize(s), 1000);
    // Changes the answer while the stream is open: the size is asked of the adapter again and not
    // kept from the first call.
    plain.hassize = false;
    EXPECT_EQ(GetStreamSize(s), -1);
    examineinfo info;
    // An unknown size is no failure: the examination succeeds and reports -1.
    ASSERT_EQ(ExamineFileStream(s, &info), 1);
    EXPECT_EQ(info.size, -1);
    EXPECT_EQ(info.flags, FILEATTR_READ_USR);
    EXPECT_STREQ(info.name, "fake");
    EXPECT_STREQ(info.comment, "a comment");
    EXPECT_EQ(info.adapterword, 11u);
    EXPECT_EQ(info.adapterlong, 12u);
    datetimeinfo start;
    GetRuntimeStartDate(&start);
    int64_t t = 0;
    TimeFromDate(&start, &t, 0);
    EXPECT_EQ(info.modifytime, t);  // the adapter gave no dates: the preset start date stays
    EXPECT_EQ(info.accesstime, t);
    CloseFileStream(s);
}

}  // namespace
}  // namespace qv
