// The qvasm command: exit status, error lines on standard error, a listing that reads back, and chunk files
// that an independent reader (chunkfmt.py) accepts field for field.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/testfiles.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace qv {
namespace {

struct run {
    int status;
    std::string out, err;
};

class QvasmTool : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvasm_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    run Run(const std::string &args, const std::string &command = QVASM_PATH) {
        const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
        int rc = std::system((command + " " + args + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testfiles::ReadFileString(out),
                testfiles::ReadFileString(err)};
    }
    // The independent chunk reader, on Debian's Python.
    run Oracle(const std::string &args) {
        return Run(args, "/usr/bin/python3 " QV_SOURCE_DIR "/tests/tools/qvasm/chunkfmt.py");
    }
    std::string dir_;
};

TEST_F(QvasmTool, ListsCheckedTextAndReportsErrors) {
    const std::string good = Write("good.qvs", "loop: JMP loop\nRETURN 0 1 0\n");
    run r = Run(good);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    asmfunction listed, original;
    asmerror e;
    ASSERT_EQ(ParseAsm(r.out, listed, e), 0) << e.message;
    ASSERT_EQ(ParseAsm(testfiles::ReadFileString(good), original, e), 0);
    EXPECT_TRUE(listed == original);

    r = Run("-c " + good);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    const std::string bad = Write("bad.qvs", "RETURN 0 1 0\nFOO 1\n");
    r = Run(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bad + ":2: unknown operation 'FOO'\n");

    EXPECT_EQ(Run("-c < " + bad + " -").status, 1);
    EXPECT_EQ(Run(dir_ + "/missing.qvs").status, 2);
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("-x " + good).status, 2);
}

// Every kind of field: a source repeated by a nested function (written as none), another source, a
// grandchild inheriting it, parameters, a vararg flag, upvalue and local names, lines, all constant tags.
constexpr const char *CHUNK_SAMPLE = R"(.source "@w.qvs"
.line 3
        LOADCONST 0 "a\x00b"
        LOADCONST 1 #-0.5
        .const nil
        CLOSURE 2 same
        CLOSURE 3 other
        RETURN 0 1 0
.function same
    .source "@w.qvs"
    .params 2
    .vararg
    .upval u reg 1
    .local x 0 1
        GETUPVALUE 2 0 0
        RETURN 0 1 0
.end
.function other
    .source "@other.qvs"
    .linedefined 7
    .function inner
        .linedefined 8
        RETURN 0 1 0
    .end
        RETURN 0 1 0
.end
)";

TEST_F(QvasmTool, WritesChunksThatAnIndependentReaderAccepts) {
    const std::string in = Write("w.qvs", CHUNK_SAMPLE), out = dir_ + "/w.qvb";
    run r = Run("-o " + out + " " + in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string chunk = testfiles::ReadFileString(out);
    // Little-endian, 4-byte ints, 8-byte size fields, 4-byte instructions, 6/8/9/9-bit fields, 8-byte
    // numbers, then the test number's bits.
    EXPECT_EQ(chunk.substr(0, 21), std::string("\x1bQVB\x01\x04\x08\x04\x06\x08\x09\x09\x08"
                                               "\xb6\x09\x93\x68\xe7\xf5\x7d\x41",
                                               21));
    asmfunction tree;
    asmerror e;
    ASSERT_EQ(ParseAsm(CHUNK_SAMPLE, tree, e), 0) << e.message;
    EXPECT_EQ(chunk, WriteChunk(tree));
    EXPECT_EQ(Run("-o - " + in).out, chunk);

    r = Oracle("summary " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "function source='@w.qvs' line=0 up=0 params=0 vararg=0 maxstack=4 lines=[3, 3, 3, 3, 3, 3] "
              "locals=[] upnames=[] constants=['a\\x00b', -0.5, tag0] "
              "code=[00000001, 01000041, 02000029, 00008000, 03000069, 00008022]\n"
              "  function source=none line=0 up=1 params=2 vararg=1 maxstack=3 lines=[] locals=['x' 0 1] "
              "upnames=['u'] constants=[] code=[02000004, 00008022]\n"
              "  function source='@other.qvs' line=7 up=0 params=0 vararg=0 maxstack=1 lines=[] locals=[] "
              "upnames=[] constants=[] code=[00008022]\n"
              "    function source=none line=8 up=0 params=0 vararg=0 maxstack=1 lines=[] locals=[] "
              "upnames=[] constants=[] code=[00008022]\n");

    EXPECT_EQ(Run("-o " + dir_ + "/missing/w.qvb " + in).status, 2);
    EXPECT_EQ(Run(in + " -o").status, 2);
    EXPECT_EQ(Run("-o " + out + " -o " + out + " " + in).status, 2);
}

// -d reads a chunk: its listing assembles to the same bytes, a twin in the other byte order with 4-byte
// size fields (from the independent writer) lists the same, and a file that is no chunk is an error.
TEST_F(QvasmTool, DisassemblesChunksBackIntoTheirText) {
    const std::string in = Write("w.qvs", CHUNK_SAMPLE), chunk = dir_ + "/w.qvb";
    ASSERT_EQ(Run("-o " + chunk + " " + in).status, 0);
    run r = Run("-d " + chunk);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string listing = Write("listing.qvs", r.out);
    EXPECT_EQ(Run("-o - " + listing).out, testfiles::ReadFileString(chunk));

    const std::string twin = dir_ + "/twin.qvb";
    ASSERT_EQ(Oracle("convert " + chunk + " " + twin + " 0 4").status, 0);
    ASSERT_NE(testfiles::ReadFileString(twin), testfiles::ReadFileString(chunk));
    EXPECT_EQ(Run("-d " + twin).out, r.out);
    EXPECT_EQ(Run("-d -o - " + twin).out, testfiles::ReadFileString(chunk));
    EXPECT_EQ(Run("-d -c - < " + twin).out, "");

    r = Run("-d " + in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, in + ": byte 0: not a chunk: bad signature\n");
    const std::string cut = Write("cut.qvb", testfiles::ReadFileString(chunk).substr(0, 38));
    EXPECT_EQ(Run("-d " + cut).err, cut + ": byte 36: the chunk ends inside the line defined\n");
}

TEST(WriteChunk, WritesRecordsWithoutNamesAndOtherTagsAsTheyAre) {
    asmfunction f;
    f.code = {0x8022};
    f.upvaluecount = 1;
    f.upvalnames = {std::nullopt};
    f.locals = {{std::nullopt, 0, 1}};
    asmconstant k;
    k.type = 7;
    k.number = 1;
    f.constants = {k};
    const std::string chunk = WriteChunk(f);
    const std::string record = chunk.substr(21);
    // source none, line 0, 4 bytes, no lines, one local (none, 0, 1), one upvalue name (none), one constant
    // (tag 7 alone), no nested functions, one instruction.
    std::string expected(8, '\0');
    expected += std::string("\0\0\0\0\x01\0\0\0", 8) + std::string(4, '\0');
    expected += std::string("\x01\0\0\0", 4) + std::string(8, '\0') + std::string("\0\0\0\0\x01\0\0\0", 8);
    expected += std::string("\x01\0\0\0", 4) + std::string(8, '\0');
    expected += std::string("\x01\0\0\0\x07", 5) + std::string(4, '\0');
    expected += std::string("\x01\0\0\0\x22\x80\0\0", 8);
    EXPECT_EQ(record, expected);
}

}  // namespace
}  // namespace qv
