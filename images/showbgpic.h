// Showing another BGPic on a display: what the display takes over from its new picture, and the core of
// the commands and transitions that change it.
#pragma once
#include <cstdint>

#include "records/display.h"

namespace qv {

struct vmstateinfo;

// After the display's BGPic record changed from old to the display's shownbgpic: double buffering and any
// output selection end, the text cursor and margins start over, the window's shape, the scale factors,
// the background buffers follow the new picture and it becomes the output. 0 or an error code.
int32_t TakeShownBGPic(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *old);

// The display library applies an attribute table to a live display (the table at index); installed at
// its start so that the BGPic commands can change the shown picture through it. NULL uninstalls.
using applyattributesfunc = int32_t (*)(vmstateinfo *vm, int32_t index, displayarrayinfo *display,
                                        int32_t noredraw);
void SetDisplayAttributesApplier(applyattributesfunc apply);

// The current display shows the BGPic at x, y (POSITION_NOTGIVEN or POSITION_KEEP: where it is unless its
// size changes). With snapshot (transitions) the change is not shown yet: the screen keeps the old
// picture, and the caller gets new bitmaps of the old picture (at the new size unless the display is
// layer-scaled) and of the new one, which it frees. 0 or an error code.
int32_t ShowBGPic(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t snapshot = 0,
                  bitmapinfo **newpicture = nullptr, bitmapinfo **oldpicture = nullptr);

}  // namespace qv
