/*
 * Runs the table of audio channels and supplies their sound, through either an audio adapter's
 * callbacks or the built-in device. AllocateChannel hands out a slot in the table that
 * OpenAudioEngine builds, and the output then pulls frames through FillChannelBuffer, which picks
 * a source by the slot's type. A sample or stream that runs out here only marks its slot finished;
 * ReleaseFinishedChannels frees it later, outside the fill. The fills take no AudioChannelLock, so
 * what they share with other threads goes through atomics, or through the mutex of the video
 * buffer or the music stream.
 */
#include "media/audio/engine.h"

#include <atomic>
#include <cstring>
#include <new>

#include "display/events/eventlib.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "kernel/runtime.h"
#include "kernel/vm/foreign.h"
#include "media/audio/builtinoutput.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/soundstream.h"

namespace qv {

// Held by GetChannelOwner and StopAllChannels while they look at the slots. It exists from
// CreateSoundLocks to FreeSoundLocks, independent of whether the engine is open.
qvos_mutex *AudioChannelLock = nullptr;
// Bit 0 is set while the output is open and AudioChannels points to a table; opening twice or
// closing twice is then a no-op.
int32_t AudioOpen = 0;

namespace {

void SetDeadline(audiochannelinfo *s) {
    qvos_timeval now, second{1, 0};
    GetMediaTime(&now);
    AddTimeVal(&now, &second);
    StoreTimeVal(&s->enddeadline, now);
}

// The end of a sample or a stream music on the adapter output, handled once: the deadline starts the
// one-second grace after which the slot is released.
void EndAdapterChannel(audiochannelinfo *s, int32_t event, int32_t which) {
    // Only the event depends on someone wanting it. The deadline and the finished flag are set in
    // either case, or the slot would never be released.
    if (SoundEventWanted(which)) {
        if (event == ASYNC_SAMPLEEND)
            PostAsyncEvent(event, &s->owner, s->passduration, s->pass, s->endtime, 1);
        else
            PostAsyncEvent(event, &s->owner, 0, 0, 0, 1);
    }
    // The deadline must be stored before the release store of finished: ReleaseFinishedChannels
    // reads the flag with acquire and then trusts the deadline it finds.
    SetDeadline(s);
    s->finished.store(1, std::memory_order_release);
}

// Copies from the current position, which carries over between calls, and wraps at the end of a
// pass. With 1000 sample frames, position 900 and 300 wanted, it copies 100, starts the next pass,
// copies 200 and leaves position at 200. It returns less than asked only when the last pass has
// ended.
int32_t FillSample(audiochannelinfo *s, uint8_t *out, int32_t frames) {
    const sampleinfo *smp = s->sample;
    if (s->passstart.load(std::memory_order_relaxed)) {
        // Announced before copying, so that a pass that ends inside this call is never announced after
        // the next one. The start time goes before the flag clears (see GetSamplePlayPosition).
        qvos_timeval now;
        GetMediaTime(&now);
        StoreTimeVal(&s->starttime, now);
        s->passstart.store(0, std::memory_order_release);
        if (SoundEventWanted(SOUNDEVENT_SAMPLELOOP))
            PostAsyncEvent(ASYNC_SAMPLELOOP, &s->owner, s->passduration, s->pass, 0, 1);
    }
    int32_t written = 0;
    while (frames > 0) {
        int32_t n = smp->frames - s->position;
        if (n > frames) n = frames;
        if (n > 0) {
            std::memcpy(out, static_cast<const uint8_t *>(smp->data) + size_t(s->position) * smp->framesize,
                        size_t(n) * smp->framesize);
            out += size_t(n) * smp->framesize;
            written += n;
            frames -= n;
            s->position += n;
        }
        // An unfinished pass means the buffer is full, so this ends the loop. A pass that ends
        // exactly with the buffer falls through, and its end is handled in this call and not in
        // the next.
        if (s->position < smp->frames) continue;
        // A sample without frames ends at once; wrapping it would loop forever without filling
        // anything.
        if (s->pass == s->passes || smp->frames <= 0) {
            EndAdapterChannel(s, ASYNC_SAMPLEEND, SOUNDEVENT_SAMPLEEND);
            break;
        }
        s->position = 0;
        // The next pass is heard once the frames already written in this buffer are: its start lies that
        // far ahead of the call, as the first pass's lies at the call.
        qvos_timeval start, ahead{0, 0};
        GetMediaTime(&start);
        if (smp->frames > 0) {
            // passduration is in milliseconds, hence the 1000 to get microseconds. With 11025
            // frames written, 44100 in the sample and a pass of 1000 ms, the next pass starts
            // 250000 microseconds ahead. The product is taken in 64 bits because it soon exceeds
            // 32.
            int64_t micros = int64_t(written) * s->passduration * 1000 / smp->frames;
            ahead = {static_cast<uint32_t>(micros / 1000000), static_cast<uint32_t>(micros % 1000000)};
        }
        AddTimeVal(&start, &ahead);
        StoreTimeVal(&s->starttime, start);
        s->pass++;
        if (SoundEventWanted(SOUNDEVENT_SAMPLELOOP))
            PostAsyncEvent(ASYNC_SAMPLELOOP, &s->owner, s->passduration, s->pass, 0, 1);
    }
    return written;
}

// Plays a ring of two halves, each frequency frames long. framesleft counts down within the half
// being played; at zero the halves swap and the one just played is asked to be refilled.
int32_t FillStreamMusic(audiochannelinfo *s, uint8_t *out, int32_t frames) {
    soundstreaminfo *st = s->stream;
    int32_t fs = st->framesize, frequency = st->frequency;
    // The exchange takes the flag and clears it in one step, so one request to start gives one
    // start time.
    if (s->passstart.exchange(0, std::memory_order_relaxed)) {
        qvos_timeval now;
        GetMediaTime(&now);
        StoreTimeVal(&st->starttime, now);
    }
    auto *buffer = static_cast<uint8_t *>(s->musicbuffer);
    int32_t written = 0;
    while (frames > 0) {
        if (s->framesleft == 0) {
            if (s->lasthalf) {
                EndAdapterChannel(s, ASYNC_MUSICEND, SOUNDEVENT_MUSICEND);
                return written;
            }
            // The next half is played only once the server thread has filled it; until then silence.
            if (s->halvesfilled.load(std::memory_order_acquire) <
                s->halvesasked.load(std::memory_order_relaxed)) {
                std::memset(out, StreamSilenceByte(st), size_t(frames) * fs);
                // frames is by now only what was still missing, so the sum is the full count asked
                // for: the silence keeps the channel running and does not read as its end.
                return written + frames;
            }
            s->playinghalf ^= 1;
            // Nonzero makes the half now entered the last one, with that many frames in it; no
            // further half is asked for. The acquire load above keeps this read and the copy below
            // from moving ahead of the check.
            int32_t last = s->lasthalfframes.load(std::memory_order_relaxed);
            if (last) {
                s->framesleft = last;
                s->lasthalf = 1;
            } else {
                s->framesleft = frequency;
                // The request is counted before the wake, so the count is already raised when the
                // signal goes out. Until halvesfilled catches up, reaching the end of this half
                // gives silence.
                s->halvesasked.fetch_add(1, std::memory_order_relaxed);
                LockMutex(s->musicmutex);
                SetSignal(s->wakesignal);
                UnlockMutex(s->musicmutex);
            }
        }
        int32_t n = frames < s->framesleft ? frames : s->framesleft;
        // Frames already played of this half: its length minus framesleft. With a frequency of
        // 44100 and 43100 left, the copy starts at frame 1000; a last half of 500 frames with 200
        // left starts at 300.
        int32_t offset =
            (s->lasthalf ? s->lasthalfframes.load(std::memory_order_relaxed) : frequency) - s->framesleft;
        std::memcpy(out, buffer + (size_t(s->playinghalf) * frequency + offset) * fs, size_t(n) * fs);
        out += size_t(n) * fs;
        written += n;
        frames -= n;
        s->framesleft -= n;
        // Ends the music in the call that copies its last frame, without waiting for another pull.
        if (s->framesleft == 0 && s->lasthalf) {
            EndAdapterChannel(s, ASYNC_MUSICEND, SOUNDEVENT_MUSICEND);
            return written;
        }
    }
    return written;
}

// Takes what the video buffer holds and pads with silence, reporting the full count each time, so
// a late decoder causes a gap and not the end of the channel.
int32_t FillVideoSound(audiochannelinfo *s, uint8_t *out, int32_t frames) {
    videoaudiobufferinfo *v = s->video;
    int32_t framesize = v ? v->framebytes : 4;
    size_t total = size_t(frames) * framesize;
    if (!v || !v->mutex) {
        std::memset(out, 0, total);
        return frames;
    }
    LockMutex(v->mutex);
    // While a seek's stale sound waits to be dropped nothing is taken.
    int32_t n = v->flushing.load(std::memory_order_relaxed) ? 0 : v->filled / framesize;
    if (n > frames) n = frames;
    size_t bytes = size_t(n) * framesize;
    std::memcpy(out, v->data, bytes);
    std::memset(out + bytes, 0, total - bytes);
    // The rest moves to the front, so data begins with the oldest sound not yet taken. The ranges
    // can overlap, which memcpy does not allow.
    std::memmove(v->data, v->data + bytes, size_t(v->filled) - bytes);
    v->filled -= static_cast<int32_t>(bytes);
    UnlockMutex(v->mutex);
    return frames;
}

}  // namespace

// Unsigned 8-bit samples have their midpoint at 128, the value Decode8 subtracts to reach zero; a
// zero byte there would be full negative deflection.
int32_t StreamSilenceByte(const soundstreaminfo *st) {
    return st->bits == 8 && !(st->flags & SAMPLEFLAG_SIGNED) ? 128 : 0;
}

// Each field is atomic by itself and the stores are relaxed, so they order nothing else. A reader
// that waits on a flag needs the flag set with release after this call, as EndAdapterChannel does.
void StoreTimeVal(qvos_timeval *target, const qvos_timeval &value) {
    std::atomic_ref<uint32_t>(target->seconds).store(value.seconds, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(target->microseconds).store(value.microseconds, std::memory_order_relaxed);
}

qvos_timeval LoadTimeVal(const qvos_timeval *source) {
    // atomic_ref needs a non-const object here; the value is only loaded.
    auto *t = const_cast<qvos_timeval *>(source);
    return {std::atomic_ref<uint32_t>(t->seconds).load(std::memory_order_relaxed),
            std::atomic_ref<uint32_t>(t->microseconds).load(std::memory_order_relaxed)};
}

int32_t CreateSoundLocks() {
    if (!AudioChannelLock) AudioChannelLock = CreateMutex();
    if (!AudioChannelLock) return ERR_SEMAPHORE;
    return InitAudioPlatform();
}

void FreeSoundLocks() {
    FreeAudioPlatform();
    FreeMutex(AudioChannelLock);
    AudioChannelLock = nullptr;
}

int32_t OpenAudioEngine(vmstateinfo *vm, int32_t deviceflags) {
    if (AudioOpen & 1) return 0;
    // The adapter's own channel count wins, then a nonzero numchannels from the arguments, then
    // the value AudioChannelCount already has.
    int32_t count = AudioChannelCount;
    if (AudioAdapter) {
        count = AudioAdapter->channels;
    } else if (clargsinfo *args = vm ? GetCLArgs(vm) : nullptr; args && args->numchannels) {
        count = args->numchannels;
    }
    if (count <= 0) return ERR_OPENAUDIO;
    auto *table = new (std::nothrow) audiochannelinfo[static_cast<size_t>(count)];
    if (!table) return ERR_MEM;
    AudioChannelCount = count;
    if (AudioAdapter) {
        AudioAdapter->handle = AudioAdapter->foreign || !AudioAdapter->OpenAudio
                                   ? nullptr
                                   : CallPluginCallback(AudioAdapter->OpenAudio, 0, 0);
        if (!AudioAdapter->handle) {
            delete[] table;
            return ERR_OPENAUDIO;
        }
    } else if (int32_t error = OpenAudioDevice(deviceflags)) {
        delete[] table;
        return error;
    }
    // Published only once the output is open: a failed open frees the table and leaves AudioOpen
    // clear.
    AudioChannels = table;
    AudioOpen = 1;
    return 0;
}

void CloseAudioEngine() {
    if (!(AudioOpen & 1)) return;
    // Nothing may keep reading the table once it is gone: whatever still plays is stopped first.
    for (int32_t i = 0; i < AudioChannelCount; i++)
        if (AudioChannels[i].type.load(std::memory_order_acquire) != CHANNEL_FREE)
            StopChannelOwner(nullptr, i);
    // Must run before the adapter's handle is closed and cleared, since freeing an adapter channel
    // passes that handle.
    ReleaseFinishedChannels();
    if (AudioAdapter) {
        if (AudioAdapter->handle && AudioAdapter->CloseAudio)
            CallPluginCallback(AudioAdapter->CloseAudio, AudioAdapter->handle);
        AudioAdapter->handle = nullptr;
    } else {
        CloseAudioDevice();
    }
    delete[] AudioChannels;
    AudioChannels = nullptr;
    AudioOpen = 0;
}

// An index of -1 picks the first free slot; any other names a slot, whose present owner is stopped
// to make room. *index is written only on success.
int32_t AllocateChannel(vmstateinfo *vm, int32_t type, const qvidinfo *owner, int32_t *index,
                        audiochannelinfo **slot) {
    // Slots past their grace become free first. One still within it keeps its type, so the search
    // for a free slot passes over it.
    ReleaseFinishedChannels();
    if (!AudioChannels) return ERR_NOCHANNEL;
    int32_t i = *index;
    if (i == -1) {
        for (i = 0; i < AudioChannelCount; i++)
            if (AudioChannels[i].type.load(std::memory_order_acquire) == CHANNEL_FREE) break;
        if (i == AudioChannelCount) return ERR_NOCHANNEL;
    } else if (i < 0 || i >= AudioChannelCount) {
        return ERR_CHANNELRANGE;
    } else if (AudioChannels[i].type.load(std::memory_order_acquire) != CHANNEL_FREE) {
        // An owner that cannot be stopped now keeps its channel: clearing the slot under it would leave its
        // threads and bus working on a slot that is no longer theirs.
        if (int32_t error = StopChannelOwner(vm, i)) return error;
    }
    audiochannelinfo *s = &AudioChannels[i];
    ClearChannelSlot(s);
    s->type.store(type, std::memory_order_relaxed);
    if (owner) s->owner = *owner;
    *index = i;
    if (slot) *slot = s;
    return 0;
}

void ReleaseFinishedChannels() {
    if (!AudioChannels) return;
    if (!AudioAdapter) {
        ReapStoppedChannels();
        return;
    }
    qvos_timeval now;
    GetMediaTime(&now);
    for (int32_t i = 0; i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        if (!s->finished.load(std::memory_order_acquire)) continue;
        qvos_timeval deadline = LoadTimeVal(&s->enddeadline);
        // A sample that ended at 10.2 s has its deadline at 11.2 s and keeps its slot until a call
        // finds the clock past that.
        if (CompareTimeVal(&deadline, &now) >= 0) continue;
        int32_t type = s->type.load(std::memory_order_relaxed);
        if (type == CHANNEL_MUSIC) {
            // The music ended by itself: the library hears of it whether or not the script listens.
            void *music = s->musicobject;
            int32_t pass, frame;
            // The music pointer is read from the slot before this, so that EndMusicPlayback does
            // not depend on what the stop leaves in it.
            StopMusicChannel(s->stream, i, 0, &pass, &frame);
            EndMusicPlayback(music);
        } else if (type == CHANNEL_SAMPLE && s->adapterchannel) {
            CallPluginCallback(AudioAdapter->FreeAudioChannel, AudioAdapter->handle, s->adapterchannel);
        }
        ClearChannelSlot(s);
    }
}

// When lock is given, success returns with AudioChannelLock held, even for a slot of kind 7, and
// the caller must unlock it. On a range error nothing is locked and *lock is not set. owner is
// left untouched for kind 7.
int32_t GetChannelOwner(int32_t index, int32_t *kind, qvidinfo *owner, qvos_mutex **lock) {
    *kind = 7;
    if (!AudioChannels || index < 0 || index >= AudioChannelCount) return ERR_CHANNELRANGE;
    LockMutex(AudioChannelLock);
    audiochannelinfo *s = &AudioChannels[index];
    switch (s->type.load(std::memory_order_acquire)) {
        case CHANNEL_MODULE:
        case CHANNEL_MUSIC:
        case CHANNEL_MUSICSETUP:
            *kind = 33;
            break;
        case CHANNEL_SAMPLEREADY:
        case CHANNEL_SAMPLE:
            *kind = 2;
            break;
        case CHANNEL_VIDEO:
        case CHANNEL_VIDEOREADY:
            *kind = 50;
            break;
        default:
            break;
    }
    if (*kind != 7 && owner) *owner = s->owner;
    if (lock)
        *lock = AudioChannelLock;
    else
        UnlockMutex(AudioChannelLock);
    return 0;
}

// Stops each slot in one sweep under the lock, so StopChannelOwnerHook is called here with
// AudioChannelLock held. An owner that refuses to stop does not halt the sweep.
void StopAllChannels(vmstateinfo *vm) {
    if (!(AudioOpen & 1)) return;
    LockMutex(AudioChannelLock);
    for (int32_t i = 0; i < AudioChannelCount; i++)
        StopChannelOwner(vm, i);
    UnlockMutex(AudioChannelLock);
    ReleaseFinishedChannels();
    if (!AudioAdapter) StopAudioDevice();
}

// The pull callback: user is the channel's slot, and the result is the number of frames delivered,
// where 0 tells that a sample or stream has ended.
int32_t FillChannelBuffer(void *, void *, void *buffer, int32_t frames, void *user) {
    auto *s = static_cast<audiochannelinfo *>(user);
    auto *out = static_cast<uint8_t *>(buffer);
    if (frames <= 0) return 0;
    switch (s->type.load(std::memory_order_acquire)) {
        case CHANNEL_SAMPLE:
            // The end is handled once: a device that keeps pulling gets nothing more.
            return s->finished.load(std::memory_order_relaxed) ? 0 : FillSample(s, out, frames);
        case CHANNEL_MODULE:
            RenderModuleFrames(s->module, reinterpret_cast<int16_t *>(out), frames);
            return frames;
        case CHANNEL_MUSIC:
            return s->finished.load(std::memory_order_relaxed) ? 0 : FillStreamMusic(s, out, frames);
        case CHANNEL_VIDEO:
            return FillVideoSound(s, out, frames);
        default:
            return frames;
    }
}

void RunAudioHousekeeping() {
    FlushChannelEvents();
    ReleaseFinishedChannels();
}

// When set, it replaces EmptyChannel entirely. A nonzero result means the owner was not stopped,
// and AllocateChannel then gives up the slot and passes the error on.
int32_t (*StopChannelOwnerHook)(vmstateinfo *vm, int32_t index) = nullptr;

int32_t StopChannelOwner(vmstateinfo *vm, int32_t index) {
    if (StopChannelOwnerHook) return StopChannelOwnerHook(vm, index);
    EmptyChannel(index);
    return 0;
}

// Stops a channel by its type. Samples, modules and music are left to their own stop functions,
// and this code clears the slot itself only in the default case.
void EmptyChannel(int32_t index) {
    if (!AudioChannels || index < 0 || index >= AudioChannelCount) return;
    audiochannelinfo *s = &AudioChannels[index];
    int32_t pass, frame;
    switch (s->type.load(std::memory_order_acquire)) {
        case CHANNEL_FREE:
            return;
        case CHANNEL_SAMPLEREADY:
        case CHANNEL_SAMPLE:
            StopSampleChannels(s->sample, index);
            return;
        case CHANNEL_MODULE:
            StopMusicPlayer(PLAYERKIND_MODULE, s->module, 0, &pass, &frame);
            return;
        case CHANNEL_MUSIC:
            StopMusicChannel(s->stream, index, 0, &pass, &frame);
            return;
        case CHANNEL_FINISHED:
            ReapStoppedChannels();
            return;
        default:
            // The output resource is freed before the slot is cleared, as the slot holds the
            // pointer to it: an adapter channel with an adapter, a converter with the built-in
            // device.
            if (AudioAdapter && s->adapterchannel)
                CallPluginCallback(AudioAdapter->FreeAudioChannel, AudioAdapter->handle, s->adapterchannel);
            else if (!AudioAdapter && s->converter)
                FreeVideoAudioChannel(s, index);
            ClearChannelSlot(s);
            return;
    }
}

}  // namespace qv
