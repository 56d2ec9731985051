// IFF 8SVX (signed 8-bit) and 16SV (signed big-endian 16-bit) sound files. Samples are read from the file
// on every read, as stored; stereo BODYs hold the whole left channel, then the whole right one.
#include <cstdint>
#include <cstring>

#include "kernel/os/memory.h"
#include "media/sound/driverio.h"

namespace qv {

namespace {

// 12 bytes of FORM header and form type, 8 of chunk header, 20 of VHDR.
constexpr int64_t FIRSTCHUNK = 40;   // behind FORM, the form type and the 20-byte VHDR
constexpr uint32_t CHAN_STEREO = 6;  // left and right

uint32_t BE32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int OpenIFF(soundstreaminfo *s, int bytespersample) {
    uint8_t vhdr[24];
    // Starts at the VHDR's size field, so vhdr[0..3] is the size and the chunk's contents begin at
    // vhdr[4]. The 24 bytes end at offset 40, which is where the chunk walk starts.
    if (SeekSoundAhead(s, 0, 16, -1) == 0 || !ReadSoundBytes(s, vhdr, sizeof vhdr)) return 0;
    s->frequency = vhdr[16] << 8 | vhdr[17];
    s->compression = vhdr[19];
    if (BE32(vhdr) != 20 || s->compression != 0 || s->frequency == 0) return 0;
    const int64_t filesize = SoundFileSize(s);
    int64_t here = FIRSTCHUNK;
    bool stereo = false;
    for (;;) {
        uint8_t chunk[8];
        if (!ReadSoundBytes(s, chunk, 8)) return 0;
        here += 8;
        uint32_t size = BE32(chunk + 4);
        if (!std::memcmp(chunk, "BODY", 4)) {
            int body = ClampSoundData(here, size, filesize);
            // Past this check the offset fits an int, which the cast for dataoffset relies on.
            if (body < 0) return 0;
            s->datasize = body;
            s->dataoffset = int(here);
            break;
        }
        if (!std::memcmp(chunk, "CHAN", 4) && size >= 4) {
            uint8_t mask[4];
            if (!ReadSoundBytes(s, mask, 4)) return 0;
            stereo = BE32(mask) == CHAN_STEREO;
            // The mask has already moved the file 4 bytes on, hence here + 4. Chunks are padded to
            // even length: a size of 5 takes 6 bytes. The padding must also enter the sum below,
            // or here would drift from the file's real place.
            if (!SeekSoundAhead(s, here + 4, here + size + (size & 1), filesize)) return 0;
        } else if (!SeekSoundAhead(s, here, here + size + (size & 1), filesize)) {
            return 0;
        }
        here += int64_t(size) + (size & 1);
    }
    s->channels = stereo ? 2 : 1;
    s->bits = bytespersample * 8;
    s->framesize = s->channels * bytespersample;
    s->flags = SAMPLEFLAG_SIGNED | (bytespersample == 2 ? SAMPLEFLAG_BIGENDIAN : 0);
    // Each channel gets half the samples, rounded down: 1001 bytes of 16-bit stereo make 500
    // samples, so 250 frames.
    s->frames = s->packets = (s->datasize / bytespersample) >> (stereo ? 1 : 0);
    FinishSoundOpen(s);
    return 1;
}

int ReadIFF(soundstreaminfo *s, void *buffer, int n, int *end, int bytespersample) {
    n = LimitSoundRead(s, n, end);
    if (n == 0) return 0;
    // The position counts samples within one channel, so the step is one sample and not framesize,
    // even for stereo.
    const int64_t left = s->dataoffset + int64_t(s->position) * bytespersample;
    if (s->channels == 1) return FinishSoundRead(s, ReadSoundBlock(s, left, buffer, n, bytespersample, end));
    // Cannot overflow: n is at most s->frames, and that many samples fit in datasize, itself an
    // int.
    const int needed = n * bytespersample;
    // The scratch buffer holds one channel's part of a read and is kept between reads, growing
    // when a larger one comes. Its size is zeroed before allocating, so after a failure the next
    // read tries again instead of using a null buffer.
    if (s->deinterleavesize < needed) {
        FreeMemory(s->deinterleave);
        s->deinterleavesize = 0;
        s->deinterleave = AllocateMemory(size_t(needed), 0);
        if (!s->deinterleave) return 0;
        s->deinterleavesize = needed;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    auto *half = static_cast<const uint8_t *>(s->deinterleave);
    const size_t step = size_t(bytespersample);
    int got = ReadSoundBlock(s, left, s->deinterleave, n, bytespersample, end);
    // Left samples go to the even slots of the output, right ones to the odd slots below.
    for (int i = 0; i < got; i++)
        std::memcpy(out + size_t(i) * 2 * step, half + size_t(i) * step, step);
    const int64_t right = left + int64_t(s->frames) * bytespersample;
    // The right channel reuses the scratch buffer, so the left samples must be copied out first.
    // Only as many frames are asked for as the left side delivered.
    int gotright = ReadSoundBlock(s, right, s->deinterleave, got, bytespersample, end);
    for (int i = 0; i < gotright; i++)
        std::memcpy(out + (size_t(i) * 2 + 1) * step, half + size_t(i) * step, step);
    // Counts only frames complete in both channels: 100 left and 60 right samples advance the
    // position by 60.
    return FinishSoundRead(s, gotright < got ? gotright : got);
}

void CloseIFF(soundstreaminfo *s) {
    FreeMemory(s->deinterleave);
    s->deinterleave = nullptr;
    s->deinterleavesize = 0;
    CloseSoundFile(s);
}

// The driver operations of samples of bytes bytes.
template <int bytes>
int OpenDriver(soundstreaminfo *s) {
    // OpenIFF returns 0 from several places without cleaning up, so the release is done here;
    // after a failed open s->stream is null.
    if (OpenIFF(s, bytes)) return 1;
    CloseIFF(s);
    return 0;
}

template <int bytes>
int ReadDriver(soundstreaminfo *s, void *buffer, int n, int *end) {
    return ReadIFF(s, buffer, n, end, bytes);
}

}  // namespace

// SeekBuiltinStream suffices for seeking because ReadIFF works out its file offsets from the
// position on every read.
const sounddriverinfo IFF8SVXDriver = {[](soundstreaminfo *) { return "IFF 8SVX"; }, SeekBuiltinStream,
                                       ReadDriver<1>, OpenDriver<1>, CloseIFF};

const sounddriverinfo IFF16SVDriver = {[](soundstreaminfo *) { return "IFF 16SV"; }, SeekBuiltinStream,
                                       ReadDriver<2>, OpenDriver<2>, CloseIFF};

}  // namespace qv
