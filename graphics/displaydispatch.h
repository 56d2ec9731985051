// The display operations that the graphics core starts but the display library carries out: blits onto a
// display and the wait for its refresh. The display library installs its table at start; without one the
// graphics core's built-in window routines serve.
#pragma once
#include <cstdint>

#include "graphics/adapter.h"

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;
struct vmstateinfo;

struct displaydispatchopsinfo {
    int32_t (*BlitBitMapToDisplay)(bitmapinfo *source, int32_t sx, int32_t sy, displayarrayinfo *display,
                                   int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t scaledwidth,
                                   int32_t scaledheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
                                   const blitextrainfo *extra);
    int32_t (*WaitDisplayRefresh)(vmstateinfo *vm, displayarrayinfo *display, int32_t frame);
};

// The table must outlive its installation; NULL uninstalls.
void SetDisplayDispatchOps(const displaydispatchopsinfo *ops);

// Flags of BlitBitMapToDisplay.
enum : int32_t {
    DISPBLT_NOVIDEOMASK = 0x20,  // videos on the display are drawn over
    DISPBLT_NOSATELLITES = 0x40,
    DISPBLT_SCRATCH = 0x100,  // the source is the scaled scratch copy
    DISPBLT_SCALEDSIZE = 0x1000,
    DISPBLT_WHOLEWINDOW = 0x2000,
    DISPBLT_BUILTIN = 0x10,  // the built-in window copy only: no adapter, no satellites
};

// A rectangle of a bitmap onto the display's window, scaled to the scaled size when both are given, with
// the display's adapter, the built-in routines and the display's satellites. 0 or an error code.
int32_t BlitBitMapToDisplay(bitmapinfo *source, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                            int32_t ty, int32_t width, int32_t height, int32_t scaledwidth,
                            int32_t scaledheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
                            const blitextrainfo *extra);
// Waits for the display's next refresh (frame: the script's value): 0 or an error code.
int32_t WaitDisplayRefresh(vmstateinfo *vm, displayarrayinfo *display, int32_t frame);

}  // namespace qv
