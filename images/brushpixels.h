// The brush commands that exchange pixels with scripts.
#pragma once

namespace qv {

struct vmstateinfo;

int BrushToRGBArray(vmstateinfo *vm);
int RGBArrayToBrush(vmstateinfo *vm);
int ReadBrushPixel(vmstateinfo *vm);
int WriteBrushPixel(vmstateinfo *vm);

}  // namespace qv
