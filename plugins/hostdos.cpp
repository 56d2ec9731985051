// The host table of files and directories: plug-ins read and write through the player's streams and
// directory handles, so that file adapters, linked files and memory files serve them as they serve scripts.
#include <algorithm>
#include <cstring>

#include "graphics/loaders/imagesource.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "plugins/hosttables.h"
#include "system/dos/dossupport.h"
#include "system/os/chunkname.h"
#include "system/os/dirlock.h"
#include "system/os/dirstream.h"
#include "system/os/osservices.h"
#include "system/os/tempfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Plug-in flags: bit 0 write, else bit 1 read/write, else read; bits 3-5 as the stream layer's, bit 3
// inverted (the plug-in sets it to keep the file adapters out).
uint32_t StreamFlags(uint32_t flags) {
    const uint32_t mode = flags & 1 ? STREAM_WRITE : flags & 2 ? STREAM_READWRITE : STREAM_READ;
    return mode | ((flags & 0x38) ^ STREAM_ADAPTERS);
}

streaminfo *OpenFileForPlugin(const char *name, uint32_t flags) {
    return OpenFileStream(LoaderFileOverride ? LoaderFileOverride : name, StreamFlags(flags), nullptr);
}

streaminfo *OpenFileWithTags(const char *name, uint32_t flags, const plugintagitem *tags) {
    const char *adapters = nullptr;
    for (const plugintagitem *item = tags; item && item->tag; item++)
        if (item->tag == 1) adapters = reinterpret_cast<const char *>(uintptr_t(item->value));
    return OpenFileStream(name, StreamFlags(flags), adapters);
}

// The C library's modes (0 from the start, 1 from the current position, 2 from the end).
int64_t SeekFileForPlugin(streaminfo *stream, int64_t position, int mode) {
    static const int modes[] = {1, 0, 2};
    return mode >= 0 && mode <= 2 ? SeekFileStream(stream, position, modes[mode]) : -1;
}

dirstreaminfo *OpenDirForPlugin(const char *name, uint32_t flags) {
    const int mode = (flags & 1 ? 2 : DIRSTREAM_READ) | (flags & 4 ? 0 : DIRSTREAM_PLUGINS);
    return OpenDirStream(LoaderFileOverride ? LoaderFileOverride : name, mode, nullptr);
}

void FillDirEntry(plugindirentry *entry, const char *name, const examineinfo &info) {
    entry->name = name;
    entry->isdir = info.type == 1;
    entry->size = int32_t(info.size);
    entry->attributes = info.flags;
}

int32_t ExamineDirForPlugin(dirstreaminfo *handle, plugindirentry *entry) {
    examineinfo info;
    ExamineDirStream(handle, &info);
    FillDirEntry(entry, nullptr, info);
    return 1;
}

int32_t ObtainDirKeyForPlugin(dirstreaminfo *handle) {
    int key = 0;
    return ObtainDirKey(handle, &key) == 0 ? key : -1;
}

// Keys are numbers that hold nothing.
void ReleaseDirKey(dirstreaminfo *, int32_t) {}

int32_t NextDirEntryForPlugin(dirstreaminfo *handle, int32_t key, plugindirentry *entry) {
    const char *name = nullptr;
    int isdir = 0;
    examineinfo info;
    if (!NextDirStreamEntry(handle, key, &name, &isdir, &info)) return 0;
    FillDirEntry(entry, name, info);
    entry->isdir = isdir;
    return 1;
}

// An empty buffer when no file could be made.
int32_t CreateTempFileNameExt(char *buffer, int32_t size, void *) {
    if (size < 1) return 0;
    if (CreateTempFile(buffer, size_t(size))) return 1;
    buffer[0] = 0;
    return 0;
}

int32_t CreateTempFileName(char *buffer) {
    return CreateTempFileNameExt(buffer, 1024, nullptr);
}

const char *FindFilePartForPlugin(const char *path) {
    return FindFilePart(path);
}

int32_t ParseChunkPathForPlugin(const char *name, char *buffer, int32_t size, int64_t *offset,
                                int64_t *length) {
    if (size < 1) return 0;
    if (IsChunkFileName(name))
        return ParseChunkFileName(name, offset, length, nullptr, 0, buffer, size_t(size), nullptr, 0,
                                  nullptr);
    *offset = *length = -1;
    return CopyString(buffer, size_t(size), name) ? 1 : 0;
}

// A copy the plug-in frees with FreePluginMemory.
char *CopyForPlugin(const char *text) {
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(AllocateMemory(size, 0));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

// The texts of a path record: into the host's buffers, which the next call overwrites, or, with flag bit
// 1, copies for the plug-in to free.
int32_t StorePathTexts(pluginpathinfo *record, uint32_t flags, const char *name, const char *comment) {
    static char namebuffer[1024], commentbuffer[256];
    if (flags & 2) {
        record->name = CopyForPlugin(name);
        record->comment = *comment ? CopyForPlugin(comment) : nullptr;
        return record->name && (record->comment || !*comment);
    }
    CopyString(namebuffer, sizeof namebuffer, name);
    CopyString(commentbuffer, sizeof commentbuffer, comment);
    record->name = namebuffer;
    record->comment = *comment ? commentbuffer : nullptr;
    return 1;
}

int32_t ExaminePathForPlugin(const char *path, uint32_t flags, pluginpathinfo *record) {
    pathinfo info;
    if (!ExaminePath(path, &info, !(flags & 1))) return 0;
    record->type = int32_t(info.type);
    record->size = int64_t(info.size);
    record->attributes = info.flags;
    const datetimeinfo dates[] = {info.modifydate, info.accessdate, info.createdate};
    std::memcpy(record->dates, dates, sizeof dates);
    return StorePathTexts(record, flags, info.fullname, info.comment);
}

int32_t ExamineFileForPlugin(streaminfo *stream, uint32_t flags, pluginpathinfo *record) {
    examineinfo info;
    if (!ExamineFileStream(stream, &info)) return 0;
    record->type = int32_t(info.type);
    record->size = info.size;
    record->attributes = info.flags;
    datetimeinfo *dates = reinterpret_cast<datetimeinfo *>(record->dates);
    DateFromTime(&info.modifytime, &dates[0], 0);
    DateFromTime(&info.accesstime, &dates[1], 0);
    dates[2] = dates[0];
    return StorePathTexts(record, flags, info.name ? info.name : "", info.comment);
}

int32_t SaveFileData(const char *name, const void *data, int64_t offset, int64_t length, uint32_t flags) {
    if (offset < 0 || length < 0) return ERR_WRONGUSAGE;
    const auto *bytes = static_cast<const uint8_t *>(data) + offset;
    if (flags & 1) {
        streaminfo *stream = OpenFileStream(name, STREAM_WRITE, nullptr);
        if (!stream) {
            SetErrorString(name);
            return ERR_WRITEFILE;
        }
        // The stream writes at most 4 GiB at a time.
        bool whole = true;
        for (int64_t done = 0; whole && done < length;) {
            const uint32_t chunk = uint32_t(std::min<int64_t>(length - done, INT32_MAX));
            whole = WriteStreamBytes(stream, bytes + done, chunk) == chunk;
            done += chunk;
        }
        // A full disk shows when the system file's buffer is written out at the close. File adapters
        // report their close in their own terms: only their writes count.
        const bool adapter = GetStreamAdapterName(stream) != nullptr;
        const bool closed = CloseFileStream(stream) != 0 || adapter;
        return whole && closed ? 0 : ERR_WRITE;
    }
    // Through a memory file, so that file adapters may take the copy like any other.
    memfiledescinfo memory;
    MakeMemoryFileName(&memory, bytes, uint64_t(length));
    return CopyStreamToFile(reinterpret_cast<const char *>(&memory), nullptr, name, nullptr);
}

int32_t ParseChunkInfoForPlugin(const char *name, pluginchunkinfo *record) {
    if (!IsChunkFileName(name)) return 0;
    memfileinfo *file = nullptr;
    const int ok = ParseChunkFileName(
        name, &record->offset, &record->size, record->display, size_t(record->displaysize), record->hostpath,
        size_t(record->hostpathsize), record->extension, size_t(record->extensionsize), &file);
    record->data = file ? file->data : nullptr;
    return ok;
}

int32_t RegisterTempFile(const char *path) {
    return AddDosTempFile(path) == 0;
}

// Both forms become a memory-file descriptor over the bytes: the stream layer reads memory only through
// one.
int32_t MakeMemoryFile(char *buffer, int32_t size, const pluginmemoryfile *record) {
    if (!record->data == !record->file || !record->extension || size < int32_t(sizeof(memfiledescinfo)))
        return 0;
    const void *bytes =
        record->data ? static_cast<const uint8_t *>(record->data) + record->offset : record->file;
    MakeMemoryFileName(reinterpret_cast<memfiledescinfo *>(buffer), bytes, uint64_t(record->size));
    return 1;
}

}  // namespace

const dosbaseinfo DosBaseTable = {OpenFileForPlugin,
                                  CloseFileStream,
                                  SeekFileForPlugin,
                                  ReadStreamBytes,
                                  WriteStreamBytes,
                                  ReadStreamChar,
                                  WriteStreamChar,
                                  IsStreamEof,
                                  DeletePath,
                                  OpenDirForPlugin,
                                  CloseDirStream,
                                  GetDirStreamName,
                                  ExamineDirForPlugin,
                                  ObtainDirKeyForPlugin,
                                  ReleaseDirKey,
                                  NextDirEntryForPlugin,
                                  CreateDir,
                                  RenamePath,
                                  GetCurrentDirPath,
                                  CreateTempFileName,
                                  JoinPath,
                                  FindFilePartForPlugin,
                                  GetDisplayFilePart,
                                  ParseChunkPathForPlugin,
                                  ExaminePathForPlugin,
                                  SeekFileStream,
                                  GetStreamFlags,
                                  ExamineFileForPlugin,
                                  SaveFileData,
                                  ParseChunkInfoForPlugin,
                                  FlushFileStream,
                                  CreateTempFileName,
                                  OpenFileWithTags,
                                  RegisterTempFile,
                                  MakeMemoryFile,
                                  CreateTempFileNameExt};

}  // namespace qv
