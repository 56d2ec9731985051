// The null audio sink: a device without a thread. Its cycles run only when a caller drives them, which is
// how tests read the mix one cycle at a time.
#pragma once
#include <cstdint>

#include "platform/audiosink.h"

namespace qv {

extern const audiosinkopsinfo NullAudioSink;
// The rate the null sink reports when it opens; 48000 by default.
void SetNullSinkRate(int32_t rate);
// Runs one cycle of frames into out (frames x 2 floats): 1 when the mixer rendered, 0 when the device is
// closed or stopped (out is then silence).
int32_t RunNullSinkCycle(float *out, int32_t frames);

}  // namespace qv
