// The audio device behind the built-in mixer: one table of operations that a sink fills. The mixer hands
// the sink a render function; the sink calls it on its own thread (or, for the null sink, when a test
// drives a cycle), once per cycle, for interleaved float stereo at the rate the sink obtained.
#pragma once
#include <cstdint>

namespace qv {

// Fills frames x 2 floats (left, right) for one cycle. Called with the cycle lock held.
using audiorenderfunc = void (*)(void *user, float *out, int32_t frames);

struct audiosinkopsinfo {
    const char *name;
    // Opens the device for float stereo near rate; *obtained receives the rate the device runs at. The
    // device starts stopped. 0, or -1 when no device opens.
    int32_t (*Open)(int32_t rate, audiorenderfunc render, void *user, int32_t *obtained);
    // Stops the cycles and closes the device.
    void (*Close)();
    // Starts or stops (pauses) the cycles; a stopped device calls no render function.
    void (*Start)();
    void (*Stop)();
    // The lock held around each cycle: while a thread holds it, no render function runs.
    void (*LockCycle)();
    void (*UnlockCycle)();
    // Frames the device still plays, at the moment it asks for a cycle, before the first frame of that
    // cycle is heard (its own buffer). NULL: none; the frames of a cycle are heard from the moment it is
    // asked for, one after the other at the device's rate.
    int32_t (*DeviceFrames)();
};

}  // namespace qv
