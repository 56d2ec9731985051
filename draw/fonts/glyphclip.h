// Cutting a glyph's rectangle to the clip rectangle and the target, shared by the font engines: the
// drawing kernels refuse a rectangle that leaves their planes rather than cut it.
#pragma once
#include <cstdint>

#include "records/fontinfo.h"

namespace qv {

// The glyph's source position (*sx, *sy), target position (*tx, *ty) and size move together; NULL clip
// cuts to the target only. False when nothing is left.
bool ClipGlyphRect(int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty, int32_t *width, int32_t *height,
                   const textcliprectinfo *clip, int32_t targetwidth, int32_t targetheight);

}  // namespace qv
