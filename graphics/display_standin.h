// stand-in (kernel/standins.h): the output-selection state that the safe blit and the built-in
// display-window operations need, until the display library owns it.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/displaydispatch.h"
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

}  // namespace qv
