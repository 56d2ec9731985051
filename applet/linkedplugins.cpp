// The linked plug-ins block of a linked executable: "QVP!", BE32 flags (0x1: every entry packed as "PLPK"),
// entries {NUL-terminated name; BE32 size; data} and an empty name at the end. The plug-ins are copied into
// a private folder where the plug-in scan finds them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "applet/applet.h"
#include "kernel/applet.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "system/dos/packedfile.h"
#include "system/os/paths.h"
#include "system/os/tempfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t COPY_BLOCK = 16384;
constexpr size_t NAME_MAX_BYTES = 255;
constexpr uint32_t PLUGINS_PACKED = 0x1;

// State shared by the whole walk over one executable. ReadLinkedPlugins opens the stream and
// allocates the buffer of COPY_BLOCK bytes, and frees both; the functions below only borrow them.
struct pluginjobinfo {
    streaminfo *stream;
    const char *exepath;
    int64_t filesize;
    uint8_t *buffer;
    uint32_t flags;
};

int Fail(int code, const char *text) {
    SetErrorString(text);
    return code;
}

// The next entry's name; an empty one ends the block. A name that runs into the end of the file is a short
// read; one that is too long or could leave the folder is refused.
int ReadEntryName(pluginjobinfo *job, char (&name)[NAME_MAX_BYTES + 1]) {
    size_t n = 0;
    for (;;) {
        int c = ReadStreamChar(job->stream);
        if (c < 0) return ERR_READ;
        if (c == 0) break;
        // Tested before the store, so 255 characters still fit with the terminator and the 256th
        // is refused.
        if (n == NAME_MAX_BYTES) return ERR_LINKPLUGIN;
        name[n++] = static_cast<char>(c);
    }
    name[n] = 0;
    // The ".." test matches anywhere in the name, so "a..b" is refused as well.
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) {
        return Fail(ERR_LINKPLUGIN, name);
    }
    return 0;
}

int CopyEntry(pluginjobinfo *job, const char *target, int64_t size) {
    streaminfo *probe = OpenFileStream(target, STREAM_READ, nullptr);
    if (probe) {  // already extracted: skip the copy
        CloseFileStream(probe);
        // Steps over the data all the same, because ReadEntries expects the stream at the next
        // entry's name. Of two unpacked entries with one name, the first is therefore kept.
        return SeekFileStream(job->stream, size, 0) < 0 ? ERR_READ : 0;
    }
    streaminfo *out = OpenFileStream(target, STREAM_WRITE, nullptr);
    if (!out) return Fail(ERR_WRITEFILE, target);
    int error = 0;
    while (size > 0 && !error) {
        // A size of 40000 is copied as 16384, 16384 and 7232 bytes.
        uint32_t n = size < COPY_BLOCK ? static_cast<uint32_t>(size) : COPY_BLOCK;
        if (ReadStreamBytes(job->stream, job->buffer, n) != n) {
            error = ERR_READ;
        } else if (WriteStreamBytes(out, job->buffer, n) != n) {
            error = ERR_WRITE;
        }
        size -= n;
    }
    CloseFileStream(out);
    return error;
}

int ExtractEntry(pluginjobinfo *job, const char *name, int64_t size) {
    // The folder is made at the first entry and shared by the later ones, so a block without
    // entries creates none.
    if (!AppletRun.plugindir[0] && !CreateTempFolder(AppletRun.plugindir, sizeof AppletRun.plugindir))
        return ERR_CREATEDIR;
    char target[1024] = {};
    AppendString(target, sizeof target, AppletRun.plugindir);
    if (!JoinPath(target, name, sizeof target) || !AppendString(target, sizeof target, ".qvp"))
        return Fail(ERR_LINKPLUGIN, name);
    if (job->flags & PLUGINS_PACKED) {
        int64_t start = SeekFileStream(job->stream, 0, 0);
        if (int error = DecompressPackedFile("PLPK", job->exepath, job->stream, 0, target, nullptr, 0,
                                             nullptr, nullptr))
            return error;
        // Returns to the entry's end as its size field gives it, so the next name is found
        // wherever unpacking left the stream.
        if (SeekFileStream(job->stream, start + size, 1) < 0) return ERR_READ;
    } else if (int error = CopyEntry(job, target, size)) {
        return error;
    }
    char *utf8 = ConvertPathToUTF8(target, 0);
    // The path falls back to its unconverted form when the conversion gives NULL.
    chmod(utf8 ? utf8 : target, 0755);
    FreeMemory(utf8);
    return 0;
}

int ReadEntries(pluginjobinfo *job) {
    int32_t flags = ReadStreamBE32(job->stream);
    // The flags value can't show a short read by itself, so the end of the stream is tested
    // separately.
    if (IsStreamEof(job->stream)) return ERR_READ;
    job->flags = static_cast<uint32_t>(flags);
    for (;;) {
        char name[NAME_MAX_BYTES + 1];
        if (int error = ReadEntryName(job, name)) return error;
        if (!name[0]) {
            // Moves the offset past the empty name, to whatever follows the block. After an error
            // it keeps its old value.
            AppletRun.containeroffset = SeekFileStream(job->stream, 0, 0);
            return 0;
        }
        uint8_t size[4];
        if (ReadStreamBytes(job->stream, size, 4) != 4) return ERR_READ;
        // Big-endian: 00 01 02 03 gives 66051. The first byte is widened before its shift so that
        // sizes from 0x80000000 up stay positive.
        int64_t n = (int64_t(size[0]) << 24) | (size[1] << 16) | (size[2] << 8) | size[3];
        // Compares with the bytes left after the size field, before anything is created for the
        // entry.
        if (n > job->filesize - SeekFileStream(job->stream, 0, 0)) return ERR_READ;
        if (int error = ExtractEntry(job, name, n)) return error;
    }
}

}  // namespace

int ReadLinkedPlugins(const char *exepath) {
    pluginjobinfo job = {};
    job.exepath = exepath;
    job.stream = OpenFileStream(exepath, STREAM_READ, nullptr);
    if (!job.stream) return Fail(ERR_READFILE, exepath);
    job.filesize = GetStreamSize(job.stream);
    char magic[4];
    int error = 0;
    // The block is optional: without the magic the result is 0 and containeroffset stays
    // unchanged.
    if (SeekFileStream(job.stream, AppletRun.containeroffset, 1) >= 0 &&
        ReadStreamBytes(job.stream, magic, 4) == 4 && std::memcmp(magic, "QVP!", 4) == 0) {
        job.buffer = static_cast<uint8_t *>(AllocateMemory(COPY_BLOCK, 0));
        error = job.buffer ? ReadEntries(&job) : ERR_MEM;
        FreeMemory(job.buffer);
    }
    CloseFileStream(job.stream);
    return error;
}

void RemoveLinkedPlugins() {
    if (!AppletRun.plugindir[0]) return;
    char *utf8 = ConvertPathToUTF8(AppletRun.plugindir, 0);
    const char *folder = utf8 ? utf8 : AppletRun.plugindir;
    if (DIR *dir = opendir(folder)) {
        while (dirent *entry = readdir(dir)) {
            // Removes plain entries only, since flag 0 does not delete directories. This must
            // precede rmdir, which takes only an empty folder.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlinkat(dirfd(dir), entry->d_name, 0);
        }
        closedir(dir);
    }
    rmdir(folder);
    FreeMemory(utf8);
    // Marks the folder as gone: a second call returns at once, and a later extraction would create
    // a new one.
    AppletRun.plugindir[0] = 0;
}

}  // namespace qv
