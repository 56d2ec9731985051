// The brush commands that make, copy, grab, crop and fill brushes.
#pragma once

namespace qv {

struct vmstateinfo;

int CreateBrush(vmstateinfo *vm);
int CopyBrush(vmstateinfo *vm);
int GrabDesktop(vmstateinfo *vm);
int CropBrush(vmstateinfo *vm);
int FloodFill(vmstateinfo *vm);
int CreateGradientBrush(vmstateinfo *vm);
int CreateTexturedBrush(vmstateinfo *vm);

}  // namespace qv
