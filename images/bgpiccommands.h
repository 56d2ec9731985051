// The BGPic commands that load, scale, copy and convert BGPics.
#pragma once

namespace qv {

struct vmstateinfo;

int ScaleBGPic(vmstateinfo *vm);
int BrushToBGPic(vmstateinfo *vm);
int BGPicToBrush(vmstateinfo *vm);
int LoadBGPic(vmstateinfo *vm);
int CopyBGPic(vmstateinfo *vm);

}  // namespace qv
