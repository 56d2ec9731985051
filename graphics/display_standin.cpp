// stand-in (kernel/standins.h): current display and output, output selection, display blit dispatch and the
// refresh wait, until the display library owns them.
#include "graphics/display_standin.h"

#include "graphics/displaywindow.h"
#include "graphics/framepacing.h"

namespace qv {

outputselectioninfo OutputSelection = {SELMODE_NORMAL, 0};

namespace {
displayarrayinfo *Current = nullptr;
bgpicinfo *Output = nullptr;
}  // namespace

displayarrayinfo *CurrentDisplay() {
    return Current;
}

void SetCurrentDisplay(displayarrayinfo *display) {
    Current = display;
}

bgpicinfo *CurrentOutput() {
    return Output;
}

void SetCurrentOutput(bgpicinfo *output) {
    Output = output;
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
