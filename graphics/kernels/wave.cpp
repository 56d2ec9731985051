// Copying blocks and displaced lines of a picture with its mask or alpha plane, for wave effects.
#include <cmath>
#include <cstddef>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/rows.h"
#include "graphics/kernels/transition.h"

namespace qv {
namespace {

using kernelchannels::PutMaskBit;
using kernelrows::MaskBit;
using kernelrows::PixelAt;

// Copies a width x height block from (sx, sy) to (tx, ty). A source mask takes precedence over a
// source alpha plane, and with neither every pixel is copied. Nothing is clipped here, so the
// caller must keep both blocks inside their pictures. The result is 1 for any non-empty block,
// even if the mask or alpha let no pixel through.
template <typename T>
int32_t CopyRun(const pixelrunjobinfo *job, int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t tx,
                int32_t ty) {
    if (width <= 0 || height <= 0) return 0;
    for (int32_t j = 0; j < height; j++) {
        const T *in = PixelAt<T>(job->sourcepixels, job->sourcestride, sx, sy + j);
        T *out = PixelAt<T>(job->targetpixels, job->targetstride, tx, ty + j);
        if (job->sourcemask) {
            const uint8_t *mask = job->sourcemask + ptrdiff_t(sy + j) * job->sourcemaskbytesperrow;
            uint8_t *targetmask =
                job->targetmask ? job->targetmask + ptrdiff_t(ty + j) * job->targetmaskbytesperrow : nullptr;
            for (int32_t i = 0; i < width; i++) {
                bool set = MaskBit(mask, sx + i);
                if (set) out[i] = in[i];
                // Clear bits are written too, so the target mask ends up equal to the source's
                // over the block, even where the old pixel stays.
                if (targetmask) PutMaskBit(targetmask, tx + i, set);
            }
        } else if (job->sourcealpha) {
            const uint8_t *alpha = job->sourcealpha + ptrdiff_t(sy + j) * job->sourcealphabytesperrow + sx;
            uint8_t *targetalpha =
                job->targetalpha ? job->targetalpha + ptrdiff_t(ty + j) * job->targetalphabytesperrow + tx
                                 : nullptr;
            for (int32_t i = 0; i < width; i++) {
                // Alpha is only tested against zero: a value of 1 copies the pixel whole, with no
                // blending.
                if (alpha[i]) out[i] = in[i];
                if (targetalpha) targetalpha[i] = alpha[i];
            }
        } else {
            for (int32_t i = 0; i < width; i++)
                out[i] = in[i];
        }
    }
    return 1;
}

}  // namespace

int32_t CopyPixelRun32(const pixelrunjobinfo *job, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t tx, int32_t ty) {
    return CopyRun<uint32_t>(job, sx, sy, width, height, tx, ty);
}

int32_t CopyPixelRun16(const pixelrunjobinfo *job, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t tx, int32_t ty) {
    return CopyRun<uint16_t>(job, sx, sy, width, height, tx, ty);
}

// Draws up to count lines ending at position, each taken from a line displaced by its own offset.
// The outputs are reset before the checks, so a call that draws nothing leaves drawn 0 and first
// -100000.
void WaveStep(wavejobinfo *job) {
    job->drawn = 0;
    job->first = -100000;
    const pixelrunjobinfo &b = job->block;
    int32_t lines = job->columns ? b.width : b.height;
    if (job->count <= 0 || (job->depth != 2 && job->depth != 4)) return;
    double period = 6.283185307179586 / job->count;
    for (int32_t i = 0; i < job->count; i++) {
        int64_t target = int64_t(job->position) + i - job->count + 1;
        if (target < 0 || target >= lines) continue;
        // With count 8 the period is about 0.785, so an offset of 2.0 gives 2.54, cut to 2; -2.0
        // gives -2.
        double shift = std::trunc(job->offsets[i] / period);
        if (!(std::fabs(shift) < 4294967296.0)) continue;  // not a number, or far outside any picture
        // The shift counts from position, not from the target line.
        int64_t source = job->position + int64_t(shift);
        if (source < 0 || source >= lines) continue;
        int32_t s = int32_t(source), t = int32_t(target);
        auto copy = job->depth == 4 ? CopyPixelRun32 : CopyPixelRun16;
        int32_t copied = job->columns ? copy(&b, s, 0, 1, b.height, t, 0) : copy(&b, 0, s, b.width, 1, 0, t);
        if (copied) {
            // Targets rise with i, so this is the lowest line drawn; skipped lines can leave gaps
            // after it.
            if (job->drawn == 0) job->first = t;
            job->drawn++;
        }
    }
}

}  // namespace qv
