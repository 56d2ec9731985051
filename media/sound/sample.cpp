// Samples in memory: PCM read whole from a sound stream, or handed over by the script.
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/soundstream.h"

namespace qv {

namespace {

// The tables are indexed by PCM code or script format, so their order must follow the PCM_
// constants. FormatsOfCodes drops the sign of 8-bit data: codes 0 and 2 both give format 0, and
// ScriptFormats turns 0 back into the signed code only.
constexpr int FrameSizes[] = {1, 2, 1, 2, 2, 4};
constexpr int ScriptFormats[] = {PCM_S8_MONO, PCM_S16_MONO, PCM_S8_STEREO, PCM_S16_STEREO};
constexpr int FormatsOfCodes[] = {0, 2, 0, 2, 1, 3};

}  // namespace

int GetPCMFrameSize(int code) {
    return code >= 0 && code <= PCM_S16_STEREO ? FrameSizes[code] : 0;
}

// The signed flag matters only at 8 bits. Any channel count other than 2 counts as mono, so
// callers must rule out larger counts themselves.
int DerivePCMCode(int bits, int channels, int flags) {
    const bool stereo = channels == 2, issigned = flags & SAMPLEFLAG_SIGNED;
    if (bits == 8)
        return stereo ? (issigned ? PCM_S8_STEREO : PCM_U8_STEREO) : (issigned ? PCM_S8_MONO : PCM_U8_MONO);
    if (bits == 16) return stereo ? PCM_S16_STEREO : PCM_S16_MONO;
    return PCM_NONE;
}

int ScriptFormatToPCMCode(int format) {
    return format >= 0 && format <= 3 ? ScriptFormats[format] : PCM_NONE;
}

int PCMCodeToScriptFormat(int code) {
    return code >= 0 && code <= PCM_S16_STEREO ? FormatsOfCodes[code] : -1;
}

// Takes over pcm without copying it. FreeSampleData later releases it with FreeMemory, so it must
// come from the matching allocator; on an error it still belongs to the caller.
int CreateSampleData(void *pcm, int frames, int frequency, int code, sampleinfo **out, int *outcode) {
    // Unsigned 8-bit codes lie below this range and are refused, which is why the signed flag can
    // be set unconditionally further down.
    if (code < PCM_S8_MONO || code > PCM_S16_STEREO) return ERR_WRONGUSAGE;
    auto *sample = static_cast<sampleinfo *>(AllocateMemory(sizeof(sampleinfo), 1));
    if (!sample) return ERR_MEM;
    sample->data = pcm;
    sample->bits = code == PCM_S8_MONO || code == PCM_S8_STEREO ? 8 : 16;
    sample->channels = code == PCM_S8_STEREO || code == PCM_S16_STEREO ? 2 : 1;
    sample->framesize = GetPCMFrameSize(code);
    sample->flags = SAMPLEFLAG_SIGNED;
    sample->frames = frames;
    sample->frequency = frequency;
    sample->pcmcode = code;
    *out = sample;
    if (outcode) *outcode = code;
    return 0;
}

// Makes a deep copy sized by frames, not by the source's allocation: 1000 frames of 4 bytes copy
// 4000 bytes. Zero or negative frames succeed with null data.
int CopySampleData(const sampleinfo *sample, sampleinfo **out) {
    auto *copy = static_cast<sampleinfo *>(AllocateMemory(sizeof(sampleinfo), 1));
    if (!copy) return ERR_MEM;
    *copy = *sample;
    copy->reserved = 0;
    size_t bytes = size_t(sample->framesize) * size_t(sample->frames > 0 ? sample->frames : 0);
    copy->data = bytes ? AllocateMemory(bytes, 0) : nullptr;
    if (bytes && !copy->data) {
        FreeMemory(copy);
        return ERR_MEM;
    }
    if (bytes) std::memcpy(copy->data, sample->data, bytes);
    *out = copy;
    return 0;
}

void FreeSampleData(sampleinfo *sample) {
    if (!sample) return;
    FreeMemory(sample->data);
    FreeMemory(sample);
}

// The old buffer goes first, so pcm must not point into it and nothing may still be reading it.
// Bits, channels and code stay as they were, so the new data must have the same layout.
void ReplaceSampleData(sampleinfo *sample, void *pcm, int frames, int frequency) {
    FreeMemory(sample->data);
    sample->data = pcm;
    sample->frames = frames;
    sample->frequency = frequency;
}

void *GetSamplePCM(const sampleinfo *sample) {
    return sample->data;
}

int IsSampleBigEndian(const sampleinfo *sample) {
    return sample->flags & SAMPLEFLAG_BIGENDIAN;
}

// Outputs are written only on success; after a failure the caller has nothing to free.
int LoadSampleData(const char *name, const char *loaders, const char *adapters, sampleinfo **out,
                   int *databytes, int *frequency, int *code, void **loader) {
    soundstreaminfo *s;
    void *found;
    int error = OpenSoundStream(name, loaders, adapters, 0, 0, &s, &found);
    if (error) return error;
    if (s->channels > 2) {
        // A sample holds one or two channels; the built-in drivers refuse such files in the same words.
        SetErrorString(name);
        error = ERR_OPENSOUND2;
    } else if (s->datasize <= 0 || s->framesize <= 0 || s->bits <= 0 || s->frames < 0) {
        error = ERR_STREAMASSAMPLE;
    } else if (s->pcmcode == PCM_NONE) {
        error = ERR_8OR16BITONLY;
    }
    sampleinfo *sample = nullptr;
    // A plug-in may report more frames than its data size holds: the buffer takes whichever is larger.
    size_t frames = size_t(s->frames), bytes = size_t(s->datasize);
    // With 1000 frames of 4 bytes and a data size of 3000, the buffer gets 4000 bytes. The sum
    // also runs after a refusal, but its result is then unused.
    if (frames * size_t(s->framesize) > bytes) bytes = frames * size_t(s->framesize);
    if (!error) {
        sample = static_cast<sampleinfo *>(AllocateMemory(sizeof(sampleinfo), 1));
        if (sample) sample->data = AllocateMemory(bytes, 0);
        if (!sample || !sample->data) error = ERR_MEM;
    }
    if (!error) {
        int end = 0;
        int got = ReadSoundStreamFrames(s, sample->data, s->frames, &end);
        // A file shorter than its header says leaves silence, never stale memory.
        size_t filled = size_t(got > 0 ? got : 0) * size_t(s->framesize);
        // Silence is 128 for unsigned 8-bit data and 0 for signed. If 600 of 1000 four-byte frames
        // arrive, the 1600 bytes from offset 2400 are filled; a negative count fills the whole
        // buffer.
        std::memset(static_cast<uint8_t *>(sample->data) + filled, s->pcmcode <= PCM_U8_STEREO ? 128 : 0,
                    bytes - filled);
        sample->bits = s->bits;
        sample->framesize = s->framesize;
        sample->channels = s->channels;
        sample->flags = s->flags;
        sample->frames = s->frames;
        sample->pcmcode = s->pcmcode;
        sample->frequency = s->frequency;
        *out = sample;
        // This is the size the stream reports, which can be less than the bytes allocated.
        if (databytes) *databytes = s->datasize;
        if (frequency) *frequency = s->frequency;
        if (code) *code = s->pcmcode;
        if (loader) *loader = found;
    } else {
        // The record may be null here, or lack its data when only the second allocation failed.
        FreeSampleData(sample);
    }
    CloseSoundStream(s);
    return error;
}

}  // namespace qv
