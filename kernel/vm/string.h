// Interned strings and the string table; full userdata, the other object that carries raw bytes.
#pragma once
#include "kernel/vm/object.h"

namespace qv {

// One block: the record, then length bytes and a NUL that the length does not count.
struct stringinfo : objectinfo {
    uint8_t reserved;
    uint32_t hash;
    uint64_t length;
};
static_assert(sizeof(stringinfo) % 8 == 0);

// One block: the record, then the length bytes that the API hands out.
struct userdatainfo : objectinfo {
    tableinfo *metatable;
    uint64_t length;
};
static_assert(sizeof(userdatainfo) % 16 == 0);

inline stringinfo *StringOf(const vmvalueinfo *v) {
    return static_cast<stringinfo *>(v->payload.object);
}
inline userdatainfo *UserDataOf(const vmvalueinfo *v) {
    return static_cast<userdatainfo *>(v->payload.object);
}
inline const char *StringText(const stringinfo *s) {
    return reinterpret_cast<const char *>(s + 1);
}
inline void *UserDataBlock(userdatainfo *u) {
    return u + 1;
}
inline size_t StringBytes(uint64_t length) {
    return sizeof(stringinfo) + length + 1;
}
inline size_t UserDataBytes(uint64_t length) {
    return sizeof(userdatainfo) + length;
}

uint32_t HashBytes(const char *bytes, size_t length);
// HashBytes of the bytes of a followed by those of b.
uint32_t HashJoinedBytes(const char *a, size_t alength, const char *b, size_t blength);
// The one string object for these bytes, created when needed.
stringinfo *InternString(vmstateinfo *vm, const char *bytes, size_t length);
// InternString for bytes whose HashBytes is known.
stringinfo *InternHashedString(vmstateinfo *vm, const char *bytes, size_t length, uint32_t hash);
// The string object for these bytes when there is one already, else NULL; creates nothing.
stringinfo *FindInternedString(vmstateinfo *vm, const char *bytes, size_t length, uint32_t hash);
// Starts fetching the string table's bucket for a hash, for a lookup soon after.
void PrefetchStringBucket(vmstateinfo *vm, uint32_t hash);
stringinfo *InternText(vmstateinfo *vm, const char *text);
void ResizeStringTable(vmstateinfo *vm, int size);
// As ResizeStringTable but leaves the table as it is when memory runs out; 1 when it resized.
int TryResizeStringTable(vmstateinfo *vm, int size);
void FreeStringTable(vmstateinfo *vm);
// At close, frees the string table without visiting the strings when they all lie in the block pool's
// regions, which go back whole; else leaves them to the sweep.
void DropStringsAtClose(vmstateinfo *vm);
// A userdata with an uncleared n-byte block, the default metatable and its finaliser pending.
userdatainfo *NewUserData(vmstateinfo *vm, size_t n);

}  // namespace qv
