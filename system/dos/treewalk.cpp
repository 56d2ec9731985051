#include "system/dos/treewalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/pattern.h"
#include "system/os/dirstream.h"
#include "system/os/fileinfo.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t BLOCKSIZE = 16384;
// A file name of at most 255 bytes, as the runtime shows it, and its NUL.
constexpr size_t NAMESIZE = 512;
// The answer of Ask that leaves the entry alone.
constexpr int SKIP = -1;

// Closes a descriptor when it goes out of scope.
struct fdguard {
    int fd;
    ~fdguard() {
        if (fd >= 0) close(fd);
    }
};

// Sends a message: 0 to go on, SKIP, or the error that ends the command. Questions stop on -1 and skip on
// 0; status messages stop on 1.
int Ask(treejobinfo *job, const treemessageinfo &message) {
    double answer = 0;
    if (int code = job->send(job, &message, &answer)) return code;
    switch (message.kind) {
        case treemessage::copystatus:
        case treemessage::deletestatus:
            return answer == 1 ? ERR_USERABORT : 0;
        default:
            if (answer == -1) return ERR_USERABORT;
            return answer == 0 ? SKIP : 0;
    }
}

int Matches(const treejobinfo *job, const char *shown) {
    return !job->patterns || MatchPatternList(job->patterns, shown);
}

// The entry names of the open directory fd, "." and ".." left out; read before anything changes it.
int ReadNames(int fd, std::vector<std::string> *names) {
    int copy = dup(fd);
    DIR *dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) close(copy);
        return ERR_EXAMINE;
    }
    rewinddir(dir);
    int code = 0;
    try {
        while (const dirent *entry = readdir(dir)) {
            const char *n = entry->d_name;
            if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) names->emplace_back(n);
        }
    } catch (const std::bad_alloc &) {
        code = ERR_MEM;
    }
    closedir(dir);
    return code;
}

// Creates a new empty file ".quarvelle.XXXXXX" in dirfd, the X random; its name goes to name (18 bytes).
int CreateTempEntry(int dirfd, char *name, mode_t mode) {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char bytes[6];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            for (unsigned char &b : bytes)
                b = static_cast<unsigned char>(counter++ * 37u + static_cast<unsigned>(getpid()));
        std::strcpy(name, ".quarvelle.");
        for (int i = 0; i < 6; i++)
            name[11 + i] = LETTERS[bytes[i] % (sizeof LETTERS - 1)];
        name[17] = '\0';
        int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int WriteAll(int fd, const uint8_t *bytes, uint32_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        bytes += n;
        count -= static_cast<uint32_t>(n);
    }
    return 1;
}

// Gives the open file or directory fd the times and protection of info.
void CopyAttributes(int fd, const examineinfo *info) {
    const struct timespec times[2] = {{static_cast<time_t>(info->accesstime), 0},
                                      {static_cast<time_t>(info->modifytime), 0}};
    static_cast<void>(futimens(fd, times));
    static_cast<void>(fchmod(fd, ModeFromFileAttributes(info->flags, info->type == 1)));
}

// 1 when a file is read through its folder rather than by its name: a move takes the file's own bytes,
// which an adapter could show decoded, and a name that the runtime spells otherwise ('\\' separates
// folders to it; ISO-8859-1 lacks most characters) would reach another file.
int ReadsThroughFolder(const treejobinfo *job, const copysourceinfo *source) {
    if (source->stream || source->dirfd < 0) return 0;
    if (job->move) return 1;
    char raw[NAMESIZE * 2];
    return !PreparePath(TreeFilePart(source->path), raw, sizeof raw, 1) ||
           std::strcmp(raw, source->name) != 0;
}

// The source's descriptor, -1 unless it is a plain file. Not blocking: a pipe put in its place must not
// hold the open.
int OpenThroughFolder(const treejobinfo *job, const copysourceinfo *source, int64_t *size) {
    int fd =
        openat(source->dirfd, source->name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (job->move ? O_NOFOLLOW : 0));
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    if (fd >= 0) *size = st.st_size;
    return fd;
}

// The next block of the stream, or of the descriptor when there is no stream; 0 at the end or on an error,
// which the completeness check reports.
uint32_t ReadBlock(streaminfo *stream, int fd, uint8_t *buffer) {
    if (stream) return ReadStreamBytesUnbuffered(stream, buffer, BLOCKSIZE);
    for (;;) {
        ssize_t n = read(fd, buffer, BLOCKSIZE);
        if (n >= 0) return static_cast<uint32_t>(n);
        if (errno != EINTR) return 0;
    }
}

// The body of CopyOneFile once the destination's full name is in destpath.
int CopyFileBytes(treejobinfo *job, const copysourceinfo *source, int destfd, const char *destpath,
                  const char *destraw) {
    struct stat existing;
    bool exists = fstatat(destfd, destraw, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // A copy without the source's attributes keeps the mode of the file it replaces; a link's 0777 is
    // no file's mode.
    bool keepsmode = exists && !S_ISLNK(existing.st_mode);
    mode_t keptmode = keepsmode ? existing.st_mode & 07777 : 0;
    if (exists) {
        if (job->send) {
            int code = Ask(job, {treemessage::overwrite, source->path, destpath, nullptr, 0, 0});
            if (code) return code == SKIP ? 0 : code;
        }
        if (!S_ISLNK(existing.st_mode) && !(existing.st_mode & S_IWUSR)) {
            if (!job->send) return 0;
            int code = Ask(job, {treemessage::unprotectcopy, nullptr, destpath, nullptr, 0, 0});
            if (code) return code == SKIP ? 0 : code;
            keptmode = ModeFromFileAttributes(FILEATTR_NORMAL, 0);
        }
    }
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(BLOCKSIZE, 0));
    if (!buffer) return ERR_MEM;
    streaminfo *stream = source->stream;
    int64_t size = -1;
    fdguard in{-1};
    if (ReadsThroughFolder(job, source))
        in.fd = OpenThroughFolder(job, source, &size);
    else if (!stream)
        stream = OpenFileStream(source->path, STREAM_READ | STREAM_ADAPTERS, nullptr);
    if (!stream && in.fd < 0) {
        FreeMemory(buffer);
        SetErrorString(source->path);
        return ERR_READFILE;
    }
    if (stream) size = GetStreamSize(stream);
    // Private while it is written when the final protection is set afterwards; else the usual new file.
    char tempname[32];
    int out = CreateTempEntry(destfd, tempname, source->info || keepsmode ? 0600 : 0666);
    int code = 0;
    if (out < 0) {
        SetErrorString(destpath);
        code = ERR_WRITEFILE;
    }
    int64_t copied = 0;
    while (code == 0) {
        uint32_t n = ReadBlock(stream, in.fd, buffer);
        if (n == 0) break;
        if (!WriteAll(out, buffer, n)) {
            code = ERR_WRITE;
            break;
        }
        copied += n;
        if (job->send)
            code = Ask(job, {treemessage::copystatus, source->path, destpath, nullptr, copied, size});
    }
    if (code == 0 && (size >= 0 ? copied != size : !IsStreamEof(stream))) code = ERR_READ;
    if (out >= 0) {
        if (code == 0 && source->info) {
            CopyAttributes(out, source->info);
        } else if (code == 0 && keepsmode) {
            static_cast<void>(fchmod(out, keptmode));
        }
        if (close(out) != 0 && code == 0) code = ERR_WRITE;
        // A move's destination was not there when it began: one made since is not replaced.
        if (code == 0 && (job->move && !exists ? RenameNoReplace(destfd, tempname, destfd, destraw)
                                               : renameat(destfd, tempname, destfd, destraw)) != 0) {
            SetErrorString(destpath);
            code = ERR_WRITEFILE;
        }
        if (code != 0) unlinkat(destfd, tempname, 0);
    }
    if (stream && !source->stream) CloseFileStream(stream);
    FreeMemory(buffer);
    if (code == 0 && job->move && source->dirfd >= 0)
        code = DeleteOneEntry(job, source->dirfd, source->name, source->path);
    return code;
}

// Creates the directory name in destfd unless it is there, and opens it.
int OpenDestDirectory(int destfd, const char *name, const char *destpath, int *out) {
    if (mkdirat(destfd, name, 0755) != 0 && errno != EEXIST)
        *out = -1;
    else
        *out = openat(destfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (*out >= 0) return 0;
    SetErrorString(destpath);
    return ERR_CREATEDIR;
}

int IsGuarded(const treeguardinfo *guard, const struct stat *st) {
    for (; guard; guard = guard->outer)
        if (guard->device == st->st_dev && guard->inode == st->st_ino) return 1;
    return 0;
}

// Copies the subdirectory name of srcfd (attributes st, full name in srcpath) into destfd.
int CopySubdirectory(treejobinfo *job, const treeguardinfo *guard, int srcfd, const char *name,
                     const struct stat *st, char *srcpath, int destfd, char *destpath, const char *shown) {
    // A link back to a directory on the way down, or into the destination, would never end.
    if (IsGuarded(guard, st)) return 0;
    fdguard sub{openat(srcfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (job->move ? O_NOFOLLOW : 0))};
    if (sub.fd < 0) {
        SetErrorString(srcpath);
        return ERR_LOCK2;
    }
    long cut = JoinTreePath(destpath, shown);
    if (cut < 0) return ERR_NAMETOOLONG;
    fdguard dest{-1};
    int code = OpenDestDirectory(destfd, name, destpath, &dest.fd);
    // The folder written is guarded too: a link to it would copy the copy.
    struct stat destst = {};
    if (code == 0 && fstat(dest.fd, &destst) != 0) {
        SetErrorString(destpath);
        code = ERR_CREATEDIR;
    }
    const treeguardinfo written = {destst.st_dev, destst.st_ino, guard};
    const treeguardinfo inner = {st->st_dev, st->st_ino, &written};
    if (code == 0) code = CopyDirectory(job, &inner, sub.fd, srcpath, st, dest.fd, destpath);
    destpath[cut] = '\0';
    if (code != 0 || !job->move) return code;
    // A directory that still holds skipped entries stays; a stop or a callback error still ends the move.
    code = DeleteOneEntry(job, srcfd, name, srcpath);
    return code == ERR_DELETEFILE ? 0 : code;
}

}  // namespace

const char *TreeFilePart(const char *path) {
    const char *part = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

long JoinTreePath(char *path, const char *part) {
    size_t length = std::strlen(path), add = std::strlen(part);
    size_t separator = length > 0 && path[length - 1] != '/' ? 1 : 0;
    if (length + separator + add + 1 > TREEPATH_SIZE) return -1;
    if (separator) path[length] = '/';
    std::memcpy(path + length + separator, part, add + 1);
    return static_cast<long>(length);
}

void ShowTreeName(const char *raw, char *out, size_t size) {
    size_t length = std::strlen(raw);
    if (length >= size) length = size - 1;
    if (UTF8Mode) {
        std::memcpy(out, raw, length);
        out[length] = '\0';
    } else {
        ConvertToLatin1BufN(raw, out, length);
    }
}

int CopyOneFile(treejobinfo *job, const copysourceinfo *source, int destfd, char *destpath,
                const char *destraw, const char *destshown) {
    // Patterns meet only the entries of trees, whose own names these are: a '\\' in one is no separator.
    if (!Matches(job, destshown)) return 0;
    long cut = JoinTreePath(destpath, destshown);
    if (cut < 0) return ERR_NAMETOOLONG;
    int code = CopyFileBytes(job, source, destfd, destpath, destraw);
    destpath[cut] = '\0';
    return code;
}

int CopyDirectory(treejobinfo *job, const treeguardinfo *guard, int srcfd, char *srcpath,
                  const struct stat *srcst, int destfd, char *destpath) {
    std::vector<std::string> names;
    int code = ReadNames(srcfd, &names);
    if (code == ERR_EXAMINE) SetErrorString(srcpath);
    for (size_t i = 0; code == 0 && i < names.size(); i++) {
        const char *name = names[i].c_str();
        struct stat st;
        // Copies see through links; an entry that cannot be examined (a dangling link) is passed over.
        if (fstatat(srcfd, name, &st, job->move ? AT_SYMLINK_NOFOLLOW : 0) != 0) continue;
        char shown[NAMESIZE];
        ShowTreeName(name, shown, sizeof shown);
        long cut = JoinTreePath(srcpath, shown);
        if (cut < 0) return ERR_NAMETOOLONG;
        if (S_ISDIR(st.st_mode)) {
            if (!job->dirpatterns || Matches(job, shown))
                code = CopySubdirectory(job, guard, srcfd, name, &st, srcpath, destfd, destpath, shown);
        } else if (S_ISREG(st.st_mode)) {
            examineinfo info = {};
            FillExamineInfo(&st, &info);
            const copysourceinfo source = {nullptr, srcpath, &info, srcfd, name};
            code = CopyOneFile(job, &source, destfd, destpath, name, shown);
        } else if (S_ISLNK(st.st_mode)) {
            code = MoveLink(job, srcfd, name, srcpath, destfd, destpath, name, shown);
        }
        // Devices, pipes and sockets are not copied: reading a pipe could wait for ever.
        srcpath[cut] = '\0';
    }
    examineinfo info = {};
    FillExamineInfo(srcst, &info);
    CopyAttributes(destfd, &info);
    return code;
}

int CopyAdapterDirectory(treejobinfo *job, dirstreaminfo *source, char *srcpath, const examineinfo *srcinfo,
                         int destfd, char *destpath) {
    int key = 0;
    if (ObtainDirKey(source, &key) != 0) {
        SetErrorString(srcpath);
        return ERR_EXAMINE;
    }
    const char *entry;
    int isdir = 0, code = 0;
    examineinfo info;
    while (code == 0 && NextDirStreamEntry(source, key, &entry, &isdir, &info)) {
        // A plug-in's name that is a path could write outside the destination.
        if (!entry[0] || std::strchr(entry, '/') || std::strchr(entry, '\\') ||
            std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0)
            continue;
        // Adapters name their entries as the runtime shows names.
        char shown[NAMESIZE], raw[NAMESIZE * 2];
        std::strncpy(shown, entry, sizeof shown - 1);
        shown[sizeof shown - 1] = '\0';
        if (!PreparePath(shown, raw, sizeof raw, 1)) return ERR_NAMETOOLONG;
        long cut = JoinTreePath(srcpath, shown);
        if (cut < 0) return ERR_NAMETOOLONG;
        if (!isdir) {
            const copysourceinfo file = {nullptr, srcpath, &info, -1, nullptr};
            code = CopyOneFile(job, &file, destfd, destpath, raw, shown);
        } else if (!job->dirpatterns || Matches(job, shown)) {
            dirstreaminfo *sub = OpenDirStream(srcpath, DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
            long destcut = JoinTreePath(destpath, shown);
            fdguard dest{-1};
            if (!sub) {
                SetErrorString(srcpath);
                code = ERR_LOCK2;
            } else if (destcut < 0) {
                code = ERR_NAMETOOLONG;
            } else {
                code = OpenDestDirectory(destfd, raw, destpath, &dest.fd);
            }
            examineinfo subinfo = {};
            if (code == 0) code = ExamineDirStream(sub, &subinfo);
            if (code == 0) code = CopyAdapterDirectory(job, sub, srcpath, &subinfo, dest.fd, destpath);
            CloseDirStream(sub);
            if (destcut >= 0) destpath[destcut] = '\0';
        }
        srcpath[cut] = '\0';
    }
    CopyAttributes(destfd, srcinfo);
    return code;
}

int MoveLink(treejobinfo *job, int srcfd, const char *name, const char *srcpath, int destfd, char *destpath,
             const char *destraw, const char *destshown) {
    char target[PATH_MAX];
    ssize_t n = readlinkat(srcfd, name, target, sizeof target - 1);
    if (n < 0) {
        SetErrorString(srcpath);
        return ERR_READFILE;
    }
    target[n] = '\0';
    long cut = JoinTreePath(destpath, destshown);
    if (cut < 0) return ERR_NAMETOOLONG;
    int made = symlinkat(target, destfd, destraw) == 0;
    if (!made) SetErrorString(destpath);
    destpath[cut] = '\0';
    return made ? DeleteOneEntry(job, srcfd, name, srcpath) : ERR_WRITEFILE;
}

int DeleteOneEntry(treejobinfo *job, int dirfd, const char *name, const char *path) {
    if (job->patterns) {
        // The entry's own name: a '\\' in it is no separator.
        char shown[NAMESIZE];
        ShowTreeName(name, shown, sizeof shown);
        if (!Matches(job, shown)) return 0;
    }
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ERR_DELETEFILE;
    int isdir = S_ISDIR(st.st_mode);
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        if (!job->send) return 0;
        int code = Ask(job, {treemessage::unprotectdelete, nullptr, nullptr, path, 0, 0});
        if (code) return code == SKIP ? 0 : code;
        // The callback ran script code since the entry was examined: should a link stand there now, change
        // nothing rather than its target's mode.
        static_cast<void>(
            fchmodat(dirfd, name, ModeFromFileAttributes(FILEATTR_NORMAL, isdir), AT_SYMLINK_NOFOLLOW));
    }
    if (job->send) {
        if (int code = Ask(job, {treemessage::deletestatus, nullptr, nullptr, path, 0, 0})) return code;
    }
    return unlinkat(dirfd, name, isdir ? AT_REMOVEDIR : 0) == 0 ? 0 : ERR_DELETEFILE;
}

int DeleteTree(treejobinfo *job, int dirfd, const char *name, char *path, int keep) {
    fdguard dir{openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    std::vector<std::string> names;
    int code = ReadNames(dir.fd, &names);
    if (code == ERR_EXAMINE) SetErrorString(path);
    for (size_t i = 0; code == 0 && i < names.size(); i++) {
        const char *entry = names[i].c_str();
        struct stat st;
        if (fstatat(dir.fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        char shown[NAMESIZE];
        ShowTreeName(entry, shown, sizeof shown);
        long cut = JoinTreePath(path, shown);
        if (cut < 0) return ERR_NAMETOOLONG;
        if (!S_ISDIR(st.st_mode))
            code = DeleteOneEntry(job, dir.fd, entry, path);
        else if (!job->dirpatterns || Matches(job, shown))
            code = DeleteTree(job, dir.fd, entry, path, 0);
        path[cut] = '\0';
    }
    if (code == 0 && !keep) code = DeleteOneEntry(job, dirfd, name, path);
    return code;
}

int RenameNoReplace(int fromfd, const char *from, int tofd, const char *to) {
    if (renameat2(fromfd, from, tofd, to, RENAME_NOREPLACE) == 0) return 0;
    return errno == EINVAL ? renameat(fromfd, from, tofd, to) : -1;
}

int LiesWithin(int fd, const struct stat *outer) {
    int current = dup(fd);
    int within = 0;
    // Bounded: ".." of the root is the root.
    for (int depth = 0; current >= 0 && depth < 4096; depth++) {
        struct stat st, parentst;
        if (fstat(current, &st) != 0) break;
        if (st.st_dev == outer->st_dev && st.st_ino == outer->st_ino) {
            within = 1;
            break;
        }
        int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(current);
        current = parent;
        if (parent < 0 || fstat(parent, &parentst) != 0) break;
        if (parentst.st_dev == st.st_dev && parentst.st_ino == st.st_ino) break;
    }
    if (current >= 0) close(current);
    return within;
}

}  // namespace qv
