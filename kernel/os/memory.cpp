#include "kernel/os/memory.h"

#include <cstdlib>

namespace qv {

void *AllocateMemory(size_t size, int clear) {
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}

void FreeMemory(void *block) { std::free(block); }

}  // namespace qv
