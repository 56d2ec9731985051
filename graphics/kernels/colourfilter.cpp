// Per-pixel colour filters: solarize, lookup tables, sepia, histogram stretch, black and white.
#include "graphics/kernels/colourfilter.h"

#include <cstddef>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

using kernelchannels::Clamp255;
using kernelchannels::rgb;

// The weights add up to 1, so channels of 0-255 give a luminance in the same range, apart from
// floating-point rounding.
double Luminance(rgb c) {
    return c.b * 0.114 + c.g * 0.587 + c.r * 0.299;
}

// Each channel is tested by itself. With threshold 128, 200 becomes 55 and 100 stays; a threshold
// of 255 or more changes nothing, and a negative one inverts every channel.
auto Solarizer(int32_t threshold) {
    return [threshold](rgb c) {
        auto flip = [threshold](int32_t v) { return v > threshold ? 255 - v : v; };
        return rgb{flip(c.r), flip(c.g), flip(c.b)};
    };
}

auto ChannelMapper(const channeltableinfo *job) {
    // Only the pointer is captured, so the job and its tables must last as long as the filter
    // runs. A table whose flag is clear is never read; one in use is indexed by the 8-bit channel
    // value.
    return [job](rgb c) {
        if (job->flags & 1) c.r = job->red[c.r];
        if (job->flags & 2) c.g = job->green[c.g];
        if (job->flags & 4) c.b = job->blue[c.b];
        return c;
    };
}

auto SepiaToner(int32_t threshold) {
    // With threshold 180 the offsets are t / 6 = 30 and 7 t / 6 = 210, and the floor is 25. A
    // luminance of 100 gives red 175, green 145 and blue 70.
    double t = threshold, floor = Clamp255(t / 7.0);
    return [t, floor](rgb c) {
        double y = Luminance(c);
        rgb out{Clamp255(y > t ? 255.0 : y + 255.0 - t),
                Clamp255(y > 7.0 * t / 6.0 ? 255.0 : y + 255.0 - 7.0 * t / 6.0),
                Clamp255(y < t / 6.0 ? 0.0 : y - t / 6.0)};
        // Dark pixels keep a minimum of green and blue: at threshold 180 a luminance of 20 gives
        // blue 0, which is raised to 25. Red has no such minimum.
        if (out.g < t / 7.0) out.g = int32_t(floor);
        if (out.b < t / 7.0) out.b = int32_t(floor);
        return out;
    };
}

// The level table of the histogram stretch; false when the picture has a single level.
bool NormalizeTable(const normalizeinfo *job, const uint32_t *histogram, uint8_t *table) {
    // Both counts are 64 bits wide because width times height can exceed 32 bits.
    uint64_t total = 0, all = uint64_t(job->width) * uint64_t(job->height);
    int32_t low = 0, high = 255;
    // Stops at the first level where the running count exceeds lowcut. With 1000 pixels, lowcut 10
    // and highcut 990, low is the level of the 11th darkest pixel and high that of the 11th
    // brightest.
    for (; low < 255; low++) {
        total += histogram[low];
        if (total > job->lowcut) break;
    }
    // From the top, until more than all - highcut pixels lie at or above the level.
    uint64_t keep = all > job->highcut ? all - job->highcut : 0;
    total = 0;
    for (; high > 0; high--) {
        total += histogram[high];
        if (total > keep) break;
    }
    // Equal ends would make the divisor below zero. If the cuts cross and high falls below low,
    // the first two branches take every level and the division is not reached.
    if (high == low) return false;
    for (int32_t level = 0; level < 256; level++) {
        if (level < low) {
            table[level] = 0;
        } else if (level > high) {
            table[level] = 255;
        } else {
            // Maps low to 0 and high to 255, truncating between: with low = 50 and high = 200,
            // level 125 gives 75 * 255 / 150 = 127.
            table[level] = uint8_t(Clamp255(int32_t((level - low) * 255.0 / (high - low))));
        }
    }
    return true;
}

// Two passes: count the luminance levels, then stretch every channel through the level table.
template <typename T>
void Normalize(const normalizeinfo *job) {
    uint32_t histogram[256] = {};
    for (int32_t y = 0; y < job->height; y++) {
        const T *row = static_cast<const T *>(job->pixels) + ptrdiff_t(y) * job->rowlength;
        for (int32_t x = 0; x < job->width; x++)
            histogram[int32_t(Luminance(kernelchannels::ReadColour<T>(row[x], job->format))) & 0xFF]++;
    }
    uint8_t table[256];
    // The first pass only reads, so giving up here leaves the picture as it was.
    if (!NormalizeTable(job, histogram, table)) return;
    kernelchannels::ForEachColour<T>(job->pixels, job->width, job->height, job->rowlength, job->format,
                                     [&table](rgb c) {
                                         // The range comes from luminance but is applied to single
                                         // channels, so a channel may lie outside it; the table
                                         // holds such values at 0 or 255.
                                         return rgb{table[c.r], table[c.g], table[c.b]};
                                     });
}

}  // namespace

void SolarizePixels32(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t threshold) {
    kernelchannels::ForEachColour<uint32_t>(pixels, width, height, rowlength, format, Solarizer(threshold));
}

void SolarizePixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                      int32_t threshold) {
    // Inverting a widened channel is exact after the cut to its top bits: a 5-bit 20 is read as
    // 160, becomes 95 and is stored as 11, which is 31 - 20.
    kernelchannels::ForEachColour<uint16_t>(pixels, width, height, rowlength, format, Solarizer(threshold));
}

void MapPixelChannels32(const channeltableinfo *job) {
    kernelchannels::ForEachColour<uint32_t>(job->pixels, job->width, job->height, job->rowlength, job->format,
                                            ChannelMapper(job));
}

void MapPixelChannels16(const channeltableinfo *job) {
    kernelchannels::ForEachColour<uint16_t>(job->pixels, job->width, job->height, job->rowlength, job->format,
                                            ChannelMapper(job));
}

void SepiaPixels32(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                   int32_t threshold) {
    kernelchannels::ForEachColour<uint32_t>(pixels, width, height, rowlength, format, SepiaToner(threshold));
}

void SepiaPixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength, int32_t format,
                   int32_t threshold) {
    kernelchannels::ForEachColour<uint16_t>(pixels, width, height, rowlength, format, SepiaToner(threshold));
}

void NormalizePixels(const normalizeinfo *job) {
    // Must precede the pixel count, where a negative size would turn into a huge unsigned one.
    if (job->width <= 0 || job->height <= 0) return;
    if (job->bytesperpixel == 4) {
        Normalize<uint32_t>(job);
    } else if (job->bytesperpixel == 2) {
        Normalize<uint16_t>(job);
    }
}

void WriteMonochromePixels32(void *pixels, int32_t width, int32_t height, int32_t format, int32_t rowlength,
                             const uint8_t *indexmap) {
    // White sets the three colour bytes and leaves the alpha byte 0, on whichever side the format
    // keeps it. A format outside these four writes 0 everywhere.
    uint32_t white = 0;
    if (format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32) white = 0x00FFFFFF;
    if (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) white = 0xFFFFFF00;
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = static_cast<uint32_t *>(pixels) + ptrdiff_t(y) * rowlength;
        // The index map is packed, with one byte per pixel and width bytes per row, while the
        // picture advances by rowlength. Any nonzero index counts as white.
        for (int32_t x = 0; x < width; x++)
            row[x] = indexmap[ptrdiff_t(y) * width + x] ? white : 0;
    }
}

void WriteMonochromePixels16(void *pixels, int32_t width, int32_t height, int32_t rowlength,
                             const uint8_t *indexmap) {
    // No format is needed here, as all bits set is white in every 16-bit channel order.
    for (int32_t y = 0; y < height; y++) {
        uint16_t *row = static_cast<uint16_t *>(pixels) + ptrdiff_t(y) * rowlength;
        for (int32_t x = 0; x < width; x++)
            row[x] = indexmap[ptrdiff_t(y) * width + x] ? 0xFFFF : 0;
    }
}

}  // namespace qv
