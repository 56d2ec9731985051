// Script values, the header of collectable objects, conversions between text and numbers, and the VM's
// counting allocator.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/vm/vm.h"

namespace qv {

// Bits of an object's mark byte.
enum : uint8_t {
    MARK_REACHED = 1 << 0,
    MARK_FINALIZE = 1 << 1,    // userdata: finaliser not yet run
    MARK_WEAKKEYS = 1 << 1,    // table, during a collection
    MARK_WEAKVALUES = 1 << 2,  // table, during a collection
    MARK_FIXED = 1 << 4,       // never collected
};

// First fields of every collectable object.
struct objectinfo {
    objectinfo *next;
    uint8_t type;
    uint8_t mark;
};

struct stringinfo;
struct tableinfo;
struct closureinfo;
struct userdatainfo;
struct protoinfo;
struct upvalueinfo;

union vmpayloadinfo {
    objectinfo *object;
    void *pointer;
    double number;
    int boolean;
};

// Values are stored and copied as their two fields, tag and payload, never as one 16-byte block: every
// read takes one field, and the processor serves such a read from a store still in flight only when
// that store wrote the same field. A result that the next instruction reads (a sum, a copied register)
// then arrives without waiting for the store to reach the cache.
struct vmvalueinfo {
    int32_t tag;
    vmpayloadinfo payload;
    vmvalueinfo() = default;
    constexpr vmvalueinfo(int32_t t, vmpayloadinfo p) : tag(t), payload(p) {}
    constexpr vmvalueinfo(const vmvalueinfo &from) : tag(from.tag), payload(from.payload) {}
    constexpr vmvalueinfo &operator=(const vmvalueinfo &from) {
        int32_t t = from.tag;
        vmpayloadinfo p = from.payload;
        tag = t;
        payload = p;
        return *this;
    }
};
static_assert(sizeof(vmvalueinfo) == 16);

// The one absent value: table reads and metatable lookups return its address.
extern const vmvalueinfo NilObject;

inline bool IsCollectable(const vmvalueinfo *v) {
    return v->tag > VT_NUMBER;
}
inline bool IsNil(const vmvalueinfo *v) {
    return v->tag == VT_NIL;
}
// Values are written whole, tag and payload in one 16-byte store: a copy that reads them back with one
// 16-byte load (a struct assignment) then takes them from the store queue, where two separate stores of
// tag and payload would make it wait until both have reached the cache.
#if defined(__SSE2__)
inline void StoreValueWords(vmvalueinfo *v, __m128i tag, __m128i payload) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), _mm_unpacklo_epi64(tag, payload));
}
#endif
inline void SetNil(vmvalueinfo *v) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), _mm_setzero_si128());
    static_assert(VT_NIL == 0);
#else
    v->tag = VT_NIL;
    v->payload.pointer = nullptr;
#endif
}
inline void SetNumber(vmvalueinfo *v, double d) {
    v->tag = VT_NUMBER;
    v->payload.number = d;
}
inline void SetBoolean(vmvalueinfo *v, int b) {
    v->tag = VT_BOOLEAN;
    v->payload.pointer = nullptr;
    v->payload.boolean = b != 0;
}
inline void SetLightUserData(vmvalueinfo *v, void *p) {
    v->tag = VT_LIGHTUSERDATA;
    v->payload.pointer = p;
}
inline void SetObject(vmvalueinfo *v, objectinfo *o) {
#if defined(__SSE2__)
    StoreValueWords(v, _mm_cvtsi32_si128(o->type), _mm_cvtsi64_si128(reinterpret_cast<intptr_t>(o)));
#else
    v->tag = o->type;
    v->payload.object = o;
#endif
}

// "nil", "boolean", ... for tags 0-8 and "no value" for -1.
const char *GetTypeName(vmstateinfo *vm, int tag);

// 1 and the number when the whole NUL-terminated text forms a number, else 0.
int ConvertStringToNumber(const char *text, double *out);
// The number as "%.14g" writes it in the C locale, whatever the process locale; returns the length.
constexpr int NUMBER_TEXT_SIZE = 32;
int FormatNumber(double number, char out[NUMBER_TEXT_SIZE]);
// The numeric view of a string, a number or nil (0); NULL when there is none. scratch may be returned.
const vmvalueinfo *ConvertToNumber(const vmvalueinfo *src, vmvalueinfo *scratch);
// Replaces a number by its text and nil by the empty string; 0 for other types (left unchanged).
int ConvertToString(vmstateinfo *vm, vmvalueinfo *value);

int RawEqualValues(const vmvalueinfo *a, const vmvalueinfo *b);
// Floor of log2(x); -1 for 0.
int FloorLog2(uint32_t x);
// One-byte size encoding eeeeexxx = xxx << eeeee, rounding up.
int EncodeFloatingByte(uint32_t x);
// The size a floating byte stands for, saturated at INT64_MAX.
int64_t DecodeFloatingByte(int b);

// The two views are inline: the interpreter's integer and bit operations use them on every instruction.
// The integer view of integer division and remainder: truncated to 32 bits, -2147483648 when out of range.
inline int32_t NumberIntegerView(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;  // NaN fails too
    return static_cast<int32_t>(d);
}
// The 32-bit view of bit operations: negatives truncated to 32 bits, others to 64 bits and cut to their low
// 32; NaN and values beyond 64 bits give 0, negatives beyond 32 bits 0x80000000.
inline uint32_t Number32BitView(double d) {
    if (d < 0) return static_cast<uint32_t>(NumberIntegerView(d));
    if (!(d < 9223372036854775808.0)) return 0;  // NaN or beyond 64 bits
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}
// Truncation of a double to an int when it holds exactly that int (tables' integer keys).
bool NumberToIntKey(double d, int *out);

// Display name of a chunk in messages: size bytes at most, NUL included.
void FormatChunkId(char *out, const char *source, size_t size);

// The allocator under the VM: a size of 0 frees; returns NULL when it cannot allocate.
struct vmallocatorinfo {
    void *(*resize)(void *data, void *block, size_t oldsize, size_t newsize);
    void *data;
};
// Installs the allocator that the next OpenVm uses (NULL: the C library's). Set it while no VM is open.
void SetVmAllocator(const vmallocatorinfo *allocator);
const vmallocatorinfo *GetVmAllocator();

// The VM's allocator: every VM block goes through it and is counted in AllocatedBytes. Failure throws
// ERR_MEM with a VM and returns NULL without one; the block passed in stays valid.
void *ResizeMemory(vmstateinfo *vm, void *block, size_t oldsize, size_t newsize);
// As ResizeMemory but never throws: NULL when the block could not be resized (it stays valid). For
// resizes that may be skipped, such as shrinking.
void *TryResizeMemory(vmstateinfo *vm, void *block, size_t oldsize, size_t newsize);

// Returns the regions of the VM's small blocks, with any block still in them; last before
// the global state goes.
void FreeBlockPool(vmstateinfo *vm);
// Whether the VM's small blocks come from its block pool, and whether a block of n bytes is one of them.
bool VmUsesBlockPool(const vmstateinfo *vm);
constexpr size_t POOLED_BLOCK_LARGEST = 256;
inline bool IsPooledBlockSize(size_t n) {
    return n - 1 < POOLED_BLOCK_LARGEST;  // 0 wraps round
}

// n * sizeof(T), raising ERR_MEM when it does not fit in a size.
size_t ArrayBytesChecked(vmstateinfo *vm, size_t n, size_t size);
template <typename T>
size_t ArrayBytes(vmstateinfo *vm, size_t n) {
    return ArrayBytesChecked(vm, n, sizeof(T));
}
template <typename T>
T *NewArray(vmstateinfo *vm, size_t n) {
    return static_cast<T *>(ResizeMemory(vm, nullptr, 0, ArrayBytes<T>(vm, n)));
}
template <typename T>
void FreeArray(vmstateinfo *vm, T *block, size_t n) {
    ResizeMemory(vm, block, n * sizeof(T), 0);
}

}  // namespace qv
