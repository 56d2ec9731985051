// Turning a picture with its mask and alpha plane by 90 degrees. Never allocates or fails.
#pragma once
#include <cstdint>

namespace qv {

// The source pointers point at the first row of the source rectangle: pixels and alpha at its first
// column, the mask at the start of the row with maskbitoffset locating the first column. Target masks are
// only ORed into, so the caller hands over a cleared one. Row lengths are in pixels, the rest in bytes.
struct quarterturninfo {
    const void *sourcepixels;
    void *targetpixels;
    const uint8_t *sourcemask;  // NULL: no mask
    uint8_t *targetmask;
    const uint8_t *sourcealpha;  // NULL: no alpha plane
    uint8_t *targetalpha;
    int32_t maskbitoffset;
    int32_t sourcewidth, sourceheight;
    int32_t sourcerowlength;
    int32_t targetwidth, targetheight;  // the source height and width
    int32_t targetrowlength;
    int32_t sourcemaskbytesperrow, targetmaskbytesperrow;
    int32_t sourcealphabytesperrow, targetalphabytesperrow;
    int32_t bytesperpixel;  // 2 or 4; other sizes turn no pixels
    int32_t direction;      // 1 counter-clockwise, 2 clockwise on screen; others do nothing
};

// Direction 1: target (j, i) = source (W - 1 - i, j); direction 2: target (j, i) = source (i, H - 1 - j),
// (column, row) with W x H the source size.
void RotateQuarter(const quarterturninfo *job);

}  // namespace qv
