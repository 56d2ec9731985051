// The memory back end of streams: reads, writes and seeks on a memfileinfo at a position the stream keeps.
#pragma once
#include <cstdint>

#include "system/os/chunkname.h"

namespace qv {

constexpr int64_t MEMFILE_STEP = 65536;

// A read-only memory file over size bytes at data (not copied, never freed here), named name. NULL when
// out of memory.
memfileinfo *NewMemoryFile(const void *data, uint64_t size, const char *name);
// Frees a record of NewMemoryFile.
void FreeMemoryFile(memfileinfo *file);

uint32_t ReadMemoryFile(memfileinfo *file, int64_t *position, void *buffer, uint32_t count);
// Grows a writable file in whole 64 KiB steps when the write does not fit; 0 for a file that is not
// writable or cannot grow (it then keeps its buffer).
uint32_t WriteMemoryFile(memfileinfo *file, int64_t *position, const void *buffer, uint32_t count);
// The target clamped to 0..length; returns the previous position, -1 for an unknown mode.
int64_t SeekMemoryFile(memfileinfo *file, int64_t *position, int64_t offset, int mode);

}  // namespace qv
