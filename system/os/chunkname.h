// Pseudo file names. ":::chunk<offset>:<size>*<display name>?<host path>" addresses a byte range of a host
// file (files linked into the applet, virtual files); ":::chunkS<reference>:<size>*<display name>?unused"
// names a virtual string file, an in-memory file kept alive by a registry reference. The display name is
// what the file is called in messages, by its extension and towards file adapters.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// An in-memory file: a virtual string file of the dos library, or the private record of a ":::memory"
// stream. The name is stored inline after the record.
struct memfileinfo {
    memfileinfo *next;  // the dos library's list of virtual string files
    uint32_t writable;  // 1: data is a private, growable copy; only then may the file be opened for writing
    int stringref;      // registry key that keeps a shared script string alive; -1 when none
    int nameref;        // registry key of the light userdata named in the ":::chunkS" name
    uint8_t *data;
    int64_t capacity;  // allocated bytes; grows in 64 KiB steps
    int64_t length;    // bytes of content
    char *name;        // display name
    int32_t streams;   // streams open on it (any thread); it may not be freed while there are any
};

// 1 when name begins with ":::chunk".
int IsChunkFileName(const char *name);

// Builds a chunk name into out (size counts the NUL). offset >= 0: the range form, whose offset is
// base + offset; offset -1: the virtual form, with base as the registry reference. Returns 1 when the whole
// name fitted, else 0. A display name holding '?' is refused (0): the parse would end it there.
int MakeChunkFileName(const char *display, char *out, size_t size, int64_t offset, uint64_t length,
                      int64_t base, const char *hostpath);

// Parses a chunk name; every out may be NULL (with its size). offset is 0 for the virtual form, hostpath
// is empty for it, and size is the live file's length. extension is the display name's from its last '.'
// (dot included; empty without one). Returns 1 on success; 0 when the name is malformed, a text does not
// fit its buffer, or a ":::chunkS" reference no longer names a live virtual string file.
int ParseChunkFileName(const char *name, int64_t *offset, int64_t *size, char *display, size_t displaysize,
                       char *hostpath, size_t hostsize, char *extension, size_t extsize, memfileinfo **file);

// Finds the live virtual string file behind a ":::chunkS" registry reference; NULL when the key holds
// none. The dos library installs it; NULL restores the stand-in.
using virtualfilelookupfunc = memfileinfo *(*)(int reference);
void SetVirtualFileLookup(virtualfilelookupfunc lookup);

}  // namespace qv
