// Video bitmaps of the display adapter made from arrays of 32-bit pixels (0xAARRGGBB), with a colour key or
// an alpha plane merged into their alpha bytes.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;

// Flags of CreateVideoBitMapFromPixels: any of bits 0-2 hands the pixels over as they are, bit 0 saying
// that their alpha bytes count.
enum : int32_t { VIDEOPIX_ALPHA = 1, VIDEOPIX_ASIS = 7 };

// A video bitmap of the adapter for the display (may be NULL) holding the pixels (rows pixelsperrow apart)
// with the transparency merged into their alpha bytes: an alpha plane's bytes (*alphaplane, may be NULL;
// the plane is freed and *alphaplane cleared once the video bitmap holds it), else the colour key's pixels
// (0xRRGGBB) at alpha 0 and the rest at 255, else (key -1) all at 255. 0 with *bitmap set; 0 with *fallback
// set and no bitmap when the adapter failed but allows a software bitmap instead (ADAPTERF_SOFTWAREFALLBACK),
// or offers no video bitmaps at all; ERR_MEM; ERR_WRONGUSAGE for a plane smaller than the picture;
// ERR_LOCKBMAP; ERR_BITMAP when the adapter failed without a fallback.
int CreateVideoBitMapFromPixels(const uint32_t *pixels, int32_t colourkey, int32_t width, int32_t height,
                                int32_t pixelsperrow, int32_t flags, displayarrayinfo *display,
                                bitmapinfo **bitmap, bitmapinfo **alphaplane, int32_t *fallback);

}  // namespace qv
