/*
 * Runs the enabled filter slots over one picture, in place. ApplyFilters settles the order from
 * the slots' priorities, and ApplySlot turns a slot's integer and real arguments into the call of
 * the matching bitmap routine. The filters share the same bitmaps, so a later one works on what
 * the earlier ones left. The first error ends the run, and filters that have already run are not
 * undone.
 */
#include "images/applyfilters.h"

#include "graphics/transform/filters.h"

namespace qv {

namespace {

// What intargs and realargs mean depends on the slot: blur, for instance, passes r[0] and a third
// of it, so 6 goes on as 6 and 2. The mask is handed over just in the cases that IsGeometricFilter
// names.
int32_t ApplySlot(int32_t slot, const layerfilterinfo &f, bitmapinfo *b, bitmapinfo *mask, bitmapinfo *alpha,
                  int32_t w, int32_t h) {
    const int32_t *i = f.intargs;
    const float *r = f.realargs;
    switch (slot) {
        case LAYERFILTER_BLUR:
            return ConvolveBitmap(b, FILTER_BLUR, alpha, w, h, nullptr, r[0], r[0] / 3.0);
        case LAYERFILTER_CHARCOAL:
            return CharcoalBitmap(b, alpha, w, h, r[0], 1);
        case LAYERFILTER_CONTRAST:
            return ContrastBitmap(b, w, h, i[0], i[1], nullptr);
        case LAYERFILTER_EDGE:
            return ConvolveBitmap(b, FILTER_EDGE, alpha, w, h, nullptr, r[0], 0);
        case LAYERFILTER_EMBOSS:
            return ConvolveBitmap(b, FILTER_EMBOSS, alpha, w, h, nullptr, r[0], 1);
        case LAYERFILTER_GAMMA:
            return GammaBitmap(b, w, h, r[0], r[1], r[2]);
        case LAYERFILTER_GRAYSCALE:
            return GrayBitmap(b, w, h, 0, nullptr);
        case LAYERFILTER_INVERT:
            return InvertBitmap(b, w, h, nullptr);
        case LAYERFILTER_MODULATE:
            // The slot holds percentages; 100 keeps the picture as a factor of 1 does.
            return ModulateBitmap(b, w, h, r[0] / 100.0, r[1] / 100.0, r[2] / 100.0);
        case LAYERFILTER_MONOCHROME:
            return MonochromeBitmap(b, w, h, i[0]);
        case LAYERFILTER_OILPAINT:
            return OilPaintBitmap(b, w, h, r[0]);
        case LAYERFILTER_PIXELATE:
            return PixelateBitmaps(b, mask, alpha, w, h, i[0]);
        case LAYERFILTER_SEPIATONE:
            return SepiaBitmap(b, w, h, i[0]);
        case LAYERFILTER_SHARPEN:
            return ConvolveBitmap(b, FILTER_SHARPEN, alpha, w, h, nullptr, r[0], 1);
        case LAYERFILTER_SOLARIZE:
            return SolarizeBitmap(b, w, h, i[0]);
        case LAYERFILTER_SWIRL:
            return SwirlBitmaps(b, mask, alpha, w, h, i[0]);
        case LAYERFILTER_TINT:
            return TintBitmap(b, 0, 0, w, h, static_cast<uint32_t>(i[0]), i[1]);
        case LAYERFILTER_WATERRIPPLE:
            return WaterRippleBitmaps(b, mask, alpha, w, h, i[0], r[0], r[1], i[1], i[2]);
        case LAYERFILTER_XFLIP:
            return FlipBitmaps(b, mask, alpha, w, h, 1);
        case LAYERFILTER_YFLIP:
            return FlipBitmaps(b, mask, alpha, w, h, 0);
        case LAYERFILTER_QUANTIZE:
            return QuantizeBitmap(b, w, h, i[0], i[1]);
        // A slot without a case counts as a success, so the run goes on with the next one.
        default:
            return 0;
    }
}

}  // namespace

// Must agree with the cases of ApplySlot that take the mask; a pixel-moving filter left out here
// would be skipped in a geometriconly run.
bool IsGeometricFilter(int32_t slot) {
    return slot == LAYERFILTER_PIXELATE || slot == LAYERFILTER_SWIRL || slot == LAYERFILTER_WATERRIPPLE ||
           slot == LAYERFILTER_XFLIP || slot == LAYERFILTER_YFLIP;
}

int32_t ApplyFilters(const layerfilterinfo *slots, bitmapinfo *image, bitmapinfo *mask, bitmapinfo *alpha,
                     int32_t width, int32_t height, int32_t geometriconly) {
    bool applied[LAYERFILTER_COUNT] = {};
    // A slot runs at the first level that its priority reaches. With priority 10 in slot 2 and 200
    // in slot 5, slot 5 runs at level 200 and slot 2 at level 10. The applied flag keeps it from
    // running again at the lower levels.
    for (int32_t level = 255; level >= 0; level--)
        for (int32_t s = 0; s < LAYERFILTER_COUNT; s++) {
            if (!slots[s].enabled || applied[s] || slots[s].priority < level) continue;
            applied[s] = true;
            if (geometriconly && !IsGeometricFilter(s)) continue;
            if (int32_t error = ApplySlot(s, slots[s], image, mask, alpha, width, height)) return error;
        }
    return 0;
}

}  // namespace qv
