// Directory adapters: plug-ins that open and list directories in place of the built-in locks. Also the
// path examination of file adapters, which directory handles and ExaminePath ask before the file system.
#pragma once
#include <cstdint>

#include "sdk/qvplugin.h"
#include "system/streams/fileadapter.h"

namespace qv {

// The entry points of a directory adapter, each but OpenDir called with the handle OpenDir returned.
struct diradapterfuncs {
    void *(*OpenDir)(const char *name, int reserved, void *tags);  // NULL when it does not take the path
    void (*CloseDir)(void *handle);
    // Non-zero with the next entry in out (its name among them), 0 at the end.
    int (*NextDirEntry)(void *handle, adapterstatinfo *out, void *tags);
    // Optional (NULL: not supported); non-zero on success.
    int (*RewindDir)(void *handle, int reserved, const plugininfo *plugin);
};
static_assert(sizeof(diradapterfuncs) == 4 * sizeof(void *));
// The bit of a directory adapter's use-flags word.
enum : uint32_t {
    DIRADAPTERUSE_AFTERACTIVATION = 1,  // serves only once the plug-in was activated
};

}  // namespace qv
