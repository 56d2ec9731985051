// RIFF WAVE: the reader of the built-in driver (stream kind 3) and the writer of the 44-byte-header file.
#include "media/sound/wavefile.h"

#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/driverio.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// The first chunk follows "RIFF", the 4-byte size and "WAVE", which Identify has already matched.
constexpr int64_t FIRSTCHUNK = 12;
// The largest data length whose padded size plus 36 still fits the RIFF size field.
constexpr uint64_t MAXWAVEDATA = 0xFFFFFFFFull - 36 - 3;

// The casts come before the shifts because a top byte of 128 or more, shifted by 24 as an int,
// would run into the sign bit.
uint32_t LE32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

int LE16(const uint8_t *p) {
    return p[1] << 8 | p[0];
}

void PutLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

void PutLE16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The values of a "fmt " chunk of size bytes at the stream's position; 0 when this driver cannot read
// what it describes.
int ReadFormat(soundstreaminfo *s, uint32_t size, int *channels) {
    // Besides naming the accepted layouts, this test keeps the read below within the 40 bytes of
    // fmt.
    if (size != 16 && size != 18 && size != 40) return 0;
    uint8_t fmt[40];
    if (!ReadSoundBytes(s, fmt, size)) return 0;
    uint32_t frequency = LE32(fmt + 4);
    int bits = LE16(fmt + 14);
    *channels = LE16(fmt + 2);
    // More than two channels read as mono would play the interleaved channels as one.
    if (LE16(fmt) != 1 || (bits != 8 && bits != 16) || *channels > 2) return 0;
    // Zero must be refused: OpenWave takes a frequency of 0 to mean that no format chunk has been
    // seen, and seeking divides by it.
    if (frequency == 0 || frequency > MAXSOUNDFREQUENCY) return 0;
    s->frequency = int(frequency);
    s->bits = bits;
    return 1;
}

// Walks the chunks until "data", keeping here equal to the file offset. Any short read ends the
// walk with 0, and the driver's open entry then closes the file.
int OpenWave(soundstreaminfo *s) {
    const int64_t filesize = SoundFileSize(s);
    if (!SeekSoundAhead(s, 0, FIRSTCHUNK, filesize)) return 0;
    int64_t here = FIRSTCHUNK;
    int channels = 0;
    for (;;) {
        uint8_t chunk[8];
        if (!ReadSoundBytes(s, chunk, 8)) return 0;
        here += 8;
        uint32_t size = LE32(chunk + 4);
        if (!std::memcmp(chunk, "data", 4)) {
            int bytes = ClampSoundData(here, size, filesize);
            // The format has to come before the data, since frame size and count depend on it.
            if (bytes < 0 || s->frequency == 0) return 0;
            s->datasize = bytes;
            s->dataoffset = int(here);
            break;
        }
        // Chunks start on even offsets, so an odd size has one pad byte: a 7-byte chunk at 20 puts
        // the next at 28. The 64-bit sum cannot wrap for a size near 4 GB.
        int64_t next = here + size + (size & 1);
        if (!std::memcmp(chunk, "fmt ", 4)) {
            if (filesize >= 0 && next > filesize) return 0;
            if (!ReadFormat(s, size, &channels)) return 0;
            // ReadFormat has consumed the chunk body, so the seek below has at most the pad byte
            // left to skip.
            here += size;
        }
        if (!SeekSoundAhead(s, here, next, filesize)) return 0;
        here = next;
    }
    s->channels = channels == 2 ? 2 : 1;
    s->flags = s->bits == 16 ? SAMPLEFLAG_SIGNED : 0;
    s->framesize = s->channels * s->bits / 8;
    // Division drops an incomplete last frame: 1001 bytes of 16-bit stereo give 250 frames of 4
    // bytes.
    s->frames = s->packets = s->datasize / s->framesize;
    FinishSoundOpen(s);
    return 1;
}

int ReadWave(soundstreaminfo *s, void *buffer, int n, int *end) {
    n = LimitSoundRead(s, n, end);
    // Frame 1000 of 16-bit stereo with data at 44 starts at 44 + 4 * 1000 = 4044; the 64-bit
    // product keeps late frames from overflowing.
    int64_t offset = s->dataoffset + int64_t(s->framesize) * s->position;
    return FinishSoundRead(s, ReadSoundBlock(s, offset, buffer, n, s->framesize, end));
}

// ---- Writing ----

// The padded data length plus the 36 header bytes behind the RIFF size.
uint32_t RiffSize(uint64_t datalength) {
    // Rounds up to a multiple of 4 before adding the header part: 1001 bytes become 1004, giving
    // 1040. Callers keep the length within MAXWAVEDATA, so the narrowing loses nothing.
    return uint32_t(((datalength + 3) & ~uint64_t(3)) + 36);
}

// Fills all 44 bytes of h. The data field takes the unpadded length, while riffsize already
// includes the padding.
void MakeHeader(uint8_t *h, const wavedatainfo *f, uint32_t riffsize, uint32_t datalength) {
    int blockalign = f->channels * f->bits / 8;
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, riffsize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);
    PutLE16(h + 22, uint32_t(f->channels));
    PutLE32(h + 24, uint32_t(f->frequency));
    // Bytes per second: 16-bit stereo at 44100 Hz has 4-byte frames and gives 176400.
    PutLE32(h + 28, uint32_t(f->frequency) * uint32_t(blockalign));
    PutLE16(h + 32, uint32_t(blockalign));
    PutLE16(h + 34, uint32_t(f->bits));
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, datalength);
}

// Writes bytes of samples in the file's form, converting a block at a time. 1 when all were written.
int WriteSamples(streaminfo *file, const wavedatainfo *f, const void *pcm, uint64_t bytes) {
    const bool swap = f->bits == 16 && f->bigendian, flip = f->bits == 8 && f->signed8;
    const auto *in = static_cast<const uint8_t *>(pcm);
    if (!swap && !flip) {
        for (uint64_t done = 0; done < bytes;) {
            // The stream call counts in 32 bits, so large data goes out in pieces of at most 256
            // MB.
            uint32_t n = bytes - done > 0x10000000 ? 0x10000000 : uint32_t(bytes - done);
            if (WriteStreamBytes(file, in + done, n) != n) return 0;
            done += n;
        }
        return 1;
    }
    // Conversion happens in this copy, leaving the caller's samples unchanged. Its even size keeps
    // a 16-bit sample from being split between two blocks.
    uint8_t block[65536];
    for (uint64_t done = 0; done < bytes;) {
        uint32_t n = bytes - done > sizeof block ? uint32_t(sizeof block) : uint32_t(bytes - done);
        const uint8_t *src = in + done;
        if (flip) {
            // Adding 128 modulo 256 maps signed to unsigned: -128 becomes 0, 0 becomes 128 and 127
            // becomes 255.
            for (uint32_t i = 0; i < n; i++)
                block[i] = uint8_t(src[i] + 128);
        } else {
            for (uint32_t i = 0; i + 1 < n; i += 2) {
                block[i] = src[i + 1];
                block[i + 1] = src[i];
            }
            // A lone last byte has no partner to swap with and is copied as it is.
            if (n & 1) block[n - 1] = src[n - 1];
        }
        if (WriteStreamBytes(file, block, n) != n) return 0;
        done += n;
    }
    return 1;
}

int WritePadding(streaminfo *file, uint64_t datalength) {
    static const uint8_t zero[4] = {};
    // A length of 1001 needs 3 bytes; the outer mask turns the 4 of an already aligned length into
    // 0.
    uint32_t pad = uint32_t((4 - (datalength & 3)) & 3);
    return WriteStreamBytes(file, zero, pad) == pad;
}

streaminfo *OpenForWriting(const char *name, const char *adapters) {
    streaminfo *file = OpenFileStream(name, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS, adapters);
    if (!file) SetErrorString(name);
    return file;
}

// Ends the file on both paths. An earlier error is passed through, and ERR_CLOSEFILE appears only
// when everything before the close succeeded.
int Close(streaminfo *file, int error) {
    if (error) {
        DiscardFileStream(file);
        return error;
    }
    return CloseFileStream(file) ? 0 : ERR_CLOSEFILE;
}

}  // namespace

const sounddriverinfo WaveDriver = {
    [](soundstreaminfo *) { return "RIFF WAVE"; },
    SeekBuiltinStream,
    ReadWave,
    [](soundstreaminfo *s) {
        // A failed open must close the file here, because OpenSoundStream then clears the record,
        // including the stream pointer.
        if (OpenWave(s)) return 1;
        CloseSoundFile(s);
        return 0;
    },
    CloseSoundFile,
};

int WriteWaveFile(const char *name, const char *adapters, const wavedatainfo *format, const void *pcm,
                  uint64_t bytes) {
    // Checked before opening, so data that is too long never touches the named file.
    if (bytes > MAXWAVEDATA) return ERR_WRITE;
    streaminfo *file = OpenForWriting(name, adapters);
    if (!file) return ERR_WRITEFILE;
    uint8_t header[WAVEHEADERSIZE];
    MakeHeader(header, format, RiffSize(bytes), uint32_t(bytes));
    // The zero-distance seek from the current place returns the position, confirming that the
    // samples will start at byte 44.
    if (WriteStreamBytes(file, header, WAVEHEADERSIZE) != WAVEHEADERSIZE ||
        SeekFileStream(file, 0, 0) != WAVEHEADERSIZE)
        return Close(file, ERR_WRITE);
    if (!WriteSamples(file, format, pcm, bytes) || !WritePadding(file, bytes)) return Close(file, ERR_WRITE);
    return Close(file, 0);
}

int OpenWaveWriter(const char *name, const char *adapters, const wavedatainfo *format, wavewriterinfo **out) {
    auto *w = static_cast<wavewriterinfo *>(AllocateMemory(sizeof(wavewriterinfo), 1));
    if (!w) return ERR_MEM;
    w->file = OpenForWriting(name, adapters);
    if (!w->file) {
        FreeMemory(w);
        return ERR_WRITEFILE;
    }
    // The format is copied because later appends convert by it, after the caller's structure may
    // be gone.
    w->format = *format;
    uint8_t header[WAVEHEADERSIZE];
    MakeHeader(header, format, 0, 0);  // the sizes are written when the length is known
    if (WriteStreamBytes(w->file, header, WAVEHEADERSIZE) != WAVEHEADERSIZE) {
        Close(w->file, ERR_WRITE);
        FreeMemory(w);
        return ERR_WRITE;
    }
    *out = w;
    return 0;
}

int AppendWaveData(wavewriterinfo *w, const void *pcm, uint32_t bytes) {
    // The size test stands before the write, so a block that would pass the limit is not written
    // at all. After one failure each later append is refused, since the file may hold part of a
    // block that datalength does not count.
    if (w->failed || w->datalength + bytes > MAXWAVEDATA || !WriteSamples(w->file, &w->format, pcm, bytes)) {
        w->failed = 1;
        return ERR_WRITE;
    }
    w->datalength += bytes;
    return 0;
}

int CloseWaveWriter(wavewriterinfo *w) {
    int error = w->failed ? ERR_WRITE : 0;
    if (!error) {
        uint8_t sizes[4];
        // Padding goes first, while the stream still stands at the end of the samples; the seeks
        // below move it into the header.
        bool ok = WritePadding(w->file, w->datalength);
        PutLE32(sizes, RiffSize(w->datalength));
        // Offsets 4 and 40 are the two size fields left at 0 by OpenWaveWriter. For 10 data bytes
        // they receive 48 and 10. Once a step fails, the remaining seeks and writes are skipped.
        ok = ok && SeekFileStream(w->file, 4, 1) >= 0 && WriteStreamBytes(w->file, sizes, 4) == 4;
        PutLE32(sizes, uint32_t(w->datalength));
        ok = ok && SeekFileStream(w->file, 40, 1) >= 0 && WriteStreamBytes(w->file, sizes, 4) == 4;
        if (!ok) error = ERR_WRITE;
    }
    error = Close(w->file, error);
    FreeMemory(w);
    return error;
}

}  // namespace qv
