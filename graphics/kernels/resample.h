// Scaling a rectangle of pixels, with its 1-bit mask or 8-bit alpha plane, to a new size by nearest
// neighbour or bilinear interpolation. The caller locks the buffers and allocates the target and the
// index tables; the kernel never allocates or fails. Out-of-range samples are clamped to the source edges.
#pragma once
#include <cstdint>

namespace qv {

// Four bytes in the order red, green, blue, alpha.
struct pixelbytes {
    uint8_t c[4];
};

// Formats 0-7 widen each channel so that its top bit is bit 7 (alpha 0); formats 10-13 give their four
// bytes. Other formats give zeros.
pixelbytes UnpackPixel(const void *pixel, int32_t format);
// The inverse: 16-bit formats keep the top 5 or 6 bits of each channel, 32-bit formats take all four
// bytes; other formats write nothing.
void PackPixel(void *pixel, int32_t format, pixelbytes value);

// Masks address their first pixel by a bit offset within the first row's bytes (source) or start at bit 7
// of the first byte (target). A source carries a mask or an alpha plane, not both.
struct scalejobinfo {
    const void *sourcepixels;  // NULL: only the mask and alpha plane are scaled
    void *targetpixels;
    const uint8_t *sourcemask;  // NULL: none
    uint8_t *targetmask;
    const uint8_t *sourcealpha;  // NULL: none
    uint8_t *targetalpha;
    int32_t sourcemaskbitoffset;
    int32_t sourcewidth, sourceheight;
    int32_t targetwidth, targetheight;
    int32_t sourcerowlength, targetrowlength;  // pixels
    int32_t sourcemaskbytesperrow, targetmaskbytesperrow;
    int32_t sourcealphabytesperrow, targetalphabytesperrow;
    int32_t smooth;  // 0 nearest neighbour, else bilinear
    int32_t format;  // shared by source and target
    int32_t bytesperpixel;
    // At least target width + 1 and target height + 1 entries; the smooth path overwrites them.
    int32_t *columntable, *rowtable;
};

// Nearest neighbour copies raw 2- or 4-byte pixels; bilinear interpolates formats 0-7 and 10-13 in 16.16
// fixed point and leaves other formats unwritten. A target alpha plane receives the interpolated source
// alpha (also packed into 32-bit pixels); otherwise a target mask takes the nearest source bit. Sources
// wider or taller than 32767 pixels do not fit the 16.16 tables and are scaled by nearest neighbour.
void ResamplePixels(const scalejobinfo *job);

}  // namespace qv
