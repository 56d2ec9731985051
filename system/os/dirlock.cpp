/*
 * Turns a path into an open directory or an open read-only file and answers questions about it
 * until it is released. LockPath resolves the path, checks what it names and opens it, and the
 * other lock functions tell the two cases apart by whether dir is set. The path is kept twice: in
 * the runtime's encoding for callers, and in UTF-8 for system calls. Listing and examining share
 * the UTF-8 buffer, so each cuts it back to pathlen before using it.
 */
#include "system/os/dirlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "system/os/fileinfo.h"
#include "system/os/paths.h"

namespace qv {

namespace {

constexpr size_t PATHSIZE = 1024;
constexpr size_t ENTRYROOM = 257;  // '/', a file name of at most 255 bytes and the NUL

}  // namespace

// A lock that LockPath returns has either dir or descriptor open, not both.
struct qvos_lockinfo {
    char *path;       // resolved, in the runtime's encoding
    DIR *dir;         // directories
    int descriptor;   // plain files, else -1
    char *entrypath;  // the UTF-8 path with room to append one entry's name
    size_t entrysize;
    char name[512];  // the last entry's name as handed out
    int pathlen;     // bytes of the UTF-8 path in entrypath
};

qvos_lockinfo *LockPath(const char *path, int mode) {
    if (mode != 1) {
        PrintFormatted("QVOS_LOCK_WRITE unsupported.\n");
        return nullptr;
    }
    char copied[PATHSIZE], resolved[PATHSIZE];
    if (!PreparePath(path, copied, sizeof copied, 0)) return nullptr;
    if (!copied[0]) std::strcpy(copied, ".");
    if (!ResolveOSPath(copied, resolved, sizeof resolved, 0)) return nullptr;

    // Without a converted copy the resolved path itself goes to the system calls.
    char *converted = ConvertPathToUTF8(resolved, 0);
    const char *utf8 = converted ? converted : resolved;
    size_t utf8len = std::strlen(utf8), pathlen = std::strlen(resolved);
    auto *lock = static_cast<qvos_lockinfo *>(AllocateMemory(sizeof(qvos_lockinfo), 1));
    if (lock) {
        // Set before anything can fail: 0 is a valid descriptor, and UnLockPath would close it.
        lock->descriptor = -1;
        lock->path = static_cast<char *>(AllocateMemory(pathlen + 1, 0));
        // A 10-byte path gets 267 bytes: 10 for the path, 1 for '/', 255 for the name and 1 for
        // the NUL.
        lock->entrysize = utf8len + ENTRYROOM;
        lock->entrypath = static_cast<char *>(AllocateMemory(lock->entrysize, 0));
    }
    struct stat st;
    bool ok = lock && lock->path && lock->entrypath && stat(utf8, &st) == 0;
    if (ok) {
        std::memcpy(lock->path, resolved, pathlen + 1);
        std::memcpy(lock->entrypath, utf8, utf8len + 1);
        lock->pathlen = static_cast<int>(utf8len);
        // stat follows symbolic links, so a link is locked as what it points to. Pipes, sockets
        // and devices fail here without being opened.
        if (S_ISREG(st.st_mode))
            ok = (lock->descriptor = open(utf8, O_RDONLY | O_CLOEXEC)) >= 0;
        else if (S_ISDIR(st.st_mode))
            ok = (lock->dir = opendir(utf8)) != nullptr;
        else
            ok = false;
    }
    // Not earlier, since utf8 may point into this copy until the open is done.
    FreeMemory(converted);
    if (!ok) {
        // UnLockPath also takes a half-built lock, or NULL when the record itself could not be
        // allocated.
        UnLockPath(lock);
        return nullptr;
    }
    return lock;
}

void UnLockPath(qvos_lockinfo *lock) {
    if (!lock) return;
    if (lock->dir) closedir(lock->dir);
    if (lock->descriptor >= 0) close(lock->descriptor);
    FreeMemory(lock->path);
    FreeMemory(lock->entrypath);
    FreeMemory(lock);
}

int ExamineLock(qvos_lockinfo *lock, examineinfo *out) {
    std::memset(out, 0, sizeof *out);
    struct stat st;
    lock->entrypath[lock->pathlen] = 0;  // listing leaves the last entry's path there
    // A directory is looked up by path again, while a file is asked through its descriptor and so
    // stays the same object after a rename. If the call fails, the record keeps its zeros and only
    // the name is set.
    int examined = lock->dir ? stat(lock->entrypath, &st) : fstat(lock->descriptor, &st);
    if (examined == 0) FillExamineInfo(&st, out);
    // Points into the lock, so it is valid only until UnLockPath.
    out->name = lock->path;
    return 0;
}

int ObtainLockDirKey(qvos_lockinfo *lock, int *key) {
    if (!lock->dir) {
        SetErrorString(lock->path);
        return ERR_NOTADIR;
    }
    *key = 1;
    return 0;
}

void ReleaseDirKey(int) {}

int RewindDir(qvos_lockinfo *lock) {
    if (lock->dir) rewinddir(lock->dir);
    return 1;
}

int NextDirEntry(qvos_lockinfo *lock, int, const char **name, int *isdir, examineinfo *out) {
    if (!lock->dir) return 0;
    // A read error ends the listing just as the last entry does, because readdir returns NULL for
    // both.
    while (const dirent *entry = readdir(lock->dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        lock->entrypath[lock->pathlen] = 0;
        if (!JoinPath(lock->entrypath, entry->d_name, lock->entrysize)) continue;
        struct stat st;
        // Follows links: a link to a directory is reported as a directory, and a dangling link is
        // skipped.
        if (stat(lock->entrypath, &st) != 0) continue;
        if (UTF8Mode)
            std::strcpy(lock->name, entry->d_name);  // a file name has at most 255 bytes
        else
            ConvertToLatin1Buf(entry->d_name, lock->name);
        if (out) {
            std::memset(out, 0, sizeof *out);
            FillExamineInfo(&st, out);
            // Shares the buffer with *name, so the next entry overwrites both.
            out->name = lock->name;
        }
        *name = lock->name;
        *isdir = S_ISDIR(st.st_mode) ? 1 : 0;
        return 1;
    }
    return 0;
}

int GetLockName(qvos_lockinfo *lock, char *buffer, size_t size) {
    size_t len = std::strlen(lock->path);
    // Refuses before copying, which leaves buffer untouched on failure.
    if (len >= size) return 0;
    std::memcpy(buffer, lock->path, len + 1);
    return 1;
}

int CreateDir(const char *path) {
    char prepared[PATHSIZE];
    // The process umask can take further bits away from 0755.
    if (!PreparePath(path, prepared, sizeof prepared, 1) || mkdir(prepared, 0755) != 0) return ERR_CREATEDIR;
    return 0;
}

}  // namespace qv
