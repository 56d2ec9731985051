// The runtime's allocator: every record, buffer and string outside the virtual machine comes from here.
#pragma once
#include <cstddef>

namespace qv {

// NULL for a size of 0 or when the system has no memory; clear != 0 zero-fills the block.
void *AllocateMemory(size_t size, int clear);
// A block for a large picture (a few megabytes and up), as AllocateMemory but laid out for the processor's
// large pages where the system offers them: effects and refreshes walk such pictures down narrow columns,
// one row per small page, and otherwise spend their time on address translation. Freed with FreeMemory.
void *AllocateLargeMemory(size_t size, int clear);
// Frees a block of AllocateMemory or AllocateLargeMemory; NULL does nothing.
void FreeMemory(void *block);

// For tests of failure paths: the allocation n calls from now (0 the next one) fails, once; a negative n
// disarms. Returns how many allocations were left before the armed one (negative when none was armed).
long FailAllocationAfter(long n);

}  // namespace qv
