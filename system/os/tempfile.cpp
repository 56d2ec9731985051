#include "system/os/tempfile.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/playerrun.h"

namespace qv {

namespace {

// The TEMPDIR option (in the runtime's encoding), else $TMPDIR, else /tmp; in the file system's UTF-8.
const char *GetTempFolder() {
    static char utf8[sizeof PlayerRun.tempdir * 2];
    if (PlayerRun.tempdir[0]) {
        if (UTF8Mode) return PlayerRun.tempdir;
        ConvertToUTF8Buf(PlayerRun.tempdir, utf8);
        return utf8;
    }
    const char *dir = std::getenv("TMPDIR");
    return dir && dir[0] ? dir : "/tmp";
}

// The template "<temporary folder>/quarvelle.XXXXXX<suffix>" into path; false when it does not fit.
bool MakeTemplate(char (&path)[PATH_MAX], const char *suffix) {
    const char *folder = GetTempFolder();
    size_t folderlen = std::strlen(folder);
    bool slash = folderlen > 0 && folder[folderlen - 1] != '/';
    int n = std::snprintf(path, sizeof path, "%s%squarvelle.XXXXXX%s", folder, slash ? "/" : "", suffix);
    return n >= 0 && static_cast<size_t>(n) < sizeof path;
}

// Hands the made path to the caller in the runtime's encoding; false when it does not fit.
bool ReturnPath(const char *path, char *buffer, size_t size) {
    char shown[PATH_MAX];
    const char *result = path;
    if (!UTF8Mode) {
        ConvertToLatin1Buf(path, shown);
        result = shown;
    }
    if (std::strlen(result) >= size) return false;
    std::strcpy(buffer, result);
    return true;
}

}  // namespace

int CreateTempFileWithSuffix(char *buffer, size_t size, const char *suffix) {
    if (size == 0) return 0;
    buffer[0] = 0;
    char path[PATH_MAX];
    if (!MakeTemplate(path, suffix)) return 0;
    int fd = mkstemps(path, static_cast<int>(std::strlen(suffix)));
    if (fd < 0) return 0;
    close(fd);
    if (ReturnPath(path, buffer, size)) return 1;
    unlink(path);
    return 0;
}

int CreateTempFile(char *buffer, size_t size) {
    return CreateTempFileWithSuffix(buffer, size, "");
}

int CreateTempFolder(char *buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    char path[PATH_MAX];
    if (!MakeTemplate(path, "") || !mkdtemp(path)) return 0;
    if (ReturnPath(path, buffer, size)) return 1;
    rmdir(path);
    return 0;
}

}  // namespace qv
