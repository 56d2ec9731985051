#include "kernel/os/memory.h"

#include <atomic>
#include <cstdlib>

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

void FreeMemory(void *block) {
    std::free(block);
}

long FailAllocationAfter(long n) {
    return FailCountdown.exchange(n < 0 ? -1 : n);
}

}  // namespace qv
