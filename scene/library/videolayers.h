// The video library's side of video layers: inserting a video as a layer and the video operations of the
// layer commands. The video library fills the table when it starts.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

struct videolayeropsinfo {
    // A layer at the stack position showing the video's first frame; 0 or an error code.
    int32_t (*InsertVideoLayer)(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t position,
                                int32_t hidden);
    // VIDEOLAYER_PLAY .. VIDEOLAYER_VOLUME on the video the layer shows; 0 or an error code.
    int32_t (*VideoLayerOperation)(vmstateinfo *vm, qvLayer *layer, int32_t operation, int32_t value);
    // GetAttribute of the video the layer shows: the result count, or an error code.
    int (*VideoLayerAttribute)(vmstateinfo *vm, qvLayer *layer, int32_t attribute);
};
// The answer for a VIDEO layer's video attributes (ERR_BADLAYERTYPE without the video library).
int VideoLayerAttribute(vmstateinfo *vm, qvLayer *layer, int32_t attribute);
// NULL: no video library, so no video can become a layer (ERR_INTERNAL).
void SetVideoLayerOps(const videolayeropsinfo *ops);

}  // namespace qv
