// Refresh batching: screen updates collected between BeginRefresh and EndRefresh and shown at once.
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/outputselection.h"
#include "graphics/safeblit.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"

namespace qv {

int BeginRefresh(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    int32_t force = int32_t(GetOptionalNumberArg(vm, 1, 0));
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return 0;
    // Batching pays off where a screen update is costly: a scaled display, an adapter that presents
    // whole buffers, a satellite that asked for it when attached, or when the script asks.
    bool wanted = force || display->adapterfullrefresh ||
                  (display->scaled && display->scaledwidth && display->scaledheight);
    for (const dispsatelliteinfo *s = display->satellites; s && !wanted; s = s->next)
        wanted = s->tag4 != 0;
    if (!wanted || VideoRecording) return 0;
    if (display->outputkind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (int error = CheckDrawableOutput(display)) return error;
    if (display->refreshbatching) return ERR_WRONGUSAGE;
    display->refreshbatching = 1;
    return 0;
}

int EndRefresh(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->refreshbatching) return 0;
    display->refreshbatching = 0;
    // With layers the display buffer holds only the background: the whole stack is composed again.
    if (display->layers && display->shownbgpic) {
        const bgpicinfo *b = display->shownbgpic;
        RefreshDisplayRect(vm, display, 0, 0, b->width, b->height);
    } else if (bitmapinfo *picture = display->displaybitmap) {
        UpdateDisplayRect(vm, 0, 0, display, 0, 0, picture->width, picture->height);
    }
    return 0;
}

}  // namespace qv
