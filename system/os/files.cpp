#include "system/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/os/memory.h"
#include "system/os/chunkname.h"
#include "system/os/fileinfo.h"
#include "system/os/paths.h"

namespace qv {

namespace {

constexpr uint32_t OPEN_WRITE = 2;
constexpr uint32_t OPEN_READWRITE = 4;
constexpr uint32_t OPEN_UTF8NAME = 0x20;
constexpr uint32_t OPEN_REPLACE = 0x40;
constexpr size_t PATHSIZE = 1024;
// A replacement's temporary file is ".<target's name>.~qv<pid>-<serial>" in the target's folder.
constexpr char TEMPMARK[] = ".~qv";

// A window onto a range of its host file. The host file is only ever read: writing through a window
// would overwrite, or with "wb" truncate, the file it lies in (often the applet itself).
int OpenWindow(qvos_fileinfo *f, const char *name, uint32_t flags) {
    if (flags & (OPEN_WRITE | OPEN_READWRITE)) return 0;
    if (std::strlen(name) >= sizeof f->path) return 0;
    std::strcpy(f->path, name);
    char host[PATHSIZE];
    int64_t offset, size;
    if (!ParseChunkFileName(name, &offset, &size, nullptr, 0, host, sizeof host, nullptr, 0, nullptr))
        return 0;
    f->window = 1;
    f->windowstart = offset;
    f->size = size;
    if (!host[0]) return 1;  // a virtual string file: no host file behind it
    char prepared[PATHSIZE];
    if (!PreparePath(host, prepared, sizeof prepared, !(flags & OPEN_UTF8NAME))) return 0;
    f->file = std::fopen(prepared, "rb");
    if (!f->file) return 0;
    // A range that claims more bytes than the host file holds past its start is cut to what is there,
    // so that sizes, reads and the end test agree.
    struct stat st;
    if (fstat(fileno(f->file), &st) == 0 && S_ISREG(st.st_mode)) {
        int64_t left = st.st_size > offset ? st.st_size - offset : 0;
        if (f->size > left) f->size = left;
    }
    return fseeko(f->file, offset, SEEK_SET) == 0;
}

char *CopyText(const char *text) {
    size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(AllocateMemory(n, 0));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Removes the temporaries of target that writers which no longer run left behind.
void RemoveStaleTemps(const char *folder, const char *base) {
    DIR *dir = opendir(folder);
    if (!dir) return;
    size_t baselen = std::strlen(base);
    while (dirent *e = readdir(dir)) {
        const char *n = e->d_name;
        if (n[0] != '.' || std::strncmp(n + 1, base, baselen) != 0) continue;
        const char *rest = n + 1 + baselen;
        if (std::strncmp(rest, TEMPMARK, sizeof TEMPMARK - 1) != 0) continue;
        char *end;
        long pid = std::strtol(rest + sizeof TEMPMARK - 1, &end, 10);
        if (*end != '-' || pid <= 0) continue;
        if (pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::string path = std::string(folder) + "/" + n;
            unlink(path.c_str());
        }
    }
    closedir(dir);
}

// Opens a new temporary file beside the prepared path target for a whole replacement.
int OpenReplacement(qvos_fileinfo *f, const char *target) {
    char real[PATHSIZE];
    struct stat old;
    bool exists = stat(target, &old) == 0;
    // A link is replaced through: the file it points to gets the new contents.
    if (exists && realpath(target, real)) target = real;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe cannot be replaced: it is written in place.
        f->file = std::fopen(target, "wb");
        return f->file != nullptr;
    }
    std::string path(target);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    RemoveStaleTemps(folder.c_str(), base.c_str());
    static std::atomic<unsigned> serial{0};
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        temp = folder + "/." + base + TEMPMARK + std::to_string(getpid()) + "-" +
               std::to_string(serial.fetch_add(1));
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    if (exists) fchmod(fd, old.st_mode & 07777);
    f->replacetemp = CopyText(temp.c_str());
    f->replacetarget = CopyText(target);
    if (f->replacetemp && f->replacetarget) f->file = fdopen(fd, "wb");
    if (!f->file) {
        close(fd);
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

int OpenPlain(qvos_fileinfo *f, const char *name, uint32_t flags) {
    const char *mode = (flags & OPEN_WRITE) ? "wb" : (flags & OPEN_READWRITE) ? "r+b" : "rb";
    char prepared[PATHSIZE];
    if (!PreparePath(name, prepared, sizeof prepared, !(flags & OPEN_UTF8NAME))) return 0;
    if ((flags & (OPEN_WRITE | OPEN_REPLACE)) == (OPEN_WRITE | OPEN_REPLACE)) {
        if (!OpenReplacement(f, prepared)) return 0;
    } else {
        f->file = std::fopen(prepared, mode);
    }
    if (!f->file && (flags & OPEN_READWRITE) && !(flags & OPEN_WRITE)) {
        FILE *created = std::fopen(prepared, "wb");
        if (created) {
            std::fclose(created);
            f->file = std::fopen(prepared, mode);
        }
    }
    if (!f->file) return 0;
    struct stat st;
    if (fstat(fileno(f->file), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    f->size = S_ISREG(st.st_mode) ? st.st_size : 0;
    // The object's path in the caller's encoding; a path that does not resolve stays empty.
    char slashed[PATHSIZE];
    if (PreparePath(name, slashed, sizeof slashed, 0) &&
        !ResolveOSPath(slashed, f->path, sizeof f->path, flags & OPEN_UTF8NAME))
        f->path[0] = 0;
    return 1;
}

void Resync(qvos_fileinfo *f) {
    fseeko(f->file, 0, SEEK_CUR);
}

// a + b, held at the int64_t limits instead of overflowing.
int64_t AddClamped(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

}  // namespace

qvos_fileinfo *FOpen(const char *name, uint32_t flags) {
    auto *f = static_cast<qvos_fileinfo *>(AllocateMemory(sizeof(qvos_fileinfo), 1));
    if (!f) return nullptr;
    f->openflags = flags;
    int opened = IsChunkFileName(name) ? OpenWindow(f, name, flags) : OpenPlain(f, name, flags);
    if (!opened) {
        FClose(f);
        return nullptr;
    }
    return f;
}

namespace {

int CloseFile(qvos_fileinfo *f, bool keep) {
    int result = 1;
    if (f->replacetemp) {
        // Flushed to the disk before the rename, so that the name never points at a file whose data
        // a crash of the machine could still lose.
        keep = keep && f->file && !f->writefailed && std::fflush(f->file) == 0 && fsync(fileno(f->file)) == 0;
        if (f->file && std::fclose(f->file) != 0) keep = false;
        f->file = nullptr;
        if (keep && std::rename(f->replacetemp, f->replacetarget) != 0) keep = false;
        if (!keep) unlink(f->replacetemp);
        result = keep;
    } else if (f->file) {
        result = std::fclose(f->file) == 0;
    }
    FreeMemory(f->replacetemp);
    FreeMemory(f->replacetarget);
    FreeMemory(f->buffer);
    FreeMemory(f);
    return result;
}

}  // namespace

int FClose(qvos_fileinfo *f) {
    return CloseFile(f, true);
}

int FDiscard(qvos_fileinfo *f) {
    return CloseFile(f, false);
}

int FSetBuffer(qvos_fileinfo *f, size_t size) {
    if (!f->file || f->buffer) return f->buffer != nullptr;
    auto *buffer = static_cast<char *>(AllocateMemory(size, 0));
    if (!buffer) return 0;
    if (setvbuf(f->file, buffer, _IOFBF, size) != 0) {
        FreeMemory(buffer);
        return 0;
    }
    f->buffer = buffer;
    return 1;
}

uint32_t FRead(qvos_fileinfo *f, void *buffer, uint32_t count) {
    if (!f->file) return 0;
    if (f->lastwrite) {
        Resync(f);
        f->lastwrite = 0;
    }
    if (f->window) {
        int64_t left = f->size - f->position;
        if (left <= 0) return 0;
        if (static_cast<int64_t>(count) > left) count = static_cast<uint32_t>(left);
    }
    size_t n = std::fread(buffer, 1, count, f->file);
    f->position += static_cast<int64_t>(n);
    return static_cast<uint32_t>(n);
}

int FGetC(qvos_fileinfo *f) {
    unsigned char c;
    return FRead(f, &c, 1) == 1 ? c : -1;
}

uint32_t FWrite(qvos_fileinfo *f, const void *buffer, uint32_t count) {
    if (!f->file) return 0;
    if (!f->lastwrite) {
        Resync(f);
        f->lastwrite = 1;
    }
    size_t n = std::fwrite(buffer, 1, count, f->file);
    if (n < count) f->writefailed = 1;
    f->position += static_cast<int64_t>(n);
    if (f->position > f->size) f->size = f->position;
    return static_cast<uint32_t>(n);
}

int FPutC(qvos_fileinfo *f, int byte) {
    unsigned char c = static_cast<unsigned char>(byte);
    return FWrite(f, &c, 1) == 1;
}

int64_t FSeek(qvos_fileinfo *f, int64_t offset, int mode) {
    int64_t start = f->windowstart;
    int64_t from;
    switch (mode) {
        case 0:
            from = AddClamped(start, f->position);
            break;
        case 1:
            from = start;
            break;
        case 2:
            from = AddClamped(start, f->size);
            break;
        default:
            return -1;
    }
    int64_t target = AddClamped(from, offset);
    if (target < start) target = start;
    int64_t end = AddClamped(start, f->size);
    if ((f->window || (f->openflags & (OPEN_WRITE | OPEN_READWRITE))) && target > end) target = end;
    if (f->file && fseeko(f->file, target, SEEK_SET) != 0) return -1;
    int64_t previous = f->position;
    f->position = target - start;
    f->lastwrite = 0;
    return previous;
}

int FFlush(qvos_fileinfo *f) {
    if (f->file) std::fflush(f->file);
    return 1;
}

int FEof(qvos_fileinfo *f) {
    return f->position >= f->size;
}

int64_t GetOSFileSize(qvos_fileinfo *f) {
    return f->size;
}

int FStat(qvos_fileinfo *f, examineinfo *out) {
    std::memset(out, 0, sizeof *out);
    struct stat st;
    if (f->file && fstat(fileno(f->file), &st) == 0) FillExamineInfo(&st, out);
    if (f->window || !f->file) out->size = f->size;
    out->name = f->path;
    return 1;
}

uint32_t FReadUnbuffered(qvos_fileinfo *f, void *buffer, uint32_t count) {
    return FRead(f, buffer, count);
}

uint32_t FWriteUnbuffered(qvos_fileinfo *f, const void *buffer, uint32_t count) {
    return FWrite(f, buffer, count);
}

}  // namespace qv
