// Samples made by the script: from its own values, a file or a memory block; copied; read back as values.
#include <cmath>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"
#include "system/dos/dossupport.h"
#include "system/memblock/memblock.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// A script number as a sample value: truncated, NaN 0, the infinities and huge values out of any range.
int64_t SampleValue(double v) {
    // NaN is the one value unequal to itself. It has to go first: both comparisons below are false
    // for it, and converting it to an integer is undefined.
    if (v != v) return 0;
    // The cutoff at 1e12 keeps the cast below defined, and the result is still far outside 16
    // bits, so the caller's range check refuses it.
    if (v >= 1e12) return int64_t(1e12);
    if (v <= -1e12) return int64_t(-1e12);
    return static_cast<int64_t>(std::trunc(v));
}

// The script's PCM values at indexes 0.. of the table at t: frames x channels values, range-checked.
int ReadPCMValues(vmstateinfo *vm, int t, int32_t bits, int32_t channels, int32_t count, uint8_t **out,
                  int32_t *frames) {
    int64_t values = count;
    if (count == 0) {
        values = 0;
        // Without a count the table is measured by probing from index 0 up to the first nil, so a
        // hole ends the data there.
        for (;; values++) {
            GetTableIndexRaw(vm, t, static_cast<int32_t>(values));
            bool present = GetValueType(vm, -1) != VT_NIL;
            SetStackTop(vm, -2);
            if (!present) break;
        }
        // Only whole frames are taken: 6 stereo values make 3 frames, 7 are refused, and so is a
        // table with nothing at index 0.
        if (values == 0 || values % channels) return ERR_WRONGUSAGE;
        values /= channels;
    }
    *frames = static_cast<int32_t>(values);
    int64_t total = values * channels;
    int64_t bytes = total * (bits / 8);
    if (bytes > INT32_MAX) return ERR_MEM;
    auto *pcm = static_cast<uint8_t *>(AllocateMemory(size_t(bytes), 1));
    if (!pcm) return ERR_MEM;
    int64_t low = bits == 8 ? -128 : -32768, high = bits == 8 ? 127 : 32767;
    for (int64_t i = 0; i < total; i++) {
        GetTableIndexRaw(vm, t, static_cast<int32_t>(i));
        // An entry that is not a number counts as 0, so a count larger than the table pads the
        // sample with silence.
        double number = GetValueType(vm, -1) == VT_NUMBER ? GetNumberValue(vm, -1) : 0;
        SetStackTop(vm, -2);
        int64_t v = SampleValue(number);
        // The buffer still belongs to this function, because out is set only after the last value
        // has passed. For 8 bits, 127 is accepted and 128 fails.
        if (v < low || v > high) {
            FreeMemory(pcm);
            return ERR_SMPRANGE;
        }
        if (bits == 8) {
            pcm[i] = static_cast<uint8_t>(static_cast<int8_t>(v));
        } else {
            auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
            // The low byte goes first: 0x1234 is stored as 0x34, 0x12, and -2 as 0xfe, 0xff.
            pcm[2 * i] = u & 0xff;
            pcm[2 * i + 1] = u >> 8;
        }
    }
    *out = pcm;
    return 0;
}

}  // namespace

// Takes over data, which ends up in the new object or is freed on failure, so callers must not
// free it afterwards. With copyof the attributes come from that object, and frequency and code are
// ignored.
int AppendSampleObject(vmstateinfo *vm, int isnil, const qvidinfo &id, sampleinfo *data, int32_t frequency,
                       int32_t code, const sampleobjectinfo *copyof) {
    auto *smp = static_cast<sampleobjectinfo *>(AllocateMemory(sizeof(sampleobjectinfo), 1));
    if (!smp) {
        FreeSampleData(data);
        return ERR_MEM;
    }
    if (copyof) {
        *smp = *copyof;
        // The struct copy also brought the source's list link, lock count and data list. They are
        // cleared so the two objects do not share them, and the data list is then duplicated.
        smp->header.data = nullptr;
        smp->next = nullptr;
        smp->lockcount = 0;
        if (int error = CopyObjectDataList(vm, copyof->header.data, &smp->header.data)) {
            FreeSampleData(data);
            FreeMemory(smp);
            return error;
        }
    } else {
        smp->header.type = OBJECT_SAMPLE;
        smp->volume = 64;
        smp->panning = 128;
        smp->frequency = frequency;
        smp->pcmcode = code;
    }
    // Without a number from the script, the object's own address becomes its handle, which is
    // unique while the object lives.
    smp->header.id = isnil ? qvidinfo{0, smp} : id;
    smp->sample = data;
    smp->length = data->frames * data->framesize;
    LinkIndexedObject(ObjectListKey(&SampleList), smp);
    return isnil ? PushObjectID(vm, &smp->header.id) : 0;
}

int SndCreateSample(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    CheckTableArg(vm, 2);
    int32_t frequency = CheckIntegerArg(vm, 3);
    int32_t format = GetOptionalIntegerArg(vm, 4, 0);
    int32_t count = GetOptionalIntegerArg(vm, 5, 0);
    int32_t code = ScriptFormatToPCMCode(format);
    if (code < 0 || count < 0) return ERR_WRONGUSAGE;
    if (frequency < 256) return ERR_LOWFREQ;
    if (NoSound || (AudioFailed & 1)) return 0;
    // A failed open is passed on only as a positive code; the quiet -1 ends the command as a
    // success that makes no sample.
    if (int error = OpenAudioLazily(vm)) return error > 0 ? error : 0;
    int32_t bits = code >= PCM_S16_MONO ? 16 : 8,
            channels = code == PCM_S8_STEREO || code == PCM_S16_STEREO ? 2 : 1;
    // Bytes for one frame over all its channels: 16-bit stereo gives 16 / 8 * 2 = 4.
    int32_t framesize = bits / 8 * channels;
    char source[16] = "pcm";
    GetTableFieldString(vm, 2, "source", source, sizeof source, nullptr);
    uint8_t *pcm = nullptr;
    int32_t frames = count;
    if (std::strcmp(source, "pcm") == 0) {
        if (int error = ReadPCMValues(vm, 2, bits, channels, count, &pcm, &frames)) return error;
    } else if (std::strcmp(source, "file") == 0 || std::strcmp(source, "memory") == 0) {
        bool file = source[0] == 'f';
        qvidinfo object{};
        int found = 0, swap = 0, offset = 0;
        GetTableFieldID(vm, 2, "id", &object, &found);
        GetTableFieldInt(vm, 2, "swap", &swap, nullptr);
        GetTableFieldInt(vm, 2, "offset", &offset, nullptr);
        if (count <= 0 || !found || offset < 0) return ERR_WRONGUSAGE;
        // Sizes from script numbers are checked wide: in 32 bits they wrap past the block's range check.
        int64_t bytes = int64_t(count) * framesize;
        const uint8_t *from = nullptr;
        filehandleinfo *handle = nullptr;
        if (file) {
            if (int error = FindFileHandle(&object, &handle)) return error;
            if (handle->mode == MODE_WRITE) return ERR_WRITEONLY;
        } else {
            memblockinfo *block = nullptr;
            if (int error = FindMemBlock(&object, &block)) return error;
            if (block->size && int64_t(offset) + bytes > block->size) return ERR_MEMRANGE;
            from = block->data + offset;
        }
        if (bytes > INT32_MAX) return ERR_MEM;
        pcm = static_cast<uint8_t *>(AllocateMemory(size_t(bytes), 0));
        if (!pcm) return ERR_MEM;
        if (file) {
            // A short read fails the whole command, so a sample is not built over the unread tail
            // of the buffer.
            if (ReadStreamBytes(handle->stream, pcm, uint32_t(bytes)) != uint32_t(bytes)) {
                FreeMemory(pcm);
                return ERR_READ;
            }
        } else {
            std::memcpy(pcm, from, size_t(bytes));
        }
        if (bits == 16 && swap)
            for (int64_t i = 0; i + 1 < bytes; i += 2)
                std::swap(pcm[i], pcm[i + 1]);
    } else {
        return ERR_WRONGUSAGE;
    }
    // The older sample goes only once the new PCM data is complete, so a bad table or a failed
    // read leaves it in place.
    if (!isnil) {
        if (int error = FreeOlderSample(vm, &id)) {
            FreeMemory(pcm);
            return error;
        }
    }
    sampleinfo *data = nullptr;
    int32_t outcode = 0;
    // The buffer is freed here only on failure; after success it belongs to the sample data.
    if (int error = CreateSampleData(pcm, frames, frequency, code, &data, &outcode)) {
        FreeMemory(pcm);
        return error;
    }
    return AppendSampleObject(vm, isnil, id, data, frequency, code, nullptr);
}

int SndCopySample(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo sourceid = GetObjectIDArg(vm, 1);
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 2, &isnil), nullptr};
    // Copying a sample onto its own number is refused, because freeing the older sample would
    // destroy the source before it is copied.
    if (!isnil && !sourceid.handle && sourceid.number == id.number) return ERR_WRONGUSAGE;
    sampleobjectinfo *src = nullptr;
    // The source is looked up before the target is freed, so a missing source costs the script
    // nothing.
    if (int error = FindSampleObject(&sourceid, &src)) return error;
    if (!isnil)
        if (int error = FreeOlderSample(vm, &id)) return error;
    sampleinfo *data = nullptr;
    if (int error = CopySampleData(src->sample, &data)) return error;
    return AppendSampleObject(vm, isnil, id, data, 0, 0, src);
}

int SndGetSampleData(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    sampleobjectinfo *smp = nullptr;
    if (int error = FindSampleObject(&id, &smp)) return error;
    const sampleinfo *s = smp->sample;
    auto *pcm = static_cast<const uint8_t *>(s->data);
    int64_t values = int64_t(s->frames) * s->channels;
    PushNewTable(vm);
    for (int64_t i = 0; i < values; i++) {
        int32_t v;
        if (s->bits == 8) {
            // Both 8-bit forms come out as -128..127: an unsigned 128 gives 0, an unsigned 0 gives
            // -128.
            v = s->flags & SAMPLEFLAG_SIGNED ? int32_t(static_cast<int8_t>(pcm[i])) : int32_t(pcm[i]) - 128;
        } else {
            uint8_t a = pcm[2 * i], b = pcm[2 * i + 1];
            // The cast restores the sign: low-first bytes 0xff, 0xfe form 0xfeff, which reads as
            // -257.
            v = static_cast<int16_t>(s->flags & SAMPLEFLAG_BIGENDIAN ? a << 8 | b : b << 8 | a);
        }
        PushNumber(vm, v);
        SetTableIndexRaw(vm, -2, static_cast<int32_t>(i));
    }
    // The second result counts frames, not values: a stereo table holds twice as many entries.
    PushNumber(vm, s->frames);
    return 2;
}

}  // namespace qv
