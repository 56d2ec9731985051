// Quarter turns of pixels, alpha bytes and mask bits.
#include "graphics/kernels/quarterturn.h"

#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelrows::PixelAt;

// Calls visit(target column j, target row i, source column, source row) for every target position.
template <typename Visit>
void ForEachTurned(const quarterturninfo *job, Visit visit) {
    // The target is h pixels wide and w tall, so the outer loop walks target rows along the source
    // width and each target row reads one source column.
    int32_t w = job->sourcewidth, h = job->sourceheight;
    for (int32_t i = 0; i < w; i++) {
        for (int32_t j = 0; j < h; j++) {
            if (job->direction == 1) {
                // With a 3 x 2 source, target (0, 0) takes source (2, 0): the top right corner
                // moves to the top left.
                visit(j, i, w - 1 - i, j);
            } else {
                // With the same 3 x 2 source, target (0, 0) takes source (0, 1), the bottom left
                // corner.
                visit(j, i, i, h - 1 - j);
            }
        }
    }
}

// Copies whole pixels as raw words, so channel layout doesn't matter. The buffers must not
// overlap, because source pixels are still being read while target ones are written.
template <typename T>
void TurnPixels(const quarterturninfo *job) {
    ForEachTurned(job, [job](int32_t tx, int32_t ty, int32_t sx, int32_t sy) {
        *PixelAt<T>(job->targetpixels, job->targetrowlength, tx, ty) =
            *PixelAt<T>(job->sourcepixels, job->sourcerowlength, sx, sy);
    });
}

}  // namespace

void RotateQuarter(const quarterturninfo *job) {
    if (job->direction != 1 && job->direction != 2) return;
    if (job->sourcewidth <= 0 || job->sourceheight <= 0) return;
    if (job->bytesperpixel == 4) TurnPixels<uint32_t>(job);
    if (job->bytesperpixel == 2) TurnPixels<uint16_t>(job);
    if (job->sourcealpha) {
        ForEachTurned(job, [job](int32_t tx, int32_t ty, int32_t sx, int32_t sy) {
            *PixelAt<uint8_t>(job->targetalpha, job->targetalphabytesperrow, tx, ty) =
                *PixelAt<uint8_t>(job->sourcealpha, job->sourcealphabytesperrow, sx, sy);
        });
    }
    if (job->sourcemask) {
        ForEachTurned(job, [job](int32_t tx, int32_t ty, int32_t sx, int32_t sy) {
            // Column 0 is passed because the column is counted in bits: offset 5 with sx 4 gives
            // bit 9, which MaskBit finds in byte 1 under 0x40.
            const uint8_t *src = PixelAt<uint8_t>(job->sourcemask, job->sourcemaskbytesperrow, 0, sy);
            if (kernelrows::MaskBit(src, job->maskbitoffset + sx)) {
                kernelrows::SetMaskBit(PixelAt<uint8_t>(job->targetmask, job->targetmaskbytesperrow, 0, ty),
                                       tx);
            }
        });
    }
}

}  // namespace qv
