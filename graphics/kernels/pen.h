// The software pen: one routine that puts a pixel of a colour into a pixel buffer and at the same time into
// an optional 1-bit mask and an optional 8-bit alpha plane, honouring a clip rectangle with an optional
// clip mask, an intensity and a texture; and the drawers built on it: anti-aliased one-pixel lines, thick
// lines and the stamping of a coverage bitmap. The pen holds no resources; the caller owns every buffer.
//
// Without clipping the caller vouches that every pixel drawn lies inside its buffers.
#pragma once
#include <cstdint>

namespace qv {

struct peninfo {
    void *pixels;           // NULL (with bytesperpixel 0): draw only into the mask and alpha outputs
    int32_t rowlength;      // target pixels per row
    int32_t bytesperpixel;  // 4 or 2; other values paint no pixels
    const void *texture;    // NULL, or colours read at the target's (x, y), in the target's format
    int32_t texturerowlength;
    uint8_t *mask;  // NULL, or a mask changed by maskmode
    int32_t maskbytesperrow;
    uint8_t *alpha;  // NULL, or an alpha plane that receives the intensity
    int32_t alphabytesperrow;
    int32_t thickness;         // of DrawThickLine; 1 for hairlines
    int32_t pixelformat;       // of pixels and texture: 0-7 or 10-13
    uint32_t colour;           // 0xRRGGBB
    uint32_t colourpixel;      // the colour in the pixel format
    int32_t intensity;         // 0-255, used by the next pixel
    int32_t baseintensity;     // 255 minus the drawing's transparency; scales the anti-aliasing intensities
    int32_t red, green, blue;  // the colour's channels in 8 bits; 16-bit formats: from its RGB565 form
    int32_t clipenabled;       // non-zero: the clip rectangle applies
    int32_t clipx, clipy, clipwidth, clipheight;
    const uint8_t *clipmask;  // NULL, or the clip region's mask, its pixel (0, 0) at (clipx, clipy)
    int32_t clipmaskbytesperrow;
    int32_t maskmode;  // MASKVISIBLE .. MASKOR (graphics/kernels/maskplane.h); other modes leave the mask
};

// Sets colour, colourpixel and the red, green and blue fields for the pen's pixel format (set first): 8-bit
// channels for 32-bit formats, the RGB565 fields widened by shifting (red and blue x 8, green x 4) for the
// others.
void SetPenColour(peninfo *pen, uint32_t colour);

// One pen pixel. Clipped away when outside the clip rectangle or where the clip mask bit is clear.
// Otherwise: the pixel becomes the paint value (the texture pixel, else the colour pixel) when the
// intensity is 255 or there is an alpha output; else it is moved towards the pen's red, green and blue (the
// texture pixel's channels with a texture) by intensity / 256, rounding down, a 32-bit result getting
// fourth byte 0. The mask bit follows the mask mode and the alpha byte becomes the intensity, also without
// pixels.
void PlotPenPixel(peninfo *pen, int32_t x, int32_t y);

// An anti-aliased one-pixel line; the coordinates are taken as signed 16-bit values. Along the major axis
// each position plots two pixels across the line, weighted 255 - f and f by the fraction f of the minor
// coordinate (8 bits), both scaled by the base intensity. Sets the pen's intensity.
void DrawAALine(peninfo *pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// A line of the pen's thickness T: a Bresenham line whose every step plots a span across the major axis,
// trunc(T / sin) pixels wide for steep lines, trunc(T / cos) for the others (at least 1), centred on the
// line. With clipping only the steps and span pixels inside the clip rectangle are visited.
void DrawThickLine(peninfo *pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Every non-zero byte of the coverage bitmap becomes a pen pixel at (x + column, y + row). With plain set
// each uses the pen's intensity; else the intensity becomes the byte first (scaled by the base intensity).
void StampCoverage(const uint8_t *coverage, int32_t x, int32_t y, peninfo *pen, int32_t width, int32_t height,
                   int32_t bytesperrow, int32_t plain);

}  // namespace qv
