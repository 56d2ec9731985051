// Files linked into the applet: the names a script uses are mapped to ":::chunk" names of the copies
// inside the applet's file, so that a linked applet runs without the files it was built from.
#pragma once
#include <cstdint>

namespace qv {

// One file linked into the applet. Entries whose name begins "::font:" are fonts, named after the prefix.
struct linkedfileinfo {
    linkedfileinfo *next;
    char name[1024];
    char path[1024];  // the file its data lies in; empty: the applet's own file
    int64_t offset;   // from the applet's base offset in that file
    int64_t size;
};

// Hands the stream layer the applet's linked files: the list (NULL: none), the applet's offset in its
// host file and that file's path. The lists stay the caller's and must outlive their use here.
void SetLinkedFiles(const linkedfileinfo *first, int64_t baseoffset, const char *appletpath);
// The applet's offset in its host file, as last handed over (0 before).
int64_t GetLinkedFilesBaseOffset();

// The ":::chunk" name of the linked copy of name (in a static buffer that the next call overwrites), or
// name itself when nothing matches or the chunk name does not fit. fontmode looks name up as a font
// unless it ends in ".ttf" or ".otf" (a ".font" ending is dropped first); *isfont (may be NULL) tells
// whether it was.
const char *ResolveLinkedFile(const char *name, int fontmode, int *isfont);

}  // namespace qv
