// The stream layer: every file the runtime reads or writes, whatever lies behind it (a file-adapter
// plug-in, an in-memory file, or an OS file), through one record and one set of operations.
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/os/chunkname.h"

namespace qv {

struct datetimeinfo;
struct examineinfo;
struct plugininfo;
struct qvos_fileinfo;

// Open flags.
enum : uint32_t {
    STREAM_READ = 1,
    STREAM_WRITE = 2,             // create or truncate
    STREAM_READWRITE = 4,         // a missing file is created first
    STREAM_ADAPTERS = 8,          // offer the file to the file adapters before the built-in file layer
    STREAM_SEEKEMULATION = 0x10,  // an adapter stream that cannot seek may be moved forward by reading
    STREAM_UTF8NAME = 0x20,       // the name is UTF-8 already (file-system form)
    // With STREAM_WRITE: the file is replaced whole. An OS file is written beside the target and takes
    // its place when CloseFileStream finds every write done; DiscardFileStream, or a stop of the
    // program before the close, leaves the old file as it was.
    STREAM_REPLACE = 0x40,
};

// The back end is the adapter when set, else the memory file when set, else the OS file object.
struct streaminfo {
    plugininfo *adapter;  // a file-adapter plug-in
    void *handle;         // the adapter's handle, or the qvos_fileinfo of an OS stream
    uint32_t openflags;
    uint32_t adapterflags;  // what the adapter reported: ADAPTERFLAG_ bits; 0 for memory and OS streams
    memfileinfo *memfile;
    int64_t memposition;
    int ownsmemfile;  // 1: the stream made the memfileinfo (":::memory") and frees it on close
    int busy;         // adapter calls under way: script code that one runs may not close the stream
};

// The ":::memory" descriptor, passed in place of a file name.
struct memfiledescinfo {
    char tag[16];  // ":::memory" and NUL bytes
    const void *data;
    uint64_t size;  // the stream layer takes the low 32 bits
};
// Fills desc to describe size bytes at data; (const char *)desc is then the file name.
void MakeMemoryFileName(memfiledescinfo *desc, const void *data, uint64_t size);

// A new stream, or NULL. adapters is the "adapter" option text (NULL or empty: default).
streaminfo *OpenFileStream(const char *name, uint32_t flags, const char *adapters);
// Closes the back end and frees the record; the back end's result (1 for memory).
int CloseFileStream(streaminfo *stream);
// Whether an adapter call on the stream is under way (its script code is running): not to be closed now.
bool IsStreamBusy(const streaminfo *stream);
// Closes a stream whose writing failed: a file opened with STREAM_REPLACE keeps its old contents.
void DiscardFileStream(streaminfo *stream);

uint32_t ReadStreamBytes(streaminfo *stream, void *buffer, uint32_t count);
uint32_t ReadStreamBytesUnbuffered(streaminfo *stream, void *buffer, uint32_t count);
uint32_t WriteStreamBytes(streaminfo *stream, const void *buffer, uint32_t count);
uint32_t WriteStreamBytesUnbuffered(streaminfo *stream, const void *buffer, uint32_t count);
// Writes text without its NUL and without a line end.
void WriteStreamString(streaminfo *stream, const char *text);
// The next byte 0..255, or -1 at the end.
int ReadStreamChar(streaminfo *stream);
// 1 when written, else 0.
int WriteStreamChar(streaminfo *stream, int byte);

// Integer readers over ReadStreamChar. They report no errors: a byte past the end reads as -1 and is
// merged in as all ones, so a value read wholly past the end is -1. Callers test IsStreamEof.
int32_t ReadStreamBE32(streaminfo *stream);
int32_t ReadStreamLE32(streaminfo *stream);
int ReadStreamBE16(streaminfo *stream);  // sign-extended
int ReadStreamLE16(streaminfo *stream);  // sign-extended
int ReadStreamBE16Unsigned(streaminfo *stream);
void WriteStreamBE32(streaminfo *stream, uint32_t value);
void WriteStreamLE32(streaminfo *stream, uint32_t value);
void WriteStreamBE16(streaminfo *stream, uint32_t value);
void WriteStreamLE16(streaminfo *stream, uint32_t value);

// mode 0 from the current position, 1 from the start, 2 from the end (the dos constants SEEK_CURRENT,
// SEEK_BEGINNING, SEEK_END). Returns the previous position, or -1; (0, 0) asks for the position.
int64_t SeekFileStream(streaminfo *stream, int64_t offset, int mode);
// Size in bytes; -1 when an adapter has none to report (0 when its FStat fails).
int64_t GetStreamSize(streaminfo *stream);
int IsStreamEof(streaminfo *stream);
int FlushFileStream(streaminfo *stream);
// Before the first read or write of an OS stream: its buffer becomes size bytes, so that many small writes
// reach the system in blocks that large. 1 when it did; adapter and memory streams keep theirs (0).
int SetStreamBuffer(streaminfo *stream, size_t size);
// 1 when out was filled.
int ExamineFileStream(streaminfo *stream, examineinfo *out);
// The adapter plug-in's name; NULL for memory and OS streams.
const char *GetStreamAdapterName(streaminfo *stream);
// 1 when the adapter said the stream cannot seek. Readers that must seek refuse such streams with
// ERR_SEEKFILE; others read them straight through.
int IsStreamNoSeek(streaminfo *stream);
uint32_t GetStreamFlags(streaminfo *stream);

// Copies a whole file, in 16 KiB blocks: from the open stream source (rewound first) when given, else
// from the file name through the adapters of the list, into the file dest. 0 or an error code.
int CopyStreamToFile(const char *name, const char *adapters, const char *dest, streaminfo *source);
// Reads a whole file into a new buffer (FreeMemory) of its size plus extra bytes, which are not cleared:
// from the open stream (rewound first) when given, else from the file name (through the adapters of the
// list when useadapters). 0 with *buffer and *size, or an error code.
int LoadFileToMemory(const char *name, const char *adapters, streaminfo *stream, int useadapters,
                     size_t extra, void **buffer, int64_t *size);
// Creates a new temporary file whose name ends in model's extension (the display name's for a
// ":::chunk" name), for decoders that judge a file by its suffix. 1 when it was created and fitted.
int MakeTempFileNameLike(char *buffer, size_t size, const char *model);

}  // namespace qv
