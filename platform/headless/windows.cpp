#include "platform/headless/windows.h"

#include "graphics/bitmap.h"
#include "graphics/display_standin.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/screens.h"

namespace qv {

namespace {

std::vector<presentedrectinfo> &Log() {
    static std::vector<presentedrectinfo> log;
    return log;
}

void LogRefresh(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height) {
    Log().push_back({display, x, y, width, height});
}

std::vector<monitornodeinfo> &Monitors() {
    static std::vector<monitornodeinfo> monitors = {{nullptr, 0, 0, 1920, 1080}};
    return monitors;
}

monitornodeinfo *GetMonitorList(displayarrayinfo *) {
    monitornodeinfo *head = nullptr, **tail = &head;
    for (const monitornodeinfo &m : Monitors()) {
        auto *node = static_cast<monitornodeinfo *>(AllocateMemory(sizeof(monitornodeinfo), 1));
        if (!node) break;
        *node = {nullptr, m.x, m.y, m.width, m.height};
        *tail = node;
        tail = &node->next;
    }
    return head;
}

// Scripted input holds no keys down between events.
void ResetKeyboardState(displayarrayinfo *) {}

constexpr platformopsinfo HeadlessOps = {
    GetMonitorList,
    ResetKeyboardState,
    {LogRefresh},
    // Pointer, input, grabs, screen modes and requesters (platform/headless/screens.cpp).
    HeadlessCreatePointerCursor,
    HeadlessFreePointerCursor,
    HeadlessMoveSystemPointer,
    HeadlessGetPlatformAttribute,
    HeadlessGetQualifiers,
    HeadlessGrabScreenPixels,
    HeadlessGetMonitorModes,
    HeadlessSwitchToBestDisplayMode,
    HeadlessRestoreDisplayMode,
    HeadlessFadeOutDisplay,
    HeadlessFadeInDisplay,
    nullptr,
};

}  // namespace

const platformbootstrapinfo HeadlessPlatform = {"headless", &HeadlessOps};

void InstallHeadlessWindows() {
    SetPlatformWindowOps(&HeadlessOps.window);
}

void SetHeadlessMonitors(const monitornodeinfo *monitors, int32_t count) {
    Monitors().clear();
    for (int32_t i = 0; i < count; i++)
        Monitors().push_back({nullptr, monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    if (Monitors().empty()) Monitors().push_back({nullptr, 0, 0, 1920, 1080});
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
