// Samples made from other samples: mixed into a new one, inserted into another, and the frame converter
// that inserting and the script-fed music's buffers share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/object.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"

namespace qv {

namespace {

// One frame of a PCM layout as 16-bit values, left and right (a mono frame gives the same value twice).
void ReadFrame16(const pcmlayoutinfo &from, int64_t frame, int32_t *left, int32_t *right) {
    const uint8_t *p = from.data + frame * from.framesize;
    auto value = [&](int channel) -> int32_t {
        if (from.bits == 16) {
            uint8_t a = p[2 * channel], b = p[2 * channel + 1];
            return static_cast<int16_t>(from.bigendian ? a << 8 | b : b << 8 | a);
        }
        int32_t v = from.issigned ? int32_t(static_cast<int8_t>(p[channel])) : int32_t(p[channel]) - 128;
        return v * 256;
    };
    *left = value(0);
    *right = from.channels == 2 ? value(1) : *left;
}

void WriteFrame16(const pcmlayoutinfo &to, uint8_t *p, int32_t left, int32_t right) {
    for (int channel = 0; channel < to.channels; channel++) {
        int32_t v = channel == 0 ? left : right;
        if (to.bits == 16) {
            auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
            p[2 * channel] = static_cast<uint8_t>(to.bigendian ? u >> 8 : u & 0xff);
            p[2 * channel + 1] = static_cast<uint8_t>(to.bigendian ? u & 0xff : u >> 8);
        } else {
            // Division rounds toward zero, as a signed 8-bit value is meant to.
            p[channel] = static_cast<uint8_t>(to.issigned ? v / 256 : v / 256 + 128);
        }
    }
}

// An options number as a 32-bit int, with the written-out conversion.
int32_t OptionInt(vmstateinfo *vm, int t, const char *key, int32_t def) {
    double v = def;
    GetTableFieldNumber(vm, t, key, &v, nullptr);
    return NumberIntegerView(v);
}

// ---- MixSample ----

struct mixsourceinfo {
    pcmlayoutinfo pcm;
    double position, step, scale;
    int32_t threshold, length, loop;
    int64_t mixed;
    bool ended;  // a source that does not loop went past its end: silent from then on
};

// The value of frame p of a source, scaled to 24 bits and by the source's scale.
void MixValue(const mixsourceinfo &s, int64_t p, int64_t *left, int64_t *right) {
    int32_t l16, r16;
    ReadFrame16(s.pcm, p, &l16, &r16);
    int64_t l = int64_t(l16) * 256, r = int64_t(r16) * 256;
    if (s.scale != 1) {
        // Limited before it becomes an integer: a large scale saturates, as the clamp of the sum does.
        auto scaled = [&](int64_t v) {
            double x = double(v) * s.scale;
            return x >= 1e15 ? int64_t(1e15) : x <= -1e15 ? int64_t(-1e15) : static_cast<int64_t>(x);
        };
        l = scaled(l);
        r = scaled(r);
    }
    *left += l;
    *right += r;
}

void MixFrame(std::vector<mixsourceinfo> &sources, int64_t i, int64_t *left, int64_t *right) {
    *left = *right = 0;
    for (mixsourceinfo &s : sources) {
        if (s.ended || i < s.threshold || (s.length >= 0 && s.mixed >= s.length)) continue;
        const int64_t frames = s.pcm.frames;
        if (s.position >= double(frames)) {
            // A source of no frames has nothing to loop over.
            if (!s.loop || frames == 0) {
                s.ended = true;
                continue;
            }
            s.position = std::fmod(s.position, double(frames));
        }
        MixValue(s, static_cast<int64_t>(s.position), left, right);
        s.position += s.step;
        s.mixed++;
    }
    *left = std::clamp<int64_t>(*left, -8388608, 8388607);
    *right = std::clamp<int64_t>(*right, -8388608, 8388607);
}

}  // namespace

int SndMixSample(vmstateinfo *vm) {
    CheckArgs(vm, 6, 0, 0, 0);
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    int32_t count = CheckIntegerArg(vm, 2);
    int32_t frequency = CheckIntegerArg(vm, 3);
    int32_t code = ScriptFormatToPCMCode(CheckIntegerArg(vm, 4));
    int top = GetStackTop(vm);
    // A count below 1 would size the buffer negatively.
    if (code < 0 || top % 2 || count < 1) return ERR_WRONGUSAGE;
    if (frequency < 256) return ERR_LOWFREQ;
    if (!isnil)
        if (int error = FreeOlderSample(vm, &id)) return error;
    // The sources' options run script code: the sources stay held until the mix is made, and no other
    // sample may come under the id meanwhile.
    std::optional<ObjectHold> idhold;
    if (!isnil) idhold.emplace(vm, OBJECT_SAMPLE, id);
    std::deque<ObjectHold> holds;
    std::vector<mixsourceinfo> sources;
    for (int n = 5; n < top; n += 2) {
        qvidinfo sourceid = GetObjectIDArg(vm, n);
        sampleobjectinfo *smp = nullptr;
        if (int error = FindSampleObject(&sourceid, &smp)) return error;
        holds.emplace_back(vm, smp);
        CheckTableArg(vm, n + 1);
        mixsourceinfo s{};
        s.pcm = SampleLayout(smp->sample);
        double pitch = smp->frequency, offset = 0, scale = 1;
        GetTableFieldNumber(vm, n + 1, "pitch", &pitch, nullptr);
        GetTableFieldNumber(vm, n + 1, "offset", &offset, nullptr);
        GetTableFieldNumber(vm, n + 1, "scale", &scale, nullptr);
        s.threshold = OptionInt(vm, n + 1, "threshold", 0);
        s.length = OptionInt(vm, n + 1, "length", -1);
        s.loop = OptionInt(vm, n + 1, "loop", 1);
        if (!std::isfinite(pitch) || !std::isfinite(offset) || !std::isfinite(scale) || pitch < 1)
            return ERR_WRONGUSAGE;
        if (offset < 0) return ERR_SMPRANGE;
        s.position = offset;
        s.step = pitch / frequency;
        s.scale = scale;
        sources.push_back(s);
    }
    const int32_t framesize = GetPCMFrameSize(code);
    const int64_t bytes = int64_t(count) * framesize;
    if (bytes > INT32_MAX) return ERR_MEM;
    auto *pcm = static_cast<uint8_t *>(AllocateMemory(size_t(bytes), 0));
    if (!pcm) return ERR_MEM;
    // The code, not the frame size, tells the channels: a 16-bit mono frame is as wide as an 8-bit stereo
    // one.
    const bool stereo = PCMCodeLayout(code, nullptr, 0).channels == 2;
    const bool wide = code >= PCM_S16_MONO;
    for (int64_t i = 0; i < count; i++) {
        int64_t l, r;
        MixFrame(sources, i, &l, &r);
        uint8_t *p = pcm + i * framesize;
        if (!stereo) {
            int64_t v = (l + r) >> (wide ? 9 : 17);
            if (wide) {
                p[0] = static_cast<uint8_t>(v & 0xff);
                p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
            } else {
                p[0] = static_cast<uint8_t>(v & 0xff);
            }
        } else if (wide) {
            for (int c = 0; c < 2; c++) {
                int64_t v = (c ? r : l) >> 8;
                p[2 * c] = static_cast<uint8_t>(v & 0xff);
                p[2 * c + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
            }
        } else {
            p[0] = static_cast<uint8_t>((l >> 16) & 0xff);
            p[1] = static_cast<uint8_t>((r >> 16) & 0xff);
        }
    }
    sampleinfo *data = nullptr;
    int32_t outcode = 0;
    if (int error = CreateSampleData(pcm, count, frequency, code, &data, &outcode)) {
        FreeMemory(pcm);
        return error;
    }
    return AppendSampleObject(vm, isnil, id, data, frequency, code, nullptr);
}

int SndInsertSample(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    qvidinfo sourceid = GetObjectIDArg(vm, 1), targetid = GetObjectIDArg(vm, 2);
    int32_t position = CheckIntegerArg(vm, 3);
    int32_t count = GetOptionalIntegerArg(vm, 4, 0);
    const bool options = GetStackTop(vm) >= 5;
    if (options) CheckTableArg(vm, 5);
    if (sourceid.number == targetid.number && sourceid.handle == targetid.handle) return ERR_WRONGUSAGE;
    sampleobjectinfo *src = nullptr, *dst = nullptr;
    if (int error = FindSampleObject(&sourceid, &src)) return error;
    if (int error = FindSampleObject(&targetid, &dst)) return error;
    // A command that reads the target runs the script code that got here, or a plug-in writes it in place.
    if (SampleInUse(vm, dst)) return ERR_LOCKEDOBJ;
    sampleinfo *target = dst->sample;
    if ((AudioReady & 1) && IsSampleOnChannel(target)) return ERR_MODIFYPSMP;
    // The options run script code before the data is replaced.
    ObjectHold srchold(vm, src), dsthold(vm, dst);
    const int32_t sourceframes = src->sample->frames;
    if (count <= 0 || count > sourceframes) count = sourceframes;
    position = std::clamp(position, 0, target->frames);
    const int64_t frames = int64_t(target->frames) + count;
    const int64_t framesize = target->framesize;
    if (frames > INT32_MAX || frames * framesize > INT32_MAX) return ERR_MEM;
    // Freed also when the options raise.
    std::unique_ptr<uint8_t, void (*)(void *)> buffer(
        static_cast<uint8_t *>(AllocateMemory(size_t(frames * framesize), 0)), FreeMemory);
    uint8_t *pcm = buffer.get();
    if (!pcm) return ERR_MEM;
    const auto *old = static_cast<const uint8_t *>(target->data);
    std::memcpy(pcm, old, size_t(position * framesize));
    std::memcpy(pcm + (position + count) * framesize, old + position * framesize,
                size_t((target->frames - position) * framesize));
    pcmlayoutinfo to = SampleLayout(target);
    to.data = pcm + position * framesize;
    int error = ConvertSampleFrames(vm, 5, CONVERT_SAMPLE, &sourceid, nullptr, &to, count, options);
    // The script code of the options may have started the target: its channels read the data.
    if (!error && (AudioReady & 1) && IsSampleOnChannel(target)) error = ERR_MODIFYPSMP;
    if (error) return error;
    buffer.release();
    ReplaceSampleData(target, pcm, int(frames), target->frequency);
    dst->length = int32_t(frames * framesize);
    return 0;
}

pcmlayoutinfo SampleLayout(const sampleinfo *sample) {
    pcmlayoutinfo l{};
    l.data = static_cast<uint8_t *>(sample->data);
    l.frames = sample->frames;
    l.bits = sample->bits;
    l.channels = sample->channels;
    l.framesize = sample->framesize;
    l.issigned = sample->bits == 16 || (sample->flags & SAMPLEFLAG_SIGNED) != 0;
    l.bigendian = sample->bits == 16 && (sample->flags & SAMPLEFLAG_BIGENDIAN) != 0;
    return l;
}

pcmlayoutinfo PCMCodeLayout(int32_t code, void *data, int32_t frames) {
    pcmlayoutinfo l{};
    l.data = static_cast<uint8_t *>(data);
    l.frames = frames;
    l.bits = code >= PCM_S16_MONO ? 16 : 8;
    l.channels = code == PCM_U8_STEREO || code == PCM_S8_STEREO || code == PCM_S16_STEREO ? 2 : 1;
    l.framesize = GetPCMFrameSize(code);
    l.issigned = code >= PCM_S8_MONO;
    return l;
}

int ConvertSampleFrames(vmstateinfo *vm, int optionsarg, int mode, const qvidinfo *sourceid,
                        const pcmlayoutinfo *buffer, const pcmlayoutinfo *target, int32_t count,
                        int optionspresent) {
    pcmlayoutinfo from{};
    // The options run script code while the source's data is in hand.
    std::optional<ObjectHold> hold;
    if (mode == CONVERT_BUFFER) {
        from = *buffer;
    } else {
        sampleobjectinfo *smp = nullptr;
        if (int error = FindSampleObject(sourceid, &smp)) return error;
        hold.emplace(vm, smp);
        from = SampleLayout(smp->sample);
    }
    int32_t loop = 1, offset = 0, start = 0, end = 0, freesource = 0;
    if (optionspresent) {
        loop = OptionInt(vm, optionsarg, "loop", 1);
        offset = OptionInt(vm, optionsarg, "offset", 0);
        start = OptionInt(vm, optionsarg, "start", 0);
        end = OptionInt(vm, optionsarg, "end", 0);
        if (mode == CONVERT_SAMPLEFREE) freesource = OptionInt(vm, optionsarg, "free", 0);
    }
    if (start < 0 || offset < 0 || end < 0 || (end != 0 && start >= end)) return ERR_SMPRANGE;
    if (end == 0) end = from.frames;
    // A source of no frames has no range to read (and none to wrap around).
    if (end > from.frames || start >= end) return ERR_SMPRANGE;
    const int64_t range = int64_t(end) - start;
    int64_t at = offset;
    bool silent = false;
    for (int64_t i = 0; i < count; i++) {
        int32_t left = 0, right = 0;
        if (!silent && at >= range) {
            if (loop)
                at %= range;
            else
                silent = true;
        }
        if (!silent) ReadFrame16(from, start + at++, &left, &right);
        WriteFrame16(*target, target->data + i * target->framesize, left, right);
    }
    if (!freesource) return 0;
    // A source that another running command holds is not freed.
    int error = FreeSampleObject(vm, sourceid);
    return error == ERR_LOCKEDOBJ ? error : 0;
}

}  // namespace qv
