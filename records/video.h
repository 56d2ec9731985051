// The records a video decoder exchanges with the video engine. They belong to the plug-in interface: the
// byte layouts are fixed (little-endian, 8-byte pointers) and checked below, and the built-in reader fills
// them the same way.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// Zeroed by the engine, with the file size -2 and the adapter name set, before each open attempt.
struct videoopeninfo {
    int32_t width, height;
    int32_t duration;  // milliseconds
    int32_t frequency;
    int32_t channels;  // 0: no sound; samples are signed 16-bit, interleaved
    int32_t seekbybytes;
    int32_t byterate;   // bytes per second, for seeking by bytes
    int32_t rgboutput;  // 1: plane 0 receives 32-bit pixels (bytes A, R, G, B); 0: YUV 4:2:0 planes
    uint32_t flags;     // VIDEOOPEN_SEEKABLE
    int32_t pad;
    double frameduration;  // seconds, the time base of the timestamps; 0 allowed
    int64_t filesize;      // -2: left to the engine; -1 unknown
    const char *adapter;   // in: the "adapter" option of the open
};
enum : uint32_t { VIDEOOPEN_SEEKABLE = 1 };

struct videopacketinfo {
    void *packet;    // opaque; given back to the decode calls and FreePacket
    int32_t stream;  // 0 video, anything else audio
    int32_t size;    // bytes, counted against the queue limits
    int32_t pad[2];
    double pts;  // seconds, -1 unknown
};

struct videoframeinfo {
    uint8_t **planes;    // four plane pointers; plane 0 is the engine's target for RGB output
    int32_t *linesizes;  // four line sizes in bytes
    int32_t repeat;      // extra half-frame periods
    int32_t position;    // byte position in the file
    double dts, pts;     // seconds, -1 unknown
};

struct audioframeinfo {
    void *buffer;
    int32_t capacity;  // always VIDEO_DECODEBUFFER
    int32_t produced;  // bytes; -1 fatal, other negative values: no data
    int32_t finished;  // the packet is used up
    int32_t pad;
};

constexpr int32_t VIDEO_DECODEBUFFER = 262144;

static_assert(sizeof(void *) == 8, "the decoder records assume 8-byte pointers");
static_assert(offsetof(videoopeninfo, flags) == 32 && offsetof(videoopeninfo, frameduration) == 40 &&
              offsetof(videoopeninfo, filesize) == 48 && offsetof(videoopeninfo, adapter) == 56 &&
              sizeof(videoopeninfo) == 64);
static_assert(offsetof(videopacketinfo, stream) == 8 && offsetof(videopacketinfo, size) == 12 &&
              offsetof(videopacketinfo, pts) == 24);
static_assert(offsetof(videoframeinfo, linesizes) == 8 && offsetof(videoframeinfo, repeat) == 16 &&
              offsetof(videoframeinfo, position) == 20 && offsetof(videoframeinfo, dts) == 24 &&
              offsetof(videoframeinfo, pts) == 32);
static_assert(offsetof(audioframeinfo, capacity) == 8 && offsetof(audioframeinfo, produced) == 12 &&
              offsetof(audioframeinfo, finished) == 16);

// The eleven entry points of a video decoder (the video-loader group of a plug-in, in slot order).
struct videoloaderfuncs {
    void *(*OpenVideo)(const char *name, videoopeninfo *info);  // NULL: not this decoder's file
    void (*CloseVideo)(void *handle);
    int32_t (*NextPacket)(void *handle, videopacketinfo *packet);  // >= 0 read, -1 end, else try again
    void (*FreePacket)(void *packet);
    int32_t (*DecodeVideoFrame)(void *handle, void *packet, videoframeinfo *frame);  // 0: a frame
    void (*DecodeAudioFrame)(void *handle, void *packet, audioframeinfo *frame);
    int32_t (*SeekVideo)(void *handle, int64_t position, int32_t bybytes);  // 0 done
    void (*FlushAudio)(void *handle);
    void (*FlushVideo)(void *handle);
    int32_t (*GetVideoFrames)(void *handle);
    const char *(*GetVideoFormat)(void *handle);
};
static_assert(sizeof(videoloaderfuncs) == 11 * sizeof(void *));

}  // namespace qv
