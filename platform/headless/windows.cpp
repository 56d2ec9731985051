#include "platform/headless/windows.h"

#include "graphics/bitmap.h"
#include "graphics/display_standin.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"

namespace qv {

namespace {

std::vector<presentedrectinfo> &Log() {
    static std::vector<presentedrectinfo> log;
    return log;
}

void LogRefresh(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height) {
    Log().push_back({display, x, y, width, height});
}

constexpr platformwindowopsinfo HeadlessWindowOps = {LogRefresh};

}  // namespace

void InstallHeadlessWindows() {
    SetPlatformWindowOps(&HeadlessWindowOps);
}

int32_t OpenHeadlessWindow(displayarrayinfo *display, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    CloseHeadlessWindow(display);
    bitmapinfo *window = AllocPixelBitMap(width, height, 0, nullptr);
    if (!window) return ERR_MEM;
    FillBitMapRect(window, 0, 0, width, height, 0);
    display->windowbitmap = window;
    display->windowwidth = width;
    display->windowheight = height;
    display->state = DISPSTATE_OPEN;
    return 0;
}

void CloseHeadlessWindow(displayarrayinfo *display) {
    FreePixelBitMap(display->windowbitmap);
    display->windowbitmap = nullptr;
    display->windowwidth = display->windowheight = 0;
    display->state = DISPSTATE_CLOSED;
}

const std::vector<presentedrectinfo> &PresentedRects() {
    return Log();
}

void ClearPresentedRects() {
    Log().clear();
}

}  // namespace qv
