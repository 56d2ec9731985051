// The null audio sink: a device that hears nothing. Its own thread takes one cycle of frames at a time at
// the rate it reports, in real time, and drops them, so that sounds end and positions advance as on a
// sound card. Tests that read the mix one cycle at a time drive the cycles by hand instead.
#pragma once
#include <cstdint>

#include "platform/audiosink.h"

namespace qv {

extern const audiosinkopsinfo NullAudioSink;
// The rate the null sink reports when it opens; 48000 by default.
void SetNullSinkRate(int32_t rate);
// 1: the next opens start no thread, and cycles run only through RunNullSinkCycle; 0 (the default): the
// device's thread runs them.
void SetNullSinkDrivenByHand(int32_t byhand);
// Runs one cycle of frames into out (frames x 2 floats): 1 when the mixer rendered, 0 when the device is
// closed or stopped (out is then silence).
int32_t RunNullSinkCycle(float *out, int32_t frames);
// Tests: called by the device's thread with every cycle it rendered and the time it took it (monotonic
// clock, microseconds): its first frame is heard then, the others one after the other at the rate. NULL
// (the default) turns it off.
using nullsinktapfunc = void (*)(const float *samples, int32_t frames, uint64_t micros);
void SetNullSinkTap(nullsinktapfunc tap);

}  // namespace qv
