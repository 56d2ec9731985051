/*
 * Keeps a linked list of decoded pictures under their file names, so that a later load can share
 * the pixels instead of decoding again. Pixels are shared by counting references on the image
 * source, while alpha bitmaps are copied both on the way in and on the way out, so neither side
 * can change the other's. Entries stay until FreeImageCache empties the list.
 */
#include "graphics/loaders/imagecache.h"

#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

struct imagecacheinfo {
    imagecacheinfo *next;
    char name[1024];
    int32_t width, height, flags, value;
    imagesourceinfo *source;  // one reference held
    bitmapinfo *alpha;        // a copy, or NULL
};

// Creation order.
imagecacheinfo *ImageCacheList = nullptr;

}  // namespace

int FindImageCacheEntry(const char *name, int32_t wantalpha, int32_t *width, int32_t *height, int32_t *flags,
                        imagesourceinfo **source, bitmapinfo **alpha, int32_t *value) {
    imagecacheinfo *entry = ImageCacheList;
    // Exact names: files whose names differ only in case are different pictures on this file system.
    while (entry && std::strcmp(entry->name, name) != 0)
        entry = entry->next;
    if (!entry) return ERR_CACHEERROR;
    // The alpha copy is made before the retain, so a failure here returns with no reference taken.
    if (wantalpha) {
        if (!entry->alpha) return ERR_CACHEERROR;
        *alpha = CopyAlphaBitMap(entry->alpha, entry->width, entry->height);
        if (!*alpha) return ERR_MEM;
    }
    RetainImageSource(entry->source);
    *source = entry->source;
    *width = entry->width;
    *height = entry->height;
    *flags = entry->flags;
    *value = entry->value;
    return 0;
}

int AddImageCacheEntry(const char *name, int32_t width, int32_t height, int32_t flags,
                       imagesourceinfo *source, const bitmapinfo *alpha, int32_t value) {
    auto *entry = static_cast<imagecacheinfo *>(AllocateMemory(sizeof(imagecacheinfo), 1));
    if (!entry) return ERR_MEM;
    if (alpha && !(entry->alpha = CopyAlphaBitMap(alpha, width, height))) {
        FreeMemory(entry);
        return ERR_MEM;
    }
    CopyString(entry->name, sizeof entry->name, name);
    entry->width = width;
    entry->height = height;
    entry->flags = flags;
    entry->value = value;
    entry->source = source;
    RetainImageSource(source);
    // Appending at the tail means that of two entries with the same name the older one is found.
    imagecacheinfo **link = &ImageCacheList;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return 0;
}

void FreeImageCache() {
    while (imagecacheinfo *entry = ImageCacheList) {
        // The head moves on before the entry is freed; the loop ends with an empty list that can
        // be filled again.
        ImageCacheList = entry->next;
        ReleaseImageSource(entry->source);
        FreeAlphaBitMap(entry->alpha);
        FreeMemory(entry);
    }
}

}  // namespace qv
