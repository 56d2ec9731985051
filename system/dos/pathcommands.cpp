// The dos library's path commands: existence and size tests, path parts, directories, volumes, renaming
// and wildcard patterns.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/dirpath.h"
#include "system/dos/dosfiles.h"
#include "system/dos/dossupport.h"
#include "system/dos/pattern.h"
#include "system/os/chunkname.h"
#include "system/os/dirlock.h"
#include "system/os/dirstream.h"
#include "system/os/osservices.h"
#include "system/os/tempfile.h"

namespace qv {

namespace {

// A path argument that must be non-empty and not a ":::chunk" name; NULL after ERR_WRONGUSAGE.
const char *PlainPathArg(vmstateinfo *vm, int n, int *code) {
    // On failure the code is set for the caller to return, and the null result tells it to do so.
    const char *path = CheckStringArg(vm, n, nullptr);
    *code = path[0] == '\0' || IsChunkFileName(path) ? ERR_WRONGUSAGE : 0;
    return *code ? nullptr : path;
}

// Pushes 1 when the non-empty name exists (file adapters asked first), else 0.
int PushExists(vmstateinfo *vm, const char *name) {
    pathinfo info;
    // An empty name is answered with 0 without being examined.
    PushNumber(vm, name[0] != '\0' && ExaminePath(name, &info, 1));
    return 1;
}

// JoinPath that reports a cut: 1 only when the separator and the whole part fitted, so that a long name
// never turns into another, shorter one.
int JoinWholePath(char *path, const char *part, size_t size) {
    // The expected length is worked out from the path before the join: "a" and "bc" must give 1 +
    // 1 + 2 = 4 characters, while "a/" already has its separator and adds none.
    size_t before = std::strlen(path);
    int separator = before > 0 && path[before - 1] != '/' && path[before - 1] != '\\';
    if (!JoinPath(path, part, size)) return 0;
    return std::strlen(path) == before + separator + std::strlen(part);
}

}  // namespace

// Creates each missing directory from the front: "a/b" tries "a", then "a/b". Directories made
// before a failure stay. The whole path is set as the error string beforehand, so each error names
// it and not the prefix that failed.
int MakeDirectoryPath(const char *path) {
    SetErrorString(path);
    size_t length = std::strlen(path);
    std::string prefix;
    // Starting at 1 keeps a leading separator from giving an empty prefix: "/a/b" tries "/a", then
    // "/a/b". The end of the string counts as a separator, so the last part is created too.
    for (size_t i = 1; i <= length; i++) {
        if (i < length && path[i] != '/' && path[i] != '\\') continue;
        prefix.assign(path, i);
        dirstreaminfo *dir = OpenDirStream(prefix.c_str(), DIRSTREAM_READ, nullptr);
        if (dir) {
            examineinfo info;
            int code = ExamineDirStream(dir, &info);
            CloseDirStream(dir);
            // Something that opens but is not a directory cannot hold the rest of the path.
            if (code != 0 || info.type != 1) return ERR_CREATEDIR;
        } else if (CreateDir(prefix.c_str()) != 0) {
            return ERR_CREATEDIR;
        }
    }
    return 0;
}

int DosExists(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return PushExists(vm, GetFileNameArg(vm, 1, 0, nullptr));
}

int DosHaveVolume(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return PushExists(vm, CheckStringArg(vm, 1, nullptr));
}

int DosFileSize(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    pathinfo info;
    // Only a plain file has a size here; a directory, a missing name and an empty name give -1,
    // which keeps them apart from an empty file's 0.
    int found = name[0] != '\0' && ExaminePath(name, &info, 1) && info.type == 0;
    PushNumber(vm, found ? static_cast<double>(info.size) : -1);
    return 1;
}

int DosIsDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    pathinfo info;
    // A name that cannot be examined is an error and not a "no", unlike in DosExists.
    if (!ExaminePath(name, &info, 1)) {
        SetErrorString(name);
        return ERR_STAT;
    }
    PushNumber(vm, info.type == 1);
    return 1;
}

int DosPathPart(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    if (IsChunkFileName(path)) return ERR_WRONGUSAGE;
    // The directory part keeps its separator.
    const char *end = FindFilePart(path);
    if (*end == '/' || *end == '\\') end++;
    // The part ends in the middle of path, so it is copied to get a terminated string.
    PushString(vm, std::string(path, end - path).c_str());
    return 1;
}

int DosFilePart(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushString(vm, GetDisplayFilePart(CheckStringArg(vm, 1, nullptr)));
    return 1;
}

int DosFullPath(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *directory = CheckStringArg(vm, 1, nullptr);
    const char *name = CheckStringArg(vm, 2, nullptr);
    char path[1024];
    path[0] = '\0';
    // A result that does not fit the buffer is refused, so the script never receives a shortened
    // path.
    if (!AppendString(path, sizeof path, directory) || !JoinWholePath(path, name, sizeof path))
        return ERR_MEM;
    PushString(vm, path);
    return 1;
}

int DosMakeDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    // MakeDirectoryPath would do nothing for an empty path and report success, so it is refused
    // here.
    if (path[0] == '\0') return ERR_WRONGUSAGE;
    return MakeDirectoryPath(path);
}

int DosChangeDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return SetCurrentDir(CheckStringArg(vm, 1, nullptr));
}

int DosGetCurrentDirectory(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    char path[1024];
    GetCurrentDirPath(path, sizeof path);
    PushString(vm, path);
    return 1;
}

int DosGetVolumeInfo(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *volume = CheckStringArg(vm, 1, nullptr);
    double what = CheckNumberArg(vm, 2);
    if (volume[0] == '\0') return ERR_WRONGUSAGE;
    int64_t used = 0, free = 0;
    int code = GetOSVolumeInfo(volume, &used, &free);
    if (code != 0) return code;
    // Any nonzero second argument selects the free space, and 0 the used space.
    PushNumber(vm, static_cast<double>(what != 0 ? free : used));
    return 1;
}

int DosGetVolumeName(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *volume = CheckStringArg(vm, 1, nullptr);
    if (volume[0] == '\0') return ERR_WRONGUSAGE;
    char name[256];
    int code = GetOSVolumeName(volume, name, sizeof name);
    if (code != 0) return code;
    PushString(vm, name);
    return 1;
}

// The object keeps its directory: only the file part of the new name counts.
int DosRename(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int code;
    const char *path = PlainPathArg(vm, 1, &code);
    if (!path) return code;
    const char *newname = PlainPathArg(vm, 2, &code);
    if (!newname) return code;
    // Renaming "docs/a.txt" to "other/b.txt" keeps only "b.txt" of the new name, so the target
    // becomes "docs/b.txt".
    const char *filepart = GetDisplayFilePart(newname);
    char target[512];
    target[0] = '\0';
    const char *cut = FindFilePart(path);
    // Without a directory part target stays empty, and the join then adds no separator.
    if (cut != path) {
        std::string directory(path, cut - path);
        if (!AppendString(target, sizeof target, directory.c_str())) return ERR_MEM;
    }
    // A target that would be cut is refused, since the object would otherwise end up under a
    // different name.
    if (!JoinWholePath(target, filepart, sizeof target)) return ERR_MEM;
    if (!RenamePath(path, target)) {
        SetErrorString(path);
        return ERR_RENAME;
    }
    return 0;
}

// A new empty file with a unique name in the temporary folder, deleted at shut-down.
int DosGetTempFileName(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    char path[1024];
    if (!CreateTempFile(path, sizeof path)) return ERR_WRITEFILE;
    // A file that could not be registered would not be deleted at shut-down, so it is removed at
    // once.
    if (AddDosTempFile(path) != 0) {
        std::remove(path);
        return ERR_MEM;
    }
    PushString(vm, path);
    return 1;
}

int DosMatchPattern(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    // The script passes the name first and the pattern second; MatchPatternList takes them the
    // other way round.
    PushNumber(vm, MatchPatternList(CheckStringArg(vm, 2, nullptr), name));
    return 1;
}

}  // namespace qv
