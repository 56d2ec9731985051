// Flood fill: paints, from a seed, every pixel reached four-way without crossing the border colour.
#pragma once
#include <cstdint>

namespace qv {

struct floodfilljobinfo {
    void *pixels;           // the locked bitmap's first pixel
    int32_t width, height;  // of the fill area
    int32_t rowlength;      // pixels per row
    uint32_t border;        // pixel value at which the fill stops
    uint32_t fill;          // pixel value painted, exactly as given
    int32_t minx, miny;     // the fill area's top-left corner
};

// Paints the span through the seed, stopping at border pixels and at the area's edges; then walks the rows
// above and below the span from left to right and starts a span at each pixel that has neither the border
// nor the fill colour and follows a border or fill pixel (or the span's left end), depth first, above
// before below. Within a row the fill passes through fill-coloured pixels; between rows it does not, so
// an area already holding the fill colour stops the vertical spread. The spans pending are kept on a stack
// of our own, not the call stack.
//
// Pixels (and both colours) are compared ANDed with comparemask, so that the alpha byte can stay out.
// A seed outside the area or on a border pixel paints nothing. 0, or ERR_MEM when the pending spans could
// not be held (the fill then stops part-way).
int32_t FloodFill32(const floodfilljobinfo *job, int32_t x, int32_t y, uint32_t comparemask);
// Whole 16-bit values are compared.
int32_t FloodFill16(const floodfilljobinfo *job, int32_t x, int32_t y);

}  // namespace qv
