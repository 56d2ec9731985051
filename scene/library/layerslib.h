// The script library "layers": the style engine every later change of a layer goes through, the commands
// that insert, show, hide, name, restack and remove the layers of the current BGPic, and collision tests.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct bgpicinfo;
struct rectctrlinfo;

// The "layers" module: its command table, the dirty list and the style engine's operation behind
// SetLayerXYFrame. 0 or ERR_MEM. FreeLayersLibrary may be called more than once.
int InitLayersLibrary(vmstateinfo *vm);
void FreeLayersLibrary(vmstateinfo *vm);

// The checks before a command touches layers: ERR_SELECTALPHACHANNEL, ERR_SELECTMASK, ERR_SELECTANIM or
// ERR_SELECTBRUSH while drawing goes into such a target, ERR_NOLAYERS with layers off. An off-screen BGPic
// passes.
int32_t CheckLayerTarget();
// 1 while a BGPic selected for drawing into its layers is the output: changed rectangles then go to the
// display's own dirty list.
int32_t OffScreenBGPicOutput();

// The layer named by argument n: a 1-based position (ERR_LAYERRANGE), a name (ERR_FINDLAYER with the name)
// or neither (ERR_STRORNUM with n). *layer is cleared on error.
int32_t GetLayerArg(vmstateinfo *vm, int n, bgpicinfo *bgpic, qvLayer **layer);

// Moves the layer to the stack position (0: on top; beyond the top: on top): 1 when it was relinked.
int32_t MoveLayerToZPos(bgpicinfo *bgpic, qvLayer *layer, int32_t position);

// The pairs (layer, style table) of arguments 1 .. count applied in turn. norefresh: the changed area is
// not shown (the caller shows it). 0 or the first error; earlier pairs keep their new state.
int32_t ApplyLayerStyles(vmstateinfo *vm, int count, int32_t norefresh);

// The library's list of changed rectangles, emptied by the commands that collect into it.
rectctrlinfo *LayerDirtyList();

}  // namespace qv
