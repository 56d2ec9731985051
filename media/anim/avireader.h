// AVI files as anims: an uncompressed 24-bit or motion-JPEG video stream, its frames found through the
// idx1 index when the file has one, else by scanning the "movi" list. Sequential reads continue where the
// last frame's chunk ended; the reader wraps to the start after the last frame.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct avireaderinfo;
struct streaminfo;

constexpr int32_t AVI_MAXSTREAMS = 16;

// Takes over the stream in every case (closed on failure). The reader with width, height and frame count
// stored, or NULL for a file it cannot read: not "RIFF" "AVI ", a header of the wrong size, more than 16
// streams, no video stream, a size of 0 or above the picture limit, a codec other than uncompressed
// 24-bit or motion JPEG, no memory.
avireaderinfo *OpenAVIReader(codecstream *stream, int32_t *width, int32_t *height, int32_t *frames);
avireaderinfo *OpenAVIReader(streaminfo *stream, int32_t *width, int32_t *height, int32_t *frames);

// A new width x height array of opaque 0xAARRGGBB pixels, top row first (AllocateMemory, the caller's),
// or NULL: a frame number outside the file, no chunk for it, a chunk of the wrong size, a JPEG that does
// not decode to the file's size, a chunk that claims more than the file holds, a short read, no memory.
uint32_t *ReadAVIFrame(avireaderinfo *reader, int32_t frame);
// The file's frame rate is not used: always 0.
int32_t GetAVIFrameDelay(avireaderinfo *reader, int32_t frame);
// Frees everything and closes the stream; NULL is allowed.
void CloseAVIReader(avireaderinfo *reader);

// For tests: 1 when the reader's index table of the video stream is in use.
int IsAVIIndexed(const avireaderinfo *reader);

}  // namespace qv
