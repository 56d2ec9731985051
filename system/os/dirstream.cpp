/*
 * Gives one handle type to four sources of directory and file information and sends each request
 * to the right one. OpenDirStream settles the kind once: directory adapters come first, then file
 * adapters, then the built-in lock, while chunk names go straight to the linked-file parser. After
 * that the functions branch on kind, which also decides which fields of the record mean anything.
 * Only directory adapters and locks on directories can be listed; the other handles can just be
 * examined and named. ExaminePath needs no handle from its caller: it asks the file adapters, then
 * opens, reads and closes a temporary one.
 */
#include "system/os/dirstream.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/foreign.h"
#include "system/os/chunkname.h"
#include "system/os/diradapter.h"
#include "system/os/dirlock.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr size_t NAMESIZE = 1024;
constexpr uint32_t VIRTUALFLAGS =
    FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_DELETE_USR | FILEATTR_EXECUTE_USR;

// The lock and diradapter kinds own what handle points to; fileadapter and linked leave handle
// NULL and work from data stored in the record.
enum class dirkind { lock, diradapter, fileadapter, linked };

// The skip rules of adapter chains; afteractivation is the record's own flag bit for it.
bool SkipAdapter(const plugininfo *a, bool afteractivation, const char *list) {
    // The middle argument is true only for a plug-in that must be activated first and has not
    // been.
    return SkipChainPlugin(a, afteractivation && !a->activated, list);
}

// Clears the whole record and gives all three dates the runtime's start date, so an adapter that
// sets no dates still reports valid ones.
void PresetDates(adapterstatinfo *rec) {
    *rec = adapterstatinfo{};
    GetRuntimeStartDate(&rec->modifydate);
    rec->accessdate = rec->createdate = rec->modifydate;
}

// Cuts a long text without telling the caller and turns NULL into an empty string. size must not
// be 0, because size - 1 would wrap around.
void CopyBounded(char *out, size_t size, const char *text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

// An adapter's stat record as an examine record; the name stays the adapter's.
void ExamineFromAdapterStat(const adapterstatinfo *rec, examineinfo *out) {
    // Any type other than 1 counts as a file.
    out->type = rec->type == 1 ? 1 : 0;
    out->size = rec->size;
    out->flags = rec->flags;
    out->adapterword = rec->adapterword;
    out->adapterlong = rec->adapterlong;
    out->name = rec->name;
    CopyBounded(out->comment, sizeof out->comment, rec->comment);
    TimeFromDate(&rec->modifydate, &out->modifytime, 0);
    TimeFromDate(&rec->accessdate, &out->accesstime, 0);
}

}  // namespace

// Allocated as raw memory and released with FreeMemory, without constructor or destructor, so its
// members must stay plain data.
struct dirstreaminfo {
    dirkind kind;
    plugininfo *diradapter;
    plugininfo *fileadapter;
    void *handle;  // the directory adapter's handle, or the lock
    char name[NAMESIZE];
    char entryname[NAMESIZE];  // the last entry of a directory adapter
    adapterstatinfo stat;      // what the file adapter told
    memfileinfo *chunkfile;    // a ":::chunkS" name's virtual string file
    int64_t chunksize;         // a ":::chunk" name's size
    char display[NAMESIZE];    // a linked file's display name
    // Raised only around the rewind and next-entry calls, which are the ones that pass it to
    // CallPluginCallbackBusy.
    int busy;                  // adapter calls under way: script code that one runs may not close it
};

namespace {

// The first adapter that accepts the path wins, and any directory adapter is asked before the
// first file adapter. Returns false with no handle open when all of them decline.
bool OpenThroughAdapters(dirstreaminfo *d, const char *path, const char *list) {
    // Comes before the list head is read, so that loaders it adds take part in the walk below.
    AddNamedLoaders(list, PLUGINCAPS_DIRADAPTER);
    for (loaderentryinfo *node = *GetLoaderList(PLUGINCAPS_DIRADAPTER); node; node = node->next) {
        plugininfo *a = node->plugin;
        if (SkipAdapter(a, a->capabilityflags[PLUGINUSE_DIRADAPTER] & DIRADAPTERUSE_AFTERACTIVATION, list))
            continue;
        if (void *handle = CallPluginCallback(DirAdapterFuncs(a)->OpenDir, path, 0, nullptr)) {
            d->kind = dirkind::diradapter;
            d->diradapter = a;
            d->handle = handle;
            return true;
        }
    }
    AddNamedLoaders(list, PLUGINCAPS_FILEADAPTER);
    for (loaderentryinfo *node = *GetLoaderList(PLUGINCAPS_FILEADAPTER); node; node = node->next) {
        plugininfo *a = node->plugin;
        auto stat = FileAdapterFuncs(a)->Stat;
        if (!stat ||
            SkipAdapter(a, a->capabilityflags[PLUGINUSE_FILEADAPTER] & ADAPTERUSE_AFTERACTIVATION, list))
            continue;
        // Repeated for each adapter, since one that declined may already have written into the
        // record.
        PresetDates(&d->stat);
        // The answer is a snapshot: later examinations return this record without asking the
        // adapter again, and closing has nothing to tell it.
        if (CallPluginCallback(stat, path, 0, &d->stat, nullptr)) {
            d->kind = dirkind::fileadapter;
            d->fileadapter = a;
            return true;
        }
    }
    return false;
}

bool OpenLinkedFile(dirstreaminfo *d, const char *path) {
    // The offset, host path and extension are not needed here. A display name of 1024 bytes or
    // more does not fit and makes the open fail.
    if (!ParseChunkFileName(path, nullptr, &d->chunksize, d->display, sizeof d->display, nullptr, 0, nullptr,
                            0, &d->chunkfile))
        return false;
    d->kind = dirkind::linked;
    return true;
}

void ExamineFixed(examineinfo *out) {
    // The fields run second, minute, hour, day, month, year, with months counted from 0, so 10 is
    // November.
    static const datetimeinfo FIXEDDATE = {0, 30, 10, 4, 10, 2002};  // 4 November 2002 10:30:00
    out->flags = VIRTUALFLAGS;
    TimeFromDate(&FIXEDDATE, &out->modifytime, 0);
    out->accesstime = out->changetime = out->modifytime;
}

// The current directory, a '/' unless it ends in a separator, and the file part of the display name.
int LinkedFileName(const dirstreaminfo *d, char *buffer, size_t size) {
    if (size == 0) return 0;
    char cwd[PATH_MAX], shown[PATH_MAX];
    // Without a readable current directory the result is the bare file part.
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    if (!UTF8Mode) ConvertToLatin1Buf(cwd, shown);
    buffer[0] = 0;
    AppendString(buffer, size, UTF8Mode ? cwd : shown);
    size_t len = std::strlen(buffer);
    // A current directory of "/" gives "/a.txt", not "//a.txt"; "/home/u" gets the separator and
    // gives "/home/u/a.txt".
    if (len > 0 && buffer[len - 1] != '/' && buffer[len - 1] != '\\') AppendString(buffer, size, "/");
    return AppendString(buffer, size, GetDisplayFilePart(d->display));
}

}  // namespace

// A chunk name is never offered to adapters nor tried as a real path, so a malformed one simply
// fails.
dirstreaminfo *OpenDirStream(const char *path, int mode, const char *adapters) {
    auto *d = static_cast<dirstreaminfo *>(AllocateMemory(sizeof(dirstreaminfo), 1));
    if (!d) return nullptr;
    bool chunk = IsChunkFileName(path);
    bool opened = false;
    try {
        opened = (mode & DIRSTREAM_PLUGINS) && !chunk && OpenThroughAdapters(d, path, adapters);
    } catch (...) {
        // An error an adapter raised unwinds to the script: the record goes with it.
        FreeMemory(d);
        throw;
    }
    if (!opened && chunk) {
        opened = OpenLinkedFile(d, path);
    } else if (!opened && IsLoaderSelected(adapters, "inbuilt", 1)) {
        d->kind = dirkind::lock;
        // LockPath accepts only mode 1, so the plug-in bit is taken out first: 5 becomes 1.
        opened = (d->handle = LockPath(path, mode & ~DIRSTREAM_PLUGINS)) != nullptr;
    }
    if (!opened) {
        FreeMemory(d);
        return nullptr;
    }
    // Keeps at most 1023 bytes. Adapter and linked handles report this copy as their name, while
    // locks use their own resolved path.
    CopyBounded(d->name, sizeof d->name, path);
    return d;
}

// Does not look at busy itself. Callers that can be reached from an adapter's script code must ask
// IsDirStreamBusy first.
void CloseDirStream(dirstreaminfo *d) {
    if (!d) return;
    if (d->kind == dirkind::diradapter)
        CallPluginCallback(DirAdapterFuncs(d->diradapter)->CloseDir, d->handle);
    if (d->kind == dirkind::lock) UnLockPath(static_cast<qvos_lockinfo *>(d->handle));
    FreeMemory(d);
}

const char *GetDirStreamAdapterName(dirstreaminfo *d) {
    if (d->kind == dirkind::diradapter) return d->diradapter->modulename;
    if (d->kind == dirkind::fileadapter) return d->fileadapter->modulename;
    return nullptr;
}

int GetDirStreamName(dirstreaminfo *d, char *buffer, size_t size) {
    switch (d->kind) {
        case dirkind::lock:
            return GetLockName(static_cast<qvos_lockinfo *>(d->handle), buffer, size);
        case dirkind::linked:
            return LinkedFileName(d, buffer, size);
        // Both adapter kinds end up here and return the path as it was opened.
        default:
            if (std::strlen(d->name) >= size) return 0;
            std::strcpy(buffer, d->name);
            return 1;
    }
}

int ExamineDirStream(dirstreaminfo *d, examineinfo *out) {
    std::memset(out, 0, sizeof *out);
    switch (d->kind) {
        case dirkind::lock:
            // The name in out then belongs to the lock and goes away with the handle.
            return ExamineLock(static_cast<qvos_lockinfo *>(d->handle), out);
        case dirkind::fileadapter:
            ExamineFromAdapterStat(&d->stat, out);
            return 0;
        case dirkind::diradapter:
            out->type = 1;
            break;
        case dirkind::linked:
            // A virtual string file is asked for its length now, which may differ from the length
            // at opening; a range of a host file keeps the size from its name.
            out->size = d->chunkfile ? d->chunkfile->length : d->chunksize;
            break;
    }
    // Only directory adapters and linked files get this far; the other two kinds have returned
    // with their own data.
    out->name = d->name;
    ExamineFixed(out);
    return 0;
}

int ObtainDirKey(dirstreaminfo *d, int *key) {
    switch (d->kind) {
        case dirkind::lock:
            return ObtainLockDirKey(static_cast<qvos_lockinfo *>(d->handle), key);
        case dirkind::diradapter:
            *key = 0;
            return 0;
        case dirkind::fileadapter:
            // There is no name to put into the message for a file adapter's object.
            SetErrorString(nullptr);
            return ERR_NOTADIR;
        case dirkind::linked:
            SetErrorString(d->name);
            return ERR_NOTADIR;
    }
    return ERR_NOTADIR;
}

bool IsDirStreamBusy(const dirstreaminfo *d) {
    return d && d->busy > 0;
}

int RewindDirStream(dirstreaminfo *d) {
    if (d->kind == dirkind::lock) {
        auto *lock = static_cast<qvos_lockinfo *>(d->handle);
        int key;
        // The key is obtained only for its check: RewindDir reports 1 even for a plain file, which
        // must give ERR_NOTADIR here.
        if (int err = ObtainLockDirKey(lock, &key)) return err;
        RewindDir(lock);
        return 0;
    }
    if (d->kind != dirkind::diradapter) {
        int key;
        // Returns ERR_NOTADIR for both remaining kinds and sets the text of the message on the
        // way.
        return ObtainDirKey(d, &key);  // refuses every other kind
    }
    const diradapterfuncs *f = DirAdapterFuncs(d->diradapter);
    if (!f->RewindDir) return ERR_PLUGINSUPPORT;
    // The adapter's non-zero success becomes 0 here, because this function returns error codes.
    return CallPluginCallbackBusy(d->busy, f->RewindDir, d->handle, 0, d->diradapter) ? 0 : ERR_REWINDDIR;
}

int NextDirStreamEntry(dirstreaminfo *d, int key, const char **name, int *isdir, examineinfo *out) {
    if (d->kind == dirkind::lock)
        return NextDirEntry(static_cast<qvos_lockinfo *>(d->handle), key, name, isdir, out);
    if (d->kind != dirkind::diradapter) return 0;
    adapterstatinfo rec;
    // The adapter fills a fresh record for each entry, so nothing carries over from the entry
    // before.
    PresetDates(&rec);
    if (!CallPluginCallbackBusy(d->busy, DirAdapterFuncs(d->diradapter)->NextDirEntry, d->handle, &rec,
                                nullptr))
        return 0;
    // rec ends with this call, so the name is kept in the handle, cut to 1023 bytes if need be,
    // until the next entry replaces it.
    CopyBounded(d->entryname, sizeof d->entryname, rec.name);
    if (out) {
        std::memset(out, 0, sizeof *out);
        ExamineFromAdapterStat(&rec, out);
    }
    *name = d->entryname;
    *isdir = rec.type == 1 ? 1 : 0;
    return 1;
}

int ExaminePath(const char *path, pathinfo *out, int askadapters) {
    std::memset(out, 0, sizeof *out);
    for (loaderentryinfo *node = askadapters ? *GetLoaderList(PLUGINCAPS_FILEADAPTER) : nullptr; node;
         node = node->next) {
        const plugininfo *a = node->plugin;
        auto stat = FileAdapterFuncs(a)->Stat;
        // The skip rules are spelled out because there is no adapter list to match against:
        // disabled plug-ins, those of convention 2 and those still waiting for activation are
        // passed over.
        if (!stat || a->disabled || a->convention == 2) continue;
        if ((a->capabilityflags[PLUGINUSE_FILEADAPTER] & ADAPTERUSE_AFTERACTIVATION) && !a->activated)
            continue;
        adapterstatinfo rec;
        PresetDates(&rec);
        if (!CallPluginCallback(stat, path, 0, &rec, nullptr)) continue;
        out->type = rec.type == 1 ? 1 : 0;
        out->size = static_cast<uint64_t>(rec.size);
        out->flags = rec.flags;
        out->modifydate = rec.modifydate;
        out->accessdate = rec.accessdate;
        out->createdate = rec.createdate;
        CopyBounded(out->fullname, sizeof out->fullname, rec.name);
        CopyBounded(out->comment, sizeof out->comment, rec.comment);
        return 1;
    }
    // Opened without DIRSTREAM_PLUGINS, so file adapters are not asked a second time and directory
    // adapters not at all. With no list given, the default selection decides whether the built-in
    // lock may be used.
    dirstreaminfo *d = OpenDirStream(path, DIRSTREAM_READ, nullptr);
    if (!d) return 0;
    examineinfo ex;
    ExamineDirStream(d, &ex);
    out->type = ex.type;
    out->size = static_cast<uint64_t>(ex.size);
    out->flags = ex.flags;
    // A name that does not fit leaves fullname empty, and the call still succeeds.
    if (!GetDirStreamName(d, out->fullname, sizeof out->fullname)) out->fullname[0] = 0;
    CopyBounded(out->comment, sizeof out->comment, ex.comment);
    DateFromTime(&ex.modifytime, &out->modifydate, 0);
    DateFromTime(&ex.accesstime, &out->accessdate, 0);
    // The examine record's change time is not used; the creation date repeats the modification
    // date.
    out->createdate = out->modifydate;
    CloseDirStream(d);
    return 1;
}

}  // namespace qv
