// A sample's sound held whole in memory: the PCM bytes and how to read them. Loaded from a sound stream or
// made by the script; the audio engine plays it on any number of channels at once.
#pragma once

#include "records/soundstream.h"

namespace qv {

// Internal PCM format codes shared by streams, samples, the audio engine and plug-ins.
enum PCMCode : int {
    PCM_NONE = -1,
    PCM_U8_MONO = 0,
    PCM_U8_STEREO = 1,
    PCM_S8_MONO = 2,
    PCM_S8_STEREO = 3,
    PCM_S16_MONO = 4,
    PCM_S16_STEREO = 5,
};

// Zero-filled when made; the field order is what plug-ins see.
struct sampleinfo {
    void *data;     // the PCM bytes, owned
    int bits;       // 8 or 16
    int framesize;  // bytes per frame
    int channels;   // 1 or 2, stereo frames interleaved left, right
    int flags;      // SAMPLEFLAG_*
    int frames;
    int reserved;   // cleared in copies
    int pcmcode;    // PCMCode
    int frequency;  // frames per second
};

// Bytes per frame of a PCM code; 0 for any other value.
int GetPCMFrameSize(int code);
// The code of a stream's bits, channels and flags: 2 channels are stereo, any other count mono; -1 for a
// bit depth other than 8 or 16.
int DerivePCMCode(int bits, int channels, int flags);
// The script's sample formats (MONO8 0, MONO16 1, STEREO8 2, STEREO16 3) to codes and back; -1 when none.
int ScriptFormatToPCMCode(int format);
int PCMCodeToScriptFormat(int code);

// Wraps pcm (handed over, freed with the sample) as a sample of code 2 to 5; 0, ERR_WRONGUSAGE for other
// codes (pcm is then not taken), ERR_MEM. *outcode repeats the code.
int CreateSampleData(void *pcm, int frames, int frequency, int code, sampleinfo **out, int *outcode);
// A copy with its own PCM; 0 or ERR_MEM.
int CopySampleData(const sampleinfo *sample, sampleinfo **out);
// Frees the PCM and the record; NULL does nothing.
void FreeSampleData(sampleinfo *sample);
// Puts pcm (handed over) in place of the sample's PCM, which is freed.
void ReplaceSampleData(sampleinfo *sample, void *pcm, int frames, int frequency);
void *GetSamplePCM(const sampleinfo *sample);
int IsSampleBigEndian(const sampleinfo *sample);

// Reads a whole sound file through the loader chain into a new sample. 0 or ERR_READFILE, ERR_OPENSOUND2
// (the file name in the error string), ERR_STREAMASSAMPLE, ERR_8OR16BITONLY, ERR_MEM. The outputs that
// are not NULL receive the data bytes, frequency, PCM code and the loader (see OpenSoundStream).
int LoadSampleData(const char *name, const char *loaders, const char *adapters, sampleinfo **out,
                   int *databytes, int *frequency, int *code, void **loader);

}  // namespace qv
