#include "kernel/os/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qv {
namespace {

std::atomic<long> FailCountdown{-1};

// True for the one allocation a test armed to fail.
bool ArmedFailure() {
    if (FailCountdown.load(std::memory_order_relaxed) < 0) return false;
    return FailCountdown.fetch_sub(1, std::memory_order_relaxed) == 0;
}

}  // namespace

void *AllocateMemory(size_t size, int clear) {
    if (size == 0 || ArmedFailure()) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}

void *AllocateLargeMemory(size_t size, int clear) {
    constexpr size_t kLargePage = size_t{2} << 20;
    if (size < 2 * kLargePage) return AllocateMemory(size, clear);
    if (ArmedFailure()) return nullptr;
    // Whole large pages cover the block when that wastes little; otherwise only those inside it do, and
    // the tail keeps small pages.
    const size_t rounded = (size + kLargePage - 1) & ~(kLargePage - 1);
    if (rounded < size) return nullptr;
    void *block = std::aligned_alloc(kLargePage, rounded);
    if (!block) return nullptr;
    const size_t advised = rounded - size <= size / 8 ? rounded : size & ~(kLargePage - 1);
    madvise(block, advised, MADV_HUGEPAGE);  // only a hint: without large pages the block works as well
    if (clear) std::memset(block, 0, size);
    return block;
}

void FreeMemory(void *block) {
    std::free(block);
}

void *AllocatePictureMemory(size_t size, int clear, size_t *mapped) {
    *mapped = 0;
    constexpr size_t kFirstMapped = size_t{256} << 10, kLargePage = size_t{2} << 20;
    if (size >= kFirstMapped && size < 2 * kLargePage) {
        if (ArmedFailure()) return nullptr;
        void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        *mapped = size;
        return block;
    }
    return AllocateLargeMemory(size, clear);
}

void FreePictureMemory(void *block, size_t mapped) {
    if (mapped != 0) {
        munmap(block, mapped);
    } else {
        FreeMemory(block);
    }
}

long FailAllocationAfter(long n) {
    return FailCountdown.exchange(n < 0 ? -1 : n);
}

}  // namespace qv
