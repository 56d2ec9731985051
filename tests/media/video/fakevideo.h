// A video-loader plug-in for the tests: numbered frames (32-bit A, R, G, B pixels whose red byte is the
// frame number, or YUV planes whose luma is 16 + 16 x the number) with chosen timestamps, optional 16-bit
// sound whose samples are 1000 + 100 x the number of the frame they follow, optional seeking by bytes (100
// bytes a frame), and a log of the calls that matter.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video/videoengine.h"
#include "system/streams/pluginrecord.h"
#include "tests/support/holdpoint.h"

namespace qv::fakevideo {

struct settings {
    int32_t width = 8, height = 6;
    std::vector<double> pts;  // one per frame, -1 unknown
    double frameduration = 0.02;
    int32_t rgb = 1;
    int32_t channels = 0, frequency = 8000;
    int32_t audiobytes = 320;  // per audio packet
    int32_t audioframes = -1;  // audio packets, -1: one after each frame
    int32_t seekbybytes = 0;
    int64_t filesize = -2;
    const char *suffix = ".fake";  // names it takes
    int32_t stallafter = -1;       // packets before the file stops giving any, without ending (-1: never)
    int32_t stallms = 1;           // the wait of each read while stalled
    int32_t silentpackets = 0;     // the first sound packets are used up without data, as after a seek
};

inline settings Settings;
// Holds the decode of packet index of a stream at point until released; -1 lets a held decode go on and
// holds none. The index is atomic, as the decoding thread reads it while the test writes.
inline void HoldPacket(std::atomic<int32_t> &held, holdpoint &point, int32_t index) {
    if (index >= 0) {
        point.Hold();
        held = index;
    } else {
        held = -1;
        point.Release();
    }
}
// The decode of sound packet HeldSoundPacket (-1: none) stops at SoundHold, that of video frame
// HeldVideoPacket at VideoHold.
inline std::atomic<int32_t> HeldSoundPacket{-1}, HeldVideoPacket{-1};
inline holdpoint SoundHold, VideoHold;
inline void HoldSoundPacket(int32_t index) {
    HoldPacket(HeldSoundPacket, SoundHold, index);
}
inline void HoldVideoPacket(int32_t index) {
    HoldPacket(HeldVideoPacket, VideoHold, index);
}
// Sound decodes under way: a flush of the sound decoder meanwhile is logged as such (with a real decoder it
// frees what the decode is using).
inline std::atomic<int32_t> SoundDecodes{0};
inline std::mutex LogMutex;
inline std::vector<std::string> Log;

inline void Note(const std::string &line) {
    std::lock_guard<std::mutex> hold(LogMutex);
    Log.push_back(line);
}
inline std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> hold(LogMutex);
    std::vector<std::string> out;
    out.swap(Log);
    return out;
}

struct packet {
    int32_t stream, index;
};

// The packet order: frame 0, sound 0, frame 1, sound 1, ...; sound packets past the frames follow at the
// end when audioframes asks for more.
struct decoder {
    int32_t cursor = 0;  // packet number
    std::mutex mutex;
    std::vector<uint8_t> planes[3];
    int32_t Packets() const {
        int32_t frames = int32_t(Settings.pts.size());
        int32_t sounds = !Settings.channels ? 0 : Settings.audioframes < 0 ? frames : Settings.audioframes;
        return frames + sounds;
    }
    // Stream and number of packet n.
    void Describe(int32_t n, int32_t *stream, int32_t *index) const {
        int32_t frames = int32_t(Settings.pts.size());
        int32_t sounds = !Settings.channels ? 0 : Settings.audioframes < 0 ? frames : Settings.audioframes;
        int32_t paired = std::min(frames, sounds);
        if (n < 2 * paired) {
            *stream = n % 2;
            *index = n / 2;
        } else {
            *stream = frames > sounds ? 0 : 1;
            *index = paired + (n - 2 * paired);
        }
    }
    // The first packet of frame index.
    int32_t FirstPacketOf(int32_t frame) const {
        int32_t frames = int32_t(Settings.pts.size());
        int32_t sounds = !Settings.channels ? 0 : Settings.audioframes < 0 ? frames : Settings.audioframes;
        int32_t paired = std::min(frames, sounds);
        return frame <= paired ? 2 * frame : 2 * paired + (frame - paired);
    }
};

// Opens whatever the name: the settings describe the file.
inline void *OpenAny(videoopeninfo *info) {
    info->width = Settings.width;
    info->height = Settings.height;
    info->duration = int32_t(Settings.pts.size() * Settings.frameduration * 1000 + 0.5);
    info->frequency = Settings.frequency;
    info->channels = Settings.channels;
    info->seekbybytes = Settings.seekbybytes;
    info->byterate = int32_t(100 / Settings.frameduration + 0.5);
    info->rgboutput = Settings.rgb;
    info->flags = VIDEOOPEN_SEEKABLE;
    info->frameduration = Settings.frameduration;
    if (Settings.filesize != -2) info->filesize = Settings.filesize;
    return new decoder;
}
inline void *Open(const char *name, videoopeninfo *info) {
    Note(std::string("Open ") + (info->filesize == -2 ? "-2" : "?"));
    std::string n = name;
    std::string suffix = Settings.suffix;
    if (n.size() < suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
        return nullptr;
    return OpenAny(info);
}
inline void Close(void *handle) {
    Note("Close");
    delete static_cast<decoder *>(handle);
}
inline int32_t NextPacket(void *handle, videopacketinfo *p) {
    auto *d = static_cast<decoder *>(handle);
    std::lock_guard<std::mutex> hold(d->mutex);
    if (d->cursor >= d->Packets()) return -1;
    if (d->cursor == Settings.stallafter) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(Settings.stallms));  // a slow source: nothing yet
        return -2;
    }
    auto *pk = new packet;
    d->Describe(d->cursor++, &pk->stream, &pk->index);
    p->packet = pk;
    p->stream = pk->stream;
    p->size = pk->stream ? Settings.audiobytes : Settings.width * Settings.height;
    p->pts = pk->stream ? pk->index * Settings.frameduration : -1;
    return 0;
}
inline void FreePacket(void *p) {
    delete static_cast<packet *>(p);
}
inline int32_t DecodeVideo(void *handle, void *p, videoframeinfo *f) {
    auto *d = static_cast<decoder *>(handle);
    auto *pk = static_cast<packet *>(p);
    if (pk->index == HeldVideoPacket) VideoHold.Pass();
    int32_t w = Settings.width, h = Settings.height;
    if (Settings.rgb) {
        f->linesizes[0] = w * 4;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                uint8_t *px = f->planes[0] + size_t(y) * w * 4 + size_t(x) * 4;
                px[0] = 0xFF, px[1] = uint8_t(pk->index), px[2] = uint8_t(x), px[3] = uint8_t(y);
            }
    } else {
        int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        d->planes[0].assign(size_t(w) * h, uint8_t(16 + 16 * pk->index));
        d->planes[1].assign(size_t(cw) * ch, 128);
        d->planes[2].assign(size_t(cw) * ch, 128);
        for (int i = 0; i < 3; i++)
            f->planes[i] = d->planes[i].data();
        f->linesizes[0] = w;
        f->linesizes[1] = f->linesizes[2] = cw;
    }
    f->pts = Settings.pts[size_t(pk->index)];
    f->dts = -1;
    f->position = pk->index * 100;
    return 0;
}
inline void DecodeAudio(void *, void *p, audioframeinfo *f) {
    auto *pk = static_cast<packet *>(p);
    SoundDecodes++;
    struct leave {
        ~leave() { SoundDecodes--; }
    } decoding;
    if (pk->index == HeldSoundPacket) SoundHold.Pass();
    f->finished = 1;
    if (pk->index < Settings.silentpackets) {
        f->produced = -2;
        return;
    }
    int32_t n = std::min(Settings.audiobytes, f->capacity) / 2;
    auto *out = static_cast<int16_t *>(f->buffer);
    for (int32_t i = 0; i < n; i++)
        out[i] = int16_t(1000 + 100 * pk->index);
    f->produced = n * 2;
}
inline int32_t Seek(void *handle, int64_t position, int32_t bybytes) {
    Note("Seek " + std::to_string(position) + (bybytes ? " bytes" : " ms"));
    auto *d = static_cast<decoder *>(handle);
    int32_t frame =
        bybytes ? int32_t(position / 100) : int32_t(position / (Settings.frameduration * 1000) + 0.5);
    if (frame < 0 || frame > int32_t(Settings.pts.size())) return 1;
    std::lock_guard<std::mutex> hold(d->mutex);
    d->cursor = d->FirstPacketOf(frame);
    return 0;
}
inline void FlushAudio(void *) {
    Note(SoundDecodes ? "FlushAudio while decoding sound" : "FlushAudio");
}
inline void FlushVideo(void *) {
    Note("FlushVideo");
}
inline int32_t Frames(void *) {
    return int32_t(Settings.pts.size());
}
inline const char *Format(void *) {
    return "Fake video";
}

inline const videoloaderfuncs Funcs{Open, Close,      NextPacket, FreePacket, DecodeVideo, DecodeAudio,
                                    Seek, FlushAudio, FlushVideo, Frames,     Format};

// Timestamps start + k x step for count frames.
inline std::vector<double> Ramp(int32_t count, double step, double start = 0) {
    std::vector<double> out;
    for (int32_t k = 0; k < count; k++)
        out.push_back(start + k * step);
    return out;
}

}  // namespace qv::fakevideo
