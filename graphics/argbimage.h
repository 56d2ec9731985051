// Bitmaps with their masks and alpha channels to and from arrays of 32-bit pixels 0xAARRGGBB (alpha 255
// opaque), the form in which pictures travel to savers, plug-ins, the clipboard and snapshots.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;

// A new width x height array (AllocateMemory, not cleared) of the rectangle, or NULL. Formats 10 and 11
// keep their alpha bytes; every other format reads alpha 0.
uint32_t *ReadBitMapARGB(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t lockflags);
// ReadBitMapARGB, then the transparency folded into the alpha bytes: with a mask and (colour != -1 or
// masktoalpha) masked-out pixels become the colour, or with masktoalpha alpha 0 and the rest 255; with an
// alpha channel its values, and with colour != -1 pixels of alpha 0 take its red, green and blue; with
// neither alpha 255. NULL when out of memory or a lock fails.
uint32_t *ExportBitMapARGB(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                           bitmapinfo *mask, bitmapinfo *alpha, int32_t colour, int32_t masktoalpha,
                           int32_t lockflags);
// The rectangle of stride-byte rows converted into the target's pixel format at (tx, ty); only format 10
// keeps the alpha byte. Depths other than 16 and 32 bits are left untouched.
void WriteARGBToBitMap(const uint32_t *pixels, int32_t sx, int32_t sy, int32_t stride, bitmapinfo *target,
                       int32_t tx, int32_t ty, int32_t width, int32_t height);
// Flags of CreateBitMapFromARGB.
enum : int32_t { ARGBF_ALPHA = 8 };
// A pixel bitmap of the pixels, a mask for a transparent colour (0xRRGGBB, -1 none: pixels of that colour
// become invisible) and, with ARGBF_ALPHA, an alpha channel of the alpha bytes. 0, ERR_BITMAP,
// ERR_ALLOCMASK or ERR_ALLOCALPHA (nothing left allocated).
int CreateBitMapFromARGB(const uint32_t *pixels, int32_t transparent, int32_t width, int32_t height,
                         int32_t stride, int32_t flags, bitmapinfo **bitmap, bitmapinfo **mask,
                         bitmapinfo **alpha);

}  // namespace qv
