// The picture slots of the graphics table: pictures decoded by the player's own decoders (built-in, then
// the platform's) into handles that plug-ins read and free. Apart from the rest of the table because the
// decoders' headers and the display adapter's cannot meet in one file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/codecs/pictureload.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/transform/transform.h"
#include "plugins/hosttables.h"

namespace qv {

// A GIF with a transparent colour has alpha, as its load gives it.
int32_t ProbeImageForPlugin(const char *name, int32_t *width, int32_t *height, int32_t *alpha) {
    int32_t w = 0, h = 0, a = 0, transparency = -1, format = IMGFMT_UNKNOWN;
    if (DecodePictureFile(name, nullptr, nullptr, nullptr, -1, 2, nullptr, nullptr, &transparency, &w, &h, &a,
                          nullptr, &format) != 0)
        return 0;
    if (width) *width = w;
    if (height) *height = h;
    if (alpha) *alpha = a || (format == IMGFMT_GIF && transparency != -1);
    return 1;
}

namespace {

// A size times the factor: its integer part, at least 1 (and at most what an int32 holds).
int32_t ScaledSide(int32_t side, double factor) {
    return int32_t(std::clamp(std::floor(side * factor), 1.0, double(INT32_MAX)));
}

}  // namespace

// The handle is the decoder's picture. Our decoders give 0xAARRGGBB words, which plug-ins take as they
// are; raw asks for the bytes R, G, B, A. Pictures without alpha are opaque either way (the decoders leave
// their alpha bytes 0).
void *LoadImageForPlugin(const char *name, const plugintagitem *tags, int32_t *width, int32_t *height,
                         int32_t *alpha) {
    const bool raw = PluginTagValue(tags, 1, 0) != 0, smooth = PluginTagValue(tags, 3, 0) != 0;
    double factor = 1.0;
    if (const plugintagitem *item = FindPluginTag(tags, 2)) std::memcpy(&factor, &item->value, sizeof factor);
    if (!(factor > 0) || !std::isfinite(factor)) return nullptr;
    decodedimageinfo *image = nullptr;
    int32_t w = 0, h = 0, a = 0, transparency = -1;
    // With its transparency: a GIF's transparent colour arrives in the alpha bytes.
    if (DecodePictureFile(name, nullptr, nullptr, nullptr, -1, 2, &image, nullptr, &transparency, &w, &h, &a,
                          nullptr, nullptr) != 0)
        return nullptr;
    a = a || transparency == -2;
    uint32_t *pixels = GetDecodedImagePixels(image);
    if (factor != 1.0) {
        const int32_t tw = ScaledSide(w, factor), th = ScaledSide(h, factor);
        auto *scaled = static_cast<uint32_t *>(
            ScalePixels(pixels, 0, 0, w, h, nullptr, 0, 0, tw, th, w, tw, PIXFMT_ARGB32, smooth));
        if (!scaled) {
            FreeDecodedImage(image);
            return nullptr;
        }
        ReplaceDecodedImagePixels(image, scaled);
        pixels = scaled, w = tw, h = th;
    }
    const uint32_t opaque = a ? 0 : 0xFF000000u;
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; i++) {
        const uint32_t p = pixels[i] | opaque;
        if (raw) {
            const uint8_t bytes[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
            std::memcpy(&pixels[i], bytes, sizeof bytes);
        } else {
            pixels[i] = p;
        }
    }
    if (width) *width = w;
    if (height) *height = h;
    if (alpha) *alpha = a;
    return image;
}

uint32_t *GetImagePixelsForPlugin(void *image) {
    return image ? GetDecodedImagePixels(static_cast<decodedimageinfo *>(image)) : nullptr;
}

void FreeImageForPlugin(void *image) {
    FreeDecodedImage(static_cast<decodedimageinfo *>(image));
}

}  // namespace qv
