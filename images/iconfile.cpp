/*
 * Turns the decoded pixels of an icon file into a linked list of entries. ParseIconPixels checks
 * the signature, then steps from header row to header row, tests each size against the picture and
 * has CopyIconRows copy the pictures. The entries own their copies, so the caller may release the
 * decoded picture afterwards. On failure FreeParsed drops what was built so far.
 */
#include "images/iconfile.h"

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

// ParseIconPixels compares with these words and WriteIconFile writes them, so a change makes icon
// files saved earlier unreadable.
const uint32_t IconFileSignature[3] = {0x00515541, 0x00525645, 0x004C4C45};

namespace {

// Entries made here hold pixels only.
void FreeParsed(iconentryinfo *entries) {
    while (entries) {
        iconentryinfo *next = entries->next;
        FreeMemory(entries->pixels);
        FreeMemory(entries->selected);
        FreeMemory(entries);
        entries = next;
    }
}

}  // namespace

uint32_t *CopyIconRows(const uint32_t *pixels, int64_t rowlength, int32_t width, int32_t height,
                       bool opaque) {
    const uint64_t count = uint64_t(width) * uint64_t(height);
    // The limit is 536870912 pixels, or 2 GiB: 32768 x 16384 just passes, one row more does not.
    if (width < 1 || height < 1 || count > (uint64_t(1) << 31) / 4) return nullptr;
    auto *copy = static_cast<uint32_t *>(AllocateMemory(size_t(count) * 4, 0));
    if (!copy) return nullptr;
    for (int32_t y = 0; y < height; y++) {
        // Source rows may be longer than the copy's: with rowlength 50 and width 16, row 2 is read
        // from pixel 100 and written to pixel 32.
        const uint32_t *from = pixels + y * rowlength;
        uint32_t *to = copy + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++)
            to[x] = opaque ? from[x] | 0xFF000000 : from[x];
    }
    return copy;
}

int32_t ParseIconPixels(const uint32_t *pixels, int64_t width, int64_t height, int64_t rowlength,
                        int32_t hasalpha, iconentryinfo **out) {
    *out = nullptr;
    // The width test stands first because the signature, and later each header, reads three pixels
    // of a row.
    if (width < 3 || height < 1 || !hasalpha || pixels[0] != IconFileSignature[0] ||
        pixels[1] != IconFileSignature[1] || pixels[2] != IconFileSignature[2])
        return ERR_LOADICON;
    iconentryinfo *entries = nullptr, **tail = &entries;
    int64_t y = 1, previous = 0;
    bool standard = false;
    while (y < height) {
        const uint32_t *header = pixels + y * rowlength;
        // Every test in 64 bits; sizes below 1 would let an entry "fit" rows that are not there.
        const int64_t w = int32_t(header[0]), h = int32_t(header[1]);
        const uint32_t flags = header[2];
        const int64_t span = flags & ICONFILE_SELECTED ? 2 * w : w;
        // Widths must grow strictly, which keeps the list sorted. A 16 x 16 entry at row 1 needs
        // 18 rows; a 32 x 32 one then starts at row 18 and needs 51.
        if (w < 1 || h < 1 || y + 1 + h > height || span > width || w <= previous) {
            FreeParsed(entries);
            return ERR_LOADICON;
        }
        auto *entry = static_cast<iconentryinfo *>(AllocateMemory(sizeof(iconentryinfo), 1));
        *tail = entry;
        if (!entry) {
            FreeParsed(entries);
            return ERR_MEM;
        }
        // The entry is linked before its pixels are copied, so FreeParsed reaches it when a copy
        // fails.
        tail = &entry->next;
        const uint32_t *rows = header + rowlength;
        entry->width = int32_t(w), entry->height = int32_t(h);
        entry->pixels = CopyIconRows(rows, rowlength, entry->width, entry->height, false);
        if (flags & ICONFILE_SELECTED)
            entry->selected = CopyIconRows(rows + w, rowlength, entry->width, entry->height, false);
        if (!entry->pixels || ((flags & ICONFILE_SELECTED) && !entry->selected)) {
            FreeParsed(entries);
            return ERR_MEM;
        }
        entry->transparent = flags & ICONFILE_TRANSPARENT ? 1 : 0;
        // One standard entry per icon, whatever the file says.
        entry->standard = (flags & ICONFILE_STANDARD) && !standard ? 1 : 0;
        standard = standard || entry->standard;
        previous = w;
        y += 1 + h;
    }
    *out = entries;
    return 0;
}

}  // namespace qv
