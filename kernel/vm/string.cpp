#include "kernel/vm/string.h"

#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/do.h"
#include "kernel/vm/stringbuffer.h"

namespace qv {

namespace {

constexpr int MAX_STRINGTABLE_GROW = 0x3FFFFFFE;

// Moves every string into the new buckets: old buckets in order, each chain from its head.
void Rehash(stringtableinfo *st, stringinfo **buckets, int size) {
    for (int i = 0; i < size; i++)
        buckets[i] = nullptr;
    for (int i = 0; i < st->size; i++) {
        objectinfo *p = st->buckets[i];
        while (p != nullptr) {
            objectinfo *next = p->next;
            auto *s = static_cast<stringinfo *>(p);
            uint32_t h = s->hash & static_cast<uint32_t>(size - 1);
            s->next = buckets[h];
            buckets[h] = s;
            p = next;
        }
    }
}

void ReplaceBuckets(vmstateinfo *vm, stringinfo **buckets, int size) {
    stringtableinfo *st = &vm->global->strings;
    Rehash(st, buckets, size);
    FreeArray(vm, st->buckets, static_cast<size_t>(st->size));
    st->buckets = buckets;
    st->size = size;
}

}  // namespace

namespace {

inline uint32_t HashStep(uint32_t h, char c) {
    return h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(c));
}

// Every byte of a short text into h, from its last byte to its first: four a turn.
inline uint32_t HashEveryByte(uint32_t h, const char *bytes, size_t length) {
    size_t i = length;
    for (; i >= 4; i -= 4)
        h = HashStep(HashStep(HashStep(HashStep(h, bytes[i - 1]), bytes[i - 2]), bytes[i - 3]), bytes[i - 4]);
    for (; i > 0; i--)
        h = HashStep(h, bytes[i - 1]);
    return h;
}

}  // namespace

uint32_t HashBytes(const char *bytes, size_t length) {
    uint32_t h = static_cast<uint32_t>(length);
    size_t step = (length >> 5) + 1;
    // Short strings, names above all, take every byte.
    if (step == 1) return HashEveryByte(h, bytes, length);
    for (size_t i = length; i >= step; i -= step) {
        h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]);
    }
    return h;
}

uint32_t HashJoinedBytes(const char *a, size_t alength, const char *b, size_t blength) {
    size_t length = alength + blength;
    uint32_t h = static_cast<uint32_t>(length);
    size_t step = (length >> 5) + 1;
    // Every byte of a short text, as HashBytes takes them: the second piece's, then the first's.
    if (step == 1) return HashEveryByte(HashEveryByte(h, b, blength), a, alength);
    for (size_t i = length; i >= step; i -= step) {
        unsigned char c = static_cast<unsigned char>(i - 1 >= alength ? b[i - 1 - alength] : a[i - 1]);
        h ^= (h << 5) + (h >> 2) + c;
    }
    return h;
}

void PrefetchStringBucket(vmstateinfo *vm, uint32_t hash) {
    const stringtableinfo *st = &vm->global->strings;
    __builtin_prefetch(&st->buckets[hash & static_cast<uint32_t>(st->size - 1)]);
}

stringinfo *InternString(vmstateinfo *vm, const char *bytes, size_t length) {
    return InternHashedString(vm, bytes, length, HashBytes(bytes, length));
}

namespace {

inline stringinfo *FindString(const stringtableinfo *st, const char *bytes, size_t length, uint32_t h) {
    for (objectinfo *p = st->buckets[h & static_cast<uint32_t>(st->size - 1)]; p != nullptr; p = p->next) {
        auto *s = static_cast<stringinfo *>(p);
        // The hash first: it lies beside the link just read, where the text may be a cache line further.
        if (s->hash == h && s->length == length && std::memcmp(StringText(s), bytes, length) == 0) return s;
    }
    return nullptr;
}

// Enters a new string, its hash and text set, at the head of its bucket.
inline stringinfo *LinkString(vmstateinfo *vm, stringinfo *s) {
    stringtableinfo *st = &vm->global->strings;
    uint32_t b = s->hash & static_cast<uint32_t>(st->size - 1);
    s->next = st->buckets[b];
    st->buckets[b] = s;
    uint64_t before = st->count++;
    if (!IsPooledBlockSize(StringBytes(s->length))) st->unpooled++;
    // Growing is only for speed: the string exists even when the bigger table cannot be had.
    if (before >= static_cast<uint64_t>(st->size) && st->size <= MAX_STRINGTABLE_GROW) {
        TryResizeStringTable(vm, st->size * 2);
    }
    return s;
}

}  // namespace

stringinfo *FindInternedString(vmstateinfo *vm, const char *bytes, size_t length, uint32_t hash) {
    return FindString(&vm->global->strings, bytes, length, hash);
}

stringinfo *InternHashedString(vmstateinfo *vm, const char *bytes, size_t length, uint32_t h) {
    if (stringinfo *same = FindString(&vm->global->strings, bytes, length, h)) return same;
    if (length > SIZE_MAX - sizeof(stringinfo) - 1) RaiseErrorAlways(vm, ERR_MEM);
    auto *s = static_cast<stringinfo *>(ResizeMemory(vm, nullptr, 0, StringBytes(length)));
    s->type = VT_STRING;
    s->mark = 0;
    s->reserved = 0;
    s->hash = h;
    s->length = length;
    char *text = reinterpret_cast<char *>(s + 1);
    if (length > 0) std::memcpy(text, bytes, length);
    text[length] = '\0';
    return LinkString(vm, s);
}

stringinfo *InternText(vmstateinfo *vm, const char *text) {
    return InternString(vm, text, std::strlen(text));
}

void ResizeStringTable(vmstateinfo *vm, int size) {
    ReplaceBuckets(vm, NewArray<stringinfo *>(vm, static_cast<size_t>(size)), size);
}

int TryResizeStringTable(vmstateinfo *vm, int size) {
    size_t bytes = static_cast<size_t>(size) * sizeof(stringinfo *);
    auto *buckets = static_cast<stringinfo **>(TryResizeMemory(vm, nullptr, 0, bytes));
    if (buckets == nullptr) return 0;
    ReplaceBuckets(vm, buckets, size);
    return 1;
}

void FreeStringTable(vmstateinfo *vm) {
    stringtableinfo *st = &vm->global->strings;
    FreeArray(vm, st->buckets, static_cast<size_t>(st->size));
    st->buckets = nullptr;
    st->size = 0;
}

void DropStringsAtClose(vmstateinfo *vm) {
    stringtableinfo *st = &vm->global->strings;
    if (!VmUsesBlockPool(vm) || st->unpooled != 0) return;
    FreeStringTable(vm);
    st->count = 0;
}

stringinfo *InternStringBlock(vmstateinfo *vm, stringinfo *s, size_t length) {
    char *text = reinterpret_cast<char *>(s + 1);
    uint32_t h = HashBytes(text, length);
    if (stringinfo *same = FindString(&vm->global->strings, text, length, h)) {
        FreeStringBuffer(vm, text);
        return same;
    }
    if (s->length != length) {
        char *cut = ResizeStringBuffer(vm, text, length);
        if (cut == nullptr) {
            // The bytes stay where they are when the block cannot shrink; a copy takes the exact size.
            stringinfo *copy = InternHashedString(vm, text, length, h);
            FreeStringBuffer(vm, text);
            return copy;
        }
        text = cut;
        s = reinterpret_cast<stringinfo *>(cut) - 1;
    }
    text[length] = '\0';
    s->hash = h;
    return LinkString(vm, s);
}

userdatainfo *NewUserData(vmstateinfo *vm, size_t n) {
    if (n > SIZE_MAX - sizeof(userdatainfo)) RaiseErrorAlways(vm, ERR_MEM);
    auto *u = static_cast<userdatainfo *>(ResizeMemory(vm, nullptr, 0, UserDataBytes(n)));
    vmglobalinfo *g = vm->global;
    u->type = VT_USERDATA;
    u->mark = MARK_FINALIZE;
    u->metatable = DefaultMetatable(vm);
    u->length = n;
    u->next = g->userdata;
    g->userdata = u;
    return u;
}

}  // namespace qv
