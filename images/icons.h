// Icons: one symbol at several sizes, each entry with an optional selected picture and at most one marked
// as the standard size; the icon file format (a picture with a signature row, then per entry a header row
// and its picture rows) with its reader and writer; the entry reader shared by CreateIcon and
// AddIconImage. Errors are returned, never raised. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct imagesourceinfo;

inline constexpr int32_t ICON = 59;

// One entry of an icon. A vector entry (source set, pixels NULL) is the icon's only entry and its standard.
struct iconentryinfo {
    iconentryinfo *next;
    int32_t width, height;
    int32_t transparent;  // the picture has a mask or alpha channel
    int32_t standard;
    uint32_t *pixels;                     // width x height 0xAARRGGBB, rows packed; NULL for a vector entry
    uint32_t *selected;                   // the selected picture of the same size, or NULL
    imagesourceinfo *source, *selsource;  // vector pictures (one reference each), or NULL
};

struct iconinfo {
    objectheaderinfo header;  // type ICON
    iconinfo *next;
    iconentryinfo *entries;  // sorted by width
};

extern iconinfo *IconList;

void FreeIconEntries(iconentryinfo *entries);
// Owns a list of entries until it is released; what a raised error leaves behind is freed.
struct iconentrylist {
    iconentryinfo *head = nullptr;
    ~iconentrylist() { FreeIconEntries(head); }
    iconentryinfo *release() {
        iconentryinfo *list = head;
        head = nullptr;
        return list;
    }
};

// Flags of a header row of an icon file.
inline constexpr uint32_t ICONFILE_SELECTED = 1, ICONFILE_TRANSPARENT = 2, ICONFILE_STANDARD = 4;

// Links the icon at the list's tail and indexes it by id; 0 (an index that cannot grow is given up).
int32_t AppendIcon(iconinfo *icon);
// The icon with the id: 0, ERR_FINDARRAY for an automatic id, or ERR_FINDICON with the number.
int32_t FindIcon(const qvidinfo *id, iconinfo **icon);
// Unlinks and frees the icon with its entries and named data; FindIcon's errors, ERR_LOCKEDOBJ while
// another running command holds it.
int32_t DeleteIcon(vmstateinfo *vm, const qvidinfo *id);
void FreeIconEntry(iconentryinfo *entry);
void FreeAllIcons(vmstateinfo *vm);
// Number of entries and the 1-based entry at index (NULL when out of range).
int32_t CountIconEntries(const iconentryinfo *entries);
iconentryinfo *GetIconEntry(iconentryinfo *entries, int32_t index);

// Reads the entry described by the table at stack index t into the list (kept sorted by width; equal
// widths after the existing ones). A brush that still holds only its decoded picture (made before the
// first display) gives that picture. *position (may be NULL) gets the entry's 1-based position. 0 or an
// error code; the list is unchanged on error.
int32_t ReadIconEntry(vmstateinfo *vm, int t, iconentryinfo **list, int32_t *position);

// Reads an icon file (loaders and adapters may be NULL) into a new entry list (NULL for an icon file of
// the signature row alone). 0, the picture loader's error, or ERR_LOADICON with the name.
int32_t LoadIconFile(const char *name, const char *loaders, const char *adapters, iconentryinfo **out);
// Writes the entries as an icon file (PNG). ERR_WRONGUSAGE for a vector entry, ERR_MEM, or the writer's
// error with the name.
int32_t WriteIconFile(const iconentryinfo *entries, const char *name);

}  // namespace qv
