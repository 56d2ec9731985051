// The output selection: redirecting the current display's drawing into a brush, a BGPic, an anim frame or
// a layer (the object itself, its mask or its alpha channel), preparing the selected object before each
// drawing operation, and ending the selection. Script thread only.
#pragma once
#include <cstdint>

#include "records/display.h"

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

// A layer as the output: the layer code lives above this folder and installs these (the layers library).
struct layertargetinfo {
    void *object;  // the brush, anim or BGPic drawn into, or the layer's item for its own graphics
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t width, height;
};
struct layertargetopsinfo {
    // The layer's own graphics for drawing into (frame: 1-based for anim layers, else 0). A layer that
    // shows what others show (or what the script still owns) gets a private copy first; a rendered layer
    // becomes a brush layer. 0 or an error code; the layer is unchanged on failure.
    int32_t (*drawtarget)(vmstateinfo *vm, qvLayer *layer, int32_t frame, layertargetinfo *out);
    // The places that hold the mask and alpha of what the layer shows (both NULL: none), and the BGPic
    // whose other picture sets may share those planes (or NULL).
    void (*sourceslots)(qvLayer *layer, int32_t frame, bitmapinfo ***mask, bitmapinfo ***alpha,
                        bgpicinfo **owner);
    // After drawing into the layer (planes: into its mask or alpha): its caches dropped and the layer
    // shown again, or made again for its transform and the display's scale. 0 or an error code.
    int32_t (*finish)(vmstateinfo *vm, qvLayer *layer, int32_t frame, int32_t planes);
};
// The table must outlive its installation; NULL uninstalls (layers cannot be selected then).
void SetLayerTargetOps(const layertargetopsinfo *ops);

// Installs PrepareSelectedTarget in the graphics core.
void InstallOutputSelection();
void UninstallOutputSelection();

}  // namespace qv
