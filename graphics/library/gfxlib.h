// The graphics script library: colours, frame pacing, picture probing, rectangle intersection,
// GetAttribute, clip regions and asynchronous drawing.
#pragma once
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

// Registers the commands and constants under "graphics" and the object lists of clip regions and
// asynchronous drawing objects. 0 or ERR_MEM.
int InitGraphicsLibrary(vmstateinfo *vm);
// Frees the image cache and every clip region.
void FreeGraphicsLibrary(vmstateinfo *vm);
// Runtime tags 4 (mask mode) and 6 (alpha intensity): 1 when handled.
int GraphicsTagGetter(vmstateinfo *vm, int tag, int *out);
int GraphicsTagSetter(vmstateinfo *vm, int tag, int value);

}  // namespace qv
