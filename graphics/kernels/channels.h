// Channel access and safe number conversions shared by the filter, warp and scaling kernels (not part of
// their interface).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "graphics/kernels/pixelformat.h"

namespace qv::kernelchannels {

// The layout a 32-bit filter reads and writes: codes other than 11-13 count as format 10.
constexpr int32_t Format32(int32_t format) {
    return format >= PIXFMT_BGRA32 && format <= PIXFMT_ABGR32 ? format : PIXFMT_ARGB32;
}

// The layout of a 16-bit buffer: codes other than 0-7 count as RGB565.
constexpr int32_t Format16(int32_t format) {
    return format >= PIXFMT_RGB555 && format <= PIXFMT_BGR565X ? format : PIXFMT_RGB565;
}

struct rgb {
    int32_t r, g, b;
};

// 8-bit channels of a 32-bit pixel; the fourth byte is dropped.
inline rgb Read32(uint32_t pixel, int32_t format) {
    uint32_t c = PixelToRGB(pixel, Format32(format), 0);
    return {int32_t(c >> 16), int32_t((c >> 8) & 0xFF), int32_t(c & 0xFF)};
}

// Writes the channels back in the format's order with the fourth byte 0; values must be 0-255.
inline uint32_t Write32(rgb c, int32_t format) {
    return RGBToPixel(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b), Format32(format), 0);
}

// A 16-bit pixel widened to 8-bit channels with zero low bits (red and blue << 3, green << 2).
inline rgb Read16(uint16_t pixel, int32_t format) {
    uint32_t c = PixelToRGB(pixel, Format16(format), 0);
    return {int32_t(c >> 16), int32_t((c >> 8) & 0xFF), int32_t(c & 0xFF)};
}

// Keeps the top 5 or 6 bits of each 0-255 channel.
inline uint16_t Write16(rgb c, int32_t format) {
    uint32_t v = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    return static_cast<uint16_t>(RGBToPixel(v, Format16(format), 0));
}

constexpr int32_t Clamp255(int32_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A real channel value clamped to 0-255 and truncated toward zero; NaN gives 0.
inline int32_t Clamp255(double v) {
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255 : static_cast<int32_t>(v);
}

// Truncation toward zero into [lo, hi]; NaN gives lo. Never converts a value that does not fit.
inline int32_t TruncClamp(double v, int32_t lo, int32_t hi) {
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int32_t>(v);
}

// Read32 and Write32 for 32-bit pixels, Read16 and Write16 for 16-bit ones.
template <typename T>
rgb ReadColour(T pixel, int32_t format) {
    if constexpr (sizeof(T) == 4) {
        return Read32(pixel, format);
    } else {
        return Read16(pixel, format);
    }
}

template <typename T>
T WriteColour(rgb c, int32_t format) {
    if constexpr (sizeof(T) == 4) {
        return Write32(c, format);
    } else {
        return Write16(c, format);
    }
}

// Replaces every pixel's colour by f(colour); f returns channels of 0-255. T is uint32_t or uint16_t.
template <typename T, typename F>
void ForEachColour(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format, F f) {
    for (int32_t y = 0; y < height; y++) {
        T *row = static_cast<T *>(pixels) + static_cast<ptrdiff_t>(y) * rowlength;
        for (int32_t x = 0; x < width; x++)
            row[x] = WriteColour<T>(f(ReadColour<T>(row[x], format)), format);
    }
}

inline void PutMaskBit(uint8_t *row, int32_t x, bool set) {
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (set) {
        row[x >> 3] |= bit;
    } else {
        row[x >> 3] &= static_cast<uint8_t>(~bit);
    }
}

}  // namespace qv::kernelchannels
