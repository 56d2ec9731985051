// stand-in (kernel/standins.h): output selection (and the adapter flags it
// gives blits onto the selected output), display blit dispatch and the refresh wait, until the display
// library owns them.
#include "graphics/display_standin.h"

#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/displaywindow.h"
#include "graphics/framepacing.h"

namespace qv {

outputselectioninfo OutputSelection = {SELMODE_NORMAL, 0};

uint32_t OutputSelectionFlags(const bitmapinfo *target) {
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || !target || target != display->selectedbitmap) return 0;
    if (display->swdoublebuffer || display->hwdoublebuffer) return 0;
    uint32_t flags = OutputSelection.mode == SELMODE_COMBO ? uint32_t{BLTF_OPAQUE} : 0u;
    if (display->outputkind == OUTPUT_MASK || display->outputkind == OUTPUT_ALPHACHANNEL)
        flags |= BLTF_PLANEOUTPUT;
    return flags;
}

intptr_t BlitBitMapToDisplay(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display,
                             int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t scaledwidth,
                             int32_t scaledheight, int32_t flags, bitmapinfo *, bitmapinfo *, void *) {
    if (!display) return 0;
    if (display->hwdoublebuffer) {
        BltToHardwareBuffer(bitmap, sx, sy, display, tx, ty, width, height);
    } else {
        BltToDisplayWindow(bitmap, sx, sy, display, tx, ty, width, height, scaledwidth, scaledheight, flags);
    }
    return 0;
}

void WaitDisplayRefresh(vmstateinfo *vm, displayarrayinfo *display, int32_t) {
    LimitFrameRate(vm, display, 0);
}

}  // namespace qv
