// A video's sound channel: the audio server thread's feed step pulls decoded PCM into the video's sound
// buffer, from where the adapter's fill callback takes it as a byte queue, or the built-in output's render
// side takes it chunk by chunk.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/thread.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/foreign.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/converter.h"
#include "media/audio/engine.h"
#include "media/audio/mixer.h"
#include "media/video/videointernal.h"

namespace qv {

namespace {

int32_t FeedResult(qvos_threadinfo *thread, int32_t result) {
    return CheckThreadQuit(thread) ? -1 : result;
}

// Without a channel the feed takes what a device would have played since its last take, through the
// device's own fill callback; nothing while the video is paused.
void TakeSilently(videoaudiobufferinfo *r, videoengineinfo *e) {
    const uint64_t now = GetMonotonicMicros();
    uint64_t due = (now - r->silentlast) * uint64_t(e->frequency) / 1000000;
    if (e->hold || due == 0) {
        if (e->hold) r->silentlast = now;
        return;
    }
    r->silentlast = now;
    uint8_t *scratch = r->data + VIDEOAUDIO_COPYOFFSET + VIDEOAUDIO_MAXCHUNK;
    const uint64_t most = VIDEOAUDIO_MAXCHUNK / uint64_t(r->framebytes);
    due = std::min<uint64_t>(due, uint64_t(r->capacity / r->framebytes));
    while (due > 0) {
        const int32_t frames = int32_t(std::min(due, most));
        FillChannelBuffer(nullptr, nullptr, scratch, frames, e->audioslot);
        due -= uint64_t(frames);
    }
}

// The first step of both outputs: chunk 0 decoded before the channel starts.
int32_t FillFirstChunk(qvos_threadinfo *thread, videoaudiobufferinfo *r, videoengineinfo *e) {
    // The picture's clock reads how much is queued while this thread fills it.
    LockMutex(r->mutex);
    r->filled = 0;
    UnlockMutex(r->mutex);
    int32_t result = FillVideoAudio(e, r->data, r->capacity / 2, thread);
    r->chunkend[0].store(DecodedAudioTime(e), std::memory_order_relaxed);
    LockMutex(r->mutex);
    r->filled = r->capacity / 2;
    UnlockMutex(r->mutex);
    return result;
}

}  // namespace

int32_t VideoAudioChunkBytes(const videoengineinfo *e) {
    // A chunk must fit the record's layout: at most VIDEOAUDIO_MAXCHUNK bytes.
    int32_t frames = std::min(e->buffersize, VIDEOAUDIO_MAXCHUNK / e->bytesperframe);
    return frames * e->bytesperframe;
}

int32_t VideoSoundDrainBytes(const videoaudiobufferinfo *r) {
    // The adapter's byte queue holds at most its capacity. The built-in output copies a chunk out to its
    // converter as it starts playing it: the two chunks refilled with silence since may have been taken
    // while the converter still plays the sound's last chunk, which is gone only once a third is taken.
    return AudioAdapter ? r->capacity : r->capacity + r->capacity / 2;
}

videoaudiobufferinfo *CreateVideoAudioRing(videoengineinfo *e, uint64_t uservalue) {
    void *memory = AllocateMemory(sizeof(videoaudiobufferinfo), 1);
    if (!memory) return nullptr;
    auto *r = new (memory) videoaudiobufferinfo();
    r->mutex = CreateMutex();
    if (!r->mutex) {
        r->~videoaudiobufferinfo();
        FreeMemory(r);
        return nullptr;
    }
    r->uservalue = uservalue;
    r->capacity = 2 * VideoAudioChunkBytes(e);
    r->framebytes = e->bytesperframe;
    r->runstart = DecodedAudioTime(e);
    r->video = e;
    if (e->audioslot) e->audioslot->video = r;
    return r;
}

int32_t AllocVideoAudioChannel(videoengineinfo *e) {
    int32_t index = e->audiochannel;
    audiochannelinfo *slot;
    if (int32_t error = AllocateChannel(e->vm, CHANNEL_VIDEOREADY, &e->videoid, &index, &slot)) return error;
    slot->volume = e->volume;
    e->audioslot = slot;
    e->audioindex = index;
    if (AudioAdapter) return 0;
    slot->type = CHANNEL_VIDEO;
    int32_t native = std::endian::native == std::endian::big ? PCMFORMAT_BIGENDIAN : 0;
    pcmstreamformat description{e->frequency, 16, e->channels * 2, e->channels, PCMFORMAT_SIGNED | native};
    slot->converter = NewAudioConverter(&description, MixerRate());
    if (!slot->converter) {
        ClearChannelSlot(slot);
        e->audioslot = nullptr;
        return ERR_AUDIOCONVERTER;
    }
    return 0;
}

int32_t FeedVideoAudioChannel(qvos_threadinfo *thread, videoaudiobufferinfo *r, videoengineinfo *e) {
    if (!AudioAdapter) return FeedVideoAudioBuiltIn(thread, r, e);
    int32_t result = 0;
    if (!r->started) {
        result = FillFirstChunk(thread, r, e);
        audiochannelinfo *slot = e->audioslot;
        slot->type = CHANNEL_VIDEO;
        void *channel = CallPluginCallback(AudioAdapter->AllocAudioChannel, AudioAdapter->handle,
                                           e->channels == 2 ? 5 : 4, e->frequency, e->volume,
                                           FillChannelBuffer, 0, slot, 0);
        if (!channel) {
            // Asked again it would refuse again: the video plays on without its sound.
            r->silentdevice = 1;
            r->silentlast = GetMonotonicMicros();
            r->started = 1;
            return FeedResult(thread, ERR_ALLOCCHANNEL);
        }
        LockMutex(e->channelmutex);
        slot->adapterchannel = channel;
        UnlockMutex(e->channelmutex);
        r->started = 1;
        return FeedResult(thread, result);
    }
    if (r->silentdevice && !r->stopped) TakeSilently(r, e);
    if (!r->stopped) {
        // The fill callback takes from the queue under the same mutex, but a decode may wait for packets
        // without limit: it runs outside the mutex into the copy area (the built-in output's, unused with
        // an adapter), which is held only to read the count and to copy in. Only this thread raises the
        // count, so the room found stays free meanwhile.
        if (e->audioflush == 1) DropQueuedVideoSound(e);
        LockMutex(r->mutex);
        int32_t room = r->capacity - r->filled;
        if (r->parked >= 0) {
            // After a seek one chunk is queued ahead until the device takes from it, as after a pull.
            int32_t half = r->capacity / 2;
            if (r->filled > 0 && r->filled < half)
                r->parked = -1;
            else
                room = std::max(0, half - r->filled);
        }
        UnlockMutex(r->mutex);
        if (room > 0) {
            uint8_t *staging = r->data + VIDEOAUDIO_COPYOFFSET;
            result = FillVideoAudio(e, staging, room, thread);
            if (result) return FeedResult(thread, result);
            LockMutex(r->mutex);
            std::memcpy(r->data + r->filled, staging, size_t(room));
            r->filled += room;
            UnlockMutex(r->mutex);
        }
    }
    SleepThread(1);
    return FeedResult(thread, result);
}

int32_t FeedVideoAudioBuiltIn(qvos_threadinfo *thread, videoaudiobufferinfo *r, videoengineinfo *e) {
    int32_t chunk = r->capacity / 2;
    int32_t result = 0;
    if (!r->started) {
        result = FillFirstChunk(thread, r, e);
        r->ready[0].store(1, std::memory_order_release);
        r->filling = 1;
        r->acknowledged = -1;
        SetStreamInputVolume(e->audioindex, e->volume);
        InstallChannelBus(e->audioindex);
        r->started = 1;
        return FeedResult(thread, result);
    }
    if (!r->stopped) {
        // Both chunks may wait for an output that takes nothing: a seek's stale sound goes from here too.
        if (e->audioflush == 1) DropQueuedVideoSound(e);
        // The render side clears a chunk's mark once it has copied the chunk out; refill it then. Both take
        // the chunks in turn. After a seek the second chunk waits until the render side has taken the first,
        // as a chunk refilled after one was taken: the sound clock (what is decoded) then runs no further
        // ahead of the pictures than it did before the output's stale sound was dropped.
        for (;;) {
            int32_t which = r->filling;
            if (r->ready[which].load(std::memory_order_acquire)) break;
            if (which == r->parked) {
                if (r->ready[which ^ 1].load(std::memory_order_acquire)) break;
                r->parked = -1;
            }
            result = FillVideoAudio(e, r->data + which * chunk, chunk, thread);
            r->chunkend[which].store(DecodedAudioTime(e), std::memory_order_relaxed);
            r->acknowledged = which;
            if (result) return FeedResult(thread, result);
            r->ready[which].store(1, std::memory_order_release);
            r->filling = which ^ 1;
        }
    }
    SleepThread(1);
    return FeedResult(thread, result);
}

namespace {

// The output's side of a seek. Set (by the seek), the output takes nothing from now on; cleared (by the feed,
// once it has seen the seek: all it queued before is stale), it takes again, the built-in output from the
// chunk the feed fills now. Either way what waits for the output goes.
void SetVideoSoundFlushing(videoengineinfo *e, videoaudiobufferinfo *r, int32_t flushing) {
    if (AudioAdapter) {
        LockMutex(r->mutex);
        r->filled = 0;
        if (!flushing) r->parked = 0;
        r->flushing = flushing;
        UnlockMutex(r->mutex);
        return;
    }
    // Under the cycle lock no render cycle is half-way through a chunk, and what the converter still holds of
    // the last one goes. The feed alone knows which chunk it fills: only it clears the marks.
    LockMixerCycle();
    if (!flushing) {
        r->ready[0].store(0, std::memory_order_relaxed);
        r->ready[1].store(0, std::memory_order_relaxed);
        r->selector.store(r->filling, std::memory_order_relaxed);
        r->parked = r->filling ^ 1;
    }
    if (e->audioslot && e->audioslot->converter) ResetAudioConverter(e->audioslot->converter);
    // The sound clock starts again with the first chunk handed over from the seek's target.
    r->handedreal = 0;
    r->clocklast = -1e300;
    r->standing = 0;
    r->runstart = 1e300;
    StoreClockStamp(&r->clock, 0, 0, 0);
    r->flushing.store(flushing, std::memory_order_release);
    UnlockMixerCycle();
}

}  // namespace

void MuteVideoSoundForSeek(videoengineinfo *e) {
    if (e->audiobuffer) SetVideoSoundFlushing(e, e->audiobuffer, 1);
}

void DropQueuedVideoSound(videoengineinfo *e) {
    videoaudiobufferinfo *r = e->audiobuffer;
    if (r && r->flushing.load(std::memory_order_acquire)) SetVideoSoundFlushing(e, r, 0);
}

void StopVideoAudioChannel(videoengineinfo *e) {
    audiochannelinfo *slot = e->audioslot;
    if (slot && AudioAdapter) {
        LockMutex(e->channelmutex);
        if (slot->adapterchannel)
            CallPluginCallback(AudioAdapter->FreeAudioChannel, AudioAdapter->handle, slot->adapterchannel);
        slot->adapterchannel = nullptr;
        UnlockMutex(e->channelmutex);
    } else if (slot) {
        FreeVideoAudioChannel(slot, e->audioindex);
    }
    if (videoaudiobufferinfo *r = e->audiobuffer) r->stopped = 1;
}

void FreeVideoAudioRing(videoaudiobufferinfo *r) {
    auto *e = static_cast<videoengineinfo *>(r->video);
    if (!r->stopped) StopVideoAudioChannel(e);
    LockMutex(e->channelmutex);
    if (e->audioslot) ClearChannelSlot(e->audioslot);
    e->audioslot = nullptr;
    UnlockMutex(e->channelmutex);
    FreeMutex(r->mutex);
    r->~videoaudiobufferinfo();
    FreeMemory(r);
}

void SetVideoChannelVolume(videoengineinfo *e, int32_t volume, int32_t) {
    if (volume < 0) return;
    e->volume = volume;
    LockMutex(e->channelmutex);
    if (audiochannelinfo *slot = e->audioslot) {
        if (!AudioAdapter) {
            SetMixerInputVolume(e->audioindex, volume);
        } else if (slot->adapterchannel) {
            audiotaginfo tags[2] = {{AUDIOTAG_VOLUME, 0, volume}, {0, 0, 0}};
            CallPluginCallback(AudioAdapter->SetChannelAttributes, AudioAdapter->handle, slot->adapterchannel,
                               tags);
        }
    }
    UnlockMutex(e->channelmutex);
}

}  // namespace qv
