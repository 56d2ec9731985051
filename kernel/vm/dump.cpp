/*
 * Serialises a function prototype, and recursively the ones nested in it, into bytes handed piece
 * by piece to a caller's writer. An entry point builds a dumpstateinfo on its stack and passes it
 * down through the helpers. Their output all funnels into DumpBlock, which keeps the writer's
 * status, so the helpers return nothing and the entry point reports the status at the end. Fields
 * carry no names or offsets: the order of the calls is the format, and changing it breaks whatever
 * reads the chunk.
 */
#include "kernel/vm/dump.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/function.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/string.h"
#include "kernel/vm/undump.h"

namespace qv {

namespace {

// The first failure of the writer ends the dump: later fields are not offered.
struct dumpstateinfo {
    vmstateinfo *vm;
    chunkwriterfunc writer;
    void *data;
    int status;
};

void DumpBlock(dumpstateinfo *D, const void *bytes, size_t n) {
    // A zero-length array makes no writer call, and its pointer is not used.
    if (D->status == 0 && n > 0) D->status = D->writer(D->vm, bytes, n, D->data);
}

// Fields are written little-endian whatever the machine's byte order.
template <typename T>
T Little(T v) {
    // On a big-endian machine the int 1 is held as 00 00 00 01 and leaves as 01 00 00 00. A type
    // of any size but 4 or 8 would pass through unswapped.
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(v)));
        if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(v)));
    }
    return v;
}

void DumpByte(dumpstateinfo *D, uint8_t b) {
    DumpBlock(D, &b, 1);
}

void DumpInt(dumpstateinfo *D, int32_t x) {
    x = Little(x);
    DumpBlock(D, &x, sizeof x);
}

void DumpNumber(dumpstateinfo *D, double d) {
    uint64_t bits = Little(std::bit_cast<uint64_t>(d));
    DumpBlock(D, &bits, sizeof bits);
}

// Size (length + 1, 8 bytes), then the text and its 0 byte; size 0 for none.
void DumpString(dumpstateinfo *D, const stringinfo *s) {
    // The extra 1 keeps an empty string (size 1, then its 0 byte) apart from a null one (size 0,
    // nothing after it).
    uint64_t size = s == nullptr ? 0 : s->length + 1;
    size = Little(size);
    DumpBlock(D, &size, sizeof size);
    if (s != nullptr) DumpBlock(D, StringText(s), s->length + 1);
}

// Words (instructions, lines) in one block where the machine order is the chunk's.
template <typename T>
void DumpWordData(dumpstateinfo *D, const T *words, int n) {
    static_assert(sizeof(T) == 4);
    if constexpr (std::endian::native == std::endian::little) {
        DumpBlock(D, words, sizeof(T) * static_cast<size_t>(n));
    } else {
        for (int i = 0; i < n; i++)
            DumpInt(D, static_cast<int32_t>(words[i]));
    }
}

// A count, then the words.
template <typename T>
void DumpWords(dumpstateinfo *D, const T *words, int n) {
    DumpInt(D, n);
    DumpWordData(D, words, n);
}

// The code as the chunk held it: the loader's forms go out as the operations they stand for.
void DumpCode(dumpstateinfo *D, const protoinfo *p) {
    DumpInt(D, p->codecount);
    // Translating through a stack buffer leaves p->code as the interpreter runs it. 600
    // instructions go out as blocks of 256, 256 and 88.
    uint32_t block[256];
    for (int at = 0; at < p->codecount; at += 256) {
        const int n = std::min(256, p->codecount - at);
        for (int k = 0; k < n; k++)
            block[k] = PublicInstruction(p->code[at + k]);
        DumpWordData(D, block, n);
    }
}

void DumpConstants(dumpstateinfo *D, const protoinfo *p) {
    DumpInt(D, p->constantcount);
    for (int i = 0; i < p->constantcount; i++) {
        const vmvalueinfo &k = p->constants[i];
        // Constants other than numbers and strings consist of this tag byte alone.
        DumpByte(D, static_cast<uint8_t>(k.tag));
        if (k.tag == VT_NUMBER) DumpNumber(D, k.payload.number);
        if (k.tag == VT_STRING) DumpString(D, StringOf(&k));
    }
}

void DumpRecord(dumpstateinfo *D, const protoinfo *p, const stringinfo *enclosing) {
    // Strings are interned: the same source is the same string.
    DumpString(D, p->source == enclosing ? nullptr : p->source);
    DumpInt(D, p->linedefined);
    DumpByte(D, p->upvaluecount);
    DumpByte(D, p->paramcount);
    DumpByte(D, p->vararg);
    DumpByte(D, p->maxstacksize);
    DumpWords(D, p->lineinfo, p->lineinfocount);
    DumpInt(D, p->localcount);
    for (int i = 0; i < p->localcount; i++) {
        DumpString(D, p->locals[i].name);
        DumpInt(D, p->locals[i].firstpc);
        DumpInt(D, p->locals[i].lastpc);
    }
    DumpInt(D, p->upvaluenamecount);
    for (int i = 0; i < p->upvaluenamecount; i++)
        DumpString(D, p->upvaluenames[i]);
    DumpConstants(D, p);
    DumpInt(D, p->nestedcount);
    // The other loops may run on after a failure, since DumpBlock drops their output; this one
    // stops to avoid walking whole nested functions for nothing. It passes p's own source, even if
    // that was just written as none, so a function sharing it omits it too.
    for (int i = 0; i < p->nestedcount && D->status == 0; i++)
        DumpRecord(D, p->nested[i], p->source);
    DumpCode(D, p);
}

}  // namespace

int DumpFunctionRecord(vmstateinfo *vm, const protoinfo *p, const stringinfo *enclosing,
                       chunkwriterfunc writer, void *data) {
    dumpstateinfo D = {vm, writer, data, 0};
    DumpRecord(&D, p, enclosing);
    return D.status;
}

int DumpChunk(vmstateinfo *vm, const protoinfo *p, chunkwriterfunc writer, void *data) {
    dumpstateinfo D = {vm, writer, data, 0};
    DumpBlock(&D, CHUNK_SIGNATURE, sizeof CHUNK_SIGNATURE);
    DumpBlock(&D, CHUNK_FORMAT, sizeof CHUNK_FORMAT);
    DumpNumber(&D, CHUNK_TESTNUMBER);
    // With no enclosing source, the outermost function writes its own in full if it has one.
    DumpRecord(&D, p, nullptr);
    return D.status;
}

int DumpFunction(vmstateinfo *vm, int index, chunkwriterfunc writer, void *data) {
    const vmvalueinfo *f = AcceptableValue(vm, index);
    // The tag is tested before the value is taken as a closure, and a refusal comes before the
    // writer's first call.
    if (f->tag != VT_FUNCTION || ClosureOf(f)->native) return ERR_NOQVFUNC;
    return DumpChunk(vm, ScriptClosureOf(ClosureOf(f))->proto, writer, data);
}

}  // namespace qv
