// Reducing a true-colour picture of any pixel format to a palette of at most 256 colours and one index per
// pixel. A picture with few enough distinct colours keeps them exactly; otherwise a median cut over a
// 32 x 64 x 32 histogram (5 bits of red, 6 of green, 5 of blue) picks the palette, and each pixel takes its
// nearest palette colour, optionally with Floyd-Steinberg error diffusion. One colour can be set aside as
// transparent, and one spare pen can be reserved at the end of the palette.
#pragma once
#include <cstdint>

namespace qv {

struct quantizeinfo {
    const void *pixels;     // read only
    int32_t format;         // 0-13
    int32_t bytesperpixel;  // 2, 3 or 4
    int32_t width, height;
    int32_t rowlength;     // pixels between row starts
    uint8_t *indexes;      // width x height, rows packed
    uint32_t *palette;     // 0x00RRGGBB words; room for 256
    int32_t *colourcount;  // in: colours wanted, 1-256; out: palette entries produced, reserved pens included
    int32_t transparent;   // 0xRRGGBB whose pixels take the transparent pen, or -1
    int32_t reservepen;    // non-zero: one spare entry at the end of the palette
    int32_t dither;        // non-zero: error diffusion in the median-cut path
    int32_t success;       // out: 1 done, 0 memory ran out (outputs then incomplete)
    int32_t transparentpen;  // out: the transparent colour's index, or -1
};

// Exact path (at most wanted distinct colours, one fewer with a reserved pen): the palette lists the
// colours in order of appearance; a transparent colour is an ordinary colour there and its position is the
// transparent pen; a spare pen follows without a palette word. Median cut: at most 256 colours, 255 with a
// transparent colour or spare pen; the transparent colour, when given, is the last entry and pen, and no
// other pixel maps to it; a spare pen is black. Alpha and unused bits never tell colours apart.
void QuantizePalette(quantizeinfo *job);

}  // namespace qv
