/*
 * Gathers application icons in two steps and hands out copies of them and of icon objects.
 * LoadDeclaredIconFile parses the declared file and points the table's slots at its pictures;
 * BuildApplicationIcons must follow, copying slot pictures and slot files into ApplicationIconList
 * and then freeing the parsed entries. The plug-in functions build separate lists from that
 * result, or from an icon's entries, so callers free what they get without touching the shared
 * data. Pictures pass through NewImage, which joins pixels and list node under one owner.
 */
#include "images/appicons.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "display/displaylist.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/transform/transform.h"
#include "images/iconfile.h"
#include "images/icons.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "platform/platformops.h"

namespace qv {

appiconimageinfo *ApplicationIconList = nullptr;

namespace {

// The entries of the applet's declared icon file, alive from LoadDeclaredIconFile to BuildApplicationIcons.
iconentryinfo *DeclaredIconImages = nullptr;

constexpr int32_t FORMAT_ARGB = 10;

// Takes over pixels in every case, freeing them when the node cannot be allocated. NULL pixels
// give NULL, so callers can nest the copying call and test once for both failures.
appiconimageinfo *NewImage(uint32_t *pixels, int32_t width, int32_t height, uint32_t flags) {
    if (!pixels) return nullptr;
    auto *node = static_cast<appiconimageinfo *>(AllocateMemory(sizeof(appiconimageinfo), 1));
    if (!node) {
        FreeMemory(pixels);
        return nullptr;
    }
    *node = {nullptr, pixels, width, height, flags};
    return node;
}

uint32_t EntryFlags(const iconentryinfo *e, bool selected) {
    return (e->standard ? APPICONF_STANDARD : 0) | (selected ? APPICONF_SELECTED : 0) |
           (e->transparent ? 0 : APPICONF_OPAQUE);
}

double BackingScale() {
    const platformopsinfo *platform = Platform;
    return platform && platform->GetBackingScaleFactor ? platform->GetBackingScaleFactor() : 1.0;
}

// The picture of a vector source at width x height, as a packed array; NULL when it cannot be rendered.
uint32_t *RenderSource(imagesourceinfo *source, int32_t width, int32_t height) {
    static constexpr double identity[4] = {1, 0, 0, 1};
    uint32_t *pixels = nullptr;
    int32_t rowlength = 0;
    if (TransformImageSource(source, identity, 0, 0, width, height, 1, &pixels, &rowlength, nullptr, nullptr))
        return nullptr;
    return CopyIconRows(pixels, rowlength, width, height, false);
}

}  // namespace

// A copy of an entry's normal or selected picture at its size; NULL when it has none.
uint32_t *CopyIconEntryPicture(const iconentryinfo *e, bool selected) {
    // A vector source takes precedence over stored pixels. Normal and selected pictures are looked
    // up separately, with no falling back from one to the other.
    imagesourceinfo *source = selected ? e->selsource : e->source;
    if (source) return RenderSource(source, e->width, e->height);
    const uint32_t *pixels = selected ? e->selected : e->pixels;
    return pixels ? CopyIconRows(pixels, e->width, e->width, e->height, false) : nullptr;
}

int32_t LoadDeclaredIconFile(const char *file, int quiet) {
    if (!file) return 0;
    if (!quiet) PrintProgress(GetMessageText(MSG_LOADINGICON), file, 1);
    FreeIconEntries(DeclaredIconImages);
    DeclaredIconImages = nullptr;
    if (int32_t error = LoadIconFile(file, nullptr, nullptr, &DeclaredIconImages)) {
        if (!quiet) PrintFailed();
        return error;
    }
    if (!quiet) PrintDone();
    for (int i = 0; i < APPICON_COUNT; i++) {
        appiconinfo &slot = ApplicationIconTable[i];
        // Once the declared file has loaded, it replaces the table's own files in all slots, even
        // those whose size it does not contain.
        FreeMemory(slot.file);
        slot.file = nullptr;
        for (const iconentryinfo *e = DeclaredIconImages; e; e = e->next)
            if (e->width == slot.width && e->height == slot.height) {
                // The first half of the table holds normal pictures, the second half selected
                // ones. The slot borrows the entry's pixels, so the entries must live until the
                // build has copied them. With two entries of the same size, the later one wins.
                slot.pixels = i < APPICON_COUNT / 2 ? e->pixels : e->selected;
                slot.standard = e->standard;
            }
    }
    return 0;
}

// Collects into a local list and replaces ApplicationIconList only at the end, so an error leaves
// the previous icons in place.
int32_t BuildApplicationIcons(int progress) {
    appiconimageinfo *list = nullptr, **tail = &list;
    int32_t error = 0;
    for (int i = 0; i < APPICON_COUNT && !error; i++) {
        const appiconinfo &slot = ApplicationIconTable[i];
        uint32_t *pixels = nullptr;
        if (slot.file) {
            if (progress) PrintProgress(GetMessageText(MSG_LOADINGICON), slot.file, 1);
            loadedimageinfo loaded{};
            error = LoadImageSource(slot.file, nullptr, nullptr, nullptr, -1, 0, 0, 0, 0, 0, 0, 0, &loaded);
            // A file must match its slot exactly. A 48x48 picture in a 32x32 slot fails with
            // "32x32", the expected size, as the error string.
            if (!error && (loaded.width != slot.width || loaded.height != slot.height)) {
                char size[32];
                std::snprintf(size, sizeof size, "%dx%d", slot.width, slot.height);
                SetErrorString(size);
                error = ERR_ICONDIMS;
            }
            if (!error) {
                pixels =
                    CopyIconRows(loaded.pixels, loaded.rowlength, slot.width, slot.height, !loaded.hasalpha);
                if (!pixels) error = ERR_MEM;
            }
            // Released only after the rows have been copied, and also when the size check failed.
            if (loaded.source) ReleaseImageSource(loaded.source);
            if (progress) error ? PrintFailed() : PrintDone();
        } else if (slot.pixels) {
            pixels = CopyIconRows(slot.pixels, slot.width, slot.width, slot.height, false);
            if (!pixels) error = ERR_MEM;
        } else {
            // A slot with neither file nor picture is left out of the list and is no error.
            continue;
        }
        if (error) break;
        uint32_t flags = (slot.standard ? APPICONF_STANDARD : 0) | (slot.selected ? APPICONF_SELECTED : 0);
        *tail = NewImage(pixels, slot.width, slot.height, flags);
        // A failed NewImage has stored NULL at the tail, so the list is still properly ended and
        // can be freed below.
        if (!*tail)
            error = ERR_MEM;
        else
            tail = &(*tail)->next;
    }
    // These pointers lead into the entries freed next, so they are cleared on success and failure
    // alike.
    for (appiconinfo &slot : ApplicationIconTable)
        slot.pixels = nullptr;
    FreeIconEntries(DeclaredIconImages);
    DeclaredIconImages = nullptr;
    if (error) {
        FreeAppIconsForPlugin(list);
        return error;
    }
    FreeAppIconsForPlugin(ApplicationIconList);
    ApplicationIconList = list;
    return 0;
}

void FreeApplicationIconImages() {
    FreeAppIconsForPlugin(ApplicationIconList);
    ApplicationIconList = nullptr;
    for (appiconinfo &slot : ApplicationIconTable)
        slot.pixels = nullptr;
    FreeIconEntries(DeclaredIconImages);
    DeclaredIconImages = nullptr;
}

appiconimageinfo *GetAppIconsForPlugin() {
    // The platform has no icon list of its own: the application's, each size and state once.
    appiconimageinfo *list = nullptr, **tail = &list;
    // Size and selected state alone decide what is a duplicate, and the first one is kept. Images
    // of 32x32 normal, 32x32 selected and 32x32 normal again yield two, even if their other flags
    // differ.
    for (const appiconimageinfo *a = ApplicationIconList; a; a = a->next) {
        bool seen = false;
        for (const appiconimageinfo *b = list; b && !seen; b = b->next)
            seen = b->width == a->width && b->height == a->height &&
                   (b->flags & APPICONF_SELECTED) == (a->flags & APPICONF_SELECTED);
        if (seen) continue;
        *tail = NewImage(CopyIconRows(a->pixels, a->width, a->width, a->height, false), a->width, a->height,
                         a->flags);
        // A failed copy discards the whole list, so a plug-in never receives a partial one.
        if (!*tail) {
            FreeAppIconsForPlugin(list);
            return nullptr;
        }
        tail = &(*tail)->next;
    }
    return list;
}

void FreeAppIconsForPlugin(appiconimageinfo *list) {
    while (list) {
        appiconimageinfo *next = list->next;
        FreeIconImageForPlugin(list);
        list = next;
    }
}

appiconimageinfo *GetIconImagesForPlugin(const qvidinfo *id) {
    iconinfo *icon = nullptr;
    if (FindIcon(id, &icon)) return nullptr;
    appiconimageinfo *list = nullptr, **tail = &list;
    for (const iconentryinfo *e = icon->entries; e; e = e->next)
        for (bool selected : {false, true}) {
            // A missing selected picture is merely skipped, whereas a normal picture that cannot
            // be made ends the call with NULL.
            if (selected && !e->selected && !e->selsource) continue;
            *tail = NewImage(CopyIconEntryPicture(e, selected), e->width, e->height, EntryFlags(e, selected));
            if (!*tail) {
                FreeAppIconsForPlugin(list);
                return nullptr;
            }
            tail = &(*tail)->next;
        }
    return list;
}

appiconimageinfo *GetIconImageForPlugin(const qvidinfo *id, const double *scale, uint32_t flags) {
    iconinfo *icon = nullptr;
    if (FindIcon(id, &icon) || !icon->entries) return nullptr;
    const bool selected = flags & 1;
    const iconentryinfo *reference = icon->entries;
    // The reference entry only sets the target size here; for pixel icons the picture may come
    // from another entry.
    for (const iconentryinfo *e = icon->entries; e; e = e->next)
        if (e->standard) {
            reference = e;
            break;
        }
    const double factor = scale ? *scale : BackingScale();
    const double w = reference->width * factor, h = reference->height * factor;
    // Below 1 (a zero or negative scale) there is nothing to make.
    if (!(w >= 1 && h >= 1 && w < 65536 && h < 65536)) return nullptr;
    // The range test above keeps these casts valid, and its negated form also turns away NaN.
    // Fractions are cut off: width 17 at scale 1.25 is 21.25 and becomes 21.
    const int32_t width = int32_t(w), height = int32_t(h);
    // A vector picture is rendered at the target size itself, so the flags for nearest, exact and
    // smooth play no part.
    if (reference->source) {
        if (selected && !reference->selsource) return nullptr;
        return NewImage(RenderSource(selected ? reference->selsource : reference->source, width, height),
                        width, height, EntryFlags(reference, selected));
    }
    const iconentryinfo *nearest = icon->entries;
    // Only widths are compared, and a tie keeps the earlier entry: for a target of 40, entries of
    // 32 and 48 are equally near and the first listed is taken.
    for (const iconentryinfo *e = icon->entries; e; e = e->next)
        if (std::abs(e->width - width) < std::abs(nearest->width - width)) nearest = e;
    const uint32_t *pixels = selected ? nearest->selected : nearest->pixels;
    // If the nearest entry lacks the selected picture, the answer is NULL; no farther entry is
    // tried.
    if (!pixels) return nullptr;
    const uint32_t resultflags = EntryFlags(nearest, selected);
    // "Exact size only" outranks "nearest size unscaled" when a plug-in passes both.
    const bool exact = nearest->width == width && nearest->height == height;
    if (!exact && (flags & 4)) return nullptr;
    // The image carries the entry's own size, which may differ from the target when flag 2 is
    // given.
    if (exact || (flags & 2))
        return NewImage(CopyIconRows(pixels, nearest->width, nearest->width, nearest->height, false),
                        nearest->width, nearest->height, resultflags);
    auto *scaled = static_cast<uint32_t *>(ScalePixels(pixels, 0, 0, nearest->width, nearest->height, nullptr,
                                                       0, 0, width, height, nearest->width, width,
                                                       FORMAT_ARGB, (flags & 8) ? 1 : 0));
    return NewImage(scaled, width, height, resultflags);
}

// Frees one node without following next; a whole list goes through FreeAppIconsForPlugin.
void FreeIconImageForPlugin(appiconimageinfo *image) {
    if (!image) return;
    FreeMemory(image->pixels);
    FreeMemory(image);
}

}  // namespace qv
