// Font discovery: the faces of the font directories (the script's font paths, fontconfig's font folders,
// then "Fonts"), with family and style names read from each file's "name" table, and the file of a face
// found by its full name. Files are outside input: every count and offset is bounded by the file.
// Script thread only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct streaminfo;

// One discovered face; one block with its strings and sizes.
struct availablefontinfo {
    availablefontinfo *next;
    char *fullname;  // family, a blank and the style; the family alone without a style
    char *family;
    char *path;
    int32_t weight;                    // 80 unless a style word says otherwise
    int32_t slant;                     // 0 unless a style word says otherwise
    int32_t dfontoffset, dfontlength;  // a face inside a ".dfont" file
    int32_t collectionoffset;          // a face's table directory inside a ".ttc" file
    int32_t bitmap;                    // 1: a bitmap font of a ".font" contents file
    uint8_t *sizes;
    int32_t sizecount;
};

extern availablefontinfo *AvailableFontList;

void ScanFontDirectories(int32_t noduplicates);
void ScanFontDirectory(const char *directory, int32_t noduplicates);
// The stream stands at a font's offset table. 1 when the "name" table was found (the names may be empty),
// 0 otherwise.
int32_t ReadTrueTypeNames(streaminfo *s, char *family, size_t familysize, char *style, size_t stylesize,
                          int64_t base);
void AddAvailableFont(const char *path, const char *family, const char *style, int32_t bitmap, int32_t dfont,
                      int32_t offset, int32_t length, const int32_t *collectionoffsets, int32_t face,
                      const uint8_t *sizes, int32_t sizecount);
// The path of the face (its offset and length inside a ".dfont"), or NULL. A face of a collection is
// copied to a temporary file (*temporary 1) whose path is held in a buffer the next call overwrites.
const char *FindFontFile(const char *fullname, int32_t *offset, int32_t *length, int32_t *temporary);
void FreeAvailableFonts();
// 1 for the plain style words ("regular", "plain", "normal", "book", "roman").
int32_t NormalizeStyleName(const char *style);
// Weight and slant of a style: its words looked up in FontStyles, a later word overriding.
void ParseFontStyle(const char *style, int32_t *weight, int32_t *slant);

// The walkers of ScanFontDirectory for one open file, for tests and fuzzing: the faces of a ".ttc"
// collection and of a ".dfont" resource file are added under path.
void ScanCollectionFile(streaminfo *s, const char *path, int32_t noduplicates);
void ScanDfontFile(streaminfo *s, const char *path, int32_t noduplicates);

}  // namespace qv
