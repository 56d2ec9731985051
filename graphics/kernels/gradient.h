// Multi-colour gradient fills: linear at any angle, radial around a centre, or conical (a sweep around a
// centre). The position t along the gradient is worked out from each pixel centre in the rectangle's own
// coordinates, as a 16.16 fixed-point number (1.0 = 65536), and the colour at t is interpolated between
// the colour stops with 8-bit weights.
#pragma once
#include <cstdint>

#include "kernel/gradientinfo.h"

namespace qv {

// A rectangle of a locked buffer that the caller has clipped.
struct gradientfillinfo {
    void *pixels;           // first byte of row 0
    int32_t bytesperpixel;  // 2 or 4 are drawn; other sizes leave the buffer
    int32_t pixelformat;
    int32_t x, y, width, height;
    int32_t rowlength;  // pixels from one row start to the next
    const qvgradientinfo *gradient;
};

struct gradientstopinfo {
    int32_t position;           // 16.16
    uint16_t red, green, blue;  // the 8-bit value x 257
};

enum : int32_t { GRADIENT_PAD = 2, GRADIENT_REFLECT = 3 };

// The colour segment that the last position fell into.
struct gradientcursorinfo {
    uint32_t greena, redbluea;  // colour A: green, and red and blue as 0x00RR00BB
    uint32_t greenb, redblueb;  // colour B, likewise
    int64_t start, end;         // 16.16; the position lies in [start, end)
    int32_t scale;              // weight per 16.16 unit, << 16; 0 for a flat segment
    const gradientstopinfo *stops;
    int32_t count;    // at least 1
    int32_t spread;   // GRADIENT_PAD or GRADIENT_REFLECT
    int32_t refresh;  // set: look the segment up again
};

// Linear, radial and conical: the styles that RenderGradient draws.
constexpr bool IsRenderedGradientStyle(int32_t style) {
    return style == GRADIENT_LINEAR || style == GRADIENT_RADIAL || style == GRADIENT_CONICAL;
}

// Writes every pixel of the rectangle, rows from the top, pixels from the left, with the fourth byte of
// 32-bit pixels 0. Linear and radial gradients pad beyond their ends; conical ones reflect. A width or
// height of 0 or less writes nothing, nor does a style other than the three or a pixel size other than 2
// or 4.
void RenderGradient(const gradientfillinfo *job);

// Sets the cursor's two colours, segment and weight scale for the position and clears the refresh flag.
// Pad: before the first stop and after the last the segment is flat in that stop's colour. Reflect: the
// stops repeat in every unit interval, mirrored in every other one, also for negative positions.
void FindGradientSegment(gradientcursorinfo *cursor, int32_t t);

}  // namespace qv
