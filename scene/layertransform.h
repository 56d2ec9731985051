// A layer's items made again for its transform and for the display's scale factors.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;

// Modes of RebuildLayerGraphics.
enum : int32_t {
    REBUILD_DISPLAY = 0x1,    // the current item for the display's scale factors (else: the transform)
    REBUILD_NOREFRESH = 0x2,  // nothing is shown
    REBUILD_NEWLAYER = 0x4,   // a new layer: no old area, and the old current item is not freed
};

// A layer's matrix as a display that scales its layers by fx, fy shows it: what the matrix made, magnified
// (x' = a x + c y grows by fx, y' = b x + d y by fy).
void MagnifyLayerMatrix(transformmatrixinfo *matrix, double fx, double fy);
// The current display when it shows the BGPic scaled in layer mode by factors other than 1, else NULL.
const displayarrayinfo *ScalingDisplay(const bgpicinfo *bgpic);
// Splits T's matrix into the text scale factors (textscalex, textscaley) and sets the general-matrix flag
// when text cannot be drawn at one size and turned. 0, or -0.0001 when no angle fits.
double FindMatrixAngle(transforminfo *T);
// Makes the layer's unscaled item (for its transform) or current item (REBUILD_DISPLAY) again from its
// base item. 0 or an error code; the layer's items are unchanged on failure.
int32_t RebuildLayerGraphics(vmstateinfo *vm, qvLayer *layer, int32_t mode);
// The display pass for every layer of the BGPic, bottom to top, stopping at the first error.
int32_t RebuildStackForDisplay(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic);
// After a display size change: the BGPic's current picture becomes its unscaled one again, and layers'
// current items their unscaled items; with realloc the display's buffers are made again for the BGPic.
int32_t ResetStackGraphics(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, int32_t realloc);

}  // namespace qv
