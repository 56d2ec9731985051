// Colour filters on a locked pixel buffer, in place and pixel by pixel: solarize, per-channel lookup
// tables, contrast (a sine curve on the HSV value), hue/saturation/brightness modulation (HSL), sepia tone,
// histogram stretch, and the black-and-white write-back of a palette-index map. No allocation, no failure.
//
// Each comes as a 32-bit kernel (channels in the format's order, codes other than 11-13 as format 10,
// written back with the fourth byte 0) and a 16-bit kernel (through RGB565 with channels widened by
// shifting; codes other than 0-7 as format 4). Results are clamped to 0-255 and truncated toward zero.
// Luminance is 0.299 R + 0.587 G + 0.114 B in double precision.
#pragma once
#include <cstdint>

namespace qv {

struct channeltableinfo {
    void *pixels;
    int32_t width, height;
    int32_t rowlength;  // pixels
    int32_t format;
    const uint8_t *red, *green, *blue;  // 256 entries each
    int32_t flags;                      // bit 0 red, bit 1 green, bit 2 blue
};

// Percentages: 100 leaves the property unchanged.
struct modulateinfo {
    void *pixels;
    int32_t width, height;
    int32_t rowlength;
    int32_t format;
    int32_t brightness, saturation, hue;
};

struct normalizeinfo {
    void *pixels;
    int32_t width, height;
    int32_t rowlength;
    uint32_t lowcut, highcut;  // pixel counts
    int32_t format;
    int32_t bytesperpixel;  // 2 or 4
};

// Channels above the threshold become 255 minus themselves (in 16-bit pixels, the field's maximum minus
// the field).
void SolarizePixels32(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t threshold);
void SolarizePixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t threshold);

// Each flagged channel becomes table[channel], indexed by the 8-bit (widened) value.
void MapPixelChannels32(const channeltableinfo *job);
void MapPixelChannels16(const channeltableinfo *job);

// The HSV value v moves by strength x 0.5 x (curve(v) - v), curve(v) = (sin((v - 0.5) pi) + 1) / 2: +1
// half-way toward the curve (more contrast), -1 half-way away from it.
void ContrastPixels32(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t strength);
void ContrastPixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t strength);

// In HSL: the hue turns by (hue / 100 - 1) half circles, saturation and lightness scale by their
// percentages.
void ModulatePixels32(const modulateinfo *job);
void ModulatePixels16(const modulateinfo *job);

void SepiaPixels32(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                   int32_t threshold);
void SepiaPixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                   int32_t threshold);

// Stretches the luminance levels between the low cut (levels holding the first lowcut pixels go to 0) and
// the high cut (levels above the first highcut pixels go to 255) over 0-255, through one table for all
// three channels. A picture whose two levels meet is left unchanged.
void NormalizePixels(const normalizeinfo *job);

// Index 0 gives black, any other index white: 0x00FFFFFF in formats 10 and 13, 0xFFFFFF00 in 11 and 12,
// 0 in other 32-bit formats, 0xFFFF in every 16-bit format. The map has width x height bytes, rows packed.
void WriteMonochromePixels32(void *pixels, int32_t width, int32_t height, int32_t format, int32_t rowlength,
                             const uint8_t *indexmap);
void WriteMonochromePixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength,
                             const uint8_t *indexmap);

}  // namespace qv
