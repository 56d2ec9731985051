// The shared machinery of the dos library: the open-file list and its lookup, the transfer mode, binary
// reads in either byte order, date texts, the library's temporary files and the shut-down sweep.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"
#include "system/string/encoding.h"

namespace qv {

struct datetimeinfo;
struct examineinfo;
struct streaminfo;
struct dirstreaminfo;

constexpr int32_t OBJECT_FILE = 44;
enum : int32_t { MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006 };
enum : int { IO_BUFFERED = 0, IO_UNBUFFERED = 1 };

// A file opened by OpenFile.
struct filehandleinfo {
    objectheaderinfo header;  // type OBJECT_FILE
    filehandleinfo *next;
    int32_t mode;    // MODE_ constant the script passed
    uint32_t flags;  // stream open flags derived from it
    streaminfo *stream;
    const char *name;  // as OpenFile was given it; stored after the record
};

// In order of opening.
extern filehandleinfo *FileHandleList;
// IO_BUFFERED or IO_UNBUFFERED: which stream transfers the file commands use.
extern int IOMode;
// Non-zero: WriteLine and the Base64 writer end lines with CR LF.
extern int UseCarriageReturnFlag;

// The default of the encoding arguments of the file commands.
int GetDefaultEncoding();

// Stream transfers as IOMode selects.
uint32_t ReadDosBytes(streaminfo *stream, void *buffer, uint32_t count);
uint32_t WriteDosBytes(streaminfo *stream, const void *buffer, uint32_t count);

// 0 with *out the open file of that id; ERR_FINDARRAY for an automatic id, else ERR_FINDFILE with the
// number as the message's "%d".
int FindFileHandle(const qvidinfo *id, filehandleinfo **out);
// Unlinks the file, closes its stream and frees its values and the record.
void FreeFileHandle(vmstateinfo *vm, filehandleinfo *file);

// Reads size (1, 2, 4, 8) bytes from the stream (IOMode honoured), or from *cursor when stream is NULL
// (advancing it). raw: the bytes go to destination as they are, a short read included. Else a short read is
// ERR_READ, and sizes above 1 are reversed unless native (the data are big-endian). 0 or ERR_READ.
int ReadEndianValue(streaminfo *stream, void *destination, int raw, int size, int native,
                    const uint8_t **cursor);

// OpenFileStream and OpenDirStream for the commands. An open that finds no descriptor left (EMFILE, ENFILE)
// runs a full collection, which closes the streams that abandoned FileLines and DirectoryItems loops left to
// their finalisers, and is tried once more.
streaminfo *OpenDosStream(vmstateinfo *vm, const char *name, uint32_t flags, const char *adapters);
dirstreaminfo *OpenDosDirStream(vmstateinfo *vm, const char *path, int mode, const char *adapters);

// The date text "dd-Mon-yyyy hh:mm:ss" of a time in seconds since the epoch, in local time.
void FormatFileDate(const int64_t *time, char *out, size_t size);
// Sets "type", "size" (files only), "flags", "time" and "lastaccesstime" in the table at the top.
void SetFileInfoFields(vmstateinfo *vm, const examineinfo *info);
// The same with the caller's date text in both time fields and flags 15 (read, write, delete, execute by
// the owner) in place of the examined ones: what entries report when the current date stands for theirs.
void SetFileInfoFields(vmstateinfo *vm, const examineinfo *info, const char *date);
// 1 when text is a date "dd-Mon-yyyy hh:mm:ss" (month names in any case); each field is stored as it is
// read, so a failing text may leave some set.
int ParseDateString(const char *text, datetimeinfo *out);

// Changes the current directory (the previous one is discarded); 0.
int SetCurrentDir(const char *path);
// The current directory's full path into buffer (size counts the NUL); an empty text when it cannot be
// read or does not fit.
void GetCurrentDirPath(char *buffer, size_t size);

// Remembers a temporary file to delete at shut-down. 0 or ERR_MEM.
int AddDosTempFile(const char *path);

// Shut-down: closes every open file and deletes every temporary file of the library.
void FreeDosObjects(vmstateinfo *vm);

}  // namespace qv
