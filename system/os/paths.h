// File names between the script and the C library: scripts name files in their own encoding (ISO-8859-1
// or UTF-8) with '/' or '\' as separators; the file system wants UTF-8 with '/'.
#pragma once
#include <cstddef>

namespace qv {

// Copies name into buffer (size counts the NUL): a ":::chunk" name unchanged; "PROGDIR:rest" as the
// resources folder (GetBundlePath) joined with rest; any other name converted
// to UTF-8 when convert is set and the runtime is not in UTF-8 mode, with every '\' turned into '/'.
// Returns buffer, or NULL when the result does not fit (a cut name would be another file).
char *PreparePath(const char *name, char *buffer, size_t size, int convert);

// 1 when path begins with '/'.
int IsAbsolutePath(const char *path);

// The absolute, symlink-free path of an existing file into buffer (size counts the NUL). path is
// converted to UTF-8 for the system unless isutf8 or UTF-8 mode says it is already, and the result back
// under the same rule. NULL when the path does not resolve or the result does not fit.
char *ResolveOSPath(const char *path, char *buffer, size_t size, int isutf8);

// NULL when path needs no conversion (isutf8 or UTF-8 mode), else a new UTF-8 copy (FreeMemory), or NULL
// when out of memory.
char *ConvertPathToUTF8(const char *path, int isutf8);

// The program's executable file (/proc/self/exe resolved), in the runtime's encoding unless raw: the
// bytes the system gives, with no conversion to composed form. 1 when it fitted into buffer, else 0 with
// an empty buffer.
int GetExecutablePath(char *buffer, size_t size, int raw);
// The bundle (resources) folder: the folder that holds the program's executable, as GetExecutablePath.
int GetBundlePath(char *buffer, size_t size, int raw);

}  // namespace qv
