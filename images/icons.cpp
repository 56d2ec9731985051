/*
 * Keeps the icons in IconList with an index by id, and builds, frees, loads and saves their
 * entries. An entry table goes from ReadIconEntry through ReadEntryPictures and ReadPicture to a
 * file or brush loader, is checked against the entries already there and is linked in last, by
 * width. Pixels and source references pass from entrypictureinfo to the entry, and from then on
 * FreeIconEntry gives them back. LoadIconFile and WriteIconFile are the two directions of the icon
 * file, with the parsing itself left to ParseIconPixels.
 */
#include "images/icons.h"

#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/codecs/png.h"
#include "graphics/loaders/imagesource.h"
#include "images/brush.h"
#include "images/iconfile.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/holds.h"
#include "kernel/messages.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"

namespace qv {

// Change this list through the indexed object calls, as AppendIcon and DeleteIcon do; a link set
// by hand would leave the index by id behind.
iconinfo *IconList = nullptr;

namespace {

// Values accepted in the "type" field of an entry table; ReadIconEntry starts from ENTRY_BRUSH,
// which stands when the field is missing.
constexpr int32_t ENTRY_BRUSH = 3;
constexpr int32_t ENTRY_FILE = 44;

// One picture of an entry while it is read: owned pixels or a vector source.
struct entrypictureinfo {
    // There is no destructor: whoever holds a filled record must call FreePicture or hand its
    // pointers on.
    int32_t width = 0, height = 0, transparent = 0;
    uint32_t *pixels = nullptr;
    imagesourceinfo *source = nullptr;
};

void FreePicture(entrypictureinfo *p) {
    FreeMemory(p->pixels);
    if (p->source) ReleaseImageSource(p->source);
    *p = {};
}

int32_t LoadFilePicture(const char *name, const char *loader, const char *adapter, entrypictureinfo *out) {
    PrintProgress(GetMessageText(MSG_LOADINGICON), name, 1);
    loadedimageinfo loaded{};
    if (int32_t error = LoadImageSource(name, loader[0] ? loader : nullptr, adapter[0] ? adapter : nullptr,
                                        nullptr, -1, 0, 0, 0, 0, 0, 0, 0, &loaded)) {
        PrintFailed();
        return error;
    }
    out->width = loaded.width, out->height = loaded.height;
    out->transparent = loaded.hasalpha ? 1 : 0;
    if (loaded.vector) {
        // The reference that came with the loaded picture moves to the caller, so it is not
        // released here, unlike in the pixel branch.
        out->source = loaded.source;
    } else {
        out->pixels =
            CopyIconRows(loaded.pixels, loaded.rowlength, loaded.width, loaded.height, !loaded.hasalpha);
        // Released after the copy, because the rows just read belong to the source.
        ReleaseImageSource(loaded.source);
        if (!out->pixels) {
            PrintFailed();
            return ERR_MEM;
        }
    }
    PrintDone();
    return 0;
}

int32_t LoadBrushPicture(vmstateinfo *vm, const qvidinfo *id, entrypictureinfo *out) {
    brushinfo *b = nullptr;
    if (int32_t error = FindBrush(vm, id, &b, 0)) return error;
    out->width = b->width, out->height = b->height;
    out->transparent = b->mask || b->alpha ? 1 : 0;
    if (b->kind == BRUSHKIND_VECTOR && b->source) {
        // The brush keeps its own reference; this second one belongs to the entry and lets the
        // picture outlive the brush.
        RetainImageSource(b->source);
        out->source = b->source;
        return 0;
    }
    if (!b->bitmap) {
        // Made before the first display: the decoded picture, its alpha plane or else opaque.
        if (!b->source) return ERR_WRONGUSAGE;
        const uint32_t *pixels = nullptr;
        bitmapinfo *alpha = nullptr;
        if (int32_t error =
                CropARGBPixels(GetImageSourcePixels(b->source), b->alpha, b->cropx, b->cropy, b->cropwidth,
                               b->cropheight, b->rowlength, b->height, &pixels, &alpha))
            return error;
        // The pointer tells whether a new cropped copy was made or the source's own pixels came
        // back; it decides both the row length below and whether the pixels are freed.
        const bool cropped = pixels != GetImageSourcePixels(b->source);
        out->width = b->cropwidth, out->height = b->cropheight;
        out->transparent = alpha ? 1 : 0;
        // A cropped copy has packed rows: for a crop 40 wide out of rows of 100, the step is 40,
        // otherwise it stays b->rowlength.
        out->pixels =
            MergeAlphaPlane(pixels, cropped ? b->cropwidth : b->rowlength, alpha, out->width, out->height);
        if (cropped) FreeMemory(const_cast<uint32_t *>(pixels));
        // An alpha plane that still is the brush's own must not be freed.
        if (alpha != b->alpha) FreeAlphaBitMap(alpha);
        return out->pixels ? 0 : ERR_MEM;
    }
    out->pixels = ExportBitMapARGB(b->bitmap, 0, 0, b->width, b->height, b->mask, b->alpha, -1, 1, 0);
    return out->pixels ? 0 : ERR_MEM;
}

// The normal picture against the list: vector entries stand alone, sizes are not used twice.
int32_t CheckNormalPicture(const iconentryinfo *list, const entrypictureinfo &p) {
    // On an empty list nothing is compared, so a first entry may be a vector picture. Beside a 32
    // x 32 entry another 32 x 32 is refused, while 32 x 48 passes.
    for (const iconentryinfo *e = list; e; e = e->next) {
        if (p.source || e->source) return ERR_ICONVECTOR;
        if (e->width == p.width && e->height == p.height) return ERR_ICONSIZE;
    }
    return 0;
}

// Reads "image" (selected 0) or "selimage" (1); *found 0 when the field is missing.
int32_t ReadPicture(vmstateinfo *vm, int t, int32_t type, int selected, const char *loader,
                    const char *adapter, entrypictureinfo *out, int *found) {
    const char *key = selected ? "selimage" : "image";
    // The table readers raise on a wrong type and answer whether the field was there.
    *found = PushTableField(vm, t, key);
    if (!*found) return 0;
    // The push served just to see whether the field is there; the typed readers below fetch it
    // again by key.
    SetStackTop(vm, -2);
    if (type == ENTRY_FILE) {
        char *name = nullptr;
        if (!GetTableFieldStringCopy(vm, t, key, 1, nullptr, &name, nullptr, nullptr)) return ERR_MEM;
        int32_t error = LoadFilePicture(name, loader, adapter, out);
        FreeMemory(name);
        return error;
    }
    qvidinfo id{};
    GetTableFieldID(vm, t, key, &id, nullptr);
    return LoadBrushPicture(vm, &id, out);
}

int32_t ReadEntryPictures(vmstateinfo *vm, int t, int32_t type, const iconentryinfo *list,
                          iconentryinfo *entry) {
    char loader[256] = "", adapter[256] = "";
    if (type == ENTRY_FILE) {
        GetTableFieldString(vm, t, "loader", loader, sizeof loader, nullptr);
        GetTableFieldString(vm, t, "adapter", adapter, sizeof adapter, nullptr);
    }
    entrypictureinfo normal, selected;
    int found = 0;
    if (int32_t error = ReadPicture(vm, t, type, 0, loader, adapter, &normal, &found)) return error;
    if (!found) {
        SetErrorString("Image");
        return ERR_MISSINGFIELD;
    }
    if (int32_t error = CheckNormalPicture(list, normal)) {
        // The entry does not own the picture yet, so the caller's cleanup would miss it.
        FreePicture(&normal);
        return error;
    }
    // The entry takes over the normal picture before the selected one is read, because that read
    // may raise; the caller's iconentrylist then frees both entry and picture.
    entry->width = normal.width, entry->height = normal.height, entry->transparent = normal.transparent;
    entry->pixels = normal.pixels, entry->source = normal.source;
    // A vector entry is the standard one whatever the table says.
    if (entry->source) entry->standard = 1;
    if (int32_t error = ReadPicture(vm, t, type, 1, loader, adapter, &selected, &found)) return error;
    if (!found) return 0;
    // The selected picture must match in size, in transparency and in being vector or pixels: a 32
    // x 32 image with alpha and a 32 x 32 selimage without it give ERR_ICONPARMS.
    if (selected.width != normal.width || selected.height != normal.height ||
        selected.transparent != normal.transparent ||
        (selected.source != nullptr) != (normal.source != nullptr)) {
        FreePicture(&selected);
        return ERR_ICONPARMS;
    }
    entry->selected = selected.pixels, entry->selsource = selected.source;
    return 0;
}

// Inserts before the first entry of greater width; the 1-based position.
int32_t InsertEntry(iconentryinfo **list, iconentryinfo *entry) {
    // With widths 16, 32 and 64, a new 32 passes the first two and lands at position 3; the 64
    // moves to 4. Positions a script noted earlier may thus shift.
    int32_t position = 1;
    iconentryinfo **at = list;
    while (*at && (*at)->width <= entry->width) {
        at = &(*at)->next;
        position++;
    }
    entry->next = *at;
    *at = entry;
    return position;
}

}  // namespace

namespace {

// The list is indexed by id beside it (kernel/objects.h), so that making, finding and freeing an icon
// costs the same with many icons as with few.
void **IconListKey() {
    // This address is the key of the index, so adding, unlinking and dropping must all name the
    // same variable.
    return reinterpret_cast<void **>(&IconList);
}

}  // namespace

int32_t AppendIcon(iconinfo *icon) {
    AppendIndexedObject(&IconList, icon);
    return 0;
}

int32_t FindIcon(const qvidinfo *id, iconinfo **icon) {
    *icon = static_cast<iconinfo *>(FindObject(ICON, id));
    if (*icon) return 0;
    // An automatic id has no number worth reporting, so the error number is set for numeric ids
    // alone.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDICON;
}

void FreeIconEntry(iconentryinfo *entry) {
    if (!entry) return;
    // Gives back one reference per picture. The entry must already be out of its list, since
    // nothing is unlinked here.
    if (entry->source) ReleaseImageSource(entry->source);
    if (entry->selsource) ReleaseImageSource(entry->selsource);
    FreeMemory(entry->pixels);
    FreeMemory(entry->selected);
    FreeMemory(entry);
}

void FreeIconEntries(iconentryinfo *entries) {
    while (entries) {
        iconentryinfo *next = entries->next;
        FreeIconEntry(entries);
        entries = next;
    }
}

int32_t DeleteIcon(vmstateinfo *vm, const qvidinfo *id) {
    iconinfo *icon = nullptr;
    if (int32_t error = FindIcon(id, &icon)) return error;
    // Tested before the unlinking, so a refused call leaves the icon untouched.
    if (IsObjectHeld(vm, icon)) return ERR_LOCKEDOBJ;
    UnlinkIndexedObject(IconListKey(), icon);
    FreeIconEntries(icon->entries);
    FreeObjectDataList(vm, icon->header.data);
    FreeMemory(icon);
    return 0;
}

void FreeAllIcons(vmstateinfo *vm) {
    // Holds are not asked for here, unlike in DeleteIcon. The loop ends because unlinking the head
    // moves IconList on.
    while (IconList) {
        iconinfo *icon = IconList;
        UnlinkIndexedObject(IconListKey(), icon);
        FreeIconEntries(icon->entries);
        FreeObjectDataList(vm, icon->header.data);
        FreeMemory(icon);
    }
    DropObjectIndex(IconListKey());
}

int32_t CountIconEntries(const iconentryinfo *entries) {
    int32_t count = 0;
    for (; entries; entries = entries->next)
        count++;
    return count;
}

iconentryinfo *GetIconEntry(iconentryinfo *entries, int32_t index) {
    if (index < 1) return nullptr;
    for (int32_t i = 1; entries; entries = entries->next, i++)
        if (i == index) return entries;
    return nullptr;
}

int32_t ReadIconEntry(vmstateinfo *vm, int t, iconentryinfo **list, int32_t *position) {
    int32_t type = ENTRY_BRUSH, standard = 0;
    GetTableFieldInt(vm, t, "type", &type, nullptr);
    GetTableFieldInt(vm, t, "standard", &standard, nullptr);
    // Refused before a picture is loaded. A vector entry sets its mark later, but
    // CheckNormalPicture admits it to an empty list alone.
    if (standard)
        for (const iconentryinfo *e = *list; e; e = e->next)
            if (e->standard) return ERR_ICONSTANDARD;
    if (type != ENTRY_FILE && type != ENTRY_BRUSH) return ERR_WRONGUSAGE;
    // A wrong field type raises: the entry goes with the unwinding.
    iconentrylist entry{static_cast<iconentryinfo *>(AllocateMemory(sizeof(iconentryinfo), 1))};
    if (!entry.head) return ERR_MEM;
    entry.head->standard = standard ? 1 : 0;
    if (int32_t error = ReadEntryPictures(vm, t, type, *list, entry.head)) return error;
    // Linking comes last, after the steps that can fail, which is what leaves the list unchanged
    // on error.
    int32_t at = InsertEntry(list, entry.release());
    if (position) *position = at;
    return 0;
}

int32_t LoadIconFile(const char *name, const char *loaders, const char *adapters, iconentryinfo **out) {
    *out = nullptr;
    loadedimageinfo loaded{};
    if (int32_t error = LoadImageSource(name, loaders, adapters, nullptr, -1, 0, 0, 0, 0, 0, 0, 0, &loaded))
        return error;
    int32_t error =
        ParseIconPixels(loaded.pixels, loaded.width, loaded.height, loaded.rowlength, loaded.hasalpha, out);
    ReleaseImageSource(loaded.source);
    // The parser does not know the file name, so it is added here for its format error.
    if (error == ERR_LOADICON) SetErrorString(name);
    return error;
}

int32_t WriteIconFile(const iconentryinfo *entries, const char *name) {
    // At least 3 wide for the signature and header words. A 16 x 16 entry with a selected picture
    // and a plain 24 x 24 one give width 32 and height 1 + 17 + 25 = 43.
    int64_t width = 3, height = 1;
    for (const iconentryinfo *e = entries; e; e = e->next) {
        if (e->source || e->selsource) return ERR_WRONGUSAGE;
        const int64_t span = e->selected ? 2 * int64_t(e->width) : e->width;
        if (span > width) width = span;
        height += 1 + int64_t(e->height);
    }
    if (width * height > (int64_t(1) << 31) / 4) return ERR_MEM;
    auto *buffer = static_cast<uint32_t *>(AllocateMemory(size_t(width * height) * 4, 1));
    if (!buffer) return ERR_MEM;
    for (int i = 0; i < 3; i++)
        buffer[i] = IconFileSignature[i];
    int64_t y = 1;
    for (const iconentryinfo *e = entries; e; e = e->next) {
        uint32_t *header = buffer + y * width;
        header[0] = uint32_t(e->width), header[1] = uint32_t(e->height);
        header[2] = (e->selected ? ICONFILE_SELECTED : 0) | (e->transparent ? ICONFILE_TRANSPARENT : 0) |
                    (e->standard ? ICONFILE_STANDARD : 0);
        for (int32_t row = 0; row < e->height; row++) {
            uint32_t *to = header + (row + 1) * width;
            const size_t from = size_t(row) * size_t(e->width);
            std::memcpy(to, e->pixels + from, size_t(e->width) * 4);
            // The selected picture goes directly right of the normal one, where ParseIconPixels
            // looks for it.
            if (e->selected) std::memcpy(to + e->width, e->selected + from, size_t(e->width) * 4);
        }
        y += 1 + e->height;
    }
    pngwriteinfo job{};
    job.filename = name;
    job.pixels = buffer;
    job.stride = int32_t(width * 4);
    job.width = int32_t(width), job.height = int32_t(height);
    // Alpha is written even for opaque pictures: the header words use the full 32 bits of a pixel,
    // and ParseIconPixels refuses a picture without alpha.
    job.alpha = 1;
    int32_t error = WritePNG(&job);
    FreeMemory(buffer);
    return error;
}

}  // namespace qv
