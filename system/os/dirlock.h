// Locks on paths: the built-in object behind OS directory handles. A lock holds an open directory (for
// listing) or a read-only descriptor of a plain file, and the path it was taken on, resolved.
#pragma once
#include <cstddef>

namespace qv {

struct examineinfo;
struct qvos_lockinfo;

// Only the shared read lock (mode 1) exists; any other mode prints "QVOS_LOCK_WRITE unsupported." and fails.
// An empty path is the current directory. NULL when the path does not resolve or names neither a plain
// file nor a directory.
qvos_lockinfo *LockPath(const char *path, int mode);
// Closes the directory or the descriptor and frees the lock; NULL does nothing.
void UnLockPath(qvos_lockinfo *lock);
// Examines the locked object; out->name is the lock's path. Returns 0.
int ExamineLock(qvos_lockinfo *lock, examineinfo *out);
// 0 with key 1 for a directory; else ERR_NOTADIR with the path as the message's "%s".
int ObtainLockDirKey(qvos_lockinfo *lock, int *key);
// Nothing to release on this platform.
void ReleaseDirKey(int key);
// Restarts the listing; 1.
int RewindDir(qvos_lockinfo *lock);
// The next entry, "." and ".." left out and entries that cannot be examined skipped: 1 with *name (valid
// until the next call; as the file system spells it, in ISO-8859-1 outside UTF-8 mode), *isdir and, when
// out is given, its examine record. 0 at the end, and for a lock on a plain file.
int NextDirEntry(qvos_lockinfo *lock, int key, const char **name, int *isdir, examineinfo *out);
// The lock's resolved path, in the runtime's encoding; 1, or 0 when it does not fit into buffer.
int GetLockName(qvos_lockinfo *lock, char *buffer, size_t size);
// mkdir with mode 0755; 0 or ERR_CREATEDIR.
int CreateDir(const char *path);

}  // namespace qv
