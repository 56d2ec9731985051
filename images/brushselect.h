// The brush commands of the output selection (selecting a brush, its mask or its alpha channel, and the
// mask mode and alpha intensity that drawing into them uses) and of brush masks and alpha channels.
#pragma once

namespace qv {

struct vmstateinfo;

int SelectBrush(vmstateinfo *vm);
int SelectMask(vmstateinfo *vm);
int SelectAlphaChannel(vmstateinfo *vm);
int SetMaskMode(vmstateinfo *vm);
int SetAlphaIntensity(vmstateinfo *vm);
int DeleteMask(vmstateinfo *vm);
int DeleteAlphaChannel(vmstateinfo *vm);
int InvertMask(vmstateinfo *vm);
int InvertAlphaChannel(vmstateinfo *vm);
int SetBrushTransparency(vmstateinfo *vm);
int ChangeBrushTransparency(vmstateinfo *vm);
int ReduceAlphaChannel(vmstateinfo *vm);
int IsBrushEmpty(vmstateinfo *vm);
int TrimBrush(vmstateinfo *vm);

}  // namespace qv
