// Directory handles: the directory counterpart of streams, over a directory-adapter plug-in, a file adapter
// that knows the path, a lock of the built-in file layer, or a file linked into the applet. The dos
// library's directory and file-information commands list and examine through them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/os/fileinfo.h"

namespace qv {

struct dirstreaminfo;

// Open modes.
enum : int {
    DIRSTREAM_READ = 1,     // the shared read lock, the only one there is
    DIRSTREAM_PLUGINS = 4,  // offer the path to the directory and file adapters first
};

// What ExaminePath tells about a path (also handed to plug-ins).
struct pathinfo {
    uint32_t type;  // 1 directory, 0 file
    uint64_t size;
    uint32_t flags;  // FILEATTR bits
    datetimeinfo modifydate;
    datetimeinfo accessdate;
    datetimeinfo createdate;
    char fullname[1024];
    char comment[80];
};

// A new handle, or NULL. adapters is the "adapter" option text (NULL or empty: default); the built-in
// lock is taken only when the list selects "inbuilt".
dirstreaminfo *OpenDirStream(const char *path, int mode, const char *adapters);
// Closes the adapter's handle or the lock and frees the handle; NULL does nothing.
void CloseDirStream(dirstreaminfo *handle);
// The directory or file adapter's name; NULL for locks and linked files.
const char *GetDirStreamAdapterName(dirstreaminfo *handle);
// The full name into buffer: an adapter's path as it was opened, a lock's resolved path, or, for a linked
// file, the current directory joined with the file part of its display name. 1, or 0 when it does not fit.
int GetDirStreamName(dirstreaminfo *handle, char *buffer, size_t size);
// Fills out (cleared first). Directory adapters and linked files report flags 15 and the fixed date
// 4 November 2002 10:30:00 local time. Returns 0.
int ExamineDirStream(dirstreaminfo *handle, examineinfo *out);
// 0 with key 1 for a locked directory or 0 for a directory adapter; ERR_NOTADIR for a file adapter's
// object (no name), a linked file (its name) and a lock on a plain file (its path).
int ObtainDirKey(dirstreaminfo *handle, int *key);
// Restarts the listing: 0; ERR_PLUGINSUPPORT for an adapter without a rewind, ERR_REWINDDIR when the
// rewind fails, ERR_NOTADIR for handles that ObtainDirKey refuses.
int RewindDirStream(dirstreaminfo *handle);
// Whether a directory adapter's call on it is under way (its script code is running): not to be closed now.
bool IsDirStreamBusy(const dirstreaminfo *handle);
// Non-zero with the next entry: *name (valid until the next call), *isdir and, when out is given, its
// examine record; 0 when there are no more. Locks leave out "." and ".."; adapters' entries pass as given.
int NextDirStreamEntry(dirstreaminfo *handle, int key, const char **name, int *isdir, examineinfo *out);
// 1 with out filled when the path exists, else 0. With askadapters every usable file adapter is asked
// first, regardless of any adapter list.
int ExaminePath(const char *path, pathinfo *out, int askadapters);

}  // namespace qv
