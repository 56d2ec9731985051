/*
 * Trims a glyph's rectangle one axis at a time, to the optional clip and then the target,
 * advancing the source by what is cut from the left or top.
 */
#include "draw/fonts/glyphclip.h"

namespace qv {

namespace {

// Cuts [*t, *t + *n) to [low, high), moving *s with *t.
bool Cut(int32_t *s, int32_t *t, int32_t *n, int64_t low, int64_t high) {
    // 64-bit sums keep position plus size from overflowing. Ten pixels at -3 cut to [0, 5) become
    // source +3, target 0, width 5.
    int64_t start = *t > low ? *t : low, end = int64_t(*t) + *n < high ? int64_t(*t) + *n : high;
    if (end <= start) return false;
    *s += int32_t(start - *t);
    *t = int32_t(start);
    *n = int32_t(end - start);
    return true;
}

}  // namespace

bool ClipGlyphRect(int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty, int32_t *width, int32_t *height,
                   const textcliprectinfo *clip, int32_t targetwidth, int32_t targetheight) {
    if (*width <= 0 || *height <= 0) return false;
    if (clip && (!Cut(sx, tx, width, clip->x, int64_t(clip->x) + clip->width) ||
                 !Cut(sy, ty, height, clip->y, int64_t(clip->y) + clip->height)))
        return false;
    return Cut(sx, tx, width, 0, targetwidth) && Cut(sy, ty, height, 0, targetheight);
}

}  // namespace qv
