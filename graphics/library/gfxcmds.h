// The graphics library's commands, by file.
#pragma once
#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct displayarrayinfo;

// gfxcolour.cpp
int Red(vmstateinfo *vm);
int Green(vmstateinfo *vm);
int Blue(vmstateinfo *vm);
int RGB(vmstateinfo *vm);
int ARGB(vmstateinfo *vm);
int MixRGB(vmstateinfo *vm);
int GetRandomColor(vmstateinfo *vm);
int GetRealColor(vmstateinfo *vm);
int GetPen(vmstateinfo *vm);
int SetFPSLimit(vmstateinfo *vm);
int GetFPSLimit(vmstateinfo *vm);
int VWait(vmstateinfo *vm);
int IsPicture(vmstateinfo *vm);
int Intersection(vmstateinfo *vm);
int DumpVideoTime(vmstateinfo *vm);

// gfxsnapshot.cpp
int SaveSnapshot(vmstateinfo *vm);

// gfxattribute.cpp
int GetAttribute(vmstateinfo *vm);
// Adds the answers of clip regions and asynchronous drawing objects.
int AddGraphicsAttributeAnswers();

// gfxclip.cpp
int CreateClipRegion(vmstateinfo *vm);
int SetClipRegion(vmstateinfo *vm);
int FreeClipRegion(vmstateinfo *vm);
int AsyncDrawFrame(vmstateinfo *vm);
int CancelAsyncDraw(vmstateinfo *vm);
int FinishAsyncDraw(vmstateinfo *vm);
// The not-orphaned region with that id: freed, or orphaned while layers use it. Not found: 0 unless
// mustexist (ERR_FINDARRAY, ERR_FINDCLIPREGION).
int FreeClipRegionByID(vmstateinfo *vm, const qvidinfo *id, int32_t mustexist);
void FreeClipRegions(vmstateinfo *vm);
// 0 when the selected output is the display or a BGPic, else the error of the selected kind.
int CheckDrawableOutput(const displayarrayinfo *display);

// gfxrefresh.cpp
int BeginRefresh(vmstateinfo *vm);
int EndRefresh(vmstateinfo *vm);

}  // namespace qv
