// The PCM converter of a mixer input: from a channel's own PCM (8 or 16 bits, signed or not, either byte
// order, mono or stereo, any rate) to float stereo at the mixer's rate, interpolating linearly between
// source frames. It pulls its source through an input procedure, as many frames at a time as that hands
// over; what it was handed stays in use until the procedure is called again.
#pragma once
#include <cstdint>

namespace qv {

// A PCM stream description.
enum : int32_t {
    PCMFORMAT_BIGENDIAN = 1,
    PCMFORMAT_SIGNED = 2,
};
struct pcmstreamformat {
    int32_t rate;       // frames per second
    int32_t bits;       // 8 or 16
    int32_t framesize;  // bytes per frame
    int32_t channels;   // 1 or 2
    int32_t flags;      // PCMFORMAT_*
};

// What a stream record tells of its PCM: bits, frame size, channels and flags (bit 0 big-endian, bit 1
// signed), the layout samples and streams share.
struct pcmformatinfo {
    int32_t bits, framesize, channels, flags;
};
void SetupPCMStreamFormat(pcmstreamformat *description, int32_t rate, const pcmformatinfo *format);

// Asked for *packets frames: sets *data and *bytes to what it hands over and *packets to the frames in it;
// 0 frames ends the current fill. Returns 0.
using converterinputproc = int32_t (*)(uint32_t *packets, const void **data, uint32_t *bytes, void *user);

struct audioconverterinfo;
// NULL when the format cannot be converted (or no memory).
audioconverterinfo *NewAudioConverter(const pcmstreamformat *source, int32_t mixerrate);
void DisposeAudioConverter(audioconverterinfo *converter);
// The source format the converter was made for.
const pcmstreamformat *ConverterSource(const audioconverterinfo *converter);
// Changes the source rate (a pitch change) from the next frame on.
void SetConverterSourceRate(audioconverterinfo *converter, int32_t rate);
// Forgets what the input procedure handed over and the frames kept for interpolation: the next fill starts
// with a fresh read (sound made stale by a seek is not played to its end). Where the fills run: under the
// mixer's cycle lock.
void ResetAudioConverter(audioconverterinfo *converter);
// Source frames handed over by the input procedure that no output frame has reached yet (the one ahead
// kept for interpolation included). Where the fills run.
double ConverterPendingFrames(const audioconverterinfo *converter);
// Fills up to frames of left and right; the rest, once the input procedure hands over nothing, is zeroed.
// Returns the frames converted.
int32_t FillConverterBuffer(audioconverterinfo *converter, converterinputproc input, void *user,
                            int32_t frames, float *left, float *right);

}  // namespace qv
