// What the image operations share: the triple of results they hand out, and the steps around hardware
// (video) sources.
#pragma once
#include <cstdint>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"

namespace qv {

// Objects made by an operation: freed with the holder unless handed out.
struct tripleinfo {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    tripleinfo() = default;
    tripleinfo(const tripleinfo &) = delete;
    tripleinfo &operator=(const tripleinfo &) = delete;
    ~tripleinfo();
    // Reports each object through its out-pointer; one whose out-pointer is NULL is freed, since nobody
    // could ever free it.
    void HandOut(bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha);
};

// Sets each non-NULL out-pointer to NULL.
void ClearOuts(bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha);

// A video bitmap whose pixels live with the display adapter (not kept in software).
bool HeldByAdapter(const bitmapinfo *bitmap);

// A new video bitmap made by the adapter. 0 with *made set; 0 with *made NULL when the adapter failed and
// asks for the software path; ERR_BITMAP when it failed without that.
int32_t RequestVideoBitmap(int32_t width, int32_t height, int32_t flags,
                           const videobitmaprequestinfo *request, bitmapinfo **made);

// A software copy of a hardware source and the alpha plane the adapter reported; freed with the holder.
struct readbackinfo {
    bitmapinfo *bitmap = nullptr, *alpha = nullptr;
    readbackinfo() = default;
    readbackinfo(const readbackinfo &) = delete;
    readbackinfo &operator=(const readbackinfo &) = delete;
    ~readbackinfo();
};

// When *bitmap is held by the adapter, its whole picture is read into copy and *bitmap points at the copy,
// *alpha at the read alpha plane when the adapter reported one. 0 or the code of ReadAdapterVideoPixels,
// ERR_BITMAP when the copy cannot be allocated.
int32_t ReadBackSource(bitmapinfo **bitmap, bitmapinfo **alpha, readbackinfo *copy);

// Whether the rectangle is non-empty and lies inside a width x height picture.
bool RectInside(int32_t x, int32_t y, int32_t width, int32_t height, int32_t outerwidth, int32_t outerheight);
// Whether the rectangle lies inside each of the objects that are there.
bool TripleCovers(const bitmapinfo *bitmap, const bitmapinfo *mask, const bitmapinfo *alpha, int32_t x,
                  int32_t y, int32_t width, int32_t height);

}  // namespace qv
