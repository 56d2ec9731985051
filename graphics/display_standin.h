// stand-in (kernel/standins.h): the display calls that the safe blit and the built-in display-window
// operations need, until the display library's dispatch exists: the output-selection state, the display
// blit dispatch and the refresh wait.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"

namespace qv {

struct vmstateinfo;
struct clipregioninfo;

// The selection mode and the alpha-combine mode (0, 1 or 2) of the current output selection.
struct outputselectioninfo {
    int32_t mode;
    int32_t alphacombine;
};
extern outputselectioninfo OutputSelection;

// Flags of the display blit dispatch that the built-in window operations read.
enum : int32_t {
    DISPBLT_NOVIDEOMASK = 0x20,  // videos on the display are drawn over
    DISPBLT_SCALEDSIZE = 0x1000,
    DISPBLT_WHOLEWINDOW = 0x2000,
};

// A rectangle of a bitmap onto the display's window, scaled to the scaled size when one is given. Without
// a display adapter: the hardware-buffer hook in hardware double-buffer mode, else BltToDisplayWindow.
intptr_t BlitBitMapToDisplay(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display,
                             int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t scaledwidth,
                             int32_t scaledheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
                             void *last);

// Waits for the display's next refresh: the built-in frame pacing.
void WaitDisplayRefresh(vmstateinfo *vm, displayarrayinfo *display, int32_t argument);

}  // namespace qv
