// Rectangle copies, plain and through a mask.
#include <cstddef>
#include <cstring>

#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelrows::MaskBit;
using kernelrows::PixelAt;

bool RowsOverlap(const void *a, const void *b, size_t bytes) {
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bytes && pb < pa + bytes;
}

template <typename T>
void CopyRect(const copyjobinfo *job) {
    if (job->height <= 0 || job->width <= 0) return;
    size_t bytes = static_cast<size_t>(job->width) * sizeof(T);
    for (int32_t j = 0; j < job->height; j++) {
        const T *src = PixelAt<T>(job->source, job->sourcerowlength, job->sourcex, job->sourcey + j);
        T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        if (!RowsOverlap(src, dst, bytes)) {
            std::memcpy(dst, src, bytes);
        } else if (dst != src) {
            // Element by element from the left, as the rows are defined to copy; memmove would differ
            // when the target starts to the right of the source.
            for (int32_t i = 0; i < job->width; i++)
                dst[i] = src[i];
        }
    }
}

template <typename T>
void CopyThroughMask(const maskcopyjobinfo *job) {
    if (job->height <= 0 || job->width <= 0) return;
    for (int32_t j = 0; j < job->height; j++) {
        const T *src = PixelAt<T>(job->source, job->sourcerowlength, job->sourcex, job->sourcey + j);
        T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        const uint8_t *mask = PixelAt<uint8_t>(job->mask, job->maskbytesperrow, 0, job->sourcey + j);
        for (int32_t i = 0; i < job->width; i++) {
            if (MaskBit(mask, job->sourcex + i)) dst[i] = src[i];
        }
    }
}

}  // namespace

void CopyRect32(const copyjobinfo *job) {
    CopyRect<uint32_t>(job);
}
void CopyRect16(const copyjobinfo *job) {
    CopyRect<uint16_t>(job);
}
void CopyThroughMask32(const maskcopyjobinfo *job) {
    CopyThroughMask<uint32_t>(job);
}
void CopyThroughMask16(const maskcopyjobinfo *job) {
    CopyThroughMask<uint16_t>(job);
}

}  // namespace qv
