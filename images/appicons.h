// The application's icons: the pictures of the applet's declared icon file and icon table, gathered at
// start-up into ApplicationIconList, and the copies of them and of icon objects that display-adapter
// plug-ins ask for. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct iconentryinfo;

// Flags of appiconimageinfo.
inline constexpr uint32_t APPICONF_STANDARD = 1, APPICONF_SELECTED = 2, APPICONF_OPAQUE = 4;

struct appiconimageinfo {
    appiconimageinfo *next;
    uint32_t *pixels;  // width x height 0xAARRGGBB, owned
    int32_t width, height;
    uint32_t flags;  // APPICONF_*
};

extern appiconimageinfo *ApplicationIconList;

// A packed copy (FreeMemory) of the entry's normal or selected picture at its size, a vector picture
// rendered; NULL when it has none or it cannot be made.
uint32_t *CopyIconEntryPicture(const iconentryinfo *entry, bool selected);

// Reads the applet's declared icon file: its entries of the table's sizes become the table's pictures.
// file NULL: nothing. 0 or LoadIconFile's error.
int32_t LoadDeclaredIconFile(const char *file, int quiet);
// Builds ApplicationIconList from the table's files and the declared icon file's pictures. 0, the picture
// loader's error or ERR_ICONDIMS with the slot's "%dx%d".
int32_t BuildApplicationIcons(int progress);
// The list, the declared pictures and the table's picture pointers (shutdown).
void FreeApplicationIconImages();

// For display-adapter plug-ins: a new list (NULL when out of memory or empty).
appiconimageinfo *GetAppIconsForPlugin();
void FreeAppIconsForPlugin(appiconimageinfo *list);
// Every entry of the icon (vector ones rendered at their size); NULL when the icon is missing.
appiconimageinfo *GetIconImagesForPlugin(const qvidinfo *id);
// One picture of the icon at the standard (else first) entry's size times scale (NULL: the screen's
// backing scale factor). flags: 1 selected picture, 2 the nearest entry at its own size, 4 exact size
// only, 8 smooth scaling. NULL when there is none, or the target size is below 1.
appiconimageinfo *GetIconImageForPlugin(const qvidinfo *id, const double *scale, uint32_t flags);
void FreeIconImageForPlugin(appiconimageinfo *image);

}  // namespace qv
