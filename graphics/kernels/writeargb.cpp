// Writing 0xAARRGGBB colour arrays into 16- and 32-bit pixel buffers.
#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

// The format is a template argument so that each conversion compiles to straight bit operations.
template <typename T, int32_t Format>
void WriteRows(const argbjobinfo *job) {
    // An empty or negative size leaves before any row address is formed.
    if (job->height <= 0 || job->width <= 0) return;
    // Only the ARGB32 instantiation passes 1 here; the seven other formats of 16 bits with four
    // colour layouts and the three other 32-bit ones pass 0.
    constexpr int32_t keepalpha = Format == PIXFMT_ARGB32;
    for (int32_t j = 0; j < job->height; j++) {
        // Both addresses are worked out afresh for each row from that buffer's own row length and
        // origin, so source and target may differ in stride and offset.
        const uint32_t *src =
            kernelrows::PixelAt<uint32_t>(job->source, job->sourcerowlength, job->sourcex, job->sourcey + j);
        T *dst = kernelrows::PixelAt<T>(job->target, job->targetrowlength, job->targetx, job->targety + j);
        // For 16-bit targets the cast keeps the low 16 bits of the packed pixel.
        for (int32_t i = 0; i < job->width; i++)
            dst[i] = static_cast<T>(RGBToPixel(src[i], Format, keepalpha));
    }
}

}  // namespace

// The format is chosen once per job, so the pixel loop has no branch on it. A code outside these
// four writes nothing and reports nothing.
void WriteARGB32(const argbjobinfo *job) {
    switch (job->targetformat) {
        case PIXFMT_ARGB32:
            WriteRows<uint32_t, PIXFMT_ARGB32>(job);
            break;
        case PIXFMT_BGRA32:
            WriteRows<uint32_t, PIXFMT_BGRA32>(job);
            break;
        case PIXFMT_RGBA32:
            WriteRows<uint32_t, PIXFMT_RGBA32>(job);
            break;
        case PIXFMT_ABGR32:
            WriteRows<uint32_t, PIXFMT_ABGR32>(job);
            break;
        default:
            break;
    }
}

// T must match the pixel size of the format, because it sets both the address step and the store
// width; hence uint16_t throughout. Other codes leave the target untouched.
void WriteARGB16(const argbjobinfo *job) {
    switch (job->targetformat) {
        case PIXFMT_RGB555:
            WriteRows<uint16_t, PIXFMT_RGB555>(job);
            break;
        case PIXFMT_BGR555:
            WriteRows<uint16_t, PIXFMT_BGR555>(job);
            break;
        case PIXFMT_RGB555X:
            WriteRows<uint16_t, PIXFMT_RGB555X>(job);
            break;
        case PIXFMT_BGR555X:
            WriteRows<uint16_t, PIXFMT_BGR555X>(job);
            break;
        case PIXFMT_RGB565:
            WriteRows<uint16_t, PIXFMT_RGB565>(job);
            break;
        case PIXFMT_BGR565:
            WriteRows<uint16_t, PIXFMT_BGR565>(job);
            break;
        case PIXFMT_RGB565X:
            WriteRows<uint16_t, PIXFMT_RGB565X>(job);
            break;
        case PIXFMT_BGR565X:
            WriteRows<uint16_t, PIXFMT_BGR565X>(job);
            break;
        default:
            break;
    }
}

}  // namespace qv
