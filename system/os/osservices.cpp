/*
 * Turns the runtime's path, attribute and environment requests into POSIX calls. The path
 * operations first let PreparePath write a UTF-8 copy with '/' separators into a PATH_MAX stack
 * buffer and give up when it does not fit; OpenCFile converts only the encoding and leaves
 * separators alone. Paths handed back go the other way, to ISO-8859-1 unless UTF8Mode is set.
 * Nothing is cached between calls, but the current directory and the environment belong to the
 * whole process, so a change reaches all threads.
 */
#include "system/os/osservices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "system/os/fileinfo.h"
#include "system/os/paths.h"

namespace qv {

namespace {

// A UTF-8 path in the runtime's encoding into buffer; 0 when it does not fit.
int ReturnPath(const char *utf8, char *buffer, size_t size) {
    char latin1[PATH_MAX];
    const char *shown = utf8;
    if (!UTF8Mode) {
        // ConvertToLatin1Buf is told no size, so the length is tested first; ISO-8859-1 text is
        // never longer than its UTF-8 source.
        if (std::strlen(utf8) >= sizeof latin1) return 0;
        ConvertToLatin1Buf(utf8, latin1);
        shown = latin1;
    }
    size_t len = std::strlen(shown);
    if (len >= size) return 0;
    std::memcpy(buffer, shown, len + 1);
    return 1;
}

// The folder part of a prepared path: "." for a bare name, "/" for a name in the root.
void FolderOf(const char *path, char (&folder)[PATH_MAX]) {
    std::strcpy(folder, path);
    char *part = FindFilePart(folder);
    *part = 0;
    // stat fails on an empty path, so a bare "a.txt" must yield "." for its folder to be examined.
    if (!folder[0]) std::strcpy(folder, path[0] == '/' ? "/" : ".");
}

}  // namespace

int GetFullPath(const char *path, char *buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    char prepared[PATH_MAX], full[PATH_MAX];
    if (!PreparePath(path, prepared, sizeof prepared, 1)) return 0;
    // realpath fails for a file that does not exist yet; the fallback then leaves any ".." and
    // symbolic links in the path.
    if (!realpath(prepared, full)) {
        if (IsAbsolutePath(prepared)) {
            std::strcpy(full, prepared);
        } else {
            // JoinPath would cut a part that does not fit without telling.
            if (!getcwd(full, sizeof full) || std::strlen(full) + 1 + std::strlen(prepared) >= sizeof full)
                return 0;
            // The length test counted the separator and the NUL: with a PATH_MAX of 4096, a
            // current directory of 4000 bytes leaves room for 94 more.
            JoinPath(full, prepared, sizeof full);
        }
    }
    return ReturnPath(full, buffer, size);
}

char *ChangeCurrentDir(const char *path) {
    char prepared[PATH_MAX];
    if (!PreparePath(path, prepared, sizeof prepared, 1)) return nullptr;
    long max = pathconf(".", _PC_PATH_MAX);
    size_t size = (max > 0 ? static_cast<size_t>(max) : PATH_MAX) + 1;
    char *previous = static_cast<char *>(AllocateMemory(size, 0));
    if (!previous) return nullptr;
    // Must come before chdir, which would make getcwd report the new directory.
    bool known = getcwd(previous, size) != nullptr;
    static_cast<void>(chdir(prepared) == 0);  // not reported: the dos commands report nothing either
    // The change has been attempted by now, so a NULL from here on does not mean that the
    // directory stayed the same.
    if (!known || UTF8Mode) {
        if (!known) FreeMemory(previous);
        return known ? previous : nullptr;
    }
    char *shown = ConvertToLatin1(previous);
    FreeMemory(previous);
    return shown;
}

int DeletePath(const char *path) {
    char prepared[PATH_MAX];
    return PreparePath(path, prepared, sizeof prepared, 1) && std::remove(prepared) == 0;
}

int RenamePath(const char *oldpath, const char *newpath) {
    char from[PATH_MAX], to[PATH_MAX];
    return PreparePath(oldpath, from, sizeof from, 1) && PreparePath(newpath, to, sizeof to, 1) &&
           std::rename(from, to) == 0;
}

int MoveFileSameVolume(const char *source, const char *destination) {
    char from[PATH_MAX], to[PATH_MAX], folder[PATH_MAX];
    if (!PreparePath(source, from, sizeof from, 1) || !PreparePath(destination, to, sizeof to, 1))
        return ERR_MOVEFILE;
    // The destination itself need not exist yet, so its folder tells which device it will be on.
    FolderOf(to, folder);
    struct stat sourcest, folderst;
    if (stat(from, &sourcest) != 0 || stat(folder, &folderst) != 0) return ERR_MOVEFILE;
    // rename cannot cross file systems; this separate code lets the caller tell that case from a
    // real failure.
    if (sourcest.st_dev != folderst.st_dev) return ERR_WRONGUSAGE;
    return std::rename(from, to) == 0 ? 0 : ERR_MOVEFILE;
}

int IsVolumeRoot(const char *path) {
    char prepared[PATH_MAX], resolved[PATH_MAX], parent[PATH_MAX];
    if (!PreparePath(path, prepared, sizeof prepared, 1) || !realpath(prepared, resolved)) return 1;
    // The root's folder is the root itself, so the device comparison below would answer 0 for it.
    if (std::strcmp(resolved, "/") == 0) return 1;
    FolderOf(resolved, parent);
    // A mount point lies on another device than the folder it is mounted on.
    struct stat st, parentst;
    if (stat(resolved, &st) != 0 || stat(parent, &parentst) != 0) return 1;
    return st.st_dev != parentst.st_dev;
}

int SetFileProtection(const char *path, uint32_t attributes) {
    char prepared[PATH_MAX];
    struct stat st;
    if (!PreparePath(path, prepared, sizeof prepared, 1) || stat(prepared, &st) != 0) return 0;
    return chmod(prepared, ModeFromFileAttributes(attributes, S_ISDIR(st.st_mode))) == 0;
}

int SetFileDate(const char *path, int64_t accesstime, int64_t modifytime) {
    char prepared[PATH_MAX];
    if (!PreparePath(path, prepared, sizeof prepared, 1)) return 0;
    // utimensat expects the access time first, then the modification time.
    struct timespec times[2] = {{static_cast<time_t>(accesstime), 0}, {static_cast<time_t>(modifytime), 0}};
    return utimensat(AT_FDCWD, prepared, times, 0) == 0;
}

int SetFileComment(const char *, const char *) {
    return 0;
}

int GetOSVolumeName(const char *, char *buffer, size_t size) {
    if (size > 0) {
        buffer[0] = 0;
        AppendString(buffer, size, "unimplemented");
    }
    return 0;
}

int GetOSVolumeInfo(const char *, int64_t *used, int64_t *free) {
    *used = 0;
    *free = 0;
    return 0;
}

char *GetEnvCopy(const char *name) {
    const char *value = std::getenv(name);
    if (!value) return nullptr;
    size_t len = std::strlen(value);
    // A copy is needed because a later setenv or unsetenv may invalidate getenv's pointer.
    char *copy = static_cast<char *>(AllocateMemory(len + 1, 0));
    if (copy) std::memcpy(copy, value, len + 1);
    return copy;
}

int SetEnvVar(const char *name, const char *value) {
    return setenv(name, value, 1) == 0 ? 0 : ERR_SETENV;
}

int UnsetEnvVar(const char *name) {
    unsetenv(name);
    return 0;
}

FILE *OpenCFile(const char *path, const char *mode, int isutf8) {
    char *converted = ConvertPathToUTF8(path, isutf8);
    // ConvertPathToUTF8 also returns NULL when no conversion is needed; only with both flags clear
    // does it mean failure.
    if (!converted && !isutf8 && !UTF8Mode) return nullptr;  // out of memory
    FILE *file = std::fopen(converted ? converted : path, mode);
    FreeMemory(converted);
    return file;
}

}  // namespace qv
