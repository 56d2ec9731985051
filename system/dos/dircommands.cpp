// The dos library's directory commands: directory objects over paths and over the trees of directories
// linked into the applet, the one-shot listings ReadDirectory and DirectoryItems, and MonitorDirectory.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/dirobjects.h"
#include "system/dos/dossupport.h"
#include "system/os/chunkname.h"
#include "system/os/dirlock.h"
#include "system/os/dirstream.h"
#include "system/os/systemservices.h"
#include "system/streams/linkedfile.h"

namespace qv {

namespace {

constexpr size_t NAMESIZE = 1024;
constexpr int DATESIZE = 64;
enum : int32_t { COUNTFILES = 0, COUNTDIRECTORIES = 1, COUNTBOTH = 2 };

// The state of a DirectoryItems loop, the block of its "DIR*" userdata.
struct diritemsinfo {
    dirstreaminfo *stream;
    int key;
    int spare;
};

int GetDirArg(vmstateinfo *vm, int n, dirhandleinfo **out) {
    qvidinfo id = GetObjectIDArg(vm, n);
    return FindDirHandle(&id, out);
}

// A directory that lists entries: a watch has none to give.
int GetListingArg(vmstateinfo *vm, int n, dirhandleinfo **out) {
    int code = GetDirArg(vm, n, out);
    return code == 0 && (*out)->watch ? ERR_WRONGUSAGE : code;
}

void FormatNow(char *out, size_t size) {
    int64_t now = std::time(nullptr);
    FormatFileDate(&now, out, size);
}

std::string Slashed(const char *text) {
    std::string s = text;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Opens path as a listable directory: 0 with *stream and *key; ERR_LOCK2 (with the path) when it cannot be
// opened, or the key's error (ERR_NOTADIR for a file) with nothing left open.
int OpenListing(vmstateinfo *vm, const char *path, const char *adapters, dirstreaminfo **stream, int *key) {
    *stream = OpenDosDirStream(vm, path, DIRSTREAM_READ | DIRSTREAM_PLUGINS, adapters);
    if (!*stream) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    int code = ObtainDirKey(*stream, key);
    if (code != 0) {
        CloseDirStream(*stream);
        *stream = nullptr;
    }
    return code;
}

// Pushes the attribute table of an entry, with date its current-date form; name (may be NULL) as "name".
void PushEntryTable(vmstateinfo *vm, const char *name, const examineinfo *info, const char *date) {
    PushNewTable(vm);
    if (name) SetTableFieldString(vm, "name", name);
    if (date)
        SetFileInfoFields(vm, info, date);
    else
        SetFileInfoFields(vm, info);
}

int IsTreeDirectory(const direntryinfo *node) {
    return node->kind != DIRENTRY_FILE;
}

// Entries of a linked tree carry no dates: only the current-date form has times.
void PushTreeEntryTable(vmstateinfo *vm, const direntryinfo *node, const char *date) {
    examineinfo info = {};
    info.type = IsTreeDirectory(node) ? 1 : 0;
    info.size = node->size;
    if (date) {
        PushEntryTable(vm, node->name, &info, date);
        return;
    }
    PushNewTable(vm);
    SetTableFieldString(vm, "name", node->name);
    SetTableFieldInt(vm, "type", static_cast<int32_t>(info.type));
    if (info.type == 0) SetTableFieldNumber(vm, "size", static_cast<double>(info.size));
    SetTableFieldInt(vm, "flags", 0);
}

// The next NextDirectoryEntry starts from the first entry again.
void RestartListing(dirhandleinfo *dir) {
    dir->cursor = nullptr;
    dir->cursorstarted = 0;
    dir->ended = 0;
}

// The next entry of a tree handle, NULL at the end.
direntryinfo *NextTreeEntry(dirhandleinfo *dir) {
    direntryinfo *node = dir->cursorstarted ? (dir->cursor ? dir->cursor->next : nullptr) : dir->tree;
    dir->cursorstarted = 1;
    dir->cursor = node;
    return node;
}

int Counts(int32_t what, int isdir) {
    return what == COUNTBOTH || (isdir ? what == COUNTDIRECTORIES : what == COUNTFILES);
}

// ":::<id>,<path>": the level of the tree of open directory <id> that path names; an automatic id is
// written "@" and its record's address in hexadecimal, only ever compared with the open records. 0 with
// *level (its first entry) and *root (the whole tree); ERR_FINDDIR or ERR_FINDARRAY for an unknown id,
// ERR_LOCK2 when the text or the path names nothing, ERR_NOTADIR when it names a file.
int FindTreeLevel(const char *path, direntryinfo **level, direntryinfo **root) {
    SetErrorString(path);
    const char *digits = path + 3;
    char *end;
    errno = 0;
    qvidinfo id = {};
    if (*digits == '@') {
        // strtoull would take a sign or blanks too
        if (!std::isxdigit(static_cast<unsigned char>(*++digits))) return ERR_LOCK2;
        unsigned long long address = std::strtoull(digits, &end, 16);
        if (address == 0 || address > UINTPTR_MAX) return ERR_LOCK2;
        id.handle = reinterpret_cast<void *>(static_cast<uintptr_t>(address));
    } else {
        long long number = std::strtoll(digits, &end, 10);
        if (number < INT32_MIN || number > INT32_MAX) return ERR_LOCK2;
        id.number = static_cast<int32_t>(number);
    }
    if (end == digits || *end != ',' || errno != 0) return ERR_LOCK2;
    dirhandleinfo *owner;
    int code = FindDirHandle(&id, &owner);
    if (code != 0) return code;
    if (!owner->treeroot) return ERR_LOCK2;
    direntryinfo *node = FindDirTreeNode(owner->tree, Slashed(end + 1).c_str(), "");
    if (!node) return ERR_LOCK2;
    if (!IsTreeDirectory(node)) return ERR_NOTADIR;
    *level = node->child;
    *root = owner->treeroot;
    return 0;
}

// The options table of OpenDirectory at index 3.
struct diroptionsinfo {
    char adapters[256];
    int32_t recursive;
    int32_t empty;
    direntryinfo *tree;
};

int ReadDirOptions(vmstateinfo *vm, diroptionsinfo *o) {
    CheckTableArg(vm, 3);
    GetTableFieldString(vm, 3, "adapter", o->adapters, sizeof o->adapters, nullptr);
    GetTableFieldInt(vm, 3, "recursive", &o->recursive, nullptr);
    GetTableFieldInt(vm, 3, "__emptydir", &o->empty, nullptr);
    PushString(vm, "__direntries");
    GetTableValue(vm, 3);
    int type = GetValueType(vm, -1);
    void *tree = type == VT_LIGHTUSERDATA ? GetUserData(vm, -1) : nullptr;
    SetStackTop(vm, -2);
    if (type == VT_NIL) return 0;
    // The tree is taken over and freed with the handle: only the start-up's declared directories may hand
    // one over, never a script, whose light userdata could point anywhere.
    if (type != VT_LIGHTUSERDATA || !StartupPhase) return ERR_WRONGUSAGE;
    o->tree = static_cast<direntryinfo *>(tree);
    return 0;
}

// A new zeroed record appended to the list, or NULL.
dirhandleinfo *AddDirHandle(int isnil, int32_t number) {
    auto *dir = static_cast<dirhandleinfo *>(AllocateMemory(sizeof(dirhandleinfo), 1));
    if (!dir) return nullptr;
    dir->header.type = OBJECT_DIRECTORY;
    dir->header.id = isnil ? qvidinfo{0, dir} : qvidinfo{number, nullptr};
    dir->userdataref = -1;
    dirhandleinfo **link = &DirHandleList;
    while (*link)
        link = &(*link)->next;
    *link = dir;
    return dir;
}

// Closes the directory object with that number, if one is open.
// Closes the directory of that number, unless its adapter's listing runs the script code that got here.
int CloseNumbered(vmstateinfo *vm, int32_t number) {
    qvidinfo old = {number, nullptr};
    dirhandleinfo *open;
    if (FindDirHandle(&old, &open) == 0) {
        if (IsDirStreamBusy(open->stream)) return ERR_LOCKEDOBJ;
        CloseDirHandle(vm, open);
    }
    SetErrorNumber(0);
    return 0;
}

int ChunkNameOfEntry(vmstateinfo *vm, const char *name, const direntryinfo *node, char *out) {
    const clargsinfo *clargs = GetCLArgs(vm);
    const char *host = clargs ? clargs->appletpath : "";
    if (!MakeChunkFileName(GetDisplayFilePart(name), out, NAMESIZE, node->offset,
                           static_cast<uint64_t>(node->size), GetLinkedFilesBaseOffset(), host))
        return ERR_MEM;
    return 0;
}

void CloseItems(diritemsinfo *state) {
    if (!state || !state->stream) return;
    CloseDirStream(state->stream);
    ReleaseDirKey(state->key);
    *state = {};
}

// The next entry of a DirectoryItems loop: its name and attribute table; nothing after the last.
int NextDirectoryItem(vmstateinfo *vm) {
    auto *state = static_cast<diritemsinfo *>(GetUserDataOfType(vm, VM_UPVALUE_INDEX(1), "DIR*"));
    if (!state || !state->stream) return 0;
    const char *name;
    int isdir;
    examineinfo info = {};
    if (!NextDirStreamEntry(state->stream, state->key, &name, &isdir, &info)) {
        CloseItems(state);
        return 0;
    }
    PushString(vm, name);
    PushEntryTable(vm, nullptr, &info, nullptr);
    return 2;
}

}  // namespace

int DosOpenDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    const char *path = CheckStringArg(vm, 2, nullptr);
    diroptionsinfo options = {};
    options.recursive = 1;
    int code = GetStackTop(vm) == 3 ? ReadDirOptions(vm, &options) : 0;
    if (code != 0) return code;
    if (!isnil && (code = CloseNumbered(vm, number)) != 0) return code;
    dirstreaminfo *stream = nullptr;
    int key = 0;
    direntryinfo *tree = options.tree, *root = options.tree;
    int borrowed = 0, currentdate = StartupPhase != 0;
    if (!tree && !options.empty) {
        if (std::strncmp(path, ":::", 3) != 0) {
            code = OpenListing(vm, path, options.adapters, &stream, &key);
        } else {
            code = FindTreeLevel(path, &tree, &root);
            borrowed = currentdate = 1;
        }
        if (code != 0) return code;
    }
    dirhandleinfo *dir = AddDirHandle(isnil, number);
    if (!dir) {
        if (stream) {
            CloseDirStream(stream);
            ReleaseDirKey(key);
        }
        return ERR_MEM;
    }
    dir->recursive = options.recursive;
    dir->currentdate = currentdate;
    dir->stream = stream;
    dir->key = key;
    dir->tree = tree;
    dir->treeroot = root;
    dir->borrowed = borrowed;
    return isnil ? PushObjectID(vm, &dir->header.id) : 0;
}

int DosCloseDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    dirhandleinfo *dir;
    int code = GetDirArg(vm, 1, &dir);
    // An adapter's listing of it runs the script code that got here.
    if (code == 0 && IsDirStreamBusy(dir->stream)) code = ERR_LOCKEDOBJ;
    if (code == 0) CloseDirHandle(vm, dir);
    return code;
}

int DosNextDirectoryEntry(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    dirhandleinfo *dir;
    int code = GetListingArg(vm, 1, &dir);
    if (code != 0) return code;
    if (dir->ended) return 0;
    char now[DATESIZE];
    const char *date = nullptr;
    if (dir->currentdate) {
        FormatNow(now, sizeof now);
        date = now;
    }
    if (dir->stream) {
        const char *name;
        int isdir;
        examineinfo info = {};
        while (NextDirStreamEntry(dir->stream, dir->key, &name, &isdir, &info)) {
            if (isdir && !dir->recursive) continue;
            PushEntryTable(vm, name, &info, date);
            return 1;
        }
    } else {
        while (direntryinfo *node = NextTreeEntry(dir)) {
            if (IsTreeDirectory(node) && !dir->recursive) continue;
            PushTreeEntryTable(vm, node, date);
            return 1;
        }
    }
    dir->ended = 1;
    return 0;
}

int DosRewindDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    dirhandleinfo *dir;
    int code = GetListingArg(vm, 1, &dir);
    if (code != 0) return code;
    if (dir->stream && (code = RewindDirStream(dir->stream)) != 0) return code;
    RestartListing(dir);
    return 0;
}

int DosCountDirectoryEntries(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    dirhandleinfo *dir;
    int code = GetDirArg(vm, 1, &dir);
    if (code != 0) return code;
    int32_t what = GetOptionalIntegerArg(vm, 2, COUNTFILES);
    int count = 0;
    if (dir->stream) {
        if ((code = RewindDirStream(dir->stream)) != 0) return code;
        const char *name;
        int isdir;
        while (NextDirStreamEntry(dir->stream, dir->key, &name, &isdir, nullptr))
            count += Counts(what, isdir);
        if ((code = RewindDirStream(dir->stream)) != 0) return code;
    } else {
        for (direntryinfo *node = dir->tree; node; node = node->next)
            count += Counts(what, IsTreeDirectory(node));
    }
    RestartListing(dir);
    PushNumber(vm, count);
    return 1;
}

int DosGetDirectoryEntry(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    dirhandleinfo *dir;
    int code = GetListingArg(vm, 1, &dir);
    if (code != 0) return code;
    const char *name = CheckStringArg(vm, 2, nullptr);
    char out[NAMESIZE];
    if (dir->stream) {
        // A joined name that would be cut names another file: an error instead.
        if (!GetDirStreamName(dir->stream, out, sizeof out) ||
            std::strlen(out) + 1 + std::strlen(name) >= sizeof out || !JoinPath(out, name, sizeof out))
            return ERR_MEM;
        PushString(vm, out);
        return 1;
    }
    std::string path = Slashed(name);
    direntryinfo *node = FindDirTreeNode(dir->tree, path.c_str(), "");
    if (!node) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    if (IsTreeDirectory(node)) {
        int n = dir->header.id.handle
                    ? std::snprintf(out, sizeof out, ":::@%" PRIxPTR ",%s",
                                    reinterpret_cast<uintptr_t>(dir->header.id.handle), path.c_str())
                    : std::snprintf(out, sizeof out, ":::%d,%s", dir->header.id.number, path.c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof out) return ERR_MEM;
    } else if ((code = ChunkNameOfEntry(vm, name, node, out)) != 0) {
        return code;
    }
    PushString(vm, out);
    return 1;
}

int DosReadDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    CheckTableArg(vm, 2);
    CheckTableArg(vm, 3);
    int32_t sort = GetOptionalIntegerArg(vm, 4, 1);
    dirstreaminfo *stream;
    int key;
    int code = OpenListing(vm, path, nullptr, &stream, &key);
    if (code != 0) return code;
    // Gathered first, so that the stream is closed before any script value is touched.
    std::vector<std::string> names[2];
    const char *name;
    int isdir;
    while (NextDirStreamEntry(stream, key, &name, &isdir, nullptr))
        names[isdir ? 1 : 0].emplace_back(name);
    ReleaseDirKey(key);
    CloseDirStream(stream);
    for (int t = 0; t < 2; t++) {
        // The interpreter's order of strings, as the table sort without a comparison function uses it.
        if (sort)
            std::sort(names[t].begin(), names[t].end(), [](const std::string &a, const std::string &b) {
                return CompareStrings(a.c_str(), b.c_str(), 1) < 0;
            });
        int i = 0;
        for (const std::string &entry : names[t]) {
            PushByteString(vm, entry.data(), entry.size());
            SetTableIndexRaw(vm, 2 + t, i++);
        }
        PushString(vm, "");
        SetTableIndexRaw(vm, 2 + t, i);
    }
    PushNumber(vm, static_cast<double>(names[0].size()));
    PushNumber(vm, static_cast<double>(names[1].size()));
    return 2;
}

int DosDirectoryItems(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    auto *state = static_cast<diritemsinfo *>(PushNewUserData(vm, sizeof(diritemsinfo)));
    *state = {};
    GetRegisteredMetatable(vm, "DIR*");
    SetValueMetatable(vm, -2);
    int code = OpenListing(vm, path, nullptr, &state->stream, &state->key);
    if (code != 0) return code;
    PushNativeClosure(vm, NextDirectoryItem, 1);
    return 1;
}

int DosCloseDirectoryItems(vmstateinfo *vm) {
    CloseItems(static_cast<diritemsinfo *>(GetUserDataOfType(vm, 1, "DIR*")));
    return 0;
}

int DosMonitorDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 8, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    const char *path = CheckStringArg(vm, 2, nullptr);
    int32_t all = 0;  // read for its errors: no watch of this platform has a use for it
    int ref = -1;
    if (GetStackTop(vm) == 3) {
        CheckTableArg(vm, 3);
        GetTableFieldInt(vm, 3, "all", &all, nullptr);
        GetTableFieldRef(vm, 3, "userdata", &ref, nullptr);
    }
    if (int closed = isnil ? 0 : CloseNumbered(vm, number)) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, ref);
        return closed;
    }
    dirhandleinfo *dir = AddDirHandle(isnil, number);
    if (!dir) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, ref);
        return ERR_MEM;
    }
    dir->userdataref = ref;
    dir->watch = StartDirectoryMonitor(path);
    if (!dir->watch) {
        CloseDirHandle(vm, dir);
        return ERR_MONITORDIR;
    }
    return isnil ? PushObjectID(vm, &dir->header.id) : 0;
}

}  // namespace qv
