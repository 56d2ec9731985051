/*
 * Routes each stream operation to one of three back ends: a file adapter, a memory file or the
 * operating system's file layer. OpenFileStream settles the choice, offering the file to the
 * adapters first when the flags ask for it, and the other functions test adapter, then memfile,
 * and otherwise treat handle as an OS file. The meaning of handle therefore depends on adapter,
 * and that order of tests must be kept. CloseFileStream or DiscardFileStream ends the stream and
 * frees its record.
 */
#include "system/streams/stream.h"

#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/foreign.h"
#include "system/os/files.h"
#include "system/streams/fileadapter.h"
#include "system/streams/loaderselect.h"
#include "system/streams/memfile.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/virtualfile.h"

namespace qv {

namespace {

constexpr size_t NAMESIZE = 1024;
constexpr uint32_t SKIPBLOCK = 16384;

// Valid only when neither adapter nor memfile is set; with an adapter, handle holds the adapter's
// own pointer.
qvos_fileinfo *OSFile(streaminfo *s) {
    return static_cast<qvos_fileinfo *>(s->handle);
}

// STREAM_WRITE wins when both writing bits are set, and no writing bit means read, mode 4.
int AdapterMode(uint32_t flags) {
    return (flags & STREAM_WRITE) ? 1 : (flags & STREAM_READWRITE) ? 2 : 4;
}

// What an adapter is told about a ":::chunk" or ":::memory" file.
struct virtualfileinfo {
    const char *display;
    const void *data;  // memory files
    const char *hostpath;
    int64_t offset;
    int64_t size;
};

bool SkipAdapter(const plugininfo *a, const char *list, const virtualfileinfo *vf) {
    const uint32_t use = a->capabilityflags[PLUGINUSE_FILEADAPTER];
    // Such an adapter would get the display name without knowing where the data lies, so it is
    // passed over.
    if (vf && !(use & ADAPTERUSE_VIRTUAL)) return true;
    return SkipChainPlugin(a, (use & ADAPTERUSE_AFTERACTIVATION) && !a->activated, list);
}

// Offers the file to the adapters in chain order; 1 when one of them opened it.
int OpenThroughAdapters(streaminfo *s, const char *name, uint32_t flags, const char *list,
                        const virtualfileinfo *vf) {
    // Five is the longest case, a chunk in a host file: flags, host path, offset, size and the end
    // tag. Another tag needs a larger array.
    fileadaptertaginfo tags[5];
    int n = 0;
    tags[n++] = {ADAPTERTAG_FLAGS, reinterpret_cast<uintptr_t>(&s->adapterflags)};
    if (vf) {
        name = vf->display;
        if (vf->data) {
            tags[n++] = {ADAPTERTAG_MEMORY, reinterpret_cast<uintptr_t>(vf->data)};
        } else {
            tags[n++] = {ADAPTERTAG_HOSTPATH, reinterpret_cast<uintptr_t>(vf->hostpath)};
            tags[n++] = {ADAPTERTAG_OFFSET, static_cast<uintptr_t>(vf->offset)};
        }
        tags[n++] = {ADAPTERTAG_SIZE, static_cast<uintptr_t>(vf->size)};
    }
    tags[n] = {ADAPTERTAG_END, 0};

    // A UTF-8 name is converted to Latin-1 for the adapters; the copy is freed on the way out, so
    // FOpen has it for the length of its call.
    char *latin1 = nullptr;
    if (flags & STREAM_UTF8NAME) {
        latin1 = ConvertToLatin1(name);
        if (!latin1) return 0;
        name = latin1;
    }
    // Runs before the chain is walked, because it may append plug-ins that the list names.
    AddNamedLoaders(list, PLUGINCAPS_FILEADAPTER);
    int mode = AdapterMode(flags);
    try {
        for (loaderentryinfo *node = *GetLoaderList(PLUGINCAPS_FILEADAPTER); node; node = node->next) {
            plugininfo *a = node->plugin;
            if (SkipAdapter(a, list, vf)) continue;
            // Clears bits that an adapter may have written before it declined, so they do not pass
            // to the next one.
            s->adapterflags = 0;
            void *handle = CallPluginCallback(FileAdapterFuncs(a)->FOpen, name, mode, tags);
            if (handle) {
                s->adapter = a;
                s->handle = handle;
                break;
            }
        }
    } catch (...) {
        // An error the adapter raised unwinds to the script: nothing of this open may stay behind.
        FreeMemory(latin1);
        throw;
    }
    // The last adapter may have set bits and declined; IsStreamNoSeek and GetStreamFlags must then
    // report nothing.
    if (!s->adapter) s->adapterflags = 0;
    FreeMemory(latin1);
    return s->adapter != nullptr;
}

// For a stream that has no open handle and is not yet counted in memfile->streams: a shared memory
// file is left untouched, and only a record made for this open is freed.
void FailOpen(streaminfo *s) {
    if (s->ownsmemfile) FreeMemoryFile(s->memfile);
    FreeMemory(s);
}

// Reads and drops count bytes in bounded blocks; 0 on a short read or when no buffer can be had.
int SkipStreamBytes(streaminfo *s, int64_t count) {
    if (count <= 0) return 1;
    // count is above 0 here, so block is 1 to 16384; skipping 40000 bytes reads 16384, 16384 and
    // 7232.
    uint32_t block = count < SKIPBLOCK ? static_cast<uint32_t>(count) : SKIPBLOCK;
    void *buffer = AllocateMemory(block, 0);
    if (!buffer) return 0;
    int ok = 1;
    while (count > 0 && ok) {
        uint32_t n = count < block ? static_cast<uint32_t>(count) : block;
        ok = ReadStreamBytes(s, buffer, n) == n;
        count -= n;
    }
    FreeMemory(buffer);
    return ok;
}

// Seeks on an adapter stream; one that cannot seek is moved forward by reading when the open flags allow.
int64_t SeekAdapterStream(streaminfo *s, int64_t offset, int mode) {
    const fileadapterfuncs *f = FileAdapterFuncs(s->adapter);
    bool noseek = s->adapterflags & ADAPTERFLAG_NOSEEK;
    // Asking for the position (offset 0, mode 0) and rewinding (offset 0, mode 1) go to the
    // adapter even when it reports no seeking, and the emulation below is built on these two.
    if (!noseek || (offset == 0 && (mode == 0 || mode == 1)))
        return CallPluginCallbackBusy(s->busy, f->FSeek, s->handle, offset, mode);
    if (mode == 2 || !(s->openflags & STREAM_SEEKEMULATION)) return -1;
    int64_t current = CallPluginCallbackBusy(s->busy, f->FSeek, s->handle, 0, 0);
    if (current < 0) return -1;
    int64_t target = offset;
    if (mode != 0 && mode != 1) return -1;
    if (mode == 0 && __builtin_add_overflow(current, offset, &target)) return -1;
    if (target < 0) target = 0;
    // Going back means rewinding and reading up to the target. From position 100, a target of 40
    // rewinds and drops 40 bytes, while a target of 150 drops 50. A failed skip returns -1 with
    // the position wherever reading stopped.
    if (target < current) {
        if (CallPluginCallbackBusy(s->busy, f->FSeek, s->handle, 0, 1) < 0) return -1;
        if (!SkipStreamBytes(s, target)) return -1;
    } else if (!SkipStreamBytes(s, target - current)) {
        return -1;
    }
    return current;
}

// The adapter's stat record, its dates preset to the start date for adapters that fill in none.
int StatAdapterStream(streaminfo *s, adapterstatinfo *rec) {
    *rec = adapterstatinfo{};
    GetRuntimeStartDate(&rec->modifydate);
    rec->accessdate = rec->createdate = rec->modifydate;
    // An adapter without FStat counts as one whose stat failed.
    return FileAdapterFuncs(s->adapter)->FStat &&
           CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FStat, s->handle, 0, rec, nullptr);
}

}  // namespace

bool IsStreamBusy(const streaminfo *s) {
    return s && s->busy > 0;
}

streaminfo *OpenFileStream(const char *name, uint32_t flags, const char *adapters) {
    auto *s = static_cast<streaminfo *>(AllocateMemory(sizeof(streaminfo), 1));
    if (!s) return nullptr;
    const uint32_t writing = STREAM_WRITE | STREAM_READWRITE;
    char display[NAMESIZE], hostpath[NAMESIZE];
    virtualfileinfo vf{};
    bool isvirtual = false;
    if (IsChunkFileName(name)) {
        memfileinfo *file = nullptr;
        if (!ParseChunkFileName(name, &vf.offset, &vf.size, display, sizeof display, hostpath,
                                sizeof hostpath, nullptr, 0, &file)) {
            FailOpen(s);
            return nullptr;
        }
        if (file) {
            if ((flags & writing) && !file->writable) {
                FailOpen(s);
                return nullptr;
            }
            // ownsmemfile stays 0: the file belongs to someone else, and closing must not free it.
            s->memfile = file;
            vf.data = file->data;
        }
        vf.display = display;
        vf.hostpath = hostpath;
        isvirtual = true;
    } else if (std::strncmp(name, ":::memory", 9) == 0) {
        const auto *desc = reinterpret_cast<const memfiledescinfo *>(name);
        if (flags & writing) {
            FailOpen(s);
            return nullptr;
        }
        s->memfile = NewMemoryFile(desc->data, desc->size, "Unnamed");
        if (!s->memfile) {
            FailOpen(s);
            return nullptr;
        }
        s->ownsmemfile = 1;
        vf.display = s->memfile->name;
        vf.data = desc->data;
        vf.size = s->memfile->length;
        isvirtual = true;
    }

    int adapted = 0;
    try {
        adapted = (flags & STREAM_ADAPTERS) &&
                  OpenThroughAdapters(s, name, flags, adapters, isvirtual ? &vf : nullptr);
    } catch (...) {
        FailOpen(s);
        throw;
    }
    if (adapted) {
        // The adapter serves the file from here on, so the record made for this open is dropped;
        // the data it pointed to is not freed.
        if (s->ownsmemfile) FreeMemoryFile(s->memfile);
        s->memfile = nullptr;
        s->ownsmemfile = 0;
        s->openflags = flags;
        return s;
    }
    s->openflags = flags;
    if (s->memfile) {
        // Shortening happens after the adapters have declined and keeps the capacity, so the next
        // writes reuse the buffer.
        if (flags & STREAM_WRITE) s->memfile->length = 0;  // write means create or truncate
        if (!s->ownsmemfile) __atomic_fetch_add(&s->memfile->streams, 1, __ATOMIC_ACQ_REL);
        return s;
    }
    // FOpen gets the original name, not the display name, and is tried only when the adapter list
    // admits the built-in layer.
    if (!IsLoaderSelected(adapters, "inbuilt", 1) || !(s->handle = FOpen(name, flags))) {
        FailOpen(s);
        return nullptr;
    }
    return s;
}

int CloseFileStream(streaminfo *s) {
    int result;
    if (s->adapter) {
        result = CallPluginCallback(FileAdapterFuncs(s->adapter)->FClose, s->handle);
    } else if (s->memfile) {
        // A shared file may be gone by now, so its count is touched only while IsVirtualFileLive
        // accepts the pointer.
        if (s->ownsmemfile)
            FreeMemoryFile(s->memfile);
        else if (IsVirtualFileLive(s->memfile))
            __atomic_fetch_sub(&s->memfile->streams, 1, __ATOMIC_ACQ_REL);
        result = 1;
    } else {
        result = FClose(OSFile(s));
    }
    // The record is freed whatever the back end returned, so s is gone after a failed close as
    // well.
    FreeMemory(s);
    return result;
}

void DiscardFileStream(streaminfo *s) {
    if (s->adapter || s->memfile) {
        CloseFileStream(s);
        return;
    }
    FDiscard(OSFile(s));
    FreeMemory(s);
}

uint32_t ReadStreamBytes(streaminfo *s, void *buffer, uint32_t count) {
    if (s->adapter)
        return CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FRead, s->handle, buffer, count);
    if (s->memfile) return ReadMemoryFile(s->memfile, &s->memposition, buffer, count);
    return FRead(OSFile(s), buffer, count);
}

uint32_t ReadStreamBytesUnbuffered(streaminfo *s, void *buffer, uint32_t count) {
    // The unbuffered variants differ from the plain ones for OS files only.
    if (s->adapter || s->memfile) return ReadStreamBytes(s, buffer, count);
    return FReadUnbuffered(OSFile(s), buffer, count);
}

uint32_t WriteStreamBytes(streaminfo *s, const void *buffer, uint32_t count) {
    if (s->adapter)
        return CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FWrite, s->handle, buffer,
                                      count);
    if (s->memfile) return WriteMemoryFile(s->memfile, &s->memposition, buffer, count);
    return FWrite(OSFile(s), buffer, count);
}

uint32_t WriteStreamBytesUnbuffered(streaminfo *s, const void *buffer, uint32_t count) {
    if (s->adapter || s->memfile) return WriteStreamBytes(s, buffer, count);
    return FWriteUnbuffered(OSFile(s), buffer, count);
}

void WriteStreamString(streaminfo *s, const char *text) {
    WriteStreamBytes(s, text, static_cast<uint32_t>(std::strlen(text)));
}

int ReadStreamChar(streaminfo *s) {
    if (s->adapter) return CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FGetC, s->handle);
    if (s->memfile) {
        unsigned char c;
        // The unsigned byte keeps 0xFF apart from the end: it returns 255, not -1.
        return ReadMemoryFile(s->memfile, &s->memposition, &c, 1) == 1 ? c : -1;
    }
    return FGetC(OSFile(s));
}

int WriteStreamChar(streaminfo *s, int byte) {
    if (s->adapter)
        return CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FPutC, s->handle, byte);
    if (s->memfile) {
        unsigned char c = static_cast<unsigned char>(byte);
        return WriteMemoryFile(s->memfile, &s->memposition, &c, 1) == 1;
    }
    return FPutC(OSFile(s), byte);
}

int64_t SeekFileStream(streaminfo *s, int64_t offset, int mode) {
    if (s->adapter) return SeekAdapterStream(s, offset, mode);
    if (s->memfile) return SeekMemoryFile(s->memfile, &s->memposition, offset, mode);
    return FSeek(OSFile(s), offset, mode);
}

int64_t GetStreamSize(streaminfo *s) {
    if (s->adapter) {
        adapterstatinfo rec;
        if (!StatAdapterStream(s, &rec)) return 0;
        // Two results carry no size: 0 when the stat fails, -1 when the adapter does not know it.
        return rec.size < 0 ? -1 : rec.size;
    }
    if (s->memfile) return s->memfile->length;
    return GetOSFileSize(OSFile(s));
}

int SetStreamBuffer(streaminfo *s, size_t size) {
    return s->adapter || s->memfile ? 0 : FSetBuffer(OSFile(s), size);
}

int IsStreamEof(streaminfo *s) {
    if (s->adapter) return CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FEof, s->handle);
    // True as soon as the position reaches the length, without a read having failed; an empty file
    // is at its end right after opening.
    if (s->memfile) return s->memposition >= s->memfile->length;
    return FEof(OSFile(s));
}

int FlushFileStream(streaminfo *s) {
    if (s->adapter) return CallPluginCallbackBusy(s->busy, FileAdapterFuncs(s->adapter)->FFlush, s->handle);
    if (s->memfile) return 1;
    return FFlush(OSFile(s));
}

int ExamineFileStream(streaminfo *s, examineinfo *out) {
    std::memset(out, 0, sizeof *out);
    if (s->adapter) {
        adapterstatinfo rec;
        if (!StatAdapterStream(s, &rec)) return 0;
        out->type = rec.type == 1 ? 1 : 0;
        out->size = rec.size;
        out->flags = rec.flags;
        out->adapterword = rec.adapterword;
        out->adapterlong = rec.adapterlong;
        // Only the pointer is taken over, so the name lasts no longer than the adapter keeps it.
        out->name = rec.name;
        if (rec.comment) {
            // Cuts a long comment to the space in out, leaving room for the NUL.
            size_t n = strnlen(rec.comment, sizeof out->comment - 1);
            std::memcpy(out->comment, rec.comment, n);
            out->comment[n] = 0;
        }
        // An adapter that left the dates alone yields the start date here; changetime stays 0 from
        // the clearing above.
        TimeFromDate(&rec.modifydate, &out->modifytime, 0);
        TimeFromDate(&rec.accessdate, &out->accesstime, 0);
        return 1;
    }
    if (s->memfile) {
        datetimeinfo start;
        GetRuntimeStartDate(&start);
        out->size = s->memfile->length;
        out->flags = FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_DELETE_USR | FILEATTR_EXECUTE_USR;
        out->name = s->memfile->name;
        TimeFromDate(&start, &out->modifytime, 0);
        out->accesstime = out->changetime = out->modifytime;
        return 1;
    }
    return FStat(OSFile(s), out);
}

const char *GetStreamAdapterName(streaminfo *s) {
    return s->adapter ? s->adapter->modulename : nullptr;
}

int IsStreamNoSeek(streaminfo *s) {
    return (s->adapterflags & ADAPTERFLAG_NOSEEK) ? 1 : 0;
}

uint32_t GetStreamFlags(streaminfo *s) {
    return s->adapterflags;
}

}  // namespace qv
