// The platform layer's record of one display, shared by every back end: the flags that window callbacks
// leave for the event pump, the buffers of a transparent window, and the two factors between display
// units, points and device pixels. Made with the display record, freed with it. Script thread only.
//
// Units and points: display records keep positions and sizes in display units; the window system works
// in points. points = units / coordinate factor, units = points x coordinate factor, both truncated. The
// window system's device pixels are points x backing factor. The coordinate factor is the backing factor,
// or 1 with "nativeunits" (one unit a point, so the window system scales the picture up).
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bitmapinfo;
struct menuiteminfo;

inline constexpr uint32_t kNativeUnitsFlag = 0x80000000;

// Where the window system says the window is, in points with the origin at the top-left of the screen:
// the frame's top-left corner, the view (inner) size and the frame extents around the view (a menu bar
// above the view among them). Fractional where the window system's pixels are finer than its points.
struct windowgeometryinfo {
    double framex, framey;
    double viewwidth, viewheight;
    double left, right, top, bottom;
};

struct platformwindowinfo {
    vmstateinfo *vm;          // the VM state the record was made for; used for redraws
    bitmapinfo *composition;  // transparent window: the picture with the shape's alpha, inner size
    bitmapinfo *shapealpha;   // transparent window: the shape as an alpha plane, inner size
    int32_t closerequested;   // a close or quit request came; HandleEvents reads and clears it
    int32_t resizepending;    // the user sized the window; HandleEvents resizes the display
    // A quit key or a left press came since the last full pass: latched, as a quick click is pressed and
    // released within the one pump of a wait.
    int32_t ctrlcpressed, escapepressed, leftpressed;
    int32_t pendingfullscreen;  // -1 none, 0 back to a window, 1 to full screen
    int32_t transparent;        // the window has a shape (mask or alpha)
    int32_t pointerhidden;
    void *cursor;  // NULL: the arrow
    uint32_t qualifiers;
    int32_t hiddenbyapplication;
    int32_t programmaticchange;  // 1 while the program itself moves or sizes the window
    int32_t acceptsdrops;
    int32_t blanker;  // this shown window holds the screen-saver inhibition with the others
    // A move or size drag of a borderless window, from the left press to its release: where the pointer
    // was on the screen and the frame's top-left corner and view size then (points).
    int32_t dragstarted, sizestarted;
    int32_t dragclickx, dragclicky;
    int32_t dragframex, dragframey, dragframewidth, dragframeheight;
    // The keys held down, by key symbol: the character code their press posted and whether it began the
    // full-screen toggle, which their release keeps whatever modifiers are let go first.
    struct {
        uint32_t keysym;
        int32_t code, toggle;
    } heldkeys[8];
    double coordinatefactor, backingfactor;
    menuiteminfo *menuitems;  // the display's built menu items (platform/shell/menus.h)
    void *backend;            // the back end's own window data
    // While a MoveWindow or SizeWindow handler of the display runs (nested ones counted), the record keeps
    // the place and size its message told; what the window system reports meanwhile waits here.
    int32_t geometryheld;
    int32_t deferredmove, deferredsize;
    windowgeometryinfo deferredgeometry;
};

// The display's record, or NULL (none made, or a display-adapter display).
platformwindowinfo *WindowRecord(const displayarrayinfo *display);
// Makes the zero-filled record with pending full-screen state -1 and both factors 1. 0 or ERR_MEM.
int32_t CreateWindowRecord(vmstateinfo *vm, displayarrayinfo *display);
// Frees it with the buffers of a transparent window.
void FreeWindowRecord(displayarrayinfo *display);

// The window's backing bitmap: a cleared pixel bitmap of the picture's size (the BGPic's size when
// auto-scaled: the view scales it to the scale size; else the inner size), the window size fields and the
// open state. 0, ERR_BADDIMENSIONS for a
// size below 1, or ERR_MEM; a bitmap the display had goes first. Close frees it and closes the display.
void ShownPictureSize(const displayarrayinfo *display, int32_t *width, int32_t *height);
int32_t OpenBackingBitmap(displayarrayinfo *display, int32_t width, int32_t height);
void CloseBackingBitmap(displayarrayinfo *display);

// Sets the backing factor (1 for anything not above 0) and, unless "nativeunits", the coordinate factor.
void UpdateDisplayScaleFactor(displayarrayinfo *display, double backingfactor);
// The display's coordinate factor; 1 without a record.
double CoordinateFactor(const displayarrayinfo *display);
// units / f and points x f, truncated towards 0 (saturated).
int32_t PointsFromUnits(const displayarrayinfo *display, double units);
int32_t UnitsFromPoints(const displayarrayinfo *display, double points);

// After the user moved or sized the window: the display's position, inner size and borders in units.
void SyncDisplayGeometry(displayarrayinfo *display, const windowgeometryinfo *geometry);
// The window system moved or sized the window (the user, the window manager): the record takes the
// geometry and the script is told with MoveWindow and SizeWindow (whose size the pump then gives the
// display). While the display's geometry is held, the news waits for its release.
void ReportWindowGeometry(displayarrayinfo *display, const windowgeometryinfo *geometry, bool moved,
                          bool resized);
// Around a MoveWindow or SizeWindow handler: its display reads the place and size of the handler's message
// however the window changes meanwhile (a pump in the handler's lines, a drawing that runs the window
// system's loop); the release reports the last change that came meanwhile.
void HoldWindowGeometry(displayarrayinfo *display);
void ReleaseWindowGeometry(displayarrayinfo *display);

// Window metrics for the platform attributes: the pointer's position relative to the view from a pointer
// and view origin in points, fractional ones included (axis 6 x, 7 y), and the work area's top inset in
// points as units.
int32_t GetPointerPosition(int32_t axis, const displayarrayinfo *display, double pointerx, double pointery,
                           double viewx, double viewy);
int32_t GetMenuBarHeight(const displayarrayinfo *display, int32_t workareatop);

}  // namespace qv
