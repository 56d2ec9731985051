#include "system/os/files.h"

#include <sys/stat.h>

#include <cstring>

#include "kernel/os/memory.h"
#include "system/os/chunkname.h"
#include "system/os/fileinfo.h"
#include "system/os/paths.h"

namespace qv {

namespace {

constexpr uint32_t OPEN_WRITE = 2;
constexpr uint32_t OPEN_READWRITE = 4;
constexpr uint32_t OPEN_UTF8NAME = 0x20;
constexpr size_t PATHSIZE = 1024;

// "PROGDIR:rest" as the resources folder joined with rest; 0 when it does not fit.
int ExpandProgDir(const char *name, char *buffer, size_t size, int raw) {
    if (!GetBundlePath(buffer, size, raw)) return 0;
    size_t used = std::strlen(buffer);
    const char *rest = name + 8;
    size_t restlen = std::strlen(rest);
    bool slash = used > 0 && buffer[used - 1] != '/';
    if (used + slash + restlen >= size) return 0;
    if (slash) buffer[used++] = '/';
    std::memcpy(buffer + used, rest, restlen + 1);
    return 1;
}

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

int OpenPlain(qvos_fileinfo *f, const char *name, uint32_t flags) {
    const char *mode = (flags & OPEN_WRITE) ? "wb" : (flags & OPEN_READWRITE) ? "r+b" : "rb";
    char prepared[PATHSIZE];
    if (!PreparePath(name, prepared, sizeof prepared, !(flags & OPEN_UTF8NAME))) return 0;
    f->file = std::fopen(prepared, mode);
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
    char expanded[PATHSIZE];
    if (std::strncmp(name, "PROGDIR:", 8) == 0) {
        if (!ExpandProgDir(name, expanded, sizeof expanded, flags & OPEN_UTF8NAME)) return nullptr;
        name = expanded;
    }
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

int FClose(qvos_fileinfo *f) {
    int result = 1;
    if (f->file) result = std::fclose(f->file) == 0;
    FreeMemory(f);
    return result;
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
