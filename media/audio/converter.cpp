#include "media/audio/converter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr uint64_t kOne = uint64_t{1} << 32;  // the phase between two source frames, 32.32 fixed point

using decodefunc = void (*)(const uint8_t *frame, float *out);

template <bool isSigned, int channels>
void Decode8(const uint8_t *p, float *out) {
    for (int c = 0; c < channels; c++) {
        int v = isSigned ? static_cast<int8_t>(p[c]) : p[c] - 128;
        out[c] = static_cast<float>(v) * (1.0f / 128.0f);
    }
    if (channels == 1) out[1] = out[0];
}

template <bool bigEndian, bool isSigned, int channels>
void Decode16(const uint8_t *p, float *out) {
    for (int c = 0; c < channels; c++) {
        unsigned hi = bigEndian ? p[2 * c] : p[2 * c + 1];
        unsigned lo = bigEndian ? p[2 * c + 1] : p[2 * c];
        unsigned u = (hi << 8) | lo;
        int v = isSigned ? static_cast<int16_t>(u) : static_cast<int>(u) - 32768;
        out[c] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    if (channels == 1) out[1] = out[0];
}

// A run of frames at the mixer's own rate straight into left and right: the frame decoder is known here,
// so it is inlined and the loop vectorises.
using blockfunc = void (*)(const uint8_t *in, int32_t frames, float *left, float *right);

template <decodefunc D, int32_t framesize>
void DecodeBlock(const uint8_t *in, int32_t frames, float *left, float *right) {
    for (int32_t i = 0; i < frames; i++) {
        float f[2];
        D(in + size_t(i) * framesize, f);
        left[i] = f[0];
        right[i] = f[1];
    }
}

struct decoderpair {
    decodefunc frame;
    blockfunc block;
};

template <decodefunc D, int32_t framesize>
constexpr decoderpair Pair() {
    return {D, DecodeBlock<D, framesize>};
}

decoderpair PickDecoder(const pcmstreamformat &f) {
    bool sig = f.flags & PCMFORMAT_SIGNED, be = f.flags & PCMFORMAT_BIGENDIAN;
    if (f.bits == 8) {
        if (f.channels == 1) return sig ? Pair<Decode8<true, 1>, 1>() : Pair<Decode8<false, 1>, 1>();
        return sig ? Pair<Decode8<true, 2>, 2>() : Pair<Decode8<false, 2>, 2>();
    }
    if (f.channels == 1) {
        if (be) return sig ? Pair<Decode16<true, true, 1>, 2>() : Pair<Decode16<true, false, 1>, 2>();
        return sig ? Pair<Decode16<false, true, 1>, 2>() : Pair<Decode16<false, false, 1>, 2>();
    }
    if (be) return sig ? Pair<Decode16<true, true, 2>, 4>() : Pair<Decode16<true, false, 2>, 4>();
    return sig ? Pair<Decode16<false, true, 2>, 4>() : Pair<Decode16<false, false, 2>, 4>();
}

uint64_t Step(int32_t source, int32_t mixer) {
    return (static_cast<uint64_t>(source) << 32) / static_cast<uint64_t>(mixer);
}

}  // namespace

struct audioconverterinfo {
    pcmstreamformat source;
    int32_t mixerrate;
    decodefunc decode;
    blockfunc block;
    std::atomic<uint64_t> step;  // source frames per output frame; a pitch change sets it from any thread
    const uint8_t *in;           // what the input procedure handed over and is not read yet
    uint32_t inframes;
    float cur[2], nxt[2];
    int32_t have;  // 0: nothing, 1: cur, 2: cur and nxt
    uint64_t phase;
};

void SetupPCMStreamFormat(pcmstreamformat *d, int32_t rate, const pcmformatinfo *f) {
    d->rate = rate;
    d->bits = f->bits;
    d->framesize = f->framesize;
    d->channels = f->channels;
    d->flags = f->flags & (PCMFORMAT_BIGENDIAN | PCMFORMAT_SIGNED);
}

audioconverterinfo *NewAudioConverter(const pcmstreamformat *source, int32_t mixerrate) {
    const pcmstreamformat &f = *source;
    if ((f.bits != 8 && f.bits != 16) || (f.channels != 1 && f.channels != 2) ||
        f.framesize != f.bits / 8 * f.channels || f.rate <= 0 || mixerrate <= 0)
        return nullptr;
    auto *c = static_cast<audioconverterinfo *>(AllocateMemory(sizeof(audioconverterinfo), 1));
    if (!c) return nullptr;
    new (c) audioconverterinfo{};
    c->source = f;
    c->mixerrate = mixerrate;
    decoderpair pair = PickDecoder(f);
    c->decode = pair.frame;
    c->block = pair.block;
    c->step.store(Step(f.rate, mixerrate), std::memory_order_relaxed);
    return c;
}

void DisposeAudioConverter(audioconverterinfo *c) {
    if (!c) return;
    c->~audioconverterinfo();
    FreeMemory(c);
}

const pcmstreamformat *ConverterSource(const audioconverterinfo *c) {
    return &c->source;
}

void SetConverterSourceRate(audioconverterinfo *c, int32_t rate) {
    if (rate > 0) c->step.store(Step(rate, c->mixerrate), std::memory_order_relaxed);
}

void ResetAudioConverter(audioconverterinfo *c) {
    c->in = nullptr;
    c->inframes = 0;
    c->have = 0;
    c->phase = 0;
}

double ConverterPendingFrames(const audioconverterinfo *c) {
    // The last output frame lay phase - step past cur: nxt (when read) and what is left are still ahead.
    double ahead = double(c->inframes) + (c->have == 2 ? 1.0 : 0.0);
    double past = (double(c->phase) - double(c->step.load(std::memory_order_relaxed))) / double(kOne);
    return c->have ? ahead - past : ahead;
}

namespace {

// Asks the input procedure for more when what it handed over is used up; false when it hands over nothing.
bool Refill(audioconverterinfo *c, converterinputproc input, void *user, uint32_t wanted) {
    if (c->inframes) return true;
    uint32_t packets = wanted ? wanted : 1;
    const void *data = nullptr;
    uint32_t bytes = 0;
    input(&packets, &data, &bytes, user);
    uint32_t frames = bytes / static_cast<uint32_t>(c->source.framesize);
    if (packets < frames) frames = packets;
    if (!data || frames == 0) return false;
    c->in = static_cast<const uint8_t *>(data);
    c->inframes = frames;
    return true;
}

// Reads the next source frame.
bool ReadFrame(audioconverterinfo *c, converterinputproc input, void *user, uint32_t wanted, float *out) {
    if (!Refill(c, input, user, wanted)) return false;
    c->decode(c->in, out);
    c->in += c->source.framesize;
    c->inframes--;
    return true;
}

}  // namespace

int32_t FillConverterBuffer(audioconverterinfo *c, converterinputproc input, void *user, int32_t frames,
                            float *left, float *right) {
    uint64_t step = c->step.load(std::memory_order_relaxed);
    int32_t n = 0;
    while (n < frames) {
        // Source frames still needed for the rest of this fill: what the input procedure is asked for.
        uint32_t wanted = static_cast<uint32_t>(((frames - n) * step + c->phase) >> 32) + 1;
        // At the mixer's rate, between two frames (fresh, or the last one given out): each output frame is
        // the next source frame as it is, so runs of them are decoded at once. The input procedure is asked
        // at the same points, for the same counts, as frame by frame.
        if (step == kOne && ((c->have == 0 && c->phase == 0) || (c->have == 1 && c->phase == kOne))) {
            if (!Refill(c, input, user, wanted)) break;
            int32_t run = std::min<int64_t>(frames - n, c->inframes);
            c->block(c->in, run, left + n, right + n);
            const uint8_t *last = c->in + size_t(run - 1) * c->source.framesize;
            c->decode(last, c->cur);
            c->in += size_t(run) * c->source.framesize;
            c->inframes -= static_cast<uint32_t>(run);
            c->have = 1;
            c->phase = kOne;
            n += run;
            continue;
        }
        if (c->have == 0) {
            if (!ReadFrame(c, input, user, wanted, c->cur)) break;
            c->have = 1;
        }
        while (c->phase >= kOne) {
            if (c->have == 2) {
                c->cur[0] = c->nxt[0];
                c->cur[1] = c->nxt[1];
                c->have = 1;
                c->phase -= kOne;
            } else if (ReadFrame(c, input, user, wanted, c->nxt)) {
                c->have = 2;
            } else {
                goto ended;
            }
        }
        if (c->phase == 0) {
            left[n] = c->cur[0];
            right[n] = c->cur[1];
        } else {
            if (c->have == 1) {
                // At the end of what is there the last frame is held.
                if (ReadFrame(c, input, user, wanted, c->nxt))
                    c->have = 2;
                else
                    c->nxt[0] = c->cur[0], c->nxt[1] = c->cur[1];
            }
            float t = static_cast<float>(c->phase) * (1.0f / 4294967296.0f);
            left[n] = c->cur[0] + (c->nxt[0] - c->cur[0]) * t;
            right[n] = c->cur[1] + (c->nxt[1] - c->cur[1]) * t;
        }
        n++;
        c->phase += step;
    }
ended:
    if (n < frames) {
        std::memset(left + n, 0, sizeof(float) * static_cast<size_t>(frames - n));
        std::memset(right + n, 0, sizeof(float) * static_cast<size_t>(frames - n));
    }
    return n;
}

}  // namespace qv
