// The operations through which the display code reaches the system: one table that a platform back end
// fills, and one bootstrap record per back end that names it. The display library keeps the installed
// table (display/displaylist.h, SetPlatformOps).
#pragma once
#include <cstdint>

#include "graphics/platformwindow.h"

namespace qv {

struct displayarrayinfo;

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
};

struct platformbootstrapinfo {
    const char *name;  // chosen by this name
    const platformopsinfo *ops;
};

}  // namespace qv
