// The audio engine: the channel table opened on an output (an audio adapter plug-in or the built-in
// output), channel allocation and release, the fill callback an adapter pulls, the sample and music
// channels, and the events channels post. Everything but the fill callback runs on the script thread.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "media/audio/channels.h"

namespace qv {

struct vmstateinfo;
struct qvos_mutex;

// ---- Audio adapter plug-ins ----

// One entry of an attribute tag list (16 bytes); tag 0 ends the list.
struct audiotaginfo {
    uint32_t tag;
    uint32_t pad;
    int64_t value;
};
enum : uint32_t { AUDIOTAG_VOLUME = 1, AUDIOTAG_PAN = 2, AUDIOTAG_PITCH = 3 };

// What an adapter pulls: fills frames frames of the channel's PCM into buffer; the frames written.
using audiofillfunc = int32_t (*)(void *reserved1, void *reserved2, void *buffer, int32_t frames, void *slot);

// The audio-adapter part of a plug-in record: its operations and what it registered with.
struct audioadapterinfo {
    void *handle;        // what OpenAudio returned; NULL while closed
    int32_t buffersize;  // frames (registration tag 1)
    int32_t channels;    // channel count (registration tag 2)
    uint32_t flags;
    int32_t foreign;  // foreign calling convention: OpenAudio cannot be called and yields NULL
    void *(*OpenAudio)(intptr_t reserved1, intptr_t reserved2);
    void (*CloseAudio)(void *handle);
    void *(*AllocAudioChannel)(void *handle, int32_t pcmcode, int32_t frequency, int32_t volume,
                               audiofillfunc fill, intptr_t reserved1, void *slot, intptr_t reserved2);
    void (*FreeAudioChannel)(void *handle, void *channel);
    int32_t (*SetChannelAttributes)(void *handle, void *channel, const audiotaginfo *tags);
};

// ---- Engine core ----

extern qvos_mutex *AudioChannelLock;
extern int32_t AudioOpen;

// Makes AudioChannelLock (ERR_SEMAPHORE) and runs the output's set-up hook.
int32_t CreateSoundLocks();
void FreeSoundLocks();
// Opens the table and the output once; later calls return 0. ERR_OPENAUDIO, ERR_MEM or the device's error.
int32_t OpenAudioEngine(vmstateinfo *vm, int32_t deviceflags);
// At exit: closes the output and frees the table.
void CloseAudioEngine();
// Takes the first free slot (index -1) or the given one, whose owner is stopped first. ERR_NOCHANNEL,
// ERR_CHANNELRANGE.
int32_t AllocateChannel(vmstateinfo *vm, int32_t type, const qvidinfo *owner, int32_t *index,
                        audiochannelinfo **slot);
// Adapter output: frees slots one second past their end; built-in output: reaps the finished ones.
void ReleaseFinishedChannels();
// Kind 2 sample, 33 music, 50 video, 7 nothing; ERR_CHANNELRANGE. With lock non-NULL the caller gets
// AudioChannelLock still held and must unlock it.
int32_t GetChannelOwner(int32_t index, int32_t *kind, qvidinfo *owner, qvos_mutex **lock);
void StopAllChannels(vmstateinfo *vm);
// The adapter's fill callback.
int32_t FillChannelBuffer(void *reserved1, void *reserved2, void *buffer, int32_t frames, void *slot);
// What the main loop runs: post the built-in output's events, release finished channels.
void RunAudioHousekeeping();

// Stops whatever plays on a channel: through the hook the sound library installs (which stops the owning
// music as a whole), else EmptyChannel. 0, or the hook's error when the owner may not be stopped now (the
// channel then stays as it was).
int32_t StopChannelOwner(vmstateinfo *vm, int32_t index);
// Stops what plays on the channel and frees the slot, knowing nothing of its owner.
void EmptyChannel(int32_t index);
extern int32_t (*StopChannelOwnerHook)(vmstateinfo *vm, int32_t index);

// Start times and deadlines written by the audio side and read by the script thread.
void StoreTimeVal(qvos_timeval *target, const qvos_timeval &value);
qvos_timeval LoadTimeVal(const qvos_timeval *source);

// The byte of silence of a stream's PCM: 128 for unsigned 8-bit, else 0.
int32_t StreamSilenceByte(const soundstreaminfo *stream);

// ---- Sample channels ----

int32_t PlaySampleOnChannel(vmstateinfo *vm, sampleinfo *sample, const qvidinfo *owner, int32_t pitch,
                            int32_t volume, int32_t pan, int32_t time, int32_t times, int32_t channel);
int32_t StartPreparedSamples();
void StopSampleChannels(sampleinfo *sample, int32_t channel);
int32_t IsSampleOnChannel(sampleinfo *sample);
void GetSamplePlayPosition(sampleinfo *sample, int32_t *milliseconds, int32_t *passesdone);
void SetSampleAttributes(sampleinfo *sample, int32_t pitch, int32_t volume, int32_t pan, int32_t channel);
void ApplyChannelAttributes(int32_t index, int32_t pitch, int32_t volume, int32_t pan);

// ---- Music channels ----

// kind PLAYERKIND_STREAM (a soundstreaminfo) or PLAYERKIND_MODULE (a moduleplayerinfo).
int32_t PlayMusicOnChannel(vmstateinfo *vm, int32_t kind, void *player, const qvidinfo *owner, int32_t passes,
                           int32_t pass, int32_t volume, int32_t channel, void *music);
void StopMusicPlayer(int32_t kind, void *player, int32_t pause, int32_t *pass, int32_t *frame);
// Rewinds a player that no channel plays (a paused music being stopped): its next play starts at the
// beginning.
void RewindMusicPlayer(int32_t kind, void *player);
void StopStreamMusic(soundstreaminfo *stream, int32_t pause, int32_t *pass, int32_t *frame);
void StopMusicChannel(soundstreaminfo *stream, int32_t index, int32_t pause, int32_t *pass, int32_t *frame);
void StopNativeMusicChannel(soundstreaminfo *stream, int32_t index, int32_t pause, int32_t *pass,
                            int32_t *frame);
int32_t StartNativeMusicChannel(soundstreaminfo *stream, int32_t index);
void SetMusicChannelVolume(int32_t kind, void *player, int32_t volume, int32_t channel);
void SeekMusicStream(soundstreaminfo *stream, int32_t milliseconds);

// Thread bodies (exposed for the thread records).
void AudioAdapterServerThread(void *argument);
void MusicDecoderThread(void *argument);

}  // namespace qv
