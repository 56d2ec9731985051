// The brush commands that make, copy, grab, crop and fill brushes.
#pragma once
#include <cstdint>

#include "graphics/brushrecord.h"

namespace qv {

struct vmstateinfo;

// A brush a command changes in place: ERR_MODIFYABR while it is the drawing target, then FindBrush for a
// change (layers keep the old picture; locked, vector and hardware brushes are refused).
int32_t FindBrushToChange(vmstateinfo *vm, const qvidinfo *id, brushinfo **brush);

int CreateBrush(vmstateinfo *vm);
int CopyBrush(vmstateinfo *vm);
int GrabDesktop(vmstateinfo *vm);
int CropBrush(vmstateinfo *vm);
int FloodFill(vmstateinfo *vm);
int CreateGradientBrush(vmstateinfo *vm);
int CreateTexturedBrush(vmstateinfo *vm);

}  // namespace qv
