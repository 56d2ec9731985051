// Steps of showing a picture directly that the display routine and the drawing commands share: the size of
// a picture under a display-options transform, and the transparency level of the options applied to a
// picture's planes.
#pragma once
#include <cstdint>

#include "graphics/displayoptions.h"

namespace qv {

struct bitmapinfo;

// The size of a width x height picture under t's matrix. A pure scale by the scale factors of a
// layer-scaled current display, for a picture of its BGPic's base size, gives the display's scale size
// exactly; other pure scales are truncated and at least 1 x 1; a size past the integer range becomes
// INT32_MAX so that allocating it fails instead of wrapping. Other matrices: GetTransformedSize. 0 or its
// error.
int32_t GetScaledSize(const transforminfo *t, int32_t width, int32_t height, int32_t *outwidth,
                      int32_t *outheight);
// The picture's visibility scaled by level (0..255): its alpha plane scaled, else a new alpha plane that is
// the level where the mask is set (the mask is freed and *mask cleared) or the level everywhere. 0 or
// ERR_ALLOCALPHA.
int32_t ApplyTransparencyLevel(bitmapinfo **alpha, bitmapinfo **mask, int32_t width, int32_t height,
                               int32_t level);
// The options' filters, then their transparency, on a freshly rendered picture (text, shapes, paths) that
// is drawn directly. Nothing without options or while the current display has layers: the layer stack
// applies them there. The first error is returned (callers may ignore it).
int32_t ApplyInsertEffects(const displayoptionsinfo *O, bitmapinfo *bitmap, bitmapinfo **mask,
                           bitmapinfo **alpha, int32_t width, int32_t height);

}  // namespace qv
