// Mouse pointers as the graphics library makes them and the display shows them: the pointer record, and
// the display operations on pointers, which the display library carries out (through the display adapter
// or the platform) and installs at start. Without its table no pointer image can be made and the display
// operations do nothing. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;

enum : int32_t { STDPTR_SYSTEM = 0, STDPTR_BUSY = 1, STDPTR_CUSTOM = 2 };

// A pointer object of the graphics library; a display's current pointer (its pointer field) is one.
struct pointerinfo {
    objectheaderinfo header;
    pointerinfo *next;
    int32_t width, height;
    void *image;    // the platform's or the adapter's pointer image; NULL for the standard pointers
    int32_t kind;   // STDPTR_
    int32_t freed;  // freed by the script while a display showed it
    // Copies of the picture, made instead of the image while a recording draws the pointer.
    bitmapinfo *copybitmap, *copymask, *copyalpha;
};

struct displaypointeropsinfo {
    // A pointer image of *width x *height 0xAARRGGBB pixels with its hot spot; the sizes may change to
    // what the system made. 0 or ERR_POINTERIMG.
    int32_t (*CreatePointerImage)(const uint32_t *pixels, int32_t hotx, int32_t hoty, void **image,
                                  int32_t *width, int32_t *height);
    void (*FreePointerImage)(void *image);
    // Moves the pointer to a position in the display's window.
    void (*WarpDisplayPointer)(displayarrayinfo *display, int32_t x, int32_t y);
    void (*SetPointerVisibility)(displayarrayinfo *display, int32_t show);
    // Makes the image (for kinds STDPTR_SYSTEM and STDPTR_BUSY the standard pointer) the display's visible
    // pointer.
    void (*InstallDisplayPointer)(displayarrayinfo *display, void *image, int32_t kind);
    // 1 when some display's current pointer is the pointer.
    int32_t (*IsPointerOnDisplay)(const pointerinfo *pointer);
    // Displays whose current pointer is the pointer go back to the standard one (the pointer is freed).
    void (*ForgetDisplayPointer)(const pointerinfo *pointer);
};

// The table must outlive its installation; NULL uninstalls.
void SetDisplayPointerOps(const displaypointeropsinfo *ops);

// Through the installed table. Without it: ERR_POINTERIMG, nothing, and for IsPointerOnDisplay and
// ForgetDisplayPointer the current display alone.
int32_t CreatePointerImage(const uint32_t *pixels, int32_t hotx, int32_t hoty, void **image, int32_t *width,
                           int32_t *height);
// NULL does nothing.
void FreePointerImage(void *image);
void WarpDisplayPointer(displayarrayinfo *display, int32_t x, int32_t y);
void SetPointerVisibility(displayarrayinfo *display, int32_t show);
void InstallDisplayPointer(displayarrayinfo *display, void *image, int32_t kind);
int32_t IsPointerOnDisplay(const pointerinfo *pointer);
void ForgetDisplayPointer(const pointerinfo *pointer);

// The images belong to the system the display library reaches: when the display library goes, the
// graphics library lets go of every pointer image first (through the function it registered; NULL
// unregisters).
void SetPointerImageReleaser(void (*release)());
void ReleasePointerImages();

}  // namespace qv
