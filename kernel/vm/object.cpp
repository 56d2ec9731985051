#include "kernel/vm/object.h"

#include <locale.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/do.h"
#include "kernel/vm/state.h"
#include "kernel/vm/string.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_ASAN 1
#endif
#if defined(QV_ASAN)
#include <sanitizer/asan_interface.h>
// Pooled blocks stay poisoned while they wait, so that a use after free is still caught.
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
// A block handed back must be live: its first byte is read before it is unpoisoned, so that a block freed
// twice is reported rather than pooled twice and handed out twice.
#define QV_CHECK_LIVE(p) ((void)*static_cast<volatile const char *>(p))
#else
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#define QV_CHECK_LIVE(p) ((void)(p))
#endif

namespace qv {

const vmvalueinfo NilObject = {VT_NIL, {nullptr}};

namespace {

const char *const TypeNames[] = {"nil",   "boolean",  "userdata", "number", "string",
                                 "table", "function", "userdata", "thread"};

// Number parsing must not follow the process locale's decimal point.
locale_t CLocale() {
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return c;
}

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A new block of a megabyte or more (a long string, a big table's nodes, the string table's buckets) is laid
// out for large pages: the system then maps it a few faults at a time instead of one fault a small page,
// which on some machines costs more than filling the block. Below 4 MiB it takes whole large pages, at most
// one more than it needs: a table growing by doubling passes through these sizes, and a rehash fills every
// page. realloc and free take it as any block.
void *NewOrResized(void *block, size_t newsize) {
    constexpr size_t LARGE_PAGE = size_t{2} << 20, MIDDLE_BLOCK = size_t{1} << 20,
                     LARGE_BLOCK = 2 * LARGE_PAGE;
    if (block != nullptr || newsize < MIDDLE_BLOCK) return std::realloc(block, newsize);
    if (newsize >= LARGE_BLOCK) return AllocateLargeMemory(newsize, 0);
    size_t rounded = (newsize + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    void *p = std::aligned_alloc(LARGE_PAGE, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);  // only a hint
    return p;
}

void *DefaultResize(void *, void *block, size_t, size_t newsize) {
    if (newsize == 0) {
        std::free(block);
        return nullptr;
    }
    return NewOrResized(block, newsize);
}

// The same, but never with the pool in front (UsesPool tells them apart): QV_VM_NOPOOL set in the
// environment selects it, so that the address sanitizer sees every free and catches a use after free that a
// pooled block handed out again would hide.
void *UnpooledResize(void *data, void *block, size_t oldsize, size_t newsize) {
    return DefaultResize(data, block, oldsize, newsize);
}

vmallocatorinfo ChooseDefaultAllocator() {
    return {std::getenv("QV_VM_NOPOOL") != nullptr ? UnpooledResize : DefaultResize, nullptr};
}

const vmallocatorinfo DefaultAllocator = ChooseDefaultAllocator();
vmallocatorinfo CurrentAllocator = DefaultAllocator;

const vmallocatorinfo &AllocatorOf(vmstateinfo *vm) {
    return vm != nullptr && vm->global != nullptr ? vm->global->allocator : CurrentAllocator;
}

constexpr size_t POOL_GRAIN = 16;
constexpr size_t POOL_LARGEST = POOL_GRAIN * BLOCKPOOL_CLASSES;
static_assert(POOL_LARGEST == POOLED_BLOCK_LARGEST);
static_assert(POOL_GRAIN >= 2 * sizeof(void *), "a waiting block holds its link in its second word");

// The class of a block of 1..POOL_LARGEST bytes and the size every block of the class really has.
inline size_t PoolClass(size_t n) {
    return (n - 1) / POOL_GRAIN;
}
inline size_t PoolClassBytes(size_t c) {
    return (c + 1) * POOL_GRAIN;
}
inline bool IsPoolSize(size_t n) {
    return n - 1 < POOL_LARGEST;  // 0 wraps round
}

// Each class takes its new blocks from a run of its own, so that objects made one after the other lie side
// by side. Runs are cut from regions, which go back whole when the VM closes: a VM's first region is small,
// as most VMs need little, and below the C library's mapping threshold, so that it costs no mapping of its
// own; the next ones are one large page each, which the system maps with one fault instead of hundreds.
constexpr size_t FIRST_REGION_BYTES = size_t{64} << 10;
constexpr size_t REGION_BYTES = size_t{2} << 20;
constexpr size_t RUNS_A_REGION = 32;
// The start of a region: the pool's region before it, and its size.
struct regioninfo {
    void *next;
    size_t size;
};
constexpr size_t REGION_HEADER = (sizeof(regioninfo) + POOL_GRAIN - 1) / POOL_GRAIN * POOL_GRAIN;

// The pool only stands in front of the C library: a replaced allocator sees every request, so that it can
// count and fail them.
inline bool UsesPool(const vmstateinfo *vm) {
    return vm != nullptr && vm->global != nullptr && vm->global->allocator.resize == DefaultResize;
}

// A waiting block's link to the next of its class. It is the second word, left unpoisoned, so that the first
// byte stays poisoned for the double-free check and the leak checker, which skips poisoned words, still
// follows the chain.
inline void **PoolLink(void *block) {
    return static_cast<void **>(block) + 1;
}

// Regions of closed VMs, kept for the next VM of the process: their pages are mapped already. Not under the
// address sanitizer, which must see every block go back.
#if !defined(QV_ASAN)
constexpr int KEPT_REGIONS = 16;
std::mutex KeptRegionsLock;
void *KeptRegions[KEPT_REGIONS];
int KeptRegionCount = 0;
#endif

void *NewRegion(size_t size) {
    // The first region: its pages are mapped as the VM comes to use them.
    if (size != REGION_BYTES) return std::malloc(size);
#if !defined(QV_ASAN)
    {
        std::lock_guard<std::mutex> lock(KeptRegionsLock);
        if (KeptRegionCount > 0) return KeptRegions[--KeptRegionCount];
    }
#endif
    void *region = std::aligned_alloc(REGION_BYTES, REGION_BYTES);
    if (region != nullptr) madvise(region, REGION_BYTES, MADV_HUGEPAGE);  // only a hint
    return region;
}

void FreeRegion(void *region, size_t size) {
#if !defined(QV_ASAN)
    if (size == REGION_BYTES) {
        std::lock_guard<std::mutex> lock(KeptRegionsLock);
        if (KeptRegionCount < KEPT_REGIONS) {
            KeptRegions[KeptRegionCount++] = region;
            return;
        }
    }
#else
    (void)size;
#endif
    std::free(region);
}

// A new block of class c from the class's run, or from a new run when it is used up; NULL when the C
// library has no memory for a region.
void *TakeFresh(blockpoolinfo *pool, size_t c) {
    size_t size = PoolClassBytes(c);
    if (pool->runend[c] - pool->run[c] < static_cast<ptrdiff_t>(size)) {
        if (pool->regionend - pool->unused < static_cast<ptrdiff_t>(size)) {
            size_t bytes = pool->regions == nullptr ? FIRST_REGION_BYTES : REGION_BYTES;
            auto *region = static_cast<char *>(NewRegion(bytes));
            if (region == nullptr) return nullptr;
            *reinterpret_cast<regioninfo *>(region) = {pool->regions, bytes};
            pool->regions = region;
            pool->unused = region + REGION_HEADER;
            pool->regionend = region + bytes;
        }
        size_t room = static_cast<size_t>(pool->regionend - pool->unused);
        auto *header = static_cast<regioninfo *>(pool->regions);
        size_t run = std::min(header->size / RUNS_A_REGION, room);
        pool->run[c] = pool->unused;
        pool->runend[c] = pool->unused + run / size * size;
        pool->unused += run;
        QV_POISON(pool->run[c], run);
    }
    void *p = pool->run[c];
    pool->run[c] += size;
    return p;
}

// A pooled block for a new block of n bytes, counted: a freed one of its class first, else a new one.
inline void *TakePooled(vmglobalinfo *g, size_t n) {
    if (!IsPoolSize(n)) return nullptr;
    size_t c = PoolClass(n);
    blockpoolinfo *pool = &g->pool;
    void *p = pool->free[c];
    if (p != nullptr) {
        pool->free[c] = *PoolLink(p);
        pool->bytes -= PoolClassBytes(c);
    } else if (pool->runend[c] - pool->run[c] >= static_cast<ptrdiff_t>(PoolClassBytes(c))) {
        p = pool->run[c];
        pool->run[c] += PoolClassBytes(c);
    } else {
        return nullptr;
    }
    g->allocated += n;
    QV_UNPOISON(p, n);
    return p;
}

// Keeps a freed block of n bytes for the next request of its class.
inline void GivePooled(vmglobalinfo *g, void *block, size_t n) {
    size_t c = PoolClass(n);
    QV_CHECK_LIVE(block);
    QV_POISON(block, PoolClassBytes(c));
    QV_UNPOISON(PoolLink(block), sizeof(void *));  // a new block of up to 8 bytes had it poisoned
    *PoolLink(block) = g->pool.free[c];
    g->pool.free[c] = block;
    g->pool.bytes += PoolClassBytes(c);
    g->allocated -= n;
}

// The pool's common cases, a new block taken from it or a freed one given to it: true when done, with the
// block (or NULL) in *out.
inline bool ResizeFromPool(vmstateinfo *vm, void *block, size_t oldsize, size_t newsize, void **out) {
    vmglobalinfo *g = vm->global;
    if (block == nullptr) {
        *out = TakePooled(g, newsize);
        return *out != nullptr;
    }
    *out = nullptr;
    if (newsize != 0 || !IsPoolSize(oldsize)) return false;
    GivePooled(g, block, oldsize);
    return true;
}

// The rest of the requests on the pool's VM: a small block from a new run, large blocks from the C library,
// and resizes, which move a block between the pool and the C library, or between classes, by copying.
void *ResizeUnpooled(vmglobalinfo *g, void *block, size_t oldsize, size_t newsize) {
    if (block == nullptr && newsize == 0) return nullptr;
    bool oldpooled = block != nullptr && IsPoolSize(oldsize);
    if (oldpooled && IsPoolSize(newsize) && PoolClass(oldsize) == PoolClass(newsize)) {
        QV_CHECK_LIVE(block);
        QV_UNPOISON(block, newsize);
        g->allocated += newsize - oldsize;
        return block;
    }
    if (block == nullptr || oldpooled || IsPoolSize(newsize)) {
        void *p = IsPoolSize(newsize) ? TakePooled(g, newsize) : nullptr;
        if (p == nullptr) {
            p = IsPoolSize(newsize) ? TakeFresh(&g->pool, PoolClass(newsize))
                                    : NewOrResized(nullptr, newsize);
            if (p == nullptr) return nullptr;
            QV_UNPOISON(p, newsize);
            g->allocated += newsize;
        }
        if (block != nullptr) {
            if (oldpooled) QV_CHECK_LIVE(block);
            std::memcpy(p, block, oldsize < newsize ? oldsize : newsize);
            if (oldpooled)
                GivePooled(g, block, oldsize);
            else
                ResizeUnpooled(g, block, oldsize, 0);
        }
        return p;
    }
    // Large to large, or a large block freed.
    void *p = nullptr;
    if (newsize == 0) {
        std::free(block);
    } else {
        p = NewOrResized(block, newsize);
        if (p == nullptr) return nullptr;
    }
    g->allocated += newsize - oldsize;
    return p;
}

}  // namespace

const char *GetTypeName(vmstateinfo *, int tag) {
    if (tag >= VT_NIL && tag <= VT_THREAD) return TypeNames[tag];
    return "no value";
}

int ConvertStringToNumber(const char *text, double *out) {
    size_t n = std::strlen(text);
    char *end = nullptr;
    double d;
    if (n >= 3 && text[0] == '0' && text[1] == 'x') {
        d = static_cast<double>(strtoull_l(text + 2, &end, 16, CLocale()));
    } else if (n >= 1 && text[0] == '$') {
        d = static_cast<double>(strtoull_l(text + 1, &end, 16, CLocale()));
    } else {
        d = strtod_l(text, &end, CLocale());
    }
    if (end == text) return 0;
    while (IsCSpace(*end))
        end++;
    if (*end != '\0') return 0;
    *out = d;
    return 1;
}

namespace {

// The decimal text of a whole number below 10^14 in magnitude, written in place from its last digit, two a
// turn: the common case of FormatNumber (counters, indices and keys made of them), several times cheaper
// than the general path.
int FormatWholeNumber(int64_t whole, char *out) {
    static constexpr char Pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    static constexpr uint64_t Powers[15] = {
        1,           10,           100,           1000,           10000,
        100000,      1000000,      10000000,      100000000,      1000000000,
        10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000};
    uint64_t u = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    // floor(log10) from the bit length, corrected by one comparison (1233 / 4096 is just above log10(2)).
    int digits = ((64 - __builtin_clzll(u | 1)) * 1233) >> 12;
    digits += (u | 1) >= Powers[digits];
    char *at = out + (whole < 0) + digits;
    *at = '\0';
    for (; u > UINT32_MAX; u /= 100) {
        at -= 2;
        std::memcpy(at, Pairs + 2 * (u % 100), 2);
    }
    // The last ten digits or fewer in 32 bits, where dividing costs less.
    auto v = static_cast<uint32_t>(u);
    for (; v >= 100; v /= 100) {
        at -= 2;
        std::memcpy(at, Pairs + 2 * (v % 100), 2);
    }
    u = v;
    if (u >= 10) {
        std::memcpy(at - 2, Pairs + 2 * u, 2);
    } else {
        at[-1] = static_cast<char>('0' + u);
    }
    if (whole < 0) out[0] = '-';
    return (whole < 0) + digits;
}

}  // namespace

int FormatNumber(double number, char out[NUMBER_TEXT_SIZE]) {
    // Whole numbers below 10^14 have at most 14 digits, which "%.14g" prints as the integer; counting loops
    // turn many of them into text, and the integer path is several times cheaper. -0 keeps its sign below.
    auto whole = number > -1e14 && number < 1e14 ? static_cast<int64_t>(number) : 0;
    if (static_cast<double>(whole) == number && (whole != 0 || !std::signbit(number))) {
        return FormatWholeNumber(whole, out);
    }
    // to_chars with a precision is printf's "%.14g" in the C locale.
    std::to_chars_result r =
        std::to_chars(out, out + NUMBER_TEXT_SIZE - 1, number, std::chars_format::general, 14);
    *r.ptr = '\0';
    return static_cast<int>(r.ptr - out);
}

const vmvalueinfo *ConvertToNumber(const vmvalueinfo *src, vmvalueinfo *scratch) {
    double d;
    switch (src->tag) {
        case VT_NUMBER:
            return src;
        case VT_NIL:
            SetNumber(scratch, 0);
            return scratch;
        case VT_STRING:
            if (!ConvertStringToNumber(StringText(StringOf(src)), &d)) return nullptr;
            SetNumber(scratch, d);
            return scratch;
        default:
            return nullptr;
    }
}

int ConvertToString(vmstateinfo *vm, vmvalueinfo *value) {
    if (value->tag == VT_NUMBER) {
        char text[NUMBER_TEXT_SIZE];
        int n = FormatNumber(value->payload.number, text);
        SetObject(value, InternString(vm, text, static_cast<size_t>(n)));
        return 1;
    }
    if (value->tag == VT_NIL) {
        SetObject(value, InternString(vm, "", 0));
        return 1;
    }
    return 0;
}

int RawEqualValues(const vmvalueinfo *a, const vmvalueinfo *b) {
    if (a->tag != b->tag) return 0;
    switch (a->tag) {
        case VT_NIL:
            return 1;
        case VT_BOOLEAN:
            return a->payload.boolean == b->payload.boolean;
        case VT_NUMBER:
            return a->payload.number == b->payload.number;
        default:
            return a->payload.pointer == b->payload.pointer;
    }
}

int FloorLog2(uint32_t x) {
    static const uint8_t log2table[256] = {
#define QV_L4(v) v, v, v, v
#define QV_L8(v) QV_L4(v), QV_L4(v)
#define QV_L16(v) QV_L8(v), QV_L8(v)
#define QV_L32(v) QV_L16(v), QV_L16(v)
        0,         1,         1,         QV_L4(2),  QV_L8(3),  QV_L16(4), QV_L32(5),
        QV_L32(6), QV_L32(6), QV_L32(7), QV_L32(7), QV_L32(7), QV_L32(7), 8,
#undef QV_L4
#undef QV_L8
#undef QV_L16
#undef QV_L32
    };
    // The table holds floor(log2(i + 1)) at index i; the trailing 8 is log2(256) for x - 1 = 255.
    if (x == 0) return -1;
    if (x > 0xFFFF) {
        if (x > 0xFFFFFF) return log2table[(x >> 24) - 1] + 24;
        return log2table[((x >> 16) & 0xFF) - 1] + 16;
    }
    if (x > 0xFF) return log2table[((x >> 8) & 0xFF) - 1] + 8;
    return log2table[x - 1];
}

int EncodeFloatingByte(uint32_t x) {
    int e = 0;
    uint64_t m = x;
    while (m > 7) {
        m = (m + 1) >> 1;
        e++;
    }
    return (e << 3) | static_cast<int>(m);
}

int64_t DecodeFloatingByte(int b) {
    int64_t m = b & 7;
    int e = b >> 3;
    if (m == 0 || b < 0) return 0;
    if (e > 59) return INT64_MAX;
    return m << e;
}

bool NumberToIntKey(double d, int *out) {
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;  // NaN fails too
    int k = static_cast<int>(d);
    if (static_cast<double>(k) != d) return false;
    *out = k;
    return true;
}

void FormatChunkId(char *out, const char *source, size_t size) {
    if (size == 0) return;
    if (*source == '=') {
        std::strncpy(out, source + 1, size);
        out[size - 1] = '\0';
        return;
    }
    if (*source == '@') {
        source++;
        size_t room = size > 8 ? size - 8 : 0;
        size_t l = std::strlen(source);
        out[0] = '\0';
        if (l > room) {
            std::strcpy(out, "...");
            source += l - room;
        }
        std::strcat(out, source);
        return;
    }
    size_t len = std::strcspn(source, "\n");
    size_t room = size > 17 ? size - 17 : 0;
    if (len > room) len = room;
    std::strcpy(out, "[string \"");
    if (source[len] != '\0') {
        std::strncat(out, source, len);
        std::strcat(out, "...");
    } else {
        std::strcat(out, source);
    }
    std::strcat(out, "\"]");
}

void SetVmAllocator(const vmallocatorinfo *allocator) {
    CurrentAllocator = allocator != nullptr ? *allocator : DefaultAllocator;
}

const vmallocatorinfo *GetVmAllocator() {
    return &CurrentAllocator;
}

void FreeBlockPool(vmstateinfo *vm) {
    blockpoolinfo *pool = &vm->global->pool;
    while (pool->regions != nullptr) {
        regioninfo region = *static_cast<regioninfo *>(pool->regions);
        QV_UNPOISON(pool->regions, region.size);
        FreeRegion(pool->regions, region.size);
        pool->regions = region.next;
    }
    *pool = blockpoolinfo{};
}

bool VmUsesBlockPool(const vmstateinfo *vm) {
    return UsesPool(vm);
}

void *TryResizeMemory(vmstateinfo *vm, void *block, size_t oldsize, size_t newsize) {
    if (UsesPool(vm) && newsize < SIZE_MAX - 2) {
        void *p;
        if (ResizeFromPool(vm, block, oldsize, newsize, &p)) return p;
        return ResizeUnpooled(vm->global, block, oldsize, newsize);
    }
    const vmallocatorinfo &a = AllocatorOf(vm);
    if (newsize == 0) {
        if (block == nullptr) return nullptr;
        a.resize(a.data, block, oldsize, 0);
    } else {
        if (newsize >= SIZE_MAX - 2) return nullptr;
        void *p = a.resize(a.data, block, oldsize, newsize);
        if (p == nullptr) return nullptr;
        block = p;
    }
    if (vm != nullptr && vm->global != nullptr) vm->global->allocated += newsize - oldsize;
    return newsize == 0 ? nullptr : block;
}

namespace {

__attribute__((noinline)) void *ResizeOrThrow(vmstateinfo *vm, void *block, size_t oldsize, size_t newsize) {
    if (newsize >= SIZE_MAX - 2 && vm != nullptr) RaiseErrorAlways(vm, ERR_MEM);
    void *p = TryResizeMemory(vm, block, oldsize, newsize);
    if (p == nullptr && newsize != 0 && vm != nullptr) ThrowErrorAlways(vm, ERR_MEM);
    return p;
}

}  // namespace

void *ResizeMemory(vmstateinfo *vm, void *block, size_t oldsize, size_t newsize) {
    // The pool's common cases first, in a function that needs no frame: the rest is a jump away.
    void *p;
    if (UsesPool(vm) && ResizeFromPool(vm, block, oldsize, newsize, &p)) return p;
    return ResizeOrThrow(vm, block, oldsize, newsize);
}

size_t ArrayBytesChecked(vmstateinfo *vm, size_t n, size_t size) {
    if (n > (SIZE_MAX - 3) / size) RaiseErrorAlways(vm, ERR_MEM);
    return n * size;
}

}  // namespace qv
