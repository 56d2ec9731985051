// Video layers reach the video library through the table it installs.
#include "scene/library/videolayers.h"

#include "kernel/errorcodes.h"
#include "scene/library/layersinternal.h"

namespace qv {

namespace {
// Forwards video layer calls through one shared table pointer; while it is null, each call answers
// with an error code.
const videolayeropsinfo *VideoLayerOps = nullptr;
}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its installation.
void SetVideoLayerOps(const videolayeropsinfo *ops) {
    VideoLayerOps = ops;
}

int32_t InsertVideoLayer(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t position,
                         int32_t hidden) {
    // Only the table pointer is tested, so an installed table must fill in all three functions.
    return VideoLayerOps ? VideoLayerOps->InsertVideoLayer(vm, id, x, y, position, hidden) : ERR_INTERNAL;
}

int32_t VideoLayerOperation(vmstateinfo *vm, qvLayer *layer, int32_t operation, int32_t value) {
    return VideoLayerOps ? VideoLayerOps->VideoLayerOperation(vm, layer, operation, value) : ERR_INTERNAL;
}

int VideoLayerAttribute(vmstateinfo *vm, qvLayer *layer, int32_t attribute) {
    // Without a table this answers ERR_BADLAYERTYPE, not ERR_INTERNAL as above.
    return VideoLayerOps ? VideoLayerOps->VideoLayerAttribute(vm, layer, attribute) : ERR_BADLAYERTYPE;
}

}  // namespace qv
