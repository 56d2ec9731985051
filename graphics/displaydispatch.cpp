// The display operations the graphics core hands to the display library, with the built-in window routines
// serving until the library installs its table.
#include "graphics/displaydispatch.h"

#include "graphics/displayrecords.h"
#include "graphics/displaywindow.h"
#include "graphics/framepacing.h"

namespace qv {
namespace {
const displaydispatchopsinfo *Dispatch = nullptr;
}  // namespace

void SetDisplayDispatchOps(const displaydispatchopsinfo *ops) {
    Dispatch = ops;
}

int32_t BlitBitMapToDisplay(bitmapinfo *source, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                            int32_t ty, int32_t width, int32_t height, int32_t scaledwidth,
                            int32_t scaledheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
                            const blitextrainfo *extra) {
    // A null display is a quiet no-op, not an error. The check comes before both routes, since the
    // fallback reads display->hwdoublebuffer.
    if (!display) return 0;
    // An installed table takes over the whole call. Only this route passes on mask, alpha and
    // extra; the built-in routines have no parameters for them.
    if (Dispatch)
        return Dispatch->BlitBitMapToDisplay(source, sx, sy, display, tx, ty, width, height, scaledwidth,
                                             scaledheight, flags, mask, alpha, extra);
    if (display->hwdoublebuffer)
        BltToHardwareBuffer(source, sx, sy, display, tx, ty, width, height);
    else
        BltToDisplayWindow(source, sx, sy, display, tx, ty, width, height, scaledwidth, scaledheight, flags);
    // The built-in routines return void, so this route yields 0 even when BltToDisplayWindow finds
    // no open window and draws nothing.
    return 0;
}

int32_t WaitDisplayRefresh(vmstateinfo *vm, displayarrayinfo *display, int32_t frame) {
    // Without a table, LimitFrameRate does the pacing and frame goes unused.
    if (Dispatch) return Dispatch->WaitDisplayRefresh(vm, display, frame);
    LimitFrameRate(vm, display, 0);
    return 0;
}

}  // namespace qv
