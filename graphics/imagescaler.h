// The image operations' scaler, which sits above the graphics core: the core's window blits scale through
// the operation it installs at start. Without one, nothing is scaled.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

struct imagescaleropsinfo {
    // Scales the whole source into the target's top-left targetwidth x targetheight pixels. 0 or an error.
    int32_t (*ScaleIntoBitmap)(bitmapinfo *source, bitmapinfo *target, int32_t targetwidth,
                               int32_t targetheight, int32_t smooth);
};

// The table must outlive its installation; NULL uninstalls.
void SetImageScalerOps(const imagescaleropsinfo *ops);
// Through the installed scaler; ERR_UNSUPPORTEDFEAT without one.
int32_t ScaleIntoBitmap(bitmapinfo *source, bitmapinfo *target, int32_t targetwidth, int32_t targetheight,
                        int32_t smooth);

}  // namespace qv
