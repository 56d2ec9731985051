// The built-in mixer: one input (bus) per channel slot with a volume and a pan, summed to float stereo at
// the sink's rate and clipped to -1..1. Each cycle runs the render notification before the buses, pulls
// every live bus through its render callback and runs the notification again after them. The cycles run
// on the sink's thread under the sink's cycle lock; the script thread changes callbacks under that lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/audiosink.h"

namespace qv {

// One cycle's planar float buffers of a bus.
struct mixerbufferlist {
    float *left;
    float *right;
};

// Action flags of the render notification and the bus callbacks.
enum : uint32_t {
    RENDERACTION_PRERENDER = 4,
    RENDERACTION_POSTRENDER = 8,
    RENDERACTION_OUTPUTISSILENCE = 16,
};

using busrenderfunc = int32_t (*)(void *user, uint32_t *flags, uint32_t bus, uint32_t frames,
                                  mixerbufferlist *buffers);
struct busrendercallbackinfo {
    busrenderfunc proc;  // NULL: the bus is idle
    void *user;
};
using rendernotifyfunc = int32_t (*)(void *user, uint32_t flags);

// The sink the mixer opens; the platform layer installs it (NULL: no device opens).
void SetAudioSink(const audiosinkopsinfo *sink);
const audiosinkopsinfo *GetAudioSink();

// Opens the sink with buses idle inputs and starts it. 0, or -1 when no sink opens.
int32_t OpenMixer(int32_t buses);
void CloseMixer();
int32_t MixerIsOpen();
// The rate the sink runs at (frames per second); 0 while closed.
int32_t MixerRate();
// Starts or stops the sink's cycles.
void StartMixer();
void StopMixer();
int32_t MixerRunning();

// Installs or (proc NULL) removes a bus's callback under the cycle lock: once this returns, the old
// callback is not running and will not run again. -1 for a bus outside the mixer.
int32_t SetBusRenderCallback(int32_t bus, const busrendercallbackinfo *callback);
// The same from inside a cycle (the render notification), where the lock is already held.
void RemoveBusRenderCallbackInCycle(uint32_t bus);
// The callback record of a live bus, inside a cycle; NULL when the bus is idle.
const busrendercallbackinfo *BusRenderCallbackInCycle(uint32_t bus);
int32_t MixerBusCount();
// The notification, installed and removed under the cycle lock.
void SetMixerRenderNotify(rendernotifyfunc notify, void *user);

// Linear gain (0..1), pan position (0 left, 0.5 centre, 1 right) and channel count of an input: a mono
// input pans at equal power, a stereo one is balanced. Any thread.
void SetBusGain(int32_t bus, float gain);
void SetBusPan(int32_t bus, float pan);
void SetBusChannels(int32_t bus, int32_t channels);

// Up to four values written together by one thread and read by any other without a lock: a reader never
// sees values of two different writes (a sequence count, as a seqlock).
struct clockstampinfo {
    std::atomic<uint32_t> sequence{0};
    std::atomic<double> values[4] = {0, 0, 0, 0};
};
void StoreClockStamp(clockstampinfo *stamp, double a, double b, double c, double d = 0);
void LoadClockStamp(const clockstampinfo *stamp, double *a, double *b, double *c, double *d = nullptr);

// The output's clock, in frames of the mix counted from the open. Heard: how far the listener has got at
// this moment (on the media clock), from when the sink asked for its last cycle, the device's own buffer
// and the sink's rate; it advances smoothly between cycles and never past what was rendered. Any thread;
// 0 while closed.
double MixerHeardFrames();
// Inside a cycle: the frame count at the end of the cycle being rendered.
int64_t MixerCycleEndFrame();

// Holds or releases the sink's cycle lock (nothing while closed).
void LockMixerCycle();
void UnlockMixerCycle();

}  // namespace qv
