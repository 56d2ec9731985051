/*
 * Looks a name up in a linked list of entries and answers with a chunk name that points at the
 * entry's data. SetLinkedFiles stores the list, base offset and host path in file-wide variables
 * that ResolveLinkedFile reads on each call; before the first SetLinkedFiles the list is empty and
 * names come back unchanged.
 */
#include "system/streams/linkedfile.h"

#include <cstring>

#include "kernel/charset/charset.h"
#include "system/os/chunkname.h"

namespace qv {

namespace {

constexpr size_t NAMESIZE = 1024;
constexpr char FONTPREFIX[] = "::font:";
constexpr size_t FONTPREFIXLEN = sizeof FONTPREFIX - 1;

const linkedfileinfo *LinkedFiles = nullptr;
int64_t AppletBase = 0;
const char *AppletPath = "";

// len must be the full length of name, since the comparison runs to its NUL.
bool EndsWithNoCase(const char *name, size_t len, const char *ending) {
    size_t n = std::strlen(ending);
    return len >= n && CompareNoCase(name + len - n, ending) == 0;
}

// Copies text with every '\' turned into '/'; 0 when it does not fit.
int CopySlashed(char *out, const char *text) {
    size_t len = std::strlen(text);
    if (len >= NAMESIZE) return 0;
    for (size_t i = 0; i <= len; i++)
        out[i] = text[i] == '\\' ? '/' : text[i];
    return 1;
}

}  // namespace

void SetLinkedFiles(const linkedfileinfo *first, int64_t baseoffset, const char *appletpath) {
    LinkedFiles = first;
    AppletBase = baseoffset;
    AppletPath = appletpath ? appletpath : "";
}

int64_t GetLinkedFilesBaseOffset() { return AppletBase; }

const char *ResolveLinkedFile(const char *name, int fontmode, int *isfont) {
    static char chunkname[NAMESIZE];
    if (isfont) *isfont = 0;
    size_t len = std::strlen(name);
    if (len >= NAMESIZE) return name;
    char wanted[NAMESIZE];
    std::memcpy(wanted, name, len + 1);
    bool font = fontmode != 0;
    if (font) {
        // A name with a font file's ending is matched against the plain files, whose entries carry
        // no prefix. For "Arial.font", length 10, the NUL goes to index 5 and leaves "Arial".
        if (EndsWithNoCase(name, len, ".ttf") || EndsWithNoCase(name, len, ".otf"))
            font = false;
        else if (EndsWithNoCase(name, len, ".font"))
            wanted[len - 5] = 0;
    }
    // This cannot fail, because the length was checked above; fonts keep their backslashes.
    if (!font) CopySlashed(wanted, name);

    for (const linkedfileinfo *entry = LinkedFiles; entry; entry = entry->next) {
        bool isfontentry = std::strncmp(entry->name, FONTPREFIX, FONTPREFIXLEN) == 0;
        // Skips entries of the other kind, so a font lookup cannot return a plain file or the
        // reverse.
        if (isfontentry != font) continue;
        const char *display = entry->name;
        if (font) {
            display += FONTPREFIXLEN;
            if (CompareNoCase(wanted, display) != 0) continue;
        } else {
            char slashed[NAMESIZE];
            if (!CopySlashed(slashed, entry->name) || CompareNoCase(wanted, slashed) != 0) continue;
        }
        const char *host = entry->path[0] ? entry->path : AppletPath;
        if (!MakeChunkFileName(display, chunkname, sizeof chunkname, entry->offset,
                               static_cast<uint64_t>(entry->size), AppletBase, host))
            return name;
        if (isfont) *isfont = font;
        return chunkname;
    }
    return name;
}

}  // namespace qv
