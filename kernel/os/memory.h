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
// A block for a picture, as AllocateLargeMemory; from a quarter of a megabyte up to the large-page sizes it
// is whole pages mapped from the system, zero-filled and untouched until drawn into, where the C library
// would write its bookkeeping into the first page of each (a display opens several pictures it may never
// draw). *mapped receives what FreePictureMemory needs: the bytes mapped, or 0 for a block of
// AllocateLargeMemory. The leak checker sees such a block only through the record that holds it.
void *AllocatePictureMemory(size_t size, int clear, size_t *mapped);
// Frees a block of AllocatePictureMemory with the *mapped it gave; NULL does nothing.
void FreePictureMemory(void *block, size_t mapped);

// For tests of failure paths: the allocation n calls from now (0 the next one) fails, once; a negative n
// disarms. Returns how many allocations were left before the armed one (negative when none was armed).
long FailAllocationAfter(long n);

}  // namespace qv
