// The VM's chunk writer: a loaded function dumps to exactly the bytes the assembler wrote for it, a nested
// function dumps as a chunk of its own, and only script functions are dumped.
#include "kernel/vm/dump.h"

#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "tests/kernel/vm/vmtest.h"
#include "tests/support/loadasm.h"

namespace qv {
namespace {

// Every field: sources (a nested one equal to its parent's, one of its own, one inherited two levels down),
// parameters, vararg, upvalue and local names, line information, every constant tag with odd values.
constexpr const char *FULL = R"(.source "@dump.qvs"
.line 3
        LOADCONST 0 "a\x00b"
        LOADCONST 1 #-0
        LOADCONST 1 #bits:0x7ff8000000000001
        .const nil
        .const ""
        CLOSURE 2 same
        CLOSURE 3 other
        RETURN 2 3 0
.function same
    .source "@dump.qvs"
    .linedefined 3
    .params 2
    .vararg
    .upval u reg 1
    .local x 0 1
    .local "with space" 1 2
        GETUPVALUE 2 0 0
        RETURN 2 2 0
.end
.function other
    .source "=other"
    .linedefined 7
    .function inner
        .linedefined 8
    .line 8
        LOADNIL 0 0 0
    .line 9
        RETURN 0 1 0
    .end
        CLOSURE 0 inner
        RETURN 0 2 0
.end
)";

int AppendBytes(vmstateinfo *, const void *bytes, size_t n, void *data) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), n);
    return 0;
}

class DumpTest : public VmTest {
  protected:
    // Assembles and loads text; the main function stays on the stack.
    std::string Load(const char *text) {
        std::string chunk, message;
        EXPECT_EQ(AssembleChunk(text, chunk, &message), 0) << message;
        EXPECT_EQ(LoadChunkBytes(vm, chunk), 0);
        return chunk;
    }
    int Dump(int index, std::string &out) {
        out.clear();
        return DumpFunction(vm, index, AppendBytes, &out);
    }
};

TEST_F(DumpTest, WritesTheBytesItLoaded) {
    const char *texts[] = {
        FULL,
        "RETURN 0 1 0",  // no source at all
        ".maxstack 250\n.lineinfo 0\n.word 0x00008022",
        ".source \"=a\"\n.upvalues 0\n.function f\n.upvalues 2\nRETURN 0 1 0\n.end\nRETURN 0 1 0",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const std::string chunk = Load(text);
        std::string dumped;
        ASSERT_EQ(Dump(-1, dumped), 0);
        EXPECT_EQ(dumped, chunk);
        Pop(vm);
    }
}

// The loader runs arithmetic, comparisons and field accesses in forms of its own; a dump still writes the
// instructions the chunk held, in a function and in the functions nested in it.
TEST_F(DumpTest, LoadedOperandFormsDumpAsTheirOperations) {
    const char *text = R"(.maxstack 4
        ADD 0 1 2
        SUB 0 1 #1
        MUL 0 #2 1
        DIV 0 #2 #3
        EQ 1 1 2
        JMP 0
        LT 0 1 #5
        JMP 0
        LE 1 #5 2
        JMP 0
        GETTABLE 0 1 "x"
        SETTABLE 0 "y" 2
        SETTABLE 0 "y" #1
        SELF 1 0 "m"
        GETTABLE 0 1 2
        CLOSURE 3 f
        RETURN 0 1 0
.function f
.maxstack 3
        ADD 0 1 2
        LE 0 1 2
        JMP 0
        RETURN 0 1 0
.end
)";
    const std::string chunk = Load(text);
    std::string dumped;
    ASSERT_EQ(Dump(-1, dumped), 0);
    EXPECT_EQ(dumped, chunk);
}

// A nested function is written with its inherited source, so that it loads alone as it ran, and its dump
// loads back into a function that dumps the same again. One with upvalues is written too, but no chunk can
// supply them: the loader refuses it.
TEST_F(DumpTest, NestedFunctionsDumpAsChunksOfTheirOwn) {
    Load(FULL);
    ASSERT_EQ(Protect(vm, [&] { CallValue(vm, vm->top - 1, 2); }), 0);
    std::string same, other;
    ASSERT_EQ(Dump(-2, same), 0);
    ASSERT_EQ(Dump(-1, other), 0);
    EXPECT_NE(same.find("@dump.qvs"), std::string::npos);
    EXPECT_EQ(LoadChunkBytes(vm, same), ERR_BADBYTECODE);
    std::string expected, message;
    ASSERT_EQ(AssembleChunk(R"(.source "=other"
        .linedefined 7
        .function inner
            .linedefined 8
            .lineinfo 8 9
            LOADNIL 0 0 0
            RETURN 0 1 0
        .end
        CLOSURE 0 inner
        RETURN 0 2 0
    )",
                            expected, &message),
              0)
        << message;
    EXPECT_EQ(other, expected);
    ASSERT_EQ(LoadChunkBytes(vm, other), 0);
    std::string again;
    ASSERT_EQ(Dump(-1, again), 0);
    EXPECT_EQ(again, other);
}

int Native(vmstateinfo *) {
    return 0;
}

TEST_F(DumpTest, OnlyScriptFunctionsAreDumped) {
    std::string out;
    PushNative(vm, Native);
    EXPECT_EQ(Dump(-1, out), ERR_NOQVFUNC);
    PushNumber(vm, 1);
    EXPECT_EQ(Dump(-1, out), ERR_NOQVFUNC);
    EXPECT_EQ(Dump(5, out), ERR_NOQVFUNC);  // above the top: no value
    EXPECT_EQ(out, "");
}

struct failinginfo {
    size_t calls;
    size_t failat;  // the call that fails
};

int FailingWriter(vmstateinfo *, const void *, size_t, void *data) {
    auto *w = static_cast<failinginfo *>(data);
    return ++w->calls == w->failat ? ERR_WRITE : 0;
}

// A writer that fails stops the dump: its code comes back and nothing more is offered to it.
TEST_F(DumpTest, AWriterFailureEndsTheDump) {
    Load(FULL);
    failinginfo all = {0, 0};
    ASSERT_EQ(DumpFunction(vm, -1, FailingWriter, &all), 0);
    for (size_t at : {size_t{1}, size_t{2}, all.calls / 2, all.calls}) {
        failinginfo w = {0, at};
        EXPECT_EQ(DumpFunction(vm, -1, FailingWriter, &w), ERR_WRITE);
        EXPECT_EQ(w.calls, at);
    }
}

}  // namespace
}  // namespace qv
