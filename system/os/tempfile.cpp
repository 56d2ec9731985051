#include "system/os/tempfile.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/charset/charset.h"

namespace qv {

namespace {

// stand-in (kernel/standins.h): $TMPDIR or /tmp until the TEMPDIR option is read.
const char *GetTempFolder() {
    const char *dir = std::getenv("TMPDIR");
    return dir && dir[0] ? dir : "/tmp";
}

}  // namespace

int CreateTempFileWithSuffix(char *buffer, size_t size, const char *suffix) {
    if (size == 0) return 0;
    buffer[0] = 0;
    const char *folder = GetTempFolder();
    size_t folderlen = std::strlen(folder);
    bool slash = folderlen > 0 && folder[folderlen - 1] != '/';
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s%squarvelle.XXXXXX%s", folder, slash ? "/" : "", suffix);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
    int fd = mkstemps(path, static_cast<int>(std::strlen(suffix)));
    if (fd < 0) return 0;
    close(fd);
    char shown[PATH_MAX];
    const char *result = path;
    if (!UTF8Mode) {
        ConvertToLatin1Buf(path, shown);
        result = shown;
    }
    if (std::strlen(result) >= size) {
        unlink(path);
        return 0;
    }
    std::strcpy(buffer, result);
    return 1;
}

int CreateTempFile(char *buffer, size_t size) {
    return CreateTempFileWithSuffix(buffer, size, "");
}

}  // namespace qv
