// The operations through which the display code reaches the system: one table that a platform back end
// fills, and one bootstrap record per back end that names it. The display library keeps the installed
// table (display/displaylist.h, SetPlatformOps).
#pragma once
#include <cstdint>

#include "graphics/platformwindow.h"

namespace qv {

struct displayarrayinfo;
struct vmstateinfo;
struct bitmapinfo;
struct requesteropsinfo;
struct fontinfo;
struct textextentinfo;
struct textcliprectinfo;
struct qvos_menutreeinfo;

// One screen mode of a monitor.
struct screenmodeinfo {
    int32_t width, height;
    int32_t reserved[4];
};

// One monitor of a monitor list.
struct monitornodeinfo {
    monitornodeinfo *next;
    int32_t x, y, width, height;
};

struct platformopsinfo {
    // The monitors, in the system's order, as a new list of nodes allocated with AllocateMemory (the
    // display code frees them), or NULL when the system tells none.
    monitornodeinfo *(*GetMonitorList)(displayarrayinfo *display);
    // Forgets which keys the system considers held down for the display's window.
    void (*ResetKeyboardState)(displayarrayinfo *display);
    // What the graphics core asks of the window on screen.
    platformwindowopsinfo window;

    // ---- Pointer, input, grabs, screen modes and the built-in requesters ----
    // A pointer image from width x height 0xAARRGGBB pixels with its hot spot, or NULL.
    void *(*CreatePointerCursor)(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                 int32_t hoty);
    void (*FreePointerCursor)(void *cursor);
    // Moves the pointer to a position inside the display's window.
    void (*MoveSystemPointer)(displayarrayinfo *display, int32_t x, int32_t y);
    // Platform attributes (PLATFORMATTR_*); display may be NULL where the attribute is not per window.
    intptr_t (*GetPlatformAttribute)(int32_t attribute, displayarrayinfo *display);
    // The qualifier bits of the modifier keys held in the display's window, with bit 31 set.
    uint32_t (*GetQualifiers)(displayarrayinfo *display);
    // width x height 0xAARRGGBB pixels of the screen at x, y (screen coordinates), allocated with
    // AllocateMemory (the caller frees them), or NULL when the screen cannot be read or the rectangle
    // reaches outside the display's monitor.
    uint32_t *(*GrabScreenPixels)(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
    // The number of distinct screen modes of the display's monitor; with modes, also fills that many.
    int32_t (*GetMonitorModes)(displayarrayinfo *display, screenmodeinfo *modes);
    // Switches the display's monitor to the mode that fits best (options: 1 hidetitlebar, 2 backfill);
    // 0 or ERR_SCREEN. RestoreDisplayMode puts the saved one back.
    int32_t (*SwitchToBestDisplayMode)(displayarrayinfo *display, int32_t width, int32_t height,
                                       int32_t depth, int32_t options);
    int32_t (*RestoreDisplayMode)(displayarrayinfo *display);
    // Fades the screens out (a token for the fade back in; NULL when the system grants no fade) and in
    // again (nothing for NULL).
    void (*FadeOutDisplay)(void **token, int32_t wait);
    void (*FadeInDisplay)(void *token, int32_t wait);
    // The built-in requesters; NULL keeps the display-less ones of the system library.
    const requesteropsinfo *requesters;
    // ---- end of pointer, input and screen operations ----

    // ---- Display windows: what opening, closing, sizing and changing a display asks of the system ----
    // Makes the window record of a new display (before it opens). 0 or an error code.
    int32_t (*CreateWindowInfo)(vmstateinfo *vm, displayarrayinfo *display);
    // Frees the window record (display freed).
    void (*FreeWindowInfo)(displayarrayinfo *display);
    // Puts the display's window on screen at its x, y and size (the picture's size as shown: the scale
    // size when auto-scaled, else the window size), shaped by mask or alpha when given. 0 or ERR_WINDOW.
    int32_t (*CreateDisplayWindow)(displayarrayinfo *display, int32_t activate, bitmapinfo *mask,
                                   bitmapinfo *alpha);
    void (*DestroyDisplayWindow)(displayarrayinfo *display);
    // Puts the window frame at x, y with the window size.
    void (*SizeMoveDisplay)(displayarrayinfo *display);
    // Moves the window frame to x, y without changing its size.
    void (*MoveResizeDisplayWindow)(displayarrayinfo *display);
    // Hides (minimises) or shows the window. 0 or an error code.
    int32_t (*ShowHideDisplay)(displayarrayinfo *display, int32_t hide);
    void (*FocusDisplayWindow)(displayarrayinfo *display, int32_t focus);
    void (*SetDisplayTitle)(displayarrayinfo *display);
    // Stores the frame's border sizes in the display record for its flags.
    void (*DetermineBorderSizes)(displayarrayinfo *display, int32_t *left, int32_t *right, int32_t *top,
                                 int32_t *bottom);
    // 1 when the system can show a window of the display's size.
    int32_t (*IsScreenModeAvailable)(displayarrayinfo *display);
    // The drag and size regions of the display changed.
    void (*RefreshWindowRegions)(displayarrayinfo *display);
    // 0 normal, 1 dock hidden automatically, 2 dock and menu bar hidden.
    void (*SetPresentationMode)(int32_t mode);
    // The main screen's backing scale factor; 1 when the screen cannot tell.
    double (*GetBackingScaleFactor)();
    void (*GetScreenDPI)(int32_t *x, int32_t *y);
    // ---- end of display window operations ----

    // ---- The pointer shown over a display's window ----
    void (*ShowDisplayPointer)(displayarrayinfo *display);
    void (*HideDisplayPointer)(displayarrayinfo *display);
    // Shows the pointer image (CreatePointerCursor), or for kinds 0 and 1 the standard system or busy
    // pointer, over the display's window, visible.
    void (*SetDisplayPointer)(displayarrayinfo *display, void *cursor, int32_t kind);
    // Every window shows the standard pointer again (shutdown).
    void (*RestoreDefaultPointer)();
    // ---- end of pointer operations ----
    // ---- Application shell, event pump and view drawing (platform/shell/ holds the common rules) ----
    // Handles every pending system event without blocking; window callbacks run inside.
    void (*PumpPlatformEvents)();
    // Blocks until a system event or a wake-up arrives, or the time-out passes (milliseconds, negative =
    // none), and handles what arrived: 0, or 1 when the time-out passed first.
    int32_t (*WaitEvents)(int32_t timeout);
    // Wakes a blocked WaitEvents; any thread. A wake-up nobody waits for is kept for the next wait.
    void (*ForceEventLoopIteration)();
    // Marks a rectangle of the display's view (points) for the drawing pass.
    void (*InvalidateView)(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height);
    // Draws what is marked on the display's view and hands it to the window system: when it returns, the
    // picture is on its way to the screen (a frame shown before its delay starts). NULL: views are drawn
    // when the pump gets to them.
    void (*PresentView)(displayarrayinfo *display);
    // Keeps the screen saver away (1) or lets it come back (0); the shell calls it once for all displays.
    void (*InhibitScreenSaver)(int32_t on);
    // ---- end of shell operations ----

    // ---- The native font engine (platform/desktop/nativefont.h; it needs no display) ----
    int32_t (*InitNativeFontEngine)();
    void (*FreeNativeFontEngine)();
    int32_t (*OpenNativeFont)(const char *name, int32_t size, int32_t ignored, fontinfo *font);
    void (*CloseNativeFont)(fontinfo *font);
    int32_t (*RenderNativeText)(fontinfo *font, bitmapinfo *target, int32_t x, int32_t y, const char *text,
                                int32_t length, int32_t flags, int32_t colour, const textcliprectinfo *clip);
    int32_t (*GetNativeTextExtent)(fontinfo *font, const char *text, int32_t length, int32_t flags,
                                   int32_t ignored, textextentinfo *extent);
    int32_t (*HasNativeFontStyle)();
    void (*SetNativeFontScale)(fontinfo *font);
    int32_t (*GetNativeFontKerning)(fontinfo *font, const char *pair);
    // ---- end of font engine operations ----

    // ---- Display menus (platform/shell/menus.h holds the rules) ----
    // The display's menu object changed: its window's menus are built again. 0.
    int32_t (*RebuildDisplayMenus)(displayarrayinfo *display);
    // The menu commands' item states (MENUSTATE_*): 0 or ERR_CLOSEDDISPLAY; setting runs before clearing.
    int32_t (*SetMenuItemState)(displayarrayinfo *display, qvos_menutreeinfo *node, uint32_t set,
                                uint32_t clear);
    int32_t (*GetMenuItemState)(displayarrayinfo *display, qvos_menutreeinfo *node, uint32_t *state);
    // ---- end of menu operations ----

    // ---- Joysticks (platform/services/joysticks.h holds the rules) ----
    // Finds the controllers on the first call (devices plugged in later are not seen), then only counts
    // them: 0, ERR_JOYSTICK or ERR_MEM.
    int32_t (*EnumerateJoysticks)(int32_t *count);
    // Polls controller n (0-based): 0 with the direction code and the button bits (bit k = button k + 1),
    // ERR_NOJOYATPORT, or the enumeration's error. Either output may be NULL.
    int32_t (*ReadJoystick)(int32_t n, int32_t *direction, uint32_t *buttons);
    // Lets go of every controller (shutdown); the next call finds them again.
    void (*FreeJoysticks)();
    // ---- end of joystick operations ----
};

// Platform attributes.
enum : int32_t {
    PLATFORMATTR_MOUSEX = 6,  // mouse position in the display's window
    PLATFORMATTR_MOUSEY = 7,
    PLATFORMATTR_MENUBARHEIGHT = 17,
};

// The platform's operations, installed at start by the display library (SetPlatformOps); NULL before.
extern const platformopsinfo *Platform;

struct platformbootstrapinfo {
    const char *name;  // chosen by this name
    const platformopsinfo *ops;
    // Connects to the window system: 0 when the back end can run here. NULL: it always can.
    int32_t (*Open)();
    // Lets go of the window system at shutdown; NULL: nothing to do.
    void (*Close)();
};

}  // namespace qv
