// Script-fed streams: the script thread queues buffers of PCM, the audio threads read them. The queue's
// links change only under the stream's mutex; a buffer's progress counters are atomics because the
// script thread sums them while the reader advances them.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "media/sound/soundstream.h"

namespace qv {

namespace {

int Load(int &field) {
    return std::atomic_ref<int>(field).load(std::memory_order_acquire);
}

void Store(int &field, int value) {
    std::atomic_ref<int>(field).store(value, std::memory_order_release);
}

// The first buffer the reader has not finished; NULL when there is none. Under the mutex.
custombufferinfo *FirstPending(customstreaminfo *c) {
    for (custombufferinfo *b = c->head; b; b = b->next)
        if (!Load(b->done)) return b;
    return nullptr;
}

void FillSilence(const customstreaminfo *c, uint8_t *out, int frames) {
    bool unsigned8 = c->pcmcode == PCM_U8_MONO || c->pcmcode == PCM_U8_STEREO;
    std::memset(out, unsigned8 ? 128 : 0, size_t(frames) * size_t(c->framesize));
}

// Unlinks and frees the done buffers at the head of the queue. Under the mutex.
void FreeDoneBuffers(customstreaminfo *c) {
    while (c->head && Load(c->head->done)) {
        custombufferinfo *b = c->head;
        c->head = b->next;
        if (c->head)
            c->head->previous = nullptr;
        else
            c->tail = nullptr;
        FreeMemory(b);
    }
}

}  // namespace

int ReadCustomSoundFrames(soundstreaminfo *s, void *buffer, int frames, int *end) {
    customstreaminfo *c = &s->custom;
    auto *out = static_cast<uint8_t *>(buffer);
    const size_t framesize = size_t(c->framesize);
    int filled = 0;
    *end = 0;
    while (filled < frames) {
        LockMutex(c->mutex);
        custombufferinfo *b = FirstPending(c);
        UnlockMutex(c->mutex);
        if (!b) {
            // Nothing queued yet: play silence and wait for the script.
            FillSilence(c, out + size_t(filled) * framesize, frames - filled);
            return frames;
        }
        if (!b->data) {
            *end = 1;
            return filled;
        }
        // Only this thread advances the buffer, and the script frees it only once it is done.
        int consumed = Load(b->consumed);
        int n = b->frames - consumed;
        if (n > frames - filled) n = frames - filled;
        std::memcpy(out + size_t(filled) * framesize,
                    static_cast<const uint8_t *>(b->data) + size_t(consumed) * framesize,
                    size_t(n) * framesize);
        filled += n;
        Store(b->consumed, consumed + n);
        if (consumed + n >= b->frames) Store(b->done, 1);
    }
    return filled;
}

int CreateCustomSoundStream(vmstateinfo *vm, int frequency, int code, int *kind, void **player) {
    if (code < PCM_U8_MONO || code > PCM_S16_STEREO) return ERR_WRONGUSAGE;
    auto *s = static_cast<soundstreaminfo *>(AllocateMemory(sizeof(soundstreaminfo), 1));
    if (!s) return ERR_MEM;
    s->kind = SOUNDKIND_CUSTOM;
    s->music = 1;
    s->seekable = 0;
    s->subsongs = 1;
    s->frequency = frequency;
    s->channels = (code == PCM_U8_STEREO || code == PCM_S8_STEREO || code == PCM_S16_STEREO) ? 2 : 1;
    s->bits = code >= PCM_S16_MONO ? 16 : 8;
    s->framesize = GetPCMFrameSize(code);
    s->flags = SAMPLEFLAG_SIGNED;
    s->frames = s->packets = s->datasize = -1;
    s->packetbytes = s->framesize;
    s->framesperpacket = 1;
    s->pcmcode = code;
    customstreaminfo *c = &s->custom;
    c->vm = vm;
    c->frequency = frequency;
    c->bits = s->bits;
    c->channels = s->channels;
    c->framesize = s->framesize;
    c->pcmcode = code;
    c->mutex = CreateMutex();
    if (!c->mutex) {
        FreeMemory(s);
        return ERR_SEMAPHORE;
    }
    *kind = PLAYERKIND_STREAM;
    *player = s;
    return 0;
}

custombufferinfo *NewCustomBuffer(soundstreaminfo *s, int frames) {
    if (frames < 0) return nullptr;
    size_t bytes = size_t(frames) * size_t(s->custom.framesize);
    if (bytes > size_t(INT32_MAX)) return nullptr;
    auto *b = static_cast<custombufferinfo *>(AllocateMemory(sizeof(custombufferinfo) + bytes, 1));
    if (!b) return nullptr;
    b->data = frames ? reinterpret_cast<uint8_t *>(b) + sizeof(custombufferinfo) : nullptr;
    b->bytesize = int(bytes);
    b->frames = frames;
    return b;
}

void QueueCustomBuffer(soundstreaminfo *s, custombufferinfo *b) {
    customstreaminfo *c = &s->custom;
    LockMutex(c->mutex);
    FreeDoneBuffers(c);
    b->next = nullptr;
    b->previous = c->tail;
    if (c->tail)
        c->tail->next = b;
    else
        c->head = b;
    c->tail = b;
    UnlockMutex(c->mutex);
    c->queued += b->frames;
}

int CountCustomFrames(soundstreaminfo *s, int *ended) {
    customstreaminfo *c = &s->custom;
    int64_t total = 0;
    if (ended) *ended = 0;
    LockMutex(c->mutex);
    for (custombufferinfo *b = c->head; b; b = b->next) {
        if (b->data && !Load(b->done))
            total += b->frames - Load(b->consumed);
        else if (!b->data && ended)
            *ended = 1;
    }
    UnlockMutex(c->mutex);
    return total > INT32_MAX ? INT32_MAX : int(total);
}

void EmptyCustomQueue(soundstreaminfo *s) {
    customstreaminfo *c = &s->custom;
    LockMutex(c->mutex);
    while (custombufferinfo *b = c->head) {
        c->head = b->next;
        FreeMemory(b);
    }
    c->tail = nullptr;
    UnlockMutex(c->mutex);
}

}  // namespace qv
