// Unique temporary files, created by the system in one step: a name is never made first and created later.
#pragma once
#include <cstddef>

namespace qv {

// Creates a new empty file "quarvelle.XXXXXX" (the X replaced by the system) in the temporary folder and
// writes its path, in the runtime's encoding, into buffer (size counts the NUL). 1 when the file was
// created and its path fitted; else 0 and nothing is left behind.
int CreateTempFile(char *buffer, size_t size);
// The same with suffix (an extension such as ".png") after the unique part.
int CreateTempFileWithSuffix(char *buffer, size_t size, const char *suffix);
// Creates a new private folder (mode 0700) "quarvelle.XXXXXX" in the temporary folder, its path as for
// CreateTempFile. 1 when it was created and its path fitted; else 0 and nothing is left behind.
int CreateTempFolder(char *buffer, size_t size);

}  // namespace qv
