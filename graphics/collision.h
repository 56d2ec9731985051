// Rectangle overlap and the pixel-exact collision test of two positioned images, each optionally seen
// through a clip region.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct clipregioninfo;

// 1 when the rectangles share at least one pixel, else 0: rectangles that only touch, and rectangles with
// a width or height below 1, do not overlap. Far edges are computed in 64 bits.
int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                     int32_t h2);

// 1 when the two images collide, else 0. Each image lies at (x, y) in w x h and shows its mask and alpha
// plane (either may be NULL) from (sx, sy) on. An image with planes is solid at a pixel where its mask bit
// is set (when it has a mask) and its alpha is not 0 (when it has one); an image without planes is solid
// everywhere in its rectangle. A clip region takes part only when it has a mask, which then must be set
// at the pixel. A position outside a plane or a region's rectangle is clear.
int32_t TestPixelCollision(int32_t x1, int32_t y1, int32_t w1, int32_t h1, const bitmapinfo *mask1,
                           const bitmapinfo *alpha1, int32_t sx1, int32_t sy1, int32_t x2, int32_t y2,
                           int32_t w2, int32_t h2, const bitmapinfo *mask2, const bitmapinfo *alpha2,
                           int32_t sx2, int32_t sy2, const clipregioninfo *clip1,
                           const clipregioninfo *clip2);

}  // namespace qv
