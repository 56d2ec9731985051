// The output selection: redirecting the current display's drawing into a brush, a BGPic, an anim frame or
// a layer (the object itself, its mask or its alpha channel), preparing the selected object before each
// drawing operation, and ending the selection. Script thread only.
#pragma once
#include <cstdint>

#include "display/records.h"

namespace qv {

struct vmstateinfo;

// Object types of a selection.
enum : int32_t { SELECT_BGPIC = 1, SELECT_BRUSH = 3, SELECT_ANIM = 4, SELECT_LAYER = 22 };

// Makes (type, id, frame) the output of the current display in mode OUTPUT_BRUSH (the picture),
// OUTPUT_MASK or OUTPUT_ALPHACHANNEL. frame is 1-based for anims, 0 otherwise. Selecting what is selected
// does nothing; any other selection is ended first, so a failing select leaves the display drawing to
// itself. 0 or an error code.
int32_t SelectOutputTarget(vmstateinfo *vm, int32_t type, const qvidinfo *id, int32_t mode, int32_t frame,
                           int32_t selmode, int32_t combine);
// Run by drawing operations before they draw while something is selected: the copy-on-write of the
// selected object, and a mask or alpha channel made for mask and alpha drawing. 0 or an error code.
int32_t PrepareSelectedTarget(vmstateinfo *vm);
// Ends the display's selection and makes the display (or its suspended double buffer) the output again.
int32_t EndOutputSelection(vmstateinfo *vm, displayarrayinfo *display, int32_t norefresh);
// 0 when the display draws to itself or its double buffer; else the error of commands that need it to:
// ERR_SELECTBG, ERR_ENDDOUBLEBUFFER (a brush or anim selected while double buffering), ERR_SELECTANIM,
// ERR_SELECTBRUSH, ERR_SELECTMASK or ERR_SELECTALPHACHANNEL.
int32_t CheckOutputIsDisplay(const displayarrayinfo *display);
// 1 when the display's output is a selected object (not the display itself, not the double buffer).
int32_t HasOutputSelection(const displayarrayinfo *display);

// Installs PrepareSelectedTarget in the graphics core.
void InstallOutputSelection();
void UninstallOutputSelection();

}  // namespace qv
