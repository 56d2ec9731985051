/*
 * Sizes a picture under a transform and works filters and transparency into its planes.
 * ApplyInsertEffects runs the filters first, then ApplyTransparencyLevel, which may replace the
 * caller's mask with a new alpha plane, so callers must go on with the pointers as they stand
 * afterwards.
 */
#include "images/showeffects.h"

#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/planes.h"
#include "graphics/transform/transform.h"
#include "images/applyfilters.h"
#include "kernel/errorcodes.h"
#include "records/display.h"

namespace qv {

namespace {

// Truncated, at least 1; NaN and values past the integer range saturate high.
int32_t ScaledSide(double value) {
    // The negated tests matter for NaN, which fails both comparisons and so ends here as
    // INT32_MAX. Otherwise 2.9 gives 2 and 0.4 gives 1.
    if (!(value < 2147483648.0)) return INT32_MAX;
    if (!(value >= 1.0)) return 1;
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t GetScaledSize(const transforminfo *t, int32_t width, int32_t height, int32_t *outwidth,
                      int32_t *outheight) {
    const double *m = t->matrix.m;
    // Negated as well, so a negative or NaN factor goes the general way.
    if (m[1] != 0 || m[2] != 0 || !(m[0] >= 0) || !(m[3] >= 0))
        return GetTransformedSize(&t->matrix, width, height, outwidth, outheight, nullptr, nullptr);
    if (m[0] == 1 && m[3] == 1) {
        *outwidth = width, *outheight = height;
        return 0;
    }
    const displayarrayinfo *d = CurrentDisplay();
    // Truncating width * scalex could miss the stored display size by a pixel, hence the exact
    // match and the stored numbers.
    if (d && d->layerscaled && d->scaledwidth > 0 && d->scaledheight > 0 && d->shownbgpic &&
        m[0] == d->scalex && m[3] == d->scaley && width == d->shownbgpic->basewidth &&
        height == d->shownbgpic->baseheight) {
        *outwidth = d->scaledwidth, *outheight = d->scaledheight;
        return 0;
    }
    *outwidth = ScaledSide(width * m[0]);
    *outheight = ScaledSide(height * m[3]);
    return 0;
}

int32_t ApplyTransparencyLevel(bitmapinfo **alpha, bitmapinfo **mask, int32_t width, int32_t height,
                               int32_t level) {
    if (*alpha) {
        ScaleAlphaPlane(*alpha, *alpha, (*alpha)->height, level);
        return 0;
    }
    bitmapinfo *made = AllocAlphaBitMap(width, height, 1, nullptr, 0);
    // The mask is still intact here, so a failed allocation leaves the planes as they were.
    if (!made) return ERR_ALLOCALPHA;
    if (*mask) {
        MaskToAlpha(*mask, 0, 0, made, 0, 0, width, height, level);
        FreeMaskBitMap(*mask);
        *mask = nullptr;
    } else {
        FillAlphaRect(made, 0, 0, width, height, level);
    }
    *alpha = made;
    return 0;
}

int32_t ApplyInsertEffects(const displayoptionsinfo *O, bitmapinfo *bitmap, bitmapinfo **mask,
                           bitmapinfo **alpha, int32_t width, int32_t height) {
    const displayarrayinfo *display = CurrentDisplay();
    if (!O || (display && display->layers)) return 0;
    if (HasActiveFilters(O->filters)) {
        if (int32_t error = ApplyFilters(O->filters, bitmap, *mask, *alpha, width, height, 0)) return error;
    }
    // A transparency of 55 becomes level 200; 0 would be level 255, so no alpha plane is made for
    // it.
    if (O->transparency != 0)
        return ApplyTransparencyLevel(alpha, mask, width, height, 255 - O->transparency);
    return 0;
}

}  // namespace qv
