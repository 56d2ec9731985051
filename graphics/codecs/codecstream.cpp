/*
 * Passes the codecs' reads, writes and seeks through an operation table to whichever back end the
 * stream was opened with, and supplies the back end that works in memory. The helpers add count
 * checks and big-endian assembly but do no buffering, so each call reaches the back end directly.
 * The memory back end keeps one growing block and one position shared by reading and writing.
 */
#include "graphics/codecs/codecstream.h"

#include <cstring>

#include "kernel/os/memory.h"

namespace qv {

int ReadCodecBytes(codecstream *s, void *buffer, int count) {
    if (count <= 0) return 0;
    return s->ops->read(s->handle, buffer, count);
}

int ReadCodecByte(codecstream *s) {
    uint8_t b;
    // The end of the data and a read error both come out as -1.
    return s->ops->read(s->handle, &b, 1) == 1 ? b : -1;
}

int ReadCodecBE16(codecstream *s) {
    uint8_t b[2];
    // A short read gives -1, but the bytes that were there have been consumed.
    if (ReadCodecBytes(s, b, 2) != 2) return -1;
    return b[0] << 8 | b[1];
}

int64_t ReadCodecBE32(codecstream *s) {
    uint8_t b[4];
    if (ReadCodecBytes(s, b, 4) != 4) return -1;
    // The 64-bit result keeps 0xFFFFFFFF apart from the -1 of a failure. The top byte is widened
    // before its shift, which could overflow an int.
    return int64_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

int WriteCodecBytes(codecstream *s, const void *buffer, int count) {
    if (count <= 0) return 0;
    return s->ops->write(s->handle, buffer, count);
}

int WriteCodecAll(codecstream *s, const void *buffer, int count) {
    // A count of 0 succeeds without reaching the back end; a negative count gives 0.
    return WriteCodecBytes(s, buffer, count) == count;
}

int64_t SeekCodecStream(codecstream *s, int64_t offset, int mode) {
    return s->ops->seek(s->handle, offset, mode);
}

int64_t GetCodecStreamPosition(codecstream *s) {
    // A relative move by 0 changes nothing, and seek returns the position before the move.
    return s->ops->seek(s->handle, 0, 0);
}

int64_t GetCodecStreamSize(codecstream *s) {
    return s->ops->size(s->handle);
}

int CloseCodecStream(codecstream *s) {
    if (!s) return 0;
    // The record is freed even when the back end reports an error, so s is gone either way.
    int result = s->ops->close(s->handle);
    FreeMemory(s);
    return result;
}

// ---- Memory back end ----

namespace {

// Keeps size <= capacity, while position may lie beyond size after a seek.
struct memorystream {
    uint8_t *data;
    size_t size;
    size_t capacity;
    size_t limit;
    size_t position;
};

int MemoryRead(void *handle, void *buffer, int count) {
    auto *m = static_cast<memorystream *>(handle);
    if (m->position >= m->size) return 0;
    size_t n = m->size - m->position;
    if (n > size_t(count)) n = size_t(count);
    memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return int(n);
}

// Makes room for end bytes in all, zero-filling any gap behind the old end.
bool MemoryReserve(memorystream *m, size_t end) {
    if (end > m->capacity) {
        size_t capacity = m->capacity ? m->capacity : 256;
        // Doubles until end fits: from 256, an end of 1000 gives 1024. The limit is enforced in
        // MemoryWrite, not here.
        while (capacity < end)
            capacity *= 2;
        auto *data = static_cast<uint8_t *>(AllocateMemory(capacity, 0));
        if (!data) return false;
        if (m->size) memcpy(data, m->data, m->size);
        FreeMemory(m->data);
        m->data = data;
        m->capacity = capacity;
    }
    if (end > m->size) memset(m->data + m->size, 0, end - m->size);
    // Size is left as it was; the callers set it once their bytes are in place.
    return true;
}

int MemoryWrite(void *handle, const void *buffer, int count) {
    auto *m = static_cast<memorystream *>(handle);
    if (m->position >= m->limit) return 0;
    // Cuts the write at the limit: at position 90 of a limit of 100, a write of 20 stores 10.
    size_t n = m->limit - m->position;
    if (n > size_t(count)) n = size_t(count);
    size_t end = m->position + n;
    size_t oldsize = m->size;
    if (!MemoryReserve(m, end > oldsize ? end : oldsize)) return 0;
    memcpy(m->data + m->position, buffer, n);
    m->position = end;
    if (end > m->size) m->size = end;
    return int(n);
}

int64_t MemorySeek(void *handle, int64_t offset, int mode) {
    auto *m = static_cast<memorystream *>(handle);
    if (mode < 0 || mode > 2) return -1;
    int64_t base = mode == 0 ? int64_t(m->position) : mode == 1 ? 0 : int64_t(m->size);
    int64_t target = base + offset;
    if (target < 0) return -1;
    int64_t before = int64_t(m->position);
    // Moving past the end is allowed: reads there return 0, and a write fills the gap with zeros.
    m->position = size_t(target);
    return before;
}

int64_t MemorySize(void *handle) {
    return int64_t(static_cast<memorystream *>(handle)->size);
}

int MemoryClose(void *handle) {
    auto *m = static_cast<memorystream *>(handle);
    FreeMemory(m->data);
    FreeMemory(m);
    return 0;
}

constexpr codecstreamops MemoryOps = {MemoryRead, MemoryWrite, MemorySeek, MemorySize, MemoryClose};

}  // namespace

codecstream *OpenMemoryCodecStream(const void *data, size_t size, size_t limit) {
    auto *m = static_cast<memorystream *>(AllocateMemory(sizeof(memorystream), 1));
    auto *s = static_cast<codecstream *>(AllocateMemory(sizeof(codecstream), 1));
    if (!m || !s) {
        FreeMemory(m);
        FreeMemory(s);
        return nullptr;
    }
    // A limit below size is raised to it, so the initial data always fits.
    m->limit = limit > size ? limit : size;
    if (size && !MemoryReserve(m, size)) {
        FreeMemory(m);
        FreeMemory(s);
        return nullptr;
    }
    if (size) memcpy(m->data, data, size);
    m->size = size;
    s->ops = &MemoryOps;
    s->handle = m;
    return s;
}

// The handle is cast unchecked, so s must come from OpenMemoryCodecStream.
const uint8_t *GetMemoryCodecBytes(codecstream *s, size_t *size) {
    auto *m = static_cast<memorystream *>(s->handle);
    *size = m->size;
    return m->data;
}

}  // namespace qv
