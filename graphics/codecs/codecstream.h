// The byte source and sink that the picture codecs read and write: one operation table with two back ends,
// memory (tests, fuzzing, in-memory pictures) and the stream layer's open streams. A codec that is handed
// a codecstream owns it and closes it with CloseCodecStream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct codecstreamops {
    // Up to count bytes into buffer; the number read, fewer at the end of the data, -1 on an error.
    int (*read)(void *handle, void *buffer, int count);
    // The number of bytes written; fewer when the back end could not take them all.
    int (*write)(void *handle, const void *buffer, int count);
    // mode 0 from the current position, 1 from the start, 2 from the end; the position before the move,
    // or -1 when the back end cannot move there.
    int64_t (*seek)(void *handle, int64_t offset, int mode);
    // The size in bytes, -1 when the back end cannot tell.
    int64_t (*size)(void *handle);
    // Releases the back end: 0, or ERR_WRITE when data written earlier could not be stored after all.
    int (*close)(void *handle);
};

struct codecstream {
    const codecstreamops *ops;
    void *handle;
};

int ReadCodecBytes(codecstream *s, void *buffer, int count);
// The next byte 0-255, or -1 at the end of the data.
int ReadCodecByte(codecstream *s);
int WriteCodecBytes(codecstream *s, const void *buffer, int count);
// 1 when all count bytes were written, else 0.
int WriteCodecAll(codecstream *s, const void *buffer, int count);
// Big-endian unsigned values; -1 when the data ends first.
int ReadCodecBE16(codecstream *s);
int64_t ReadCodecBE32(codecstream *s);
int64_t SeekCodecStream(codecstream *s, int64_t offset, int mode);
int64_t GetCodecStreamPosition(codecstream *s);
int64_t GetCodecStreamSize(codecstream *s);
// Closes the back end and frees the record; NULL is allowed. The back end's result.
int CloseCodecStream(codecstream *s);

// A stream over a copy of size bytes (none for size 0), readable, writable and seekable; writes grow it up
// to limit bytes in all and come up short beyond (a full disk for tests). NULL without memory.
codecstream *OpenMemoryCodecStream(const void *data, size_t size, size_t limit);
// The bytes a memory stream holds now; valid until the next write or the close.
const uint8_t *GetMemoryCodecBytes(codecstream *s, size_t *size);

}  // namespace qv
