// The headless back end's mouse pointers. Nothing is on screen: each window's pointer (what it shows,
// whether it is visible, where it was last moved) is kept here for tests to read, and every change of it
// goes to the window log (platform/headless/windows.h). Script thread only.
#pragma once
#include <cstdint>

namespace qv {

struct displayarrayinfo;

// A pointer image: its own copy of the pixels and its hot spot.
struct headlesscursorinfo {
    uint32_t *pixels;  // width x height 0xAARRGGBB
    int32_t width, height;
    int32_t hotx, hoty;
};

// What a window shows of the pointer.
struct headlesspointerinfo {
    const headlesscursorinfo *cursor;  // NULL: a standard pointer
    int32_t kind;                      // the kind of a standard pointer (0 system, 1 busy)
    int32_t visible;
    int32_t moved;  // 1 once the pointer was moved to x, y
    int32_t x, y;
};

// The platform's pointer operations.
void *HeadlessCreatePointerCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                  int32_t hoty);
void HeadlessFreePointerCursor(void *cursor);
void HeadlessMoveSystemPointer(displayarrayinfo *display, int32_t x, int32_t y);
void HeadlessShowDisplayPointer(displayarrayinfo *display);
void HeadlessHideDisplayPointer(displayarrayinfo *display);
void HeadlessSetDisplayPointer(displayarrayinfo *display, void *cursor, int32_t kind);
void HeadlessRestoreDefaultPointer();

// The display's window pointer, or NULL while nothing was done to it (the standard system pointer,
// visible, not moved). A window that goes forgets it.
const headlesspointerinfo *HeadlessPointer(const displayarrayinfo *display);
void ForgetHeadlessPointer(const displayarrayinfo *display);
// Forgets every window's pointer.
void ResetHeadlessPointers();

}  // namespace qv
