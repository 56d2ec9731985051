// Setting the bits of a 1-bit mask inside a polygon. Never allocates, clips or fails.
#pragma once
#include <cstdint>

namespace qv {

// points holds count (x, y) pairs, all inside the mask; scratch has room for count integers. Edges join
// each point to the previous one and the first to the last; every scanline from the smallest to the largest
// y sets the bits between pairs of sorted crossings, both ends included. Bits are only ever set.
void FillPolygonKernel(uint8_t *mask, int32_t maskbytesperrow, int32_t *scratch, const int32_t *points,
                       int32_t count);

}  // namespace qv
