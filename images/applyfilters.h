// The display options' filter slots run over a picture: what direct drawing and the layer stack apply.
#pragma once
#include <cstdint>

#include "graphics/layerfilters.h"

namespace qv {

struct bitmapinfo;

// Whether the filter of the slot moves pixels (and so its mask and alpha planes).
bool IsGeometricFilter(int32_t slot);
// Every enabled slot once, higher priority first and equal priorities in slot order, over the whole
// width x height picture (mask and alpha where the filter moves pixels). With geometriconly only the
// filters that move pixels run. 0 or the first filter's error.
int32_t ApplyFilters(const layerfilterinfo *slots, bitmapinfo *image, bitmapinfo *mask, bitmapinfo *alpha,
                     int32_t width, int32_t height, int32_t geometriconly);

}  // namespace qv
