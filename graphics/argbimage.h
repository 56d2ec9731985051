// Bitmaps with their masks and alpha channels to and from arrays of 32-bit pixels 0xAARRGGBB (alpha 255
// opaque), the form in which pictures travel to savers, plug-ins, the clipboard and snapshots.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;

// A new width x height array (AllocateMemory, not cleared) of the rectangle, or NULL (also when the
// rectangle leaves the bitmap). Formats 10 and 11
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
// keeps the alpha byte. Depths other than 16 and 32 bits, and rectangles that leave the target, are left
// untouched. False when the target could not be locked for writing.
bool WriteARGBToBitMap(const uint32_t *pixels, int32_t sx, int32_t sy, int32_t stride, bitmapinfo *target,
                       int32_t tx, int32_t ty, int32_t width, int32_t height);
// An alpha channel holding the alpha bytes of the array (rows stride pixels apart), or NULL.
bitmapinfo *CreateAlphaFromARGB(const uint32_t *pixels, int32_t width, int32_t height, int32_t stride);

// A new array of the whole bitmap whose alpha bytes come from the mask (255 where a bit is set, 0 where
// clear), else from the alpha channel, else 255: the pixel source of hardware bitmaps. NULL on failure.
uint32_t *ComposeARGBImage(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                           int32_t height);

// Flags of CreateBitMapFromARGB. Bits 0-2 are the kinds of transparency of a hardware bitmap: with any
// of them the pixels go to it as they are, ARGBF_PIXELALPHA saying that their alpha bytes count.
enum : int32_t {
    ARGBF_PIXELALPHA = 1,
    ARGBF_FALLBACKALPHA = 2,  // a software bitmap made after a hardware attempt gets an alpha channel
    ARGBF_ALPHA = 8,          // an alpha channel of the alpha bytes
    ARGBF_SMOOTH = 16,        // smooth hardware scaling
};

// With hardwarefirst a video bitmap of the display adapter holding the pixels with the transparency merged
// in, when the adapter makes one (no mask or alpha channel then); otherwise, or when the adapter allows a
// fallback, a pixel bitmap of the pixels, a mask for a transparent colour (0xRRGGBB, -1 none: pixels of
// that colour become invisible) and, with ARGBF_ALPHA, an alpha channel of the alpha bytes. A colour key
// together with ARGBF_ALPHA is kept in software: a video bitmap holds one kind of transparency. stride is in
// bytes. 0, ERR_MEM, ERR_BITMAP, ERR_LOCKBMAP, ERR_ALLOCMASK or ERR_ALLOCALPHA (nothing left allocated).
int CreateBitMapFromARGB(const uint32_t *pixels, int32_t transparent, int32_t width, int32_t height,
                         int32_t stride, int32_t hardwarefirst, int32_t flags, displayarrayinfo *display,
                         bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha);
// The same in software only.
inline int CreateBitMapFromARGB(const uint32_t *pixels, int32_t transparent, int32_t width, int32_t height,
                                int32_t stride, int32_t flags, bitmapinfo **bitmap, bitmapinfo **mask,
                                bitmapinfo **alpha) {
    return CreateBitMapFromARGB(pixels, transparent, width, height, stride, 0, flags, nullptr, bitmap, mask,
                                alpha);
}

}  // namespace qv
