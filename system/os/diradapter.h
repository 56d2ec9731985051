// Directory adapters: plug-ins that open and list directories in place of the built-in locks. Also the
// path examination of file adapters, which directory handles and ExaminePath ask before the file system.
#pragma once
#include <cstdint>

#include "system/streams/fileadapter.h"

namespace qv {

struct diradapterinfo;

// The entry points of a directory adapter, each but OpenDir called with the handle OpenDir returned.
struct diradapterfuncs {
    void *(*OpenDir)(const char *name, int reserved, void *tags);  // NULL when it does not take the path
    void (*CloseDir)(void *handle);
    // Non-zero with the next entry in out (its name among them), 0 at the end.
    int (*NextDirEntry)(void *handle, adapterstatinfo *out, void *tags);
    // Optional (NULL: not supported); non-zero on success.
    int (*RewindDir)(void *handle, int reserved, const diradapterinfo *plugin);
};

// What directory handles read of a directory-adapter plug-in.
struct diradapterinfo {
    diradapterinfo *next;  // chain order
    const char *name;      // module name, compared case-insensitively
    int disabled;
    int callkind;  // 2: foreign calling convention, never called on this platform
    int activated;
    uint32_t flags;  // DIRADAPTERUSE_ bits
    int namedonly;   // serves only requests whose adapter list names it
    const diradapterfuncs *funcs;
};
enum : uint32_t {
    DIRADAPTERUSE_AFTERACTIVATION = 1,  // serves only once the plug-in was activated
};

constexpr uint32_t CAPABILITY_DIRADAPTER = 0x8000;

// The head of the directory-adapter chain. stand-in (kernel/standins.h): set by whoever owns the plug-ins
// (tests); the plug-in manager keeps it up to date.
diradapterinfo *GetDirAdapterChain();
void SetDirAdapterChain(diradapterinfo *head);

// A file adapter's examination by name: non-zero when the adapter knows the name, with out filled.
using fileadapterstatfunc = int (*)(const char *name, int reserved, adapterstatinfo *out, void *tags);
// Which file adapter examines names with which entry point.
struct fileadapterstatinfo {
    fileadapterstatinfo *next;
    const fileadapterinfo *adapter;
    fileadapterstatfunc Stat;
};
// The adapter's Stat entry point; NULL when it has none. stand-in (kernel/standins.h): kept in a list beside
// the file-adapter chain, which tests set, until the plug-in record carries the entry point.
fileadapterstatfunc GetFileAdapterStat(const fileadapterinfo *adapter);
void SetFileAdapterStats(const fileadapterstatinfo *head);

}  // namespace qv
