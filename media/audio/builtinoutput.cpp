#include "media/audio/builtinoutput.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "media/audio/engine.h"
#include "media/modules/moduleplayer.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/soundstream.h"
#include "platform/shell/pump.h"

namespace qv {

struct musicdecoderlockinfo {
    std::mutex mutex;
    std::condition_variable cond;
};

namespace {

constexpr int32_t kSilentBytes = 128;
alignas(8) const uint8_t SilentBlock[kSilentBytes] = {};

void RefreshEventValues(audiochannelinfo *s) {
    s->eventvalues[0].store(s->passduration, std::memory_order_relaxed);
    s->eventvalues[1].store(s->pass, std::memory_order_relaxed);
    s->eventvalues[2].store(s->endtime, std::memory_order_relaxed);
}

void RaiseEvent(audiochannelinfo *s, int32_t event) {
    RefreshEventValues(s);
    s->pendingevent.store(event, std::memory_order_release);
}

// Takes the bus off the render thread; the render side acknowledges the stop under the same lock, so the
// script thread never waits for a cycle that may not come.
void StopBus(audiochannelinfo *s, int32_t bus) {
    if (s->type.load(std::memory_order_acquire) != CHANNEL_FINISHED) {
        s->stoprequest.store(1, std::memory_order_relaxed);
        LockMixerCycle();
        RemoveBusRenderCallbackInCycle(static_cast<uint32_t>(bus));
        s->stopacknowledged.store(1, std::memory_order_relaxed);
        s->stoprequest.store(0, std::memory_order_relaxed);
        UnlockMixerCycle();
    } else {
        SetBusRenderCallback(bus, nullptr);
    }
    DisposeAudioConverter(s->converter);
    s->converter = nullptr;
}

}  // namespace

int32_t InstallChannelBus(int32_t index) {
    audiochannelinfo *s = ChannelSlot(index);
    busrendercallbackinfo cb;
    InitRenderCallback(&cb, s);
    SetBusChannels(index, ConverterSource(s->converter)->channels);
    if (!MixerRunning()) StartMixer();  // a start after CloseAudio brings the device back
    return SetBusRenderCallback(index, &cb) == 0 ? 0 : ERR_RENDERCALLBACK;
}

namespace {

int32_t SampleInput(audiochannelinfo *s, uint32_t *packets, const void **data, uint32_t *bytes) {
    const sampleinfo *smp = s->sample;
    bool last = s->pass == s->passes;
    int32_t available = (last ? s->endframe : smp->frames) - s->position;
    if (available < 0) available = 0;
    uint32_t n = *packets < static_cast<uint32_t>(available) ? *packets : static_cast<uint32_t>(available);
    *data = n ? static_cast<const uint8_t *>(smp->data) + static_cast<size_t>(s->position) * smp->framesize
              : nullptr;
    *bytes = n * static_cast<uint32_t>(smp->framesize);
    *packets = n;
    s->position += static_cast<int32_t>(n);
    if (s->position >= smp->frames) {
        if (last) {
            s->finished.store(1, std::memory_order_relaxed);
        } else {
            s->position = 0;
            s->pass++;
            s->passstart.store(1, std::memory_order_relaxed);
        }
    }
    if (last && s->position >= s->endframe) s->finished.store(1, std::memory_order_relaxed);
    return 0;
}

void MusicInput(audiochannelinfo *s, uint32_t *packets, const void **data, uint32_t *bytes) {
    int32_t render = s->renderhalf.load(std::memory_order_relaxed);
    if (render == s->decoderhalf.load(std::memory_order_acquire)) {
        // The decoder has not filled the next half yet: silence, never the half played before.
        int32_t framesize = ConverterSource(s->converter)->framesize;
        *data = SilentBlock;
        *bytes = kSilentBytes;
        *packets = static_cast<uint32_t>(kSilentBytes / framesize);
        return;
    }
    size_t halfbytes = static_cast<size_t>(s->packetsperhalf) * ConverterSource(s->converter)->framesize;
    *data = s->packetbuffer + (render == 1 ? 0 : halfbytes);
    *bytes = static_cast<uint32_t>(s->bytesinhalf);
    *packets = static_cast<uint32_t>(s->packetsinhalf);
    if (s->endstate.load(std::memory_order_acquire) == 1) {
        s->endstate.store(2, std::memory_order_relaxed);
    } else {
        s->renderhalf.store(render ^ 1, std::memory_order_relaxed);
        s->decoderwakepending.store(!WakeMusicDecoder(s), std::memory_order_relaxed);
    }
}

void VideoInput(audiochannelinfo *s, uint32_t *packets, const void **data, uint32_t *bytes) {
    videoaudiobufferinfo *v = s->video;
    int32_t framesize = ConverterSource(s->converter)->framesize;
    int32_t chunk = v->capacity / 2;
    int32_t which = v->selector.load(std::memory_order_relaxed);
    if (chunk <= 0 || chunk > VIDEOAUDIO_MAXCHUNK || v->flushing.load(std::memory_order_acquire) ||
        !v->ready[which].load(std::memory_order_acquire)) {
        // Not decoded yet, or made stale by a seek: silence, and the same chunk is asked for next time.
        v->handedreal = 0;
        *data = SilentBlock;
        *bytes = kSilentBytes;
        *packets = static_cast<uint32_t>(kSilentBytes / framesize);
        return;
    }
    // Copied out so that the feed may refill the chunk while the converter still reads it.
    uint8_t *copy = v->data + VIDEOAUDIO_COPYOFFSET + v->copytoggle * VIDEOAUDIO_MAXCHUNK;
    std::memcpy(copy, v->data + which * chunk, static_cast<size_t>(chunk));
    v->copytoggle ^= 1;
    v->handedend = v->chunkend[which].load(std::memory_order_relaxed);
    v->handedreal = 1;
    v->ready[which].store(0, std::memory_order_release);
    v->selector.store(which ^ 1, std::memory_order_relaxed);
    *data = copy;
    *bytes = static_cast<uint32_t>(chunk);
    *packets = static_cast<uint32_t>(chunk / framesize);
}

// The time of the video's sound at the end of the cycle just rendered: the end of the chunk being
// converted less what the converter has not reached of it. Silence handed in place of a chunk does not
// move it. A cycle that does not move it leaves the stamp where the time was reached last: stamped at
// this cycle's end, the time read would fall back by a cycle and climb again at every cycle of a pause.
void StampVideoSoundClock(videoaudiobufferinfo *v, const audioconverterinfo *converter) {
    if (v->clocklast == -1e300 && !v->handedreal) return;
    double at = v->handedend;
    if (v->handedreal) at -= ConverterPendingFrames(converter) / ConverterSource(converter)->rate;
    if (at <= v->clocklast) {
        v->standing = 1;
        return;
    }
    // Going on after a stand, the sound began somewhere within this cycle: before the listener gets there
    // the time is still where it stood.
    const double least = v->standing ? v->clocklast : -1e300;
    v->standing = 0;
    v->clocklast = at;
    StoreClockStamp(&v->clock, double(MixerCycleEndFrame()), at, 1, least);
}

int32_t ClampVolume(int32_t volume) {
    if (volume < 0) volume = 0;
    if (volume > 64) volume = 64;
    return volume;
}

}  // namespace

int32_t InitAudioPlatform() {
    return 0;
}

void FreeAudioPlatform() {}

int32_t OpenAudioDevice(int32_t) {
    if (MixerIsOpen()) return 0;
    if (OpenMixer(AudioChannelCount) != 0) return ERR_OPENAUDIO;
    SetMixerRenderNotify(MixerRenderNotify, nullptr);
    return 0;
}

void StopAudioDevice() {
    StopMixer();
}

void CloseAudioDevice() {
    CloseMixer();
}

void SetMixerInputVolume(int32_t bus, int32_t volume) {
    if (volume < 0) return;
    SetBusGain(bus, static_cast<float>(std::cbrt(ClampVolume(volume) / 64.0)));
}

void SetChannelVolumePan(int32_t bus, int32_t pitch, int32_t volume, int32_t pan) {
    // Unlike a fixed-rate mixer input, our converters resample: a pitch change is applied as well.
    if (pitch != -1) {
        audiochannelinfo *s = ChannelSlot(bus);
        if (s && s->converter && pitch > 0) SetConverterSourceRate(s->converter, pitch);
    }
    SetMixerInputVolume(bus, volume);
    if (pan != -1) SetBusPan(bus, pan <= 0 ? 0.0f : pan >= 255 ? 1.0f : pan == 128 ? 0.5f : pan / 255.0f);
}

void SetStreamInputVolume(int32_t bus, int32_t volume) {
    // A start sets the gain outright, whatever the volume: the bus still holds the gain of its last sound.
    SetBusGain(bus, static_cast<float>(std::cbrt(ClampVolume(volume) / 64.0)));
    SetBusPan(bus, 0.5f);
}

void InitRenderCallback(busrendercallbackinfo *callback, audiochannelinfo *slot) {
    callback->proc = MixerBusRenderCallback;
    callback->user = slot;
}

int32_t StartSampleChannel(sampleinfo *sample, int32_t index, int32_t, int32_t pitch, int32_t volume,
                           int32_t pan) {
    audiochannelinfo *s = ChannelSlot(index);
    if (!s || !MixerIsOpen()) return ERR_RENDERCALLBACK;
    pcmformatinfo format{sample->bits, sample->framesize, sample->channels, sample->flags};
    pcmstreamformat description;
    SetupPCMStreamFormat(&description, pitch, &format);
    s->converter = NewAudioConverter(&description, MixerRate());
    if (!s->converter) return ERR_AUDIOCONVERTER;
    SetChannelVolumePan(index, -1, volume, pan);
    if (int32_t error = InstallChannelBus(index)) {
        DisposeAudioConverter(s->converter);
        s->converter = nullptr;
        return error;
    }
    return 0;
}

int32_t StartStreamChannel(int32_t index) {
    audiochannelinfo *s = ChannelSlot(index);
    if (!s || !MixerIsOpen()) return ERR_RENDERCALLBACK;
    s->renderbuffer = static_cast<uint8_t *>(AllocateMemory(MODULE_RENDERBUFFER_BYTES, 1));
    if (!s->renderbuffer) return ERR_MEM;
    s->renderbuffersize = MODULE_RENDERBUFFER_BYTES;
    int32_t native = std::endian::native == std::endian::big ? PCMFORMAT_BIGENDIAN : 0;
    pcmstreamformat description{48000, 16, 4, 2, PCMFORMAT_SIGNED | native};
    s->converter = NewAudioConverter(&description, MixerRate());
    int32_t error = 0;
    if (!s->converter) {
        error = ERR_AUDIOCONVERTER;
    } else {
        SetStreamInputVolume(index, s->volume);
        error = InstallChannelBus(index);
    }
    if (error) {
        DisposeAudioConverter(s->converter);
        s->converter = nullptr;
        FreeMemory(s->renderbuffer);
        s->renderbuffer = nullptr;
        s->renderbuffersize = 0;
    }
    return error;
}

void FreeSampleChannel(int32_t index) {
    if (audiochannelinfo *s = ChannelSlot(index)) StopBus(s, index);
}

void FreeVideoAudioChannel(audiochannelinfo *slot, int32_t bus) {
    if (slot) StopBus(slot, bus);
}

void FreeMusicChannel(void *, int32_t index) {
    audiochannelinfo *s = ChannelSlot(index);
    if (!s) return;
    StopBus(s, index);
    FreeMemory(s->renderbuffer);
    ClearChannelSlot(s);
}

void FlushChannelEvents(int32_t all) {
    if (AudioAdapter || !AudioChannels) return;
    for (int32_t i = 0; i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        int32_t pending = s->pendingevent.load(std::memory_order_relaxed);
        if (pending == -1) continue;
        // The render side raises an end just before it lets the channel go, in the same cycle. The end is
        // told once it has (waiting a moment at most), so that the housekeeping that follows reaps the
        // channel and a script that hears of the end finds the sound stopped.
        if (!all && (pending == ASYNC_MUSICEND || pending == ASYNC_SAMPLEEND))
            for (int spin = 0; spin < 100 && s->type.load(std::memory_order_acquire) != CHANNEL_FINISHED;
                 spin++)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        int32_t event = s->pendingevent.exchange(-1, std::memory_order_acquire);
        if (event == ASYNC_MUSICEND) {
            // The library hears of the end when the channel is reaped, once, whether or not this event
            // was raised.
            PostAsyncEvent(event, &s->owner, 0, 0, 0, 0);
        } else if (event == ASYNC_SAMPLEEND || event == ASYNC_SAMPLELOOP) {
            PostAsyncEvent(event, &s->owner, s->eventvalues[0].load(std::memory_order_relaxed),
                           s->eventvalues[1].load(std::memory_order_relaxed),
                           s->eventvalues[2].load(std::memory_order_relaxed), 0);
        }
    }
}

void ReapStoppedChannels() {
    if (!AudioChannels) return;
    for (int32_t i = 0; i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        if (s->type.load(std::memory_order_acquire) != CHANNEL_FINISHED) continue;
        if (s->previoustype == CHANNEL_MUSIC && s->stream) {
            // Its decoder thread ends and the music is rewound, as a stop does; the library hears of the end
            // also when no end event was raised because the script does not listen for it.
            void *music = s->musicobject;
            int32_t pass, frame;
            StopNativeMusicChannel(s->stream, i, 0, &pass, &frame);
            EndMusicPlayback(music);
            continue;
        }
        SetBusRenderCallback(i, nullptr);
        DisposeAudioConverter(s->converter);
        s->converter = nullptr;
        ClearChannelSlot(s);
    }
}

int32_t MixerRenderNotify(void *, uint32_t flags) {
    int32_t count = MixerBusCount();
    for (int32_t i = 0; i < count; i++) {
        const busrendercallbackinfo *cb = BusRenderCallbackInCycle(static_cast<uint32_t>(i));
        if (!cb || cb->proc != MixerBusRenderCallback) continue;
        auto *s = static_cast<audiochannelinfo *>(cb->user);
        int32_t type = s->type.load(std::memory_order_relaxed);
        if (type == CHANNEL_FINISHED) continue;
        bool finished = s->finished.load(std::memory_order_relaxed);
        if (flags & RENDERACTION_PRERENDER) {
            // Only this thread clears the flag of a playing channel; the start time goes first, so that a
            // script that sees the pass begun reads its start.
            if ((type == CHANNEL_SAMPLE || type == CHANNEL_MUSIC) &&
                s->passstart.load(std::memory_order_relaxed)) {
                qvos_timeval now;
                GetMediaTime(&now);
                StoreTimeVal(type == CHANNEL_MUSIC && s->stream ? &s->stream->starttime : &s->starttime, now);
                s->passstart.store(0, std::memory_order_release);
                if (type == CHANNEL_SAMPLE && SoundEventWanted(SOUNDEVENT_SAMPLELOOP))
                    RaiseEvent(s, ASYNC_SAMPLELOOP);
            }
        } else if (flags & RENDERACTION_POSTRENDER) {
            if (type == CHANNEL_MUSIC && finished) {
                if (SoundEventWanted(SOUNDEVENT_MUSICEND)) RaiseEvent(s, ASYNC_MUSICEND);
                RemoveBusRenderCallbackInCycle(static_cast<uint32_t>(i));
            } else if (type == CHANNEL_SAMPLE && finished) {
                if (SoundEventWanted(SOUNDEVENT_SAMPLEEND)) RaiseEvent(s, ASYNC_SAMPLEEND);
                RemoveBusRenderCallbackInCycle(static_cast<uint32_t>(i));
            }
        }
        int32_t pending = s->pendingevent.load(std::memory_order_relaxed);
        if (pending != -1 && type == CHANNEL_SAMPLE) RefreshEventValues(s);
        if ((type == CHANNEL_SAMPLE || type == CHANNEL_MUSIC) && pending != -1) ForceEventLoopIteration();
        if (flags & RENDERACTION_POSTRENDER) {
            if (s->stoprequest.load(std::memory_order_relaxed)) {
                s->stopacknowledged.store(1, std::memory_order_relaxed);
                s->stoprequest.store(0, std::memory_order_relaxed);
            } else if (finished) {
                s->previoustype = type;
                s->type.store(CHANNEL_FINISHED, std::memory_order_release);
            }
        }
    }
    return 0;
}

int32_t MixerBusRenderCallback(void *user, uint32_t *flags, uint32_t, uint32_t frames,
                               mixerbufferlist *buffers) {
    auto *s = static_cast<audiochannelinfo *>(user);
    if (s->stopacknowledged.load(std::memory_order_relaxed)) {
        *flags |= RENDERACTION_OUTPUTISSILENCE;
        std::memset(buffers->left, 0, sizeof(float) * frames);
        std::memset(buffers->right, 0, sizeof(float) * frames);
        return 0;
    }
    int32_t type = s->type.load(std::memory_order_relaxed);
    if (type >= CHANNEL_SAMPLE && type <= CHANNEL_VIDEO && s->converter) {
        FillConverterBuffer(s->converter, ConverterInputProc, s, static_cast<int32_t>(frames), buffers->left,
                            buffers->right);
        if (type == CHANNEL_VIDEO && s->video) StampVideoSoundClock(s->video, s->converter);
    }
    if (type == CHANNEL_MUSIC && s->endstate.load(std::memory_order_relaxed) == 0 &&
        s->decoderwakepending.load(std::memory_order_relaxed))
        s->decoderwakepending.store(!WakeMusicDecoder(s), std::memory_order_relaxed);
    return 0;
}

int32_t ConverterInputProc(uint32_t *packets, const void **data, uint32_t *bytes, void *user) {
    auto *s = static_cast<audiochannelinfo *>(user);
    int32_t type = s->type.load(std::memory_order_relaxed);
    *data = nullptr;
    *bytes = 0;
    if (((type == CHANNEL_SAMPLE || type == CHANNEL_MUSIC) && s->finished.load(std::memory_order_relaxed)) ||
        (type == CHANNEL_MUSIC && s->endstate.load(std::memory_order_relaxed) == 2)) {
        s->finished.store(1, std::memory_order_relaxed);
        *packets = 0;
        return 0;
    }
    switch (type) {
        case CHANNEL_SAMPLE:
            return SampleInput(s, packets, data, bytes);
        case CHANNEL_MODULE: {
            uint32_t n = *packets < static_cast<uint32_t>(MODULE_MAXFRAMES) ? *packets : MODULE_MAXFRAMES;
            if (s->module)
                RenderModuleFrames(s->module, reinterpret_cast<int16_t *>(s->renderbuffer),
                                   static_cast<int>(n));
            else
                std::memset(s->renderbuffer, 0, n * 4);
            *data = s->renderbuffer;
            *bytes = n * 4;
            *packets = n;
            return 0;
        }
        case CHANNEL_MUSIC:
            MusicInput(s, packets, data, bytes);
            return 0;
        case CHANNEL_VIDEO:
            VideoInput(s, packets, data, bytes);
            return 0;
        default:
            *packets = 0;
            return 0;
    }
}

musicdecoderlockinfo *CreateMusicDecoderLock() {
    return new (std::nothrow) musicdecoderlockinfo();
}

void FreeMusicDecoderLock(musicdecoderlockinfo *lock) {
    delete lock;
}

int32_t WakeMusicDecoder(audiochannelinfo *s) {
    musicdecoderlockinfo *l = s->decoderlock;
    if (!l) return 1;
    if (!l->mutex.try_lock()) return 0;
    s->refillrequest = 1;
    l->cond.notify_one();
    l->mutex.unlock();
    return 1;
}

int32_t WaitMusicDecoderRequest(audiochannelinfo *s) {
    musicdecoderlockinfo *l = s->decoderlock;
    std::unique_lock<std::mutex> hold(l->mutex);
    l->cond.wait(hold, [s] { return s->refillrequest || s->quitrequest; });
    if (s->quitrequest) return 0;
    s->refillrequest = 0;
    return 1;
}

void QuitMusicDecoder(audiochannelinfo *s) {
    musicdecoderlockinfo *l = s->decoderlock;
    std::lock_guard<std::mutex> hold(l->mutex);
    s->refillrequest = 1;
    s->quitrequest = 1;
    l->cond.notify_one();
}

void LockMusicDecoder(musicdecoderlockinfo *lock) {
    lock->mutex.lock();
}

void UnlockMusicDecoder(musicdecoderlockinfo *lock) {
    lock->mutex.unlock();
}

void (*EndMusicPlaybackHook)(void *music) = nullptr;

void EndMusicPlayback(void *music) {
    if (EndMusicPlaybackHook) EndMusicPlaybackHook(music);
}

}  // namespace qv
