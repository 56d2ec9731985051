// Result triples and hardware sources of the image operations.
#include "graphics/transform/hardware.h"

#include <initializer_list>
#include <utility>

#include "kernel/errorcodes.h"

namespace qv {

tripleinfo::~tripleinfo() {
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
}

void tripleinfo::HandOut(bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha) {
    // The exchange leaves NULL in the holder, so the destructor frees only what was not handed
    // out.
    if (outbitmap) *outbitmap = std::exchange(bitmap, nullptr);
    if (outmask) *outmask = std::exchange(mask, nullptr);
    if (outalpha) *outalpha = std::exchange(alpha, nullptr);
}

void ClearOuts(bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha) {
    if (outbitmap) *outbitmap = nullptr;
    if (outmask) *outmask = nullptr;
    if (outalpha) *outalpha = nullptr;
}

bool HeldByAdapter(const bitmapinfo *bitmap) {
    return bitmap && QueryBitMapAttr(bitmap, BMATTR_HARDWARE) &&
           !QueryBitMapAttr(bitmap, BMATTR_SOFTWAREHARDWARE);
}

int32_t RequestVideoBitmap(int32_t width, int32_t height, int32_t flags,
                           const videobitmaprequestinfo *request, bitmapinfo **made) {
    *made = AllocPixelBitMap(width, height, flags | BMF_VIDEO, request);
    if (*made) return 0;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    // Having no adapter at all also counts as ERR_BITMAP, since nothing then asks for the software
    // path.
    return adapter && (adapter->flags & ADAPTERF_SOFTWAREFALLBACK) ? 0 : ERR_BITMAP;
}

readbackinfo::~readbackinfo() {
    FreePixelBitMap(bitmap);
    FreeAlphaBitMap(alpha);
}

// The caller's pointers change only after the read has succeeded; on an error they stay as they
// were and copy frees whatever it received.
int32_t ReadBackSource(bitmapinfo **bitmap, bitmapinfo **alpha, readbackinfo *copy) {
    if (!HeldByAdapter(*bitmap)) return 0;
    bitmapinfo *video = *bitmap;
    copy->bitmap = AllocPixelBitMap(video->width, video->height, 0, nullptr);
    if (!copy->bitmap) return ERR_BITMAP;
    if (int32_t error =
            ReadAdapterVideoPixels(video, copy->bitmap, video->width, video->height, &copy->alpha))
        return error;
    *bitmap = copy->bitmap;
    // The caller's own alpha stays in use unless the adapter reported one. Both replacements
    // belong to copy, which must therefore outlive their use.
    if (copy->alpha) *alpha = copy->alpha;
    return 0;
}

bool RectInside(int32_t x, int32_t y, int32_t width, int32_t height, int32_t outerwidth,
                int32_t outerheight) {
    // Comparing x with the room left avoids the overflow x + width could cause: in a picture 100
    // wide, a rectangle 30 wide may start at 70 at most.
    return width > 0 && height > 0 && x >= 0 && y >= 0 && x <= outerwidth - width &&
           y <= outerheight - height;
}

bool TripleCovers(const bitmapinfo *bitmap, const bitmapinfo *mask, const bitmapinfo *alpha, int32_t x,
                  int32_t y, int32_t width, int32_t height) {
    // NULL objects are skipped, so with all three absent the answer is true, even for an empty
    // rectangle.
    for (const bitmapinfo *b : {bitmap, mask, alpha})
        if (b && !RectInside(x, y, width, height, b->width, b->height)) return false;
    return true;
}

}  // namespace qv
