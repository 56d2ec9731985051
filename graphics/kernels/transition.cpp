// Mixing, pixelating and threshold masks for transition effects.
#include "graphics/kernels/transition.h"

#include <algorithm>
#include <cstddef>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/lanemix.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"
#include "graphics/kernels/rowsplit.h"

namespace qv {
namespace {

using kernelchannels::PutMaskBit;
using kernelrows::MaskBit;
using kernelrows::memoryspan;
using kernelrows::PixelAt;
using kernelrows::PixelSpan;
using kernelrows::RowsDistinct;
using kernelrows::RowsSpan;
using kernelrows::SpansOverlap;

// Calls mix(picture pixel, target pixel) for every target pixel whose mask bit is set.
template <typename T, typename Mix>
void ForEachMixed(const mixjobinfo *job, int32_t width, int32_t height, int32_t picturestride,
                  int32_t targetstride, int32_t maskbytesperrow, Mix mix) {
    for (int32_t y = 0; y < height; y++) {
        const T *picture = PixelAt<T>(job->picture, picturestride, 0, y);
        T *target = PixelAt<T>(job->target, targetstride, 0, y);
        const uint8_t *mask = job->mask ? job->mask + ptrdiff_t(y) * maskbytesperrow : nullptr;
        for (int32_t x = 0; x < width; x++) {
            // A clear bit leaves the target pixel wholly untouched, without even a conversion to
            // and from its format.
            if (mask && !MaskBit(mask, job->maskxoffset + x)) continue;
            target[x] = mix(picture[x], target[x]);
        }
    }
}

// Pins the level so that 255 - level stays within 0 to 255: a level of 300 counts as 255, one of
// -5 as 0.
int32_t ClampLevel(int32_t level) {
    return std::clamp(level, 0, 255);
}

// The 5-, 6- and 5-bit fields of an RGB565 value.
struct fields {
    int32_t r, g, b;
};

// The shift binds before the mask, so v >> 5 & 63 is the green field: 0xFFE0 gives 31, 63, 0.
fields Fields(uint16_t v) {
    return {v >> 11, v >> 5 & 63, v & 31};
}

// Inverse of Fields. Nothing is masked here, so each field must already fit its width: a blue of
// 32 would spill into green.
uint16_t Pack(fields f) {
    return static_cast<uint16_t>(f.r << 11 | f.g << 5 | f.b);
}

// Each block's colour, mask bit and alpha are read before the block is written, and a block writes
// only its own area, so source and target may be the same planes with the same strides.
template <typename T>
void Pixelate(const pixelatejobinfo *job) {
    // A step of at least 1 keeps both block loops moving; a size of 0 would never end them.
    int32_t size = std::max(job->blocksize, 1);
    for (int32_t by = 0; by < job->height; by += size) {
        // The last blocks are cut to the picture: a height of 10 with size 4 gives blocks of 4, 4
        // and 2 rows.
        int32_t bh = std::min(size, job->height - by);
        for (int32_t bx = 0; bx < job->width; bx += size) {
            int32_t bw = std::min(size, job->width - bx);
            T colour = *PixelAt<T>(job->sourcepixels, job->sourcestride, bx, by);
            bool visible = true, alpha = false;
            uint8_t level = 0;
            if (job->sourcemask) {
                // A source mask takes precedence: with one present the alpha plane is not looked
                // at and the target alpha stays as it is.
                visible = MaskBit(job->sourcemask + ptrdiff_t(by) * job->sourcemaskbytesperrow, bx);
            } else if (job->sourcealpha) {
                level = job->sourcealpha[ptrdiff_t(by) * job->sourcealphabytesperrow + bx];
                visible = level != 0, alpha = true;
            }
            for (int32_t y = by; y < by + bh; y++) {
                T *row = PixelAt<T>(job->targetpixels, job->targetstride, 0, y);
                uint8_t *maskrow =
                    job->targetmask ? job->targetmask + ptrdiff_t(y) * job->targetmaskbytesperrow : nullptr;
                uint8_t *alpharow = job->targetalpha
                                        ? job->targetalpha + ptrdiff_t(y) * job->targetalphabytesperrow
                                        : nullptr;
                for (int32_t x = bx; x < bx + bw; x++) {
                    // An invisible block keeps its target pixels, yet its mask bits or alpha are
                    // still written below, as 0. With neither source plane every block is visible
                    // and the target's planes are left alone.
                    if (visible) row[x] = colour;
                    if (job->sourcemask && maskrow) PutMaskBit(maskrow, x, visible);
                    if (alpha && alpharow) alpharow[x] = level;
                }
            }
        }
    }
}

// Rows y0..y1 of MixPixelsInto32.
void MixRowsInto32(const mixjobinfo *job, void *output, int32_t outputstride, int32_t width, int32_t y0,
                   int32_t y1, int32_t level, int32_t format, int32_t picturestride, int32_t targetstride,
                   int32_t maskbytesperrow) {
    // The target's share of the mix, out of 256. At level 191 keep is 64, so picture 100 and
    // target 200 give 100 + (100 x 64 >> 8) = 125.
    const int32_t keep = 255 - ClampLevel(level);
    const uint32_t colours = kernellanes::ColourMask32(kernelchannels::Format32(format));
    for (int32_t y = y0; y < y1; y++) {
        const uint32_t *picture = PixelAt<uint32_t>(job->picture, picturestride, 0, y);
        const uint32_t *target = PixelAt<uint32_t>(job->target, targetstride, 0, y);
        uint32_t *out = PixelAt<uint32_t>(output, outputstride, 0, y);
        const uint8_t *mask = job->mask ? job->mask + ptrdiff_t(y) * maskbytesperrow : nullptr;
        const int32_t offset = job->maskxoffset;
        int32_t x = 0;
#if defined(__SSE2__)
        // Four pixels are read before any is written: an output row starting one to three pixels after a
        // row it mixes would feed pixels this row has already written back in, so such a row goes one pixel
        // at a time.
        auto apart = [out](const uint32_t *row) {
            // The subtraction is unsigned, so an output row before the row it mixes wraps to a
            // huge distance and passes: its writes land only on pixels already loaded. A distance
            // of 0 is mixing in place, where each group of four is loaded before it is stored.
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(row);
            return ahead == 0 || ahead >= 4 * sizeof(uint32_t);
        };
        const bool together = apart(picture) && apart(target);
        const kernellanes::mix4 mix(keep, colours);
        // Whole groups of four only: a width of 10 does columns 0 to 7 here and leaves 8 and 9 to
        // the loop below.
        for (; together && x + 4 <= width; x += 4) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(picture + x));
            __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(target + x));
            __m128i mixed = mix(t, p);
            if (mask) {
                // Negating a mask bit gives a lane of all ones or all zeros. _mm_set_epi32 takes
                // the highest lane first, hence column x + 3 leads and column x comes last,
                // matching the order of the loaded pixels.
                __m128i set = _mm_set_epi32(
                    -int32_t(MaskBit(mask, offset + x + 3)), -int32_t(MaskBit(mask, offset + x + 2)),
                    -int32_t(MaskBit(mask, offset + x + 1)), -int32_t(MaskBit(mask, offset + x)));
                // Takes the mixed pixel where the bit is set and the raw target pixel, fourth byte
                // included, where it is clear.
                mixed = _mm_or_si128(_mm_and_si128(set, mixed), _mm_andnot_si128(set, t));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), mixed);
        }
#endif
        // Finishes the columns left over, or does the whole row when the vector loop did not run.
        // Masked-out pixels are copied rather than skipped, because out may be a different buffer
        // from the target.
        for (; x < width; x++) {
            const bool set = !mask || MaskBit(mask, offset + x);
            out[x] = set ? kernellanes::Mix32(target[x], picture[x], keep, colours) : target[x];
        }
    }
}

}  // namespace

void MixPixels32(const mixjobinfo *job, int32_t width, int32_t height, int32_t level, int32_t format,
                 int32_t picturestride, int32_t targetstride, int32_t maskbytesperrow) {
    // Passing the target and its own stride as the output is what makes the in-place test in
    // MixPixelsInto32 hold.
    MixPixelsInto32(job, job->target, targetstride, width, height, level, format, picturestride, targetstride,
                    maskbytesperrow);
}

void MixPixelsInto32(const mixjobinfo *job, void *output, int32_t outputstride, int32_t width, int32_t height,
                     int32_t level, int32_t format, int32_t picturestride, int32_t targetstride,
                     int32_t maskbytesperrow) {
    // Capturing by reference is enough, since SplitRows returns only once every band is done.
    auto rows = [&](int32_t y0, int32_t y1) {
        MixRowsInto32(job, output, outputstride, width, y0, y1, level, format, picturestride, targetstride,
                      maskbytesperrow);
    };
    // Each output pixel reads only its own place in the pictures and the mask, so rows go to other threads
    // unless an output row could feed another row: when the output shares memory with a picture or the mask
    // other than as the target mixed in place, or its rows share bytes.
    if (width <= 0 || height <= 0) return;
    const size_t rowbytes = size_t(width) * 4;
    const memoryspan out = PixelSpan(static_cast<const uint32_t *>(output), outputstride, width, height);
    const bool inplace = output == job->target && outputstride == targetstride;
    // Bytes of a mask row that the columns reach, counted from the row's start: offset 5 and width
    // 10 use bits 5 to 14, and (5 + 10 + 7) / 8 = 2 bytes. The sum is 64-bit so that it cannot
    // overflow.
    const size_t maskbytes = size_t((int64_t(job->maskxoffset) + width + 7) / 8);
    // The in-place target is exempt from the overlap test because each of its rows is read only by
    // the band that writes it.
    const bool apart = RowsDistinct(output, ptrdiff_t(outputstride) * 4, rowbytes, height) &&
                       !SpansOverlap(out, PixelSpan(static_cast<const uint32_t *>(job->picture),
                                                    picturestride, width, height)) &&
                       (inplace || !SpansOverlap(out, PixelSpan(static_cast<const uint32_t *>(job->target),
                                                                targetstride, width, height))) &&
                       !SpansOverlap(out, RowsSpan(job->mask, maskbytesperrow, maskbytes, height));
    // At width 1000 a band takes at least 66 rows, so fewer than 132 rows stay on the calling
    // thread. The other branch runs the rows in order from the top, so overlapping buffers give
    // the same result on every run.
    if (apart)
        SplitRows(height, SplitMinRows(width), rows);
    else
        rows(0, height);
}

void MixPixels16(const mixjobinfo *job, int32_t width, int32_t height, int32_t level, int32_t format,
                 int32_t picturestride, int32_t targetstride, int32_t maskbytesperrow) {
    // Zero or negative, from -255 at level 0 to 0 at level 255, where the mix yields the picture's
    // field exactly.
    int32_t k = ClampLevel(level) - 255;
    ForEachMixed<uint16_t>(
        job, width, height, picturestride, targetstride, maskbytesperrow,
        [k, format](uint16_t p, uint16_t t) {
            fields a = Fields(Pixel16ToRGB565(format, p)), b = Fields(Pixel16ToRGB565(format, t));
            // With k negative, adding 255 before the shift makes this equal p + ((t - p) x (255 -
            // level) >> 8), rounded down. The result never leaves the range between p and t, as
            // Pack needs. At level 0 a target field above the picture's comes out one lower: p 0
            // and t 31 give 30.
            auto mix = [k](int32_t pv, int32_t tv) { return pv - ((((tv - pv) * k) + 255) >> 8); };
            return RGB565ToPixel16(format, Pack({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)}));
        });
}

void PixelatePixels32(const pixelatejobinfo *job) {
    // Blocks copy raw values, so only the pixel's size matters and no format is needed.
    Pixelate<uint32_t>(job);
}

void PixelatePixels16(const pixelatejobinfo *job) {
    Pixelate<uint16_t>(job);
}

// Each output pixel depends only on the same place in the map and source, and the source is read
// before the output is written, so a mask or alpha plane can be thresholded onto itself with equal
// row strides.
void ThresholdToMask(const thresholdjobinfo *job, int32_t threshold) {
    for (int32_t y = 0; y < job->height; y++) {
        const uint8_t *map = job->map + ptrdiff_t(y) * job->width;
        const uint8_t *source = job->source ? job->source + ptrdiff_t(y) * job->sourcebytesperrow : nullptr;
        uint8_t *out = job->output + ptrdiff_t(y) * job->outputbytesperrow;
        for (int32_t x = 0; x < job->width; x++) {
            // Map values run from 0 to 255, so without invert a threshold of 0 hides everything
            // and 256 hides nothing; with invert it is the other way round.
            bool hidden = job->invert ? map[x] < threshold : map[x] >= threshold;
            if (job->outputkind == 0) {
                PutMaskBit(out, x, !hidden && (!source || MaskBit(source, x)));
            } else {
                // Visible pixels keep the source's partial alpha unchanged; the map only decides
                // between that value and 0.
                out[x] = hidden ? 0 : (source ? source[x] : 255);
            }
        }
    }
}

}  // namespace qv
