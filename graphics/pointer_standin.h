// stand-in (kernel/standins.h): the display records' pointer fields and the platform layer's mouse-pointer
// calls, until the display library and a window system own them. Headless, nothing is on screen: each
// display's pointer state is kept here, where the graphics library and tests read it. Script thread only.
#pragma once
#include <cstdint>

namespace qv {

struct displayarrayinfo;
struct pointerinfo;

// A pointer image made by CreatePointerImage: its own copy of the pixels and its hot spot.
struct pointerimageinfo {
    uint32_t *pixels;  // width x height 0xAARRGGBB
    int32_t width, height;
    int32_t hotx, hoty;
};

// One display's pointer.
struct displaypointerinfo {
    const displayarrayinfo *display;
    pointerinfo *pointer;  // the display's current pointer (NULL: the standard one)
    int32_t hidden;        // the display's pointer-hidden flag
    // What the platform shows:
    int32_t x, y;  // where the pointer was last moved
    int32_t visible;
    const pointerimageinfo *image;  // the installed image, NULL for a standard pointer
    int32_t kind;                   // kind of the installed pointer
};

// The pointer state of the display; with create a cleared one is made for a display that has none. NULL
// for a NULL display, or when none exists and create is 0 or no room is left.
displaypointerinfo *DisplayPointer(const displayarrayinfo *display, int32_t create);
// 1 when some display's current pointer is this one.
int32_t IsPointerOnDisplay(const pointerinfo *pointer);
// Forgets every display's pointer state.
void ForgetDisplayPointers();

// A pointer image from width x height ARGB pixels with the hot spot given. The platform may change the
// size it reports. 0, or ERR_POINTERIMG.
int32_t CreatePointerImage(const uint32_t *pixels, int32_t hotx, int32_t hoty, void **image, int32_t *width,
                           int32_t *height);
// NULL does nothing.
void FreePointerImage(void *image);
// Moves the pointer to a display position.
void WarpDisplayPointer(displayarrayinfo *display, int32_t x, int32_t y);
void SetPointerVisibility(displayarrayinfo *display, int32_t show);
// Makes the image (for kinds 0 and 1, the standard system or busy pointer) the display's visible pointer.
void InstallDisplayPointer(displayarrayinfo *display, const void *image, int32_t kind);

}  // namespace qv
