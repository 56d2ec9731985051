// RIFF WAVE files as the runtime writes them: a 44-byte header ("fmt " of 16 bytes, PCM), the samples
// (8-bit unsigned, 16-bit signed little-endian) and zero bytes up to a multiple of 4.
#pragma once
#include <cstdint>

namespace qv {

struct streaminfo;

constexpr int WAVEHEADERSIZE = 44;

// How the caller's samples are stored; the writers convert to the file's form.
struct wavedatainfo {
    int channels;   // 1 or 2
    int bits;       // 8 or 16
    int frequency;  // Hz
    int bigendian;  // 16-bit samples are big-endian
    int signed8;    // 8-bit samples are signed
};

// Writes a whole file at once. 0, ERR_WRITEFILE (the file name in the error string), ERR_WRITE (also for
// data whose size the header's 32-bit fields cannot hold), ERR_CLOSEFILE.
int WriteWaveFile(const char *name, const char *adapters, const wavedatainfo *format, const void *pcm,
                  uint64_t bytes);

// A file whose length is not known in advance: the header is written with sizes of 0, the samples are
// appended as they come, and closing pads the data and fills in the sizes.
struct wavewriterinfo {
    streaminfo *file;
    wavedatainfo format;
    uint64_t datalength;
    int failed;  // a write fell short: the close reports ERR_WRITE
};
// 0, ERR_MEM, ERR_WRITEFILE (the file name in the error string) or ERR_WRITE.
int OpenWaveWriter(const char *name, const char *adapters, const wavedatainfo *format, wavewriterinfo **out);
// 0 or ERR_WRITE.
int AppendWaveData(wavewriterinfo *writer, const void *pcm, uint32_t bytes);
// Pads, writes the sizes and closes; the writer is freed in every case. 0, ERR_WRITE or ERR_CLOSEFILE.
int CloseWaveWriter(wavewriterinfo *writer);

}  // namespace qv
