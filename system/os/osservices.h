// Path, attribute and environment services of the built-in file layer. Paths arrive in the runtime's
// encoding with '/' or '\' as separators and are prepared for the system (PreparePath) first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qv {

// The absolute path into buffer (size counts the NUL), in the runtime's encoding: the resolved path, or,
// for a path that does not resolve, an absolute path as written or a relative one joined to the current
// directory. 1, or 0 when it does not fit (a cut path would name another file).
int GetFullPath(const char *path, char *buffer, size_t size);
// Changes the process's current directory and returns the one it had, as a new string (FreeMemory) in
// the runtime's encoding; whether the change succeeded is not reported. NULL when the path cannot be
// prepared, the previous directory cannot be read or memory runs out.
char *ChangeCurrentDir(const char *path);
// 1 when the file or empty directory was removed.
int DeletePath(const char *path);
// 1 when the rename succeeded.
int RenamePath(const char *oldpath, const char *newpath);
// 0 after a rename; ERR_WRONGUSAGE when source and the destination's folder lie on different devices (the
// caller copies and deletes then); ERR_MOVEFILE when either cannot be examined or the rename fails.
int MoveFileSameVolume(const char *source, const char *destination);
// 1 when the resolved path is "/" or lies on another file system than its parent folder, or when either
// cannot be examined; 0 otherwise.
int IsVolumeRoot(const char *path);
// chmod with the mode of the FILEATTR bits (ModeFromFileAttributes); 1 on success.
int SetFileProtection(const char *path, uint32_t attributes);
// Sets the access and modification times (seconds since the epoch); 1 on success.
int SetFileDate(const char *path, int64_t accesstime, int64_t modifytime);
// Files have no comments on this platform: 0, nothing changes.
int SetFileComment(const char *path, const char *comment);
// Volumes have no names here: the placeholder "unimplemented" (cut to fit); 0.
int GetOSVolumeName(const char *path, char *buffer, size_t size);
// Used and free space are not told here: both 0; 0.
int GetOSVolumeInfo(const char *path, int64_t *used, int64_t *free);

// A new copy (FreeMemory) of the variable's value; NULL when it is unset or memory runs out.
char *GetEnvCopy(const char *name);
// Sets the variable, replacing any value; 0 or ERR_SETENV.
int SetEnvVar(const char *name, const char *value);
// 0.
int UnsetEnvVar(const char *name);

// fopen of path, converted to UTF-8 unless isutf8 or UTF-8 mode says it is already (handed to plug-ins).
FILE *OpenCFile(const char *path, const char *mode, int isutf8);

}  // namespace qv
