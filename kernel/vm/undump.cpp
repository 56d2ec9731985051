#include "kernel/vm/undump.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "kernel/vm/verify.h"

namespace qv {

namespace {

// Without a known size, arrays and strings are allocated in batches that double as their data arrives: a
// false count costs no more memory than the bytes that back it.
constexpr uint64_t LOAD_BATCH = 1024;
constexpr uint64_t LOAD_STRINGBATCH = 65536;

struct loadstateinfo {
    vmstateinfo *vm;
    chunkreaderinfo *z;
    const char *name;  // for messages; not stored in the functions
    bool swap;         // the chunk's byte order is not the machine's
    int sizewidth;     // 4 or 8: the width of string size fields
    int depth;         // function records being read
};

[[noreturn]] void LoadError(loadstateinfo *S, int code) {
    RaiseErrorAlways(S->vm, code);
}

// A batch capacity between done and n (inclusive of n, exclusive of done).
uint64_t NextCapacity(const loadstateinfo *S, uint64_t done, uint64_t n, uint64_t batch) {
    if (ReaderBytesLeft(S->z) != CHUNK_SIZE_UNKNOWN) return n;
    return std::min(n, std::max(2 * done, batch));
}

// Rejects n entries of at least minbytes each when the bytes left cannot hold them.
void CheckCount(loadstateinfo *S, uint64_t n, uint64_t minbytes) {
    uint64_t left = ReaderBytesLeft(S->z);
    if (left != CHUNK_SIZE_UNKNOWN && n > left / minbytes) LoadError(S, ERR_UNEXPECTEDEOF);
}

void LoadBlock(loadstateinfo *S, void *buffer, size_t n) {
    if (ReadReaderBytes(S->z, buffer, n) != 0) LoadError(S, ERR_UNEXPECTEDEOF);
}

int LoadChunkByte(loadstateinfo *S) {
    chunkreaderinfo *z = S->z;
    if (z->left > 0) {
        z->left--;
        return static_cast<uint8_t>(*z->position++);
    }
    int c = FillReader(z);
    if (c < 0) LoadError(S, ERR_UNEXPECTEDEOF);
    return c;
}

inline uint32_t SwapBytes(uint32_t w) {
    return __builtin_bswap32(w);
}
inline uint64_t SwapBytes(uint64_t w) {
    return __builtin_bswap64(w);
}

uint32_t FixWord(const loadstateinfo *S, uint32_t w) {
    return S->swap ? SwapBytes(w) : w;
}

uint32_t LoadWord(loadstateinfo *S) {
    uint32_t w;
    LoadBlock(S, &w, sizeof w);
    return FixWord(S, w);
}

uint64_t LoadWord64(loadstateinfo *S) {
    uint64_t w;
    LoadBlock(S, &w, sizeof w);
    return S->swap ? SwapBytes(w) : w;
}

// A single int (a count, a line, an instruction range): never negative.
int LoadChunkInt(loadstateinfo *S) {
    auto x = static_cast<int32_t>(LoadWord(S));
    if (x < 0) LoadError(S, ERR_BADINTEGER);
    return x;
}

uint64_t LoadSize(loadstateinfo *S) {
    return S->sizewidth == 8 ? LoadWord64(S) : LoadWord(S);
}

double LoadChunkNumber(loadstateinfo *S) {
    return std::bit_cast<double>(LoadWord64(S));
}

// A string, or NULL for none (size 0).
stringinfo *LoadChunkString(loadstateinfo *S) {
    uint64_t size = LoadSize(S);
    if (size == 0) return nullptr;
    CheckCount(S, size, 1);
    if (size > SIZE_MAX / 2) LoadError(S, ERR_MEM);
    char *buffer = nullptr;
    for (uint64_t done = 0; done < size;) {
        uint64_t to = NextCapacity(S, done, size, LOAD_STRINGBATCH);
        buffer = GrowScratchBuffer(S->vm, to);
        LoadBlock(S, buffer + done, to - done);
        done = to;
    }
    return InternString(S->vm, buffer, size - 1);
}

// Grows an array of a prototype to n entries, each new one set to fill. The count always describes what
// is allocated and initialised, so the collector can free a prototype whose loading failed.
template <typename T>
void GrowEntries(vmstateinfo *vm, T *&array, int &count, uint64_t n, const T &fill) {
    auto *p = static_cast<T *>(
        ResizeMemory(vm, array, sizeof(T) * static_cast<size_t>(count), ArrayBytes<T>(vm, n)));
    for (uint64_t i = static_cast<uint64_t>(count); i < n; i++)
        p[i] = fill;
    array = p;
    count = static_cast<int>(n);
}

// n words taken as they are (instructions, line numbers), byte-reversed when swapping.
template <typename T>
void LoadChunkIntArray(loadstateinfo *S, T *&array, int &count, int n) {
    static_assert(sizeof(T) == 4);
    CheckCount(S, static_cast<uint64_t>(n), 4);
    for (uint64_t done = 0; done < static_cast<uint64_t>(n);) {
        uint64_t to = NextCapacity(S, done, static_cast<uint64_t>(n), LOAD_BATCH);
        GrowEntries(S->vm, array, count, to, T{});
        LoadBlock(S, array + done, (to - done) * 4);
        for (uint64_t i = done; i < to; i++)
            array[i] = static_cast<T>(FixWord(S, static_cast<uint32_t>(array[i])));
        done = to;
    }
}

// n entries of at least minbytes each, read one by one into a growing array.
template <typename T, typename F>
void LoadEntries(loadstateinfo *S, T *&array, int &count, int n, uint64_t minbytes, const T &fill, F read) {
    CheckCount(S, static_cast<uint64_t>(n), minbytes);
    for (int i = 0; i < n; i++) {
        if (i == count) {
            GrowEntries(S->vm, array, count, NextCapacity(S, i, static_cast<uint64_t>(n), LOAD_BATCH), fill);
        }
        read(array[i]);
    }
}

protoinfo *LoadFunction(loadstateinfo *S, stringinfo *enclosing);

void LoadLocals(loadstateinfo *S, protoinfo *p) {
    const localvarinfo none = {nullptr, 0, 0};
    LoadEntries(S, p->locals, p->localcount, LoadChunkInt(S), S->sizewidth + 8, none, [S](localvarinfo &l) {
        l.name = LoadChunkString(S);
        // The debug interface names variables by these strings: a local needs one.
        if (l.name == nullptr) LoadError(S, ERR_BADBYTECODE);
        l.firstpc = LoadChunkInt(S);
        l.lastpc = LoadChunkInt(S);
    });
}

void LoadUpvalueNames(loadstateinfo *S, protoinfo *p) {
    int n = LoadChunkInt(S);
    if (n != 0 && n != p->upvaluecount) LoadError(S, ERR_BADUPVALUES);
    stringinfo *const none = nullptr;
    LoadEntries(S, p->upvaluenames, p->upvaluenamecount, n, S->sizewidth, none, [S](stringinfo *&name) {
        name = LoadChunkString(S);
        if (name == nullptr) LoadError(S, ERR_BADUPVALUES);
    });
}

void LoadConstants(loadstateinfo *S, protoinfo *p) {
    LoadEntries(S, p->constants, p->constantcount, LoadChunkInt(S), 1, NilObject, [S](vmvalueinfo &k) {
        switch (LoadChunkByte(S)) {
            case CHUNK_NIL:
                break;
            case CHUNK_NUMBER:
                SetNumber(&k, LoadChunkNumber(S));
                break;
            case CHUNK_STRING: {
                // A string tag without a string would make a string value with nothing behind it.
                stringinfo *s = LoadChunkString(S);
                if (s == nullptr) LoadError(S, ERR_BADCONSTANT);
                SetObject(&k, s);
                break;
            }
            default:
                LoadError(S, ERR_BADCONSTANT);
        }
    });
}

void LoadNested(loadstateinfo *S, protoinfo *p) {
    // The smallest record: a size field, the line, four bytes and six counts.
    const uint64_t minrecord = static_cast<uint64_t>(S->sizewidth) + 4 + 4 + 6 * 4;
    protoinfo *const none = nullptr;
    LoadEntries(S, p->nested, p->nestedcount, LoadChunkInt(S), minrecord, none,
                [S, p](protoinfo *&f) { f = LoadFunction(S, p->source); });
}

protoinfo *LoadFunction(loadstateinfo *S, stringinfo *enclosing) {
    if (++S->depth > CHUNK_MAXNESTING) LoadError(S, ERR_BADBYTECODE);
    protoinfo *p = NewProto(S->vm);
    p->source = LoadChunkString(S);
    if (p->source == nullptr) p->source = enclosing;
    p->linedefined = LoadChunkInt(S);
    p->upvaluecount = static_cast<uint8_t>(LoadChunkByte(S));
    p->paramcount = static_cast<uint8_t>(LoadChunkByte(S));
    p->vararg = static_cast<uint8_t>(LoadChunkByte(S));
    p->maxstacksize = static_cast<uint8_t>(LoadChunkByte(S));
    LoadChunkIntArray(S, p->lineinfo, p->lineinfocount, LoadChunkInt(S));
    LoadLocals(S, p);
    LoadUpvalueNames(S, p);
    LoadConstants(S, p);
    LoadNested(S, p);
    LoadChunkIntArray(S, p->code, p->codecount, LoadChunkInt(S));
    // Every prototype is verified before anything can run it; the main function runs without upvalues.
    if (!CheckCode(p, S->depth == 1)) LoadError(S, ERR_BADBYTECODE);
    SpecialiseCode(p);
    S->depth--;
    return p;
}

void LoadHeader(loadstateinfo *S) {
    for (uint8_t c : CHUNK_SIGNATURE) {
        if (LoadChunkByte(S) != c) LoadError(S, ERR_BADSIGNATURE);
    }
    const bool little = LoadChunkByte(S) == 1;
    S->swap = little != (std::endian::native == std::endian::little);
    for (size_t i = 1; i < sizeof CHUNK_FORMAT; i++) {
        int b = LoadChunkByte(S);
        if (i == 2 && (b == 4 || b == 8)) {
            S->sizewidth = b;
        } else if (b != CHUNK_FORMAT[i]) {
            LoadError(S, ERR_VMMISMATCH);
        }
    }
    // Only the integer part must match: a writer with another rounding still passes.
    double x = LoadChunkNumber(S);
    if (!std::isfinite(x) || std::trunc(x) != std::trunc(CHUNK_TESTNUMBER)) LoadError(S, ERR_UNKNUMFMT);
}

void LoadChunkStep(vmstateinfo *vm, void *data) {
    CheckCollector(vm);
    protoinfo *p = UndumpChunk(vm, static_cast<chunkreaderinfo *>(data));
    scriptclosureinfo *c = NewScriptClosure(vm, 0, &vm->globals);
    c->proto = p;
    CheckStack(vm, 1);
    SetObject(vm->top, c);
    vm->top++;
}

const char *ReadMemoryBlock(vmstateinfo *, void *data, size_t *size) {
    auto *m = static_cast<chunkmemoryinfo *>(data);
    const char *bytes = m->bytes;
    *size = m->size;
    m->bytes = nullptr;
    m->size = 0;
    return bytes;
}

}  // namespace

void InitReader(chunkreaderinfo *z, chunkreaderfunc reader, void *data, const char *name) {
    z->left = 0;
    z->position = nullptr;
    z->reader = reader;
    z->data = data;
    z->name = name;
    z->blockstart = nullptr;
    z->fetched = 0;
    z->total = CHUNK_SIZE_UNKNOWN;
    z->memory = {nullptr, 0};
}

void InitMemoryReader(chunkreaderinfo *z, const void *bytes, size_t size, const char *name) {
    InitReader(z, ReadMemoryBlock, &z->memory, name);
    z->memory = {static_cast<const char *>(bytes), size};
    z->total = size;
}

int FillReader(chunkreaderinfo *z) {
    size_t size = 0;
    const char *block = z->reader(nullptr, z->data, &size);
    if (block == nullptr || size == 0) {
        z->left = 0;
        return -1;
    }
    z->blockstart = block;
    z->fetched += size;
    z->left = size - 1;
    z->position = block + 1;
    return static_cast<uint8_t>(block[0]);
}

int PeekReader(chunkreaderinfo *z) {
    if (z->left == 0) {
        if (FillReader(z) < 0) return -1;
        z->left++;
        z->position--;
    }
    return static_cast<uint8_t>(*z->position);
}

size_t ReadReaderBytes(chunkreaderinfo *z, void *buffer, size_t n) {
    auto *out = static_cast<char *>(buffer);
    while (n > 0) {
        if (PeekReader(z) < 0) return n;
        size_t m = std::min(n, z->left);
        std::memcpy(out, z->position, m);
        z->position += m;
        z->left -= m;
        out += m;
        n -= m;
    }
    return 0;
}

uint64_t ReaderBytesLeft(const chunkreaderinfo *z) {
    if (z->total == CHUNK_SIZE_UNKNOWN) return CHUNK_SIZE_UNKNOWN;
    uint64_t consumed = z->fetched - z->left;
    return consumed < z->total ? z->total - consumed : 0;
}

char *GrowScratchBuffer(vmstateinfo *vm, size_t n) {
    vmglobalinfo *g = vm->global;
    n = std::max<size_t>(n, 32);
    if (g->buffersize < n) {
        g->buffer = static_cast<char *>(ResizeMemory(vm, g->buffer, g->buffersize, n));
        g->buffersize = n;
    }
    return g->buffer;
}

protoinfo *UndumpChunk(vmstateinfo *vm, chunkreaderinfo *z) {
    loadstateinfo S = {vm, z, z->name != nullptr ? z->name : "?", false, 8, 0};
    if (S.name[0] == CHUNK_SIGNATURE[0]) {
        S.name = "binary string";
    } else if (S.name[0] == '@' || S.name[0] == '=') {
        S.name++;
    }
    LoadHeader(&S);
    return LoadFunction(&S, nullptr);
}

int LoadProtected(vmstateinfo *vm, chunkreaderinfo *z, int) {
    int status = RunProtected(vm, LoadChunkStep, z);
    vmglobalinfo *g = vm->global;
    ResizeMemory(vm, g->buffer, g->buffersize, 0);
    g->buffer = nullptr;
    g->buffersize = 0;
    return status;
}

}  // namespace qv
