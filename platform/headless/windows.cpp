#include "platform/headless/windows.h"

#include <cstdio>
#include <cstdlib>

#include "graphics/bitmap.h"
#include "graphics/outputselection.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/desktop/nativefont.h"
#include "platform/headless/events.h"
#include "platform/headless/menus.h"
#include "platform/headless/pointers.h"
#include "platform/headless/requesters.h"
#include "platform/headless/screens.h"
#include "platform/headless/views.h"
#include "platform/modules/backends.h"
#include "platform/shell/pump.h"
#include "platform/shell/viewdrawing.h"
#include "platform/shell/windowrecord.h"

namespace qv {

namespace {

std::vector<presentedrectinfo> &Log() {
    static std::vector<presentedrectinfo> log;
    return log;
}

// Tests and benchmarks read the log; a player run keeps no list that grows with every refresh.
bool Recording = true;

void LogRefresh(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (Recording) Log().push_back({display, x, y, width, height});
    PlatformRefreshLayerContents(display, x, y, width, height);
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

std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Only a test that reads the window log keeps it: a headless run showing pictures for hours would grow it
// with every window call.
bool KeepingCalls = false;

struct borderinfo {
    int32_t left, right, top, bottom;
};
borderinfo Borders = {0, 0, 0, 0};

void LogCall(const char *call, const displayarrayinfo *display, const char *extra = nullptr) {
    LogWindowCall(call, display, extra);
}

// $QV_VIEW_SNAPSHOTS names a folder that keeps each window's view as it is when the window closes or hides
// (NNN.ppm, and "NNN.ppm WIDTHxHEIGHT TITLE" in shots.txt), for the runs that compare it with what a
// desktop window showed at that moment.
void KeepViewSnapshot(const displayarrayinfo *display) {
    static int shots = 0;
    const char *folder = std::getenv("QV_VIEW_SNAPSHOTS");
    if (!folder || !HasHeadlessView(display)) return;
    const headlessviewinfo *v = HeadlessView(display);
    char name[32], path[4096];
    std::snprintf(name, sizeof name, "%03d.ppm", ++shots);
    std::snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *file = std::fopen(path, "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%d %d\n255\n", v->pixelwidth, v->pixelheight);
    for (uint32_t pixel : v->pixels) {
        const unsigned char rgb[3] = {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
    std::snprintf(path, sizeof path, "%s/shots.txt", folder);
    if (FILE *list = std::fopen(path, "a")) {
        std::fprintf(list, "%s %dx%d %s\n", name, v->pixelwidth, v->pixelheight, display->title);
        std::fclose(list);
    }
}

int32_t CreateWindowInfo(vmstateinfo *vm, displayarrayinfo *display) {
    return CreateWindowRecord(vm, display);
}

void FreeWindowInfo(displayarrayinfo *display) {
    CloseHeadlessView(display);
    FreeWindowRecord(display);
}

// The window's bitmap holds the picture as shown; letterbox margins lie outside it. The view around it
// has the inner size in points and is drawn by the next pump.
int32_t CreateDisplayWindow(displayarrayinfo *display, int32_t, bitmapinfo *mask, bitmapinfo *alpha) {
    int32_t width, height;
    ShownPictureSize(display, &width, &height);
    char size[64];
    std::snprintf(size, sizeof size, "picture %dx%d flags 0x%x", width, height, display->flags);
    LogCall("CreateDisplayWindow", display, size);
    UpdateDisplayScaleFactor(display, HeadlessBackingFactor());
    if (int32_t error = CreateWindowBuffers(display, mask, alpha)) return error;
    if (OpenHeadlessWindow(display, width, height)) return ERR_WINDOW;
    display->window = display;
    OpenHeadlessView(display);
    OpenHeadlessMenus(display);
    NoteWindowBlanker(display, 1);
    return 0;
}

void DestroyDisplayWindow(displayarrayinfo *display) {
    LogCall("DestroyDisplayWindow", display);
    KeepViewSnapshot(display);
    ForgetHeadlessPointer(display);
    NoteWindowBlanker(display, 0);
    CloseHeadlessMenus(display);
    CloseHeadlessView(display);
    FreeWindowBuffers(display);
    CloseHeadlessWindow(display);
    display->window = nullptr;
}

// The backing bitmap follows the picture's size as shown.
void SizeMoveDisplay(displayarrayinfo *display) {
    LogCall("SizeMoveDisplay", display);
    if (!display->windowbitmap) return;
    int32_t width, height;
    ShownPictureSize(display, &width, &height);
    if (width != display->windowwidth || height != display->windowheight) {
        if (OpenHeadlessWindow(display, width, height)) CloseHeadlessWindow(display);
    }
    if (HasHeadlessView(display)) OpenHeadlessView(display);
}

void MoveResizeDisplayWindow(displayarrayinfo *display) {
    LogCall("MoveResizeDisplayWindow", display);
}

int32_t ShowHideDisplay(displayarrayinfo *display, int32_t hide) {
    LogCall(hide ? "HideDisplay" : "ShowDisplay", display);
    if (hide) KeepViewSnapshot(display);
    // What a desktop's window system says of a window the program minimises or restores: hidden, it loses
    // the keys; shown, it comes back with them. A full screen stays as it is.
    if (display->fullscreen) return 0;
    bool active = display->windowactive;
    PostWindowMinimised(display, hide);
    if (hide ? active : !active) PostWindowFocus(display, !hide);
    return 0;
}

void FocusDisplayWindow(displayarrayinfo *display, int32_t focus) {
    LogCall(focus ? "FocusDisplayWindow" : "ActivateDisplayWindow", display);
}

void SetDisplayTitle(displayarrayinfo *display) {
    LogCall("SetDisplayTitle", display);
}

void DetermineBorderSizes(displayarrayinfo *display, int32_t *left, int32_t *right, int32_t *top,
                          int32_t *bottom) {
    bool bare = display->flags & 0x1;
    *left = bare ? 0 : Borders.left;
    *right = bare ? 0 : Borders.right;
    *top = bare ? 0 : Borders.top;
    *bottom = bare ? 0 : Borders.bottom;
}

int32_t IsScreenModeAvailable(displayarrayinfo *) {
    return 1;
}

void RefreshWindowRegions(displayarrayinfo *) {}

double GetBackingScaleFactor() {
    return HeadlessBackingFactor();
}

void GetScreenDPI(int32_t *x, int32_t *y) {
    *x = *y = static_cast<int32_t>(72 * HeadlessBackingFactor());
}

// Scripted happenings and quit requests; the views are drawn when something reads them.
void PumpPlatformEvents() {
    HeadlessPumpEvents();
}

int32_t WaitEvents(int32_t timeout) {
    int32_t result = HeadlessWaitEvents(timeout);
    PumpPlatformEvents();
    return result;
}

// There is no screen saver to keep away; the request is logged.
void InhibitScreenSaver(int32_t on) {
    if (KeepingCalls) Calls().emplace_back(on ? "InhibitScreenSaver" : "UnInhibitScreenSaver");
}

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
    &HeadlessRequesters,
    // Display windows.
    CreateWindowInfo,
    FreeWindowInfo,
    CreateDisplayWindow,
    DestroyDisplayWindow,
    SizeMoveDisplay,
    MoveResizeDisplayWindow,
    ShowHideDisplay,
    FocusDisplayWindow,
    SetDisplayTitle,
    DetermineBorderSizes,
    IsScreenModeAvailable,
    RefreshWindowRegions,
    HeadlessSetPresentationMode,
    GetBackingScaleFactor,
    GetScreenDPI,
    // The pointer (platform/headless/pointers.cpp).
    HeadlessShowDisplayPointer,
    HeadlessHideDisplayPointer,
    HeadlessSetDisplayPointer,
    HeadlessRestoreDefaultPointer,
    // Application shell, event pump and view drawing.
    PumpPlatformEvents,
    WaitEvents,
    HeadlessForceEventLoopIteration,
    InvalidateHeadlessView,
    nullptr,  // views are drawn when read
    InhibitScreenSaver,
    // The native font engine.
    InitNativeFontEngine,
    FreeNativeFontEngine,
    OpenNativeFont,
    CloseNativeFont,
    RenderNativeText,
    GetNativeTextExtent,
    HasNativeFontStyle,
    SetNativeFontScale,
    GetNativeFontKerning,
    // Display menus (platform/headless/menus.cpp).
    HeadlessRebuildDisplayMenus,
    HeadlessSetMenuItemState,
    HeadlessGetMenuItemState,
    // Joysticks: the real controllers, as on the desktop.
    LoadableEnumerateJoysticks,
    LoadableReadJoystick,
    LoadableFreeJoysticks,
};

}  // namespace

const platformbootstrapinfo HeadlessPlatform = {"headless", &HeadlessOps, nullptr, nullptr};

void InstallHeadlessWindows() {
    SetPlatformWindowOps(&HeadlessOps.window);
}

void SetHeadlessMonitors(const monitornodeinfo *monitors, int32_t count) {
    Monitors().clear();
    for (int32_t i = 0; i < count; i++)
        Monitors().push_back({nullptr, monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    if (Monitors().empty()) Monitors().push_back({nullptr, 0, 0, 1920, 1080});
}

int32_t HeadlessMonitor(int32_t index, monitornodeinfo *out) {
    const int32_t count = static_cast<int32_t>(Monitors().size());
    if (out && index >= 0 && index < count) *out = Monitors()[size_t(index)];
    return count;
}

int32_t OpenHeadlessWindow(displayarrayinfo *display, int32_t width, int32_t height) {
    return OpenBackingBitmap(display, width, height);
}

void CloseHeadlessWindow(displayarrayinfo *display) {
    CloseBackingBitmap(display);
}

void LogWindowLine(const char *line) {
    if (KeepingCalls) Calls().emplace_back(line);
    if (const char *path = std::getenv("QV_WINDOW_LOG")) {
        if (FILE *file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", line);
            std::fclose(file);
        }
    }
}

void LogWindowCall(const char *call, const displayarrayinfo *display, const char *extra) {
    char line[400];
    std::snprintf(line, sizeof line, "%s \"%s\" %d,%d %dx%d%s%s", call, display->title, display->x,
                  display->y, display->width, display->height, extra ? " " : "", extra ? extra : "");
    LogWindowLine(line);
}

const std::vector<std::string> &WindowLog() {
    return Calls();
}

void ClearWindowLog() {
    Calls().clear();
}

void RecordWindowLog(bool on) {
    KeepingCalls = on;
    if (!on) Calls() = {};
}

void SetHeadlessBorders(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    Borders = {left, right, top, bottom};
}

const std::vector<presentedrectinfo> &PresentedRects() {
    return Log();
}

void ClearPresentedRects() {
    Log().clear();
}

void RecordPresentedRects(bool on) {
    Recording = on;
    if (!on) Log() = {};
}

}  // namespace qv
