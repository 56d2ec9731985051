// Blocks and files: ReadMem and WriteMem on streams of the stream layer, and blocks over virtual string
// files that grow, shrink or go away while the block lives.
#include <cstring>
#include <map>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "system/streams/stream.h"
#include "system/streams/virtualfile.h"
#include "tests/system/memblock/memblocktest.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using namespace memblocktest;
using namespace std::string_literals;

// The open files that the test lookup knows, by number, in place of the dos library's.
std::map<int, memblockfileinfo> OpenFiles;

int FindTestFile(const qvidinfo *id, memblockfileinfo *out) {
    auto it = OpenFiles.find(id->number);
    if (id->handle || it == OpenFiles.end()) return ERR_FINDFILE;
    *out = it->second;
    return 0;
}

class MemFilesTest : public MemBlockTest {
  protected:
    void SetUp() override {
        MemBlockTest::SetUp();
        SetMemBlockFileLookup(FindTestFile);
    }
    void TearDown() override {
        for (auto &[number, file] : OpenFiles)
            CloseFileStream(file.stream);
        OpenFiles.clear();
        SetMemBlockFileLookup(nullptr);
        MemBlockTest::TearDown();
    }

    void Open(int number, const std::string &name, uint32_t flags, int32_t mode, int unbuffered = 0) {
        streaminfo *stream = OpenFileStream(name.c_str(), flags, nullptr);
        ASSERT_NE(stream, nullptr) << name;
        OpenFiles[number] = {stream, mode, unbuffered};
    }
    void Close(int number) {
        CloseFileStream(OpenFiles[number].stream);
        OpenFiles.erase(number);
    }

    test::TempDir dir;
};

TEST_F(MemFilesTest, ReadMemAndWriteMemMoveBytesThroughStreams) {
    test::WriteFile(dir / "in.bin", "0123456789");
    Block(1, "..........");
    Open(1, dir / "in.bin", STREAM_READ, MEMFILE_MODE_READ);
    ASSERT_EQ(Call("ReadMem", {1, 1, 4, 3}), 0);
    EXPECT_EQ(Bytes(1), "...0123...");
    ASSERT_EQ(Call("ReadMem", {1, 1, 2}), 0);  // the stream goes on where it was
    EXPECT_EQ(Bytes(1), "45.0123...");
    EXPECT_EQ(Call("ReadMem", {1, 1, 5, 5}), ERR_READ);  // four bytes are left, and they are read
    EXPECT_EQ(Bytes(1), "45.016789.");
    EXPECT_EQ(Call("WriteMem", {1, 1, 1}), ERR_READONLY);

    for (int unbuffered : {0, 1}) {
        std::string name = dir / ("out" + std::to_string(unbuffered));
        Open(2, name, STREAM_WRITE, MEMFILE_MODE_WRITE, unbuffered);
        ASSERT_EQ(Call("WriteMem", {2, 1, 6, 2}), 0);
        ASSERT_EQ(Call("WriteMem", {2, 1, 2}), 0);
        EXPECT_EQ(Call("ReadMem", {2, 1, 1}), ERR_WRITEONLY);
        Close(2);
        EXPECT_EQ(test::ReadFile(name), ".0167845") << name;
    }
}

TEST_F(MemFilesTest, FilesAndBlocksAreCheckedInTheirOrder) {
    Block(1, "abcd");
    Open(1, dir / "f", STREAM_READWRITE, MEMFILE_MODE_READWRITE);
    struct row {
        const char *command;
        std::vector<value> args;
        int error;
    };
    for (const row &r : std::vector<row>{
             {"ReadMem", {9, 9, 0}, 0},  // a count below 1 does nothing
             {"ReadMem", {1, 1, 1, -1}, ERR_WRONGUSAGE},
             {"ReadMem", {9, 9, 1}, ERR_FINDFILE},  // the file first
             {"ReadMem", {1, 9, 1}, ERR_FINDMEMBLK},
             {"ReadMem", {1, 1, 5}, ERR_MEMRANGE},
             {"ReadMem", {1, 1, 1, 0x7fffffff}, ERR_MEMRANGE},
             {"WriteMem", {9, 9, 1}, ERR_FINDMEMBLK},  // the block first
             {"WriteMem", {9, 1, 1}, ERR_FINDFILE},
             {"WriteMem", {1, 1, 0x7fffffff, 1}, ERR_MEMRANGE},
         }) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(Call(r.command, r.args), r.error);
    }
    EXPECT_EQ(test::ReadFile(dir / "f"), "");
    EXPECT_EQ(Bytes(1), "abcd");

    // Until the dos library installs its lookup no file is open.
    SetMemBlockFileLookup(nullptr);
    EXPECT_EQ(Call("ReadMem", {5, 1, 1}), ERR_FINDFILE);
    EXPECT_NE(Message(ERR_FINDFILE).find('5'), std::string::npos) << Message(ERR_FINDFILE);
    EXPECT_EQ(Call("WriteMem", {value::Pointer(this), 1, 1}), ERR_FINDARRAY);
}

// A virtual string file as the dos library keeps it: its record, and a registry key that holds it as a
// light userdata, named in its ":::chunkS" name.
class BlockOverVirtualFileTest : public MemFilesTest {
  protected:
    void SetUp() override {
        MemFilesTest::SetUp();
        UseRegistryVirtualFiles(vm, [](const memfileinfo *f) { return f == LiveFile ? 1 : 0; });
    }
    void TearDown() override {
        UseRegistryVirtualFiles(nullptr, nullptr);
        MemFilesTest::TearDown();
        FreeMemory(file.data);
        LiveFile = nullptr;
    }

    // Defines the file with bytes; a writable file owns a copy, another shares the bytes of text.
    std::string Define(const std::string &bytes, int writable) {
        file = {};
        file.writable = writable;
        file.data = static_cast<uint8_t *>(AllocateMemory(bytes.size() + 1, 1));
        std::memcpy(file.data, bytes.data(), bytes.size());
        file.length = file.capacity = static_cast<int64_t>(bytes.size());
        file.name = const_cast<char *>("v.bin");
        PushLightUserData(vm, &file);
        SetTableIndexRaw(vm, VM_REGISTRY_INDEX, REFERENCE);
        LiveFile = &file;
        return ":::chunkS" + std::to_string(REFERENCE) + ":0*v.bin?unused";
    }

    static constexpr int REFERENCE = 77;
    static inline const memfileinfo *LiveFile = nullptr;
    memfileinfo file{};
};

TEST_F(BlockOverVirtualFileTest, BlocksFollowTheirFile) {
    std::string name = Define("hello", 1);
    ASSERT_EQ(Call("AllocMemFromVirtualFile", {1, name}), 0);
    EXPECT_EQ(Bytes(1), "hello");
    ASSERT_EQ(Call("Poke", {1, 0, 'j', BYTE}), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(file.data), 5), "jello");
    EXPECT_EQ(Call("Poke", {1, 5, 0, BYTE}), ERR_MEMRANGE);

    // Writing through a stream grows the file into a new buffer, which the block then uses; the old
    // buffer is freed, and the sanitizer would report any later touch of it.
    Open(1, name, STREAM_READWRITE, MEMFILE_MODE_READWRITE);
    ASSERT_EQ(SeekFileStream(OpenFiles[1].stream, 0, 2), 0);
    ASSERT_EQ(Call("WriteMem", {1, 1, 5}), 0);  // the block writes itself to its own file's end
    EXPECT_EQ(Bytes(1), "jellojello");
    ASSERT_EQ(Call("Poke", {1, 9, 'y', BYTE}), 0);
    EXPECT_EQ(Bytes(1, 5), "jelly");
    // Reading the file into itself.
    ASSERT_EQ(SeekFileStream(OpenFiles[1].stream, 5, 1), 10);
    ASSERT_EQ(Call("ReadMem", {1, 1, 5, 0}), 0);
    EXPECT_EQ(Bytes(1), "jellyjelly");

    // An empty file gives a block that refuses every access instead of one of unknown size.
    file.length = 0;
    EXPECT_EQ(Call("Peek", {1, 0, BYTE}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Poke", {1, 0, 1, BYTE}), ERR_MEMRANGE);

    // Undefined: the block stays but may not be used, and frees nothing of the file's when freed.
    file.length = 10;
    LiveFile = nullptr;
    EXPECT_EQ(Call("Peek", {1, 0, BYTE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetMemPointer", {1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("FreeMem", {1}), 0);
}

TEST_F(BlockOverVirtualFileTest, FilesThatShareAScriptStringCannotBeChanged) {
    std::string name = Define("const", 0);
    ASSERT_EQ(Call("AllocMemFromVirtualFile", {1, name}), 0);
    EXPECT_EQ(Bytes(1), "const");
    EXPECT_EQ(One("Peek", {1, 1, STRING}), value("onst"));
    Block(2, "xxxxx");
    test::WriteFile(dir / "in", "abc");
    Open(1, dir / "in", STREAM_READ, MEMFILE_MODE_READ);
    for (const auto &[command, args] : std::vector<std::pair<const char *, std::vector<value>>>{
             {"Poke", {1, 0, 1, BYTE}},
             {"FillMem", {1, 0, 1}},
             {"CopyMem", {2, 1, 1}},
             {"TableToMem", {value::Array({1}), 1, BYTE}},
             {"ReadMem", {1, 1, 1}},
         }) {
        EXPECT_EQ(Call(command, args), ERR_READONLY) << command;
    }
    EXPECT_EQ(Bytes(1), "const");
    ASSERT_EQ(Call("CopyMem", {1, 2, 5}), 0);  // reading is fine
    EXPECT_EQ(Bytes(2), "const");
}

TEST_F(BlockOverVirtualFileTest, OnlyLiveVirtualStringFilesMakeBlocks) {
    std::string name = Define("data", 1);
    for (const std::string &bad :
         {":::chunkS78:0*v.bin?unused"s, ":::chunk0:4*v.bin?/etc/hostname"s, "v.bin"s, ""s}) {
        EXPECT_EQ(Call("AllocMemFromVirtualFile", {1, bad}), ERR_WRONGUSAGE) << bad;
    }
    value id = One("AllocMemFromVirtualFile", {value::Nil(), name});
    EXPECT_EQ(id.type, VT_LIGHTUSERDATA);
    EXPECT_EQ(Bytes(id), "data");
}

}  // namespace
}  // namespace qv
