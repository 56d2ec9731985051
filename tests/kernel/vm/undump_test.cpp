// The chunk loader: every field of a record arrives in the prototype, in either byte order and size-field
// width (twins made by an independent writer, chunkfmt.py); every header and record fault gives its code;
// truncated, mutated and lying chunks fail cleanly without large allocations.
#include "kernel/vm/undump.h"

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/function.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"
#include "tests/support/loadasm.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace qv {
namespace {

// Every kind of field, nested functions three deep with inherited and own sources.
constexpr const char *SAMPLE = R"(.source "@sample.qvs"
.line 1
        LOADCONST 0 "text"
        LOADCONST 1 #2.5
        .const nil
        .const ""
        CLOSURE 2 inner
        CLOSURE 3 other
        RETURN 0 1 0
.function inner
    .linedefined 4
    .params 1
    .vararg
    .upval total reg 1
    .local x 0 2
    .local "y z" 1 2
.line 5
        GETUPVALUE 1 0 0
        ADD 1 1 #1e300
        RETURN 1 2 0
.end
.function other
    .source "=other"
    .linedefined 9
    .function deepest
        .lineinfo 1 2 3
        LOADNIL 0 0 0
        LOADNIL 0 0 0
        RETURN 0 1 0
    .end
        RETURN 0 1 0
.end
)";

// A main function with one RETURN and nothing else. Its record starts at byte 21: source size (8), line
// (4), four bytes, then the counts at 37 (lines), 41 (locals), 45 (upvalue names), 49 (constants),
// 53 (nested), 57 (code) and the instruction at 61.
constexpr int MINIMAL_COUNT_LINES = 37, MINIMAL_COUNT_CODE = 57;

// A parse error fails the test with its line and message but does not stop it; the caller gets
// whatever was parsed.
asmfunction Parse(const char *text) {
    asmfunction f;
    asmerror e;
    EXPECT_EQ(ParseAsm(text, f, e), 0) << e.line << ": " << e.message;
    return f;
}

// The smallest function that loads. Tests change one field of it, so a failure can come only from
// that field.
asmfunction Minimal() {
    asmfunction f;
    f.maxstack = 1;
    f.code = {0x8022};  // RETURN 0 1 0
    return f;
}

// Uses the stored length, so zero bytes inside a string are compared too. A null string gives the
// same text that the callers use for a missing name.
std::string Text(const stringinfo *s) {
    return s == nullptr ? "(none)" : std::string(StringText(s), s->length);
}

// The prototype holds every field of the tree; a function without a source has its parent's.
void ExpectSameProto(const protoinfo *p, const asmfunction &f, const stringinfo *enclosing,
                     const std::string &where = "main") {
    SCOPED_TRACE(where);
    // A main function without a source has no enclosing one either, and both sides then read
    // "(none)".
    const std::string source = f.source ? *f.source : Text(enclosing);
    EXPECT_EQ(Text(p->source), source);
    EXPECT_EQ(p->linedefined, f.linedefined);
    EXPECT_EQ(p->upvaluecount, f.upvaluecount);
    EXPECT_EQ(p->paramcount, f.numparams);
    EXPECT_EQ(p->vararg, f.vararg);
    EXPECT_EQ(p->maxstacksize, f.maxstack);
    // Counts are asserted before their arrays are read, since a wrong one would run the loop past
    // the end of the tree's vector. The assertion leaves this call only; the caller goes on with
    // the next nested function.
    ASSERT_EQ(p->lineinfocount, static_cast<int>(f.lineinfo.size()));
    for (int i = 0; i < p->lineinfocount; i++)
        EXPECT_EQ(p->lineinfo[i], f.lineinfo[i]);
    ASSERT_EQ(p->localcount, static_cast<int>(f.locals.size()));
    for (int i = 0; i < p->localcount; i++) {
        EXPECT_EQ(Text(p->locals[i].name), f.locals[i].name.value_or("(none)"));
        EXPECT_EQ(p->locals[i].firstpc, f.locals[i].firstpc);
        EXPECT_EQ(p->locals[i].lastpc, f.locals[i].lastpc);
    }
    ASSERT_EQ(p->upvaluenamecount, static_cast<int>(f.upvalnames.size()));
    for (int i = 0; i < p->upvaluenamecount; i++)
        EXPECT_EQ(Text(p->upvaluenames[i]), f.upvalnames[i].value_or("(none)"));
    ASSERT_EQ(p->constantcount, static_cast<int>(f.constants.size()));
    for (int i = 0; i < p->constantcount; i++) {
        const vmvalueinfo &k = p->constants[i];
        ASSERT_EQ(k.tag, f.constants[i].type);
        if (k.tag == VT_NUMBER) {
            // Compared as bits, because == would take -0.0 for 0.0 and would reject a NaN that
            // arrived intact.
            EXPECT_EQ(std::bit_cast<uint64_t>(k.payload.number),
                      std::bit_cast<uint64_t>(f.constants[i].number));
        }
        if (k.tag == VT_STRING) {
            EXPECT_EQ(Text(StringOf(&k)), f.constants[i].string);
        }
    }
    // The loader may run an instruction in a form of its own; it stands for the instruction of the chunk.
    ASSERT_EQ(p->codecount, static_cast<int>(f.code.size()));
    for (int i = 0; i < p->codecount; i++)
        EXPECT_EQ(PublicInstruction(p->code[i]), f.code[i]);
    ASSERT_EQ(p->nestedcount, static_cast<int>(f.nested.size()));
    // Passes the loaded source on, not the one in the tree, so inheritance is followed through
    // every level.
    for (int i = 0; i < p->nestedcount; i++)
        ExpectSameProto(p->nested[i], f.nested[i], p->source, where + "/" + std::to_string(i));
}

// Wraps the loader so that each load, good or bad, is also checked for what it leaves on the stack
// and in the scratch buffer.
class UndumpTest : public VmTest {
  protected:
    // Loads chunk bytes; on success pops the main function and returns its prototype in *main.
    int Load(std::string_view chunk, size_t blocksize = 0, protoinfo **main = nullptr) {
        vmvalueinfo *before = vm->top;
        int code = LoadChunkBytes(vm, chunk, "=test", blocksize);
        // Success pushes exactly the main function; a failure must leave the stack at its old
        // height.
        EXPECT_EQ(vm->top, before + (code == 0 ? 1 : 0));
        EXPECT_EQ(g->buffer, nullptr) << "the scratch buffer is freed after every load";
        if (code == 0) {
            // After this pop the stack no longer holds the closure, so a caller has to finish with
            // the prototype before the next collection.
            closureinfo *c = ClosureOf(--vm->top);
            EXPECT_EQ(c->native, 0);
            EXPECT_EQ(c->upvaluecount, 0);
            EXPECT_EQ(ScriptClosureOf(c)->globals.payload.object, vm->globals.payload.object);
            if (main) *main = ScriptClosureOf(c)->proto;
        }
        return code;
    }
    void ExpectLoadsAs(std::string_view chunk, const asmfunction &tree, size_t blocksize = 0) {
        SCOPED_TRACE("block size " + std::to_string(blocksize));
        protoinfo *p = nullptr;
        // Stops here on an error, as p would still be null.
        ASSERT_EQ(Load(chunk, blocksize, &p), 0);
        ExpectSameProto(p, tree, nullptr);
    }
    // Load in one block of known size and in small blocks of unknown size; both give code.
    void ExpectFails(std::string_view chunk, int code) {
        EXPECT_EQ(Load(chunk), code);
        EXPECT_EQ(Load(chunk, 3), code);
    }
};

TEST_F(UndumpTest, LoadsEveryFieldInOneBlockOrMany) {
    const asmfunction tree = Parse(SAMPLE);
    const std::string chunk = WriteChunk(tree);
    // Size 0 hands over the chunk as one block. With 1, every wider field is split between blocks;
    // 5 divides neither four nor eight, so splits fall at changing places inside the fields.
    for (size_t blocksize : {0, 1, 5, 64})
        ExpectLoadsAs(chunk, tree, blocksize);
    // Only the source that differs from the enclosing one is written.
    EXPECT_EQ(chunk.find("sample.qvs"), chunk.rfind("sample.qvs"));
}

TEST_F(UndumpTest, LoadAsmReportsTheAssemblersMessage) {
    std::string message;
    // The first line is valid, so the number in the message shows that lines are counted from 1.
    EXPECT_EQ(LoadAsm(vm, "RETURN 0 1 0\nFOO 1\n", &message), ERR_SYNTAXERROR);
    EXPECT_EQ(message, "line 2: unknown operation 'FOO'");
    // Taken after the failed load, so the check below covers only what the successful one pushes.
    vmvalueinfo *top = vm->top;
    ASSERT_EQ(LoadAsm(vm, SAMPLE, &message), 0) << message;
    EXPECT_EQ(vm->top, top + 1);
}

// Runs the independent writer on a chunk: byte order byte and size-field width as given.
std::string Twin(const std::string &chunk, int order, int sizewidth) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/undump_test.XXXXXX";
    if (mkdtemp(dir) == nullptr) return "";
    const std::string in = std::string(dir) + "/in.qvb", out = std::string(dir) + "/out.qvb";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the command reads it.
    std::ofstream(in, std::ios::binary) << chunk;
    const std::string command = "/usr/bin/python3 " QV_SOURCE_DIR "/tests/tools/qvasm/chunkfmt.py convert " +
                                in + " " + out + " " + std::to_string(order) + " " +
                                std::to_string(sizewidth);
    // Stays empty when the command fails, which callers take as the failure sign.
    std::string twin;
    if (std::system(command.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        twin = ss.str();
    }
    std::system(("rm -rf " + std::string(dir)).c_str());
    return twin;
}

TEST_F(UndumpTest, BigEndianAndNarrowSizeTwinsLoadTheSamePrototype) {
    const asmfunction tree = Parse(SAMPLE);
    const std::string chunk = WriteChunk(tree);
    // Order 1 with 8-byte sizes is what WriteChunk itself produces, so this conversion must change
    // nothing. It shows that the converter understands the whole chunk before its other results
    // are relied on.
    ASSERT_EQ(Twin(chunk, 1, 8), chunk) << "the independent writer agrees with ours";
    // Order byte 2 stands for no special case in the test: a value other than 0 and 1 has to load
    // as well.
    for (auto [order, sizewidth] : {std::pair{0, 8}, {2, 8}, {1, 4}, {0, 4}}) {
        SCOPED_TRACE("byte order " + std::to_string(order) + ", size fields " + std::to_string(sizewidth));
        const std::string twin = Twin(chunk, order, sizewidth);
        ASSERT_FALSE(twin.empty());
        EXPECT_NE(twin, chunk);
        ExpectLoadsAs(twin, tree);
        ExpectLoadsAs(twin, tree, 7);
    }
}

TEST_F(UndumpTest, HeaderFaultsGiveTheirCodes) {
    const std::string good = WriteChunk(Minimal());
    // Replaces the test number in bytes 13 to 20, the last of the header, lowest byte first as in
    // the rest of the chunk.
    auto number = [&](double d) {
        std::string c = good;
        uint64_t bits = std::bit_cast<uint64_t>(d);
        for (int i = 0; i < 8; i++)
            c[13 + i] = static_cast<char>(bits >> (8 * i));
        return c;
    };
    auto mutate = [&](int offset, uint8_t value) {
        std::string c = good;
        c[offset] = static_cast<char>(value);
        return c;
    };
    // The test number counts by its whole part: 31415926.0 and 31415926.9 pass, 31415925.99 and
    // 31415927.0 do not. NaN, infinity and 1e300 have no integer value to compare, so they need a
    // refusal of their own. Input that ends inside the signature is an unexpected end, not a bad
    // signature.
    struct headercase {
        std::string chunk;
        int code;
    } cases[] = {
        {mutate(0, 0x1C), ERR_BADSIGNATURE},
        {mutate(1, 'q'), ERR_BADSIGNATURE},
        {mutate(2, 'W'), ERR_BADSIGNATURE},
        {mutate(3, 'C'), ERR_BADSIGNATURE},
        {"RETURN 0 1 0\n", ERR_BADSIGNATURE},
        {"", ERR_UNEXPECTEDEOF},
        {"\x1bQV", ERR_UNEXPECTEDEOF},
        {mutate(4, 0), ERR_UNKNUMFMT},  // big-endian: the test number reads reversed
        {mutate(5, 8), ERR_VMMISMATCH},
        {mutate(6, 2), ERR_VMMISMATCH},
        {mutate(6, 16), ERR_VMMISMATCH},
        {mutate(7, 8), ERR_VMMISMATCH},
        {mutate(8, 7), ERR_VMMISMATCH},
        {mutate(9, 9), ERR_VMMISMATCH},
        {mutate(10, 8), ERR_VMMISMATCH},
        {mutate(11, 10), ERR_VMMISMATCH},
        {mutate(12, 4), ERR_VMMISMATCH},
        {number(31415926.9), 0},
        {number(31415926.0), 0},
        {number(31415927.0), ERR_UNKNUMFMT},
        {number(31415925.99), ERR_UNKNUMFMT},
        {number(-31415926.5), ERR_UNKNUMFMT},
        {number(std::numeric_limits<double>::quiet_NaN()), ERR_UNKNUMFMT},
        {number(std::numeric_limits<double>::infinity()), ERR_UNKNUMFMT},
        {number(1e300), ERR_UNKNUMFMT},
    };
    for (const headercase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.chunk));
        ExpectFails(c.chunk, c.code);
    }
    // The unchanged chunk loads, so each error above comes from its mutation.
    ExpectFails(good, 0);
}

TEST_F(UndumpTest, EveryCutPointIsAnUnexpectedEnd) {
    const std::string chunk = WriteChunk(Parse(SAMPLE));
    // Covers every proper prefix, from the empty one to the chunk without its last byte.
    for (size_t n = 0; n < chunk.size(); n++) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        ExpectFails(chunk.substr(0, n), ERR_UNEXPECTEDEOF);
    }
}

TEST_F(UndumpTest, NegativeIntegersAreRejected) {
    const std::string good = WriteChunk(Minimal());
    // Steps through the six counts, which lie four bytes apart from 37 to 57.
    for (int offset = MINIMAL_COUNT_LINES; offset <= MINIMAL_COUNT_CODE; offset += 4) {
        SCOPED_TRACE("count at " + std::to_string(offset));
        std::string c = good;
        // The highest byte of a little-endian integer: 0x80 there sets the sign bit and makes the
        // count negative.
        c[offset + 3] = '\x80';
        ExpectFails(c, ERR_BADINTEGER);
    }
    asmfunction f = Minimal();
    f.linedefined = -1;
    ExpectFails(WriteChunk(f), ERR_BADINTEGER);
    f = Minimal();
    // A name, then the first and last instruction of its range; each end is tried with a negative
    // value.
    f.locals = {{"a", -2, 1}};
    ExpectFails(WriteChunk(f), ERR_BADINTEGER);
    f.locals = {{"a", 0, -1}};
    ExpectFails(WriteChunk(f), ERR_BADINTEGER);
    // Words of the line information and the code are taken as they are.
    f = Minimal();
    f.lineinfo = {-7};
    // Register 200 needs a frame of 201 slots. In the code word, 200 is 0xC8 in the top byte.
    f.maxstack = 201;
    f.code = {0xC8008022};  // RETURN 200 1 0
    ExpectLoadsAs(WriteChunk(f), f);
}

TEST_F(UndumpTest, UpvalueNamesAreNoneOrOnePerUpvalue) {
    asmfunction f = Minimal();
    // The upvalues belong to a nested function because Load expects a main closure without any.
    asmfunction nested = Minimal();
    nested.upvaluecount = 2;
    f.nested = {nested};
    // Two upvalues and no names at all is valid; from here on the number of names must match.
    ExpectLoadsAs(WriteChunk(f), f);
    f.nested[0].upvalnames = {"a", "b"};
    ExpectLoadsAs(WriteChunk(f), f);
    f.nested[0].upvalnames = {"a"};
    ExpectFails(WriteChunk(f), ERR_BADUPVALUES);
    f.nested[0].upvalnames = {"a", "b", "c"};
    ExpectFails(WriteChunk(f), ERR_BADUPVALUES);
    // A name record without a name would leave the debug interface a NULL name.
    f.nested[0].upvalnames = {"a", std::nullopt};
    ExpectFails(WriteChunk(f), ERR_BADUPVALUES);
}

TEST_F(UndumpTest, ConstantsAreNilNumbersOrStrings) {
    // None of these is the tag of nil, a number or a string; the writer puts the tag into the
    // chunk unchecked.
    for (uint8_t tag : {1, 2, 5, 6, 9, 255}) {
        SCOPED_TRACE("tag " + std::to_string(tag));
        asmfunction f = Minimal();
        asmconstant k;
        k.type = tag;
        f.constants = {k};
        ExpectFails(WriteChunk(f), ERR_BADCONSTANT);
    }
    // A string tag with a size of 0: no string value without a string behind it.
    asmfunction f = Minimal();
    asmconstant k;
    k.type = ASMK_STRING;
    k.string = "A";
    f.constants = {k};
    std::string chunk = WriteChunk(f);
    // Tag 4, an eight-byte size of 2 that includes the closing zero, then the text: 1 + 8 + 2 = 11
    // bytes. The length is given because the literal contains zeros.
    const std::string withstring = std::string("\x04\x02\0\0\0\0\0\0\0A\0", 11);
    size_t at = chunk.find(withstring);
    ASSERT_NE(at, std::string::npos);
    // Only the tag and a zero size remain, 9 bytes, so the fields after the constant still follow
    // directly.
    chunk.replace(at, withstring.size(), std::string("\x04\0\0\0\0\0\0\0\0", 9));
    ExpectFails(chunk, ERR_BADCONSTANT);
}

TEST_F(UndumpTest, LocalsNeedNamesAndNestingIsBounded) {
    asmfunction f = Minimal();
    f.locals = {{std::nullopt, 0, 1}};
    ExpectFails(WriteChunk(f), ERR_BADBYTECODE);

    // A chain of functions, the main one at level 1.
    auto chain = [](int levels) {
        // Built from the innermost function outwards: each round wraps the chain so far in a new
        // function, so one level needs no round.
        asmfunction f = Minimal();
        for (int i = 1; i < levels; i++) {
            asmfunction outer = Minimal();
            outer.nested.push_back(std::move(f));
            f = std::move(outer);
        }
        return f;
    };
    // The limit itself still loads; one level more does not.
    EXPECT_EQ(Load(WriteChunk(chain(CHUNK_MAXNESTING))), 0);
    ExpectFails(WriteChunk(chain(CHUNK_MAXNESTING + 1)), ERR_BADBYTECODE);
}

// Counts and string sizes far beyond the data: rejected before allocating when the size of the data is
// known, and allocated no faster than data arrives when it is not.
TEST_F(UndumpTest, CountsBeyondTheDataAllocateNothingLarge) {
    const std::string good = WriteChunk(Minimal());
    for (int offset = MINIMAL_COUNT_LINES; offset <= MINIMAL_COUNT_CODE; offset += 4) {
        SCOPED_TRACE("count at " + std::to_string(offset));
        std::string c = good;
        // 0x7FFFFFFF, the largest positive count, which the check for negative integers lets
        // through.
        c.replace(offset, 4, "\xff\xff\xff\x7f");
        // Some data follows, so the loader cannot fail merely because nothing is left to read.
        c += std::string(5000, '\0');
        for (size_t blocksize : {0, 64}) {
            uint64_t before = allocator.info.live;
            int code = Load(c, blocksize);
            if (blocksize == 0) {
                // Offset 45 holds the count of upvalue names. It disagrees with the function's
                // zero upvalues, and that is reported before the missing data.
                EXPECT_EQ(code, offset == MINIMAL_COUNT_LINES + 8 ? ERR_BADUPVALUES : ERR_UNEXPECTEDEOF);
            } else {
                EXPECT_NE(code, 0);  // the padding read as entries makes no valid function either
            }
            // The difference is signed, since a collection during the load may free more than the
            // load allocated. The bound is 1 MiB.
            EXPECT_LT(static_cast<int64_t>(allocator.info.live - before), 1 << 20);
        }
    }
    // Source sizes of 2^64 - 1 and 2^40 - 1: the first is near overflow in any addition, the
    // second is not but still far beyond the data.
    for (const char *size : {"\xff\xff\xff\xff\xff\xff\xff\xff", "\xff\xff\xff\xff\xff\x00\x00\x00"}) {
        std::string c = good;
        // The explicit length is needed because the second size contains zero bytes.
        c.replace(21, 8, size, 8);
        c += std::string(5000, 'x');
        for (size_t blocksize : {0, 64}) {
            uint64_t before = allocator.info.live;
            int code = Load(c, blocksize);
            EXPECT_TRUE(code == ERR_UNEXPECTEDEOF || code == ERR_MEM) << code;
            EXPECT_LT(static_cast<int64_t>(allocator.info.live - before), 1 << 20);
        }
    }
    RunCollector(vm);
}

TEST_F(UndumpTest, FailedAllocationsLeaveNothingBehind) {
    const asmfunction tree = Parse(SAMPLE);
    const std::string chunk = WriteChunk(tree);
    int failures = 0;
    // Each round fails a later allocation, until a load finishes without reaching the failing one.
    for (int64_t n = 1;; n++) {
        int64_t before = allocator.info.failures;
        allocator.FailAfter(n);
        // Odd rounds read one block, even rounds blocks of four bytes, so failures fall in both
        // ways of reading.
        int code = Load(chunk, n % 2 ? 0 : 4);
        allocator.FailAfter(0);
        // The counter did not move, so no allocation failed and the load has to succeed.
        if (allocator.info.failures == before) {
            ASSERT_EQ(code, 0);
            break;
        }
        // A failed shrink inside a collection is no error; any other failure is.
        ASSERT_TRUE(code == 0 || code == ERR_MEM) << code;
        if (code == ERR_MEM) failures++;
        RunCollector(vm);  // frees the partly built prototypes with the sizes they were given
    }
    // Guards against a loop that ends early and has tested next to nothing.
    EXPECT_GT(failures, 20);
    // The same VM must still load the chunk completely after all the failures.
    ExpectLoadsAs(chunk, tree);
}

TEST_F(UndumpTest, SurvivesEverySingleByteMutation) {
    const std::string chunk = WriteChunk(Parse(R"(.source "@m"
.line 1
        LOADCONST 0 "s"
        LOADCONST 1 #1
        CLOSURE 2 f
        RETURN 0 1 0
.function f
    .params 1
    .upval a reg 0
    .local p 0 1
        GETUPVALUE 1 0 0
        RETURN 1 2 0
.end
)"));
    int loaded = 0;
    for (size_t i = 0; i < chunk.size(); i++) {
        std::string c = chunk;
        for (int v = 0; v < 256; v++) {
            // The original value is left out, so each load sees exactly one changed byte.
            if (v == static_cast<uint8_t>(chunk[i])) continue;
            c[i] = static_cast<char>(v);
            vmvalueinfo *top = vm->top;
            int code = LoadChunkBytes(vm, c);
            // Only the loader's own codes or a lack of memory may come back; a changed size can
            // ask for more than there is.
            ASSERT_TRUE(code == 0 || (code >= ERR_UNEXPECTEDEOF && code <= ERR_UNKNUMFMT) || code == ERR_MEM)
                << "byte " << i << " = " << v << ": " << code;
            if (code == 0) loaded++;
            // Drops the function unrun: a mutated chunk may load and still hold senseless code.
            vm->top = top;
        }
        // Once per byte position, after up to 255 loads, so what they left is freed in one go.
        RunCollector(vm);
    }
    // Some changes, such as another letter in a name, still make a valid chunk; without any, the
    // accepting path would go untested.
    EXPECT_GT(loaded, 0);
}

// The state of a reader callback: next is the index of the block to hand out.
struct blockinfo {
    const char *blocks[4];
    int next;
};

const char *NextBlock(vmstateinfo *vm, void *data, size_t *size) {
    EXPECT_EQ(vm, nullptr) << "readers are called without a VM";
    auto *b = static_cast<blockinfo *>(data);
    // The index stops at 4, so calls after the end keep returning null, which ends the stream.
    const char *block = b->next < 4 ? b->blocks[b->next++] : nullptr;
    *size = block ? std::strlen(block) : 0;
    return block;
}

TEST_F(UndumpTest, TheStreamReadsAcrossBlocks) {
    blockinfo b = {{"abc", "d", "ef", nullptr}, 0};
    chunkreaderinfo z;
    InitReader(&z, NextBlock, &b, "=stream");
    EXPECT_EQ(ReaderBytesLeft(&z), CHUNK_SIZE_UNKNOWN);
    // Peeking fetches the first block but consumes nothing, so the second call gives the same
    // byte.
    EXPECT_EQ(PeekReader(&z), 'a');
    EXPECT_EQ(PeekReader(&z), 'a');
    char out[8] = {};
    // The result is the number of bytes that could not be read. Four bytes take all of "abc" and
    // the one of "d".
    EXPECT_EQ(ReadReaderBytes(&z, out, 4), 0u);
    EXPECT_STREQ(out, "abcd");
    // Fetches the next block and consumes its first byte.
    EXPECT_EQ(FillReader(&z), 'e');  // the rest of "ef" stays
    // Three bytes asked for, one left: 'f' is delivered and 2 are reported missing.
    EXPECT_EQ(ReadReaderBytes(&z, out, 3), 2u);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(PeekReader(&z), -1);

    // A reader over memory knows its size from the start, so the bytes left can be checked exactly
    // after each call.
    InitMemoryReader(&z, "xyz", 3, "=memory");
    EXPECT_EQ(ReaderBytesLeft(&z), 3u);
    EXPECT_EQ(PeekReader(&z), 'x');
    EXPECT_EQ(ReaderBytesLeft(&z), 3u);
    EXPECT_EQ(ReadReaderBytes(&z, out, 2), 0u);
    EXPECT_EQ(ReaderBytesLeft(&z), 1u);
    EXPECT_EQ(ReadReaderBytes(&z, out, 2), 1u);
    EXPECT_EQ(ReaderBytesLeft(&z), 0u);

    // The smallest buffer has 32 bytes, even for a request of one.
    char *buffer = GrowScratchBuffer(vm, 1);
    EXPECT_GE(g->buffersize, 32u);
    buffer[0] = 'q';
    // Growing keeps the contents but may move the block, so the new pointer is used and not the
    // old one.
    EXPECT_EQ(GrowScratchBuffer(vm, 1000)[0], 'q');
    EXPECT_GE(g->buffersize, 1000u);
}

}  // namespace
}  // namespace qv
