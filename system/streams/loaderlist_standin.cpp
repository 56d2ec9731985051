// stand-in (kernel/standins.h): the file-adapter chain and the loader-list rules, until the plug-in
// manager and the loader selection own them.
#include <cstring>

#include "kernel/charset/charset.h"
#include "system/streams/fileadapter.h"

namespace qv {

namespace {

fileadapterinfo *FileAdapterChain = nullptr;

bool IsDefaultList(const char *list) {
    return !list || !list[0] || CompareNoCase(list, "default") == 0;
}

bool IsReservedName(const char *name) {
    return std::strcmp(name, "inbuilt") == 0 || std::strcmp(name, "native") == 0 ||
           std::strcmp(name, "plugin") == 0;
}

}  // namespace

fileadapterinfo *GetFileAdapterChain() {
    return FileAdapterChain;
}

void SetFileAdapterChain(fileadapterinfo *head) {
    FileAdapterChain = head;
}

int IsLoaderSelected(const char *list, const char *name, int wildcard) {
    if (IsDefaultList(list)) return 1;
    size_t namelen = std::strlen(name);
    if (IsReservedName(name)) {
        // Only the first occurrence counts, and it must be a whole entry.
        const char *hit = std::strstr(list, name);
        if (!hit) return 0;
        bool starts = hit == list || hit[-1] == '|';
        bool ends = hit[namelen] == 0 || hit[namelen] == '|';
        return starts && ends;
    }
    for (const char *entry = list;;) {
        const char *bar = std::strchr(entry, '|');
        size_t len = bar ? static_cast<size_t>(bar - entry) : std::strlen(entry);
        if (len > 255) len = 255;
        if (len <= namelen && CompareNoCaseN(name, entry, len) == 0) return 1;
        if (wildcard && len <= 6 && CompareNoCaseN("plugin", entry, len) == 0) return 1;
        if (!bar) return 0;
        entry = bar + 1;
    }
}

int IsLoaderNamed(const char *list, const char *name) {
    return !IsDefaultList(list) && IsLoaderSelected(list, name, 0);
}

void AddNamedLoaders(const char *, uint32_t) {}

}  // namespace qv
