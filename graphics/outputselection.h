// The output selection as the graphics core reads it: the selection mode and alpha-combine mode of the
// current selection, and the preparation that drawing runs before it draws into a selected object, which
// the images library installs.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/displaydispatch.h"
#include "graphics/displayrecords.h"

namespace qv {

struct vmstateinfo;
struct clipregioninfo;

// The selection mode (SELMODE_*) and the alpha-combine mode (0, 1 or 2) of the current output selection.
struct outputselectioninfo {
    int32_t mode;
    int32_t alphacombine;
};
extern outputselectioninfo OutputSelection;

struct outputselectionopsinfo {
    // Prepares the selected object for drawing (copy-on-write, mask or alpha made). 0 or an error code.
    int32_t (*prepare)(vmstateinfo *vm);
};
// The table must outlive its installation; NULL uninstalls.
void SetOutputSelectionOps(const outputselectionopsinfo *ops);
// What drawing calls before it draws: 0 when the display draws to itself or nothing is installed.
int32_t PrepareOutput(vmstateinfo *vm);

}  // namespace qv
