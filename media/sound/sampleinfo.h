// A sample's sound held whole in memory: the PCM bytes and how to read them. Loaded from a sound stream or
// made by the script; the audio engine plays it on any number of channels at once.
#pragma once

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

// Bits of the flags word of samples and streams.
constexpr int SAMPLEFLAG_BIGENDIAN = 1;  // 16-bit frames are stored big-endian
constexpr int SAMPLEFLAG_SIGNED = 2;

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

}  // namespace qv
