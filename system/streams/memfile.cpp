/*
 * Implements stream access to bytes held in memory. The caller owns the position and passes it by
 * address, so several streams can share one memfileinfo, each with its own position; length and
 * buffer are shared, and a write through one stream changes what the others see. Reading and
 * seeking stay within the length, and only writing extends it.
 */
#include "system/streams/memfile.h"

#include <cstring>

#include "kernel/os/memory.h"
#include "system/streams/stream.h"

namespace qv {

void MakeMemoryFileName(memfiledescinfo *desc, const void *data, uint64_t size) {
    std::memset(desc->tag, 0, sizeof desc->tag);
    std::memcpy(desc->tag, ":::memory", 9);
    desc->data = data;
    desc->size = size;
}

memfileinfo *NewMemoryFile(const void *data, uint64_t size, const char *name) {
    size_t namelen = std::strlen(name);
    // Record and name share one block, so FreeMemoryFile releases both with a single call and
    // leaves the data alone.
    auto *file = static_cast<memfileinfo *>(AllocateMemory(sizeof(memfileinfo) + namelen + 1, 1));
    if (!file) return nullptr;
    file->name = reinterpret_cast<char *>(file + 1);
    std::memcpy(file->name, name, namelen + 1);
    file->stringref = -1;
    file->nameref = -1;
    // Only read-only files are made here: the data stays the owner's and is never written through.
    file->data = static_cast<uint8_t *>(const_cast<void *>(data));
    file->length = file->capacity = static_cast<uint32_t>(size);
    return file;
}

void FreeMemoryFile(memfileinfo *file) {
    FreeMemory(file);
}

uint32_t ReadMemoryFile(memfileinfo *file, int64_t *position, void *buffer, uint32_t count) {
    // Another stream may have truncated the file below this position, which makes left negative;
    // that reads as the end.
    int64_t left = file->length - *position;
    if (left <= 0) return 0;
    if (static_cast<int64_t>(count) > left) count = static_cast<uint32_t>(left);
    std::memcpy(buffer, file->data + *position, count);
    *position += count;
    return count;
}

uint32_t WriteMemoryFile(memfileinfo *file, int64_t *position, const void *buffer, uint32_t count) {
    // A file that is not writable shares someone else's bytes: growing it would free memory it does not
    // own, so nothing is written.
    if (!file->writable) return 0;
    if (count == 0) return 0;
    int64_t end = *position + count;
    if (end > file->capacity) {
        // Rounds the missing bytes up to whole steps: with capacity 0 and end 70000 it takes 2
        // steps, giving 131072.
        int64_t steps = (end - file->capacity + MEMFILE_STEP - 1) / MEMFILE_STEP;
        int64_t capacity = file->capacity + steps * MEMFILE_STEP;
        if (static_cast<uint64_t>(capacity) > SIZE_MAX) return 0;
        auto *data = static_cast<uint8_t *>(AllocateMemory(static_cast<size_t>(capacity), 0));
        if (!data) return 0;
        // The old buffer is released after its content was copied, so a failed allocation above
        // leaves file and position as they were.
        if (file->length > 0) std::memcpy(data, file->data, static_cast<size_t>(file->length));
        FreeMemory(file->data);
        file->data = data;
        file->capacity = capacity;
    }
    std::memcpy(file->data + *position, buffer, count);
    *position = end;
    if (end > file->length) file->length = end;
    return count;
}

int64_t SeekMemoryFile(memfileinfo *file, int64_t *position, int64_t offset, int mode) {
    int64_t from;
    switch (mode) {
        case 0:
            from = *position;
            break;
        case 1:
            from = 0;
            break;
        case 2:
            from = file->length;
            break;
        default:
            return -1;
    }
    int64_t target;
    // A sum beyond the int64_t range would be undefined, so it goes straight to the end it was
    // heading for.
    if (__builtin_add_overflow(from, offset, &target)) target = offset > 0 ? file->length : 0;
    if (target < 0) target = 0;
    if (target > file->length) target = file->length;
    int64_t previous = *position;
    *position = target;
    return previous;
}

}  // namespace qv
