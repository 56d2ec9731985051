// Video layers: a new frame of a video shown as a layer, and the video's stop when its layer goes.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bitmapinfo;

// UpdateVideoLayerFrame (graphics/layerops.h): the frame (which passes to the layer, or is freed on
// failure) replaces the video layer *layer at its place; the new layer keeps the old one's name, hidden
// flag, transparency, shadow, border, fades and filters and is shown at once when the display shows its
// BGPic. *layer becomes the new layer. 0 or an error code.
int32_t ShowVideoLayerFrame(vmstateinfo *vm, displayarrayinfo *display, qvLayer **layer, bitmapinfo *frame);

// The video library's stop of the video a VIDEO layer plays, called when the layer goes (NULL: none).
using videolayerstopfunc = void (*)(vmstateinfo *vm, qvLayer *layer);
void SetVideoLayerStopper(videolayerstopfunc stop);
void StopLayerVideo(vmstateinfo *vm, qvLayer *layer);
// The video library's answer whether the video a VIDEO layer shows is playing (NULL: none plays).
using videolayerplayingfunc = bool (*)(const qvLayer *layer);
void SetVideoLayerPlayingQuery(videolayerplayingfunc playing);
bool IsLayerVideoPlaying(const qvLayer *layer);

}  // namespace qv
