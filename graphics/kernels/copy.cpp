// Rectangle copies, plain and through a mask.
#include <algorithm>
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

// The bytes from the first pixel of the first row to the end of the last row of a rectangle.
bool SpansOverlap(const void *a, ptrdiff_t arow, const void *b, ptrdiff_t brow, int32_t rows, size_t bytes) {
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    const uintptr_t ea = pa + static_cast<uintptr_t>(arow) * static_cast<uintptr_t>(rows - 1) + bytes;
    const uintptr_t eb = pb + static_cast<uintptr_t>(brow) * static_cast<uintptr_t>(rows - 1) + bytes;
    return pa < eb && pb < ea;
}

// Rows up to this many bytes: the pieces effects and partial refreshes copy, a few dozen pixels across.
constexpr size_t kNarrowRow = 256;

// One row of a copy between buffers that do not overlap. Narrow rows move in 16-byte blocks, the last one
// ending at the row's end, without the library call that would cost as much as the copy itself.
template <typename T>
inline void CopyRow(T *dst, const T *src, int32_t width) {
    constexpr size_t kBlock = 16;
    const size_t bytes = static_cast<size_t>(width) * sizeof(T);
    if (bytes > kNarrowRow) {
        std::memcpy(dst, src, bytes);
    } else if (bytes >= kBlock) {
        const auto *s = reinterpret_cast<const uint8_t *>(src);
        auto *d = reinterpret_cast<uint8_t *>(dst);
        uint8_t block[kBlock];
        for (size_t i = 0; i + kBlock < bytes; i += kBlock) {
            std::memcpy(block, s + i, kBlock);
            std::memcpy(d + i, block, kBlock);
        }
        std::memcpy(block, s + bytes - kBlock, kBlock);
        std::memcpy(d + bytes - kBlock, block, kBlock);
    } else {
        for (int32_t i = 0; i < width; i++)
            dst[i] = src[i];
    }
}

// Asks for the cache lines of a row ahead of its copy, the target's with the intent to write.
inline void PrefetchRow(const void *dst, const void *src, size_t bytes) {
    constexpr uintptr_t kLine = 64;
    const auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
    for (uintptr_t a = d & ~(kLine - 1); a < d + bytes; a += kLine)
        __builtin_prefetch(reinterpret_cast<const void *>(a), 1);
    for (uintptr_t a = s & ~(kLine - 1); a < s + bytes; a += kLine)
        __builtin_prefetch(reinterpret_cast<const void *>(a));
}

// Narrow rows of large pictures each start on lines the hardware did not fetch ahead (the next row is a
// picture row away): the copy waits on every row's loads and stores in turn unless the lines of the rows
// a little ahead are asked for first. Wide rows stream, and the hardware fetches ahead of them itself.
template <typename T>
void CopyNarrowRows(T *dst, ptrdiff_t dstrow, const T *src, ptrdiff_t srcrow, int32_t width, int32_t height) {
    constexpr int32_t kAhead = 8;
    const size_t bytes = static_cast<size_t>(width) * sizeof(T);
    for (int32_t j = 0; j < std::min(kAhead, height); j++)
        PrefetchRow(dst + j * dstrow, src + j * srcrow, bytes);
    for (int32_t j = 0; j < height; j++) {
        if (j + kAhead < height) PrefetchRow(dst + (j + kAhead) * dstrow, src + (j + kAhead) * srcrow, bytes);
        CopyRow(dst + j * dstrow, src + j * srcrow, width);
    }
}

template <typename T>
void CopyRect(const copyjobinfo *job) {
    if (job->height <= 0 || job->width <= 0) return;
    const size_t bytes = static_cast<size_t>(job->width) * sizeof(T);
    const T *src = PixelAt<T>(job->source, job->sourcerowlength, job->sourcex, job->sourcey);
    T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety);
    const ptrdiff_t srcrow = job->sourcerowlength, dstrow = job->targetrowlength;
    // Separate buffers (the usual case) need no test per row.
    if (srcrow >= 0 && dstrow >= 0 &&
        !SpansOverlap(src, srcrow * ptrdiff_t(sizeof(T)), dst, dstrow * ptrdiff_t(sizeof(T)), job->height,
                      bytes)) {
        // Local copies: the stores may alias the job as far as the compiler knows.
        const int32_t width = job->width, height = job->height;
        if (bytes <= kNarrowRow && height > 1) {
            CopyNarrowRows(dst, dstrow, src, srcrow, width, height);
            return;
        }
        for (int32_t j = 0; j < height; j++)
            CopyRow(dst + j * dstrow, src + j * srcrow, width);
        return;
    }
    for (int32_t j = 0; j < job->height; j++) {
        src = PixelAt<T>(job->source, job->sourcerowlength, job->sourcex, job->sourcey + j);
        dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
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
    const int32_t width = job->width, sourcex = job->sourcex;
    for (int32_t j = 0; j < job->height; j++) {
        const T *src = PixelAt<T>(job->source, job->sourcerowlength, sourcex, job->sourcey + j);
        T *dst = PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        const uint8_t *mask = PixelAt<uint8_t>(job->mask, job->maskbytesperrow, 0, job->sourcey + j);
        for (int32_t i = 0; i < width;) {
            // Whole mask bytes, clear (nothing to copy) or set (eight pixels at once), are the usual case
            // inside and outside a shape; other bytes go pixel by pixel.
            const int32_t x = sourcex + i;
            if ((x & 7) == 0 && i + 8 <= width && (mask[x >> 3] == 0 || mask[x >> 3] == 0xFF)) {
                if (mask[x >> 3]) {
                    for (int32_t k = 0; k < 8; k++)
                        dst[i + k] = src[i + k];
                }
                i += 8;
                continue;
            }
            if (MaskBit(mask, x)) dst[i] = src[i];
            i++;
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
