// The settings file: beside the applet (or, for a linked executable, in its resources folder), with the
// applet's base name and the extension ".ini". Its lines set the options of the option table.
#pragma once
#include <cstddef>

namespace qv {

struct clargsinfo;
struct optionslotsinfo;

// Reads a whole text file into a new NUL-terminated buffer (FreeMemory): a UTF-8 byte-order mark is
// dropped, and text that is not valid UTF-8 is taken as ISO-8859-1 and converted. 0 with *text and
// *length (may be NULL), or ERR_READFILE (error string: the path), ERR_READ, ERR_MEM, ERR_TEXTCONVERT.
int ReadTextFile(const char *path, char **text, size_t *length);

// The settings file's path for the applet: the file name's extension (from its last '.') replaced by
// ".ini", or ".ini" appended. Linked: only the file name, in the resources folder. 1 when it fitted.
int GetSettingsFileName(const char *appletpath, int linked, char *buffer, size_t size);

// Reads the applet's settings file into the slots, over what the command line set. A missing file is no
// error. 0 or an error code.
int LoadSettingsFile(const char *appletpath, int linked, optionslotsinfo *slots, clargsinfo *clargs);

}  // namespace qv
