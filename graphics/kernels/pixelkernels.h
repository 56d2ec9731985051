// In-place kernels of the brush filters and the colour-key mask builder: masks from a colour key, colour
// replacement, grey, invert and flip. The caller has clipped the rectangle and locked the buffers; these
// kernels never clip, allocate or fail, and a width or height of 0 or less changes nothing. Strides count
// pixels, planes bytes per row; masks hold the leftmost pixel in the most significant bit.
//
// 32-bit kernels read colours in the format's channel order (codes other than 11-13 as format 10) and write
// the fourth byte as 0; 16-bit kernels work on RGB565 fields (codes other than 0-7 as format 4).
#pragma once
#include <cstdint>

namespace qv {

// Mask bit clear where (pixel AND comparemask) equals the key, set elsewhere. The bytes covering the width
// are written whole, so the bits beyond the width in the last of them are cleared.
void MaskFromColorKey(const uint32_t *pixels, uint8_t *mask, int32_t width, int32_t height,
                      int32_t maskbytesperrow, uint32_t key, int32_t stride, uint32_t comparemask);
// The same on 16-bit pixels against the low 16 bits of the key.
void MaskFromColorKey16(const uint16_t *pixels, uint8_t *mask, int32_t width, int32_t height,
                        int32_t maskbytesperrow, uint32_t key, int32_t stride);

// pairs holds {from, to} pairs ended by a from of -1. For each pixel the pairs are tried in order on the
// running value: where (value AND comparemask) equals from, the whole word becomes to, and later pairs see
// the new value.
void ReplaceColors32(int32_t width, int32_t height, const int32_t *pairs, uint32_t *pixels, int32_t stride,
                     uint32_t comparemask);
// The same with plain compares against the low 16 bits of from; the pixel takes the low 16 bits of to.
void ReplaceColors16(int32_t width, int32_t height, const int32_t *pairs, uint16_t *pixels, int32_t stride);

// Grey of luminance y = 0.114 B + (0.587 G + 0.299 R), in double precision and truncated; with
// blackandwhite, 0 for y <= 128 and 255 above. 16-bit channels are widened by shifting (no bit replication)
// and the grey is cut back to 5, 6 and 5 bits.
void GrayscalePixels32(uint32_t *pixels, int32_t width, int32_t height, int32_t format, int32_t stride,
                       int32_t blackandwhite);
void GrayscalePixels16(uint16_t *pixels, int32_t width, int32_t height, int32_t format, int32_t stride,
                       int32_t blackandwhite);

// Every pixel word NOT-ed, the fourth byte of 32-bit pixels included.
void InvertPixels32(uint32_t *pixels, int32_t width, int32_t height, int32_t stride);
void InvertPixels16(uint16_t *pixels, int32_t width, int32_t height, int32_t stride);
// Every byte of rows x bytesperrow NOT-ed: masks including their padding bits, alpha planes.
void InvertPlaneBytes(uint8_t *plane, int32_t rows, int32_t bytesperrow);

// A picture with its optional mask and alpha plane, mirrored in place.
struct flipjobinfo {
    void *pixels;  // NULL: only the mask and the alpha plane are flipped
    int32_t width, height;
    int32_t stride;
    uint8_t *mask;  // NULL: none
    int32_t maskbytesperrow;
    uint8_t *alpha;  // NULL: none
    int32_t alphabytesperrow;
    int32_t horizontal;     // non-zero: each row left to right; else rows top to bottom
    int32_t bytesperpixel;  // 2 or 4; other sizes leave the pixels
};

// Horizontal: pixel, mask bit and alpha byte x trade places with width - 1 - x in every row; mask bits
// beyond the width stay. Vertical: rows y and height - 1 - y trade places (pixels over the width, mask and
// alpha rows over their bytes per row).
void FlipPixels(const flipjobinfo *job);

}  // namespace qv
