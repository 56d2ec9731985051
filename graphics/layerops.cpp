#include "graphics/layerops.h"

namespace qv {

namespace {
const layeropsinfo *Ops = nullptr;
}  // namespace

void SetLayerOps(const layeropsinfo *ops) {
    Ops = ops;
}

void RedrawDisplayRect(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, bitmapinfo *target,
                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
    if (Ops && Ops->redrawdisplayrect)
        Ops->redrawdisplayrect(vm, display, bgpic, target, x, y, width, height, flags);
}

void RefreshDisplayRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t flags) {
    if (Ops && Ops->refreshdisplayrect) Ops->refreshdisplayrect(vm, display, x, y, width, height, flags);
}

}  // namespace qv
