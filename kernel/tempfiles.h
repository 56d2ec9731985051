// Temporary files of the run (the unpacked copy of a packed applet, files that plug-ins register): remembered
// when made and deleted when the program ends.
#pragma once

namespace qv {

// Appends a copy of path to the list; 1, or 0 when out of memory.
int RememberTempFile(const char *path);
// Deletes every remembered file (failures are ignored) and empties the list.
void DeleteTempFiles();

}  // namespace qv
