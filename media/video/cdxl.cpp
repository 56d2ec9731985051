// The CDXL reader. A file is a run of chunks of the first chunk's size: a 32-byte big-endian header, a
// palette of 12-bit colours, the bit-planes one after another, signed 8-bit mono sound, then padding. The
// file is outside input: every size comes from its first header and is checked before anything is read or
// allocated, in 64 bits.
#include "media/video/cdxl.h"

#include <cstring>

#include "graphics/codecs/ilbmplanes.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr int64_t CDXL_HEADER = 32;
constexpr int32_t CDXL_PALETTE = 256;  // entries kept; a larger palette is skipped past

struct cdxlreaderinfo {
    streaminfo *stream;
    int32_t width, height, rowbytes, planes;
    int32_t framecount, currentframe;
    int64_t chunksize, videobytes, palettebytes, soundbytes, extrabytes;
    int32_t ham;
    double fps;
    int32_t soundpending;
};

// What a packet holds before its data: the chunk header as read, the data pointers, the palette and the
// time stamp.
struct cdxlpacketinfo {
    uint8_t header[CDXL_HEADER];
    uint8_t *planes, *work, *sound;
    uint32_t palette[CDXL_PALETTE];  // 0x00RRGGBB
    double time;
};

uint32_t BE32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t BE16(const uint8_t *p) {
    return uint32_t(p[0]) << 8 | p[1];
}

// Bytes per second by chunk size: the drive speeds the format was made for.
int32_t CDXLByteRate(int64_t chunksize) {
    if (chunksize <= 13000) return 153600;
    if (chunksize <= 40000) return 307200;
    return 614400;
}

int ReadExactly(streaminfo *s, void *buffer, int64_t count) {
    return count == 0 || ReadStreamBytes(s, buffer, uint32_t(count)) == uint32_t(count);
}

// The state from the first header; 0 when the header describes no picture that fits its chunk.
int FillReader(cdxlreaderinfo *r, const uint8_t *h) {
    r->chunksize = BE32(h + 2);
    r->width = int32_t(BE16(h + 14));
    r->height = int32_t(BE16(h + 16));
    r->planes = h[19];
    r->palettebytes = BE16(h + 20);
    r->soundbytes = BE16(h + 22);
    r->ham = (h[1] & 15) == 1;
    // A chunk smaller than its header would divide the file size by 0 or run the reads backwards.
    if (r->chunksize < CDXL_HEADER || r->planes < 1 || r->planes > 8) return 0;
    if (!PictureSizeAllowed(r->width, r->height)) return 0;
    r->rowbytes = ILBMRowBytes(r->width);
    r->videobytes = int64_t(r->rowbytes) * r->height * r->planes;
    r->extrabytes = r->chunksize - CDXL_HEADER - r->videobytes - r->palettebytes - r->soundbytes;
    return r->extrabytes >= 0;
}

void *OpenCDXL(const char *name, videoopeninfo *info) {
    auto *r = static_cast<cdxlreaderinfo *>(AllocateMemory(sizeof(cdxlreaderinfo), 1));
    if (!r) return nullptr;
    r->stream = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS | STREAM_SEEKEMULATION, nullptr);
    uint8_t first[CDXL_HEADER], second[6];
    int64_t size = r->stream ? GetStreamSize(r->stream) : -1;
    bool ok = r->stream && ReadExactly(r->stream, first, CDXL_HEADER) && first[0] == 1 &&
              FillReader(r, first) && size > r->chunksize &&
              SeekFileStream(r->stream, r->chunksize, 1) >= 0 && ReadExactly(r->stream, second, 6) &&
              BE32(second + 2) == r->chunksize && SeekFileStream(r->stream, 0, 1) >= 0;
    if (!ok) {
        if (r->stream) CloseFileStream(r->stream);
        FreeMemory(r);
        return nullptr;
    }
    int64_t frames = size / r->chunksize;
    r->framecount = frames > INT32_MAX ? INT32_MAX : int32_t(frames);
    r->fps = double(CDXLByteRate(r->chunksize)) / double(r->chunksize);
    info->width = r->width;
    info->height = r->height;
    double duration = double(r->framecount) / r->fps * 1000.0;
    info->duration = duration > INT32_MAX ? INT32_MAX : int32_t(duration);
    info->frequency = int32_t(double(r->soundbytes) * r->fps);
    info->channels = r->soundbytes ? 1 : 0;
    info->seekbybytes = 0;
    info->byterate = 0;
    info->rgboutput = 1;
    info->flags = IsStreamNoSeek(r->stream) ? 0u : uint32_t(VIDEOOPEN_SEEKABLE);
    info->frameduration = 0;
    return r;
}

void CloseCDXL(void *handle) {
    auto *r = static_cast<cdxlreaderinfo *>(handle);
    CloseFileStream(r->stream);
    FreeMemory(r);
}

int32_t SeekCDXL(void *handle, int64_t position, int32_t) {
    auto *r = static_cast<cdxlreaderinfo *>(handle);
    double frame = double(position) / 1000.0 * r->fps;
    r->currentframe = frame >= double(r->framecount) ? r->framecount - 1 : frame < 0 ? 0 : int32_t(frame);
    SeekFileStream(r->stream, int64_t(r->currentframe) * r->chunksize, 1);
    r->soundpending = 0;
    return 0;
}

cdxlpacketinfo *AllocPacket(int64_t databytes) {
    return static_cast<cdxlpacketinfo *>(AllocateMemory(sizeof(cdxlpacketinfo) + size_t(databytes), 1));
}

// Header, palette and bit-planes of the next chunk into a new video packet; NULL at the end, on a short
// read or without memory (*error -2).
cdxlpacketinfo *ReadVideoPacket(cdxlreaderinfo *r, int32_t *error) {
    *error = -1;
    if (r->currentframe >= r->framecount) return nullptr;
    int64_t pixels = int64_t(r->width) * r->height;
    cdxlpacketinfo *p = AllocPacket(r->videobytes + pixels);
    if (!p) {
        *error = -2;
        return nullptr;
    }
    p->planes = reinterpret_cast<uint8_t *>(p + 1);
    p->work = p->planes + r->videobytes;
    uint8_t words[2 * CDXL_PALETTE];
    int64_t kept = r->palettebytes < int64_t(sizeof words) ? r->palettebytes : int64_t(sizeof words);
    if (!ReadExactly(r->stream, p->header, CDXL_HEADER) || !ReadExactly(r->stream, words, kept) ||
        (r->palettebytes > kept && SeekFileStream(r->stream, r->palettebytes - kept, 0) < 0) ||
        !ReadExactly(r->stream, p->planes, r->videobytes)) {
        FreeMemory(p);
        return nullptr;
    }
    // Entries the chunk does not give stay black (the packet is zero-filled).
    for (int64_t i = 0; i < kept / 2; i++) {
        uint32_t c = BE16(words + 2 * i);
        p->palette[i] = ((c >> 8) & 15) * 0x110000 + ((c >> 4) & 15) * 0x1100 + (c & 15) * 0x11;
    }
    return p;
}

int32_t NextCDXLPacket(void *handle, videopacketinfo *out) {
    auto *r = static_cast<cdxlreaderinfo *>(handle);
    cdxlpacketinfo *p;
    int32_t stream = 0;
    int64_t size;
    if (!r->soundpending) {
        int32_t error;
        p = ReadVideoPacket(r, &error);
        if (!p) return error;
        size = r->videobytes + int64_t(r->width) * r->height;
        r->soundpending = r->soundbytes > 0;
    } else {
        p = AllocPacket(r->soundbytes);
        if (!p) return -2;
        p->sound = reinterpret_cast<uint8_t *>(p + 1);
        if (!ReadExactly(r->stream, p->sound, r->soundbytes)) {
            FreeMemory(p);
            return -1;
        }
        r->soundpending = 0;
        stream = 1;
        size = r->soundbytes;
    }
    p->time = double(r->currentframe) / r->fps;
    if (!r->soundpending) {
        if (r->extrabytes > 0 && SeekFileStream(r->stream, r->extrabytes, 0) < 0) {
            FreeMemory(p);
            return -1;
        }
        r->currentframe++;
    }
    out->packet = p;
    out->stream = stream;
    out->size = int32_t(sizeof(cdxlpacketinfo) + size);
    out->pts = p->time;
    return 0;
}

void FreeCDXLPacket(void *packet) {
    FreeMemory(packet);
}

int32_t DecodeCDXLVideo(void *handle, void *packet, videoframeinfo *frame) {
    auto *r = static_cast<cdxlreaderinfo *>(handle);
    auto *p = static_cast<cdxlpacketinfo *>(packet);
    frame->linesizes[0] = r->width * 4;
    auto *pixels = reinterpret_cast<uint32_t *>(frame->planes[0]);
    PlanarToChunky(p->planes, r->width, r->height, r->planes, r->rowbytes, p->work, r->width);
    if (!r->ham)
        MapChunkyPixels(p->work, pixels, p->palette, r->width, r->height);
    else if (r->planes <= 6)
        DecodeHAM6Rows(p->work, pixels, p->palette, r->width, r->height);
    else
        DecodeHAM8Rows(p->work, pixels, p->palette, r->width, r->height);
    // 0x00RRGGBB words become the bytes 0, R, G, B in memory.
    size_t count = size_t(r->width) * size_t(r->height);
    for (size_t i = 0; i < count; i++)
        pixels[i] = __builtin_bswap32(pixels[i]);
    frame->repeat = 0;
    frame->position = 0;
    frame->dts = p->time;
    frame->pts = -1.0;
    return 0;
}

void DecodeCDXLAudio(void *handle, void *packet, audioframeinfo *frame) {
    auto *r = static_cast<cdxlreaderinfo *>(handle);
    auto *p = static_cast<cdxlpacketinfo *>(packet);
    int64_t count = r->soundbytes;
    if (count * 2 > frame->capacity) count = frame->capacity / 2;
    auto *out = static_cast<uint8_t *>(frame->buffer);
    // The signed byte becomes the high byte of a little-endian 16-bit sample.
    for (int64_t i = 0; i < count; i++) {
        out[2 * i] = 0;
        out[2 * i + 1] = p->sound[i];
    }
    frame->produced = int32_t(count * 2);
    frame->finished = 1;
}

void FlushCDXLAudio(void *) {}
void FlushCDXLVideo(void *) {}

int32_t GetCDXLFrameCount(void *handle) {
    return static_cast<cdxlreaderinfo *>(handle)->framecount;
}

const char *GetCDXLFormatName(void *) {
    return "CDXL";
}

const videoloaderfuncs CDXLReader = {
    OpenCDXL, CloseCDXL,      NextCDXLPacket, FreeCDXLPacket,    DecodeCDXLVideo,   DecodeCDXLAudio,
    SeekCDXL, FlushCDXLAudio, FlushCDXLVideo, GetCDXLFrameCount, GetCDXLFormatName,
};

}  // namespace

const videoloaderfuncs *GetCDXLReader() {
    return &CDXLReader;
}

}  // namespace qv
