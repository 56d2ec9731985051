// Names handed back by the file system are kept as it spells them: Linux file systems compare names
// byte by byte, so a precomposed copy of a decomposed name would name another file.
#include "system/os/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "kernel/charset/charset.h"
#include "system/os/chunkname.h"

namespace qv {

namespace {

// ISO-8859-1 text as UTF-8 into buffer; 0 when it does not fit.
int Latin1ToUTF8(const char *text, char *buffer, size_t size) {
    size_t used = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        size_t need = *p < 0x80 ? 1 : 2;
        if (used + need >= size) return 0;
        if (need == 1) {
            buffer[used++] = static_cast<char>(*p);
        } else {
            buffer[used++] = static_cast<char>(0xC0 | (*p >> 6));
            buffer[used++] = static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    buffer[used] = 0;
    return 1;
}

int CopyText(const char *text, char *buffer, size_t size) {
    size_t len = std::strlen(text);
    if (len >= size) return 0;
    std::memcpy(buffer, text, len + 1);
    return 1;
}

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

}  // namespace

char *PreparePath(const char *name, char *buffer, size_t size, int convert) {
    if (size == 0) return nullptr;
    char expanded[PATH_MAX];
    if (std::strncmp(name, "PROGDIR:", 8) == 0) {
        if (!ExpandProgDir(name, expanded, sizeof expanded, !convert)) return nullptr;
        name = expanded;
    }
    if (IsChunkFileName(name)) return CopyText(name, buffer, size) ? buffer : nullptr;
    int fitted = convert && !UTF8Mode ? Latin1ToUTF8(name, buffer, size) : CopyText(name, buffer, size);
    if (!fitted) return nullptr;
    for (char *p = buffer; *p; p++)
        if (*p == '\\') *p = '/';
    return buffer;
}

int IsAbsolutePath(const char *path) {
    return path[0] == '/';
}

char *ResolveOSPath(const char *path, char *buffer, size_t size, int isutf8) {
    bool convert = !isutf8 && !UTF8Mode;
    char utf8[PATH_MAX];
    if (convert) {
        if (!Latin1ToUTF8(path, utf8, sizeof utf8)) return nullptr;
        path = utf8;
    }
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return nullptr;
    if (!convert) return CopyText(resolved, buffer, size) ? buffer : nullptr;
    // ISO-8859-1 is never longer than the UTF-8 it came from.
    char latin1[PATH_MAX];
    ConvertToLatin1Buf(resolved, latin1);
    return CopyText(latin1, buffer, size) ? buffer : nullptr;
}

char *ConvertPathToUTF8(const char *path, int isutf8) {
    if (isutf8 || UTF8Mode) return nullptr;
    return ConvertToUTF8(path);
}

namespace {

// Into buffer as it is when raw or in UTF-8 mode, else converted to ISO-8859-1.
int CopyInRuntimeEncoding(const char *path, char *buffer, size_t size, int raw) {
    if (!raw && !UTF8Mode) {
        char latin1[PATH_MAX];
        ConvertToLatin1Buf(path, latin1);
        return CopyText(latin1, buffer, size);
    }
    return CopyText(path, buffer, size);
}

}  // namespace

int GetExecutablePath(char *buffer, size_t size, int raw) {
    if (size == 0) return 0;
    buffer[0] = 0;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = 0;
    return CopyInRuntimeEncoding(exe, buffer, size, raw);
}

int GetBundlePath(char *buffer, size_t size, int raw) {
    if (size == 0) return 0;
    buffer[0] = 0;
    char exe[PATH_MAX];
    if (!GetExecutablePath(exe, sizeof exe, 1)) return 0;
    char *slash = std::strrchr(exe, '/');
    if (!slash) return 0;
    slash[slash == exe ? 1 : 0] = 0;
    return CopyInRuntimeEncoding(exe, buffer, size, raw);
}

}  // namespace qv
