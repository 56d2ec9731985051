// Filters that change each pixel by its own colour: tint, grey, invert, solarize, gamma, contrast,
// modulation, sepia, normalising, monochrome and palette reduction.
#include <algorithm>
#include <cmath>

#include "graphics/drawjob.h"
#include "graphics/kernels/channels.h"
#include "graphics/kernels/colourfilter.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/kernels/quantize.h"
#include "graphics/kernels/tint.h"
#include "graphics/transform/filterlock.h"
#include "graphics/transform/filters.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// A non-negative factor (NaN counts as 0), large values held where a percentage still fits.
double ClampFactor(double f) {
    // NaN fails the comparison and so takes the 0.0 branch. The cap of 1e6 times 100 is
    // 100,000,000, which an int32_t holds.
    return f > 0.0 ? std::min(f, 1e6) : 0.0;
}

void Normalize(const bitmaplockinfo &l, int32_t width, int32_t height, uint32_t lowcut, uint32_t highcut) {
    normalizeinfo job{l.pixels, width, height, l.rowstride, lowcut, highcut, l.pixelformat, l.bytesperpixel};
    NormalizePixels(&job);
}

// Cuts at 2 % and 99 % of the pixels.
void NormalizeDefault(const bitmaplockinfo &l, int32_t width, int32_t height) {
    // Multiplied as doubles, so a large bitmap cannot overflow an int32_t. The cuts are numbers of
    // pixels, not brightness levels: 100 by 50 pixels give 5000, hence a low cut of 100 and a high
    // cut of 4950.
    const double count = double(width) * double(height);
    Normalize(l, width, height, uint32_t(std::floor(count * 0.02)), uint32_t(std::floor(count * 0.99)));
}

// Everything that is not 4 bytes per pixel goes to the 16-bit routine, so callers must first
// return when lock.Kernel() is 0. The callers here pass a strength of 1 or -1.
void Contrast(const bitmaplockinfo &l, int32_t width, int32_t height, int32_t strength) {
    if (l.bytesperpixel == 4)
        ContrastPixels32(l.pixels, width, height, l.rowstride, l.pixelformat, strength);
    else
        ContrastPixels16(l.pixels, width, height, l.rowstride, l.pixelformat, strength);
}

// The gamma table of one channel: 255 (i / 255)^(1 / gamma), rounded; all zeros for gamma 0.
void GammaTable(double gamma, uint8_t *table) {
    for (int32_t i = 0; i < 256; i++) {
        // Gamma 0 is handled apart because 1 / gamma would divide by zero. Values above 1
        // brighten: for gamma 2, entry 64 is 255 times the root of 64/255, about 127.75, which
        // rounds to 128.
        const double v = gamma == 0.0 ? 0.0 : std::floor(255.0 * std::pow(i / 255.0, 1.0 / gamma) + 0.5);
        table[i] = uint8_t(kernelchannels::TruncClamp(v, 0, 255));
    }
}

// A palette index map of the locked pixels. 0 or ERR_MEM.
int32_t Quantize(const bitmaplockinfo &l, int32_t width, int32_t height, int32_t *colours, int32_t dither,
                 uint8_t *indexes, uint32_t *palette) {
    // The braces zero the fields not set below. The colour count goes in by pointer, and
    // QuantizeBitmap reads it again after the call to know how many palette entries to convert.
    quantizeinfo job{};
    job.pixels = l.pixels, job.format = l.pixelformat, job.bytesperpixel = l.bytesperpixel;
    job.width = width, job.height = height, job.rowlength = l.rowstride;
    job.indexes = indexes, job.palette = palette;
    job.colourcount = colours;
    job.transparent = -1;
    job.dither = dither;
    QuantizePalette(&job);
    return job.success ? 0 : ERR_MEM;
}

}  // namespace

int32_t TintBitmap(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                   int32_t level) {
    // The size given to the lock is 0 by 0; the rectangle has an offset, so it is checked below
    // against the locked bitmap's own size.
    filterlock lock(bitmap, 0, 0);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    // Subtracting avoids the overflow that x + width could have, and is sound because negative
    // sizes are rejected first. In a bitmap 100 wide, a width of 30 allows x up to 70; a width of
    // 120 gives -20, which refuses every x.
    if (width < 0 || height < 0 || x < 0 || y < 0 || x > l.width - width || y > l.height - height)
        return ERR_WRONGUSAGE;
    level = std::clamp(level, 0, 255);
    // Stretches the level from 0..255 to 0..256, so that full tint is exactly 256: 255 gives 256,
    // 128 stays 128 and 0 stays 0.
    tintjobinfo job{l.pixels,     x, y, width, height, colour & 0xFFFFFF, level * 256 / 255, l.rowstride,
                    l.pixelformat};
    if (lock.Kernel() == 4) TintPixels32(&job);
    if (lock.Kernel() == 2) {
        // The 32-bit kernel takes the colour as 0xRRGGBB, the 16-bit one as an RGB565 value, so
        // the job's colour is replaced before the call. The bitmap's own format travels in the job
        // separately.
        job.colour = RGBToPixel(colour, PIXFMT_RGB565, 0);
        TintPixels16(&job);
    }
    return 0;
}

// A bitmap for which Kernel() is neither 4 nor 2 is left unchanged and still gives 0.
// MonochromeBitmap without dithering is this call with blackandwhite set to 1.
int32_t GrayBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t blackandwhite,
                   optionallock given) {
    filterlock lock(bitmap, width, height, given);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    if (lock.Kernel() == 4)
        GrayscalePixels32(static_cast<uint32_t *>(l.pixels), width, height, l.pixelformat, l.rowstride,
                          blackandwhite);
    if (lock.Kernel() == 2)
        GrayscalePixels16(static_cast<uint16_t *>(l.pixels), width, height, l.pixelformat, l.rowstride,
                          blackandwhite);
    return 0;
}

int32_t InvertBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, optionallock given) {
    filterlock lock(bitmap, width, height, given);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    if (lock.Kernel() == 4) InvertPixels32(static_cast<uint32_t *>(l.pixels), width, height, l.rowstride);
    if (lock.Kernel() == 2) InvertPixels16(static_cast<uint16_t *>(l.pixels), width, height, l.rowstride);
    return 0;
}

int32_t SolarizeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t threshold) {
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    threshold = std::clamp(threshold, 0, 255);
    if (lock.Kernel() == 4) SolarizePixels32(l.pixels, width, height, l.rowstride, l.pixelformat, threshold);
    if (lock.Kernel() == 2) SolarizePixels16(l.pixels, width, height, l.rowstride, l.pixelformat, threshold);
    return 0;
}

int32_t GammaBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, double red, double green,
                    double blue) {
    const double gammas[3] = {ClampFactor(red), ClampFactor(green), ClampFactor(blue)};
    // Gamma 1 maps each value to itself, so this returns before locking; a bitmap that could not
    // be locked gives no error in this case.
    if (gammas[0] == 1.0 && gammas[1] == 1.0 && gammas[2] == 1.0) return 0;
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    uint8_t tables[3][256];
    const uint8_t *use[3] = {};
    int32_t flags = 0;
    // Bit c of flags marks a channel to be mapped: 1 for red, 2 for green, 4 for blue. Gammas of
    // 2.0, 1.0 and 2.0 give flags 5, with blue pointing at red's table instead of computing the
    // same 256 powers again.
    for (int c = 0; c < 3; c++) {
        if (gammas[c] == 1.0) continue;
        flags |= 1 << c;
        // A channel with the same gamma as an earlier one shares its table.
        for (int e = 0; e < c && !use[c]; e++)
            if (use[e] && gammas[e] == gammas[c]) use[c] = use[e];
        if (!use[c]) {
            GammaTable(gammas[c], tables[c]);
            use[c] = tables[c];
        }
    }
    // Channels left out still need a table to point at.
    for (const uint8_t *&t : use)
        if (!t) t = tables[0];
    // For a channel whose bit in flags is clear the table is only a filler. When red is 1.0,
    // tables[0] was never filled, so the kernels have to go by flags and not by the pointers.
    channeltableinfo job{l.pixels, width, height, l.rowstride, l.pixelformat, use[0], use[1], use[2], flags};
    if (lock.Kernel() == 4) MapPixelChannels32(&job);
    if (lock.Kernel() == 2) MapPixelChannels16(&job);
    return 0;
}

int32_t ContrastBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t sharpen, int32_t count,
                       optionallock given) {
    if (count < 1) return 0;
    filterlock lock(bitmap, width, height, given);
    if (lock.error) return lock.error;
    if (!lock.Kernel()) return 0;
    // All passes run under one lock, each working on the result of the one before.
    for (int32_t i = 0; i < count; i++)
        Contrast(lock.info, width, height, sharpen ? 1 : -1);
    return 0;
}

int32_t ModulateBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, double brightness,
                       double saturation, double hue) {
    if (brightness == 1.0 && saturation == 1.0 && hue == 1.0) return 0;
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    // Turns a factor into a whole percentage: 1.25 becomes 125, and a negative factor or NaN
    // becomes 0.
    auto percent = [](double f) { return kernelchannels::TruncClamp(ClampFactor(f) * 100.0, 0, INT32_MAX); };
    modulateinfo job{
        l.pixels,    width, height, l.rowstride, l.pixelformat, percent(brightness), percent(saturation),
        percent(hue)};
    if (lock.Kernel() == 4) ModulatePixels32(&job);
    if (lock.Kernel() == 2) ModulatePixels16(&job);
    return 0;
}

int32_t SepiaBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t threshold) {
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    // Needed before the else below and before the two calls that follow, since none of them checks
    // for a format without a kernel.
    if (!lock.Kernel()) return 0;
    threshold = std::clamp(threshold, 0, 255);
    if (lock.Kernel() == 4)
        SepiaPixels32(l.pixels, width, height, l.rowstride, l.pixelformat, threshold);
    else
        SepiaPixels16(l.pixels, width, height, l.rowstride, l.pixelformat, threshold);
    // Normalising works on the already toned pixels and the contrast step on the normalised ones,
    // so changing the order changes the picture. All three steps share the one lock.
    NormalizeDefault(l, width, height);
    Contrast(l, width, height, 1);
    return 0;
}

int32_t NormalizeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, optionallock given) {
    filterlock lock(bitmap, width, height, given);
    if (lock.error) return lock.error;
    if (lock.Kernel()) NormalizeDefault(lock.info, width, height);
    return 0;
}

// lowcut and highcut are numbers of pixels, in the same unit that NormalizeDefault computes, and
// are passed on unchecked.
int32_t NormalizeBitmapRange(bitmapinfo *bitmap, int32_t width, int32_t height, uint32_t lowcut,
                             uint32_t highcut, optionallock given) {
    filterlock lock(bitmap, width, height, given);
    if (lock.error) return lock.error;
    if (lock.Kernel()) Normalize(lock.info, width, height, lowcut, highcut);
    return 0;
}

int32_t MonochromeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t dither) {
    // Without dithering no index map is needed; the grey kernels do the whole job and take their
    // own lock.
    if (!dither) return GrayBitmap(bitmap, width, height, 1, nullptr);
    filterlock lock(bitmap, width, height);
    if (lock.error) return lock.error;
    const bitmaplockinfo &l = lock.info;
    if (!lock.Kernel()) return 0;
    // One byte per pixel, with rows packed at width and not at the bitmap's row stride. The casts
    // come before the multiplication so that it is done in size_t.
    auto *indexes = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 0));
    if (!indexes) return ERR_MEM;
    uint32_t palette[256];
    // Two colours keep the indexes to a two-entry palette. The writers below take only the
    // indexes; the palette is there because the quantizer needs somewhere to put it.
    int32_t colours = 2;
    int32_t error = Quantize(l, width, height, &colours, 1, indexes, palette);
    if (!error && lock.Kernel() == 4)
        WriteMonochromePixels32(l.pixels, width, height, l.pixelformat, l.rowstride, indexes);
    if (!error && lock.Kernel() == 2) WriteMonochromePixels16(l.pixels, width, height, l.rowstride, indexes);
    FreeMemory(indexes);
    return error;
}

int32_t QuantizeBitmap(bitmapinfo *bitmap, int32_t width, int32_t height, int32_t colours, int32_t dither) {
    auto *indexes = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 0));
    // With a zero width or height nothing is quantized, so a NULL buffer is no failure then.
    if (!indexes && width > 0 && height > 0) return ERR_MEM;
    filterlock lock(bitmap, width, height);
    // A lock error is carried along instead of returned at once, because the index buffer already
    // exists and is freed at the end.
    int32_t error = lock.error;
    uint32_t palette[256];
    // The upper limit is the size of palette and values, and the most that a byte index can
    // address.
    colours = std::clamp(colours, 1, 256);
    if (!error && width > 0 && height > 0)
        error = Quantize(lock.info, width, height, &colours, dither, indexes, palette);
    if (!error && width > 0 && height > 0) {
        const bitmaplockinfo &l = lock.info;
        uint32_t values[256];
        // Converts each palette colour to the bitmap's format once, instead of once for every
        // pixel.
        for (int32_t i = 0; i < colours && i < 256; i++)
            values[i] = RGBToPixel(palette[i], l.pixelformat, 0);
        // The index map has no row padding: with a width of 10, pixel (3, 2) is entry 23.
        // StorePixel is given the lock's info, so this path does not ask for Kernel() as the other
        // filters do.
        for (int32_t j = 0; j < height; j++)
            for (int32_t i = 0; i < width; i++)
                StorePixel(l, i, j, values[indexes[size_t(j) * width + i]]);
    }
    FreeMemory(indexes);
    return error;
}

// Works on pixels the caller supplies, without a bitmap or lock. The initialiser is positional and
// depends on the field order of quantizeinfo. colours may be NULL; otherwise it receives
// *colourcount as it stands after the call, even when the result is ERR_MEM.
int32_t QuantizePixels(const void *pixels, int32_t format, int32_t bytesperpixel, int32_t width,
                       int32_t height, int32_t rowlength, uint8_t *indexes, uint32_t *palette,
                       int32_t *colourcount, int32_t transparent, int32_t reservepen, int32_t dither,
                       int32_t *colours) {
    quantizeinfo job{pixels,  format,      bytesperpixel, width,      height, rowlength, indexes,
                     palette, colourcount, transparent,   reservepen, dither, 0,         -1};
    QuantizePalette(&job);
    if (colours) *colours = *colourcount;
    return job.success ? 0 : ERR_MEM;
}

}  // namespace qv
