// Making directory paths, shared by the path commands and the copies.
#pragma once

namespace qv {

// Creates every missing directory along path; ERR_CREATEDIR (with the path) when a prefix is a file or
// cannot be examined or created.
int MakeDirectoryPath(const char *path);

}  // namespace qv
