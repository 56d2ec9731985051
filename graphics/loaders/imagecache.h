// The image cache: pictures that several declared objects load from the same file during start-up, so
// that each file is decoded once.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct imagesourceinfo;

// The first entry whose name equals name (case-insensitively). The source is retained once more for the
// caller; with wantalpha the entry must have an alpha copy and *alpha gets a new copy of it.
// 0, ERR_CACHEERROR or ERR_MEM.
int FindImageCacheEntry(const char *name, int32_t wantalpha, int32_t *width, int32_t *height, int32_t *flags,
                        imagesourceinfo **source, bitmapinfo **alpha, int32_t *value);
// Appends an entry that retains source and copies alpha (may be NULL); names are cut to 1023 bytes.
// 0 or ERR_MEM (nothing added).
int AddImageCacheEntry(const char *name, int32_t width, int32_t height, int32_t flags,
                       imagesourceinfo *source, const bitmapinfo *alpha, int32_t value);
// Releases every entry's source and frees its alpha copy.
void FreeImageCache();

}  // namespace qv
