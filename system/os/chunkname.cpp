/*
 * Packs a byte range of a host file, or a registry reference to an in-memory file, into one
 * string, and takes such a string apart again. Building prints the numbers first and then appends
 * the two texts, while parsing walks the same order and stops at the first character out of place.
 * For the reference form the parser asks the installed lookup, so the result depends on what is
 * alive at that moment. That lookup pointer is the only state kept between calls.
 */
#include "system/os/chunkname.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "kernel/util.h"

namespace qv {

namespace {

constexpr char CHUNKPREFIX[] = ":::chunk";
constexpr size_t CHUNKPREFIXLEN = sizeof CHUNKPREFIX - 1;

// No virtual string files until the stream layer installs its lookup in the registry.
memfileinfo *NoVirtualFile(int) {
    return nullptr;
}

virtualfilelookupfunc VirtualFileLookup = NoVirtualFile;

// Reads the decimal digits at p into *value; NULL when there are none or the number passes max.
const char *ParseDecimal(const char *p, uint64_t max, uint64_t *value) {
    if (*p < '0' || *p > '9') return nullptr;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so v never overflows. With max 2147483647 and v 214748364, the
        // digit 7 passes, but 8 gives a limit of 214748363 and is refused.
        if (v > (max - digit) / 10) return nullptr;
        v = v * 10 + digit;
    }
    *value = v;
    return p;
}

// Copies len bytes of text into out, when out is asked for; 0 when they do not fit with their NUL.
int CopyPiece(char *out, size_t size, const char *text, size_t len) {
    if (!out) return 1;
    // The >= keeps one byte for the NUL, so a size of 0 refuses even an empty text.
    if (len >= size) return 0;
    std::memcpy(out, text, len);
    out[len] = 0;
    return 1;
}

}  // namespace

void SetVirtualFileLookup(virtualfilelookupfunc lookup) {
    VirtualFileLookup = lookup ? lookup : NoVirtualFile;
}

int IsChunkFileName(const char *name) {
    return std::strncmp(name, CHUNKPREFIX, CHUNKPREFIXLEN) == 0;
}

// With base 100, offset 20, length 5, display "a.txt" and host path "/x" the result is
// ":::chunk120:5*a.txt?/x". After a return of 0, out may hold a cut-off name.
int MakeChunkFileName(const char *display, char *out, size_t size, int64_t offset, uint64_t length,
                      int64_t base, const char *hostpath) {
    if (size == 0) return 0;
    out[0] = 0;
    if (std::strchr(display, '?')) return 0;
    int n;
    if (offset == -1)
        n = std::snprintf(out, size, ":::chunkS%" PRId64 ":%" PRIu64, base, length);
    else
        n = std::snprintf(out, size, ":::chunk%" PRIu64 ":%" PRIu64,
                          static_cast<uint64_t>(base) + static_cast<uint64_t>(offset), length);
    if (n < 0 || static_cast<size_t>(n) >= size) return 0;
    int fitted = AppendString(out, size, "*");
    fitted &= AppendString(out, size, display);
    fitted &= AppendString(out, size, "?");
    fitted &= AppendString(out, size, hostpath);
    return fitted;
}

int ParseChunkFileName(const char *name, int64_t *offset, int64_t *size, char *display, size_t displaysize,
                       char *hostpath, size_t hostsize, char *extension, size_t extsize, memfileinfo **file) {
    if (!IsChunkFileName(name)) return 0;
    const char *p = name + CHUNKPREFIXLEN;
    bool isvirtual = *p == 'S';
    uint64_t first = 0, length = 0;
    bool negative = false;
    if (isvirtual) {
        p++;
        negative = *p == '-';
        if (negative) p++;
        // A negative reference may reach 2147483648, so that INT_MIN can be read back too.
        p = ParseDecimal(p, negative ? uint64_t{INT_MAX} + 1 : INT_MAX, &first);
    } else {
        p = ParseDecimal(p, INT64_MAX, &first);
    }
    if (!p || *p != ':') return 0;
    p = ParseDecimal(p + 1, INT64_MAX, &length);
    if (!p || *p != '*') return 0;
    const char *shown = p + 1;
    const char *question = std::strchr(shown, '?');
    if (!question) return 0;

    memfileinfo *found = nullptr;
    if (isvirtual) {
        // Negated in 64 bits, because 2147483648 does not fit an int before the sign is applied.
        int reference = negative ? static_cast<int>(-static_cast<int64_t>(first)) : static_cast<int>(first);
        found = VirtualFileLookup(reference);
        if (!found) return 0;
        // The live length replaces the one written in the name, which may be out of date.
        length = static_cast<uint64_t>(found->length);
        first = 0;
    }
    // The texts are copied before the numbers are stored: a text that does not fit returns 0 with
    // offset, size and file untouched, though an earlier text buffer may already be filled.
    size_t shownlen = static_cast<size_t>(question - shown);
    if (!CopyPiece(display, displaysize, shown, shownlen)) return 0;
    const char *host = isvirtual ? "" : question + 1;
    if (!CopyPiece(hostpath, hostsize, host, std::strlen(host))) return 0;
    if (extension) {
        // Only a dot in the file part starts an extension: "a.d/file" has none.
        const char *dot = nullptr;
        for (const char *q = shown; q < question; q++) {
            if (*q == '.')
                dot = q;
            else if (*q == '/' || *q == '\\')
                dot = nullptr;
        }
        // Pointing at the '?' makes the copied length 0, hence an empty extension.
        if (!dot) dot = question;
        if (!CopyPiece(extension, extsize, dot, static_cast<size_t>(question - dot))) return 0;
    }
    if (offset) *offset = static_cast<int64_t>(first);
    if (size) *size = static_cast<int64_t>(length);
    if (file) *file = found;
    return 1;
}

}  // namespace qv
