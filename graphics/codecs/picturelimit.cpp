/*
 * Checks picture sizes against one adjustable pixel limit shared by all callers, or against 16-bit
 * fields.
 */
#include "graphics/codecs/picturelimit.h"

#include "kernel/errorcodes.h"

namespace qv {

static int64_t PixelLimit = DEFAULT_PICTURE_PIXEL_LIMIT;

int PictureSizeAllowed(int64_t width, int64_t height) {
    // Dividing avoids an overflowing product: at 2^28 pixels, height 16384 allows widths to 16384.
    return width >= 1 && height >= 1 && width <= PixelLimit / height;
}

int CheckSavedPictureSize(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    return width > 65535 || height > 65535 ? ERR_OUTOFRANGE : 0;
}

int64_t GetPicturePixelLimit() {
    return PixelLimit;
}

void SetPicturePixelLimit(int64_t pixels) {
    PixelLimit = pixels > 0 ? pixels : DEFAULT_PICTURE_PIXEL_LIMIT;
}

}  // namespace qv
