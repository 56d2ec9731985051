// The runtime's allocator: every record, buffer and string outside the virtual machine comes from here.
#pragma once
#include <cstddef>

namespace qv {

// NULL for a size of 0 or when the system has no memory; clear != 0 zero-fills the block.
void *AllocateMemory(size_t size, int clear);
// Frees a block of AllocateMemory; NULL does nothing.
void FreeMemory(void *block);

}  // namespace qv
