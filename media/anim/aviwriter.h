// Writing AVI 2.0 (OpenDML) files: one motion-JPEG video stream and one silent 16-bit stereo PCM stream,
// with a super index and 16 KiB standard indexes per stream, further "AVIX" RIFFs once a RIFF passes its
// size limit, and the legacy idx1 index of the first RIFF, kept in a temporary file until that RIFF
// closes. Every write is checked: a failed one makes the frame or the finish fail with ERR_WRITE.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct aviwriterinfo;

// How far a RIFF may grow before the next frame opens a new one: the first, and the ones after it.
constexpr int64_t AVI_FIRSTRIFFLIMIT = 1000000000, AVI_RIFFLIMIT = 2000000000;
// The standard index entries of one period, and the periods the super index holds.
constexpr int32_t AVI_PERIODENTRIES = 2044, AVI_MAXPERIODS = 1022;

// Creates the file (file adapters allowed) and writes its headers; title is written as INAM (cut to 1023
// bytes). 0, ERR_WRONGUSAGE (fps below 1 or above 1,000,000, a size below 1 or above 65535), ERR_MEM, or
// ERR_WRITEFILE naming the file (or the temporary index file) that could not be created. A refused rate or
// size is refused before the file is opened; a writer that fails later is discarded, so a file it would
// have replaced stays as it was.
int32_t CreateAVIWriter(const char *name, int32_t fps, int32_t width, int32_t height, int32_t quality,
                        const char *title, aviwriterinfo **writer);
// The same onto a stream the writer takes over in every case; on failure it is discarded, so a replacing
// stream leaves its file as it was.
int32_t CreateAVIStreamWriter(codecstream *stream, int32_t fps, int32_t width, int32_t height,
                              int32_t quality, const char *title, aviwriterinfo **writer);
// Lowers the RIFF limits (tests make AVIX RIFFs on small files this way).
void SetAVIRiffLimits(aviwriterinfo *writer, int64_t first, int64_t others);
// Lowers the entries a standard index period takes and the periods the super index may use (tests reach
// the end of the super index this way); values outside 1 to the defaults are ignored.
void SetAVIIndexLimits(aviwriterinfo *writer, int32_t entries, int32_t periods);

// Appends one frame of the writer's size: rows of 0xAARRGGBB pixels, stride bytes apart. The frame is
// encoded before anything is written. 0, ERR_MEM (the encoder), ERR_SAVEANIM (a frame that would need a
// 1023rd index period: nothing is written), or ERR_WRITE.
int32_t WriteAVIFrame(aviwriterinfo *writer, const uint32_t *pixels, int32_t stride);

// Completes the indexes and headers, closes the file and frees the writer. 0 or ERR_WRITE.
int32_t FinishAVIWriter(aviwriterinfo *writer);
// Closes the file as it stands and frees the writer; the temporary index file goes in both cases. NULL is
// allowed.
void FreeAVIWriter(aviwriterinfo *writer);

// The audio rate the writer uses for fps: 44100 lowered until the frame rate divides it.
int32_t AVIAudioRate(int32_t fps);

}  // namespace qv
