// The desktop's audio sink: SDL2's default device, float stereo. Its callback thread is the render thread;
// SDL holds the device lock around each callback, which is the sink's cycle lock. SDL's "dummy" and "disk"
// drivers (SDL_AUDIODRIVER) serve tests.
#pragma once

#include "platform/audiosink.h"

namespace qv {

extern const audiosinkopsinfo SdlAudioSink;

}  // namespace qv
