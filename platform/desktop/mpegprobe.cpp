#include "platform/desktop/mpegprobe.h"

#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t PROBEBYTES = 16384;

// Kilobits per second by bit-rate index (ISO/IEC 11172-3 and 13818-3); index 0 is "free", 15 is bad.
constexpr uint16_t MPEG1RATES[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // layer III
};
constexpr uint16_t MPEG2RATES[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // layers II and III
};

constexpr uint32_t RATES[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};  // MPEG-2, MPEG-1

// Bytes of the frame whose valid header (bit rate kbits) is word; 0 when its rate index is bad.
uint32_t FrameLength(uint32_t word, int kbits) {
    uint32_t version = word >> 19 & 3, layer = word >> 17 & 3, rateindex = word >> 10 & 3;
    if (rateindex == 3) return 0;
    uint32_t rate = RATES[version == 3][rateindex], padding = word >> 9 & 1, bits = uint32_t(kbits) * 1000;
    if (layer == 3) return (12 * bits / rate + padding) * 4;
    return (layer == 1 && version == 2 ? 72 : 144) * bits / rate + padding;
}

uint32_t HeaderWord(const uint8_t *head) {
    return uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
}

}  // namespace

int64_t ID3v2TagLength(const uint8_t *head, uint32_t size) {
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0 || head[3] == 255 || head[4] == 255) return 0;
    int64_t length = 0;
    for (int i = 6; i < 10; i++) {
        if (head[i] >= 128) return 0;
        length = length << 7 | head[i];
    }
    return length + 10 + ((head[5] & 0x10) ? 10 : 0);
}

int MpegHeaderBitRate(const uint8_t *head, uint32_t size) {
    if (size < 4) return 0;
    uint32_t word = HeaderWord(head);
    if ((word & 0xffe00000u) != 0xffe00000u) return 0;
    uint32_t version = word >> 19 & 3, layer = word >> 17 & 3, index = word >> 12 & 15;
    if (layer == 0) return 0;
    uint32_t row = 3 - layer;  // layer bits 3, 2, 1 are layers I, II, III
    if (version == 3) return MPEG1RATES[row][index];
    if (version == 2) return MPEG2RATES[row == 0 ? 0 : 1][index];
    return 0;
}

int HasVbrHeader(const uint8_t *buffer, uint32_t size) {
    for (uint32_t i = 0; i + 33 <= size; i++)
        if (!std::memcmp(buffer + i, "Xing", 4) || !std::memcmp(buffer + i, "VBRI", 4)) return 1;
    return 0;
}

int ProbeMpegStream(streaminfo *file, int64_t size, mpegprobeinfo *out) {
    *out = {0, -1, 0, 0};
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(PROBEBYTES, 0));
    if (!buffer) return ERR_MEM;
    const int64_t position = SeekFileStream(file, 0, 1);
    uint32_t got = position < 0 ? 0 : ReadStreamBytes(file, buffer, PROBEBYTES);
    if (got > 1024) {
        int64_t tag = ID3v2TagLength(buffer, got);
        // The frame header stands right behind the tag: in the buffer when the tag is short, else read
        // again from the tag's end.
        uint32_t frame = 0;
        if (got < tag + 4) {
            got = SeekFileStream(file, tag, 1) < 0 ? 0 : ReadStreamBytes(file, buffer, PROBEBYTES);
        } else {
            frame = uint32_t(tag);
        }
        out->taglength = tag;
        out->bitrate = MpegHeaderBitRate(buffer + frame, got - frame);
        // An encoder's "Info" frame of a constant-rate file is coded at whatever rate holds the tag: the
        // file's rate is the next frame's.
        uint32_t length = out->bitrate ? FrameLength(HeaderWord(buffer + frame), out->bitrate) : 0;
        if (length && frame + length + 4 <= got && frame + 64 <= got) {
            bool info = false;
            for (uint32_t i = frame + 4; i + 4 <= frame + 64 && !info; i++)
                info = !std::memcmp(buffer + i, "Info", 4);
            int next = info ? MpegHeaderBitRate(buffer + frame + length, got - frame - length) : 0;
            if (next) out->bitrate = next;
        }
        out->audiobytes = size < 0 ? -1 : size - tag;
        out->vbr = HasVbrHeader(buffer + frame, got - frame);
    }
    FreeMemory(buffer);
    // Whoever reads the stream next goes on from where it was.
    if (position >= 0) SeekFileStream(file, position, 1);
    return 0;
}

int ProbeMpegFile(const char *name, const char *adapters, int64_t size, mpegprobeinfo *out) {
    *out = {0, -1, 0, 0};
    streaminfo *file = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS, adapters);
    if (!file) return ERR_READFILE;
    int error = ProbeMpegStream(file, size, out);
    CloseFileStream(file);
    return error;
}

}  // namespace qv
