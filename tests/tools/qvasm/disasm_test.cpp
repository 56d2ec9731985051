// Disassembly: chunk bytes -> tree -> text -> tree -> the same chunk bytes, for random and crafted functions;
// header faults give the loader's codes, and cut or lying chunks fail without reading past the end.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "kernel/errorcodes.h"
#include "tests/tools/qvasm/randomtree.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace qv {
namespace {

// The chunk survives reading, and reading, listing and assembling the listing again.
void ExpectDisassemblesBack(const std::string &chunk) {
    asmfunction tree;
    asmerror e;
    ASSERT_EQ(ReadChunk(chunk, tree, e), 0) << e.message;
    EXPECT_EQ(WriteChunk(tree), chunk);
    const std::string text = PrintAsm(tree);
    asmfunction back;
    ASSERT_EQ(ParseAsm(text, back, e), 0) << e.line << ": " << e.message << "\n" << text;
    EXPECT_EQ(WriteChunk(back), chunk) << text;
}

TEST(QvasmDisassemble, RandomChunksAssembleBackToTheSameBytes) {
    std::mt19937 rng(515);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        ExpectDisassemblesBack(WriteChunk(RandomFunction(rng)));
        if (HasFatalFailure()) return;
    }
}

// Code the verifier refuses, records the loader refuses (names that are none, upvalue names that do not
// match the count, negative lines and local ranges), and raw words of every kind.
constexpr const char *CRAFTED = R"(
        .source "@crafted.qvs"
        .linedefined -3
        .maxstack 251
        .upvalues 2
        .upval none
        .const #bits:0x7ff0000000000001
        .const "a\x00\xff"
        .local none -1 -2
        .lineinfo 1 -1
        .word 0x0000003f
        .word 0x4000001b
        JMP -9
        ADD 0 k1 k99
        CLOSURE 0 5
        EQ 0 nil nil
    .function g
        .source "@crafted.qvs"
        .upvalues 255
        .function h
            .source "@other.qvs"
            .function i
                .vararg 7
            .end
        .end
    .end
)";

TEST(QvasmDisassemble, CraftedChunksAssembleBackToTheSameBytes) {
    asmfunction f;
    asmerror e;
    ASSERT_EQ(ParseAsm(CRAFTED, f, e), 0) << e.line << ": " << e.message;
    ExpectDisassemblesBack(WriteChunk(f));
}

// A chunk of the main function nested n levels deep.
std::string Nested(int levels) {
    asmfunction f;
    for (int i = 1; i < levels; ++i) {
        asmfunction outer;
        outer.nested.push_back(std::move(f));
        f = std::move(outer);
    }
    return WriteChunk(f);
}

// A main function with one RETURN: its counts are at 37 (lines), 41 (locals), 45 (upvalue names),
// 49 (constants), 53 (nested), 57 (code).
std::string Minimal() {
    asmfunction f;
    f.maxstack = 1;
    f.code = {0x8022};
    return WriteChunk(f);
}

std::string Patch(std::string chunk, size_t at, std::string_view bytes) {
    chunk.replace(at, bytes.size(), bytes);
    return chunk;
}

std::string Int(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}

std::string Double(double d) {
    std::string s(8, '\0');
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>(bits >> (8 * i));
    return s;
}

TEST(QvasmDisassemble, FaultsGiveTheLoadersCodes) {
    const std::string good = Minimal();
    // One constant: tag 3 with its number, then whatever follows.
    const std::string withconstant = Patch(good, 49, Int(1)).insert(53, "\x03" + Double(1));
    struct row {
        std::string chunk;
        int code;
        const char *message;
    } rows[] = {
        {Patch(good, 1, "q"), ERR_BADSIGNATURE, "byte 1: not a chunk: bad signature"},
        {"RETURN 0 1 0", ERR_BADSIGNATURE, "byte 0: not a chunk: bad signature"},
        {Patch(good, 5, "\x08"), ERR_VMMISMATCH, "byte 5: header byte 5 is 8, not 4"},
        {Patch(good, 6, "\x02"), ERR_VMMISMATCH, "byte 6: header byte 6 is 2, not 8"},
        {Patch(good, 12, "\x04"), ERR_VMMISMATCH, "byte 12: header byte 12 is 4, not 8"},
        {Patch(good, 13, Double(31415927)), ERR_UNKNUMFMT, "byte 13: unknown number format"},
        {Patch(good, 37, Int(-1)), ERR_BADINTEGER, "byte 37: negative count of line entries"},
        {Patch(good, 57, Int(INT32_MAX)), ERR_UNEXPECTEDEOF,
         "byte 57: more instructions than the chunk holds"},
        {Patch(good, 53, Int(2)), ERR_UNEXPECTEDEOF, "byte 53: more nested functions than the chunk holds"},
        {Patch(withconstant, 53, "\x07"), ERR_BADCONSTANT, "byte 53: constant type 7"},
        {Patch(withconstant, 53, std::string("\x04\0\0\0\0\0\0\0\0", 9)), ERR_BADCONSTANT,
         "byte 53: a string constant without a string"},
        {Patch(good, 21, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8)), ERR_UNEXPECTEDEOF,
         "byte 21: the chunk ends inside a source name"},
        {Nested(ASM_MAXNESTING + 1), ERR_BADBYTECODE, "byte 7221: functions nested deeper than 200"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.message);
        asmfunction f;
        asmerror e;
        EXPECT_EQ(ReadChunk(r.chunk, f, e), r.code);
        EXPECT_EQ(e.message, r.message);
    }
    asmfunction f;
    asmerror e;
    EXPECT_EQ(ReadChunk(Nested(ASM_MAXNESTING), f, e), 0) << e.message;
    EXPECT_EQ(ReadChunk(withconstant, f, e), 0) << e.message;
    // Every cut, in the header and in the records, is found: inside a field, or at a count it cannot hold.
    std::mt19937 rng(3);
    const std::string chunk = WriteChunk(RandomFunction(rng));
    for (size_t n = 0; n < chunk.size(); ++n) {
        ASSERT_EQ(ReadChunk(std::string_view(chunk).substr(0, n), f, e), ERR_UNEXPECTEDEOF) << n;
        ASSERT_NE(e.message.find(" than the chunk holds"), e.message.find("the chunk ends inside")) << n;
    }
}

// The loader accepts a test number with another fraction, a string's last byte unread and bytes after the
// record; the tree keeps none of them, so the listing assembles to the player's own form of the chunk.
TEST(QvasmDisassemble, WhatTheTreeCannotHoldBecomesThePlayersForm) {
    const std::string good = Minimal();
    asmfunction f;
    asmerror e;
    for (const std::string &odd : {Patch(good, 13, Double(31415926.9)), good + "trailing"}) {
        ASSERT_EQ(ReadChunk(odd, f, e), 0) << e.message;
        EXPECT_EQ(WriteChunk(f), good);
    }
    asmfunction s;
    s.source = "ab";
    std::string chunk = WriteChunk(s);
    const size_t zero = chunk.find(std::string("ab\0", 3));
    ASSERT_NE(zero, std::string::npos);
    ASSERT_EQ(ReadChunk(Patch(chunk, zero + 2, "!"), f, e), 0) << e.message;
    EXPECT_EQ(f.source, "ab");
}

}  // namespace
}  // namespace qv
