// Alpha extraction and ARGB export.
#include "graphics/kernels/pixelexport.h"

#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelrows::PixelAt;

// Output moves on one word per pixel and has no stride of its own, so the result is packed at
// width words per row whatever rowlength is.
template <typename T, typename Convert>
void ExportRows(const void *source, uint32_t *output, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t rowlength, Convert convert) {
    for (int32_t j = 0; j < height; j++) {
        const T *row = PixelAt<T>(source, rowlength, x, y + j);
        for (int32_t i = 0; i < width; i++)
            *output++ = convert(row[i]);
    }
}

}  // namespace

void ExtractAlphaBytes(const uint32_t *source, int32_t width, int32_t height, int32_t sourcerowlength,
                       uint8_t *target, int32_t targetbytesperrow) {
    // The source stride counts pixels and the target stride bytes; both suit PixelAt, because a
    // target element is one byte.
    for (int32_t j = 0; j < height; j++) {
        const uint32_t *src = PixelAt<uint32_t>(source, sourcerowlength, 0, j);
        uint8_t *dst = PixelAt<uint8_t>(target, targetbytesperrow, 0, j);
        for (int32_t i = 0; i < width; i++)
            dst[i] = static_cast<uint8_t>(src[i] >> 24);
    }
}

void ExportARGB(const void *source, uint32_t *output, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t sourcerowlength, int32_t bytesperpixel, int32_t format) {
    // A mismatched pixel size would step through the source at the wrong width, so it ends here
    // with output untouched. Formats that pass but have no case below, such as 5, write nothing
    // either.
    if (width <= 0 || height <= 0 || bytesperpixel != GetFormatBytesPerPixel(format)) return;
    // The tag's value is ignored; its type alone selects T for ExportRows.
    auto run = [&](auto tag, auto convert) {
        using T = decltype(tag);
        ExportRows<T>(source, output, x, y, width, height, sourcerowlength, convert);
    };
    switch (format) {
        case PIXFMT_RGB565:
            run(uint16_t{}, [](uint16_t p) { return PixelToRGB(p, PIXFMT_RGB565, 0); });
            break;
        case PIXFMT_ARGB32:
            run(uint32_t{}, [](uint32_t p) { return p; });
            break;
        case PIXFMT_BGRA32:
            run(uint32_t{}, [](uint32_t p) { return SwapPixel32(p); });
            break;
        case PIXFMT_RGBA32:
            run(uint32_t{}, [](uint32_t p) { return p >> 8; });
            break;
        case PIXFMT_ABGR32:
            // The swap moves alpha to the low byte and the shift drops it: 0x80332211 becomes
            // 0x11223380, then 0x00112233.
            run(uint32_t{}, [](uint32_t p) { return SwapPixel32(p) >> 8; });
            break;
        default:
            break;
    }
}

}  // namespace qv
