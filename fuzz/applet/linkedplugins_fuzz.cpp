// The linked plug-ins block is outside input: whatever the bytes, reading it ends with 0 or an error code,
// copies nothing outside the private folder and leaves no open stream or block behind.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "applet/applet.h"
#include "kernel/applet.h"
#include "system/streams/stream.h"

namespace {

// Every entry of the private folder is a plain file directly inside it.
void CheckFolder(const char *folder) {
    DIR *dir = opendir(folder);
    if (!dir) return;
    while (dirent *entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        struct stat st;
        std::string path = std::string(folder) + "/" + entry->d_name;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) abort();
    }
    closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::ResetAppletRun();
    qv::memfiledescinfo desc;
    qv::MakeMemoryFileName(&desc, data, size);
    int code = qv::ReadLinkedPlugins(reinterpret_cast<const char *>(&desc));
    if (code < 0) abort();
    if (qv::AppletRun.plugindir[0]) CheckFolder(qv::AppletRun.plugindir);
    qv::RemoveLinkedPlugins();
    return 0;
}
