// The graphics library's commands, by file.
#pragma once
#include <cstddef>

#include "graphics/pointerdispatch.h"
#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct bitmapinfo;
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

// gfxobjects.cpp
// A new zeroed record of size bytes with its type and id (an automatic one when isnil), appended to the
// list; NULL when out of memory.
void *NewListedObject(void **list, size_t size, int32_t type, int32_t number, int isnil);
// The command's result: an automatic id is pushed.
int ReturnNewObject(vmstateinfo *vm, void *record, int isnil);

// gfxattribute.cpp
int GetAttribute(vmstateinfo *vm);
// Adds (anew) the answers of clip regions, asynchronous drawing objects and pointers; removes them.
int AddGraphicsAttributeAnswers();
void RemoveGraphicsAttributeAnswers();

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

// gfxpointer.cpp (the record: graphics/pointerdispatch.h)
extern pointerinfo *PointerList;
// A pointer not marked freed: 0, ERR_FINDARRAY or ERR_FINDPOINTER with the number.
int FindPointer(const qvidinfo *id, pointerinfo **found);
int CreatePointer(vmstateinfo *vm);
int SetPointer(vmstateinfo *vm);
int FreePointer(vmstateinfo *vm);
int HidePointer(vmstateinfo *vm);
int ShowPointer(vmstateinfo *vm);
int MovePointer(vmstateinfo *vm);
// A pointer not marked freed: freed, or marked while a display shows it. Not found: 0 unless mustexist
// (ERR_FINDARRAY, ERR_FINDPOINTER).
int FreePointerByID(vmstateinfo *vm, const qvidinfo *id, int32_t mustexist);
void FreePointers(vmstateinfo *vm);
// Frees every pointer's image and forgets it (the pointers stay); registered with the graphics core.
void ReleasePointerImagesOfList();
int32_t IsPointerHidden(const displayarrayinfo *display);

// gfxrefresh.cpp
int BeginRefresh(vmstateinfo *vm);
int EndRefresh(vmstateinfo *vm);

}  // namespace qv
