// Per-frame pixel kernels of the transition effects and the matching brush distortions: mixing two
// pictures by a level, pixelating, building a mask from a threshold map, and copying displaced lines for
// wave effects. 32-bit kernels work on 0xRRGGBB colours (codes other than 11-13 as format 10) and write
// the fourth byte as 0; 16-bit kernels work on RGB565 fields. Strides are in pixels, planes in bytes per
// row; masks hold the leftmost pixel in the most significant bit. No allocation, no failure.
#pragma once
#include <cstdint>

namespace qv {

struct mixjobinfo {
    const void *picture;
    void *target;
    const uint8_t *mask;  // NULL: mix everywhere
    int32_t maskxoffset;  // bit of column 0 within a mask row
};

// Per channel target = p + (((t - p) x (255 - level)) >> 8), p the picture and t the target, only where the
// mask bit is set; level 255 gives the picture's colours.
void MixPixels32(const mixjobinfo *job, int32_t width, int32_t height, int32_t level, int32_t format,
                 int32_t picturestride, int32_t targetstride, int32_t maskbytesperrow);
// MixPixels32 writing into output (rows outputstride pixels apart, apart from both pictures) instead of
// the target: the pixels a copy of the target into output followed by MixPixels32 there would give.
void MixPixelsInto32(const mixjobinfo *job, void *output, int32_t outputstride, int32_t width, int32_t height,
                     int32_t level, int32_t format, int32_t picturestride, int32_t targetstride,
                     int32_t maskbytesperrow);
// RGB565 fields: p - ((((t - p) x (level - 255)) + 255) >> 8).
void MixPixels16(const mixjobinfo *job, int32_t width, int32_t height, int32_t level, int32_t format,
                 int32_t picturestride, int32_t targetstride, int32_t maskbytesperrow);

struct pixelatejobinfo {
    const void *sourcepixels;
    void *targetpixels;
    const uint8_t *sourcemask;  // NULL: none
    uint8_t *targetmask;
    const uint8_t *sourcealpha;  // NULL: none (used only without a source mask)
    uint8_t *targetalpha;
    int32_t sourcestride, targetstride;
    int32_t sourcemaskbytesperrow, targetmaskbytesperrow;
    int32_t sourcealphabytesperrow, targetalphabytesperrow;
    int32_t width, height;
    int32_t blocksize;  // below 1 counts as 1
};

// Blocks of blocksize squared from the top left (smaller at the right and bottom) take the raw value of
// their top-left pixel. A clear top-left mask bit, or a top-left alpha of 0, makes the block invisible
// (target bits cleared or target alpha 0, pixels left); otherwise the block's bits are set or its alpha
// takes the top-left alpha.
void PixelatePixels32(const pixelatejobinfo *job);
void PixelatePixels16(const pixelatejobinfo *job);

struct thresholdjobinfo {
    const uint8_t *source;  // a mask or alpha plane of the output's kind, or NULL
    uint8_t *output;
    const uint8_t *map;  // width x height values, rows packed
    int32_t width, height;
    int32_t sourcebytesperrow, outputbytesperrow;
    int32_t outputkind;  // 0 a mask, else an alpha plane
    int32_t invert;
};

// A pixel is hidden where its map value is >= the threshold (< with invert). Masks: bit cleared where
// hidden or where the source bit is clear. Alpha: 0 where hidden, else the source value (255 without one).
void ThresholdToMask(const thresholdjobinfo *job, int32_t threshold);

// A picture with its optional mask and alpha plane, source and target of the same size.
struct pixelrunjobinfo {
    const void *sourcepixels;
    void *targetpixels;
    const uint8_t *sourcemask;  // NULL: none
    uint8_t *targetmask;
    const uint8_t *sourcealpha;  // NULL: none
    uint8_t *targetalpha;
    int32_t sourcestride, targetstride;
    int32_t sourcemaskbytesperrow, targetmaskbytesperrow;
    int32_t sourcealphabytesperrow, targetalphabytesperrow;
    int32_t width, height;
};

// Copies the width x height block at (sx, sy) to (tx, ty): with a source mask only pixels whose bit is set,
// setting their target bits and clearing the others; else with a source alpha only pixels of non-zero
// alpha, with their alpha (target alpha 0 elsewhere); else every pixel. 1 when a row was copied, else 0.
int32_t CopyPixelRun32(const pixelrunjobinfo *job, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t tx, int32_t ty);
int32_t CopyPixelRun16(const pixelrunjobinfo *job, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t tx, int32_t ty);

struct wavejobinfo {
    pixelrunjobinfo block;
    const double *offsets;  // count entries
    int32_t count;
    int32_t columns;   // non-zero: lines are columns, else rows
    int32_t position;  // the last of the count lines drawn
    int32_t depth;     // bytes per pixel, 2 or 4
    int32_t drawn;     // out: lines copied
    int32_t first;     // out: the first target line copied, or -100000
};

// Line position + i - count + 1 (i = 0 .. count - 1) receives line position + trunc(offset[i] / (2 pi /
// count)); lines outside the picture are skipped.
void WaveStep(wavejobinfo *job);

}  // namespace qv
