// The platform layer's part in showing a display: one operation table that a platform back end installs.
// Without one, nothing is shown (the drawing into the window's bitmap still happens).
#pragma once
#include <cstdint>

namespace qv {

struct displayarrayinfo;

struct platformwindowopsinfo {
    // Marks a rectangle of the display's window for redisplay.
    void (*RefreshLayerContents)(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
};

// The table must outlive its installation; NULL uninstalls.
void SetPlatformWindowOps(const platformwindowopsinfo *ops);
void RefreshLayerContents(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace qv
