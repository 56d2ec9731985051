// The built-in audio output: without an audio adapter every channel slot plays through the mixer input of
// the same index, pulled through the channel's converter by the render thread. The render side turns what
// it saw into pending events and finished slots; the main thread posts the events and frees the slots.
#pragma once
#include <cstdint>

#include "media/audio/channels.h"
#include "media/audio/converter.h"
#include "media/audio/mixer.h"

namespace qv {

struct sampleinfo;

// Device: opened once per run (later calls return 0); 0 or ERR_OPENAUDIO. flags are not used.
int32_t OpenAudioDevice(int32_t flags);
void StopAudioDevice();
void CloseAudioDevice();
// Hooks run when the sound locks are made and freed; nothing to do here.
int32_t InitAudioPlatform();
void FreeAudioPlatform();

// Volume 0..64 as the cube root of volume / 64; pan 0..255.
void SetMixerInputVolume(int32_t bus, int32_t volume);
void SetChannelVolumePan(int32_t bus, int32_t pitch, int32_t volume, int32_t pan);
// The volume of a bus that music or a video's sound takes (clamped to 0..64 and set outright), centred:
// neither has a pan of its own to undo one a sample left on the bus (a stereo input keeps its sides).
void SetStreamInputVolume(int32_t bus, int32_t volume);

// Channel starts: 0 or ERR_AUDIOCONVERTER, ERR_RENDERCALLBACK, ERR_MEM.
int32_t StartSampleChannel(sampleinfo *sample, int32_t index, int32_t unused, int32_t pitch, int32_t volume,
                           int32_t pan);
int32_t StartStreamChannel(int32_t index);
// Installs the render callback of a slot whose converter is made (the mixer is started when it stopped).
// 0 or ERR_RENDERCALLBACK.
int32_t InstallChannelBus(int32_t index);
void InitRenderCallback(busrendercallbackinfo *callback, audiochannelinfo *slot);

// Take a bus off the render thread and free its converter. They return at once: the callback is removed
// under the sink's cycle lock, whether the device runs, is paused or the null sink waits between cycles.
void FreeSampleChannel(int32_t index);
void FreeVideoAudioChannel(audiochannelinfo *slot, int32_t bus);
void FreeMusicChannel(void *player, int32_t index);

// Main-thread housekeeping: post the events the render side raised, free the slots it let go of. An end
// event is posted once the render side has let its channel go (waiting a moment at most), unless all is
// set (a stop that takes the channel away now).
void FlushChannelEvents(int32_t all = 0);
void ReapStoppedChannels();

// Render side.
int32_t MixerRenderNotify(void *user, uint32_t flags);
int32_t MixerBusRenderCallback(void *slot, uint32_t *flags, uint32_t bus, uint32_t frames,
                               mixerbufferlist *buffers);
int32_t ConverterInputProc(uint32_t *packets, const void **data, uint32_t *bytes, void *slot);
// Try-locks the decoder's mutex: 1 when the decoder was asked to refill, 0 when the mutex was busy.
int32_t WakeMusicDecoder(audiochannelinfo *slot);

// The wait objects of a music decoder thread; the decoder waits on cond while refillrequest is 0.
struct musicdecoderlockinfo;
musicdecoderlockinfo *CreateMusicDecoderLock();
void FreeMusicDecoderLock(musicdecoderlockinfo *lock);
// Decoder side: blocks until a refill or quit is requested; returns 1 for a refill, 0 for quit.
int32_t WaitMusicDecoderRequest(audiochannelinfo *slot);
// Asks the decoder thread to end (refill and quit requests under its mutex, then the signal).
void QuitMusicDecoder(audiochannelinfo *slot);
// Holds the decoder mutex (tests: a busy decoder).
void LockMusicDecoder(musicdecoderlockinfo *lock);
void UnlockMusicDecoder(musicdecoderlockinfo *lock);

// A music ended by itself: handed to the hook the sound library installs (nothing without it).
void EndMusicPlayback(void *music);
extern void (*EndMusicPlaybackHook)(void *music);

}  // namespace qv
