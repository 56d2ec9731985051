// Font discovery over the font directories and the "name" tables of the files found there.
#include "draw/fonts/fontdiscovery.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "draw/fonts/fontengine.h"
#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "system/os/dirstream.h"
#include "system/os/tempfile.h"
#include "system/streams/stream.h"
#include "system/system/fontstyles.h"

namespace qv {

// SeekFileStream from the start of the file.
constexpr int FROMSTART = 1;

// Filled by the first ScanFontDirectories and kept until FreeAvailableFonts; in between a new scan
// is skipped. Nodes stand in the order they were found, and FindFontFile takes the first usable
// match.
availablefontinfo *AvailableFontList = nullptr;

namespace {

// FindFontFile returns a pointer to this buffer for a collection face, so the path has to be used
// or copied before the next such face is extracted.
char TempPath[1024];

// The length test comes first: with a name shorter than the suffix, s + n - m would point before
// the string.
bool EndsWithNoCase(const char *s, const char *suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && CompareNoCase(s + n - m, suffix) == 0;
}

// Reads a big-endian number of at most 4 bytes: 0x0F 0x02 gives 0x0F02. On a short read v keeps
// its old value, so callers test the result before using it.
bool ReadBE(streaminfo *s, uint32_t *v, int bytes) {
    uint8_t b[4];
    if (ReadStreamBytes(s, b, uint32_t(bytes)) != uint32_t(bytes)) return false;
    *v = 0;
    for (int i = 0; i < bytes; i++)
        *v = *v << 8 | b[i];
    return true;
}

// Closes the stream at the end of the scope, which lets the scan loop leave with continue and the
// extraction with return without a close of their own.
struct streamcloser {
    streaminfo *s;
    ~streamcloser() {
        if (s) CloseFileStream(s);
    }
};

// Adds a face, and once more without a plain style unless no duplicates are wanted.
void AddFace(const char *path, const char *family, const char *style, int32_t dfont, int32_t offset,
             int32_t length, int32_t collection, int32_t noduplicates) {
    // A collection offset goes in as a one-element array with face number 1. Offset 0 means no
    // collection and goes in as face 0, which AddAvailableFont ignores.
    AddAvailableFont(path, family, style, 0, dfont, offset, length, &collection, collection ? 1 : 0, nullptr,
                     0);
    // A face "Foo" with style "Regular" is listed as "Foo Regular" and again as "Foo", so that a
    // request for the family alone finds it too.
    if (!noduplicates && NormalizeStyleName(style))
        AddAvailableFont(path, family, "", 0, dfont, offset, length, &collection, collection ? 1 : 0, nullptr,
                         0);
}

void ScanBitmapContents(streaminfo *s, const char *path) {
    uint32_t id, n;
    // Only contents files with one of these three ids are listed. An id of 0x0F03 skips the size
    // table and is entered as a non-bitmap font with no sizes.
    if (!ReadBE(s, &id, 2) || (id != 0x0F00 && id != 0x0F02 && id != 0x0F03)) return;
    uint8_t sizes[256];
    int32_t count = 0;
    if (id != 0x0F03 && ReadBE(s, &n, 2)) {
        // The count is taken as signed: 0xFFFF becomes -1 and the loop does not run.
        int32_t entries = int16_t(uint16_t(n));
        for (int32_t i = 0; i < entries && count < 256; i++) {
            uint8_t e[260];
            // A cut-off entry ends the walk, but the sizes read before it are kept.
            if (ReadStreamBytes(s, e, 260) != 260) break;
            // An entry is 260 bytes and starts with the path of a size file; the size is the
            // single byte at 257.
            uint8_t size = e[257];
            // Several entries may share a size, for example in different styles; each size is kept
            // once. A byte has 256 values, so the array has room for them all.
            if (!memchr(sizes, size, size_t(count))) sizes[count++] = size;
        }
    }
    char family[1024];
    const char *file = FindFilePart(path);
    snprintf(family, sizeof family, "%s", *file == '/' ? file + 1 : file);
    // For "topaz.font", 10 characters, the end moves to index 5 and "topaz" is left.
    family[strlen(family) - 5] = 0;  // the name ends in ".font"
    AddAvailableFont(path, family, "", id != 0x0F03, 0, 0, 0, nullptr, 0, sizes, count);
}

}  // namespace

// The whole style has to match, without regard to case: "Book" is plain, "Book Italic" is not.
int32_t NormalizeStyleName(const char *style) {
    for (const char *w : {"regular", "plain", "normal", "book", "roman"})
        if (CompareNoCase(style, w) == 0) return 1;
    return 0;
}

// Weight and slant are set independently, so "Bold Italic" can change both, while words not in the
// table change nothing.
void ParseFontStyle(const char *style, int32_t *weight, int32_t *slant) {
    *weight = 80;
    *slant = 0;
    char word[256];
    for (const char *p = style; *p;) {
        size_t n = strcspn(p, " ");
        if (n == 0) break;  // the split stops at the first empty word
        // Only the copy is cut to 255 characters; p still moves on by the full word length.
        snprintf(word, sizeof word, "%.*s", int(n < 255 ? n : 255), p);
        for (const fontstyleinfo &k : FontStyles)
            if (CompareNoCase(word, k.keyword) == 0) *(k.kind ? slant : weight) = k.value;
        p += n;
        // Only one blank is passed, so a second one in a row makes the next word empty and ends
        // the loop.
        if (*p) p++;
    }
}

// Adds one node unless its full name is already listed. The offset and length count only with
// dfont set, and face is a 1-based index into collectionoffsets, 0 for none.
void AddAvailableFont(const char *path, const char *family, const char *style, int32_t bitmap, int32_t dfont,
                      int32_t offset, int32_t length, const int32_t *collectionoffsets, int32_t face,
                      const uint8_t *sizes, int32_t sizecount) {
    char full[1024];
    snprintf(full, sizeof full, *style ? "%s %s" : "%s", family, style);
    availablefontinfo **link = &AvailableFontList;
    // One walk does two jobs: it looks for the same full name and leaves link at the last next
    // pointer, where the new node is hung. The first face found under a name therefore wins over
    // later ones.
    for (; *link; link = &(*link)->next)
        if (CompareNoCase((*link)->fullname, full) == 0) return;
    size_t lp = strlen(path) + 1, lf = strlen(full) + 1, lfam = strlen(family) + 1;
    if (sizecount < 0) sizecount = 0;
    // Node, path, full name, family and sizes share one block in that order, so a single
    // FreeMemory releases them. The sizes are bytes and need no alignment after the strings.
    auto *node = static_cast<availablefontinfo *>(
        AllocateMemory(sizeof(availablefontinfo) + lp + lf + lfam + size_t(sizecount), 1));
    if (!node) return;
    char *p = reinterpret_cast<char *>(node + 1);
    node->path = static_cast<char *>(memcpy(p, path, lp));
    node->fullname = static_cast<char *>(memcpy(p + lp, full, lf));
    node->family = static_cast<char *>(memcpy(p + lp + lf, family, lfam));
    node->sizes = reinterpret_cast<uint8_t *>(p + lp + lf + lfam);
    if (sizecount) memcpy(node->sizes, sizes, size_t(sizecount));
    node->sizecount = sizecount;
    node->bitmap = bitmap;
    // For other files these fields are not written, and FindFontFile relies on their being zero
    // there.
    if (dfont) {
        node->dfontoffset = offset;
        node->dfontlength = length;
    }
    if (face > 0 && collectionoffsets) node->collectionoffset = collectionoffsets[face - 1];
    // The style is parsed by itself and not as part of the full name, so a family called "Bold
    // Something" does not change the weight.
    ParseFontStyle(style, &node->weight, &node->slant);
    *link = node;
}

// The table offsets in the directory count from base: 0 for a plain file or a collection, the
// start of the record's data inside a ".dfont". The caller has already placed the stream at the
// offset table, which for a collection face is not at base.
int32_t ReadTrueTypeNames(streaminfo *s, char *family, size_t familysize, char *style, size_t stylesize,
                          int64_t base) {
    if (familysize) family[0] = 0;
    if (stylesize) style[0] = 0;
    uint32_t hi, lo, tables;
    if (!ReadBE(s, &hi, 2) || !ReadBE(s, &lo, 2) || !ReadBE(s, &tables, 2)) return 0;
    uint32_t version = hi << 16 | lo;
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return 0;
    // The version and count took 6 of the 12 bytes before the table records; these are the other
    // 6.
    uint8_t skip[6];
    if (ReadStreamBytes(s, skip, 6) != 6) return 0;
    uint32_t offset = 0;
    bool found = false;
    for (uint32_t i = 0; i < tables && !found; i++) {
        // A table record is 16 bytes: the tag, then a checksum, then the offset at byte 8 and the
        // length at byte 12.
        uint8_t r[16];
        if (ReadStreamBytes(s, r, 16) != 16) return 0;
        char tag[5] = {char(r[0]), char(r[1]), char(r[2]), char(r[3]), 0};
        if (CompareLatin1NoCase(tag, "name") == 0) {
            offset = uint32_t(r[8]) << 24 | uint32_t(r[9]) << 16 | uint32_t(r[10]) << 8 | r[11];
            found = true;
        }
    }
    if (!found) return 0;
    uint32_t count, storage;
    // The 2 passes over the first word of the "name" table; the record count and the offset of the
    // string area follow it.
    if (SeekFileStream(s, base + offset + 2, FROMSTART) < 0 || !ReadBE(s, &count, 2) ||
        !ReadBE(s, &storage, 2))
        return 0;
    bool havefamily = false, havestyle = false;
    // The first usable record of an id normally settles that name, and the walk stops once both
    // are there.
    for (uint32_t i = 0; i < count && !(havefamily && havestyle); i++) {
        uint8_t r[12];
        // The table exists even if its records are cut short, so the result is 1 with whatever
        // names were read so far.
        if (SeekFileStream(s, base + offset + 6 + int64_t(i) * 12, FROMSTART) < 0 ||
            ReadStreamBytes(s, r, 12) != 12)
            return 1;
        uint32_t platform = r[0] << 8 | r[1], language = r[4] << 8 | r[5], id = r[6] << 8 | r[7];
        uint32_t length = r[8] << 8 | r[9], at = r[10] << 8 | r[11];
        // Id 1 is the family and id 2 the style; the other names are of no use to the list.
        if (id != 1 && id != 2) continue;
        if (platform == 3) {
            // Platform 3 is Windows, whose English language ids share the low byte 0x09. Other
            // languages are passed over so that full names come out in English.
            static constexpr uint32_t english[] = {0x0409, 0x0809, 0x0C09, 0x1009,
                                                   0x1409, 0x1809, 0x1C09, 0x4009};
            bool ok = false;
            for (uint32_t l : english)
                ok = ok || l == language;
            if (!ok) continue;
        } else if (platform == 1 && language != 0) {
            // On platform 1, the Macintosh, language 0 is English. Records of the remaining
            // platforms are taken whatever their language.
            continue;
        }
        // A longer name would not fit into text. The result 0 makes the caller leave the face out,
        // even if its other name was already read.
        if (length >= 512) return 0;
        uint8_t text[512];
        if (SeekFileStream(s, base + offset + storage + at, FROMSTART) < 0 ||
            ReadStreamBytes(s, text, length) != length)
            continue;
        char *out = id == 1 ? family : style;
        size_t size = id == 1 ? familysize : stylesize, n = 0;
        // Dropping the zero bytes turns two-byte characters into one-byte ones: 00 42 00 6F
        // becomes "Bo". The bound keeps one byte for the NUL.
        for (uint32_t k = 0; k < length && n + 1 < size; k++)
            if (text[k]) out[n++] = char(text[k]);
        if (size) out[n] = 0;
        (id == 1 ? havefamily : havestyle) = true;
    }
    return 1;
}

void ScanCollectionFile(streaminfo *s, const char *path, int32_t noduplicates) {
    uint32_t tag, version, faces;
    int64_t size = GetStreamSize(s);
    if (!ReadBE(s, &tag, 4) || tag != 0x74746366 || !ReadBE(s, &version, 4) || !ReadBE(s, &faces, 4)) return;
    // Each face takes 4 bytes of offsets: a count the file cannot hold ends the walk before it starts.
    if (size < 12 || faces > uint64_t(size - 12) / 4) return;
    for (uint32_t k = 0; k < faces; k++) {
        uint32_t offset;
        // Reading a face's names moves the stream, so the place in the offset list is sought anew
        // each time.
        if (SeekFileStream(s, 12 + int64_t(k) * 4, FROMSTART) < 0 || !ReadBE(s, &offset, 4)) return;
        // The offset is stored as int32_t, hence the upper limit. A bad offset costs only its own
        // face, not the rest of the collection.
        if (offset >= size || offset > 0x7FFFFFFF || SeekFileStream(s, offset, FROMSTART) < 0) continue;
        char family[512], style[512];
        if (ReadTrueTypeNames(s, family, sizeof family, style, sizeof style, 0))
            AddFace(path, family, style, 0, 0, 0, int32_t(offset), noduplicates);
    }
}

void ScanDfontFile(streaminfo *s, const char *path, int32_t noduplicates) {
    int64_t size = GetStreamSize(s);
    // Records start at byte 256, each a 4-byte length and its data. With a length of 1000 the data
    // of the first begins at 260 and the next record at 1260.
    for (int64_t at = 256; at + 4 <= size;) {
        uint32_t length;
        if (SeekFileStream(s, at, FROMSTART) < 0 || !ReadBE(s, &length, 4)) return;
        int64_t data = at + 4;
        if (int64_t(length) > size - data) return;  // a record past the end ends the walk
        char family[512], style[512];
        // Records that are not fonts fail the version check of ReadTrueTypeNames and are passed
        // over.
        if (data <= 0x7FFFFFFF && ReadTrueTypeNames(s, family, sizeof family, style, sizeof style, data))
            AddFace(path, family, style, 1, int32_t(data), int32_t(length), 0, noduplicates);
        // The position grows by at least 4 even for an empty record, so the walk comes to an end.
        at = data + length;
    }
}

void ScanFontDirectory(const char *directory, int32_t noduplicates) {
    dirstreaminfo *dir = OpenDirStream(directory, DIRSTREAM_READ, nullptr);
    int key;
    // A directory that cannot be read leaves its name in the error string, and ScanFontDirectories
    // goes on with the next.
    if (!dir || ObtainDirKey(dir, &key) != 0) {
        CloseDirStream(dir);
        SetErrorString(directory);
        return;
    }
    const char *name;
    int isdir;
    while (NextDirStreamEntry(dir, key, &name, &isdir, nullptr)) {
        // The shortest name accepted has six characters, such as "a.font", which leaves at least
        // one for the family once the suffix is cut. It also passes over "a.ttf", which has five.
        if (isdir || strlen(name) < 6) continue;
        int kind = EndsWithNoCase(name, ".ttf") || EndsWithNoCase(name, ".otf") ? 1
                   : EndsWithNoCase(name, ".ttc")                               ? 2
                   : EndsWithNoCase(name, ".dfont")                             ? 3
                   : EndsWithNoCase(name, ".font")                              ? 4
                                                                                : 0;
        if (!kind) continue;
        char path[2048];
        // JoinPath extends the buffer in place, so it is filled with the bare directory again for
        // each entry.
        snprintf(path, sizeof path, "%s", directory);
        if (!JoinPath(path, name, sizeof path)) continue;
        streamcloser c{OpenFileStream(path, STREAM_READ, nullptr)};
        if (!c.s) continue;
        char family[512], style[512];
        if (kind == 1 && ReadTrueTypeNames(c.s, family, sizeof family, style, sizeof style, 0))
            AddFace(path, family, style, 0, 0, 0, 0, noduplicates);
        if (kind == 2) ScanCollectionFile(c.s, path, noduplicates);
        if (kind == 3) ScanDfontFile(c.s, path, noduplicates);
        if (kind == 4) ScanBitmapContents(c.s, path);
    }
    CloseDirStream(dir);
}

void ScanFontDirectories(int32_t noduplicates) {
    // Font paths added after the first scan have no effect here until the list is freed. A scan
    // that found nothing is repeated by the next call.
    if (AvailableFontList) return;
    // The order of the scans is the order of precedence: the script's own paths win over the
    // system folders, and those over "Fonts".
    for (fontpathinfo *p = FontPathList; p; p = p->next)
        ScanFontDirectory(p->path, noduplicates);
    // The system's font folders as fontconfig lists them (their subfolders too), each scanned flat.
    if (FcConfig *config = FcInitLoadConfigAndFonts()) {
        if (FcStrList *dirs = FcConfigGetFontDirs(config)) {
            while (FcChar8 *d = FcStrListNext(dirs))
                ScanFontDirectory(reinterpret_cast<const char *>(d), noduplicates);
            FcStrListDone(dirs);
        }
        FcConfigDestroy(config);
    }
    ScanFontDirectory("Fonts", noduplicates);
}

void FreeAvailableFonts() {
    while (AvailableFontList) {
        availablefontinfo *next = AvailableFontList->next;
        FreeMemory(AvailableFontList);
        AvailableFontList = next;
    }
}

namespace {

// Copies the face at offset of a collection into a new file at TempPath: the table directory, then each
// table in directory order without padding, the directory rewritten with the new offsets.
bool ExtractCollectionFace(const char *path, int64_t offset) {
    streamcloser in{OpenFileStream(path, STREAM_READ, nullptr)};
    if (!in.s) return false;
    int64_t size = GetStreamSize(in.s);
    uint32_t tables;
    if (offset < 0 || SeekFileStream(in.s, offset + 4, FROMSTART) < 0 || !ReadBE(in.s, &tables, 2))
        return false;
    int64_t dirbytes = 12 + 16 * int64_t(tables);
    // Checked before the allocation, so the table count in the file cannot ask for more memory
    // than the file has bytes.
    if (dirbytes > size - offset) return false;
    auto *directory = static_cast<uint8_t *>(AllocateMemory(size_t(dirbytes), 0));
    if (!directory) return false;
    // The temporary file is made last: if the directory cannot be read, there is none to remove.
    bool ok = SeekFileStream(in.s, offset, FROMSTART) >= 0 &&
              ReadStreamBytes(in.s, directory, uint32_t(dirbytes)) == uint32_t(dirbytes) &&
              CreateTempFile(TempPath, sizeof TempPath);
    if (!ok) {
        FreeMemory(directory);
        return false;
    }
    streaminfo *out = OpenFileStream(TempPath, STREAM_WRITE, nullptr);
    // This first copy still has the old offsets and only holds the place; the corrected directory
    // is written over it at the end.
    ok = out && WriteStreamBytes(out, directory, uint32_t(dirbytes)) == uint32_t(dirbytes);
    int64_t written = dirbytes;
    uint8_t chunk[16384];
    for (uint32_t t = 0; ok && t < tables; t++) {
        uint8_t *r = directory + 12 + 16 * t;
        uint32_t at = uint32_t(r[8]) << 24 | uint32_t(r[9]) << 16 | uint32_t(r[10]) << 8 | r[11];
        uint32_t length = uint32_t(r[12]) << 24 | uint32_t(r[13]) << 16 | uint32_t(r[14]) << 8 | r[15];
        // The offset is compared first so that size - at cannot be negative. The last limit keeps
        // the new file's offsets within a signed 32-bit number.
        if (int64_t(at) > size || int64_t(length) > size - at || written + length > 0x7FFFFFFF ||
            SeekFileStream(in.s, at, FROMSTART) < 0) {
            ok = false;
            break;
        }
        for (uint32_t done = 0; ok && done < length;) {
            // A table of 40000 bytes is copied as 16384, 16384 and 7232.
            uint32_t n = length - done < sizeof chunk ? length - done : uint32_t(sizeof chunk);
            ok = ReadStreamBytes(in.s, chunk, n) == n && WriteStreamBytes(out, chunk, n) == n;
            done += n;
        }
        // Only the offset of the record changes. Tag, checksum and length stay valid because the
        // table's bytes are copied as they are.
        r[8] = uint8_t(written >> 24);
        r[9] = uint8_t(written >> 16);
        r[10] = uint8_t(written >> 8);
        r[11] = uint8_t(written);
        written += length;
    }
    ok = ok && SeekFileStream(out, 0, FROMSTART) >= 0 &&
         WriteStreamBytes(out, directory, uint32_t(dirbytes)) == uint32_t(dirbytes);
    if (out && !CloseFileStream(out)) ok = false;  // 1 when the file was written out
    FreeMemory(directory);
    if (!ok) remove(TempPath);  // a failed extraction leaves no file behind
    return ok;
}

}  // namespace

const char *FindFontFile(const char *fullname, int32_t *offset, int32_t *length, int32_t *temporary) {
    // The 0 asks for the extra entries without a plain style, so that a bare family name finds its
    // regular face.
    ScanFontDirectories(0);
    *offset = *length = *temporary = 0;
    for (availablefontinfo *f = AvailableFontList; f; f = f->next) {
        if (f->bitmap || CompareNoCase(f->fullname, fullname) != 0) continue;
        if (f->collectionoffset) {
            // A failed extraction ends the search; later entries are not tried.
            if (!ExtractCollectionFace(f->path, f->collectionoffset)) return nullptr;
            *temporary = 1;
            return TempPath;
        }
        *offset = f->dfontoffset;
        *length = f->dfontlength;
        // This path belongs to the list node and is valid until FreeAvailableFonts.
        return f->path;
    }
    return nullptr;
}

}  // namespace qv
