/*
 * Holds the one installed operation table and forwards redisplay requests to it, dropping them
 * while no table or no entry is set.
 */
#include "graphics/platformwindow.h"

namespace qv {

namespace {
const platformwindowopsinfo *WindowOps = nullptr;
}  // namespace

void SetPlatformWindowOps(const platformwindowopsinfo *ops) {
    WindowOps = ops;
}

void RefreshLayerContents(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (WindowOps && WindowOps->RefreshLayerContents)
        WindowOps->RefreshLayerContents(display, x, y, width, height);
}

}  // namespace qv
