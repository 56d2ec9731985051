/*
 * Moves through a sound file's header, measures its sample data and delivers frames within it.
 * While opening, SeekSoundAhead steps to the data and ClampSoundData sizes it; FinishSoundOpen
 * comes last, as it copies framesize and sets the seekable flag ReadSoundBlock consults. A read
 * runs LimitSoundRead, ReadSoundBlock, then FinishSoundRead, which advances the position the next
 * limit starts from.
 */
#include "media/sound/driverio.h"

#include <climits>
#include <cstdint>

#include "system/streams/stream.h"

namespace qv {

namespace {

streaminfo *File(soundstreaminfo *s) {
    return static_cast<streaminfo *>(s->stream);
}

}  // namespace

int64_t SoundFileSize(soundstreaminfo *s) {
    if (IsStreamNoSeek(File(s))) return -1;
    int64_t size = GetStreamSize(File(s));
    return size >= 0 ? size : -1;
}

void CloseSoundFile(soundstreaminfo *s) {
    if (s->stream) CloseFileStream(File(s));
    s->stream = nullptr;
}

int ReadSoundBytes(soundstreaminfo *s, void *buffer, uint32_t count) {
    return ReadStreamBytes(File(s), buffer, count) == count;
}

int SeekSoundAhead(soundstreaminfo *s, int64_t here, int64_t offset, int64_t filesize) {
    if (offset < here || (filesize >= 0 && offset > filesize)) return 0;
    // Needs no seek, so adjoining chunks can be walked even on a stream that cannot seek.
    if (offset == here) return 1;
    return SeekFileStream(File(s), offset, 1) >= 0;
}

int ClampSoundData(int64_t offset, uint32_t size, int64_t filesize) {
    if (offset > INT_MAX) return -1;
    int64_t bytes = size;
    // With offset 48, size 1000 and filesize 548, 500 bytes remain; an offset past the end gives
    // 0.
    if (filesize >= 0 && bytes > filesize - offset) bytes = filesize > offset ? filesize - offset : 0;
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

int ReadSoundBlock(soundstreaminfo *s, int64_t offset, void *buffer, int frames, int bytes, int *end) {
    if (frames <= 0) return 0;
    if (s->seekable && SeekFileStream(File(s), offset, 1) < 0) {
        *end = 1;
        return 0;
    }
    if (uint64_t(frames) * uint64_t(bytes) > UINT32_MAX) frames = int(UINT32_MAX / uint32_t(bytes));
    uint64_t want = uint64_t(frames) * uint64_t(bytes);
    uint32_t got = ReadStreamBytes(File(s), buffer, uint32_t(want));
    // A trailing partial frame is dropped: 10 bytes of 4-byte frames count as 2.
    int whole = int(got / uint32_t(bytes));
    if (whole < frames) *end = 1;
    return whole;
}

int LimitSoundRead(soundstreaminfo *s, int n, int *end) {
    *end = 0;
    int remaining = s->frames - s->position;
    if (remaining < 0) remaining = 0;
    if (n > remaining) {
        n = remaining;
        *end = 1;
    }
    return n < 0 ? 0 : n;
}

void FinishSoundOpen(soundstreaminfo *s) {
    s->packetbytes = s->framesize;
    s->framesperpacket = 1;
    s->seekable = IsStreamNoSeek(File(s)) ? 0 : 1;
}

void SeekBuiltinStream(soundstreaminfo *s, int frame) {
    // Only the position changes here; the file itself moves at the next ReadSoundBlock.
    if (frame >= 0 && frame < s->frames) s->position = frame;
}

int FinishSoundRead(soundstreaminfo *s, int frames) {
    s->position += frames;
    s->lastreadbytes = frames * s->framesize;
    s->lastreadcount = frames;
    return frames;
}

}  // namespace qv
