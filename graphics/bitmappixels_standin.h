// stand-in (kernel/standins.h): the two services that move 32-bit ARGB pixels (0xAARRGGBB) between arrays
// and video or software bitmaps for the graphics core, until the brush code and the plug-in host own them:
// reading a bitmap rectangle back, and making a video bitmap of the display adapter from an array.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;

// A new width x height array (FreeMemory) of the rectangle at (x, y), and whether its alpha bytes mean
// something (the bitmap's transparency attribute). 32-bit formats keep their alpha byte; 16- and 24-bit
// formats read opaque. 0, ERR_MEM, ERR_WRONGUSAGE (the rectangle leaves the bitmap), ERR_LOCKBMAP, or
// ERR_READVIDEOPIXELS for a video bitmap of the adapter (no adapter operation reads them back yet).
int ReadBitmapPixels(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t *hasalpha, uint32_t **pixels);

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
