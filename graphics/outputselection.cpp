// The output selection's modes and the adapter flags it gives blits onto the selected output.
#include "graphics/outputselection.h"

#include "graphics/adapter.h"
#include "graphics/blit.h"

namespace qv {

// Forwards the preparation before drawing to an installed table of operations, and turns the
// current display's state and the global selection mode into blit flags. Until a table is
// installed PrepareOutput reports success, so drawing can go ahead without one.
outputselectioninfo OutputSelection = {SELMODE_NORMAL, 0};

namespace {
const outputselectionopsinfo *SelectionOps = nullptr;
}

void SetOutputSelectionOps(const outputselectionopsinfo *ops) {
    SelectionOps = ops;
}

int32_t PrepareOutput(vmstateinfo *vm) {
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || display->outputkind == OUTPUT_DISPLAY || !SelectionOps) return 0;
    return SelectionOps->prepare(vm);
}

uint32_t OutputSelectionFlags(const bitmapinfo *target) {
    const displayarrayinfo *display = CurrentDisplay();
    // Flags are for blits onto the very bitmap the display has selected; another target, or NULL,
    // gets 0.
    if (!display || !target || target != display->selectedbitmap) return 0;
    if (display->swdoublebuffer || display->hwdoublebuffer) return 0;
    uint32_t flags = OutputSelection.mode == SELMODE_COMBO ? uint32_t{BLTF_OPAQUE} : 0u;
    if (display->outputkind == OUTPUT_MASK || display->outputkind == OUTPUT_ALPHACHANNEL)
        flags |= BLTF_PLANEOUTPUT;
    return flags;
}

}  // namespace qv
