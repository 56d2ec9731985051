// Chunk bytes -> tree, for disassembly. The header is checked as the player's loader checks it, with the
// same codes; the records are taken as they are wherever the tree can hold them (a local or upvalue name
// record without a string, any number of upvalue names, negative lines), so that crafted code can be looked
// at. Counts are checked against the bytes left before anything is reserved for them.
#include <bit>
#include <cmath>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/undump.h"
#include "tools/qvasm/asmchunk.h"

namespace qv {

namespace {

struct chunkfault {
    int code;
    size_t at;  // byte offset where the fault was found
    std::string message;
};

struct chunkreader {
    std::string_view data;
    size_t pos = 0;
    bool swap = false;  // big-endian chunk
    int sizewidth = 8;
    int depth = 0;

    [[noreturn]] void Fail(int code, std::string message, size_t at) const {
        throw chunkfault{code, at, std::move(message)};
    }
    size_t Left() const { return data.size() - pos; }
    const char *Take(size_t n, const char *what) {
        if (n > Left()) Fail(ERR_UNEXPECTEDEOF, std::string("the chunk ends inside ") + what, pos);
        const char *p = data.data() + pos;
        pos += n;
        return p;
    }
    uint8_t Byte(const char *what) { return static_cast<uint8_t>(*Take(1, what)); }
    uint64_t Unsigned(int bytes, const char *what) {
        const auto *p = reinterpret_cast<const uint8_t *>(Take(static_cast<size_t>(bytes), what));
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= uint64_t{p[swap ? bytes - 1 - i : i]} << (8 * i);
        return v;
    }
    int32_t Int(const char *what) { return static_cast<int32_t>(Unsigned(4, what)); }
    // A count of entries of at least minbytes each, which the bytes left must be able to hold.
    size_t Count(size_t minbytes, const char *what) {
        const size_t at = pos;
        int32_t n = Int(what);
        if (n < 0) Fail(ERR_BADINTEGER, std::string("negative count of ") + what, at);
        if (static_cast<size_t>(n) > Left() / minbytes) {
            Fail(ERR_UNEXPECTEDEOF, std::string("more ") + what + " than the chunk holds", at);
        }
        return static_cast<size_t>(n);
    }
    double Number(const char *what) { return std::bit_cast<double>(Unsigned(8, what)); }
    // The text without the 0 byte that ends it in the chunk; no value for none (size 0).
    std::optional<std::string> String(const char *what) {
        const size_t at = pos;
        uint64_t size = Unsigned(sizewidth, what);
        if (size == 0) return std::nullopt;
        if (size > Left()) Fail(ERR_UNEXPECTEDEOF, std::string("the chunk ends inside ") + what, at);
        const char *p = Take(static_cast<size_t>(size), what);
        return std::string(p, static_cast<size_t>(size - 1));
    }
};

void ReadHeader(chunkreader &r) {
    for (uint8_t c : CHUNK_SIGNATURE) {
        if (r.Byte("the header") != c) r.Fail(ERR_BADSIGNATURE, "not a chunk: bad signature", r.pos - 1);
    }
    r.swap = r.Byte("the header") != 1;
    for (size_t i = 1; i < sizeof CHUNK_FORMAT; i++) {
        uint8_t b = r.Byte("the header");
        if (i == 2 && (b == 4 || b == 8)) {
            r.sizewidth = b;
        } else if (b != CHUNK_FORMAT[i]) {
            r.Fail(ERR_VMMISMATCH,
                   "header byte " + std::to_string(r.pos - 1) + " is " + std::to_string(b) + ", not " +
                       std::to_string(CHUNK_FORMAT[i]),
                   r.pos - 1);
        }
    }
    double x = r.Number("the header");
    if (!std::isfinite(x) || std::trunc(x) != std::trunc(CHUNK_TESTNUMBER)) {
        r.Fail(ERR_UNKNUMFMT, "unknown number format", r.pos - 8);
    }
}

void ReadFunction(chunkreader &r, asmfunction &f) {
    if (++r.depth > ASM_MAXNESTING) {
        r.Fail(ERR_BADBYTECODE, "functions nested deeper than " + std::to_string(ASM_MAXNESTING), r.pos);
    }
    const size_t sizefield = static_cast<size_t>(r.sizewidth);
    f.source = r.String("a source name");
    f.linedefined = r.Int("the line defined");
    f.upvaluecount = r.Byte("the function's sizes");
    f.numparams = r.Byte("the function's sizes");
    f.vararg = r.Byte("the function's sizes");
    f.maxstack = r.Byte("the function's sizes");
    f.lineinfo.resize(r.Count(4, "line entries"));
    for (int32_t &line : f.lineinfo)
        line = r.Int("the line information");
    f.locals.resize(r.Count(sizefield + 8, "locals"));
    for (asmlocal &l : f.locals) {
        l.name = r.String("a local's name");
        l.firstpc = r.Int("a local");
        l.lastpc = r.Int("a local");
    }
    f.upvalnames.resize(r.Count(sizefield, "upvalue names"));
    for (std::optional<std::string> &name : f.upvalnames)
        name = r.String("an upvalue name");
    f.constants.resize(r.Count(1, "constants"));
    for (asmconstant &k : f.constants) {
        const size_t at = r.pos;
        k.type = r.Byte("a constant");
        if (k.type == ASMK_NUMBER) {
            k.number = r.Number("a constant");
        } else if (k.type == ASMK_STRING) {
            std::optional<std::string> s = r.String("a constant");
            if (!s) r.Fail(ERR_BADCONSTANT, "a string constant without a string", at);
            k.string = std::move(*s);
        } else if (k.type != ASMK_NIL) {
            r.Fail(ERR_BADCONSTANT, "constant type " + std::to_string(k.type), at);
        }
    }
    // The smallest record: a size field, the line, four bytes and six counts.
    f.nested.resize(r.Count(sizefield + 4 + 4 + 6 * 4, "nested functions"));
    for (asmfunction &n : f.nested)
        ReadFunction(r, n);
    f.code.resize(r.Count(4, "instructions"));
    for (uint32_t &w : f.code)
        w = static_cast<uint32_t>(r.Unsigned(4, "the code"));
    r.depth--;
}

}  // namespace

int ReadChunk(std::string_view bytes, asmfunction &main, asmerror &err) {
    chunkreader r{bytes};
    main = asmfunction{};
    try {
        ReadHeader(r);
        ReadFunction(r, main);
    } catch (const chunkfault &f) {
        err.line = 0;
        err.message = "byte " + std::to_string(f.at) + ": " + f.message;
        return f.code;
    }
    return 0;
}

}  // namespace qv
