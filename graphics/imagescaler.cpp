/*
 * Forwards scaling requests through one installed table of operations kept in a file-local
 * pointer; with no table, or a null entry in it, a request returns ERR_UNSUPPORTEDFEAT.
 */
#include "graphics/imagescaler.h"

#include "kernel/errorcodes.h"

namespace qv {
namespace {

const imagescaleropsinfo *Installed = nullptr;

}  // namespace

void SetImageScalerOps(const imagescaleropsinfo *ops) {
    Installed = ops;
}

int32_t ScaleIntoBitmap(bitmapinfo *source, bitmapinfo *target, int32_t targetwidth, int32_t targetheight,
                        int32_t smooth) {
    if (!Installed || !Installed->ScaleIntoBitmap) return ERR_UNSUPPORTEDFEAT;
    return Installed->ScaleIntoBitmap(source, target, targetwidth, targetheight, smooth);
}

}  // namespace qv
