// File adapters: plug-ins that open files in place of the built-in file layer. The stream layer walks
// their chain in order and hands the first one that opens a file every operation on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/os/fileinfo.h"

namespace qv {

// The stat record exchanged with adapters; callers preset the three dates. The layout is the plug-in
// interface's.
struct adapterstatinfo {
    uint32_t type;   // 1 = directory
    int64_t size;    // -1 = not available
    uint32_t flags;  // FILEATTR bits
    datetimeinfo modifydate;
    datetimeinfo accessdate;
    datetimeinfo createdate;
    const char *name;
    const char *comment;
    uint32_t adapterword;
    uint64_t adapterlong;
};
static_assert(offsetof(adapterstatinfo, size) == 8 && offsetof(adapterstatinfo, modifydate) == 20);
static_assert(offsetof(adapterstatinfo, name) == 96 && offsetof(adapterstatinfo, adapterlong) == 120);

// One {tag, value} item of an adapter open; a list ends with tag 0.
struct fileadaptertaginfo {
    uint32_t tag;
    uintptr_t value;
};
enum : uint32_t {
    ADAPTERTAG_END = 0,
    ADAPTERTAG_FLAGS = 1,     // address of the stream's flags word, which the adapter fills
    ADAPTERTAG_HOSTPATH = 2,  // virtual file: its host file
    ADAPTERTAG_OFFSET = 3,    // virtual file: offset of its data in the host file
    ADAPTERTAG_SIZE = 4,      // virtual file: its size
    ADAPTERTAG_MEMORY = 5,    // memory file: its data
};

// What an adapter reports in its flags word.
enum : uint32_t {
    ADAPTERFLAG_STREAMING = 1,
    ADAPTERFLAG_NOSEEK = 2,
};

// The entry points of a file adapter, each called with the handle its FOpen returned.
struct fileadapterfuncs {
    // mode 1 write, 2 read and write, 4 read. NULL when the adapter does not take the file.
    void *(*FOpen)(const char *name, int mode, const fileadaptertaginfo *tags);
    int (*FClose)(void *handle);
    uint32_t (*FRead)(void *handle, void *buffer, uint32_t count);
    int (*FGetC)(void *handle);  // -1 at the end
    uint32_t (*FWrite)(void *handle, const void *buffer, uint32_t count);
    int (*FPutC)(void *handle, int byte);                      // 1 when written
    int64_t (*FSeek)(void *handle, int64_t offset, int mode);  // previous position or -1
    int (*FFlush)(void *handle);
    int (*FEof)(void *handle);
    int (*FStat)(void *handle, int reserved, adapterstatinfo *out, void *tags);  // non-zero on success
    // Examines a name without opening it: non-zero when the adapter knows it, with out filled.
    int (*Stat)(const char *name, int reserved, adapterstatinfo *out, void *tags);
};
static_assert(sizeof(fileadapterfuncs) == 11 * sizeof(void *));

// The bits of a file adapter's use-flags word (the plug-in record's first capability word).
enum : uint32_t {
    ADAPTERUSE_VIRTUAL = 1,          // understands the open tags of ":::chunk" and ":::memory" files
    ADAPTERUSE_AFTERACTIVATION = 2,  // serves only once the plug-in was activated
};

// Loader lists, the "adapter" and "loader" option texts: '|'-separated plug-in names and the reserved
// entries "default", "inbuilt", "native" and "plugin". 1 when list admits the loader name; wildcard lets
// "plugin" admit every plug-in.
int IsLoaderSelected(const char *list, const char *name, int wildcard);
// 1 only when list names the loader itself (not empty, not "default", no wildcard).
int IsLoaderNamed(const char *list, const char *name);
// Brings the plug-ins that list names into the chain of capability.
void AddNamedLoaders(const char *list, uint32_t capability);

}  // namespace qv
