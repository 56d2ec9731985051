/*
 * Serialises an assembler tree into chunk bytes, appended front to back to one string. WriteChunk
 * puts the signature, the format bytes and the test number first, then hands the main function to
 * PutFunction, which calls itself for nested functions and passes down the source they would
 * inherit. Counts go before their entries, so a reader can size its lists, and nothing written is
 * patched afterwards.
 */
#include "tools/qvasm/asmchunk.h"

#include <bit>
#include <cstdint>

#include "kernel/vm/undump.h"

namespace qv {

namespace {

static_assert(ASMK_NIL == CHUNK_NIL && ASMK_NUMBER == CHUNK_NUMBER && ASMK_STRING == CHUNK_STRING);

void PutByte(std::string &out, uint8_t b) {
    out.push_back(static_cast<char>(b));
}

// Low byte first whatever the host's order: 0x1234 in 4 bytes comes out as 34 12 00 00.
void PutLittle(std::string &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        PutByte(out, static_cast<uint8_t>(v >> (8 * i)));
}

void PutInt(std::string &out, int64_t v) {
    PutLittle(out, static_cast<uint64_t>(v), 4);
}

void PutNumber(std::string &out, double d) {
    PutLittle(out, std::bit_cast<uint64_t>(d), 8);
}

// Size (length + 1, 8 bytes), the bytes and a 0; size 0 for none.
void PutString(std::string &out, const std::optional<std::string> &s) {
    if (!s) {
        PutLittle(out, 0, 8);
        return;
    }
    // The added 1 keeps an empty string (size 1, then the 0) apart from none (size 0).
    PutLittle(out, s->size() + 1, 8);
    out += *s;
    PutByte(out, 0);
}

// enclosing: the source the function takes when its own is written as none.
void PutFunction(std::string &out, const asmfunction &f, const std::optional<std::string> &enclosing) {
    const std::optional<std::string> &source = f.source ? f.source : enclosing;
    // Nested functions are compared with the resolved source, not with f.source, so a child of a
    // function without its own source is still measured against what it would inherit.
    PutString(out, source == enclosing ? std::nullopt : source);
    PutInt(out, f.linedefined);
    PutByte(out, f.upvaluecount);
    PutByte(out, f.numparams);
    PutByte(out, f.vararg);
    PutByte(out, f.maxstack);
    PutInt(out, static_cast<int64_t>(f.lineinfo.size()));
    for (int32_t line : f.lineinfo)
        PutInt(out, line);
    PutInt(out, static_cast<int64_t>(f.locals.size()));
    for (const asmlocal &l : f.locals) {
        PutString(out, l.name);
        PutInt(out, l.firstpc);
        PutInt(out, l.lastpc);
    }
    PutInt(out, static_cast<int64_t>(f.upvalnames.size()));
    for (const std::optional<std::string> &name : f.upvalnames)
        PutString(out, name);
    PutInt(out, static_cast<int64_t>(f.constants.size()));
    for (const asmconstant &k : f.constants) {
        PutByte(out, k.type);
        if (k.type == ASMK_NUMBER) PutNumber(out, k.number);
        if (k.type == ASMK_STRING) PutString(out, k.string);
    }
    PutInt(out, static_cast<int64_t>(f.nested.size()));
    for (const asmfunction &n : f.nested)
        PutFunction(out, n, source);
    PutInt(out, static_cast<int64_t>(f.code.size()));
    for (uint32_t w : f.code)
        PutLittle(out, w, 4);
}

}  // namespace

std::string WriteChunk(const asmfunction &main) {
    std::string out;
    for (uint8_t b : CHUNK_SIGNATURE)
        PutByte(out, b);
    for (uint8_t b : CHUNK_FORMAT)
        PutByte(out, b);
    PutNumber(out, CHUNK_TESTNUMBER);
    PutFunction(out, main, std::nullopt);
    return out;
}

}  // namespace qv
