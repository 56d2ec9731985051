// Drawing a picture through an affine matrix (rotation, skew, scaling) by nearest neighbour or bilinear
// sampling. Each target row's span is computed from the inverse matrix, so no pixel outside the picture is
// visited. Never allocates or fails.
#pragma once
#include <cstdint>

namespace qv {

struct transformjobinfo {
    const void *sourcepixels;
    void *targetpixels;
    const uint8_t *sourcemask;    // NULL: none
    uint8_t *targetmask;          // NULL: none
    const uint8_t *sourcealpha;   // NULL: none
    uint8_t *targetalpha;         // NULL: none
    int32_t sourcemaskbitoffset;  // bit of the first source column within a mask row
    int32_t sourcewidth, sourceheight;
    int32_t sourcerowlength;  // pixels
    int32_t targetwidth, targetheight;
    int32_t targetrowlength;  // pixels
    int32_t sourcemaskbytesperrow, targetmaskbytesperrow;
    int32_t sourcealphabytesperrow, targetalphabytesperrow;
    // m0, m1, m2, m3, tx, ty: source point (x, y) lands on (m0 x + m2 y + tx, m1 x + m3 y + ty).
    const double *matrix;
    int32_t smooth;
    int32_t format;
    int32_t bytesperpixel;  // 2 or 4
};

// Target pixels outside the transformed picture, and the target mask and alpha there, are left as they
// are. Each target pixel is sampled where its centre lands, so a flip or quarter turn maps every source pixel
// exactly once. Nearest neighbour copies the raw pixel the centre falls in; bilinear blends the four source
// pixels whose centres surround it, interpolating formats 0-7 and 10-13 (the fourth byte of
// a 32-bit pixel like the colours, or from the alpha plane when there is one) and gives masked-out
// neighbours the colour of an opaque one. With a source mask the target mask takes the nearest source bit;
// with a source alpha plane the target alpha takes the sampled alpha; with neither the target mask bits
// of the drawn pixels are set. A singular or non-finite matrix draws nothing.
void TransformPixels(const transformjobinfo *job);

}  // namespace qv
