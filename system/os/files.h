// The built-in buffered file object behind OS streams: a C library FILE, or a window onto a byte range of
// a host file (a ":::chunk" name), with the position and size kept relative to the window.
#pragma once
#include <cstdint>
#include <cstdio>

namespace qv {

struct examineinfo;

struct qvos_fileinfo {
    FILE *file;           // NULL for a window without a host file
    int window;           // 1: a byte range of a host file
    int64_t windowstart;  // offset of the range in the host file; 0 for plain files
    int64_t size;         // the range's size, or the file's length, kept up to date by writes
    int64_t position;     // relative to the window start
    uint32_t lastwrite;   // the last operation was a write: the FILE must be re-synchronised to read
    uint32_t openflags;   // the stream open flags
    char path[1024];      // the resolved absolute path, or the ":::chunk" name of a window
    // A file replaced whole: the writes go to the temporary file beside the target, which the close
    // renames over the target when every write succeeded. Both NULL for other files.
    char *replacetemp;
    char *replacetarget;
    int writefailed;  // a write came up short
    char *buffer;     // the FILE's buffer when FSetBuffer gave it one; freed after the FILE is closed
};

// flags are the stream open flags: 2 write (create or truncate), 4 read and write (a missing file is
// created), else read; 0x20 the name is UTF-8 already; 0x40 with 2: replace the file whole (a temporary
// file beside it, renamed over it by FClose; a reader never sees it half written, and an interrupted
// write leaves the old file; temporaries left by writers that died are removed first). A name beginning "PROGDIR:" lies in the resources
// folder. NULL when the file cannot be opened or the chunk name does not parse.
qvos_fileinfo *FOpen(const char *name, uint32_t flags);
// Closes the FILE and frees the object; 1 when there was no FILE or it closed cleanly. A replaced file
// takes the target's place here, unless a write failed: then the target stays as it was and 0.
int FClose(qvos_fileinfo *file);
// As FClose, but a replaced file is dropped and the target stays as it was.
int FDiscard(qvos_fileinfo *file);
// Bytes read; a window never reads past its end.
uint32_t FRead(qvos_fileinfo *file, void *buffer, uint32_t count);
// The next byte 0..255, or -1 at the end.
int FGetC(qvos_fileinfo *file);
// Bytes written; the size grows when the position passes it.
uint32_t FWrite(qvos_fileinfo *file, const void *buffer, uint32_t count);
// 1 when the byte was written, else 0.
int FPutC(qvos_fileinfo *file, int byte);
// mode 0 from the position, 1 from the start, 2 from the end. The target is clamped to the start, and to
// the end for windows and files open for writing (a read-only file may be placed past its end). Returns
// the position before the call, or -1 when the FILE cannot be positioned.
int64_t FSeek(qvos_fileinfo *file, int64_t offset, int mode);
int FFlush(qvos_fileinfo *file);
// 1 when position >= size.
int FEof(qvos_fileinfo *file);
int64_t GetOSFileSize(qvos_fileinfo *file);
// Examines the open file (a window reports its own size); the name is the object's path. 1.
int FStat(qvos_fileinfo *file, examineinfo *out);

// Gives the FILE a buffer of size bytes, so that a long run of small writes reaches the system in blocks of
// that size; only before the first read or write. 1 when it has one, 0 when it keeps the default.
int FSetBuffer(qvos_fileinfo *file, size_t size);

// The twins used when the dos library's I/O mode is unbuffered; they behave the same on this platform.
uint32_t FReadUnbuffered(qvos_fileinfo *file, void *buffer, uint32_t count);
uint32_t FWriteUnbuffered(qvos_fileinfo *file, const void *buffer, uint32_t count);

}  // namespace qv
