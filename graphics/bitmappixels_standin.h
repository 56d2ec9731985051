// stand-in (kernel/standins.h): making a video bitmap of the display adapter from an array of 32-bit ARGB
// pixels (0xAARRGGBB) for the graphics core, until the plug-in host owns it.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;

// Flags of CreateVideoBitMapFromPixels: any of bits 0-2 hands the pixels over as they are, bit 0 saying
// that their alpha bytes count.
enum : int32_t { VIDEOPIX_ALPHA = 1, VIDEOPIX_ASIS = 7 };

// A video bitmap of the adapter holding the pixels (rows pixelsperrow apart) with the transparency merged
// into their alpha bytes: an alpha plane's bytes (the plane is freed and *alphaplane cleared), else the
// colour key's pixels at alpha 0 and the rest at 255, else all at 255. 0 with *bitmap set; 0 with
// *fallback set and no bitmap when the adapter allows a software bitmap instead, or when it has no video
// bitmaps at all; ERR_MEM; ERR_BITMAP when the adapter failed and allows no fallback.
int CreateVideoBitMapFromPixels(const uint32_t *pixels, int32_t colourkey, int32_t width, int32_t height,
                                int32_t pixelsperrow, int32_t flags, displayarrayinfo *display,
                                bitmapinfo **bitmap, bitmapinfo **alphaplane, int32_t *fallback);

}  // namespace qv
